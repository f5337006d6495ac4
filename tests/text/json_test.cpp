/*
 * Checks JSON string escaping and number output against nlohmann::json, so the expected texts are
 * computed and not written out. The same bytes go through escaped() and reference(), first for
 * chosen edge cases and then for random strings.
 */
#include "text/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>

namespace {

std::string escaped(const std::string &bytes) {
    StrBuf out;
    strbuf_init(&out);
    EXPECT_EQ(json_append_string(&out, bytes.data(), uint32(bytes.size())), 1);
    // The data pointer is null while no block is held, and std::string must not be built from a
    // null pointer.
    std::string s(out.data ? out.data : "", out.len);
    strbuf_free(&out);
    return s;
}

// The writer the dump was first built on; its output is the reference.
std::string reference(const std::string &bytes) {
    // The arguments ask for one line without indentation, leave non-ASCII characters as UTF-8, and
    // put U+FFFD in place of invalid bytes, where the default handler would throw.
    return nlohmann::json(bytes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(Json, StringsEscapeAsTheReferenceWriter) {
    const std::string cases[] = {
        "", "plain", "quote \" and \\ backslash", std::string("nul \0 byte", 10),
        "\b\t\n\f\r\x01\x1F\x7F", "caf\xC3\xA9 \xF0\x9F\x98\x80",
        // overlong forms, surrogates and values past U+10FFFF
        "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF",
        "\xF4\x90\x80\x80", "\xF5\x80", "\xFF\xFE",
        // sequences cut short, inside and at the end
        "\xE2\x82x", "\xF0\x9F\x98", "a\xC3", "\xE2\x82", "\x80\x80\xBF",
        "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
    };
    for (const std::string &c : cases)
        EXPECT_EQ(escaped(c), reference(c)) << testing::PrintToString(c);
}

TEST(Json, RandomBytesEscapeAsTheReferenceWriter) {
    // The fixed seed gives the same strings on every run, so a failure can be repeated.
    std::mt19937 random(15);
    // Bytes drawn mostly from the ranges where UTF-8 sequences begin and end.
    const unsigned char pool[] = {'a', '"', '\\', 0x00, 0x0A, 0x1F, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                  0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0,
                                  0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 20000; round++) {
        // Lengths run from 0 to 11, so sequences are often cut off by the end of the string.
        std::string bytes(random() % 12, ' ');
        for (char &b : bytes)
            b = char(pool[random() % sizeof pool]);
        ASSERT_EQ(escaped(bytes), reference(bytes)) << testing::PrintToString(bytes);
    }
}

TEST(Json, NumbersInDecimal) {
    // INT64_MIN is the hard case: its magnitude does not fit in an int64, so it cannot be negated
    // first.
    const int64 cases[] = {0, 7, -1, 255, 65535, -32768, INT64_MAX, INT64_MIN};
    for (int64 v : cases) {
        StrBuf out;
        strbuf_init(&out);
        ASSERT_EQ(json_append_number(&out, v), 1);
        EXPECT_EQ(std::string(out.data, out.len), nlohmann::json(v).dump()) << v;
        strbuf_free(&out);
    }
}

}  // namespace
