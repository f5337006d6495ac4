// The editor's string table: built-in texts, the German catalog of the
// system tree, catalogs in 8-bit code sets, and conversion for the display.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "editor/texts.h"
#include "exec/exec.h"
#include "host/host.h"
#include "locale/locale.h"

namespace {

// Each test gets a fresh library base and interface. TearDown frees the text table first, then
// drops the interface before closing the library that provides it.
class Texts : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = IExec->OpenLibrary("locale.library", 0);
        ASSERT_NE(base_, nullptr);
        locale_ = reinterpret_cast<LocaleIFace *>(IExec->GetInterface(base_, "main", 1, nullptr));
        ASSERT_NE(locale_, nullptr);
    }
    void TearDown() override {
        texts_free();
        IExec->DropInterface(reinterpret_cast<Interface *>(locale_));
        IExec->CloseLibrary(base_);
    }
    Library *base_ = nullptr;
    LocaleIFace *locale_ = nullptr;
};

TEST_F(Texts, BuiltInTableHasEveryId) {
    texts_load(nullptr, nullptr, 0);
    EXPECT_STREQ(ui_text(TXT_TITLE), "Markdown preferences");
    EXPECT_STREQ(ui_text(TXT_SAVE), "_Save");
    EXPECT_STREQ(ui_text(TXT_CANNOT_WRITE), "Cannot write %s.");
    EXPECT_STREQ(ui_text(TXT_CANNOT_START), "Cannot start %s.");
    EXPECT_STREQ(ui_text(TXT_OK), "OK");
    // A length above 1 means an id without a real text fails here; "OK", at two characters, just
    // passes.
    for (int32 id = 0; id < TEXT_COUNT; id++)
        EXPECT_GT(std::string(builtin_text(id)).size(), 1u) << id;
    // TEXT_COUNT is one past the last id. It and -1 must give an empty string, not a null pointer.
    EXPECT_STREQ(ui_text(TEXT_COUNT), "");
    EXPECT_STREQ(ui_text(-1), "");
    EXPECT_NE(std::string(ui_text(TXT_ABOUT)).find("%s"), std::string::npos);
}

TEST_F(Texts, GermanCatalogOfTheSystemTreeIsShownInTheDisplaySet) {
    texts_load(locale_, "deutsch", 0);
    EXPECT_STREQ(ui_text(TXT_TITLE), "Markdown-Einstellungen");
    // The literal is split before "e" because a hex escape takes in every hex digit that follows,
    // so \xDFe would be read as one escape.
    EXPECT_STREQ(ui_text(TXT_SIZE), "Gr\xF6\xDF" "e");  // Latin-1
    EXPECT_STREQ(ui_text(TXT_SAVE), "_Speichern");
    EXPECT_STREQ(ui_text(TXT_CANNOT_WRITE), "%s kann nicht geschrieben werden.");
    texts_load(locale_, "deutsch", 1);
    EXPECT_STREQ(ui_text(TXT_CHARSET_LATIN5), "Latin-5 (ISO-8859-9, T\xFCrkisch)");  // ü is 0xFC in Latin-5 too
}

TEST_F(Texts, MissingCatalogOrEnglishGivesTheBuiltInTexts) {
    for (const char *language : {"klingon", "english"}) {
        texts_load(locale_, language, 0);
        EXPECT_STREQ(ui_text(TXT_TITLE), "Markdown preferences") << language;
    }
}

TEST_F(Texts, EightBitCatalogsAreConvertedAndMissingIdsFallBack) {
    namespace fs = std::filesystem;
    // The assign is global to the process, so the old path is kept and put back at the end.
    std::string old = host::assign_path("LOCALE");
    // The process id keeps parallel runs out of each other's directories.
    fs::path dir = fs::temp_directory_path() / ("sorvanet-locale-" + std::to_string(getpid()));
    fs::create_directories(dir / "Catalogs" / "t\xFCrk\xE7" "e");
    {
        // The inner scope closes the stream, so the catalog is fully written before texts_load
        // reads it.
        std::ofstream out(dir / "Catalogs" / "t\xFCrk\xE7" "e" / "Sorvanet.catalog", std::ios::binary);
        out << "#codeset 12\n7=Boyut \xFE\n8=Karakter k\xFCmesi\n";  // Latin-5: ş and ü
    }
    host::set_assign("LOCALE", dir.string());
    texts_load(locale_, "t\xFCrk\xE7" "e", 1);
    EXPECT_STREQ(ui_text(TXT_SIZE), "Boyut \xFE");
    EXPECT_STREQ(ui_text(TXT_CHARSET), "Karakter k\xFCmesi");
    // The catalog holds ids 7 and 8 only, so the title comes from the built-in table.
    EXPECT_STREQ(ui_text(TXT_TITLE), "Markdown preferences");
    texts_load(locale_, "t\xFCrk\xE7" "e", 0);  // Latin-1 lacks ş
    // In Latin-1 the byte 0xFE is another letter, so it must not pass through unchanged. The
    // replacement is left open and just the readable start of the text is checked.
    EXPECT_STRNE(ui_text(TXT_SIZE), "Boyut \xFE");
    EXPECT_EQ(std::string(ui_text(TXT_SIZE)).rfind("Boyut ", 0), 0u);
    texts_free();
    host::set_assign("LOCALE", old);
    fs::remove_all(dir);
}

}  // namespace
