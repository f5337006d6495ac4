// JSON string escaping with strict UTF-8 checking.
#include "text/json.h"

namespace {

// Three bytes without the terminator; json_append_string passes that length as a literal, so the
// two must change together.
const char REPLACEMENT[] = "\xEF\xBF\xBD";
const char HEX[] = "0123456789abcdef";

// Length of the longest well-formed prefix of a UTF-8 sequence at p (1 to 4;
// the whole character when complete), and whether it is complete.
uint32 utf8_prefix(const unsigned char *p, const unsigned char *end, bool &complete) {
    unsigned char lead = p[0];
    uint32 need;
    // The second byte is narrowed for four leads: 0xE0 and 0xF0 exclude overlong forms, 0xED
    // excludes surrogates, and 0xF4 excludes values past U+10FFFF. Later bytes use the full 0x80
    // to 0xBF range.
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
        // A stray continuation byte, 0xC0, 0xC1 or anything from 0xF5 up can start no character,
        // so it is consumed alone.
        complete = false;
        return 1;
    }
    uint32 n = 1;
    // The byte that does not fit is left uncounted for the caller to look at afresh: E2 82 41
    // gives 2 and incomplete, and 41 is then read as "A".
    for (; n < need && p + n < end; n++) {
        unsigned char c = p[n];
        if (n == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF))
            break;
    }
    complete = n == need;
    return n;
}

}  // namespace

int json_append_string(StrBuf *out, const char *text, uint32 len) {
    uint32 old_len = out->len;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + len;
    int ok = strbuf_append_char(out, '"');
    while (ok && p < end) {
        // Bytes that need no escape are gathered and appended in one call. 0x7F belongs to such a
        // run.
        const unsigned char *run = p;
        while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
            p++;
        if (p > run)
            ok = strbuf_append(out, run, uint32(p - run));
        if (!ok || p == end)
            break;
        unsigned char c = *p;
        if (c >= 0x80) {
            bool complete;
            uint32 n = utf8_prefix(p, end, complete);
            ok = complete ? strbuf_append(out, p, n) : strbuf_append(out, REPLACEMENT, 3);
            // n is at least 1, so malformed input still moves forward, with one replacement for
            // each ill-formed prefix.
            p += n;
            continue;
        }
        char escape[6] = {'\\', 0, 0, 0, 0, 0};
        uint32 n = 2;
        switch (c) {
        case '"': escape[1] = '"'; break;
        case '\\': escape[1] = '\\'; break;
        case '\b': escape[1] = 'b'; break;
        case '\t': escape[1] = 't'; break;
        case '\n': escape[1] = 'n'; break;
        case '\f': escape[1] = 'f'; break;
        case '\r': escape[1] = 'r'; break;
        default:
            escape[1] = 'u', escape[2] = '0', escape[3] = '0';
            escape[4] = HEX[c >> 4], escape[5] = HEX[c & 15];
            n = 6;
        }
        ok = strbuf_append(out, escape, n);
        p++;
    }
    if (ok)
        ok = strbuf_append_char(out, '"');
    // A failure at any append removes the opening quote and everything after it.
    if (!ok)
        strbuf_truncate(out, old_len);
    return ok;
}

int json_append_number(StrBuf *out, int64 value) {
    char digits[24];
    int n = 0;
    // Negating in unsigned arithmetic also works for the smallest int64, whose positive
    // counterpart does not fit the signed type.
    uint64 magnitude = value < 0 ? uint64(0) - uint64(value) : uint64(value);
    do {
        // Digits are stored from the end of the buffer backwards, so no reversal is needed: -120
        // fills the last four places with "-120". The loop runs once even for 0, which gives "0".
        // At most 19 digits and a sign fit easily in 24 bytes.
        digits[sizeof digits - 1 - n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        digits[sizeof digits - 1 - n++] = '-';
    return strbuf_append(out, digits + sizeof digits - n, uint32(n));
}
