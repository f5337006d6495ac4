// The font set in TrueType mode: chains and sizes, fallbacks, face picking,
// line metrics and the TrueType paths of the text calls.
#include <fstream>
#include <iterator>

#include "fonts/composite.h"
#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "host/headless.h"
#include "host/host.h"
#include "settings/settings.h"
#include "support/temproot.h"
#include "ttf_support.h"
#include "support/fixtures.h"

namespace {

// Holds one settings record, one font set and one screen for each test. A test changes settings
// first and then calls open(), because the set is built from them at that moment and later changes
// would not reach it.
class FontSetTtf : public ::testing::Test {
protected:
    void SetUp() override {
        settings_defaults(&settings);
        settings.ttf = 1;
        settings.font_size = 15;
    }
    // The set closes before its screen, since closing gives the pens back to the screen's colour
    // map. The opened flag guards fs, which has no initial value and holds nothing usable until
    // open() has run.
    void TearDown() override {
        if (opened)
            fontset_close(&fs);
        host::close_headless_screen(screen);
        if (!fonts_assign.empty())
            host::set_assign("FONTS", fonts_assign);
    }
    // A failed assertion here leaves only this helper, not the test that called it. The opened
    // flag is then still false, so TearDown does not close a set that was never opened.
    void open(int depth = 32, int width = 64, int height = 32) {
        screen = host::open_headless_screen(width, height, depth);
        ASSERT_NE(screen, nullptr);
        fontset_open(&fs, &settings, screen, screen->Font);
        opened = true;
    }
    // Points FONTS: at a folder of T: holding only the named files of the real one.
    void fonts_only(TempRoot &root, std::initializer_list<const char *> names) {
        // The old assignment is saved before it is replaced, and a non-empty string tells TearDown
        // to restore it. Call this once per test: a second call would save the test's own folder
        // as the old one.
        fonts_assign = host::assign_path("FONTS");
        // With an empty list of names this is the only file written, so the folder exists but
        // holds no face.
        root.write("T:fonts/_ttf/README", "");
        for (const char *name : names)
            root.write(std::string("T:fonts/_ttf/") + name, read_amiga_file(std::string("FONTS:_ttf/") + name));
        host::set_assign("FONTS", root.host("T:fonts"));
    }
    Settings settings;
    FontSet fs;
    Screen *screen = nullptr;
    bool opened = false;
    std::string fonts_assign;
};

}  // namespace

TEST_F(FontSetTtf, BodySizeGivesHeadingAndSmallSizes) {
    open();
    ASSERT_TRUE(fontset_has_ttf(&fs));
    // Twice, 1.6 times and four thirds of the body size 15.
    const int32 expected[3] = {30, 24, 20};
    for (int k = 0; k < 3; k++) {
        ASSERT_NE(fs.heading_chains[k], nullptr);
        EXPECT_EQ(fs.heading_chains[k]->pixel_size[0], expected[k]);
        int32 a, h;
        chain_metrics(fs.heading_chains[k], &a, &h);
        // One spare row above the ascent and one below the descent, so the baseline lies at a + 1.
        EXPECT_EQ(fs.heading_line_heights[k], h + 2);
        EXPECT_EQ(fs.heading_baselines[k], a + 1);
        EXPECT_EQ(fs.heading_mono_chains[k], nullptr) << "opened only on first use";
    }
    ASSERT_NE(fs.small_chain, nullptr);
    // Seven eighths of 15 is 13.125, which gives 13.
    EXPECT_EQ(fs.small_chain->pixel_size[0], 13);
    EXPECT_EQ(fs.text_chain->pixel_size[0], 15);
    EXPECT_EQ(fs.mono_chain->pixel_size[0], 15);
    EXPECT_STREQ(fs.text_chain->path[0], TTF_TEXT);
    EXPECT_STREQ(fs.mono_chain->path[0], TTF_MONO);
    EXPECT_EQ(fs.text_chain->count, 2) << "with the colour emoji face";
}

TEST_F(FontSetTtf, LineMetricsAndCodeCharacterWidth) {
    open();
    ASSERT_TRUE(fontset_has_ttf(&fs));
    int32 ta, th, ma, mh;
    chain_metrics(fs.text_chain, &ta, &th);
    chain_metrics(fs.mono_chain, &ma, &mh);
    // Ascent and descent are each the larger of the two faces, so a line can be taller than either
    // face needs. Ascents 14 and 12 with descents 3 and 5 would give 14 + 5 + 2 = 21, though each
    // face alone takes 17.
    int32 ascent = std::max(ta, ma), descent = std::max(th - ta, mh - ma);
    EXPECT_EQ(fs.line_height, ascent + descent + 2);
    EXPECT_EQ(fs.baseline, ascent + 1);
    // The average over 32 letters keeps fractions of a pixel. The 289 pixels give (289 + 1) / 2 =
    // 145 sixteenths per character, and (145 + 15) / 16 rounds that up to 10 whole pixels.
    int32 w = fontset_measure(&fs, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", 32, FS_MONO);
    EXPECT_EQ(w, 289);
    EXPECT_EQ(fs.char_width16, (w + 1) / 2);
    EXPECT_EQ(fs.char_width, (fs.char_width16 + 15) / 16);
}

TEST_F(FontSetTtf, FontSettingThatNamesNoFontFallsBackToTheList) {
    // The bytes run from 0x80 to 0xFE, so none is zero and the C string keeps its full length.
    std::string garbage(255, 'x');
    for (int i = 0; i < 255; i++)
        garbage[i] = (char)(0x80 + (i * 53) % 127);
    for (const std::string &font : {std::string("FONTS:_ttf/missing.ttf"), garbage, std::string()}) {
        // strncpy fills the rest of the field with zeros, so the empty name in the last round also
        // wipes out the garbage of the round before.
        strncpy(settings.font, font.c_str(), sizeof settings.font - 1);
        open();
        ASSERT_TRUE(fontset_has_ttf(&fs));
        EXPECT_STREQ(fs.text_chain->path[0], TTF_TEXT);
        EXPECT_STREQ(fs.heading_chains[0]->path[0], TTF_TEXT);
        // open() overwrites fs and screen, so each round closes its own. Clearing opened and
        // screen keeps TearDown from closing them a second time.
        fontset_close(&fs);
        opened = false;
        host::close_headless_screen(screen);
        screen = nullptr;
    }
}

TEST_F(FontSetTtf, NoFaceOrTrueTypeOffGivesBitmapMode) {
    settings.ttf = 0;
    open();
    EXPECT_FALSE(fontset_has_ttf(&fs));
    EXPECT_EQ(fs.engine, nullptr);
    // Kept as the yardstick for the second half, where TrueType is wanted but no face exists: the
    // metrics must match those with TrueType switched off.
    int16 bitmap_line = fs.line_height;
    fontset_close(&fs);
    host::close_headless_screen(screen);
    opened = false;

    TempRoot root;
    fonts_only(root, {});
    settings.ttf = 1;
    // Counted before opening, so that an engine left alive after the failed search for a face
    // would show.
    int32 engines = engine_live_count();
    open();
    EXPECT_FALSE(fontset_has_ttf(&fs));
    EXPECT_EQ(fs.engine, nullptr);
    EXPECT_EQ(engine_live_count(), engines);
    EXPECT_EQ(fs.line_height, bitmap_line);
    EXPECT_GT(fontset_measure(&fs, "Hello", 5, 0), 0);
}

// The bits 0x18 hold the heading level: 0x08, 0x10 and 0x18 are levels 1 to 3 and lead to
// SLOT_HEADING + 0 to 2. Small applies only to plain body text, as both a heading level and code
// override it.
TEST_F(FontSetTtf, PickFace) {
    open();
    ASSERT_TRUE(fontset_has_ttf(&fs));
    struct Case {
        uint32 style;
        int slot;
    } cases[] = {
        {0, SLOT_TEXT},
        {FS_BOLD | FS_ITALIC, SLOT_TEXT},
        {FS_MONO, SLOT_MONO},
        {FS_SMALL, SLOT_SMALL},
        {FS_SMALL | FS_MONO, SLOT_MONO},
        {0x08, SLOT_HEADING},
        {0x18 | FS_BOLD, SLOT_HEADING + 2},
        {0x10 | FS_SMALL, SLOT_HEADING + 1},
        {0x10 | FS_MONO, SLOT_HEADING_MONO + 1},
        {0x10 | FS_MONO | FS_SMALL, SLOT_HEADING_MONO + 1},
    };
    // The heading code entries are null because those chains open only when picked. The loop
    // therefore reads the level 2 chain from fs after the call, not from this table.
    FaceChain *by_slot[SLOT_COUNT] = {fs.text_chain, fs.mono_chain, fs.heading_chains[0],
                                      fs.heading_chains[1], fs.heading_chains[2], nullptr,
                                      nullptr, nullptr, fs.small_chain};
    for (const Case &c : cases) {
        int slot = -1;
        FaceChain *chain = fontset_pick_face(&fs, c.style, &slot);
        EXPECT_EQ(slot, c.slot) << std::hex << c.style;
        FaceChain *expected =
            c.slot == SLOT_HEADING_MONO + 1 ? fs.heading_mono_chains[1] : by_slot[c.slot];
        EXPECT_EQ(chain, expected) << std::hex << c.style;
    }
    // Only level 2 was asked for with code, so the chains of the other two levels must still be
    // unopened.
    EXPECT_EQ(fs.heading_mono_chains[0], nullptr);
    EXPECT_EQ(fs.heading_mono_chains[2], nullptr);
    EXPECT_TRUE(fs.heading_mono_tried[1]);
    ASSERT_NE(fs.heading_mono_chains[1], nullptr);
    EXPECT_EQ(fs.heading_mono_chains[1]->pixel_size[0], 24);
    EXPECT_STREQ(fs.heading_mono_chains[1]->path[0], TTF_MONO);
}

TEST_F(FontSetTtf, PickFaceWithoutACodeFace) {
    TempRoot root;
    fonts_only(root, {"DejaVuSans.ttf"});
    // Names a face that the folder made above does not hold, so the set opens with a text chain
    // but no code chain.
    strcpy(settings.mono_font, "FONTS:_ttf/DejaVuSansMono.ttf");
    open();
    ASSERT_TRUE(fontset_has_ttf(&fs));
    ASSERT_EQ(fs.mono_chain, nullptr);
    EXPECT_EQ(fs.text_chain->count, 1) << "no emoji face in this folder";
    struct Case {
        uint32 style;
        int slot;
    } cases[] = {
        {FS_MONO, SLOT_TEXT},
        {0x08 | FS_MONO, SLOT_TEXT},
        {0x08 | FS_MONO | FS_SMALL, SLOT_TEXT},  // small never applies to code
        {0x08 | FS_SMALL, SLOT_HEADING},
    };
    // Code falls back on the body text slot even inside a heading, while small text in a heading
    // keeps the heading slot.
    for (const Case &c : cases) {
        int slot = -1;
        fontset_pick_face(&fs, c.style, &slot);
        EXPECT_EQ(slot, c.slot) << std::hex << c.style;
    }
    EXPECT_FALSE(fs.heading_mono_tried[0]) << "never tried without a code face";
    // Without a code face the width comes from a single M of the text face. It is a whole number
    // of pixels, so the value in sixteenths is exactly 16 times as large.
    EXPECT_EQ(fs.char_width, fontset_measure(&fs, "M", 1, 0));
    EXPECT_EQ(fs.char_width16, fs.char_width * 16);
}

TEST_F(FontSetTtf, ChainColoursChangeOnlyWhenARunNeedsOthers) {
    open();
    ASSERT_TRUE(fontset_has_ttf(&fs));
    RastPort *rp = &screen->RastPort;
    FaceChain *chain = fs.text_chain;
    fontset_draw_text(&fs, rp, 2, 20, "Copy", 4, 1, 0, 0);
    EXPECT_EQ(chain->colour, pen_rgb(screen, fs.pens[1]));
    EXPECT_EQ(chain->background, pen_rgb(screen, fs.pens[0]));
    // The mark survives only if the next run, with the same pens, leaves the chain alone. It would
    // be lost if the colours were set on each run, or if chain->colour were compared with the
    // wanted colour.
    chain->colour = 0x123456;  // marks whether the colours are given again
    fontset_draw_text(&fs, rp, 2, 20, "Copy", 4, 1, 0, 0);
    EXPECT_EQ(chain->colour, 0x123456u);
    // Only the background pen changes, from 0 to 7, and that alone must make the chain take its
    // colours again.
    fontset_draw_text(&fs, rp, 2, 20, "Copy", 4, 1, 7, 0);
    EXPECT_EQ(chain->background, pen_rgb(screen, fs.pens[7]));
    EXPECT_EQ(fs.engine->batch.key, chain->background) << "the new background keyed a new batch";
    fontset_flush(&fs);
}

// Layout relies on measuring and drawing agreeing to the pixel. The text mixes kerning pairs, an
// accented letter, an emoji and a flag made of two code points, and the style 0x18 with FS_MONO
// also opens a heading code chain on first use.
TEST_F(FontSetTtf, RunsDrawAsWideAsTheyMeasure) {
    open(32, 400, 40);
    ASSERT_TRUE(fontset_has_ttf(&fs));
    const std::string text = "Wavy AVA caf\xC3\xA9 \xF0\x9F\x98\x80 \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    for (uint32 style : {0u, (uint32)FS_BOLD, (uint32)FS_ITALIC, (uint32)FS_MONO, 0x08u, 0x18u | FS_MONO,
                         (uint32)FS_SMALL}) {
        int32 w = fontset_measure(&fs, text.data(), (uint32)text.size(), style);
        EXPECT_EQ(fontset_draw_text(&fs, &screen->RastPort, 3, 30, text.data(), (uint32)text.size(), 1,
                                    0, style),
                  3 + w)
            << std::hex << style;
    }
    fontset_flush(&fs);
}

// Glyphs wait in a batch, so a fill must come after those already queued. If the second fill
// overtook them, the flush would put the letters on top of it and some bytes would not be 0xFF.
TEST_F(FontSetTtf, FillsCoverGlyphsDrawnBefore) {
    open(32, 64, 32);
    ASSERT_TRUE(fontset_has_ttf(&fs));
    RastPort *rp = &screen->RastPort;
    fontset_fill(&fs, rp, 0, 0, 0, 63, 31);
    fontset_draw_text(&fs, rp, 2, 20, "MMMM", 4, 1, 0, 0);
    fontset_fill(&fs, rp, 0, 0, 0, 63, 31);
    fontset_flush(&fs);
    std::vector<uint8> px(64 * 32 * 3);
    IGraphics->ReadPixelArray(rp, 0, 0, px.data(), 0, 0, 64 * 3, PIXF_R8G8B8, 64, 32);
    for (uint8 v : px)
        ASSERT_EQ(v, 0xFF);
}

// Writes ttf_page.png into the build folder: a page of text with emoji drawn
// through the font set, for a look by eye.
TEST_F(FontSetTtf, WritesAPageOfText) {
    open(32, 640, 400);
    ASSERT_TRUE(fontset_has_ttf(&fs));
    RastPort *rp = &screen->RastPort;
    fontset_fill(&fs, rp, 0, 0, 0, 639, 399);
    struct Line {
        const char *text;
        int32 fg, bg;
        uint32 style;
    } lines[] = {
        {"Markdown on TrueType \xF0\x9F\x93\x9D", 1, 0, 0x08 | FS_BOLD},
        {"A second-level heading with code", 1, 0, 0x10},
        {"Body text: AVATAR Wolf, caf\xC3\xA9, na\xC3\xAFve, \xE2\x80\x9Cquotes\xE2\x80\x9D \xE2\x80\x94 and "
         "kerning.",
         1, 0, 0},
        {"Bold text, italic text and bold italic text.", 1, 0, FS_BOLD},
        {"Italic: the quick brown fox jumps over the lazy dog.", 1, 0, FS_ITALIC},
        {"Emoji: \xF0\x9F\x98\x80 \xF0\x9F\x98\x82 \xF0\x9F\x8E\x89 \xF0\x9F\x90\xB1 "
         "\xE2\x9D\xA4\xEF\xB8\x8F \xE2\x9C\xA8 \xF0\x9F\x9A\x80 \xF0\x9F\x8C\x88",
         1, 0, 0},
        {"Flags: \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 "
         "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5 \xF0\x9F\x87\xB9\xF0\x9F\x87\xB7 "
         "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF",
         1, 0, 0},
        {"Sequences: \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD #\xEF\xB8\x8F\xE2\x83\xA3 "
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 and a link.",
         9, 0, 0},
        {"int main() { return 0; } // code on a grey block", 19, 7, FS_MONO},
        {"Small text under a picture, seven eighths of the body size.", 10, 0, FS_SMALL},
    };
    int32 y = 4;
    for (const Line &l : lines) {
        int slot;
        FaceChain *chain = fontset_pick_face(&fs, l.style, &slot);
        int32 a, h;
        chain_metrics(chain, &a, &h);
        // Pen 0 already covers the page, so only other backgrounds need a block. Both edges are
        // inclusive, so it is h + 4 rows high, and the step of h + 8 leaves 4 rows free before the
        // next line.
        if (l.bg != 0)
            fontset_fill(&fs, rp, l.bg, 4, y, 635, y + h + 3);
        fontset_draw_text(&fs, rp, 10, y + a + 1, l.text, (uint32)strlen(l.text), l.fg, l.bg, l.style);
        y += h + 8;
    }
    // Queued glyphs must reach the bitmap before it is written out, or they would be absent from
    // the picture.
    fontset_flush(&fs);
    EXPECT_TRUE(host::write_png(rp->BitMap, MD_BINARY_DIR "/ttf_page.png"));
}
