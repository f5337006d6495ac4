// Compositing glyphs into true-colour and palette targets.
#include <algorithm>
#include <cstring>

#include "fonts/composite.h"
#include "graphics/graphics.h"
#include "ttf_support.h"

namespace {

// A true-colour or 8-bit bitmap with its drawing context, filled with one value.
struct Target {
    // Owned by the target and freed in its destructor; rp merely points at it.
    BitMap *bm = nullptr;
    RastPort rp;
    // Above depth 8 the fill is 0xRRGGBB, written as 32-bit pixels with a top byte of 0xFF. At
    // depth 8 it is a pen number copied into every byte. Rows are stepped by BytesPerRow because a
    // row may be longer than its visible pixels.
    Target(uint32 w, uint32 h, uint32 depth, uint32 fill) {
        bm = IGraphics->AllocBitMap(w, h, depth, BMF_CLEAR, nullptr);
        IGraphics->InitRastPort(&rp);
        rp.BitMap = bm;
        if (depth > 8)
            for (uint32 y = 0; y < h; y++)
                for (uint32 x = 0; x < w; x++)
                    reinterpret_cast<uint32 *>(bm->Planes + (size_t)y * bm->BytesPerRow)[x] =
                        0xFF000000u | fill;
        else
            memset(bm->Planes, (int)fill, (size_t)bm->BytesPerRow * h);
    }
    ~Target() { IGraphics->FreeBitMap(bm); }
    // Reading through the graphics library as R, G, B bytes makes the result independent of the
    // bitmap's own byte order.
    uint32 rgb(int32 x, int32 y) {
        uint8 px[3];
        IGraphics->ReadPixelArray(&rp, x, y, px, 0, 0, 3, PIXF_R8G8B8, 1, 1);
        return (uint32)px[0] << 16 | (uint32)px[1] << 8 | px[2];
    }
    // Reads the raw byte, so it fits 8-bit targets only.
    uint8 pen(int32 x, int32 y) { return bm->Planes[(size_t)y * bm->BytesPerRow + x]; }
};

// A glyph record with pixels of its own, for exact blending cases.
struct TestGlyph {
    // Points into the pixels vector below, so the TestGlyph has to outlive any use of g. A copied
    // TestGlyph would still point at the buffer of the original.
    Glyph g{};
    std::vector<uint8> pixels;
    // px holds one byte per pixel for coverage glyphs and four, in the order B G R A, for colour
    // glyphs.
    TestGlyph(uint8 kind, uint16 w, uint16 h, std::vector<uint8> px, int16 left = 0, int16 top = 0)
        : pixels(std::move(px)) {
        g.kind = kind;
        g.width = w;
        g.rows = h;
        g.left = left;
        g.top = top;
        g.pixels = pixels.data();
    }
};

class CompositeTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = engine_create();
        ASSERT_NE(engine, nullptr);
        chain.engine = engine;
    }
    void TearDown() override {
        // The targets and glyphs of the test body are already destroyed here, so whatever is still
        // queued has to be dropped, not drawn.
        engine->batch.count = 0;
        // This chain is a plain member that never goes through chain_free, so its mask font is
        // released by hand while the engine still exists.
        font_free(chain.mask);
        engine_release(engine);
    }
    // Queues g so that its bitmap's top left lands on (x, y).
    void add(Target &t, const TestGlyph &tg, int32 x, int32 y) {
        // The whole position goes into the context, leaving the glyph offset of batch_add at zero.
        DrawContext ctx = {&chain, &t.rp, x, y};
        batch_add(&ctx, &tg.g, 0, 0);
    }
    GlyphEngine *engine = nullptr;
    FaceChain chain{};
};

}  // namespace

// Coverage mixes the text colour with what lies below: for 128, 16 * 128/255 + 255 * 127/255 is
// about 135, or 0x87. Colour glyphs are premultiplied, so their channels are added unscaled: red
// 128 + 127 gives 255, while green and blue keep 127, or 0x7F. The transparent case has non-zero
// channels with alpha 0 and must still leave the target alone.
TEST_F(CompositeTest, BlendingArithmetic) {
    struct Case {
        const char *name;
        uint8 kind;
        std::vector<uint8> pixel;  // coverage, or B G R A
        uint32 colour, below, expected;
    } cases[] = {
        {"half coverage of dark grey on white", GLYPH_COVERAGE, {128}, 0x101010, 0xFFFFFF, 0x878787},
        {"no coverage", GLYPH_COVERAGE, {0}, 0x101010, 0x336699, 0x336699},
        {"full coverage", GLYPH_COVERAGE, {255}, 0x102030, 0xFFFFFF, 0x102030},
        {"coverage per channel", GLYPH_COVERAGE, {64}, 0xFF0000, 0x0000FF, 0x4000BF},
        {"opaque colour", GLYPH_COLOUR, {10, 20, 30, 255}, 0, 0xFFFFFF, 0x1E140A},
        {"half red premultiplied", GLYPH_COLOUR, {0, 0, 128, 128}, 0, 0xFFFFFF, 0xFF7F7F},
        {"transparent colour", GLYPH_COLOUR, {50, 50, 50, 0}, 0, 0x123456, 0x123456},
    };
    for (const Case &c : cases) {
        Target t(3, 3, 32, c.below);
        chain.colour = c.colour;
        TestGlyph tg(c.kind, 1, 1, c.pixel);
        add(t, tg, 1, 1);
        batch_flush(engine);
        EXPECT_EQ(t.rgb(1, 1), c.expected) << c.name;
        // The glyph covers the centre pixel alone, so a changed corner would mean writing outside
        // it.
        EXPECT_EQ(t.rgb(0, 0), c.below) << c.name;
        EXPECT_EQ(engine->batch.count, 0) << c.name;
    }
}

// A 3x3 glyph at (-1, -1) loses its first row and column and leaves pixels 0 and 1 each way. At
// (3, 3) just its top left pixel fits. The far case uses positions that do not fit in 16 bits,
// which would show up if a coordinate were narrowed.
TEST_F(CompositeTest, GlyphsAreClippedAtTheBitmapEdges) {
    struct Case {
        const char *name;
        int32 x, y;
        std::vector<std::pair<int, int>> covered;
    } cases[] = {
        {"top left", -1, -1, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"bottom right", 3, 3, {{3, 3}}},
        {"outside", 10, -10, {}},
        {"far outside", -100000, 100000, {}},
    };
    for (const Case &c : cases) {
        Target t(4, 4, 32, 0xFFFFFF);
        chain.colour = 0x000000;
        TestGlyph tg(GLYPH_COVERAGE, 3, 3, std::vector<uint8>(9, 255));
        add(t, tg, c.x, c.y);
        batch_flush(engine);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
                bool covered = std::find(c.covered.begin(), c.covered.end(), std::make_pair(x, y)) !=
                               c.covered.end();
                EXPECT_EQ(t.rgb(x, y), covered ? 0u : 0xFFFFFFu) << c.name << " at " << x << "," << y;
            }
    }
}

TEST_F(CompositeTest, BatchesSplitByLineBackgroundTargetAndSize) {
    // The width leaves room for 2049 dots side by side on one line.
    Target t(2100, 8, 32, 0xFFFFFF), other(8, 8, 32, 0xFFFFFF);
    TestGlyph dot(GLYPH_COVERAGE, 1, 1, {255});
    chain.colour = 0;
    for (int i = 0; i < 2048; i++)
        add(t, dot, i, 2);
    EXPECT_EQ(engine->batch.count, 2048);
    EXPECT_EQ(t.rgb(0, 2), 0xFFFFFFu) << "nothing is drawn before the flush";
    // The full batch is drawn to make room, so the first 2048 dots appear while this one waits
    // alone.
    add(t, dot, 2048, 2);
    EXPECT_EQ(engine->batch.count, 1) << "the 2049th glyph starts a new batch";
    EXPECT_EQ(t.rgb(2047, 2), 0u);
    EXPECT_EQ(t.rgb(2048, 2), 0xFFFFFFu);

    // From here each add changes one property of the batch. The count of 1 shows that the waiting
    // dot was flushed and the new one queued, and the pixel check that follows shows that the
    // earlier dot really reached its target.
    add(t, dot, 0, 5);  // another line
    EXPECT_EQ(engine->batch.count, 1);
    EXPECT_EQ(t.rgb(2048, 2), 0u);
    chain.background = 0x00FF00;  // another background on the same line
    add(t, dot, 1, 5);
    EXPECT_EQ(engine->batch.count, 1);
    EXPECT_EQ(t.rgb(0, 5), 0u);
    add(other, dot, 1, 5);  // another target
    EXPECT_EQ(engine->batch.count, 1);
    EXPECT_EQ(t.rgb(1, 5), 0u);
    batch_flush(engine);
    EXPECT_EQ(other.rgb(1, 5), 0u);
    // 256, 512, 1024, 2048: three doublings, and the 2049th glyph flushed instead of growing the
    // batch further.
    EXPECT_EQ(engine->batch.capacity, 2048) << "grown by doubling from 256";
}

TEST_F(CompositeTest, FreeingAChainDropsPendingGlyphs) {
    Target t(4, 4, 32, 0xFFFFFF);
    FaceChain *c = chain_open(engine, TTF_TEXT, nullptr, "", 15);
    ASSERT_NE(c, nullptr);
    chain_set_colours(c, 0, 1, 0xFFFFFF);
    // The run is queued without being drawn, which leaves glyphs pending when the chain is freed.
    chain_draw_run(c, &t.rp, 0, 3, "MM", 2);
    EXPECT_GT(engine->batch.count, 0);
    chain_free(c);
    EXPECT_EQ(engine->batch.count, 0);
    // With the target cleared as well, the engine keeps no pointer to a RastPort that may be gone
    // before the next flush.
    EXPECT_EQ(engine->batch.target, nullptr);
    batch_flush(engine);
    EXPECT_EQ(t.rgb(1, 1), 0xFFFFFFu);
}

TEST_F(CompositeTest, PalettePathStampsASilhouette) {
    Target t(6, 2, 8, 0);
    chain.pen = 5;
    IGraphics->SetAPen(&t.rp, 5);
    // JAM1 draws the set pixels alone, so the gaps of a glyph leave the background as it was.
    IGraphics->SetDrMd(&t.rp, JAM1);
    // The alphas are 0, 127, 128 and 255, which puts the threshold between 127 and 128: the last
    // two pixels are stamped with pen 5 and the colour values 9 play no part. Of the coverage
    // values, 200 is stamped and 100 is not.
    TestGlyph colour(GLYPH_COLOUR, 4, 1,
                     {0, 0, 0, 0, 9, 9, 9, 127, 9, 9, 9, 128, 9, 9, 9, 255});
    TestGlyph coverage(GLYPH_COVERAGE, 2, 1, {200, 100});
    DrawContext ctx = {&chain, &t.rp, 0, 0};
    draw_glyph_pen(&ctx, &colour.g, 0, 0);
    // Offsets are in 1/64 pixel with y pointing up, so 4 * 64 is four pixels right and -64 is one
    // row down.
    draw_glyph_pen(&ctx, &coverage.g, 4 * 64, -64);  // one row down
    const uint8 row0[6] = {0, 0, 5, 5, 0, 0}, row1[6] = {0, 0, 0, 0, 5, 0};
    for (int x = 0; x < 6; x++) {
        EXPECT_EQ(t.pen(x, 0), row0[x]) << x;
        EXPECT_EQ(t.pen(x, 1), row1[x]) << x;
    }
}

TEST_F(TtfTest, DrawnRunsAdvanceAsMeasured) {
    Target rgb(200, 30, 32, 0xFFFFFF), pal(200, 30, 8, 0);
    chain_set_colours(chain, 0x000000, 1, 0xFFFFFF);
    const std::string text = "AVA caf\xC3\xA9 \xF0\x9F\x98\x80!";
    int32 width = chain_measure(chain, text.data(), (uint32)text.size());
    // The return value is the x position after the run. Both drawing paths must end where
    // chain_measure says, or text drawn in several pieces would drift apart.
    EXPECT_EQ(chain_draw_run(chain, &rgb.rp, 5, 20, text.data(), (uint32)text.size()), 5 + width);
    EXPECT_EQ(chain_draw_run(chain, &pal.rp, 5, 20, text.data(), (uint32)text.size()), 5 + width);
    // The true-colour run may still be queued, so it has to be flushed before its pixels are read.
    batch_flush(engine);

    int grey = 0, colourful = 0, pens = 0, other = 0;
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 200; x++) {
            uint32 c = rgb.rgb(x, y);
            uint8 r = c >> 16, g = c >> 8, b = c;
            // Black on white gives equal channels, with values strictly between 0 and 255 where an
            // edge is only partly covered.
            if (r == g && g == b && r != 0 && r != 255)
                grey++;
            // Blending black into white never separates the channels, so a spread above 60 has to
            // come from the emoji.
            if (std::max({r, g, b}) - std::min({r, g, b}) > 60)
                colourful++;
            uint8 p = pal.pen(x, y);
            pens += p == 1;
            other += p != 0 && p != 1;
        }
    EXPECT_GT(grey, 20) << "text is anti-aliased";
    EXPECT_GT(colourful, 20) << "the emoji keeps its colours";
    EXPECT_GT(pens, 50);
    EXPECT_EQ(other, 0) << "the palette path only uses the pen";
}
