// ASCII character classes and case folding for the parsers and name
// comparisons of every layer. Bytes from 0x80 up belong to no class and fold
// to themselves, so UTF-8 text passes through unchanged.
#pragma once

constexpr bool ascii_is_blank(int c) { return c == ' ' || c == '\t'; }
constexpr bool ascii_is_space(int c) { return ascii_is_blank(c) || c == '\n' || c == '\r'; }
constexpr bool ascii_is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool ascii_is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool ascii_is_alnum(int c) { return ascii_is_letter(c) || ascii_is_digit(c); }
inline bool ascii_is_hex(int c) {
    return ascii_is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Value of a hexadecimal digit, -1 for any other byte.
inline int ascii_hex_value(int c) {
    if (ascii_is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }
inline unsigned char ascii_lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 0x20) : c;
}
inline int ascii_lower(int c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }
inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// Whether the byte is one of the zero-terminated set's (never the terminator).
inline bool ascii_in_set(unsigned char c, const char *set) {
    for (; *set; set++)
        if (c == static_cast<unsigned char>(*set))
            return true;
    return false;
}

// Whether text starts with prefix (zero-terminated), without regard to ASCII case.
inline bool ascii_starts_nocase(const char *text, const char *prefix) {
    for (; *prefix; text++, prefix++)
        if (ascii_lower(*text) != ascii_lower(*prefix))
            return false;
    return true;
}
