#include "text/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

// The quoted form, written in pieces into room bytes at a time.
std::string escaped(const std::string &bytes, uint32 room = 4096) {
    std::string s = "\"";
    std::vector<char> out(room);
    const char *p = bytes.data(), *end = p + bytes.size();
    while (p < end) {
        uint32 n = json_escape_some(out.data(), room, &p, end);
        EXPECT_GT(n, 0u);
        if (n == 0)
            break;
        s.append(out.data(), n);
    }
    return s + "\"";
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
        for (uint32 room : {JSON_ESCAPE_STEP, JSON_ESCAPE_STEP + 1, 4096u})
            EXPECT_EQ(escaped(c, room), reference(c)) << testing::PrintToString(c) << " in " << room;
}

TEST(Json, RandomBytesEscapeAsTheReferenceWriter) {
    std::mt19937 random(15);
    // Bytes drawn mostly from the ranges where UTF-8 sequences begin and end.
    const unsigned char pool[] = {'a', '"', '\\', 0x00, 0x0A, 0x1F, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                  0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0,
                                  0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 20000; round++) {
        std::string bytes(random() % 12, ' ');
        for (char &b : bytes)
            b = char(pool[random() % sizeof pool]);
        uint32 room = JSON_ESCAPE_STEP + random() % 8;
        ASSERT_EQ(escaped(bytes, room), reference(bytes)) << testing::PrintToString(bytes) << " in " << room;
    }
}

TEST(Json, NumbersInDecimal) {
    const int64 cases[] = {0, 7, 9, 10, 99, 100, -1, -10, 255, 65535, -32768, INT64_MAX, INT64_MIN};
    for (int64 v : cases) {
        char out[JSON_NUMBER_MAX];
        EXPECT_EQ(std::string(out, json_write_number(out, v)), nlohmann::json(v).dump()) << v;
    }
}

}  // namespace
