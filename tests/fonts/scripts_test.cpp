// Text in other scripts: items shaped by HarfBuzz with the face that draws them,
// held against HarfBuzz's own command-line shaper on the same face file; faces
// of the system for characters the chain lacks, and the files among them that
// are not faces; hostile runs of marks and code points.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <unistd.h>

#include "fonts/fontset.h"
#include "diskfont/diskfont.h"
#include "host/host.h"
#include "support/command.h"
#include "support/temproot.h"
#include "text/utf8.h"
#include "ttf_support.h"

namespace {

// One glyph as HarfBuzz's hb-shape places it: index and pen x (26.6).
struct RefGlyph {
    // The index comes straight from the face's own glyph numbering, so it compares with
    // Glyph::glyph_index. x is the pen before the glyph plus the glyph's own offset; vertical
    // offsets are not kept.
    uint32 index;
    int32 x;
};

// hb-shape's glyphs for text on face index of a host file at size pixels, with
// positions in 26.6 ("[gid=cluster@x,y+advance|...]").
std::vector<RefGlyph> hb_shape(const std::string &file, int32 index, int32 size,
                               const std::string &text) {
    // The text goes through a file: hb-shape converts its arguments from the
    // locale's character set, which is ASCII in a bare environment.
    char text_file[] = "/tmp/hb-shape-text.XXXXXX";
    // mkstemp replaces the XXXXXX in place, so the name must be a writable array. It also creates
    // the file, under a name nobody else has.
    int fd = mkstemp(text_file);
    // A short write counts as a failure too. The empty list returned then shows up in the caller
    // as a wrong number of glyphs.
    if (fd < 0 || write(fd, text.data(), text.size()) != (ssize_t)text.size()) {
        ADD_FAILURE() << "cannot write the text for hb-shape";
        if (fd >= 0)
            close(fd);
        return {};
    }
    close(fd);
    // A font size of 64 units per pixel makes hb-shape print 26.6 values: 15 pixels become
    // --font-size=960, and an advance of 640 is ten pixels. --no-glyph-names makes it print
    // numbers, which the parser below needs.
    std::string out = run_command("hb-shape --no-glyph-names --font-funcs=ot --font-size=" +
                                  std::to_string(size * 64) + " --font-ppem=" +
                                  std::to_string(size) + " --face-index=" +
                                  std::to_string(index) + " --text-file='" + text_file + "' '" + file + "'")
                          .out;
    unlink(text_file);
    std::vector<RefGlyph> glyphs;
    int32 pen = 0;
    // Without a '[' in the output, as when the command failed, p stops at the terminating null and
    // the list stays empty.
    const char *p = out.c_str();
    while (*p && *p != '[')
        p++;
    // Each turn starts on '[' or '|' and leaves p on the next '|', or on the ']' that ends the
    // loop. "[36=0+512|37=1@-64,0+500]" gives {36, 0} and {37, 448}: the pen stands at 512 after
    // the first glyph and the second is offset by -64.
    while (*p == '[' || *p == '|') {
        p++;
        char *e;
        uint32 gid = (uint32)strtoul(p, &e, 10);
        p = e;
        // Skips "=cluster", which is not compared.
        while (*p && *p != '@' && *p != '+' && *p != '|' && *p != ']')
            p++;
        int32 x_offset = 0, advance = 0;
        if (*p == '@') {
            x_offset = (int32)strtol(p + 1, &e, 10);
            p = e;
            // Skips the y offset after the comma.
            while (*p && *p != '+' && *p != '|' && *p != ']')
                p++;
        }
        if (*p == '+') {
            advance = (int32)strtol(p + 1, &e, 10);
            p = e;
        }
        // The offset shifts this glyph alone; the pen moves on by the advance only, so the next
        // glyph does not inherit the offset.
        glyphs.push_back({gid, pen + x_offset});
        pen += advance;
    }
    return glyphs;
}

// UTF-8 bytes of one code point: u8(0x0301) is CC 81. The returned byte count gives the string its
// length, so buf needs no terminator.
std::string u8(uint32 c) {
    char buf[4];
    return std::string(buf, utf8_write_char(c, buf));
}

// Uses EXPECT because ASSERT cannot stand in a function that returns a value; a path that does not
// map is reported and the test goes on.
std::string host_path_of(const char *amiga_path) {
    std::string path;
    EXPECT_TRUE(host::to_host_path(amiga_path, path)) << amiga_path;
    return path;
}

// The face (host file and index) that drew the glyphs: all of them one face.
bool drawn_by_one_face(const FaceChain *chain, const std::vector<EmittedGlyph> &glyphs,
                       std::string *file, int32 *index) {
    // hb-shape takes one face per call, so a run drawn from several slots cannot be compared and
    // yields false. The outputs are written only on success, and after it the list is known not to
    // be empty.
    if (glyphs.empty())
        return false;
    int slot = glyphs[0].glyph->slot;
    for (const EmittedGlyph &g : glyphs)
        if (g.glyph->slot != slot)
            return false;
    *file = host_path_of(chain->path[slot]);
    *index = chain->face_file[slot]->index;
    return true;
}

// The cases change settings of the host that belong to no engine or chain. This fixture puts them
// back, so that the next test finds the usual faces and the library present.
class ScriptsTest : public TtfTest {
protected:
    // Runs even when an ASSERT ended the test early. The base version must be called from here, as
    // it frees the chain and the engine.
    void TearDown() override {
        host::set_first_char_faces({});
        host::set_library_absent("diskfont.library", false);
        TtfTest::TearDown();
    }
    // A fresh body chain, so that what a case adds shows in its slots.
    void reopen(const char *primary = TTF_TEXT, const char *emoji = TTF_EMOJI) {
        // Only the chain is replaced. The engine stays, and with it the face files it has opened
        // for earlier chains.
        chain_free(chain);
        chain = chain_open(engine, primary, nullptr, emoji, 15);
        ASSERT_NE(chain, nullptr);
    }
};

}  // namespace

// Shapes each text with the chain, finds out which face drew it, then asks hb-shape for the same
// text on that same face. Glyph numbers and positions must agree one by one.
TEST_F(ScriptsTest, LinesMatchHarfBuzzOnTheFaceThatDrawsThem) {
    struct Case {
        const char *name;
        const char *text;
        bool fallback;  // drawn by a face of the system, not the main face
    } cases[] = {
        {"Arabic", "مرحبا بالعالم", false},
        {"Hebrew with points", "שָׁלוֹם עוֹלָם", false},
        {"Devanagari", "क्षत्रियनमस्ते", true},
        {"Thai", "สวัสดีชาวโลก", true},
        {"Khmer", "សួស្តីពិភពលោក", true},
        {"Chinese", "你好世界中文字体", true},
        {"Latin with marks", "a\xCC\x81\xCC\xA3o\xCC\x88", false},
    };
    for (const Case &c : cases) {
        reopen();
        // The reference knows nothing of styles, so italic must give the same glyphs at the same
        // positions as plain text.
        for (uint32 style : {0u, (uint32)FS_ITALIC}) {
            chain_set_style(chain, style);
            std::vector<EmittedGlyph> ours;
            const std::string text = c.text;
            // Records every glyph, not just the visible ones, because hb-shape lists spaces as
            // well.
            int32 advance =
                shape_run(chain, text.data(), text.data() + text.size(), record_glyph, &ours);
            std::string file;
            int32 index = 0;
            ASSERT_TRUE(drawn_by_one_face(chain, ours, &file, &index)) << c.name;
            // Slot 0 is the main face; any other slot means that the text was drawn by a fallback.
            EXPECT_EQ(ours[0].glyph->slot != 0, c.fallback) << c.name << " drawn from " << file;
            EXPECT_EQ(advance, advance_of(chain, c.text)) << c.name << ": measured as drawn";
            std::vector<RefGlyph> ref = hb_shape(file, index, 15, c.text);
            // Must be fatal, since the loop below indexes ref by the length of ours.
            ASSERT_EQ(ours.size(), ref.size()) << c.name << " on " << file;
            for (size_t i = 0; i < ours.size(); i++) {
                EXPECT_EQ(ours[i].glyph->glyph_index, ref[i].index) << c.name << " glyph " << i;
                EXPECT_EQ(ours[i].pen_x, ref[i].x) << c.name << " glyph " << i;
            }
        }
    }
}

// A chain starts with two slots, main face and emoji, and each face found for a lacking character
// takes the next one. Thai alone therefore ends at 3 and Thai with Devanagari at 4, while text
// that finds no new face stays at 2.
TEST_F(ScriptsTest, CharactersNoFaceOfTheChainHasComeFromTheSystemsFaces) {
    const std::string tofu_case = u8(0x0378);  // unassigned: no face has it
    struct Case {
        const char *name;
        const char *primary;
        std::string text;
        bool diskfont;
        int slots;    // slots of the chain afterwards
        bool tofu;    // the first glyph is the main face's missing-glyph shape
    } cases[] = {
        {"Thai", TTF_TEXT, "กขค", true, 3, false},
        {"Thai, then Devanagari", TTF_TEXT, "กข नम", true, 4, false},
        {"CJK in code", TTF_MONO, "中文", true, 3, false},
        {"a letter the code face lacks", TTF_MONO, "\xC7\x84", true, 3, false},
        {"unassigned", TTF_TEXT, tofu_case, true, 2, true},
        {"without the library", TTF_TEXT, "กขค", false, 2, true},
        {"Latin", TTF_TEXT, "Latin", true, 2, false},
    };
    for (const Case &c : cases) {
        // Set before the engine is created, so that it meets the library as present or absent from
        // the start. That is why each case has its own engine instead of the fixture's.
        host::set_library_absent("diskfont.library", !c.diskfont);
        GlyphEngine *own = engine_create();
        ASSERT_NE(own, nullptr);
        FaceChain *ch = chain_open(own, c.primary, nullptr, TTF_EMOJI, 15);
        ASSERT_NE(ch, nullptr);
        std::vector<EmittedGlyph> glyphs = visible_glyphs(ch, c.text);
        ASSERT_FALSE(glyphs.empty()) << c.name;
        EXPECT_EQ(ch->count, c.slots) << c.name;
        // Glyph 0 of a TrueType face is its missing-glyph shape. Comparing two booleans checks
        // both directions: tofu where expected, and none elsewhere.
        EXPECT_EQ(glyphs[0].glyph->glyph_index == 0, c.tofu) << c.name;
        for (const EmittedGlyph &g : glyphs)
            if (!c.tofu)
                EXPECT_NE(g.glyph->glyph_index, 0) << c.name;
        // Slot 2 holds the first fallback, which was opened for the first character of the text.
        // The same question put to diskfont directly must name the same file and face index.
        if (c.slots > 2) {
            // The face is the one the system offers first in the chain's family.
            DiskfontIFace *idf = engine_diskfont(own);
            ASSERT_NE(idf, nullptr);
            char path[512];
            int32 index = -1;
            uint32 first = 0;
            const char *t = c.text.c_str();
            first = utf8_read_char(&t, t + c.text.size());
            // The std::string makes this a comparison of text; two char pointers would be compared
            // by address.
            uint32 family = c.primary == std::string(TTF_MONO) ? FACEFAMILY_MONO : FACEFAMILY_SANS;
            ASSERT_TRUE(idf->FindCharFace(first, family, 0, path, sizeof path, &index)) << c.name;
            EXPECT_STREQ(ch->path[2], path) << c.name;
            EXPECT_EQ(ch->face_file[2]->index, index) << c.name;
        }
        // The chain goes before the engine it was opened on, as in the fixture's TearDown.
        chain_free(ch);
        engine_release(own);
    }
}

// Learns which face the system gives for Thai, makes broken files out of it, offers those first,
// and expects the chain to end up with the same good face.
TEST_F(ScriptsTest, FilesThatAreNotFacesAreSkipped) {
    TempRoot root;
    std::string thai_path;
    {
        reopen();
        visible_glyphs(chain, "ก");
        ASSERT_EQ(chain->count, 3);
        thai_path = host_path_of(chain->path[2]);
    }
    std::ifstream in(thai_path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string face((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A face of 4096 bytes or less would not be shortened by the cut below.
    ASSERT_GT(face.size(), 4096u);
    const std::string cut = root.write("T:cut.ttf", face.substr(0, 4096));
    // Twelve bytes are the sfnt header alone: it announces tables, but no table record follows.
    const std::string header = root.write("T:header.ttf", face.substr(0, 12));
    const std::string text = root.write("T:text.ttf", "not a font at all\n");
    const std::string empty = root.write("T:empty.ttf", "");
    host::set_first_char_faces({cut, header, text, empty, root.path() + "/missing.ttf"});
    for (uint32 style : {0u, (uint32)FS_BOLD}) {
        reopen();
        chain_set_style(chain, style);
        std::vector<EmittedGlyph> glyphs = visible_glyphs(chain, "กขค");
        ASSERT_EQ(glyphs.size(), 3u);
        for (const EmittedGlyph &g : glyphs)
            EXPECT_NE(g.glyph->glyph_index, 0);
        // Still three slots: a rejected file must not use one up.
        ASSERT_EQ(chain->count, 3);
        EXPECT_EQ(host_path_of(chain->path[2]), thai_path);
    }
    // The engine is shared by all the chains opened in this test, so the files add up over both
    // styles. The three are the main face, the emoji face and the Thai face.
    int open_files = 0;
    for (const FaceFile &ff : engine->face_files)
        open_files += ff.path != nullptr;
    EXPECT_EQ(open_files, 3) << "a file that is not a face stays closed";
}

TEST_F(ScriptsTest, AChainWithoutRoomDrawsTheMissingShape) {
    // More scripts than the chain has slots for.
    const std::string text = "กऄকਅઅଅஅఅಅഅසကកລ中Ꭰᐁ";
    std::vector<EmittedGlyph> glyphs = visible_glyphs(chain, text);
    // Exactly full: the chain used all its slots and did not grow past them.
    EXPECT_EQ(chain->count, CHAIN_SLOTS);
    int tofu = 0;
    // Characters left without a slot must show glyph 0 of the main face, hence the test on both
    // index and slot.
    for (const EmittedGlyph &g : glyphs)
        tofu += g.glyph->glyph_index == 0 && g.glyph->slot == 0;
    EXPECT_GT(tofu, 0);
    // Both sides measure without an emitter, so this holds a repeated measurement on the full
    // chain to the same result.
    EXPECT_EQ(shape_run(chain, text.data(), text.data() + text.size(), nullptr, nullptr),
              advance_of(chain, text));
}

// Whatever the text, the advance returned while drawing must equal the one measured without an
// emitter, must not be negative, and the chain must keep to its slots.
TEST_F(ScriptsTest, HostileRunsMeasureAsTheyDraw) {
    std::string marks = "a", arabic_marks = "\xD8\xA8", lone_marks, unassigned, joiners;
    for (int i = 0; i < 500; i++) {
        // The remainder keeps the marks within U+0301 to U+0330, all of them combining; the Arabic
        // ones below stay within U+064B to U+0652.
        marks += u8(0x0301 + (uint32)(i % 0x30));
        arabic_marks += u8(0x064B + (uint32)(i % 8));
    }
    std::string overflowing_marks = "\xD8\xA8";  // more than HarfBuzz's attachment offsets hold
    // 40000 is beyond 32767, the largest signed 16-bit value.
    for (int i = 0; i < 40000; i++)
        overflowing_marks += u8(0x064B + (uint32)(i % 8));
    // A Thai letter after each one makes the run switch between missing and drawable characters.
    for (uint32 c = 0x0E3B; c < 0x0E3F; c++)  // unassigned in the Thai block
        unassigned += u8(c) + "ก";
    for (uint32 c = 0x50000; c < 0x50400; c++)  // a plane without characters
        unassigned += u8(c);
    for (int i = 0; i < 200; i++) {
        lone_marks += u8(0x093F);  // a vowel sign with no consonant
        // A zero-width joiner, the letter beh and a zero-width non-joiner, 200 times over.
        joiners += "\xE2\x80\x8D\xD8\xA8\xE2\x80\x8C";
    }
    const struct {
        const char *name;
        std::string text;
        // Rows that leave this out take the colour face.
        const char *emoji = TTF_EMOJI;  // the colour face maps U+0000
    } cases[] = {
        {"500 marks on one base", marks},
        {"500 Arabic marks on one letter", arabic_marks},
        {"40000 Arabic marks on one letter", overflowing_marks},
        {"a mark first", u8(0x0301) + "abc"},
        {"vowel signs without a consonant", lone_marks},
        {"unassigned code points", unassigned},
        {"encoded surrogates", "\xED\xA0\x80\xED\xB0\x80" "\xD7\xA9"},
        {"joiners around letters", joiners},
        {"a character no face has, then a face that maps it", std::string("\0\xCC\xA3", 3) + "ก",
         ""},
        {"right-to-left with digits and emoji", "\xD7\xA9\xD7\x9C 123 \xF0\x9F\x98\x80 \xD7\x9D!"},
    };
    for (const auto &c : cases) {
        reopen(TTF_TEXT, c.emoji);
        int32 drawn = 0;
        // The advance covers the whole run, including the glyphs visible_glyphs leaves out of its
        // list.
        visible_glyphs(chain, c.text, &drawn);
        EXPECT_EQ(drawn, advance_of(chain, c.text)) << c.name;
        EXPECT_GE(drawn, 0) << c.name;
        EXPECT_LE(chain->count, CHAIN_SLOTS) << c.name;
    }
}

TEST_F(ScriptsTest, RightToLeftRunsReadFromTheRight) {
    const uint32 shin = 0x05E9, gimel = 0x05D2;
    // The expected glyphs are looked up in the main face, which has Hebrew. Index 0 would mean a
    // missing letter, and then the comparison below would prove nothing.
    const uint32 first = FT_Get_Char_Index(chain->faces[0], shin);
    const uint32 last = FT_Get_Char_Index(chain->faces[0], gimel);
    ASSERT_NE(first, 0u);
    ASSERT_NE(last, 0u);
    // Each word is four letters and a space, so sixty make 300 characters. The text still begins
    // with shin and ends with gimel, so the same checks also show that its pieces are laid out
    // from right to left.
    std::string longer;
    for (int i = 0; i < 60; i++)  // longer than the shaper takes at once
        longer += "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ";
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"two words", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\x90\xD7\x91\xD7\x92"},
        {"sixty words", longer + "\xD7\x90\xD7\x91\xD7\x92"},
    };
    for (const auto &c : cases) {
        int32 advance = 0;
        std::vector<EmittedGlyph> glyphs = visible_glyphs(chain, c.text, &advance);
        ASSERT_FALSE(glyphs.empty());
        // Glyphs are picked by pen position and not by their place in the list, so the order in
        // which the shaper emits them does not matter.
        auto rightmost = std::max_element(glyphs.begin(), glyphs.end(), [](auto &a, auto &b) {
            return a.pen_x < b.pen_x;
        });
        auto leftmost = std::min_element(glyphs.begin(), glyphs.end(), [](auto &a, auto &b) {
            return a.pen_x < b.pen_x;
        });
        EXPECT_EQ(rightmost->glyph->glyph_index, first) << c.name << ": the first letter is rightmost";
        EXPECT_EQ(leftmost->glyph->glyph_index, last) << c.name << ": the last letter is leftmost";
        EXPECT_GE(leftmost->pen_x, 0) << c.name;
        EXPECT_LT(rightmost->pen_x, advance) << c.name;
        EXPECT_EQ(advance, advance_of(chain, c.text)) << c.name;
    }
}
