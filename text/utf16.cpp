// UTF-16 to UTF-8.
#include "text/utf16.h"

#include "text/utf8.h"

namespace {

const uint32 REPLACEMENT = 0xFFFD;

inline uint32 unit_at(const unsigned char *p, bool big_endian) {
    return big_endian ? (uint32(p[0]) << 8 | p[1]) : (uint32(p[1]) << 8 | p[0]);
}

}  // namespace

int utf16_to_utf8(const char *data, uint32 len, bool big_endian, StrBuf *out) {
    // At most three bytes per two, plus a replaced odd byte.
    uint64 need = uint64(out->len) + uint64(len / 2) * 3 + 3;
    // The sum is 64-bit so that it cannot wrap. Reserving the worst case here is what permits the
    // unchecked writes through o below; a surrogate pair turns four bytes into four, within the
    // bound.
    if (need >= UINT32_MAX || !strbuf_reserve(out, uint32(need)))
        return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *end = p + (len & ~1u);
    // Taken after the reserve, which may have moved the block.
    char *o = out->data + out->len;
    while (p < end) {
        uint32 code = unit_at(p, big_endian);
        p += 2;
        // A high surrogate in the last unit has no partner to read and falls through to the
        // replacement.
        if (code >= 0xD800 && code <= 0xDBFF && p < end) {
            uint32 low = unit_at(p, big_endian);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The second unit is consumed
                // only when it completes a pair; otherwise the next round decodes it by itself.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                p += 2;
            }
        }
        // A joined pair is at least 0x10000 by now, so only unpaired surrogates are caught.
        if (code >= 0xD800 && code <= 0xDFFF)
            code = REPLACEMENT;
        o += utf8_write_char(code, o);
    }
    if (len & 1)
        o += utf8_write_char(REPLACEMENT, o);
    // The length changes only once everything is written.
    out->len = uint32(o - out->data);
    out->data[out->len] = 0;
    return 1;
}
