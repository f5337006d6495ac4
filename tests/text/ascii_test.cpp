// ASCII classes and case folding at the edges of each range, for signed and
// unsigned bytes alike: bytes from 0x80 up are in no class and fold to themselves.
#include "text/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every byte of a class, as a string of the bytes for which the test holds.
template <typename Test>
std::string members(Test test) {
    std::string s;
    for (int b = 0; b < 256; b++) {
        bool as_signed = test(static_cast<int>(static_cast<char>(b)));
        bool as_unsigned = test(b);
        EXPECT_EQ(as_signed, as_unsigned) << "byte " << b;
        if (as_unsigned)
            s += static_cast<char>(b);
    }
    return s;
}

TEST(Ascii, ClassesHoldExactlyTheirBytes) {
    const std::string digits = "0123456789";
    const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string lower = "abcdefghijklmnopqrstuvwxyz";
    EXPECT_EQ(members(ascii_is_blank), "\t ");
    EXPECT_EQ(members(ascii_is_space), "\t\n\r ");
    EXPECT_EQ(members(ascii_is_digit), digits);
    EXPECT_EQ(members(ascii_is_letter), upper + lower);
    EXPECT_EQ(members(ascii_is_alnum), digits + upper + lower);
    EXPECT_EQ(members(ascii_is_hex), digits + "ABCDEFabcdef");
}

TEST(Ascii, CaseFoldingTouchesOnlyAsciiLetters) {
    for (int b = 0; b < 256; b++) {
        char c = static_cast<char>(b);
        bool up = b >= 'A' && b <= 'Z';
        bool low = b >= 'a' && b <= 'z';
        EXPECT_EQ(ascii_lower(c), up ? static_cast<char>(b + 32) : c) << "byte " << b;
        EXPECT_EQ(ascii_lower(static_cast<unsigned char>(b)), up ? b + 32 : b) << "byte " << b;
        EXPECT_EQ(ascii_upper(c), low ? static_cast<char>(b - 32) : c) << "byte " << b;
    }
    EXPECT_TRUE(ascii_starts_nocase("HTTPS://x", "https://"));
    EXPECT_TRUE(ascii_starts_nocase("abc", ""));
    EXPECT_FALSE(ascii_starts_nocase("http", "https"));
    EXPECT_FALSE(ascii_starts_nocase("\xC9t\xE9", "\xE9t\xE9"));  // Latin-1 É is not é here
}

}  // namespace
