// mdview's band writer: every band it packs, joined as PngStream joins them,
// is a zlib stream that zlib's inflate turns back into the same rows.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "apps/mdview/rowpack.h"

namespace {

// Filtered rows ("none" filter bytes included) of a width x height picture
// whose bytes come from pixel(x, y, channel).
template <typename F> std::vector<uint8_t> picture(size_t width, size_t height, F pixel) {
    std::vector<uint8_t> rows;
    rows.reserve((width * 3 + 1) * height);
    for (size_t y = 0; y < height; y++) {
        rows.push_back(0);
        for (size_t x = 0; x < width; x++)
            for (int c = 0; c < 3; c++)
                rows.push_back(pixel(x, y, c));
    }
    return rows;
}

struct Packed {
    std::vector<uint8_t> stream;     // zlib header, bands, Adler-32
    std::vector<size_t> band_ends;   // where each band ends in stream
};

// Packs rows in bands of band_rows rows, each band with the previous band's
// last row before it, as PngStream does.
Packed pack(const std::vector<uint8_t> &rows, size_t row, size_t band_rows) {
    Packed p;
    p.stream = {0x78, 0x01};
    uLong adler = 1;
    size_t count = rows.size() / row;
    for (size_t first = 0; first < count; first += band_rows) {
        size_t end = std::min(count, first + band_rows);
        size_t history = first ? row : 0;
        const uint8_t *data = rows.data() + first * row - history;
        size_t bytes = (end - first) * row;
        uint32_t band_adler = pack_rows(data, history, history + bytes, row, end == count, p.stream);
        EXPECT_EQ(band_adler, uint32_t(adler32_z(1, data + history, bytes))) << "band at row " << first;
        adler = adler32_combine(adler, band_adler, z_off_t(bytes));
        p.band_ends.push_back(p.stream.size());
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        p.stream.push_back(uint8_t(adler >> shift));
    return p;
}

// Inflates the stream a band at a time: each band gives all of its rows
// before the next one is read, and the whole ends where the stream does.
void expect_inflates_to(const Packed &p, const std::vector<uint8_t> &rows, size_t row, size_t band_rows) {
    z_stream z{};
    ASSERT_EQ(inflateInit(&z), Z_OK);
    std::vector<uint8_t> out(rows.size() + 16);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    size_t from = 0;
    int rc = Z_OK;
    for (size_t b = 0; b < p.band_ends.size(); b++) {
        size_t to = b + 1 < p.band_ends.size() ? p.band_ends[b] : p.stream.size();
        z.next_in = const_cast<uint8_t *>(p.stream.data() + from);
        z.avail_in = uInt(to - from);
        rc = inflate(&z, Z_SYNC_FLUSH);
        ASSERT_TRUE(rc == Z_OK || rc == Z_STREAM_END) << "band " << b << ": " << (z.msg ? z.msg : "");
        EXPECT_EQ(z.avail_in, 0u) << "band " << b;
        size_t rows_out = std::min(rows.size() / row, (b + 1) * band_rows);
        ASSERT_EQ(z.total_out, rows_out * row) << "band " << b << " gives all its rows";
        from = to;
    }
    EXPECT_EQ(rc, Z_STREAM_END) << "the last band ends the stream, its Adler-32 checked";
    inflateEnd(&z);
    out.resize(z.total_out);
    EXPECT_TRUE(out == rows) << "the same bytes back";
}

uint8_t noise(size_t x, size_t y, int c) {
    uint32_t h = uint32_t(x * 73856093u ^ y * 19349663u ^ uint32_t(c) * 83492791u);
    h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
    return uint8_t(h);
}

// Text-like: white background, dark strokes in a few greys, lines that repeat.
uint8_t text(size_t x, size_t y, int) {
    size_t line = y % 20;
    if (line >= 14)
        return 0xFF;
    size_t glyph = (x / 7) * 31 + line * 7;
    return (glyph % 5 == 0 || (x + line) % 9 == 0) ? uint8_t(0x20 + (x % 4) * 0x30) : 0xFF;
}

// Byte v about 0.97^v as often as 0: literal codes of many lengths.
uint8_t skewed(size_t x, size_t y, int c) {
    double u = (noise(x, y, c) * 256 + noise(y + 7, x, c) + 0.5) / 65536.0;
    return uint8_t(int(std::log(u) / std::log(0.97)) & 0xFF);
}

TEST(RowPack, BandsInflateToTheirRows) {
    struct Case {
        const char *title;
        size_t width, height, band_rows;
        uint8_t (*pixel)(size_t, size_t, int);
    } const cases[] = {
        {"one pixel", 1, 1, 1, [](size_t, size_t, int) { return uint8_t(0x80); }},
        {"one colour", 640, 300, 37, [](size_t, size_t, int) { return uint8_t(0xFF); }},
        {"noise, several blocks a band", 300, 200, 150, noise},
        {"noise, a band a row", 64, 40, 1, noise},
        {"text", 800, 240, 27, text},
        {"gradient", 400, 300, 64,
         [](size_t x, size_t y, int c) { return uint8_t((x + 2 * y + 40 * size_t(c)) / 3 + noise(x, y, c) % 3); }},
        {"rows wider than the window", 11000, 12, 5, text},
        {"greys of skewed frequencies", 500, 100, 100, skewed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        size_t row = c.width * 3 + 1;
        std::vector<uint8_t> rows = picture(c.width, c.height, c.pixel);
        Packed p = pack(rows, row, c.band_rows);
        expect_inflates_to(p, rows, row, c.band_rows);
    }
}

TEST(RowPack, CopiesAtTheEdgeOfTheWindow) {
    // Noise copied across flat colour: once from 32,768 bytes back, the
    // farthest deflate can refer to, once from a byte farther.
    size_t width = 11000, row = width * 3 + 1;
    std::vector<uint8_t> rows = picture(width, 2, [](size_t, size_t, int) { return uint8_t(0xFF); });
    for (size_t distance : {32768, 32769}) {
        size_t from = distance == 32768 ? 100 : 200;
        for (size_t k = 0; k < 20; k++)
            rows[from + k] = rows[from + distance + k] = noise(k, from, 0);
    }
    expect_inflates_to(pack(rows, row, 2), rows, row, 2);
}

TEST(RowPack, FlatPictureIsSmall) {
    // A page of one colour: the longest matches at the cheapest distance, in
    // codes fitted to them (fixed codes take 9 KB, the row above as the
    // distance 8 KB).
    size_t width = 800, row = width * 3 + 1;
    std::vector<uint8_t> rows = picture(width, 600, [](size_t, size_t, int) { return uint8_t(0xF0); });
    Packed p = pack(rows, row, 27);
    EXPECT_LT(p.stream.size(), rows.size() / 400);
    expect_inflates_to(p, rows, row, 27);
}

}  // namespace
