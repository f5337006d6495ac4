// The fixed-code deflate writer of PNG bands.
//
// Why not zlib: at its fastest level (1, default strategy: of levels 1-2, Z_RLE
// and the None, Sub and Up filters it is the fastest that packs pages well),
// deflate and its Adler-32 take 2.7 ms for the first page of the 895 KiB
// release notes (800 x 600) and 1.25 s on one CPU for the whole of them
// (800 x 242,060, 580 MB of rows). A third of the rows repeat the one above and
// 88 % of the other pixels repeat the pixel to the left or above, so matches at
// those two distances, found eight bytes at a time, do nearly all the work, and
// fixed codes need no second pass; a repeated row's Adler-32 is carried over.
// --full of the release notes went from 1.93 s to 0.94 s on one CPU; the
// pictures are about twice zlib's (page 85 -> 172 KB, whole 35.5 -> 69 MB,
// tour 62 -> 129 KB): a fair price for pages written to be looked at.
#include "rowpack.h"

#include <zlib.h>

#include <cstring>

namespace {

const size_t MATCH_MIN = 3;
const size_t MATCH_MAX = 258;
const size_t WINDOW = 32768;
// A match with the row above at least this long is taken without looking for
// a longer one to the left.
const size_t UP_GOOD = 32;

struct Code {
    uint32_t bits;  // LSB first, as the bit writer sends them
    uint32_t length;
};

uint32_t reversed(uint32_t code, uint32_t length) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < length; i++, code >>= 1)
        r = (r << 1) | (code & 1);
    return r;
}

// The fixed literal/length code of a symbol (0-287).
Code fixed_symbol(uint32_t s) {
    if (s < 144)
        return {reversed(0x30 + s, 8), 8};
    if (s < 256)
        return {reversed(0x190 + s - 144, 9), 9};
    if (s < 280)
        return {reversed(s - 256, 7), 7};
    return {reversed(0xC0 + s - 280, 8), 8};
}

struct Tables {
    Code literal[256];
    Code length[MATCH_MAX + 1];  // code and extra bits of a match length
    Code end;

    Tables() {
        static const uint16_t BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const uint8_t EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (uint32_t v = 0; v < 256; v++)
            literal[v] = fixed_symbol(v);
        end = fixed_symbol(256);
        for (uint32_t c = 0; c < 29; c++) {
            uint32_t top = c + 1 < 29 ? BASE[c + 1] : MATCH_MAX + 1;  // 258 has a code of its own
            Code sym = fixed_symbol(257 + c);
            for (uint32_t len = BASE[c]; len < top; len++)
                length[len] = {sym.bits | ((len - BASE[c]) << sym.length), sym.length + EXTRA[c]};
        }
    }
};

const Tables &tables() {
    static const Tables t;
    return t;
}

// The fixed distance code with its extra bits (distance 1 to 32768).
Code distance_code(uint32_t d) {
    static const uint16_t BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                      33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                      1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    uint32_t c = 29;
    while (BASE[c] > d)
        c--;
    uint32_t extra = c < 4 ? 0 : c / 2 - 1;
    return {reversed(c, 5) | ((d - BASE[c]) << 5), 5 + extra};
}

class BitWriter {
public:
    explicit BitWriter(uint8_t *p) : p_(p) {}
    // At most 32 bits at once.
    void put(uint32_t bits, uint32_t length) {
        acc_ |= uint64_t(bits) << n_;
        n_ += length;
        if (n_ >= 32) {
            p_[0] = uint8_t(acc_), p_[1] = uint8_t(acc_ >> 8), p_[2] = uint8_t(acc_ >> 16),
            p_[3] = uint8_t(acc_ >> 24);
            p_ += 4;
            acc_ >>= 32;
            n_ -= 32;
        }
    }
    void align() {
        while (n_ > 0) {
            *p_++ = uint8_t(acc_);
            acc_ >>= 8;
            n_ = n_ > 8 ? n_ - 8 : 0;
        }
    }
    uint8_t *end() const { return p_; }

private:
    uint8_t *p_;
    uint64_t acc_ = 0;
    uint32_t n_ = 0;
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first differing byte is the lowest");

// How many bytes from a equal those from b, at most max.
size_t common_length(const uint8_t *a, const uint8_t *b, size_t max) {
    size_t n = 0;
    while (n + 8 <= max) {
        uint64_t x, y;
        memcpy(&x, a + n, 8);
        memcpy(&y, b + n, 8);
        if (x != y)
            return n + size_t(__builtin_ctzll(x ^ y) >> 3);
        n += 8;
    }
    while (n < max && a[n] == b[n])
        n++;
    return n;
}

// Sends a match of any length of at least MATCH_MIN as pieces deflate allows.
void put_match(BitWriter &w, const Tables &t, const Code &dist, size_t len) {
    while (len > 0) {
        size_t piece = len < MATCH_MAX ? len : MATCH_MAX;
        if (len - piece > 0 && len - piece < MATCH_MIN)
            piece = len - MATCH_MIN;  // leave a piece deflate can code
        const Code &c = t.length[piece];
        w.put(c.bits, c.length);
        w.put(dist.bits, dist.length);
        len -= piece;
    }
}

// The Adler-32 of the rows in [start, size): a row equal to the one before it
// has that row's sum, combined without reading it again.
uint32_t rows_adler(const uint8_t *data, size_t start, size_t size, size_t row) {
    uLong adler = 1, row_adler = 1;
    for (size_t at = start; at < size; at += row) {
        if (at == start || memcmp(data + at, data + at - row, row) != 0)
            row_adler = adler32_z(1, data + at, row);
        adler = adler32_combine(adler, row_adler, z_off_t(row));
    }
    return uint32_t(adler);
}

}  // namespace

uint32_t pack_rows(const uint8_t *data, size_t start, size_t size, size_t row, bool last,
                   std::vector<uint8_t> &out) {
    const Tables &t = tables();
    size_t old = out.size();
    out.resize(old + (size - start) / 8 * 9 + 64);  // literals are at most 9 bits
    BitWriter w(out.data() + old);
    w.put(last ? 3 : 2, 3);  // BFINAL, fixed codes
    const Code left = distance_code(3);
    const bool up_allowed = row <= WINDOW;
    const Code up = up_allowed ? distance_code(uint32_t(row)) : Code{0, 0};
    for (size_t i = start; i < size;) {
        size_t rest = size - i;
        uint8_t b = data[i];
        size_t up_len = up_allowed && i >= row && data[i - row] == b
                            ? common_length(data + i, data + i - row, rest)
                            : 0;
        size_t left_len = 0;
        if (up_len < UP_GOOD && i >= 3 && data[i - 3] == b)
            left_len = common_length(data + i, data + i - 3, rest);
        if (up_len >= MATCH_MIN && up_len >= left_len) {
            put_match(w, t, up, up_len);
            i += up_len;
        } else if (left_len >= MATCH_MIN) {
            put_match(w, t, left, left_len);
            i += left_len;
        } else {
            const Code &c = t.literal[b];
            w.put(c.bits, c.length);
            i++;
        }
    }
    w.put(t.end.bits, t.end.length);
    if (!last) {
        w.put(0, 3);  // an empty stored block brings the stream to a byte boundary
        w.align();
        uint8_t *p = w.end();
        p[0] = 0x00, p[1] = 0x00, p[2] = 0xFF, p[3] = 0xFF;
        out.resize(size_t(p + 4 - out.data()));
    } else {
        w.align();
        out.resize(size_t(w.end() - out.data()));
    }
    return rows_adler(data, start, size, row);
}
