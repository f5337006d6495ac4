// Picture decoding through the picture datatypes (alpha rules, limits, broken
// files), box-filter scaling onto white, and screen bitmaps on true-colour and
// palette screens, with allocation failures.
#include "images/decode.h"
#include "images/store.h"

#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "host/headless.h"
#include "host/host.h"
#include "support/temproot.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Low byte first whatever the host's byte order, as BMP headers require; put32 builds on this by
// writing the low half before the high half.
void put16(std::string &s, uint32 v) { s += char(v & 255), s += char(v >> 8 & 255); }
void put32(std::string &s, uint32 v) { put16(s, v & 0xFFFF), put16(s, v >> 16); }

// An uncompressed bottom-up BMP; 32 bits per pixel writes the words as B, G, R, A.
std::string bmp(uint32 w, uint32 h, uint32 bits, uint32 word) {
    // Rows are padded to a multiple of 4 bytes: one 24-bit pixel takes 3 bytes, and (3 + 3) & ~3
    // gives 4. At 32 bits the width is already a multiple, so nothing is added.
    uint32 row = (w * (bits / 8) + 3) & ~3u;
    std::string s = "BM";
    // 54 is the 14-byte file header plus the 40-byte info header, so the pixels start right after
    // both.
    put32(s, 54 + row * h), put32(s, 0), put32(s, 54);
    put32(s, 40), put32(s, w), put32(s, h), put16(s, 1), put16(s, bits), put32(s, 0);
    put32(s, row * h), put32(s, 2835), put32(s, 2835), put32(s, 0), put32(s, 0);
    std::string line;
    for (uint32 x = 0; x < w; x++) {
        line += char(word & 255), line += char(word >> 8 & 255), line += char(word >> 16 & 255);
        if (bits == 32)
            line += char(word >> 24);
    }
    line.resize(row, 0);
    // Every row is the same line, so the bottom-up order cannot affect what a test expects.
    for (uint32 y = 0; y < h; y++)
        s += line;
    return s;
}

struct Decoded {
    int32 width = 0, height = 0;
    std::vector<uint32> pixels;  // empty: no pixels
    bool ok = false;
};

// Runs one decode on a zeroed record and judges success by the pixel pointer alone. The pixels are
// copied into a vector and the block is freed here, so callers can compare allocation counts
// straight after the call.
Decoded decode(const std::string &amiga_path) {
    ImageRecord r{};
    decode_picture_file(&r, amiga_path.c_str());
    Decoded d;
    d.width = r.width;
    d.height = r.height;
    if (r.pixels) {
        d.ok = true;
        // The cast comes before the multiplication so that the product is formed in size_t, not in
        // 32 bits.
        d.pixels.assign(r.pixels, r.pixels + size_t(r.width) * r.height);
        IExec->FreeVec(r.pixels);
    }
    return d;
}

TEST(DecodePicture, FixturesAndAlphaRules) {
    struct Case {
        const char *file;
        int32 width, height;
        // Words are 0xAARRGGBB in row order from the top left. A transparent palette entry keeps
        // its colour under alpha 0, as 0x0028323C shows.
        std::vector<uint32> pixels;
    } cases[] = {
        {"rgb.png", 2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
        {"rgba.png", 2, 1, {0xFFFF0000, 0x80000000}},
        {"palette.png", 3, 1, {0xFF0A141E, 0x0028323C, 0xFF46505A}},
        // Index 1 is transparent; index 3 has the same colour and stays opaque.
        {"transparent.gif", 3, 1, {0x00C86432, 0xFFFFFFFF, 0xFFC86432}},
        {"pal8.bmp", 2, 1, {0xFF28323C, 0xFF0A141E}},
        {"argb32.bmp", 1, 1, {0x80112233}},
        {"alpha.webp", 2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00000000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Decoded d = decode(picture_fixture(c.file));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.pixels, c.pixels);
    }
}

TEST(DecodePicture, LimitsBrokenAndMissingFiles) {
    TempRoot root;
    // 8192 is the largest accepted side. The pair of 8193 files goes one past it, once in width
    // and once in height, so each side is checked separately.
    root.write("T:wide.bmp", bmp(8192, 1, 24, 0x102030));
    root.write("T:toowide.bmp", bmp(8193, 1, 24, 0x102030));
    root.write("T:tootall.bmp", bmp(1, 8193, 24, 0x102030));
    root.write("T:zeroalpha.bmp", bmp(2, 2, 32, 0x00405060));
    std::string png = bmp(4, 4, 24, 0);  // a PNG signature over BMP bytes
    root.write("T:broken.png", "\x89PNG\r\n\x1a\n" + png);
    root.write("T:garbage", std::string(300, '\x5a'));
    root.write("T:empty.png", "");

    Decoded wide = decode("T:wide.bmp");
    ASSERT_TRUE(wide.ok);
    EXPECT_EQ(wide.width, 8192);
    // The last pixel of the widest row; a 24-bit file carries no alpha, so 0x102030 must come back
    // with alpha FF.
    EXPECT_EQ(wide.pixels[8191], 0xFF102030u);
    // Delivered alpha bytes all 0: shown opaque.
    Decoded zero = decode("T:zeroalpha.bmp");
    ASSERT_TRUE(zero.ok);
    EXPECT_EQ(zero.pixels, std::vector<uint32>(4, 0xFF405060u));

    // Counted after the good decodes, so only what the failing ones leave behind can change it.
    long before = host::live_allocations();
    for (const char *bad : {"T:toowide.bmp", "T:tootall.bmp", "T:broken.png", "T:garbage",
                            "T:empty.png", "T:missing.png", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decode(bad).ok);
    }
    EXPECT_EQ(host::live_allocations(), before);
}

TEST(DecodePicture, AllocationFailuresLeakNothing) {
    long before = host::live_allocations();
    bool by_index = false, by_colour = false;
    // Each pass moves the forced failure one allocation further into the decode. The range must
    // reach past the index buffer to a decode that keeps it, or one of the two flags below stays
    // false.
    for (long n = 1; n < 20; n++) {
        host::fail_allocation_after(n);
        Decoded d = decode(picture_fixture("transparent.gif"));
        // Switched off before any check, so the forced failure cannot spill into later work.
        host::fail_allocation_after(0);
        // d still holds its vector here, so equality relies on the counter covering system
        // allocations and not the C++ heap.
        EXPECT_EQ(host::live_allocations(), before) << n;
        if (!d.ok)
            continue;
        // Without room for the indices the colour register decides: index 3,
        // of the same colour as the transparent index 1, turns transparent too.
        if (d.pixels[2] == 0x00C86432)
            by_colour = true;
        else if (d.pixels[2] == 0xFFC86432)
            by_index = true;
        // Only pixel 2 may depend on the path taken; the transparent pixel and the white one come
        // out the same either way.
        EXPECT_EQ(d.pixels[0], 0x00C86432u);
        EXPECT_EQ(d.pixels[1], 0xFFFFFFFFu);
    }
    EXPECT_TRUE(by_colour);
    EXPECT_TRUE(by_index);
}

// ---- Scaling ---------------------------------------------------------------------------

std::vector<uint32> scale(const std::vector<uint32> &src, int32 w, int32 h, int32 tw, int32 th) {
    uint32 *out = scale_picture(src.data(), w, h, tw, th);
    if (!out)
        return {};
    std::vector<uint32> v(out, out + size_t(tw) * th);
    IExec->FreeVec(out);
    return v;
}

TEST(ScalePicture, CompositesAveragesAndSamples) {
    // Alternating black and white columns.
    auto stripes = [](int32 w, int32 h) {
        std::vector<uint32> v(size_t(w) * h);
        for (int32 y = 0; y < h; y++)
            for (int32 x = 0; x < w; x++)
                v[size_t(y) * w + x] = x % 2 ? 0xFFFFFFFF : 0xFF000000;
        return v;
    };
    // Expected greys are rounded down. Black at alpha 0x80 over white leaves 255 - 128 = 127, and
    // the mean of 0 and 255 is 127.5, so both give 7F.
    struct Case {
        const char *what;
        std::vector<uint32> src;
        int32 w, h, tw, th;
        std::vector<uint32> want;
    } cases[] = {
        {"transparent is white", {0x00000000, 0x00123456}, 2, 1, 2, 1, {0xFFFFFFFF, 0xFFFFFFFF}},
        {"half-transparent black is grey", {0x80000000}, 1, 1, 1, 1, {0xFF7F7F7F}},
        {"opaque colour kept", {0xFF102030}, 1, 1, 1, 1, {0xFF102030}},
        {"box average", {0xFF000000, 0xFFFFFFFF}, 2, 1, 1, 1, {0xFF7F7F7F}},
        {"enlarging repeats", {0xFF010203, 0xFF040506}, 2, 1, 4, 1,
         {0xFF010203, 0xFF010203, 0xFF040506, 0xFF040506}},
        // 16 to 2: boxes of 8 columns, every column sampled.
        {"step 1 up to 8", stripes(16, 1), 16, 1, 2, 1, {0xFF7F7F7F, 0xFF7F7F7F}},
        // 20 to 2: boxes of 10 columns, every second one (all black) sampled.
        {"step 2 above 8", stripes(20, 1), 20, 1, 2, 1, {0xFF000000, 0xFF000000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scale(c.src, c.w, c.h, c.tw, c.th), c.want);
    }
    // 1000 x 1000 to 100 x 100: 10 x 10 boxes, 25 samples, only black columns.
    std::vector<uint32> big = scale(stripes(1000, 1000), 1000, 1000, 100, 100);
    ASSERT_EQ(big.size(), 10000u);
    EXPECT_EQ(big.front(), 0xFF000000u);
    EXPECT_EQ(big.back(), 0xFF000000u);
    EXPECT_TRUE(scale({0xFF000000}, 1, 1, 0, 1).empty());
}

// ---- Screen bitmaps -----------------------------------------------------------------------

struct ScreenFixture {
    Screen *screen;
    // store.screen can be cleared by a test while the separate screen member still lets the
    // destructor close the screen.
    ImageStore store{};
    explicit ScreenFixture(int depth) : screen(host::open_headless_screen(64, 64, depth)) {
        store.screen = screen;
    }
    ~ScreenFixture() {
        // Pens belong to the screen's colour map, so they go back before the screen closes. This
        // also runs when no pen cache was built or a test has already released it.
        release_pens(&store);
        host::close_headless_screen(screen);
    }
    // Copies the words into a system block because make_screen_bitmap takes the block over and
    // frees it, on failure too. Callers free only the bitmap; words must hold w * h entries.
    BitMap *make(const std::vector<uint32> &words, int32 w, int32 h) {
        auto *block = static_cast<uint32 *>(
            IExec->AllocVecTags(uint32(words.size() * 4), AVT_Type, MEMF_PRIVATE, TAG_END));
        std::memcpy(block, words.data(), words.size() * 4);
        return make_screen_bitmap(&store, block, w, h);
    }
};

std::vector<uint32> read_back(BitMap *bm, int32 w, int32 h) {
    RastPort rp;
    IGraphics->InitRastPort(&rp);
    rp.BitMap = bm;
    std::vector<uint32> v(size_t(w) * h);
    IGraphics->ReadPixelArray(&rp, 0, 0, v.data(), 0, 0, w * 4, PIXF_A8R8G8B8, w, h);
    return v;
}

TEST(ScreenBitmap, TrueColourCopiesWords) {
    ScreenFixture f(32);
    ASSERT_NE(f.screen, nullptr);
    std::vector<uint32> words = {0xFF102030, 0xFFFFFFFF, 0xFF000000, 0xFFABCDEF, 0xFF010203,
                                 0xFF7F7F7F};
    BitMap *bm = f.make(words, 3, 2);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(IGraphics->GetBitMapAttr(bm, BMA_WIDTH), 3u);
    EXPECT_EQ(IGraphics->GetBitMapAttr(bm, BMA_HEIGHT), 2u);
    std::vector<uint32> back = read_back(bm, 3, 2);
    for (size_t i = 0; i < words.size(); i++)
        EXPECT_EQ(back[i] & 0xFFFFFF, words[i] & 0xFFFFFF) << i;
    IGraphics->FreeBitMap(bm);
    // A true-colour screen needs no pens, so the cache must not have been created.
    EXPECT_EQ(f.store.pen_cache, nullptr);
}

TEST(ScreenBitmap, PaletteScreenSharesPensPerColourKey) {
    ScreenFixture f(8);
    ASSERT_NE(f.screen, nullptr);
    ColorMap *cm = f.screen->ViewPort.ColorMap;
    // 0xFF123456 and 0xFF1D3E5F share the key 0x135.
    BitMap *a = f.make({0xFF123456, 0xFFFFFFFF}, 2, 1);
    BitMap *b = f.make({0xFF1D3E5F}, 1, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(f.store.pen_cache, nullptr);
    EXPECT_EQ(f.store.pen_screen, f.screen);
    // The cache is indexed by the top four bits of red, green and blue: 0x12, 0x34, 0x56 give 1,
    // 3, 5.
    int16 pen = f.store.pen_cache[0x135];
    ASSERT_GE(pen, 0);
    // Planes is read here as one pen number per pixel, so entry 0 is the first pixel and entry 1
    // the second.
    EXPECT_EQ(a->Planes[0], uint8(pen));
    EXPECT_EQ(b->Planes[0], uint8(pen));
    EXPECT_EQ(a->Planes[1], 2);  // white is system pen 2
    uint32 rgb[3];
    IGraphics->GetRGB32(cm, uint32(pen), 1, rgb);
    // GetRGB32 returns each component left-justified in 32 bits, hence the shift. The pen's colour
    // comes from the key with each digit doubled (1 becomes 0x11), not from the first picture's
    // 0x123456, so it does not depend on which picture came first.
    EXPECT_EQ(rgb[0] >> 24, 0x11u);
    EXPECT_EQ(rgb[1] >> 24, 0x33u);
    EXPECT_EQ(rgb[2] >> 24, 0x55u);
    IGraphics->FreeBitMap(a);
    IGraphics->FreeBitMap(b);

    // Released pens are free again: an exact request for another colour gets one of them.
    release_pens(&f.store);
    EXPECT_EQ(f.store.pen_cache, nullptr);
    EXPECT_EQ(f.store.pen_screen, nullptr);
    // The odd colour with exact precision matches no pen already set, so it needs a free one. Had
    // release_pens kept its hold, the number returned would differ from pen.
    int32 again = IGraphics->ObtainBestPen(cm, 0x01010101, 0x02020202, 0x03030303, OBP_Precision,
                                           PRECISION_EXACT, TAG_END);
    EXPECT_EQ(again, pen);
    IGraphics->ReleasePen(cm, uint32(again));
}

TEST(ScreenBitmap, FailuresFreeTheScaledBlock) {
    for (int depth : {32, 8}) {
        SCOPED_TRACE(depth);
        ScreenFixture f(depth);
        // Taken once the screen is open, so the screen's own allocations are part of the baseline.
        long before = host::live_allocations();
        for (long n = 1; n < 10; n++) {
            // The block itself is allocated first; failures start after it.
            auto *block = static_cast<uint32 *>(
                IExec->AllocVecTags(16, AVT_Type, MEMF_PRIVATE, TAG_END));
            for (int i = 0; i < 4; i++)
                block[i] = 0xFF808080;
            host::fail_allocation_after(n);
            BitMap *bm = make_screen_bitmap(&f.store, block, 2, 2);
            host::fail_allocation_after(0);
            // bm is null on passes where the forced failure prevented the bitmap.
            IGraphics->FreeBitMap(bm);
            // On the palette screen the cache outlives the bitmap, so it must go before counting.
            // It also makes the next pass build the cache anew, exposing that allocation to
            // failure again.
            release_pens(&f.store);
            EXPECT_EQ(host::live_allocations(), before) << n;
        }
        // No screen: nothing made, the block freed.
        f.store.screen = nullptr;
        EXPECT_EQ(f.make({0xFF000000}, 1, 1), nullptr);
        EXPECT_EQ(host::live_allocations(), before);
    }
}

}  // namespace
