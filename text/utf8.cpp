// Strict UTF-8: overlong forms, surrogates and values past U+10FFFF decode as U+FFFD.
#include "text/utf8.h"

namespace {

const uint32 REPLACEMENT = 0xFFFD;

inline bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

uint32 utf8_read_char(const char **pos, const char *end) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(*pos);
    const unsigned char *stop = reinterpret_cast<const unsigned char *>(end);
    if (p >= stop)
        return REPLACEMENT;
    unsigned char lead = *p++;
    if (lead < 0x80) {
        *pos = reinterpret_cast<const char *>(p);
        return lead;
    }
    int more;
    // minimum is the smallest value that needs this many bytes. It exposes overlong forms: C0 AF
    // yields 0x2F, below 0x80.
    uint32 value, minimum;
    if ((lead & 0xE0) == 0xC0) {
        more = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        *pos = reinterpret_cast<const char *>(p);
        return REPLACEMENT;
    }
    for (; more > 0; more--) {
        // The offending byte is not consumed, so in E2 82 41 the "A" survives as the next
        // character.
        if (p >= stop || !is_continuation(*p)) {
            *pos = reinterpret_cast<const char *>(p);
            return REPLACEMENT;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        value = (value << 6) | (*p++ & 0x3F);
    }
    *pos = reinterpret_cast<const char *>(p);
    // Tested after the whole sequence is consumed, so ED A0 80 gives one U+FFFD here, whereas the
    // stricter second-byte check in json.cpp gives three.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return REPLACEMENT;
    return value;
}

// The code point is not checked: a surrogate would be encoded as it stands, so callers replace it
// first. No terminator is written.
int utf8_write_char(uint32 code, char *out) {
    unsigned char *o = reinterpret_cast<unsigned char *>(out);
    if (code < 0x80) {
        o[0] = static_cast<unsigned char>(code);
        return 1;
    }
    if (code < 0x800) {
        // The lead byte takes the bits above the low six: 0x11F becomes C4 9F.
        o[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 3;
    }
    o[0] = static_cast<unsigned char>(0xF0 | ((code >> 18) & 0x07));
    o[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 4;
}

// Nothing is decoded or validated. A run of stray continuation bytes is passed in one step, while
// utf8_read_char would report each of them separately.
uint32 utf8_skip_char(const char *text, uint32 pos, uint32 len) {
    if (pos >= len)
        return pos;
    pos++;
    while (pos < len && is_continuation(static_cast<unsigned char>(text[pos])))
        pos++;
    return pos;
}
