// The editor's data side without a window: the load chains, the gadget
// mapping in both directions, what Save and Use write, and bad files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

#include "editor/editor_settings.h"
#include "support/temproot.h"
#include "text/charset.h"
#include "support/fixtures.h"

namespace {

// The load and save tests put settings files into a TempRoot standing in for ENV: and ENVARC:,
// then follow the editor's own path: editor_load fills an EditorSettings, the two mapping
// functions carry it to the gadgets and back, and editor_use or editor_save writes it out. The
// second argument of editor_load selects the start chain (0) or the permanent copies alone (1). A
// failed write returns 0 and hands back the name of the file concerned. In this first test each
// case removes one more file from the front of the chain, and the differing font sizes show which
// file was read.
TEST(EditorLoad, StartChainTakesTheFirstFileThatOpens) {
    struct Case {
        bool env, envarc, tolvek_env, tolvek_envarc;
        int32 expected_size;  // FONTSIZE of the file that should be read
    } cases[] = {
        {true, true, true, true, 11},
        {false, true, true, true, 12},
        {false, false, true, true, 13},
        {false, false, false, true, 14},
        {false, false, false, false, 15},  // defaults
    };
    for (const Case &c : cases) {
        TempRoot root;
        if (c.env)
            root.write("ENV:DataTypes/markdown.prefs", "FONTSIZE=11\n");
        if (c.envarc)
            root.write("ENVARC:DataTypes/markdown.prefs", "FONTSIZE=12\n");
        if (c.tolvek_env)
            root.write("ENV:Tolvek.prefs", "# Tolvek settings\nFONTSIZE=13\nHOST=example\n");
        if (c.tolvek_envarc)
            root.write("ENVARC:Tolvek.prefs", "# Tolvek settings\nFONTSIZE=14\n");
        EditorSettings e;
        editor_load(&e, 0);
        EXPECT_EQ(e.font_size, c.expected_size);
    }
}

TEST(EditorLoad, LastSavedIgnoresTheEnvCopies) {
    TempRoot root;
    root.write("ENV:DataTypes/markdown.prefs", "FONTSIZE=11\n");
    root.write("ENV:Tolvek.prefs", "FONTSIZE=13\n");
    EditorSettings e;
    // Both ENV: files exist at this point, so a result of 11 or 13 would mean that the wrong
    // copies were read.
    editor_load(&e, 1);
    EXPECT_EQ(e.font_size, 15);  // defaults: no ENVARC: file
    root.write("ENVARC:Tolvek.prefs", "FONTSIZE=14\n");
    editor_load(&e, 1);
    EXPECT_EQ(e.font_size, 14);
    // The viewer's own file now wins over the chat client's, the same order as among the ENV:
    // copies.
    root.write("ENVARC:DataTypes/markdown.prefs", "FONTSIZE=12\n");
    editor_load(&e, 1);
    EXPECT_EQ(e.font_size, 12);
}

TEST(EditorLoad, CharsetIsChosenOnlyByALineThatStartsWithTheKey) {
    struct Case {
        const char *file;
        // -1 means that no charset was chosen. -2 is a marker of this table alone, replaced below
        // by charset_from_locale(), because that result depends on the machine running the test.
        int32 expected;
    } cases[] = {
        {"FONTSIZE=12\n", -1},
        {"CHARSET=LATIN5\n", 1},
        {"CHARSET=LATIN1\n", 0},
        {"CHARSET=utf-8\n", -2},  // named but unknown: the locale's default
        {" CHARSET=LATIN5\n", -1},
        {"charset=LATIN5\n", -1},
        {"FONT=xCHARSET=LATIN5\n", -1},
        {"# c\nMAILER=m\nCHARSET=ISO-8859-9", 1},  // last line without a line feed
        {"# c\r\nFONTSIZE=12\r\nCHARSET=LATIN5\r\n", 1},  // Windows line ends
    };
    for (const Case &c : cases) {
        TempRoot root;
        root.write("ENV:DataTypes/markdown.prefs", c.file);
        EditorSettings e;
        editor_load(&e, 0);
        EXPECT_EQ(e.charset, c.expected == -2 ? charset_from_locale() : c.expected) << c.file;
    }
}

TEST(EditorLoad, ACharsetKeyAfterAVeryLongLineStillCounts) {
    TempRoot root;
    // The font line is 705 characters long. Its tail must not be taken for a line of its own, and
    // the line after it must still be recognised from its start. The font value itself is cut to
    // 255 characters.
    root.write("ENV:DataTypes/markdown.prefs", "FONT=" + std::string(700, 'a') + "\nCHARSET=LATIN5\n");
    EditorSettings e;
    editor_load(&e, 0);
    EXPECT_EQ(e.charset, 1);
    EXPECT_EQ(std::string(e.font), std::string(255, 'a'));
}

TEST(EditorMapping, FieldsToGadgetsAndBack) {
    struct Case {
        // The charset choice is the charset plus one, so -1 becomes entry 0. For links the first
        // two swap places: 1 (ask) is entry 0 and 0 (never) is entry 1. The back columns differ
        // from the input only for values outside the range: charset 7 shows as entry 1 and returns
        // as 0.
        int32 charset, charset_choice, charset_back;
        int32 run_links, links_choice, run_links_back;
    } cases[] = {
        {-1, 0, -1, 1, 0, 1},
        {0, 1, 0, 0, 1, 0},
        {1, 2, 1, 2, 2, 2},
        {7, 1, 0, 9, 0, 1},  // other values: Latin-1, ask
    };
    for (const Case &c : cases) {
        EditorSettings e;
        editor_defaults(&e);
        e.charset = c.charset;
        e.run_links = c.run_links;
        GadgetValues v;
        editor_values_from_settings(&e, &v);
        EXPECT_EQ(v.charset_choice, c.charset_choice);
        EXPECT_EQ(v.links_choice, c.links_choice);
        EditorSettings back;
        editor_settings_from_values(&v, &e, &back);
        EXPECT_EQ(back.charset, c.charset_back);
        EXPECT_EQ(back.run_links, c.run_links_back);
    }
}

TEST(EditorMapping, TruthValuesSizePathsAndKeptPrograms) {
    // Browser and mailer have no gadget, so the mapping back must copy them from the settings
    // passed as its second argument. Otherwise an edit in the window would lose them.
    EditorSettings kept;
    editor_defaults(&kept);
    std::strcpy(kept.browser, "Work:Browser");
    std::strcpy(kept.mailer, "Work:Mail");

    GadgetValues v = {};
    v.ttf_checked = 1;
    std::strcpy(v.font, "FONTS:a.ttf");
    // Sizes are limited to 6 through 64 on the way back from the gadgets: 99 becomes 64, and 2
    // below becomes 6.
    v.size = 99;
    v.web_checked = 0;
    EditorSettings e;
    editor_settings_from_values(&v, &kept, &e);
    EXPECT_EQ(e.ttf, 1);
    EXPECT_STREQ(e.font, "FONTS:a.ttf");
    EXPECT_STREQ(e.mono_font, "");
    EXPECT_EQ(e.font_size, 64);
    EXPECT_EQ(e.web_images, 0);
    EXPECT_STREQ(e.browser, "Work:Browser");
    EXPECT_STREQ(e.mailer, "Work:Mail");
    v.size = 2;
    editor_settings_from_values(&v, &kept, &e);
    EXPECT_EQ(e.font_size, 6);

    // Any nonzero value counts as true, and the gadget receives exactly 1.
    e.ttf = 5;
    e.web_images = -1;
    editor_values_from_settings(&e, &v);
    EXPECT_EQ(v.ttf_checked, 1);
    EXPECT_EQ(v.web_checked, 1);
}

TEST(EditorSave, SaveWritesBothCopiesAndUseOnlyTheCurrentOne) {
    TempRoot root;
    EditorSettings e;
    editor_defaults(&e);
    e.font_size = 21;
    const char *failed = nullptr;
    ASSERT_EQ(editor_use(&e, &failed), 1);
    // Use must leave no permanent copy behind. This has to be checked before editor_save below
    // creates one.
    EXPECT_FALSE(file_exists(root.host("ENVARC:DataTypes/markdown.prefs")));
    EXPECT_NE(read_file(root.host("ENV:DataTypes/markdown.prefs"), "<missing>").find("FONTSIZE=21\n"), std::string::npos);

    e.font_size = 22;
    ASSERT_EQ(editor_save(&e, &failed), 1);
    std::string envarc = read_file(root.host("ENVARC:DataTypes/markdown.prefs"), "<missing>");
    EXPECT_NE(envarc.find("FONTSIZE=22\n"), std::string::npos);
    // The two copies are compared as whole texts, so they must match byte for byte.
    EXPECT_EQ(read_file(root.host("ENV:DataTypes/markdown.prefs"), "<missing>"), envarc);
}

TEST(EditorSave, AFailedPermanentCopyLeavesTheCurrentOneAlone) {
    TempRoot root;
    // A plain file occupies the drawer's name, so the permanent copy cannot be created. That copy
    // is written first, and its failure must end the save before the current copy is touched:
    // FONTSIZE stays 9.
    root.write("ENVARC:DataTypes", "a file where the drawer should be");
    root.write("ENV:DataTypes/markdown.prefs", "FONTSIZE=9\n");
    EditorSettings e;
    editor_defaults(&e);
    const char *failed = nullptr;
    EXPECT_EQ(editor_save(&e, &failed), 0);
    EXPECT_STREQ(failed, "ENVARC:DataTypes/markdown.prefs");
    EXPECT_EQ(read_file(root.host("ENV:DataTypes/markdown.prefs"), "<missing>"), "FONTSIZE=9\n");
}

TEST(EditorSave, AFailedCurrentCopyIsNamed) {
    TempRoot root;
    root.write("ENV:DataTypes", "not a drawer");
    EditorSettings e;
    editor_defaults(&e);
    const char *failed = nullptr;
    EXPECT_EQ(editor_use(&e, &failed), 0);
    EXPECT_STREQ(failed, "ENV:DataTypes/markdown.prefs");
    // Cleared so that the next check cannot pass on the name left by editor_use.
    failed = nullptr;
    EXPECT_EQ(editor_save(&e, &failed), 0);
    EXPECT_STREQ(failed, "ENV:DataTypes/markdown.prefs");
    // The permanent copy was already written when the current one failed. It stays in place
    // although editor_save returns 0.
    EXPECT_TRUE(file_exists(root.host("ENVARC:DataTypes/markdown.prefs")));
}

TEST(EditorSave, CharsetLineOnlyWhenOneWasChosen) {
    TempRoot root;
    root.write("ENV:DataTypes/markdown.prefs", "FONTSIZE=12\n");
    EditorSettings e;
    // The file has no charset line, so charset loads as -1 and the first save must not turn the
    // locale's default into a fixed choice.
    editor_load(&e, 0);
    const char *failed = nullptr;
    ASSERT_EQ(editor_use(&e, &failed), 1);
    EXPECT_EQ(read_file(root.host("ENV:DataTypes/markdown.prefs"), "<missing>").find("CHARSET"), std::string::npos);
    e.charset = 1;
    ASSERT_EQ(editor_use(&e, &failed), 1);
    // The leading line feed in the search text proves that the key starts a line, which loading
    // requires.
    EXPECT_NE(read_file(root.host("ENV:DataTypes/markdown.prefs"), "<missing>").find("\nCHARSET=LATIN5\n"), std::string::npos);
}

TEST(EditorSave, BrowserAndMailerAreKeptAndResetEmptiesThem) {
    TempRoot root;
    root.write("ENV:DataTypes/markdown.prefs", "BROWSER=Work:Web/Browser\nMAILER=Work:Mail\n");
    EditorSettings start;
    editor_load(&start, 0);
    GadgetValues v;
    // The full route of an edit: load, fill the gadgets, change one, map back with the loaded
    // settings as the source of the kept programs, then save.
    editor_values_from_settings(&start, &v);
    v.size = 30;  // an edit in the window
    EditorSettings edited;
    editor_settings_from_values(&v, &start, &edited);
    const char *failed = nullptr;
    ASSERT_EQ(editor_save(&edited, &failed), 1);
    std::string saved = read_file(root.host("ENVARC:DataTypes/markdown.prefs"), "<missing>");
    EXPECT_NE(saved.find("\nBROWSER=Work:Web/Browser\nMAILER=Work:Mail\n"), std::string::npos) << saved;

    EditorSettings reset;
    // The defaults hold no browser or mailer, and an empty one gets no line at all, so the earlier
    // entries vanish from the file.
    editor_defaults(&reset);
    ASSERT_EQ(editor_save(&reset, &failed), 1);
    saved = read_file(root.host("ENVARC:DataTypes/markdown.prefs"), "<missing>");
    EXPECT_EQ(saved.find("BROWSER"), std::string::npos);
    EXPECT_EQ(saved.find("MAILER"), std::string::npos);
}

TEST(EditorSave, ChatClientFileIsReadAndTheViewersOwnFilesAreCreated) {
    TempRoot root;
    const std::string tolvek = "# Tolvek settings\nHOST=10.0.0.2\nPORT=8080\nTTF=0\nFONTSIZE=18\nRUNLINKS=never\n";
    root.write("ENVARC:Tolvek.prefs", tolvek);
    EditorSettings e;
    editor_load(&e, 0);
    EXPECT_EQ(e.ttf, 0);
    EXPECT_EQ(e.font_size, 18);
    EXPECT_EQ(e.run_links, 0);
    const char *failed = nullptr;
    ASSERT_EQ(editor_save(&e, &failed), 1);
    std::string saved = read_file(root.host("ENV:DataTypes/markdown.prefs"), "<missing>");
    // rfind with position 0 matches only at the very start, so this checks that the file begins
    // with the header and the TTF line.
    EXPECT_EQ(saved.rfind("# markdown.datatype settings (written by Sorvanet)\nTTF=0\n", 0), 0u) << saved;
    EXPECT_NE(saved.find("RUNLINKS=never\n"), std::string::npos);
    // Keys that belong to the chat client are not carried over, and its own file must remain
    // unchanged to the byte.
    EXPECT_EQ(saved.find("HOST"), std::string::npos);
    EXPECT_EQ(read_file(root.host("ENVARC:Tolvek.prefs"), "<missing>"), tolvek);
}

TEST(EditorSave, ABrokenFileLoadsByTheRulesAndSavesClean) {
    TempRoot root;
    std::string font(300, 'f');
    // Lines without an equals sign or without a key are skipped, so TTF keeps its default of 1.
    // 500 is limited to 64 despite the carriage return, "yes" is no number and gives 0, and an
    // unknown link word falls back to ask.
    root.write("ENV:DataTypes/markdown.prefs",
               "garbage without equals\n=novalue\nFONTSIZE=500\r\nWEBIMAGES=yes\nRUNLINKS=sometimes\n"
               "FONT=" + font + "\nTTF\n");
    EditorSettings e;
    editor_load(&e, 0);
    EXPECT_EQ(e.font_size, 64);
    EXPECT_EQ(e.web_images, 0);
    EXPECT_EQ(e.run_links, 1);
    EXPECT_EQ(std::string(e.font), std::string(255, 'f'));
    const char *failed = nullptr;
    ASSERT_EQ(editor_use(&e, &failed), 1);
    std::string saved = read_file(root.host("ENV:DataTypes/markdown.prefs"), "<missing>");
    // Comparing the whole file also fixes the order of the lines and shows that charset, browser
    // and mailer are left out when unset. The mono and emoji fonts were not in the input, so their
    // expected values come from the loaded settings.
    EXPECT_EQ(saved, "# markdown.datatype settings (written by Sorvanet)\nTTF=1\nFONT=" + std::string(255, 'f') +
                         "\nMONOFONT=" + std::string(e.mono_font) + "\nEMOJIFONT=" + std::string(e.emoji_font) +
                         "\nFONTSIZE=64\nWEBIMAGES=0\nRUNLINKS=ask\n");
}

}  // namespace
