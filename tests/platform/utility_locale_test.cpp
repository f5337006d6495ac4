// utility (tag lists, Latin-1 case rules) and locale (language names from the
// host locale, catalogs).
#include "host/host.h"
#include "locale/locale.h"
#include "support/temproot.h"
#include "utility/utility.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Exercises tag list walking and Latin-1 case mapping in utility, then language choice and catalog
// lookup in locale. The utility tests keep no state and compare against fixed tables. The locale
// tests depend on process-wide environment variables, so their fixture saves these and puts them
// back; the catalog test also redirects the LOCALE assign and restores it itself. The variables
// are set before a locale or catalog is opened, as each open is expected to follow their current
// values.
TEST(Utility, TagListsSkipIgnoreAndFollowMore) {
    TagItem tail[] = {{TAG_USER + 3, 33}, {TAG_END, 0}};
    // TAG_IGNORE drops its own item, TAG_SKIP with 1 drops itself and the next item, and TAG_MORE
    // goes on in tail without coming back. That leaves tags 1, 2 and 3.
    TagItem list[] = {{TAG_USER + 1, 11}, {TAG_IGNORE, 99}, {TAG_SKIP, 1}, {TAG_USER + 9, 99},
                      {TAG_USER + 2, 22}, {TAG_MORE, reinterpret_cast<uintptr_t>(tail)}};
    std::vector<Tag> seen;
    const TagItem *state = list;
    // The walk moves state along and leaves list itself as the start for the lookups below.
    while (TagItem *t = IUtility->NextTagItem(&state))
        seen.push_back(t->ti_Tag);
    EXPECT_EQ(seen, (std::vector<Tag>{TAG_USER + 1, TAG_USER + 2, TAG_USER + 3}));
    EXPECT_EQ(IUtility->GetTagData(TAG_USER + 3, 0, list), 33u);
    EXPECT_EQ(IUtility->GetTagData(TAG_USER + 9, 7, list), 7u);  // skipped
    EXPECT_EQ(IUtility->FindTagItem(TAG_USER + 4, list), nullptr);
    // A null list counts as empty, so the default comes back.
    EXPECT_EQ(IUtility->GetTagData(TAG_USER + 1, 5, nullptr), 5u);
}

TEST(Utility, CaseRulesIncludeLatin1Letters) {
    struct Case {
        uint8 c, upper, lower;
    } cases[] = {
        {'a', 'A', 'a'},     {'Z', 'Z', 'z'},     {'1', '1', '1'},     {0xE9, 0xC9, 0xE9},
        {0xC9, 0xC9, 0xE9},  {0xF7, 0xF7, 0xF7},  {0xD7, 0xD7, 0xD7},  {0xDF, 0xDF, 0xDF},
        {0xFF, 0xFF, 0xFF},  {0xFC, 0xDC, 0xFC},
    };
    // The accented letters pair up 0x20 apart, as 0xE9 and 0xC9 do. The division and
    // multiplication signs, 0xF7 and 0xD7, sit in the same ranges but are no letters, and 0xDF and
    // 0xFF have no capital in Latin-1.
    for (const auto &c : cases) {
        EXPECT_EQ(IUtility->ToUpper(c.c), c.upper) << int(c.c);
        EXPECT_EQ(IUtility->ToLower(c.c), c.lower) << int(c.c);
    }
    // The literals are split because a hex escape takes every hex digit that follows: "\xC7E"
    // would be read as one character.
    EXPECT_EQ(IUtility->Stricmp("T\xDC" "RK\xC7" "E", "t\xFCrk\xE7" "e"), 0);
    EXPECT_LT(IUtility->Stricmp("abc", "ABD"), 0);
    EXPECT_GT(IUtility->Stricmp("abcd", "ABC"), 0);
    // The limit stops the comparison after "never", before the strings differ in length.
    EXPECT_EQ(IUtility->Strnicmp("never-more", "NEVER", 5), 0);
    EXPECT_NE(IUtility->Strnicmp("neveR", "NEVEX", 5), 0);
}

// Sets LC_ALL, LC_MESSAGES and LANG for one test and restores them.
class LocaleEnv : public ::testing::Test {
protected:
    // In order of precedence. The saved values, the flags and the arguments of set() use the same
    // order.
    const char *vars[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[3];
    // Tells an unset variable from an empty one, since both are saved as an empty string.
    bool had[3] = {};
    Library *base = nullptr;
    LocaleIFace *ILocale = nullptr;

    void SetUp() override {
        for (int i = 0; i < 3; i++) {
            const char *v = std::getenv(vars[i]);
            had[i] = v != nullptr;
            // Copied, because a later setenv may invalidate the pointer from getenv.
            saved[i] = v ? v : "";
        }
        base = IExec->OpenLibrary("locale.library", 38);
        ILocale = reinterpret_cast<LocaleIFace *>(IExec->GetInterface(base, "main", 1, nullptr));
        ASSERT_NE(ILocale, nullptr);
    }
    void TearDown() override {
        IExec->DropInterface(reinterpret_cast<Interface *>(ILocale));
        IExec->CloseLibrary(base);
        for (int i = 0; i < 3; i++) {
            if (had[i])
                setenv(vars[i], saved[i].c_str(), 1);
            else
                unsetenv(vars[i]);
        }
    }
    // Null removes a variable and "" sets it to an empty value, and the tests need both.
    void set(const char *all, const char *messages, const char *lang) {
        const char *values[3] = {all, messages, lang};
        for (int i = 0; i < 3; i++) {
            if (values[i])
                setenv(vars[i], values[i], 1);
            else
                unsetenv(vars[i]);
        }
    }
};

TEST_F(LocaleEnv, LanguageNamesFromTheHostLocale) {
    struct Case {
        const char *all, *messages, *lang;
        const char *language;  // null: no locale
    } cases[] = {
        {nullptr, nullptr, "tr_TR.UTF-8", "t\xFCrk\xE7" "e"},
        {nullptr, nullptr, "de_DE", "deutsch"},
        {nullptr, nullptr, "fr_FR.ISO-8859-1@euro", "fran\xE7" "ais"},
        {nullptr, nullptr, "xx_YY.UTF-8", "english"},
        {"ru_RU.UTF-8", "de_DE", "tr_TR", "russian"},
        {nullptr, "es_ES.UTF-8", "tr_TR", "espa\xF1ol"},
        {"", "", "pt_BR", "portugu\xEAs"},
        {nullptr, nullptr, "C", nullptr},
        {nullptr, nullptr, "C.UTF-8", nullptr},
        {"POSIX", nullptr, "tr_TR", nullptr},
        {nullptr, nullptr, nullptr, nullptr},
    };
    // The first variable with a non-empty value decides: LC_ALL=ru_RU beats the other two, while
    // two empty ones let LANG=pt_BR through. POSIX in LC_ALL means no locale even though LANG
    // names Turkish, and an unknown language such as xx falls back to english.
    for (const auto &c : cases) {
        set(c.all, c.messages, c.lang);
        Locale *loc = ILocale->OpenLocale(nullptr);
        std::string label = std::string(c.all ? c.all : "-") + "/" + (c.messages ? c.messages : "-") + "/" +
                            (c.lang ? c.lang : "-");
        ASSERT_EQ(loc != nullptr, c.language != nullptr) << label;
        if (loc) {
            EXPECT_STREQ(loc->loc_LanguageName, c.language) << label;
            EXPECT_STREQ(loc->loc_PrefLanguages[0], c.language) << label;
        }
        // Also reached with null, in the rows that expect no locale.
        ILocale->CloseLocale(loc);
    }
    set(nullptr, nullptr, "tr_TR.UTF-8");
    Locale *tr = ILocale->OpenLocale(nullptr);
    ASSERT_NE(tr, nullptr);
    EXPECT_EQ(tr->loc_LanguageName[0], 't');
    // The locale name has lost its codeset, so "tr_TR.UTF-8" becomes "tr_TR".
    EXPECT_STREQ(tr->loc_LocaleName, "tr_TR");
    ILocale->CloseLocale(tr);
}

TEST_F(LocaleEnv, CatalogsFromTheLocaleFolder) {
    TempRoot root;
    std::string old_locale = host::assign_path("LOCALE");
    host::set_assign("LOCALE", root.path() + "/Locale");
    std::filesystem::create_directories(root.path() + "/Locale/Catalogs/deutsch");
    // The stream is a temporary, so the file is closed at the end of the statement, before it is
    // opened as a catalog. The text holds an escaped line feed, a line without a number and a
    // negative number on purpose.
    std::ofstream(root.path() + "/Locale/Catalogs/deutsch/Test.catalog")
        << "# test\n#codeset 106\n0=Datei\n2=Zwei\\nZeilen\nbad line\n-1=minus\n";
    set(nullptr, nullptr, "de_DE.UTF-8");

    Catalog *cat = ILocale->OpenCatalog(nullptr, "Test.catalog", OC_BuiltInLanguage, "english", TAG_END);
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->cat_CodeSet, 106u);
    EXPECT_STREQ(cat->cat_Language, "deutsch");
    EXPECT_STREQ(ILocale->GetCatalogStr(cat, 0, "File"), "Datei");
    // Number 1 is not in the file, so the caller's own text comes back.
    EXPECT_STREQ(ILocale->GetCatalogStr(cat, 1, "One"), "One");
    EXPECT_STREQ(ILocale->GetCatalogStr(cat, 2, "Two"), "Zwei\nZeilen");
    EXPECT_STREQ(ILocale->GetCatalogStr(cat, -1, "x"), "minus");
    ILocale->CloseCatalog(cat);
    // A null catalog works like an empty one, so callers can go on with built-in texts after a
    // failed open.
    EXPECT_STREQ(ILocale->GetCatalogStr(nullptr, 0, "File"), "File");

    // The file declares codeset 106, so a request for another one gets no catalog.
    EXPECT_EQ(ILocale->OpenCatalog(nullptr, "Test.catalog", OC_CodeSet, 4, TAG_END), nullptr);
    // The program's built-in texts are already German, so null here means that no catalog is
    // needed.
    EXPECT_EQ(ILocale->OpenCatalog(nullptr, "Test.catalog", OC_BuiltInLanguage, "deutsch", TAG_END), nullptr);
    EXPECT_EQ(ILocale->OpenCatalog(nullptr, "Missing.catalog", TAG_END), nullptr);
    set(nullptr, nullptr, "fr_FR");
    EXPECT_EQ(ILocale->OpenCatalog(nullptr, "Test.catalog", TAG_END), nullptr);
    // The named language overrides the French locale, for which no catalog exists.
    cat = ILocale->OpenCatalog(nullptr, "Test.catalog", OC_Language, "deutsch", TAG_END);
    EXPECT_NE(cat, nullptr);
    ILocale->CloseCatalog(cat);
    // The fixture restores the environment alone, so the assign is put back here.
    host::set_assign("LOCALE", old_locale);
}

}  // namespace
