// Font set in bitmap mode and the text calls on it: line metrics from the
// bitmap fonts, palette pens on palette and true-colour screens with their
// fallbacks, measuring and drawing through the 8-bit character set, fills.
#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "graphics/graphics.h"
#include "host/headless.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TextFont *default_font() {
    return reinterpret_cast<GfxBase *>(IGraphics->Data.Data.LibBase)->DefaultFont;
}

Settings bitmap_settings(int32 charset) {
    Settings s;
    settings_defaults(&s);
    s.ttf = 0;
    s.charset = charset;
    return s;
}

// A screen, an open set on it and a page bitmap to draw into.
struct SetOnScreen {
    Screen *screen;
    FontSet fs;
    BitMap *page;
    RastPort rp;
    SetOnScreen(int depth, int32 charset = 0, TextFont *font = nullptr) {
        screen = host::open_headless_screen(64, 24, depth);
        Settings s = bitmap_settings(charset);
        fontset_open(&fs, &s, screen, font ? font : screen->Font);
        page = IGraphics->AllocBitMap(64, 24, uint32(depth), BMF_CLEAR | BMF_MINPLANES,
                                      screen->RastPort.BitMap);
        IGraphics->InitRastPort(&rp);
        rp.BitMap = page;
    }
    ~SetOnScreen() {
        IGraphics->FreeBitMap(page);
        fontset_close(&fs);
        host::close_headless_screen(screen);
    }
    uint32 at(uint32 x, uint32 y) const {
        uint8 px[3];
        IGraphics->ReadPixelArray(const_cast<RastPort *>(&rp), int32(x), int32(y), px, 0, 0, 3,
                                  PIXF_R8G8B8, 1, 1);
        return uint32(px[0]) << 16 | uint32(px[1]) << 8 | px[2];
    }
};

int max_component_distance(uint32 a, uint32 b) {
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        d = std::max(d, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return d;
}

TEST(FontSet, BitmapModeMetricsComeFromTheBitmapFonts) {
    SetOnScreen real(32);
    EXPECT_FALSE(fontset_has_ttf(&real.fs));
    EXPECT_EQ(real.fs.engine, nullptr);
    EXPECT_EQ(real.fs.text_bitmap_font, real.screen->Font);
    EXPECT_EQ(real.fs.code_bitmap_font, default_font());
    EXPECT_EQ(real.fs.baseline, 11);     // both fonts: 15 rows, baseline row 11
    EXPECT_EQ(real.fs.line_height, 16);
    EXPECT_EQ(real.fs.char_width, 8);
    EXPECT_EQ(real.fs.char_width16, 128);
    EXPECT_EQ(real.fs.measure_style, -1);
    for (int level = 0; level <= 4; level++)
        EXPECT_EQ(fontset_heading_rows(&real.fs, level), 1);

    // The deeper ascent and the deeper descent of the two fonts (the default
    // font has 15 rows with baseline row 11).
    struct Case {
        uint16 ysize, baseline;
        int16 want_baseline, want_line_height;
    } cases[] = {{10, 8, 11, 16}, {20, 14, 14, 21}, {12, 3, 11, 21}, {15, 11, 11, 16}};
    for (const Case &c : cases) {
        TextFont font = *default_font();
        font.tf_YSize = c.ysize;
        font.tf_Baseline = c.baseline;
        font.tf_XSize = 3;  // not used for code
        SetOnScreen set(32, 0, &font);
        EXPECT_EQ(set.fs.baseline, c.want_baseline) << c.ysize << "/" << c.baseline;
        EXPECT_EQ(set.fs.line_height, c.want_line_height) << c.ysize << "/" << c.baseline;
        EXPECT_EQ(set.fs.char_width, 8);
    }
}

TEST(FontSet, TrueColourPensAreThePaletteColours) {
    SetOnScreen set(32);
    for (int i = 0; i < PALETTE_SIZE; i++) {
        EXPECT_TRUE(set.fs.pen_owned[i]) << i;
        EXPECT_EQ(pen_rgb(set.screen, set.fs.pens[i]), fontset_palette[i]) << i;
    }
    EXPECT_EQ(set.fs.pens[9], set.fs.pens[13]);  // the same colour shares one pen
}

TEST(FontSet, PalettePensComeNearTheColoursAndAreReleased) {
    Screen *screen = host::open_headless_screen(8, 8, 8);
    ASSERT_NE(screen, nullptr);
    Settings s = bitmap_settings(0);
    int32 first[PALETTE_SIZE];
    // Far more opens than the map has pens: each close must give its pens back.
    for (int round = 0; round < 300; round++) {
        FontSet fs;
        fontset_open(&fs, &s, screen, screen->Font);
        for (int i = 0; i < PALETTE_SIZE; i++) {
            ASSERT_TRUE(fs.pen_owned[i]) << "round " << round << " entry " << i;
            ASSERT_LE(max_component_distance(pen_rgb(screen, fs.pens[i]), fontset_palette[i]), 32);
            if (round == 0)
                first[i] = fs.pens[i];
            else
                ASSERT_EQ(fs.pens[i], first[i]);
        }
        fontset_close(&fs);
        EXPECT_EQ(fs.screen, nullptr);
        fontset_close(&fs);  // a closed set is ignored
    }
    host::close_headless_screen(screen);
}

TEST(FontSet, FullColourMapFallsBackOnLightAndDarkPens) {
    Screen *screen = host::open_headless_screen(8, 8, 8);
    ASSERT_NE(screen, nullptr);
    ColorMap *cm = screen->ViewPort.ColorMap;
    // Occupy every free pen with magenta shades, far from every palette colour.
    for (uint32 i = 0;; i++) {
        uint32 r = 0xFF - i % 16, b = 0xFF - i / 16;
        if (IGraphics->ObtainBestPen(cm, r * 0x01010101u, 0, b * 0x01010101u, OBP_Precision,
                                     PRECISION_EXACT, TAG_END) < 0)
            break;
        ASSERT_LT(i, 256u);
    }
    Settings s = bitmap_settings(0);
    FontSet fs;
    fontset_open(&fs, &s, screen, screen->Font);
    const uint32 light = (1u << 0) | (1u << 7) | (1u << 8) | (1u << 12) | (1u << 18);
    for (int i = 0; i < PALETTE_SIZE; i++) {
        if (fs.pen_owned[i])  // shared a system pen close enough
            EXPECT_LE(max_component_distance(pen_rgb(screen, fs.pens[i]), fontset_palette[i]), 32);
        else
            EXPECT_EQ(fs.pens[i], (light >> i) & 1 ? 0 : 1) << i;
    }
    EXPECT_FALSE(fs.pen_owned[2]);  // 0x1E5AA8: dark, no pen near
    EXPECT_EQ(fs.pens[2], 1);
    EXPECT_FALSE(fs.pen_owned[18]);  // 0xFFF8C5: light, too far from white
    EXPECT_EQ(fs.pens[18], 0);
    EXPECT_TRUE(fs.pen_owned[7]);  // 0xF0F2F5 shares white
    EXPECT_EQ(fs.pens[7], 2);
    fontset_close(&fs);
    host::close_headless_screen(screen);
}

TEST(FontSet, ScreenWithoutColourMapUsesFallbackPens) {
    Settings s = bitmap_settings(0);
    FontSet fs;
    fontset_open(&fs, &s, nullptr, nullptr);
    EXPECT_EQ(fs.pens[0], 0);
    EXPECT_EQ(fs.pens[1], 1);
    EXPECT_EQ(fs.pens[12], 0);
    EXPECT_EQ(fs.pens[26], 1);
    EXPECT_EQ(fs.text_bitmap_font, default_font());
    EXPECT_EQ(fontset_measure(&fs, "ab", 2, 0), 16);
    strbuf_free(&fs.convert);
}

// ---- Text calls ---------------------------------------------------------------------------

// The font as the system has it in a character set (0 Latin-1, 1 Latin-5).
TextFont *in_charset(TextFont *font, int32 charset) {
    TagItem tags[] = {{TA_CharSet, charset == 1 ? 12u : 4u}, {TAG_END, 0}};
    TTextAttr attr = {font->tf_Name, font->tf_YSize, FSF_TAGGED, 0, tags};
    TextFont *opened = IGraphics->OpenFont(reinterpret_cast<TextAttr *>(&attr));
    IGraphics->CloseFont(opened);  // the stand-in's fonts stay
    return opened;
}

struct MeasureCase {
    const char *utf8;
    uint32 style;
    int32 charset;
    const char *bytes;  // what the bitmap font is asked to measure
};

TEST(TextCalls, MeasureEqualsTextLengthOfTheConvertedBytes) {
    const MeasureCase cases[] = {
        {"Hello", 0, 0, "Hello"},
        {"Hello", FS_BOLD, 0, "Hello"},
        {"caf\xC3\xA9 na\xC3\xAFve", FS_ITALIC, 0, "caf\xE9 na\xEFve"},
        {"\xC3\x85ngstr\xC3\xB6m", FS_BOLD | FS_ITALIC, 0, "\xC5ngstr\xF6m"},
        {"a\xC4\x9F\xC4\xB1", 0, 1, "a\xF0\xFD"},  // ğ ı in Latin-5
        {"\xC5\x9F\xC4\xB0", FS_MONO, 1, "\xFE\xDD"},      // ş İ
        {"x = 1;", FS_MONO, 0, "x = 1;"},
        {"x \xC3\xA9", FS_MONO | FS_BOLD, 0, "x \xE9"},
        {"Hello", FS_SMALL | 0x18, 0, "Hello"},  // size bits do not matter here
        {"Hello", FS_BOLD | FS_SMALL, 0, "Hello"},
        {"Hello", 0, 0, "Hello"},
        {"a_\r", 0, 0, "a_"},  // carriage returns are dropped, as drawing drops them
        {"a_\r\xC3\xBF", 0, 0, "a_\xFF"},
    };
    SetOnScreen latin1(32, 0), latin5(32, 1);
    FontSet *sets[2] = {&latin1.fs, &latin5.fs};
    EXPECT_EQ(fontset_measure(sets[0], "", 0, FS_BOLD), 0);
    EXPECT_EQ(sets[0]->measure_style, -1);  // nothing initialised for an empty run
    RastPort ref;
    IGraphics->InitRastPort(&ref);
    for (int pass = 0; pass < 2; pass++) {
        for (const MeasureCase &c : cases) {
            IGraphics->SetFont(&ref, in_charset(c.style & FS_MONO ? default_font() : latin1.screen->Font,
                                                c.charset));
            IGraphics->SetSoftStyle(&ref,
                                    (c.style & FS_BOLD ? FSF_BOLD : 0) |
                                        (c.style & FS_ITALIC ? FSF_ITALIC : 0),
                                    FSF_BOLD | FSF_ITALIC);
            int32 want = IGraphics->TextLength(&ref, c.bytes, uint32(std::strlen(c.bytes)));
            EXPECT_GT(want, 0);
            EXPECT_EQ(fontset_measure(sets[c.charset], c.utf8, uint32(std::strlen(c.utf8)),
                                      c.style),
                      want)
                << c.utf8 << " style " << c.style;
        }
    }
}

TEST(TextCalls, DrawTextMatchesTheFontInTheForegroundPen) {
    const char *text = "W\xC3\xA9g";  // Wég
    for (int depth : {32, 8}) {
        SetOnScreen set(depth);
        fontset_fill(&set.fs, &set.rp, 12, 0, 0, 63, 23);
        uint32 back = set.at(0, 0);
        int32 end = fontset_draw_text(&set.fs, &set.rp, 3, 14, text, 4, 6, 18, FS_BOLD);
        EXPECT_EQ(end, 3 + fontset_measure(&set.fs, text, 4, FS_BOLD));
        EXPECT_EQ(fontset_draw_text(&set.fs, &set.rp, 9, 14, text, 0, 6, 18, 0), 9);

        // The same bytes drawn directly with the screen font, in pen 1 on pen 0.
        BitMap *ref_bm = IGraphics->AllocBitMap(64, 24, 8, BMF_CLEAR, nullptr);
        RastPort ref;
        IGraphics->InitRastPort(&ref);
        ref.BitMap = ref_bm;
        IGraphics->SetFont(&ref, set.screen->Font);
        IGraphics->SetSoftStyle(&ref, FSF_BOLD, FSF_BOLD | FSF_ITALIC);
        IGraphics->SetAPen(&ref, 1);
        IGraphics->SetDrMd(&ref, JAM1);
        IGraphics->Move(&ref, 3, 14);
        IGraphics->Text(&ref, "W\xE9g", 3);
        uint32 fg = pen_rgb(set.screen, set.fs.pens[6]);
        int ink = 0;
        for (uint32 y = 0; y < 24; y++)
            for (uint32 x = 0; x < 64; x++) {
                bool inked = ref_bm->Planes[y * ref_bm->BytesPerRow + x] == 1;
                ink += inked;
                ASSERT_EQ(set.at(x, y), inked ? fg : back) << x << "," << y << " depth " << depth;
            }
        EXPECT_GT(ink, 20);
        IGraphics->FreeBitMap(ref_bm);
    }
}

TEST(TextCalls, FillsInclusiveRectanglesAndNothingWhenInverted) {
    SetOnScreen set(32);
    fontset_fill(&set.fs, &set.rp, 0, 0, 0, 63, 23);
    fontset_fill(&set.fs, &set.rp, 9, 5, 3, 4, 8);  // x1 = x0 - 1
    fontset_fill(&set.fs, &set.rp, 9, 5, 3, 9, 2);  // y1 = y0 - 1
    for (uint32 y = 0; y < 24; y++)
        for (uint32 x = 0; x < 64; x++)
            ASSERT_EQ(set.at(x, y), 0xFFFFFFu);
    fontset_fill(&set.fs, &set.rp, 9, 5, 3, 5, 3);
    EXPECT_EQ(set.at(5, 3), 0x0969DAu);
    EXPECT_EQ(set.at(4, 3), 0xFFFFFFu);
    EXPECT_EQ(set.at(5, 4), 0xFFFFFFu);
    fontset_fill(&set.fs, &set.rp, 1, -10, 20, 100, 100);  // clipped by the page
    EXPECT_EQ(set.at(63, 23), 0x101010u);
    EXPECT_EQ(set.at(0, 19), 0xFFFFFFu);
}

}  // namespace
