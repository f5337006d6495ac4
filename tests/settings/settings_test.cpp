/*
 * Checks the settings record from both ends: defaults and reading turn text into fields, writing
 * turns fields back into text, and a round trip joins the two. Most tests put a small file under a
 * temporary root, fill a record with defaults, read the file over it and compare fields or whole
 * records. Writer tests compare the exact bytes on disk instead. Allocation failures, missing
 * libraries, assigns and the locale are process-wide switches, so each test that changes one puts
 * it back before it ends.
 */
#include "settings/settings.h"

#include "host/host.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Pins the host locale for the life of the object.
class LocaleEnv {
public:
    // All three variables are cleared because LC_ALL and LC_MESSAGES outrank LANG, and a leftover
    // value would hide the one set here. A null lang leaves all three unset.
    explicit LocaleEnv(const char *lang) {
        for (const char *name : NAMES) {
            const char *v = getenv(name);
            // The optional keeps an unset variable apart from one set to an empty text, so the
            // destructor can restore either state. The text is copied before unsetenv can
            // invalidate it.
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
            unsetenv(name);
        }
        if (lang)
            setenv("LANG", lang, 1);
    }
    ~LocaleEnv() {
        // saved_ was filled in the order of NAMES, so one index serves both.
        for (size_t i = 0; i < saved_.size(); i++) {
            if (saved_[i])
                setenv(NAMES[i], saved_[i]->c_str(), 1);
            else
                unsetenv(NAMES[i]);
        }
    }

private:
    static constexpr const char *NAMES[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

class SettingsTest : public testing::Test {
protected:
    TempRoot root;
    // Pins the default charset to 0. Under a Turkish or Russian host locale it would be 1 and
    // several expectations below would fail.
    LocaleEnv locale{"en_US.UTF-8"};

    // The editor makes the drawers before it writes; so do the tests.
    void SetUp() override {
        fs::create_directories(root.host("ENV:DataTypes"));
        fs::create_directories(root.host("ENVARC:DataTypes"));
    }

    // Defaults, then the given file contents read over them.
    Settings read(const std::string &content) {
        root.write("ENV:test.prefs", content);
        Settings s;
        settings_defaults(&s);
        // The result 1 means that the file opened, not that one of its lines set something. This
        // has to be an EXPECT, as the ASSERT macros can't be used in a function that returns a
        // value.
        EXPECT_EQ(settings_read(&s, "ENV:test.prefs"), 1);
        return s;
    }

    std::string file(const std::string &amiga_path) {
        // Binary mode keeps carriage returns and line feeds as they are on disk. A missing file
        // gives an empty string.
        std::ifstream in(root.host(amiga_path), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(SettingsTest, Defaults) {
    Settings s;
    // Filling the record with a pattern first exposes any field that settings_defaults leaves out.
    memset(&s, 0x5A, sizeof s);
    settings_defaults(&s);
    EXPECT_STREQ(s.host, "127.0.0.1");
    EXPECT_EQ(s.port, 1234);
    EXPECT_STREQ(s.model, "");
    EXPECT_STREQ(s.system, "");
    EXPECT_EQ(s.temperature, 70);
    EXPECT_EQ(s.max_tokens, 0);
    EXPECT_EQ(s.timeout, 300);
    EXPECT_EQ(s.show_reasoning, 0);
    EXPECT_EQ(s.ttf, 1);
    EXPECT_EQ(s.font_size, 15);
    EXPECT_EQ(s.charset, 0);
    EXPECT_STREQ(s.chat_dir, "PROGDIR:Chats");
    EXPECT_STREQ(s.language, "");
    EXPECT_EQ(s.web_images, 1);
    EXPECT_EQ(s.run_links, 1);
    EXPECT_STREQ(s.browser, "");
    EXPECT_STREQ(s.mailer, "");
    // The record is zeroed first: no stale bytes behind the terminators.
    EXPECT_EQ(s.host[sizeof s.host - 1], 0);
    EXPECT_EQ(s.mailer[sizeof s.mailer - 1], 0);
}

// Each case starts from the defaults, so a line that sets nothing yields 15 for the font size.
// Numbers are corrected in two ways: a port outside 1 to 65535 falls back to 1234, while sizes,
// temperatures and timeouts move to the nearest limit. FONTSIZE= counts as 0 and so becomes 6.
// Only 15 characters of a number are used, which turns 0000000000000205 into 20.
TEST_F(SettingsTest, EachKeyAndItsCorrections) {
    using Get = std::function<std::string(const Settings &)>;
    // Wraps a number field as a getter returning decimal text, so numbers and strings share one
    // table.
    auto num = [](int32 Settings::*field) -> Get {
        return [field](const Settings &s) { return std::to_string(s.*field); };
    };
    // Generic because character arrays of different lengths are different member types.
    auto text = [](auto field) -> Get {
        return [field](const Settings &s) { return std::string(s.*field); };
    };
    struct Case {
        std::string file;
        Get get;
        std::string expected;
    };
    // Longer than the font field, which keeps 255 characters and a terminator. Other texts are cut
    // to their own field size in the same way, such as 1100 characters to 1023 for the system
    // prompt.
    const std::string long_value(300, 'f');
    // Words match by their beginning and in any case: NEVERMORE means never, but nev is too short
    // and gives ask, as does any unknown or empty value. An unknown CHARSET instead keeps the
    // earlier choice, so UTF-8 after LATIN5 leaves 1. In texts, backslash n and r become line feed
    // and carriage return, before other characters the backslash is dropped, and a lone one at the
    // end stays. Only the first equals sign splits the line.
    const Case cases[] = {
        {"PORT=0\n", num(&Settings::port), "1234"},
        {"PORT=70000\n", num(&Settings::port), "1234"},
        {"PORT=-5\n", num(&Settings::port), "1234"},
        {"PORT=65535\n", num(&Settings::port), "65535"},
        {"PORT=65536\n", num(&Settings::port), "1234"},
        {"PORT=1\n", num(&Settings::port), "1"},
        {"FONTSIZE=5\n", num(&Settings::font_size), "6"},
        {"FONTSIZE=65\n", num(&Settings::font_size), "64"},
        {"FONTSIZE=\n", num(&Settings::font_size), "6"},
        {"FONTSIZE=6\n", num(&Settings::font_size), "6"},
        {"FONTSIZE=64\n", num(&Settings::font_size), "64"},
        {"FONTSIZE=+20\n", num(&Settings::font_size), "20"},
        {"FONTSIZE=20px\n", num(&Settings::font_size), "20"},
        {"FONTSIZE=20\r\n", num(&Settings::font_size), "20"},
        {"FONTSIZE= 20\n", num(&Settings::font_size), "6"},      // nothing is trimmed
        {"FONTSIZE=\\2\\0\n", num(&Settings::font_size), "20"},  // escapes undone first
        {"FONTSIZE=0000000000000205\n", num(&Settings::font_size), "20"},  // 15 characters only
        {"FONTSIZE=99999999999999\n", num(&Settings::font_size), "64"},
        {"FONTSIZE=30", num(&Settings::font_size), "30"},  // last line without a line feed
        {"TEMPERATURE=-1\n", num(&Settings::temperature), "0"},
        {"TEMPERATURE=201\n", num(&Settings::temperature), "200"},
        {"TEMPERATURE=200\n", num(&Settings::temperature), "200"},
        {"TIMEOUT=-1\n", num(&Settings::timeout), "0"},
        {"TIMEOUT=45\n", num(&Settings::timeout), "45"},
        {"MAXTOKENS=-7\n", num(&Settings::max_tokens), "-7"},
        {"TTF=yes\n", num(&Settings::ttf), "0"},
        {"TTF=2\n", num(&Settings::ttf), "1"},
        {"TTF=-1\n", num(&Settings::ttf), "1"},
        {"TTF=0\n", num(&Settings::ttf), "0"},
        {"SHOWREASONING=1\n", num(&Settings::show_reasoning), "1"},
        {"WEBIMAGES=0\n", num(&Settings::web_images), "0"},
        {"RUNLINKS=Never\n", num(&Settings::run_links), "0"},
        {"RUNLINKS=NEVERMORE\n", num(&Settings::run_links), "0"},
        {"RUNLINKS=0\n", num(&Settings::run_links), "0"},
        {"RUNLINKS=always-on\n", num(&Settings::run_links), "2"},
        {"RUNLINKS=2\n", num(&Settings::run_links), "2"},
        {"RUNLINKS=1\n", num(&Settings::run_links), "1"},
        {"RUNLINKS=ask\n", num(&Settings::run_links), "1"},
        {"RUNLINKS=nev\n", num(&Settings::run_links), "1"},
        {"RUNLINKS=00\n", num(&Settings::run_links), "1"},
        {"RUNLINKS=0\r\n", num(&Settings::run_links), "0"},
        {"RUNLINKS=never\nRUNLINKS=\n", num(&Settings::run_links), "1"},
        {"CHARSET=iso-8859-9\n", num(&Settings::charset), "1"},
        {"CHARSET=Latin5\n", num(&Settings::charset), "1"},
        {"CHARSET=LATIN5\nCHARSET=ISO-8859-1\n", num(&Settings::charset), "0"},
        {"CHARSET=LATIN5\nCHARSET=UTF-8\n", num(&Settings::charset), "1"},
        {"CHARSET=LATIN5\r\n", num(&Settings::charset), "1"},
        {"CHARSET=lat\\in5\n", num(&Settings::charset), "1"},
        {"FONT=Work:a\\nb\n", text(&Settings::font), "Work:a\nb"},
        {"FONT=a\\r\n", text(&Settings::font), "a\r"},
        {"FONT=a\\\\b\n", text(&Settings::font), "a\\b"},
        {"FONT=a\\b\\=\n", text(&Settings::font), "ab="},
        {"FONT=end\\\n", text(&Settings::font), "end\\"},
        {"FONT=a=b\n", text(&Settings::font), "a=b"},
        {"FONT=crlf\r\n", text(&Settings::font), "crlf"},
        {"FONT=a\r\r\n", text(&Settings::font), "a\r"},       // only the CR right before the LF
        {"FONT=a\rb\n", text(&Settings::font), "a\rb"},
        {"FONT=last\r", text(&Settings::font), "last\r"},      // no LF follows
        {"FONT=\n", text(&Settings::font), ""},
        {"FONT=" + long_value + "\n", text(&Settings::font), long_value.substr(0, 255)},
        {"SYSTEM=" + std::string(1100, 's'), text(&Settings::system), std::string(1023, 's')},
        {"HOST=" + std::string(200, 'h'), text(&Settings::host), std::string(127, 'h')},
        {"LANGUAGE=" + std::string(70, 'l'), text(&Settings::language), std::string(63, 'l')},
        {"MODEL=m\nCHATDIR=Work:Chats\n", text(&Settings::chat_dir), "Work:Chats"},
        {"BROWSER=Work:OWB\n", text(&Settings::browser), "Work:OWB"},
        {"MAILER=Work:YAM\n", text(&Settings::mailer), "Work:YAM"},
        {"EMOJIFONT=e.ttf\nMONOFONT=m.ttf\n", text(&Settings::emoji_font), "e.ttf"},
        // lines that set nothing
        {" FONTSIZE=20\n", num(&Settings::font_size), "15"},
        {"fontsize=20\n", num(&Settings::font_size), "15"},
        {"FONTSIZE =20\n", num(&Settings::font_size), "15"},
        {"#FONTSIZE=20\n", num(&Settings::font_size), "15"},
        {"FONTSIZES=20\nFONTSIZ=20\nFONTSIZE\n=20\n", num(&Settings::font_size), "15"},
    };
    for (const Case &c : cases) {
        Settings s = read(c.file);
        // PrintToString shows line feeds and carriage returns as escapes, so the failing case can
        // be recognised.
        EXPECT_EQ(c.get(s), c.expected) << testing::PrintToString(c.file);
    }
}

TEST_F(SettingsTest, ReadKeepsAbsentKeysAndCorrectsRanges) {
    root.write("ENV:test.prefs", "# Tolvek settings\nTTF=0\n");
    Settings s;
    settings_defaults(&s);
    // Both values differ from the defaults, 15 and empty, so finding them afterwards shows that a
    // read doesn't reset keys the file lacks.
    s.font_size = 33;
    strcpy(s.browser, "kept");
    s.port = 0;  // out of range before the read: corrected after it
    ASSERT_EQ(settings_read(&s, "ENV:test.prefs"), 1);
    EXPECT_EQ(s.ttf, 0);
    EXPECT_EQ(s.font_size, 33);
    EXPECT_STREQ(s.browser, "kept");
    EXPECT_EQ(s.port, 1234);
}

TEST_F(SettingsTest, MissingFileLeavesTheRecordUntouched) {
    Settings s, before;
    memset(&s, 0x33, sizeof s);
    // Port 0 would be corrected to 1234 if the range checks ran, so the byte comparison also shows
    // that they are skipped when no file opens.
    s.port = 0;
    before = s;
    EXPECT_EQ(settings_read(&s, "ENV:absent.prefs"), 0);
    // An unknown volume counts as a missing file.
    EXPECT_EQ(settings_read(&s, "NOSUCHVOLUME:x.prefs"), 0);
    EXPECT_EQ(memcmp(&s, &before, sizeof s), 0);
}

TEST_F(SettingsTest, HostileFilesAreReadSafely) {
    std::mt19937 random(7);
    // The fixed seed gives the same megabyte of noise on every run.
    std::string binary(1 << 20, 0);
    for (char &c : binary)
        c = static_cast<char>(random());
    std::string many_lines;
    // Every second line ends in a backslash right before its line feed. If that escaped the line
    // feed, the FONTSIZE line after it would be swallowed and the size would stay at 15 instead of
    // 12.
    for (int i = 0; i < 200000; i++)
        many_lines += (i % 2) ? "FONTSIZE=12\n" : "X=\\\n";
    // The literal is split after the zero byte because the digit that follows would otherwise
    // become part of the octal escape.
    static const char zero_text[] = "FONT=a\0b\nFONTSIZE=2\0" "0\n";
    // The explicit length keeps the embedded zero bytes, which a plain conversion from a C string
    // would stop at, and leaves out the final terminator.
    const std::string zero_bytes(zero_text, sizeof zero_text - 1);
    struct Case {
        const char *name;
        std::string file;
    };
    const Case cases[] = {
        {"binary", binary},
        {"10 MB value", "FONT=" + std::string(10 << 20, 'v')},
        {"10 MB key", std::string(10 << 20, 'K') + "=1"},
        {"10 MB of equals signs", std::string(10 << 20, '=')},
        {"10 MB of line feeds", std::string(10 << 20, '\n')},
        {"10 MB of backslashes", "SYSTEM=" + std::string(10 << 20, '\\')},
        {"many lines", many_lines},
        {"zero bytes", zero_bytes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before the read and again after it, so a buffer not given back shows up for the
        // case named in the trace.
        long live = host::live_allocations();
        Settings s = read(c.file);
        EXPECT_GE(s.font_size, 6);
        EXPECT_LE(s.font_size, 64);
        // A length below the field size means that the terminator lies inside the field, however
        // long the value was.
        EXPECT_LT(strlen(s.font), sizeof s.font);
        EXPECT_LT(strlen(s.system), sizeof s.system);
        EXPECT_EQ(host::live_allocations(), live);
    }
    // An oversized value is cut, not dropped: the first 255 characters arrive.
    EXPECT_EQ(std::string(read("FONT=" + std::string(10 << 20, 'v')).font), std::string(255, 'v'));
    EXPECT_EQ(read(many_lines).font_size, 12);
    // The zero byte ends the number after its first digit, so 2 is read and raised to the minimum
    // of 6.
    EXPECT_EQ(read(zero_bytes).font_size, 6);
}

TEST_F(SettingsTest, ReadWithoutMemoryChangesNothing) {
    root.write("ENV:test.prefs", "FONTSIZE=20\nTTF=0\n");
    Settings s, before;
    settings_defaults(&s);
    before = s;
    long live = host::live_allocations();
    // Makes an allocation inside the read fail. The switch is turned off before the checks, so
    // that only settings_read runs with it.
    host::fail_allocation_after(1);
    int result = settings_read(&s, "ENV:test.prefs");
    host::fail_allocation_after(0);
    EXPECT_EQ(result, 1);  // the file opened: it is the one the chain uses
    // The file asks for size 20 and TTF 0, but the record still holds 15 and 1: no line is applied
    // when memory runs out.
    EXPECT_EQ(memcmp(&s, &before, sizeof s), 0);
    EXPECT_EQ(host::live_allocations(), live);
}

// A record with every field the writer uses set to something recognisable.
Settings edited() {
    Settings s;
    // Zeroing leaves browser and mailer empty, and the writer omits the lines of empty programs.
    memset(&s, 0, sizeof s);
    s.ttf = 1;
    strcpy(s.font, "FONTS:_ttf/DejaVuSans.ttf");
    strcpy(s.mono_font, "FONTS:_ttf/DejaVuSansMono.ttf");
    strcpy(s.emoji_font, "FONTS:_ttf/NotoColorEmoji32.ttf");
    s.font_size = 17;
    // Minus one means no choice of charset, so the writer leaves the CHARSET line out and the
    // reader's language default applies.
    s.charset = -1;
    s.web_images = 1;
    s.run_links = 1;
    return s;
}

TEST_F(SettingsTest, WriterText) {
    // The opening lines are the same in all cases, even where a case stores ttf as 9, because any
    // nonzero switch is written as 1.
    const std::string head =
        "# markdown.datatype settings (written by Sorvanet)\n"
        "TTF=1\n"
        "FONT=FONTS:_ttf/DejaVuSans.ttf\n"
        "MONOFONT=FONTS:_ttf/DejaVuSansMono.ttf\n"
        "EMOJIFONT=FONTS:_ttf/NotoColorEmoji32.ttf\n"
        "FONTSIZE=17\n";
    struct Case {
        const char *name;
        std::function<void(Settings &)> edit;
        std::string expected;
    };
    // Values outside the known ones still give a valid file: charset 5 becomes LATIN1, run_links 7
    // becomes ask and web_images -1 becomes 1. CHARSET, BROWSER and MAILER appear only when there
    // is something to say.
    const Case cases[] = {
        {"as the system's language", [](Settings &) {},
         head + "WEBIMAGES=1\nRUNLINKS=ask\n"},
        {"Latin-5, browser and mailer",
         [](Settings &s) {
             s.charset = 1;
             strcpy(s.browser, "Work:OWB/OWB");
             strcpy(s.mailer, "Work:YAM/YAM");
         },
         head + "CHARSET=LATIN5\nWEBIMAGES=1\nRUNLINKS=ask\nBROWSER=Work:OWB/OWB\nMAILER=Work:YAM/YAM\n"},
        {"Latin-1, never, mailer only",
         [](Settings &s) {
             s.charset = 0;
             s.run_links = 0;
             s.web_images = 0;
             strcpy(s.mailer, "m");
         },
         head + "CHARSET=LATIN1\nWEBIMAGES=0\nRUNLINKS=never\nMAILER=m\n"},
        {"odd values",
         [](Settings &s) {
             s.charset = 5;
             s.run_links = 7;
             s.ttf = 9;
             s.web_images = -1;
         },
         head + "CHARSET=LATIN1\nWEBIMAGES=1\nRUNLINKS=ask\n"},
        {"always", [](Settings &s) { s.run_links = 2; }, head + "WEBIMAGES=1\nRUNLINKS=always\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh record, while the file of the previous case is overwritten.
        Settings s = edited();
        c.edit(s);
        ASSERT_EQ(settings_write(&s, "ENVARC:DataTypes/markdown.prefs"), 1);
        EXPECT_EQ(file("ENVARC:DataTypes/markdown.prefs"), c.expected);
    }
}

TEST_F(SettingsTest, WrittenFileReadsBackTheSameValues) {
    Settings s = edited();
    // These three values differ from the defaults of 1, 0 and 1, so they can only come back
    // through the file.
    s.ttf = 0;
    s.charset = 1;
    s.run_links = 2;
    strcpy(s.font, "Work:odd\\name");  // would be an escape if written raw
    strcpy(s.browser, "a\nRUNLINKS=never");  // would be a setting of its own
    strcpy(s.mailer, "mail\r");  // its CR would end the line if written raw
    ASSERT_EQ(settings_write(&s, "ENV:DataTypes/markdown.prefs"), 1);

    Settings back;
    settings_defaults(&back);
    ASSERT_EQ(settings_read(&back, "ENV:DataTypes/markdown.prefs"), 1);
    EXPECT_EQ(back.ttf, 0);
    EXPECT_STREQ(back.font, s.font);
    EXPECT_STREQ(back.mono_font, s.mono_font);
    EXPECT_STREQ(back.emoji_font, s.emoji_font);
    EXPECT_EQ(back.font_size, 17);
    EXPECT_EQ(back.charset, 1);
    // Still 2, which shows that the line feed in the browser text was written as an escape. A raw
    // one would have begun a RUNLINKS=never line and given 0.
    EXPECT_EQ(back.run_links, 2);
    EXPECT_STREQ(back.browser, s.browser);
    EXPECT_STREQ(back.mailer, s.mailer);
}

TEST_F(SettingsTest, WriteReplacesAnOlderLongerFile) {
    // Far longer than the new text. If the writer only overwrote the beginning, the file would
    // keep its 5000 bytes and fail the size check below.
    root.write("ENV:DataTypes/markdown.prefs", std::string(5000, '#'));
    Settings s = edited();
    ASSERT_EQ(settings_write(&s, "ENV:DataTypes/markdown.prefs"), 1);
    EXPECT_EQ(file("ENV:DataTypes/markdown.prefs").substr(0, 2), "# ");
    EXPECT_LT(file("ENV:DataTypes/markdown.prefs").size(), 400u);
}

TEST_F(SettingsTest, WriteFailuresAreReported) {
    Settings s = edited();
    EXPECT_EQ(settings_write(&s, "NOSUCHVOLUME:markdown.prefs"), 0);
    // The writer doesn't make drawers, so a missing one is reported as a failure.
    EXPECT_EQ(settings_write(&s, "ENV:no/such/drawer/markdown.prefs"), 0);

    long live = host::live_allocations();
    // ENV: itself can be written, so only the lack of memory can make this call fail. It has to
    // fail before the file is created, or an existing file would be lost.
    host::fail_allocation_after(1);
    EXPECT_EQ(settings_write(&s, "ENV:markdown.prefs"), 0);
    host::fail_allocation_after(0);
    EXPECT_EQ(host::live_allocations(), live);
    EXPECT_FALSE(fs::exists(root.host("ENV:markdown.prefs")));  // nothing half-written
}

TEST_F(SettingsTest, ChainReadsOnlyTheFirstFileThatOpens) {
    // In order of priority. The position of a name is also its bit in present and its offset in
    // the font size below.
    const char *const chain[] = {
        "ENV:DataTypes/markdown.prefs",
        "ENVARC:DataTypes/markdown.prefs",
        "ENV:Tolvek.prefs",
        "ENVARC:Tolvek.prefs",
    };
    // Runs through all 16 combinations. With present 12 only the last two files exist, so the
    // third wins and gives size 12 and port 4321. With 13 the first exists too and wins: size 10
    // and the default port, since later files are not merged in.
    for (int present = 0; present < 16; present++) {
        SCOPED_TRACE("files present: " + std::to_string(present));
        for (int i = 0; i < 4; i++) {
            // Removes what the previous round left, as a file that should be absent would change
            // the winner.
            fs::remove(root.host(chain[i]));
            // Each file sets its own size; the Tolvek files also set a port.
            if (present & (1 << i))
                root.write(chain[i], "FONTSIZE=" + std::to_string(10 + i) + "\n" +
                                         (i >= 2 ? "PORT=4321\n" : ""));
        }
        Settings s;
        // The garbage shows that the chain fills in the defaults itself, even when it finds no
        // file and returns 0.
        memset(&s, 0x77, sizeof s);
        // The lowest set bit is the first file in the chain. __builtin_ctz is undefined for 0,
        // hence the separate case.
        int first = present ? __builtin_ctz(present) : -1;
        EXPECT_EQ(settings_load_chain(&s), first >= 0 ? 1 : 0);
        EXPECT_EQ(s.font_size, first >= 0 ? 10 + first : 15);
        EXPECT_EQ(s.port, first >= 2 ? 4321 : 1234);  // never Tolvek's when shadowed
        EXPECT_EQ(s.ttf, 1);
    }
}

TEST_F(SettingsTest, FontDefaultsFollowTheFilesUnderFonts) {
    // FONTS is redirected for each case below and must point to its old folder again afterwards.
    const std::string saved = host::assign_path("FONTS");
    struct Case {
        std::vector<std::string> files;
        const char *font;
        const char *emoji;
        const char *mono;
    };
    // Each font is looked up on its own, in _ttf before _TrueType, and keeps its _ttf name when
    // neither has it. In the second case the text font is in both and _ttf wins, the emoji font is
    // found in _TrueType, and the mono font is in neither.
    const Case cases[] = {
        {{"_TrueType/DejaVuSans.ttf", "_TrueType/DejaVuSansMono.ttf"},
         "FONTS:_TrueType/DejaVuSans.ttf", "FONTS:_ttf/NotoColorEmoji32.ttf",
         "FONTS:_TrueType/DejaVuSansMono.ttf"},
        {{"_ttf/DejaVuSans.ttf", "_TrueType/DejaVuSans.ttf", "_TrueType/NotoColorEmoji32.ttf"},
         "FONTS:_ttf/DejaVuSans.ttf", "FONTS:_TrueType/NotoColorEmoji32.ttf",
         "FONTS:_ttf/DejaVuSansMono.ttf"},
        {{}, "FONTS:_ttf/DejaVuSans.ttf", "FONTS:_ttf/NotoColorEmoji32.ttf",
         "FONTS:_ttf/DejaVuSansMono.ttf"},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        // A folder per case keeps the fonts of one case from being found in the next.
        fs::path fonts = fs::path(root.path()) / ("Fonts" + std::to_string(i));
        fs::create_directories(fonts / "_ttf");
        fs::create_directories(fonts / "_TrueType");
        // The content is no real font, as only the presence of the file decides.
        for (const std::string &f : cases[i].files)
            std::ofstream(fonts / f) << "font";
        host::set_assign("FONTS", fonts.string());
        Settings s;
        settings_defaults(&s);
        EXPECT_STREQ(s.font, cases[i].font);
        EXPECT_STREQ(s.emoji_font, cases[i].emoji);
        EXPECT_STREQ(s.mono_font, cases[i].mono);
    }
    // An empty path can't be assigned back, so in that case the assigns are worked out afresh.
    if (saved.empty())
        host::reset_assigns();
    else
        host::set_assign("FONTS", saved);
}

TEST(SettingsLocale, DefaultCharsetFollowsTheLanguage) {
    struct Case {
        const char *lang;  // null: unset
        int32 charset;
    };
    // The language decides, not the encoding: all the named locales here use UTF-8, yet Turkish
    // and Russian give 1. C and an unset locale give 0.
    const Case cases[] = {
        {"tr_TR.UTF-8", 1}, {"ru_RU.UTF-8", 1}, {"en_US.UTF-8", 0},
        {"de_DE.UTF-8", 0}, {"C", 0}, {nullptr, 0},
    };
    for (const Case &c : cases) {
        // Lives for one round, so each case starts from the restored host variables.
        LocaleEnv env(c.lang);
        Settings s;
        settings_defaults(&s);
        EXPECT_EQ(s.charset, c.charset) << (c.lang ? c.lang : "unset");
    }
    LocaleEnv env("tr_TR.UTF-8");
    // With the same Turkish locale that gave 1 above, a missing locale.library must lead to 0 and
    // not to a failure. The library is made available again before the check.
    host::set_library_absent("locale.library", true);
    Settings s;
    settings_defaults(&s);
    host::set_library_absent("locale.library", false);
    EXPECT_EQ(s.charset, 0);
}

}  // namespace
