// graphics stand-in: exact pixels of fills, text, blits and pixel arrays in tiny
// bitmaps, clipping at every edge, pens of palette and true-colour screens.
#include "graphics/graphics.h"
#include "host/headless.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A bitmap with a drawing context on it.
struct Canvas {
    // Owned by the canvas and freed with it. Do not copy a Canvas: the copy would free the same
    // bitmap again, and its rp would still point to the layer of the first.
    BitMap *bm;
    RastPort rp;
    Layer layer{};
    // BMF_CLEAR zeroes the memory. That is pen 0 on a palette bitmap, but black on a deep one,
    // where pen 0 has a colour of its own.
    Canvas(uint32 w, uint32 h, uint32 depth) {
        bm = IGraphics->AllocBitMap(w, h, depth, BMF_CLEAR, nullptr);
        IGraphics->InitRastPort(&rp);
        rp.BitMap = bm;
    }
    ~Canvas() { IGraphics->FreeBitMap(bm); }
    // Both corners belong to the layer: clip(1, 1, 3, 2) leaves three columns and two rows. From
    // then on drawing coordinates count from the layer's corner, while at() still counts from the
    // bitmap's.
    void clip(int16 x0, int16 y0, int16 x1, int16 y1) {
        layer.bounds = {x0, y0, x1, y1};
        rp.Layer = &layer;
    }
    // A pen number up to depth 8, otherwise the colour as 0xRRGGBB with the top byte masked off.
    // The position is not checked.
    uint32 at(uint32 x, uint32 y) const {
        if (bm->Depth > 8)
            return reinterpret_cast<const uint32 *>(bm->Planes + y * bm->BytesPerRow)[x] & 0xFFFFFF;
        return bm->Planes[y * bm->BytesPerRow + x];
    }
    // Rows of the picture: '.' for pen 0, '#' for pen 1, else the pen's digit.
    std::vector<std::string> picture() const {
        std::vector<std::string> rows;
        for (uint32 y = 0; y < bm->Rows; y++) {
            std::string row;
            for (uint32 x = 0; x < bm->Width; x++) {
                uint32 p = at(x, y);
                // Only the last decimal digit of a larger value shows, so pens 3 and 13 look
                // alike. On a deep bitmap the value is a colour, and black comes out as '.'.
                row += p == 0 ? '.' : p == 1 ? '#' : char('0' + p % 10);
            }
            rows.push_back(row);
        }
        return rows;
    }
    // Leaves the pen and JAM1 set, so tests choose their own pen and mode afterwards. It draws
    // through the RastPort, so it reaches the whole bitmap only before clip() is called. RectFill
    // includes both corners, hence the -1.
    void fill(uint32 pen) {
        IGraphics->SetAPen(&rp, pen);
        IGraphics->SetDrMd(&rp, JAM1);
        IGraphics->RectFill(&rp, 0, 0, int32(bm->Width) - 1, int32(bm->Rows) - 1);
    }
};

// One rectangle, both corners included, and the picture expected on a canvas of 5 by 4.
struct FillCase {
    const char *name;
    bool layer;
    int32 x0, y0, x1, y1;
    std::vector<std::string> expect;
};

// Every case runs on a palette and on a deep bitmap against the same picture. With the layer at
// (1,1), the rectangle (-1,-1)-(0,0) becomes (0,0)-(1,1) on the bitmap, and only pixel (1,1) lies
// inside the layer. The case with the whole range has a width that does not fit in 32 signed bits.
TEST(Graphics, RectFillClipsAtEveryEdge) {
    const FillCase cases[] = {
        {"inside", false, 1, 1, 2, 2, {".....", ".##..", ".##..", "....."}},
        {"over top left", false, -3, -3, 1, 0, {"##...", ".....", ".....", "....."}},
        {"over bottom right", false, 3, 2, 90, 90, {".....", ".....", "...##", "...##"}},
        {"through", false, -100, 1, 100, 1, {".....", "#####", ".....", "....."}},
        {"whole range", false, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX,
         {"#####", "#####", "#####", "#####"}},
        {"outside right", false, 5, 0, 9, 3, {".....", ".....", ".....", "....."}},
        {"outside above", false, 0, -5, 4, -1, {".....", ".....", ".....", "....."}},
        {"inverted x", false, 3, 1, 2, 1, {".....", ".....", ".....", "....."}},
        {"inverted y", false, 1, 3, 1, 2, {".....", ".....", ".....", "....."}},
        // The layer's bounds are (1,1)-(3,2): coordinates are relative to its corner.
        {"layer all", true, -50, -50, 50, 50, {".....", ".###.", ".###.", "....."}},
        {"layer corner", true, -1, -1, 0, 0, {".....", ".#...", ".....", "....."}},
        {"layer far", true, 2, 1, 9, 9, {".....", ".....", "...#.", "....."}},
    };
    for (const FillCase &c : cases) {
        for (uint32 depth : {8u, 32u}) {
            Canvas cv(5, 4, depth);
            if (depth > 8)
                cv.fill(0);  // pen 0's colour is not 0 on a deep bitmap
            // Comes after the fill, which would otherwise stay inside the layer.
            if (c.layer)
                cv.clip(1, 1, 3, 2);
            IGraphics->SetAPen(&cv.rp, 1);
            IGraphics->SetDrMd(&cv.rp, JAM1);
            IGraphics->RectFill(&cv.rp, c.x0, c.y0, c.x1, c.y1);
            std::vector<std::string> got = cv.picture();
            // Black pen 1 shows as '.' and the grey background as some other character, so
            // swapping them gives the notation of the table.
            if (depth > 8)  // deep: pen 0 is grey, pen 1 black
                for (auto &row : got)
                    for (char &ch : row)
                        ch = ch == '.' ? '#' : '.';
            EXPECT_EQ(got, c.expect) << c.name << " depth " << depth;
        }
    }
}

TEST(Graphics, LayerBeyondTheBitmapStillClipsToTheBitmap) {
    // The layer starts at (2,1) and ends far outside, so the fill must stop at the last column and
    // row of the bitmap.
    Canvas cv(4, 3, 8);
    cv.clip(2, 1, 300, 300);
    IGraphics->SetAPen(&cv.rp, 1);
    IGraphics->RectFill(&cv.rp, 0, 0, 1000, 1000);
    EXPECT_EQ(cv.picture(), (std::vector<std::string>{"....", "..##", "..##"}));
}

TEST(Graphics, ComplementInvertsAndUndoes) {
    Canvas chunky(3, 1, 8), deep(3, 1, 32);
    chunky.fill(2);
    // Set after fill(), which switches to JAM1.
    IGraphics->SetDrMd(&chunky.rp, COMPLEMENT);
    IGraphics->RectFill(&chunky.rp, 1, 0, 5, 0);
    EXPECT_EQ(chunky.at(0, 0), 2u);
    // Inverting all eight bits turns 2 into 0xFD. The fill asks for columns 1 to 5, and on three
    // columns reaches 1 and 2.
    EXPECT_EQ(chunky.at(1, 0), 0xFDu);
    // A second fill over column 1 alone brings back 2 there, while column 2 stays inverted.
    IGraphics->RectFill(&chunky.rp, 1, 0, 1, 0);
    EXPECT_EQ(chunky.at(1, 0), 2u);
    EXPECT_EQ(chunky.at(2, 0), 0xFDu);

    deep.fill(2);  // white
    IGraphics->SetDrMd(&deep.rp, COMPLEMENT);
    IGraphics->RectFill(&deep.rp, 0, 0, 0, 0);
    // On a deep bitmap the colour itself is inverted, so white becomes black; the neighbour
    // outside the rectangle keeps its white.
    EXPECT_EQ(deep.at(0, 0), 0x000000u);
    EXPECT_EQ(deep.at(1, 0), 0xFFFFFFu);
}

// ---- Text ----------------------------------------------------------------------------

std::string ink_rows(const Canvas &cv, uint32 background) {
    // The rows follow each other without a separator: pixel (x, y) is character y * Width + x.
    // Comparing with a given background makes this work on a filled canvas too.
    std::string s;
    for (uint32 y = 0; y < cv.bm->Rows; y++)
        for (uint32 x = 0; x < cv.bm->Width; x++)
            s += cv.at(x, y) == background ? '.' : '#';
    return s;
}

TEST(Graphics, FontsAreRasterisedWithTheirMetrics) {
    auto *base = reinterpret_cast<GfxBase *>(IGraphics->Data.Data.LibBase);
    TextFont *fixed = base->DefaultFont;
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->tf_XSize, 8);
    EXPECT_FALSE(fixed->tf_Flags & FPF_PROPORTIONAL);
    Screen *screen = host::open_headless_screen(40, 20, 32);
    ASSERT_NE(screen, nullptr);
    // The font is used again after its screen is closed, so it has to outlive the screen.
    TextFont *prop = screen->Font;
    EXPECT_TRUE(prop->tf_Flags & FPF_PROPORTIONAL);
    EXPECT_EQ(prop->tf_YSize, 15);
    EXPECT_EQ(prop->tf_Baseline, 11);
    host::close_headless_screen(screen);

    Canvas cv(40, 20, 8);
    IGraphics->SetFont(&cv.rp, fixed);
    EXPECT_EQ(IGraphics->TextLength(&cv.rp, "abc", 3), 24);
    IGraphics->SetFont(&cv.rp, prop);
    EXPECT_LT(IGraphics->TextLength(&cv.rp, "i", 1), IGraphics->TextLength(&cv.rp, "M", 1));

    // "_" sits on the baseline row; "E" reaches from above down to it.
    IGraphics->SetAPen(&cv.rp, 1);
    IGraphics->SetDrMd(&cv.rp, JAM1);
    // Move sets the baseline, not the top of the text: the lowest ink of "E" must lie in row 12
    // itself.
    IGraphics->Move(&cv.rp, 2, 12);
    IGraphics->Text(&cv.rp, "E", 1);
    // The scan runs downwards, so lowest keeps the last row with ink and highest the first.
    // Without any ink both stay -1 and the checks fail.
    int lowest = -1, highest = -1;
    for (uint32 y = 0; y < 20; y++)
        for (uint32 x = 0; x < 40; x++)
            if (cv.at(x, y)) {
                lowest = int(y);
                if (highest < 0)
                    highest = int(y);
            }
    EXPECT_EQ(lowest, 12);
    // With a baseline of 11, ink can start no higher than row 1; starting above row 8 shows that
    // the letter has a real height.
    EXPECT_GE(highest, 12 - 11);
    EXPECT_LT(highest, 12 - 4);
    // Text leaves the pen behind what it drew: the start at 2 plus the measured length.
    EXPECT_EQ(cv.rp.cp_x, 2 + IGraphics->TextLength(&cv.rp, "E", 1));
}

TEST(Graphics, SoftStylesBoldWidensBySmearItalicLeans) {
    Canvas cv(8, 8, 8);
    auto *base = reinterpret_cast<GfxBase *>(IGraphics->Data.Data.LibBase);
    Screen *screen = host::open_headless_screen(8, 8, 8);
    ASSERT_NE(screen, nullptr);
    for (TextFont *font : {base->DefaultFont, screen->Font}) {
        IGraphics->SetFont(&cv.rp, font);
        int32 plain = IGraphics->TextLength(&cv.rp, "Hello", 5);
        // The last argument names the styles the call may change. Passing both bits lets the later
        // call for italic switch bold off as well, which the exact comparison of AlgoStyle
        // confirms.
        IGraphics->SetSoftStyle(&cv.rp, FSF_BOLD, FSF_BOLD | FSF_ITALIC);
        // Each of the five characters grows by the smear, so the whole word grows by five times
        // that; italic leaves the length as it was.
        EXPECT_EQ(IGraphics->TextLength(&cv.rp, "Hello", 5), plain + 5 * font->tf_BoldSmear);
        IGraphics->SetSoftStyle(&cv.rp, FSF_ITALIC, FSF_BOLD | FSF_ITALIC);
        EXPECT_EQ(IGraphics->TextLength(&cv.rp, "Hello", 5), plain);
        EXPECT_EQ(cv.rp.AlgoStyle, FSF_ITALIC);
    }
    host::close_headless_screen(screen);

    // Italic leans the upright stroke of "l": its top row lies right of its baseline row.
    int32 leftmost[2][2];  // [plain, italic][top row, baseline row]
    for (int italic = 0; italic < 2; italic++) {
        Canvas glyph(16, 16, 8);
        IGraphics->SetFont(&glyph.rp, base->DefaultFont);
        IGraphics->SetSoftStyle(&glyph.rp, italic ? FSF_ITALIC : 0, FSF_ITALIC);
        IGraphics->SetAPen(&glyph.rp, 1);
        IGraphics->Move(&glyph.rp, 4, 12);
        IGraphics->Text(&glyph.rp, "l", 1);
        uint32 top = 0;
        // Looks for the first row with ink by cutting the flat string into rows of 16. On an empty
        // canvas top ends at 16, and the ASSERT below stops the test before find() could give a
        // position that does not exist.
        while (top < 16 && ink_rows(glyph, 0).substr(top * 16, 16).find('#') == std::string::npos)
            top++;
        ASSERT_LT(top, 12u);
        leftmost[italic][0] = int32(ink_rows(glyph, 0).substr(top * 16, 16).find('#'));
        leftmost[italic][1] = int32(ink_rows(glyph, 0).substr(12 * 16, 16).find('#'));
    }
    // Subtracting the plain letter's own difference removes the shape of the "l", such as a serif,
    // so only the lean is left: at least three pixels between top and baseline.
    EXPECT_GE(leftmost[1][0] - leftmost[1][1], leftmost[0][0] - leftmost[0][1] + 3);
}

// Draws the same text twice in the same place, first with JAM1 and then with COMPLEMENT, and uses
// the ink of the first pass as the mask for the second.
TEST(Graphics, TextJam1LeavesBackgroundAndComplementInverts) {
    Canvas cv(30, 16, 8);
    cv.fill(2);
    IGraphics->SetAPen(&cv.rp, 1);
    IGraphics->SetDrMd(&cv.rp, JAM1);
    IGraphics->Move(&cv.rp, 1, 11);
    IGraphics->Text(&cv.rp, "Wg", 2);
    int ink = 0;
    for (uint32 y = 0; y < 16; y++)
        for (uint32 x = 0; x < 30; x++) {
            ASSERT_TRUE(cv.at(x, y) == 1 || cv.at(x, y) == 2);
            ink += cv.at(x, y) == 1;
        }
    // Without this, a Text that drew nothing would pass the loop above.
    EXPECT_GT(ink, 10);
    std::string before = ink_rows(cv, 2);

    IGraphics->SetDrMd(&cv.rp, COMPLEMENT);
    // The first Text moved the pen, so it must be set back for the two drawings to coincide.
    IGraphics->Move(&cv.rp, 1, 11);
    IGraphics->Text(&cv.rp, "Wg", 2);
    // Ink was pen 1 and inverts to 0xFE. The background must remain 2, as COMPLEMENT touches only
    // the pixels of the letters.
    for (uint32 y = 0; y < 16; y++)
        for (uint32 x = 0; x < 30; x++)
            ASSERT_EQ(cv.at(x, y), before[y * 30 + x] == '#' ? 0xFEu : 2u);
}

// One character drawn alone: its ink as '#' and '.'.
std::string glyph_ink(TextFont *font, uint8 byte) {
    // A new canvas each time, always of the same size and with the same pen position, so that two
    // results can be compared character by character. Starting at column 4 leaves room for ink to
    // the left of the pen.
    Canvas cv(24, 16, 8);
    IGraphics->SetFont(&cv.rp, font);
    IGraphics->SetAPen(&cv.rp, 1);
    IGraphics->SetDrMd(&cv.rp, JAM1);
    IGraphics->Move(&cv.rp, 4, 11);
    char c = static_cast<char>(byte);
    IGraphics->Text(&cv.rp, &c, 1);
    return ink_rows(cv, 0);
}

// Every ink pixel of part is ink in whole, and whole has more.
bool ink_within(const std::string &part, const std::string &whole) {
    // Both strings must have the same length, as whole is indexed by the size of part.
    for (size_t i = 0; i < part.size(); i++)
        if (part[i] == '#' && whole[i] != '#')
            return false;
    // Here part is known to lie within whole, so any difference means additional ink.
    return part != whole;
}

// Opens a font at 15 pixels for a character set, given by its IANA number: 4 is ISO-8859-1 and 12
// is ISO-8859-9. FSF_TAGGED tells OpenFont that the attribute is the longer TTextAttr with a tag
// list, which is why the cast works. Close a font that is returned with CloseFont.
TextFont *open_font(const char *name, int charset) {
    TagItem tags[] = {{TA_CharSet, uintptr_t(charset)}, {TAG_END, 0}};
    TTextAttr attr = {name, 15, FSF_TAGGED, 0, tags};
    return IGraphics->OpenFont(reinterpret_cast<TextAttr *>(&attr));
}

// Asked for ISO-8859-9, both fonts draw the Turkish letters where Latin-1 has
// others, and every other byte as the Latin-1 font does.
TEST(Graphics, LatinFiveFontsDrawTheTurkishLetters) {
    auto *base = reinterpret_cast<GfxBase *>(IGraphics->Data.Data.LibBase);
    Screen *screen = host::open_headless_screen(8, 8, 8);
    ASSERT_NE(screen, nullptr);
    struct Letter {
        uint8 byte;
        char plain;    // the letter without its mark
        bool dropped;  // the mark is taken away (dotless i), not added
    } const letters[] = {{0xFD, 'i', true}, {0xFE, 's', false}, {0xF0, 'g', false},
                         {0xDD, 'I', false}, {0xDE, 'S', false}, {0xD0, 'G', false}};
    for (TextFont *latin1 : {screen->Font, base->DefaultFont}) {
        SCOPED_TRACE(latin1->tf_Name);
        TextAttr plain = {latin1->tf_Name, 15, 0, 0};
        // Asking without a character set, or for Latin-1 by number, must return the very font
        // already there and not a second one.
        EXPECT_EQ(IGraphics->OpenFont(&plain), latin1);
        EXPECT_EQ(open_font(latin1->tf_Name, 4), latin1);
        TextFont *latin5 = open_font(latin1->tf_Name, 12);
        ASSERT_NE(latin5, nullptr);
        EXPECT_NE(latin5, latin1);
        EXPECT_EQ(latin5->tf_YSize, latin1->tf_YSize);
        EXPECT_EQ(latin5->tf_Baseline, latin1->tf_Baseline);
        EXPECT_EQ(latin5->tf_Flags, latin1->tf_Flags);
        for (const Letter &l : letters) {
            std::string turkish = glyph_ink(latin5, l.byte), ascii = glyph_ink(latin1, uint8(l.plain));
            // The dotless i must have less ink than "i". For the other letters it is the reverse:
            // "s" must be contained in the s with its cedilla.
            EXPECT_TRUE(l.dropped ? ink_within(turkish, ascii) : ink_within(ascii, turkish))
                << "byte " << int(l.byte);
            EXPECT_NE(turkish, glyph_ink(latin1, l.byte)) << "byte " << int(l.byte);
        }
        // b is an int because a uint8 would wrap from 0xFF to 0 and the loop would never end.
        for (int b = 0x20; b <= 0xFF; b++) {
            bool turkish = false;
            for (const Letter &l : letters)
                turkish = turkish || l.byte == b;
            if (!turkish)
                EXPECT_EQ(glyph_ink(latin5, uint8(b)), glyph_ink(latin1, uint8(b))) << "byte " << b;
        }
        IGraphics->CloseFont(latin5);
        // Closed twice because it was opened twice above, once without a character set and once
        // with 4.
        IGraphics->CloseFont(latin1);
        IGraphics->CloseFont(latin1);
    }
    EXPECT_EQ(open_font("NoSuch.font", 12), nullptr);
    IGraphics->CloseFont(nullptr);
    host::close_headless_screen(screen);
}

// Text cut by the bitmap or a layer shows exactly the part of the whole text
// that lies inside.
TEST(Graphics, TextClipsToBitmapAndLayer) {
    const char *text = "Mg\xE9\xC5";
    // Large enough, with the pen at (20, 15), to serve as the uncut text. Bold and italic are on
    // so that smeared and leaning ink is cut as well.
    Canvas ref(60, 30, 8);
    IGraphics->SetAPen(&ref.rp, 1);
    IGraphics->SetDrMd(&ref.rp, JAM1);
    IGraphics->SetSoftStyle(&ref.rp, FSF_BOLD | FSF_ITALIC, FSF_BOLD | FSF_ITALIC);
    IGraphics->Move(&ref.rp, 20, 15);
    IGraphics->Text(&ref.rp, text, 4);

    struct Case {
        int32 x, y;  // where the text is drawn in the small canvas
        bool layer;  // through a layer at (2,3)-(9,7)
    } cases[] = {{-5, 4, false}, {-15, 15, false}, {3, 20, false},
                 {8, -2, false}, {-2, 9, true},    {4, 6, true}};
    for (const Case &c : cases) {
        Canvas cv(12, 10, 8);
        int16 lx = 0, ly = 0;
        if (c.layer) {
            lx = 2, ly = 3;
            cv.clip(2, 3, 9, 7);
        }
        IGraphics->SetAPen(&cv.rp, 1);
        IGraphics->SetDrMd(&cv.rp, JAM1);
        IGraphics->SetSoftStyle(&cv.rp, FSF_BOLD | FSF_ITALIC, FSF_BOLD | FSF_ITALIC);
        IGraphics->Move(&cv.rp, c.x, c.y);
        IGraphics->Text(&cv.rp, text, 4);
        for (int32 y = 0; y < 10; y++)
            for (int32 x = 0; x < 12; x++) {
                // The bounds passed to clip(), both ends included.
                bool inside = !cv.rp.Layer || (x >= 2 && x <= 9 && y >= 3 && y <= 7);
                // Takes a pixel of the small canvas to its place in the reference by removing the
                // layer corner and the pen, then adding the reference pen. For the layer case with
                // the pen at (4, 6), pixel (6, 7) maps to (20, 13), two rows above the baseline.
                int32 rx = x - lx - c.x + 20, ry = y - ly - c.y + 15;
                uint32 want = 0;
                // Places beyond the reference count as empty.
                if (inside && rx >= 0 && rx < 60 && ry >= 0 && ry < 30)
                    want = ref.at(uint32(rx), uint32(ry));
                ASSERT_EQ(cv.at(uint32(x), uint32(y)), want) << x << "," << y << " at " << c.x << "," << c.y;
            }
    }
    // Far-off positions draw nothing and only move the pen.
    Canvas cv(12, 10, 8);
    // Near the ends of the range, adding a glyph's size to the pen could overflow. INT32_MAX - 100
    // leaves 100 pixels for the pen to advance. The second Move puts x back on the canvas, so
    // there only the row keeps the text out.
    for (int32 pos : {INT32_MIN, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX - 100}) {
        IGraphics->Move(&cv.rp, pos, pos);
        IGraphics->Text(&cv.rp, text, 4);
        IGraphics->Move(&cv.rp, 3, pos);
        IGraphics->Text(&cv.rp, text, 4);
    }
    EXPECT_EQ(ink_rows(cv, 0), std::string(120, '.'));
}

// ---- Pens ------------------------------------------------------------------------------

uint32 rep(uint32 c8) { return c8 * 0x01010101u; }

// Splits 0xRRGGBB into the 32-bit components that graphics expects, with each byte repeated: 0xF0
// becomes 0xF0F0F0F0. The result is a pen, or -1 when none fits. Each pen obtained counts as a
// share until ReleasePen gives it back.
int32 obtain(ColorMap *cm, uint32 rgb, int32 precision) {
    return IGraphics->ObtainBestPen(cm, rep(rgb >> 16 & 0xFF), rep(rgb >> 8 & 0xFF), rep(rgb & 0xFF),
                                    OBP_Precision, precision, TAG_END);
}

// GetRGB32 writes three 32-bit words per pen; the top byte of each is the 8-bit component.
uint32 rgb_of(ColorMap *cm, int32 pen) {
    uint32 t[3] = {};
    IGraphics->GetRGB32(cm, uint32(pen), 1, t);
    return (t[0] >> 24) << 16 | (t[1] >> 24) << 8 | (t[2] >> 24);
}

TEST(Graphics, PalettePensShareAllocateAndRunOut) {
    Screen *screen = host::open_headless_screen(16, 16, 8);
    ASSERT_NE(screen, nullptr);
    ColorMap *cm = screen->ViewPort.ColorMap;
    EXPECT_EQ(rgb_of(cm, 1), 0x000000u);
    EXPECT_EQ(rgb_of(cm, 2), 0xFFFFFFu);
    // Room for two pens of three words each, so t[3] is the red of pen 2.
    uint32 t[6];
    IGraphics->GetRGB32(cm, 1, 2, t);
    EXPECT_EQ(t[3], 0xFFFFFFFFu);

    // Near white shares the white system pen at GUI precision, not when exact.
    EXPECT_EQ(obtain(cm, 0xF0F2F5, PRECISION_GUI), 2);
    int32 exact = obtain(cm, 0xF0F2F5, PRECISION_EXACT);
    EXPECT_GE(exact, GFX_SYSTEM_PENS);
    EXPECT_EQ(rgb_of(cm, exact), 0xF0F2F5u);
    EXPECT_EQ(obtain(cm, 0xF0F2F5, PRECISION_EXACT), exact);  // shared
    // 0xF4 is 4 away from 0xF0 and shares the pen; 0xFA on the next line is 5 away from 0xF5 and
    // takes a new one. That makes two pens in use, and three shares of the first.
    EXPECT_EQ(obtain(cm, 0xF4F2F5, PRECISION_IMAGE), exact);  // within 4
    EXPECT_NE(obtain(cm, 0xF0F2FA, PRECISION_IMAGE), exact);  // 5 away

    // Fill every free pen; the next new colour fails, a near one still shares.
    int got = 0;
    // Every step gives a different colour, and exact precision shares none of them, so each
    // success uses up one free pen until -1 ends the loop.
    for (uint32 i = 0; obtain(cm, 0x100000 + i * 0x40, PRECISION_EXACT) >= 0; i++)
        got++;
    // The 2 are the pens taken above, for 0xF0F2F5 and 0xF0F2FA.
    EXPECT_EQ(got, GFX_COLORMAP_PENS - GFX_SYSTEM_PENS - 2);
    EXPECT_EQ(obtain(cm, 0x00FF00, PRECISION_GUI), -1);
    EXPECT_EQ(obtain(cm, 0x00FF00, PRECISION_EXACT), -1);
    // Near black still gets the black system pen, as sharing needs no free one.
    EXPECT_EQ(obtain(cm, 0x050505, PRECISION_ICON), 1);

    // Three shares of `exact`: released three times it is free again.
    for (int i = 0; i < 3; i++) {
        // Checked before every release: the pen must stay taken as long as one share is left.
        EXPECT_EQ(obtain(cm, 0x654321, PRECISION_EXACT), -1);
        IGraphics->ReleasePen(cm, uint32(exact));
    }
    IGraphics->ReleasePen(cm, 2);   // system pens stay
    IGraphics->ReleasePen(cm, 999);
    // Only the pen just freed can be handed out, and it takes the new colour. White at pen 2 has
    // survived its release.
    EXPECT_EQ(obtain(cm, 0x654321, PRECISION_EXACT), exact);
    EXPECT_EQ(rgb_of(cm, exact), 0x654321u);
    EXPECT_EQ(obtain(cm, 0xFFFFFF, PRECISION_EXACT), 2);
    host::close_headless_screen(screen);
}

TEST(Graphics, TrueColourPensAreExactAndDrawTheirColour) {
    Screen *screen = host::open_headless_screen(4, 2, 32);
    ASSERT_NE(screen, nullptr);
    ColorMap *cm = screen->ViewPort.ColorMap;
    // The palette screen answers this request with white, pen 2; here even the loosest match must
    // yield a pen with exactly this colour.
    int32 pen = obtain(cm, 0xF0F2F5, PRECISION_GUI);
    EXPECT_GE(pen, GFX_SYSTEM_PENS);
    EXPECT_EQ(obtain(cm, 0xFFFFFF, PRECISION_GUI), 2);
    // The screen's bitmap is passed as friend, so a pen obtained from the screen's colour map
    // draws its colour on the page too.
    BitMap *page = IGraphics->AllocBitMap(4, 2, 32, BMF_CLEAR | BMF_MINPLANES, screen->RastPort.BitMap);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(IGraphics->GetBitMapAttr(page, BMA_DEPTH), 32u);
    EXPECT_EQ(IGraphics->GetBitMapAttr(page, BMA_WIDTH), 4u);
    EXPECT_EQ(IGraphics->GetBitMapAttr(page, BMA_HEIGHT), 2u);
    RastPort rp;
    IGraphics->InitRastPort(&rp);
    rp.BitMap = page;
    IGraphics->SetAPen(&rp, uint32(pen));
    IGraphics->RectFill(&rp, 1, 0, 1, 0);
    uint8 px[3];
    // Reads the one filled pixel back as three bytes, which also checks their order: red, green,
    // blue.
    IGraphics->ReadPixelArray(&rp, 1, 0, px, 0, 0, 3, PIXF_R8G8B8, 1, 1);
    EXPECT_EQ(px[0], 0xF0);
    EXPECT_EQ(px[1], 0xF2);
    EXPECT_EQ(px[2], 0xF5);
    IGraphics->FreeBitMap(page);
    host::close_headless_screen(screen);
}

// ---- Pixel arrays and blits -------------------------------------------------------------

TEST(Graphics, PixelArraysRoundTripOnBothDepths) {
    // Its bitmap is the friend of both bitmaps below, so the screen stays open until they are
    // freed.
    Screen *palette = host::open_headless_screen(5, 4, 8);
    ASSERT_NE(palette, nullptr);
    // Colours of system pens, so the palette bitmap can hold them exactly.
    const uint8 src[2][9] = {{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x66, 0x88, 0xBB},
                             {0xFF, 0xAA, 0x22, 0xAA, 0xAA, 0xAA, 0xBB, 0xAA, 0x99}};
    for (uint32 depth : {8u, 32u}) {
        BitMap *bm = IGraphics->AllocBitMap(5, 4, depth, BMF_CLEAR, palette->RastPort.BitMap);
        RastPort rp;
        IGraphics->InitRastPort(&rp);
        rp.BitMap = bm;
        // Three pixels of three bytes make rows of 9 bytes. The call returns the number of pixels
        // written, 3 x 2.
        EXPECT_EQ(IGraphics->WritePixelArray(src, 0, 0, 9, PIXF_R8G8B8, &rp, 1, 1, 3, 2), 6u);
        uint8 back[2][9] = {};
        EXPECT_EQ(IGraphics->ReadPixelArray(&rp, 1, 1, back, 0, 0, 9, PIXF_R8G8B8, 3, 2), 6u);
        EXPECT_EQ(std::memcmp(back, src, sizeof(src)), 0) << depth;
        if (depth == 8) {
            EXPECT_EQ(bm->Planes[1 * bm->BytesPerRow + 1], 2);  // white is pen 2
        }

        // Cut at the top left: only the pixel at (0, 0) takes the array's (1, 1).
        uint32 words[2][2] = {{0xFF111111, 0xFF222222}, {0xFF333333, 0xFFFFFFFF}};
        // Placed at (-1, -1), a block of two by two has only its last pixel on the bitmap, so the
        // count is 1.
        EXPECT_EQ(IGraphics->WritePixelArray(words, 0, 0, 8, PIXF_A8R8G8B8, &rp, -1, -1, 2, 2), 1u);
        uint32 corner = 0;
        IGraphics->ReadPixelArray(&rp, 0, 0, &corner, 0, 0, 4, PIXF_A8R8G8B8, 1, 1);
        EXPECT_EQ(corner, 0xFFFFFFFFu);
        // A read running off the bitmap fills only the slots of pixels inside it.
        uint32 strip[3] = {7, 7, 7};
        // Starting at column 3 of 5, only two of the three pixels exist. The third slot must keep
        // its 7 and not be cleared.
        EXPECT_EQ(IGraphics->ReadPixelArray(&rp, 3, 0, strip, 0, 0, 12, PIXF_A8R8G8B8, 3, 1), 2u);
        EXPECT_EQ(strip[2], 7u);
        IGraphics->FreeBitMap(bm);
    }
    host::close_headless_screen(palette);
}

TEST(Graphics, ChunkyPixelsAndBitmapBlitsClip) {
    Canvas src(3, 2, 8), dst(4, 3, 8);
    const uint8 pens[2][3] = {{1, 2, 3}, {4, 5, 6}};
    // The corners are inclusive, so (0,0)-(2,1) is three by two; the last argument is the length
    // of a source row in bytes.
    IGraphics->WriteChunkyPixels(&src.rp, 0, 0, 2, 1, &pens[0][0], 3);
    EXPECT_EQ(src.picture(), (std::vector<std::string>{"#23", "456"}));
    IGraphics->WriteChunkyPixels(&src.rp, -1, 1, 0, 2, &pens[0][0], 3);  // only (0,1) <- pens[0][1]
    EXPECT_EQ(src.picture(), (std::vector<std::string>{"#23", "256"}));

    // Five by five is asked for, but from column 1 the source has only two columns and two rows,
    // which also just fit at (2,1). 0xC0 is the minterm for a plain copy.
    IGraphics->BltBitMapRastPort(src.bm, 1, 0, &dst.rp, 2, 1, 5, 5, 0xC0);
    EXPECT_EQ(dst.picture(), (std::vector<std::string>{"....", "..23", "..56"}));
    // Cutting at the top left must move source and destination together: of the two by two block
    // only (0,0) to (0,0) remains.
    IGraphics->BltBitMapRastPort(src.bm, -1, -1, &dst.rp, -1, -1, 2, 2, 0xC0);
    EXPECT_EQ(dst.picture(), (std::vector<std::string>{"#...", "..23", "..56"}));
    IGraphics->BltBitMapRastPort(src.bm, 0, 0, &dst.rp, 0, 0, 3, 2, 0x30);  // other minterms: nothing
    EXPECT_EQ(dst.picture(), (std::vector<std::string>{"#...", "..23", "..56"}));
}

TEST(Graphics, BltTemplateStampsClippedMask) {
    // Two rows of 16 bits: 1010 0011 1111 0000 / 0000 0000 0000 0001
    const uint8 mask[4] = {0xA3, 0xF0, 0x00, 0x01};
    struct Case {
        int32 src_x, x, y, w, h;
        bool layer;
        std::vector<std::string> expect;
    } cases[] = {
        {0, 0, 0, 6, 1, false, {"#.#...", "......", "......"}},
        {0, -2, 1, 8, 2, false, {"......", "#...##", "......"}},
        {6, 1, 2, 10, 2, false, {"......", "......", ".#####"}},
        {8, 0, 0, 8, 2, false, {"####..", "......", "......"}},
        {12, 4, 1, 4, 2, false, {"......", "......", "......"}},
        {12, 2, 0, 4, 2, false, {"......", ".....#", "......"}},
        {0, 0, 0, 8, 2, true, {"......", ".#.#..", "......"}},
    };
    // Bits count from the left of each row. With src_x 0 and x -2 the first two bits fall off the
    // left edge and the row goes on with 100011, shown as "#...##". With src_x 12 at x 2 only the
    // last bit of the second row is set, and it lands in column 5.
    for (const Case &c : cases) {
        Canvas cv(6, 3, 8);
        if (c.layer)
            cv.clip(1, 1, 4, 2);
        IGraphics->SetAPen(&cv.rp, 1);
        IGraphics->SetDrMd(&cv.rp, JAM1);
        // src_x counts bits, while the 2 after it is the length of a mask row in bytes.
        IGraphics->BltTemplate(mask, c.src_x, 2, &cv.rp, c.x, c.y, c.w, c.h);
        EXPECT_EQ(cv.picture(), c.expect) << "src_x " << c.src_x << " at " << c.x << "," << c.y;
    }
}

// Refuses a width of zero, a height one past the limit and a depth above 32. A depth of 24 is
// accepted and stored as 32.
TEST(Graphics, BitmapAllocationChecksItsArguments) {
    EXPECT_EQ(IGraphics->AllocBitMap(0, 5, 8, 0, nullptr), nullptr);
    EXPECT_EQ(IGraphics->AllocBitMap(5, GFX_MAX_BITMAP_SIZE + 1, 32, 0, nullptr), nullptr);
    EXPECT_EQ(IGraphics->AllocBitMap(5, 5, 33, 0, nullptr), nullptr);
    BitMap *bm = IGraphics->AllocBitMap(3, 2, 24, BMF_CLEAR, nullptr);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(IGraphics->GetBitMapAttr(bm, BMA_DEPTH), 32u);
    IGraphics->FreeBitMap(bm);
    IGraphics->FreeBitMap(nullptr);
    // Calls on a context without a bitmap draw nothing.
    RastPort rp;
    IGraphics->InitRastPort(&rp);
    IGraphics->RectFill(&rp, 0, 0, 10, 10);
    IGraphics->Text(&rp, "x", 1);
    // The pen moves by the length of the text even though there is nothing to draw on.
    EXPECT_EQ(rp.cp_x, IGraphics->TextLength(&rp, "x", 1));
}

TEST(Graphics, PngOfBothDepths) {
    for (int depth : {8, 32}) {
        Screen *screen = host::open_headless_screen(7, 3, depth);
        ASSERT_NE(screen, nullptr);
        // The depth is part of the name, so the two rounds use different files.
        std::string path = ::testing::TempDir() + "h3_" + std::to_string(depth) + ".png";
        ASSERT_TRUE(host::write_png(screen->RastPort.BitMap, path));
        FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        unsigned char sig[8] = {};
        EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
        std::fclose(f);
        std::remove(path.c_str());
        // The eight bytes every PNG file starts with; the picture data itself is not read back.
        EXPECT_EQ(std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8), 0);
        host::close_headless_screen(screen);
    }
    EXPECT_FALSE(host::write_png(nullptr, "/nonexistent/x.png"));
}

}  // namespace
