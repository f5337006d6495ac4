// Latin-1 and Latin-5 against UTF-8, with a transliteration table for the
// characters neither 8-bit set has.
#include "text/charset.h"

#include "exec/exec.h"
#include "locale/locale.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace {

// The six bytes where Latin-5 has Turkish letters instead of Latin-1's.
struct Latin5Letter {
    // The 8-bit value; the same number is also the code point of the Latin-1 character that loses
    // its place, so 0xF0 is U+011F here while U+00F0 has no byte at all in Latin-5.
    unsigned char byte;
    uint32 code;
};

// Both conversion directions scan this one table, so a change here alters reading and writing
// together. No byte may be 0, because utf8_to_legacy uses 0 to mean that no entry matched.
const Latin5Letter LATIN5_LETTERS[] = {
    {0xD0, 0x011E}, {0xDD, 0x0130}, {0xDE, 0x015E},
    {0xF0, 0x011F}, {0xFD, 0x0131}, {0xFE, 0x015F},
};

struct Transliteration {
    uint32 code;
    const char *text;
};

// Searched in order; the first match wins.
const Transliteration TRANSLITERATIONS[] = {
    {0x011E, "G"}, {0x011F, "g"}, {0x0130, "I"}, {0x0131, "i"}, {0x015E, "S"}, {0x015F, "s"},
    {0x2010, "-"}, {0x2011, "-"}, {0x2012, "-"}, {0x2013, "-"}, {0x2014, "-"}, {0x2015, "-"},
    {0x2212, "-"},
    {0x2018, "'"}, {0x2019, "'"}, {0x201A, "'"}, {0x2032, "'"},
    {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""}, {0x2033, "\""},
    {0x2026, "..."},
    {0x2022, "*"}, {0x25CF, "*"},
    {0x2023, ">"},
    {0x25E6, "o"},
    {0x25AA, "-"}, {0x25AB, "-"},
    {0x25A0, "#"},
    {0x25B8, ">"}, {0x25BA, ">"},
    {0x2605, "*"}, {0x2606, "*"},
    {0x2713, "v"}, {0x2714, "v"}, {0x2705, "v"},
    {0x2611, "[x]"},
    {0x2717, "x"}, {0x2718, "x"}, {0x274C, "x"},
    {0x2612, "[x]"},
    {0x2610, "[ ]"},
    {0x21AA, ">"},
    {0x21A9, "^"},
    {0x25B6, ">"},
    {0x25BC, "v"},
    {0x2190, "<-"},
    {0x2192, "->"},
    {0x2194, "<->"},
    {0x21D2, "=>"},
    {0x2264, "<="},
    {0x2265, ">="},
    {0x2260, "!="},
    {0x2248, "~"},
    {0x20AC, "EUR"},
    {0x2122, "(TM)"},
    {0x2002, " "}, {0x2003, " "}, {0x2009, " "}, {0x202F, " "},
    {0x200B, ""}, {0x200C, ""}, {0x200D, ""}, {0xFE0F, ""}, {0xFEFF, ""},
};

// Adding or dropping an entry stops the build until this count is changed too.
static_assert(sizeof TRANSLITERATIONS / sizeof TRANSLITERATIONS[0] == 65);

// The result is never null, and it may be longer than the UTF-8 it replaces: U+2122 takes three
// bytes and becomes the four of "(TM)".
const char *transliterate(uint32 code) {
    for (const Transliteration &t : TRANSLITERATIONS)
        if (t.code == code)
            return t.text;
    return "?";
}


// Names are plain ASCII, so ASCII case folding is all the comparison needs.
bool same_name(const char *a, const char *b) {
    for (; *a && *b; a++, b++)
        if (ascii_upper(*a) != ascii_upper(*b))
            return false;
    // The loop ends at the first terminator, so the names agree only if both ended there. "LATIN1"
    // against "LATIN10" leaves 0 against '0' and fails.
    return *a == *b;
}

}  // namespace

const char *charset_name(int32 charset) {
    return charset == 1 ? "LATIN5" : "LATIN1";
}

// Null is answered before any comparison, because same_name reads through both pointers.
int32 charset_from_name(const char *name) {
    if (!name)
        return -1;
    if (same_name(name, "LATIN1") || same_name(name, "ISO-8859-1"))
        return 0;
    if (same_name(name, "LATIN5") || same_name(name, "ISO-8859-9"))
        return 1;
    return -1;
}

int32 charset_from_locale(void) {
    // Each failed step below leaves this 0, so the caller gets Latin-1 without an error to handle.
    int32 charset = 0;
    Library *base = IExec->OpenLibrary("locale.library", 38);
    if (!base)
        return 0;
    LocaleIFace *ilocale =
        reinterpret_cast<LocaleIFace *>(IExec->GetInterface(base, "main", 1, nullptr));
    if (ilocale) {
        Locale *locale = ilocale->OpenLocale(nullptr);
        if (locale) {
            if (locale->loc_LanguageName) {
                // Only the first byte decides. The cast matters where char is signed: 0xFC and
                // 0xDC would otherwise be negative and match no case label. An empty name gives
                // the terminator and lands in default.
                switch (static_cast<unsigned char>(locale->loc_LanguageName[0])) {
                case 't': case 'T':
                case 'u': case 'U': case 0xFC: case 0xDC:
                case 'r': case 'R':
                case 'k': case 'K':
                    charset = 1;
                    break;
                default:
                    break;
                }
            }
            // What was opened is released in reverse order: the locale while its interface still
            // exists, then the interface, then the library.
            ilocale->CloseLocale(locale);
        }
        IExec->DropInterface(reinterpret_cast<Interface *>(ilocale));
    }
    IExec->CloseLibrary(base);
    return charset;
}

int utf8_to_legacy(int32 charset, const char *text, uint32 len, StrBuf *out) {
    // The length before the call is the rollback point for a failure halfway through.
    uint32 start = out->len;
    // The first test keeps start + len + 1 within 32 bits. The reserve is an estimate, not a
    // bound, since a transliteration can be longer than its source; the appends below still grow
    // the string when needed.
    if (len > UINT32_MAX - 1 - start || !strbuf_reserve(out, start + len))
        return 0;
    const char *p = text;
    const char *end = text + len;
    while (p < end) {
        unsigned char c = static_cast<unsigned char>(*p);
        int ok;
        if (c < 0x80) {
            p++;
            // A dropped carriage return counts as success, so CR LF comes out as LF alone.
            ok = c == '\r' || strbuf_append_char(out, static_cast<char>(c));
        } else {
            // With p before end this moves p by at least one byte, so the loop always finishes.
            // Malformed input arrives as U+FFFD, which is in neither set and becomes "?".
            uint32 code = utf8_read_char(&p, end);
            const char *replacement = nullptr;
            char byte = 0;
            // Latin-5 has three outcomes. U+011F matches a code and becomes byte 0xF0; U+00F0
            // matches a byte that now means something else, so it is transliterated; U+00E7
            // matches nothing and goes out unchanged as 0xE7.
            if (charset == 1) {
                for (const Latin5Letter &l : LATIN5_LETTERS) {
                    if (l.code == code)
                        byte = static_cast<char>(l.byte);
                    else if (l.byte == code)
                        replacement = transliterate(code);
                }
            }
            // The replacement has to be tested before the 0xFF range. Otherwise U+00F0 would be
            // written as byte 0xF0 and read back as U+011F.
            if (byte)
                ok = strbuf_append_char(out, byte);
            else if (replacement)
                ok = strbuf_append_cstr(out, replacement);
            else if (code <= 0xFF)
                ok = strbuf_append_char(out, static_cast<char>(code));
            else
                ok = strbuf_append_cstr(out, transliterate(code));
        }
        if (!ok) {
            strbuf_truncate(out, start);
            return 0;
        }
    }
    return 1;
}

int legacy_to_utf8(int32 charset, const char *text, uint32 len, StrBuf *out) {
    uint32 start = out->len;
    // This covers pure ASCII exactly. Each byte from 0x80 up becomes two bytes of UTF-8, so the
    // result can reach twice len and the appends grow the string further.
    if (len > UINT32_MAX - 1 - start || !strbuf_reserve(out, start + len))
        return 0;
    for (uint32 i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        int ok;
        if (c < 0x80) {
            // ASCII passes unchanged, carriage returns included, unlike in utf8_to_legacy.
            ok = strbuf_append_char(out, static_cast<char>(c));
        } else {
            // A Latin-1 byte is its own code point. For Latin-5 only the table's bytes differ:
            // 0xFD becomes U+0131, while 0xE7 stays U+00E7.
            uint32 code = c;
            if (charset == 1)
                for (const Latin5Letter &l : LATIN5_LETTERS)
                    if (l.byte == c)
                        code = l.code;
            char bytes[4];
            ok = strbuf_append(out, bytes, static_cast<uint32>(utf8_write_char(code, bytes)));
        }
        if (!ok) {
            strbuf_truncate(out, start);
            return 0;
        }
    }
    return 1;
}
