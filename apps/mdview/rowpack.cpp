// The deflate writer of PNG bands.
//
// Why not zlib: at its fastest level (1, default strategy: of levels 1-2, Z_RLE
// and the None, Sub and Up filters it is the fastest that packs pages well),
// deflate and its Adler-32 take 2.7 ms for the first page of the 895 KiB
// release notes (800 x 600) and 1.25 s on one CPU for the whole of them
// (800 x 242,060, 580 MB of rows). A third of the rows repeat the one above and
// 88 % of the other pixels repeat the pixel to the left or above, so matches at
// those two distances, found eight bytes at a time, do nearly all the work; a
// repeated row's Adler-32 is carried over.
//
// With fixed codes and those two distances alone the pictures were twice
// zlib's. So each block of up to 16,384 symbols gets Huffman codes fitted to
// it (the fixed ones where shorter), and where the left pixel and the row
// above give fewer than 16 bytes, a hash of four bytes finds an earlier copy
// in the window: the glyphs of a line repeat along it. Measured pinned to one
// CPU against the fixed-code writer: the first page of the release notes 172
// -> 80 KB, of the Node API docs 232 -> 94 KB, the tour 130 -> 57 KB (zlib
// level 1: 84, 97 and 61 KB), the whole release notes 69 -> 33.4 MB (zlib
// 35.5 MB) in 0.93 s as before. Packing a page costs about 0.1 ms more; the
// Adler-32 sixteen bytes at a time pays for most of the pass over the symbols.
#include "rowpack.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

const size_t MATCH_MIN = 3;
const size_t MATCH_MAX = 258;
const size_t WINDOW = 32768;
// Bytes hashed to find earlier copies of them in the window (the glyphs of a
// line repeat along it), and the table's size. The table is tried where the
// pixel to the left and the row above give less than HASH_TRY bytes.
const size_t HASH_MIN = 4;
const unsigned HASH_BITS = 14;
const size_t HASH_TRY = 16;
// Symbols per block: each block has codes of its own, fitted to its symbols.
const size_t BLOCK_SYMBOLS = 16384;
static_assert(BLOCK_SYMBOLS < 65535, "a symbol's count fits in 16 bits");

const unsigned LITLEN_CODES = 286;  // 0-255 literals, 256 end of block, 257-285 lengths
const unsigned DIST_CODES = 30;
const unsigned LENGTH_CODES = 19;   // the code of the code lengths
const unsigned END = 256;
const unsigned CODE_BITS_MAX = 15;
const unsigned LENGTH_BITS_MAX = 7;

// Words as the stream holds them, least significant byte first, in the
// host's order: loads and stores of several bytes at once go through these.
template <typename Word>
inline Word little_endian(Word v) {
    static_assert(sizeof(Word) == 4 || sizeof(Word) == 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    if constexpr (sizeof(Word) == 8)
        return __builtin_bswap64(v);
    else
        return __builtin_bswap32(v);
#else
    return v;
#endif
}

/* ***  Codes  *** */

struct Code {
    uint32_t bits;  // LSB first, as the bit writer sends them
    uint32_t length;
};

// The bits of a code of at most 16 bits in the opposite order.
uint32_t reversed(uint32_t code, uint32_t length) {
    struct Bytes {
        uint8_t r[256];
        Bytes() {
            for (unsigned v = 0; v < 256; v++) {
                r[v] = 0;
                for (unsigned b = 0; b < 8; b++)
                    r[v] = uint8_t(r[v] | ((v >> b) & 1) << (7 - b));
            }
        }
    };
    static const Bytes bytes;
    return (uint32_t(bytes.r[code & 0xFF]) << 8 | bytes.r[(code >> 8) & 0xFF]) >> (16 - length);
}

// The fixed literal/length code length of a symbol (0-287).
uint32_t fixed_length(unsigned s) { return s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8; }

// Codes from their lengths, the canonical way (shorter first, then by symbol).
void canonical(const uint8_t *lengths, unsigned n, Code *codes) {
    uint32_t count[CODE_BITS_MAX + 2] = {}, next[CODE_BITS_MAX + 2] = {};
    for (unsigned s = 0; s < n; s++)
        count[lengths[s]]++;
    count[0] = 0;
    for (unsigned len = 1; len <= CODE_BITS_MAX + 1; len++)
        next[len] = (next[len - 1] + count[len - 1]) << 1;
    for (unsigned s = 0; s < n; s++)
        codes[s] = {lengths[s] ? reversed(next[lengths[s]]++, lengths[s]) : 0, lengths[s]};
}

// Huffman code lengths of at most limit bits for n symbols of the given
// frequencies; unused symbols get 0. At least two symbols get a length, so
// that every code is complete, as decoders want.
void code_lengths(const uint32_t *freq, unsigned n, unsigned limit, uint8_t *lengths) {
    struct Leaf {
        uint32_t freq;
        uint16_t symbol;
    };
    Leaf leaves[LITLEN_CODES], sorted[LITLEN_CODES];
    unsigned used = 0;
    uint32_t most = 0;
    for (unsigned s = 0; s < n; s++) {
        lengths[s] = 0;
        if (freq[s])
            sorted[used++] = {freq[s], uint16_t(s)};
        most = std::max(most, freq[s]);
    }
    if (used < 2) {
        unsigned a = used ? sorted[0].symbol : 0, b = a == 0 ? 1 : 0;
        lengths[a] = lengths[b] = 1;
        return;
    }
    // By ascending frequency, ties by symbol: a radix sort of a byte at a
    // time (frequencies stay below 2^16 in blocks of BLOCK_SYMBOLS).
    for (unsigned shift = 0; shift < 16; shift += 8) {
        unsigned start[257] = {};
        for (unsigned i = 0; i < used; i++)
            start[((sorted[i].freq >> shift) & 0xFF) + 1]++;
        for (unsigned v = 1; v < 257; v++)
            start[v] += start[v - 1];
        for (unsigned i = 0; i < used; i++)
            leaves[start[(sorted[i].freq >> shift) & 0xFF]++] = sorted[i];
        if (shift > 0 || most < 256)
            break;
        memcpy(sorted, leaves, used * sizeof *leaves);
    }
    // Minimum-redundancy lengths in place over the ascending frequencies
    // (Moffat and Katajainen): A ends up holding each leaf's depth.
    uint32_t A[LITLEN_CODES];
    for (unsigned i = 0; i < used; i++)
        A[i] = leaves[i].freq;
    int m = int(used), root = 0, leaf = 2;
    A[0] += A[1];
    for (int next = 1; next < m - 1; next++) {
        if (leaf >= m || A[root] < A[leaf]) {
            A[next] = A[root];
            A[root++] = uint32_t(next);
        } else {
            A[next] = A[leaf++];
        }
        if (leaf >= m || (root < next && A[root] < A[leaf])) {
            A[next] += A[root];
            A[root++] = uint32_t(next);
        } else {
            A[next] += A[leaf++];
        }
    }
    A[m - 2] = 0;
    for (int next = m - 3; next >= 0; next--)
        A[next] = A[A[next]] + 1;
    int avail = 1, taken = 0, depth = 0, next = m - 1;
    root = m - 2;
    while (avail > 0) {
        while (root >= 0 && int(A[root]) == depth) {
            taken++;
            root--;
        }
        while (avail > taken) {
            A[next--] = uint32_t(depth);
            avail--;
        }
        avail = 2 * taken;
        depth++;
        taken = 0;
    }
    // Too long codes are cut to the limit, and shorter ones lengthened until
    // the code is complete again.
    uint32_t count[CODE_BITS_MAX + 1] = {};
    for (unsigned i = 0; i < used; i++)
        count[std::min<uint32_t>(A[i], limit)]++;
    uint32_t total = 0;
    for (unsigned len = 1; len <= limit; len++)
        total += count[len] << (limit - len);
    while (total > (1u << limit)) {
        count[limit]--;
        for (unsigned len = limit - 1; len > 0; len--)
            if (count[len]) {
                count[len]--;
                count[len + 1] += 2;
                break;
            }
        total--;
    }
    // The least frequent leaves take the longest codes.
    unsigned i = 0;
    for (unsigned len = limit; len > 0; len--)
        for (uint32_t k = 0; k < count[len]; k++)
            lengths[leaves[i++].symbol] = uint8_t(len);
}

// The length and distance codes with their extra bits.
struct Tables {
    uint8_t length_symbol[MATCH_MAX + 1];  // code (0-28) of a match length,
    uint8_t length_extra[MATCH_MAX + 1];   // the count of its extra bits
    uint16_t length_extra_bits[MATCH_MAX + 1];  // and their value
    uint8_t length_code_extra[29];
    uint8_t distance_low[256];             // code of distance - 1 below 256
    uint8_t distance_high[256];            // code of (distance - 1) >> 7 above
    uint16_t distance_base[DIST_CODES];
    uint8_t distance_extra[DIST_CODES];

    Tables() {
        static const uint16_t BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const uint8_t EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (unsigned c = 0; c < 29; c++) {
            unsigned top = c + 1 < 29 ? BASE[c + 1] : MATCH_MAX + 1;  // 258 has a code of its own
            for (unsigned len = BASE[c]; len < top; len++) {
                length_symbol[len] = uint8_t(c);
                length_extra[len] = EXTRA[c];
                length_extra_bits[len] = uint16_t(len - BASE[c]);
            }
            length_code_extra[c] = EXTRA[c];
        }
        unsigned base = 1;
        for (unsigned c = 0; c < DIST_CODES; c++) {
            distance_base[c] = uint16_t(base);
            distance_extra[c] = uint8_t(c < 4 ? 0 : c / 2 - 1);
            base += 1u << distance_extra[c];
        }
        for (unsigned d = 0; d < 256; d++) {
            unsigned c = 0;
            while (c + 1 < DIST_CODES && distance_base[c + 1] <= d + 1)
                c++;
            distance_low[d] = uint8_t(c);
            c = 0;
            while (c + 1 < DIST_CODES && distance_base[c + 1] <= (d << 7) + 1)
                c++;
            distance_high[d] = uint8_t(c);
        }
    }

    unsigned distance_symbol(uint32_t d) const {
        return d <= 256 ? distance_low[d - 1] : distance_high[(d - 1) >> 7];
    }
};

const Tables &tables() {
    static const Tables t;
    return t;
}

/* ***  Bits  *** */

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t> &out) : out_(out), at_(out.size()), base_(out.data()) {}
    // Room for at least bytes more.
    void reserve(size_t bytes) {
        if (at_ + bytes + 8 > out_.size()) {
            out_.resize(at_ + bytes + 8);
            base_ = out_.data();
        }
    }
    // At most 32 bits at once, within the room reserved. Eight bytes are
    // stored each time and the whole ones kept: no branch on the count.
    void put(uint32_t bits, uint32_t length) {
        acc_ |= uint64_t(bits) << n_;
        n_ += length;
        uint64_t bytes = little_endian(acc_);
        memcpy(base_ + at_, &bytes, 8);
        at_ += n_ >> 3;
        acc_ >>= n_ & ~7u;
        n_ &= 7;
    }
    // Sends what is pending, up to the next byte boundary; the vector ends there.
    void finish() {
        reserve(1);
        if (n_ > 0)
            base_[at_++] = uint8_t(acc_);
        acc_ = 0, n_ = 0;
        out_.resize(at_);
    }

private:
    std::vector<uint8_t> &out_;
    size_t at_;
    uint8_t *base_;
    uint64_t acc_ = 0;
    uint32_t n_ = 0;  // below 8 between calls
};

/* ***  Blocks  *** */

// The symbols of one block as the matcher finds them, with their counts; sent
// with the fixed codes or codes of their own, whichever is shorter.
class Block {
public:
    explicit Block(BitWriter &w) : w_(w), t_(tables()) { clear(); }

    void literal(uint8_t b) {
        symbols_[n_++] = b;
        litlen_[b]++;
        if (n_ == BLOCK_SYMBOLS)
            send(false);
    }
    // A match of MATCH_MIN to MATCH_MAX bytes.
    void match(size_t len, uint32_t distance, unsigned distance_symbol) {
        symbols_[n_++] = uint32_t(len) << 16 | distance;
        litlen_[257 + t_.length_symbol[len]]++;
        dist_[distance_symbol]++;
        if (n_ == BLOCK_SYMBOLS)
            send(false);
    }
    // Sends the block: the stream's last when final.
    void send(bool final);

private:
    void clear() {
        n_ = 0;
        memset(litlen_, 0, sizeof litlen_);
        memset(dist_, 0, sizeof dist_);
    }
    void send_symbols(const Code *litlen, const Code *dist);

    BitWriter &w_;
    const Tables &t_;
    uint32_t symbols_[BLOCK_SYMBOLS];  // a literal, or length << 16 | distance
    size_t n_;
    uint32_t litlen_[LITLEN_CODES];
    uint32_t dist_[DIST_CODES];
};

// The code lengths of the two codes as deflate sends them: runs of zeros
// (17, 18) and repeats of the length before (16) with their extra bits.
struct LengthRuns {
    uint8_t symbol[LITLEN_CODES + DIST_CODES];
    uint8_t extra[LITLEN_CODES + DIST_CODES];
    unsigned n = 0;
    uint32_t freq[LENGTH_CODES] = {};

    void add(unsigned s, unsigned x) {
        symbol[n] = uint8_t(s), extra[n++] = uint8_t(x);
        freq[s]++;
    }

    LengthRuns(const uint8_t *lengths, unsigned count) {
        for (unsigned i = 0; i < count;) {
            unsigned len = lengths[i], run = 1;
            while (i + run < count && lengths[i + run] == len)
                run++;
            i += run;
            if (len == 0) {
                for (; run >= 11; run -= std::min(run, 138u))
                    add(18, std::min(run, 138u) - 11);
                if (run >= 3) {
                    add(17, run - 3);
                    run = 0;
                }
            } else {
                add(len, 0);
                run--;
                for (; run >= 3; run -= std::min(run, 6u))
                    add(16, std::min(run, 6u) - 3);
            }
            for (; run > 0; run--)
                add(len, 0);
        }
    }
};

// The fixed codes: of 288 literal/length symbols (the last two unused) and
// of 30 distances, all of 5 bits.
struct Fixed {
    Code litlen[LITLEN_CODES + 2];
    Code dist[DIST_CODES];

    Fixed() {
        uint8_t lengths[LITLEN_CODES + 2];
        for (unsigned s = 0; s < LITLEN_CODES + 2; s++)
            lengths[s] = uint8_t(fixed_length(s));
        canonical(lengths, LITLEN_CODES + 2, litlen);
        memset(lengths, 5, DIST_CODES);
        canonical(lengths, DIST_CODES, dist);
    }
};

const Fixed &fixed_codes() {
    static const Fixed f;
    return f;
}

const uint8_t LENGTH_ORDER[LENGTH_CODES] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
const uint8_t RUN_EXTRA[3] = {2, 3, 7};  // extra bits of 16, 17, 18

void Block::send(bool final) {
    litlen_[END]++;
    // Bits the two ways have in common: the extra bits of lengths and distances.
    uint64_t common = 3;
    for (unsigned c = 0; c < 29; c++)
        common += uint64_t(litlen_[257 + c]) * t_.length_code_extra[c];
    for (unsigned c = 0; c < DIST_CODES; c++)
        common += uint64_t(dist_[c]) * t_.distance_extra[c];
    uint64_t fixed = common, dynamic = common;
    for (unsigned s = 0; s < LITLEN_CODES; s++)
        fixed += uint64_t(litlen_[s]) * fixed_length(s);
    for (unsigned c = 0; c < DIST_CODES; c++)
        fixed += uint64_t(dist_[c]) * 5;

    uint8_t lengths[LITLEN_CODES + DIST_CODES];
    code_lengths(litlen_, LITLEN_CODES, CODE_BITS_MAX, lengths);
    unsigned hlit = LITLEN_CODES;
    while (lengths[hlit - 1] == 0)
        hlit--;
    code_lengths(dist_, DIST_CODES, CODE_BITS_MAX, lengths + hlit);
    unsigned hdist = DIST_CODES;
    while (lengths[hlit + hdist - 1] == 0)
        hdist--;
    for (unsigned s = 0; s < hlit; s++)
        dynamic += uint64_t(litlen_[s]) * lengths[s];
    for (unsigned c = 0; c < hdist; c++)
        dynamic += uint64_t(dist_[c]) * lengths[hlit + c];
    LengthRuns runs(lengths, hlit + hdist);
    uint8_t run_lengths[LENGTH_CODES];
    code_lengths(runs.freq, LENGTH_CODES, LENGTH_BITS_MAX, run_lengths);
    unsigned hclen = LENGTH_CODES;
    while (hclen > 4 && run_lengths[LENGTH_ORDER[hclen - 1]] == 0)
        hclen--;
    dynamic += 5 + 5 + 4 + 3 * hclen;
    for (unsigned s = 0; s < LENGTH_CODES; s++)
        dynamic += uint64_t(runs.freq[s]) * (run_lengths[s] + (s >= 16 ? RUN_EXTRA[s - 16] : 0));

    w_.reserve(size_t(std::min(fixed, dynamic) / 8) + 8);
    Code litlen[LITLEN_CODES], dist[DIST_CODES];
    if (fixed <= dynamic) {
        w_.put(final ? 3 : 2, 3);
        const Fixed &f = fixed_codes();
        memcpy(litlen, f.litlen, sizeof litlen);
        memcpy(dist, f.dist, sizeof dist);
    } else {
        w_.put(final ? 5 : 4, 3);
        w_.put(hlit - 257, 5);
        w_.put(hdist - 1, 5);
        w_.put(hclen - 4, 4);
        for (unsigned i = 0; i < hclen; i++)
            w_.put(run_lengths[LENGTH_ORDER[i]], 3);
        Code run_codes[LENGTH_CODES];
        canonical(run_lengths, LENGTH_CODES, run_codes);
        for (unsigned i = 0; i < runs.n; i++) {
            unsigned s = runs.symbol[i];
            w_.put(run_codes[s].bits, run_codes[s].length);
            if (s >= 16)
                w_.put(runs.extra[i], RUN_EXTRA[s - 16]);
        }
        canonical(lengths, hlit, litlen);
        canonical(lengths + hlit, hdist, dist);
    }
    send_symbols(litlen, dist);
    clear();
}

void Block::send_symbols(const Code *litlen, const Code *dist) {
    for (size_t i = 0; i < n_; i++) {
        uint32_t s = symbols_[i];
        if (s < 256) {
            w_.put(litlen[s].bits, litlen[s].length);
            continue;
        }
        uint32_t len = s >> 16, d = s & 0xFFFF;
        const Code &lc = litlen[257 + t_.length_symbol[len]];
        w_.put(lc.bits | uint32_t(t_.length_extra_bits[len]) << lc.length, lc.length + t_.length_extra[len]);
        unsigned dc = t_.distance_symbol(d);
        w_.put(dist[dc].bits | (d - t_.distance_base[dc]) << dist[dc].length,
               dist[dc].length + t_.distance_extra[dc]);
    }
    w_.put(litlen[END].bits, litlen[END].length);
}

/* ***  Matching  *** */

// How many bytes from a equal those from b, at most max.
size_t common_length(const uint8_t *a, const uint8_t *b, size_t max) {
    size_t n = 0;
#ifdef __SSE2__
    while (n + 16 <= max) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + n));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + n));
        unsigned differ = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFF;
        if (differ)
            return n + size_t(__builtin_ctz(differ));
        n += 16;
    }
#endif
    while (n + 8 <= max) {
        uint64_t x, y;
        memcpy(&x, a + n, 8);
        memcpy(&y, b + n, 8);
        if (x != y)  // the first differing byte is the lowest one
            return n + size_t(__builtin_ctzll(little_endian(x ^ y)) >> 3);
        n += 8;
    }
    while (n < max && a[n] == b[n])
        n++;
    return n;
}

uint32_t hash(const uint8_t *p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return (little_endian(v) * 2654435761u) >> (32 - HASH_BITS);
}

// Adler-32 of n bytes after adler, sixteen bytes at a time: the byte sums and
// the sums weighted by their place, reduced every ADLER_RUN bytes as the
// 32-bit sums would otherwise overflow.
const uint32_t ADLER_MOD = 65521;
const size_t ADLER_RUN = 5552 / 16;  // 16-byte pieces between reductions

uint32_t adler32(uint32_t adler, const uint8_t *p, size_t n) {
    uint64_t s1 = adler & 0xFFFF, s2 = adler >> 16;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights_low = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weights_high = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    auto total = [](__m128i v) {
        uint32_t lanes[4];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), v);
        return uint64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
    };
    while (n >= 16) {
        size_t pieces = std::min(n / 16, ADLER_RUN);
        __m128i sums = zero, weighted = zero, before = zero;  // before: the sums before each piece
        for (size_t k = 0; k < pieces; k++, p += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            before = _mm_add_epi32(before, sums);
            sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weights_low));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weights_high));
        }
        s2 += 16 * pieces * s1 + 16 * total(before) + total(weighted);
        s1 += total(sums);
        s1 %= ADLER_MOD, s2 %= ADLER_MOD;
        n -= pieces * 16;
    }
#endif
    while (n > 0) {
        size_t run = std::min<size_t>(n, 5552);
        for (size_t k = 0; k < run; k++)
            s1 += p[k], s2 += s1;
        s1 %= ADLER_MOD, s2 %= ADLER_MOD;
        p += run, n -= run;
    }
    return uint32_t(s2 << 16 | s1);
}

// The Adler-32 of the rows in [start, size): a row equal to the one before it
// has that row's sum, combined without reading it again.
uint32_t rows_adler(const uint8_t *data, size_t start, size_t size, size_t row) {
    uLong adler = 1, row_adler = 1;
    for (size_t at = start; at < size; at += row) {
        if (at == start || memcmp(data + at, data + at - row, row) != 0)
            row_adler = adler32(1, data + at, row);
        adler = adler32_combine(adler, row_adler, z_off_t(row));
    }
    return uint32_t(adler);
}

}  // namespace

uint32_t pack_rows(const uint8_t *data, size_t start, size_t size, size_t row, bool last,
                   std::vector<uint8_t> &out) {
    const Tables &t = tables();
    BitWriter w(out);
    Block block(w);
    // Where each hash was last seen, in 16 bits: the latest place below i with
    // those low bits, which the window holds; the bytes there are compared.
    std::vector<uint16_t> recent(size_t(1) << HASH_BITS);
    const uint32_t left = 3;
    const unsigned left_symbol = t.distance_symbol(left);
    const bool up_allowed = row <= WINDOW;
    const uint32_t up = uint32_t(row);
    const unsigned up_symbol = up_allowed ? t.distance_symbol(up) : 0;
    for (size_t i = start; i < size;) {
        size_t rest = size - i, max = rest < MATCH_MAX ? rest : MATCH_MAX;
        uint8_t b = data[i];
        size_t len = i >= left && data[i - left] == b ? common_length(data + i, data + i - left, max) : 0;
        if (len == MATCH_MAX) {  // flat colour
            block.match(len, left, left_symbol);
            i += len;
            continue;
        }
        uint32_t distance = left;
        unsigned distance_symbol = left_symbol;
        if (up_allowed && i >= row && data[i - row] == b) {
            size_t up_len = common_length(data + i, data + i - row, max);
            if (up_len > len)
                len = up_len, distance = up, distance_symbol = up_symbol;
        }
        if (len < HASH_TRY && rest >= HASH_MIN) {
            uint16_t &seen = recent[hash(data + i)];
            size_t at = i - (uint16_t(i - seen));
            seen = uint16_t(i);
            if (at < i && i - at <= WINDOW) {
                size_t hash_len = common_length(data + i, data + at, max);
                if (hash_len >= HASH_MIN && hash_len > len) {
                    len = hash_len, distance = uint32_t(i - at);
                    distance_symbol = t.distance_symbol(distance);
                }
            }
        }
        if (len >= MATCH_MIN) {
            block.match(len, distance, distance_symbol);
            i += len;
        } else {
            block.literal(b);
            i++;
        }
    }
    block.send(last);
    if (!last) {
        w.reserve(8);
        w.put(0, 3);  // an empty stored block brings the stream to a byte boundary
        w.finish();
        static const uint8_t EMPTY[4] = {0x00, 0x00, 0xFF, 0xFF};
        out.insert(out.end(), EMPTY, EMPTY + 4);
    } else {
        w.finish();
    }
    return rows_adler(data, start, size, row);
}
