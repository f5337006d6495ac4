// JSON string escaping with strict UTF-8 checking.
#include "text/json.h"

#include <cstring>

namespace {

// Turns bytes into the body of a JSON string literal, one bufferful at a time, and writes decimal
// numbers. json_escape_some alternates between copying a run of plain ASCII and handling the
// character that ended it, with utf8_prefix judging bytes from 0x80 up. Nothing is kept between
// calls except the caller's advanced *text.
const char REPLACEMENT[] = "\xEF\xBF\xBD";
const char HEX[] = "0123456789abcdef";

// Length of the longest well-formed prefix of a UTF-8 sequence at p (1 to 4;
// the whole character when complete), and whether it is complete.
uint32 utf8_prefix(const unsigned char *p, const unsigned char *end, bool &complete) {
    unsigned char lead = p[0];
    uint32 need;
    // Four leads narrow this range: E0 and F0 to shut out overlong forms, ED surrogates, F4 values
    // above U+10FFFF. ED A0 80 therefore gives 1 at ED, then 1 for each stray byte.
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        complete = false;
        return 1;
    }
    uint32 n = 1;
    for (; n < need && p + n < end; n++) {
        unsigned char c = p[n];
        if (n == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF))
            break;
    }
    complete = n == need;
    return n;
}

}  // namespace

uint32 json_escape_some(char *out, uint32 room, const char **text, const char *end) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(*text);
    const unsigned char *stop = reinterpret_cast<const unsigned char *>(end);
    char *o = out;
    char *limit = out + room;
    while (p < stop) {
        // The bytes that stand for themselves, as many as fit.
        const unsigned char *run = p;
        const unsigned char *run_end = stop - p > limit - o ? p + (limit - o) : stop;
        while (p < run_end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
            p++;
        std::memcpy(o, run, size_t(p - run));
        o += p - run;
        // A run cut by lack of room leaves none and ends here, so the byte read below is never a
        // plain one.
        if (p == stop || uint32(limit - o) < JSON_ESCAPE_STEP)
            break;
        unsigned char c = *p;
        if (c >= 0x80) {
            bool complete;
            // A character cut off by end counts as incomplete and is replaced, so end must not
            // fall inside one.
            uint32 n = utf8_prefix(p, stop, complete);
            std::memcpy(o, complete ? reinterpret_cast<const char *>(p) : REPLACEMENT, complete ? n : 3);
            o += complete ? n : 3;
            p += n;
            continue;
        }
        *o++ = '\\';
        switch (c) {
        case '"': *o++ = '"'; break;
        case '\\': *o++ = '\\'; break;
        case '\b': *o++ = 'b'; break;
        case '\t': *o++ = 't'; break;
        case '\n': *o++ = 'n'; break;
        case '\f': *o++ = 'f'; break;
        case '\r': *o++ = 'r'; break;
        default:
            *o++ = 'u', *o++ = '0', *o++ = '0';
            *o++ = HEX[c >> 4], *o++ = HEX[c & 15];
        }
        p++;
    }
    *text = reinterpret_cast<const char *>(p);
    return uint32(o - out);
}

char *json_write_long_number(char *out, int64 value) {
    char digits[JSON_NUMBER_MAX];
    int n = 0;
    // Unsigned subtraction gives the lowest int64 its magnitude, 2^63; negating it as signed would
    // overflow.
    uint64 magnitude = value < 0 ? uint64(0) - uint64(value) : uint64(value);
    do {
        // Digits fill the array from its end: -305 stores 5, 0, 3, then the sign, and the last
        // four bytes are copied out unterminated.
        digits[sizeof digits - 1 - n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        digits[sizeof digits - 1 - n++] = '-';
    std::memcpy(out, digits + sizeof digits - n, size_t(n));
    return out + n;
}
