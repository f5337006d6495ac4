/*
 * Checks the UTF-8 primitives that read, write and skip one character. The reader moves a pointer
 * forward and never past a given end, and it answers U+FFFD for malformed input; the writer
 * answers the number of bytes it wrote; the skipper works on offsets into a text of known length.
 * Tables fix the results for chosen byte sequences, and a pass over the code points ties all three
 * functions together.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, ReadCharDecodesStrictly) {
    struct Case {
        std::string bytes;
        uint32 code;
        uint32 advance;  // bytes consumed
    };
    // The valid cases sit on the borders: E0 A0 80 is the first three-byte code, 0x800, and D7FF
    // and E000 enclose the surrogates. For bad input the advance decides how many replacements a
    // text gets: ED A0 80 is consumed whole and gives one, not three.
    const Case cases[] = {
        {"A", 'A', 1},
        {std::string("\0", 1), 0, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE0\xA0\x80", 0x800, 3},
        {"\xEF\xBF\xBF", 0xFFFF, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\xED\x9F\xBF", 0xD7FF, 3},
        {"\xEE\x80\x80", 0xE000, 3},
        // overlong forms, surrogates and values past U+10FFFF consume their sequence
        {"\xC0\x80", 0xFFFD, 2},
        {"\xC1\xBF", 0xFFFD, 2},
        {"\xE0\x9F\xBF", 0xFFFD, 3},
        {"\xF0\x8F\xBF\xBF", 0xFFFD, 4},
        {"\xED\xA0\x80", 0xFFFD, 3},
        {"\xED\xBF\xBF", 0xFFFD, 3},
        {"\xF4\x90\x80\x80", 0xFFFD, 4},
        {"\xF7\xBF\xBF\xBF", 0xFFFD, 4},
        // bad leads consume one byte
        {"\x80", 0xFFFD, 1},
        {"\xBF\x80", 0xFFFD, 1},
        {"\xF8\x88\x80\x80\x80", 0xFFFD, 1},
        {"\xFF", 0xFFFD, 1},
        // cut short: the position stays on the byte that cut it
        {"\xE2\x82" "A", 0xFFFD, 2},
        {"\xC3" "A", 0xFFFD, 1},
        {"\xF0\x9F\x98" "\xC3\xA9", 0xFFFD, 3},
        {"\xE2\x82", 0xFFFD, 2},
        {"\xC3", 0xFFFD, 1},
    };
    for (const Case &c : cases) {
        const char *pos = c.bytes.data();
        uint32 code = utf8_read_char(&pos, c.bytes.data() + c.bytes.size());
        EXPECT_EQ(code, c.code) << testing::PrintToString(c.bytes);
        EXPECT_EQ(pos - c.bytes.data(), static_cast<ptrdiff_t>(c.advance))
            << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8, ReadCharStopsAtTheGivenEnd) {
    const char text[] = "\xC3\xA9";
    const char *pos = text;
    EXPECT_EQ(utf8_read_char(&pos, text + 1), 0xFFFDu);  // end cuts the sequence
    EXPECT_EQ(pos, text + 1);
    // A read at the end answers U+FFFD without moving, so a loop must compare the position with
    // the end; waiting for a special code would never finish.
    EXPECT_EQ(utf8_read_char(&pos, text + 1), 0xFFFDu);  // at the end: no move
    EXPECT_EQ(pos, text + 1);
}

TEST(Utf8, EveryCodePointRoundTrips) {
    for (uint32 code = 0; code <= 0x10FFFF; code++) {
        // Surrogates have no valid UTF-8 form, and the reader answers U+FFFD for them, so they
        // cannot round-trip.
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        char out[4];
        int n = utf8_write_char(code, out);
        int expected = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        ASSERT_EQ(n, expected) << code;
        const char *pos = out;
        ASSERT_EQ(utf8_read_char(&pos, out + n), code);
        ASSERT_EQ(pos, out + n);
        // Skipping from the first byte must land exactly behind the character, in agreement with
        // the writer's count.
        ASSERT_EQ(utf8_skip_char(out, 0, static_cast<uint32>(n)), static_cast<uint32>(n));
    }
}

// Fixed bytes catch an error that the writer and reader share, which a round trip would hide.
// 0x20AC splits into the bits 0010, 000010 and 101100, giving E2 82 AC.
TEST(Utf8, WriteCharLayout) {
    char out[4];
    ASSERT_EQ(utf8_write_char(0x20AC, out), 3);
    EXPECT_EQ(std::string(out, 3), "\xE2\x82\xAC");
    ASSERT_EQ(utf8_write_char(0x1F600, out), 4);
    EXPECT_EQ(std::string(out, 4), "\xF0\x9F\x98\x80");
}

TEST(Utf8, SkipCharPositions) {
    struct Case {
        std::string text;
        uint32 pos;
        uint32 next;
    };
    const std::string mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    // The characters of the mixed text start at 0, 1, 3, 6 and 10, and its length is 11. A skip
    // steps over one byte and then over continuation bytes, which is why offset 2, inside a
    // character, leads to 3.
    const Case cases[] = {
        {mixed, 0, 1},
        {mixed, 1, 3},
        {mixed, 3, 6},
        {mixed, 6, 10},
        {mixed, 10, 11},
        {mixed, 11, 11},  // at the length: unchanged
        {mixed, 20, 20},  // past it: unchanged
        {mixed, 2, 3},    // from inside a character, to the next start
        {"\x80\x80\x80" "b", 0, 3},
        {"\xE2\x82", 0, 2},  // never past the length
        {"", 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(utf8_skip_char(c.text.data(), c.pos, static_cast<uint32>(c.text.size())), c.next)
            << testing::PrintToString(c.text) << " at " << c.pos;
}

}  // namespace
