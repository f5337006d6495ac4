/*
 * Checks conversion between UTF-8 and two single-byte charsets, index 0 for Latin-1 and index 1
 * for Latin-5, along with the lookup of their names. Two helpers run one conversion each through a
 * StrBuf of their own, and the case tables pair one source text with the result expected under
 * each charset. The later tests call the converters directly, because they need a buffer that
 * already holds text or an allocation that fails.
 */
#include "text/charset.h"

#include "host/host.h"
#include "text/strbuf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The result is built from out.len and not up to the first zero byte, so a text such as "a\0b"
// comes back with all three bytes.
std::string to_legacy(int32 charset, const std::string &utf8) {
    StrBuf out;
    strbuf_init(&out);
    EXPECT_EQ(utf8_to_legacy(charset, utf8.data(), static_cast<uint32>(utf8.size()), &out), 1);
    std::string result(strbuf_cstr(&out), out.len);
    strbuf_free(&out);
    return result;
}

std::string to_utf8(int32 charset, const std::string &legacy) {
    StrBuf out;
    strbuf_init(&out);
    EXPECT_EQ(legacy_to_utf8(charset, legacy.data(), static_cast<uint32>(legacy.size()), &out), 1);
    std::string result(strbuf_cstr(&out), out.len);
    strbuf_free(&out);
    return result;
}

// The two lookups treat the unknown differently: an index other than 1 is named "LATIN1", while an
// unknown name gives -1. Passing that -1 back to charset_name yields "LATIN1", so a caller has to
// test for it first.
TEST(Charset, Names) {
    EXPECT_STREQ(charset_name(0), "LATIN1");
    EXPECT_STREQ(charset_name(1), "LATIN5");
    EXPECT_STREQ(charset_name(2), "LATIN1");
    EXPECT_STREQ(charset_name(-1), "LATIN1");

    struct Case {
        const char *name;
        int32 charset;
    };
    // Names match whole and without regard to case: "LATIN10" and "LATIN1 " fail although they
    // begin with a known name.
    const Case cases[] = {
        {"LATIN1", 0}, {"latin1", 0}, {"ISO-8859-1", 0}, {"iso-8859-1", 0},
        {"LATIN5", 1}, {"Latin5", 1}, {"ISO-8859-9", 1}, {"iso-8859-9", 1},
        {"UTF-8", -1}, {"", -1}, {"LATIN", -1}, {"LATIN10", -1}, {"LATIN1 ", -1},
        {"ISO-8859-15", -1}, {"ISO8859-1", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(charset_from_name(c.name), c.charset) << c.name;
}

TEST(Charset, Utf8ToLegacy) {
    struct Case {
        std::string utf8;
        std::string latin1;
        std::string latin5;
    };
    // The charsets differ here in six letters: U+0130 is the byte 0xDD in Latin-5 but falls back
    // to a plain "I" in Latin-1. Carriage returns and zero-width characters vanish, and a
    // malformed sequence costs one "?" however many bytes it has, so E2 82 before "A" gives "?A".
    const Case cases[] = {
        {"plain ASCII", "plain ASCII", "plain ASCII"},
        {"\xC4\xB0stanbul", "Istanbul", "\xDDstanbul"},            // capital dotted I
        {"\xC4\x9F\xC4\x9E\xC5\x9F\xC5\x9E\xC4\xB1", "gGsSi", "\xF0\xD0\xFE\xDE\xFD"},
        {"\xC3\x9E\xC3\xB0\xC3\x90\xC3\x9D\xC3\xBD\xC3\xBE", "\xDE\xF0\xD0\xDD\xFD\xFE", "??????"},
        {"caf\xC3\xA9 \xC2\xA0\xC3\xBF", "caf\xE9 \xA0\xFF", "caf\xE9 \xA0\xFF"},
        {"a\r\nb\r", "a\nb", "a\nb"},
        {"x\xE2\x80\x8D" "y\xEF\xB8\x8Fz\xEF\xBB\xBF\xE2\x80\x8B\xE2\x80\x8C", "xyz", "xyz"},
        {"\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x98s\xE2\x80\x99", "\"q\" 's'", "\"q\" 's'"},
        {"a\xE2\x80\x94" "b\xE2\x88\x92" "c", "a-b-c", "a-b-c"},
        {"\xE2\x80\xA6\xE2\x82\xAC\xE2\x84\xA2", "...EUR(TM)", "...EUR(TM)"},
        {"\xE2\x98\x91\xE2\x98\x90\xE2\x98\x92", "[x][ ][x]", "[x][ ][x]"},
        {"\xE2\x86\x90\xE2\x86\x92\xE2\x86\x94\xE2\x87\x92", "<--><->=>", "<--><->=>"},
        {"\xE2\x89\xA4\xE2\x89\xA5\xE2\x89\xA0\xE2\x89\x88", "<=>=!=~", "<=>=!=~"},
        {"\xE2\x9C\x85\xE2\x9D\x8C\xE2\x96\xB6\xE2\x96\xBC", "vx>v", "vx>v"},
        {"a\xE2\x80\x89" "b\xE2\x80\xAF" "c", "a b c", "a b c"},
        {"\xF0\x9F\x98\x80 \xE4\xB8\xAD", "? ?", "? ?"},              // not representable
        {"\xC0\x80|\x80|\xE2\x82" "A|\xC3", "?|?|?A|?", "?|?|?A|?"},  // malformed
        {std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(to_legacy(0, c.utf8), c.latin1) << testing::PrintToString(c.utf8);
        EXPECT_EQ(to_legacy(1, c.utf8), c.latin5) << testing::PrintToString(c.utf8);
    }
    // Any index other than 1 converts as Latin-1.
    EXPECT_EQ(to_legacy(7, "\xC4\xB0"), "I");
}

TEST(Charset, LegacyToUtf8) {
    struct Case {
        std::string legacy;
        std::string latin1;
        std::string latin5;
    };
    // Carriage returns stay in this direction. The byte 0xDD becomes U+00DD (C3 9D) from Latin-1
    // and U+0130 (C4 B0) from Latin-5.
    const Case cases[] = {
        {"a\r\nb", "a\r\nb", "a\r\nb"},
        {"\xDD", "\xC3\x9D", "\xC4\xB0"},
        {"\xD0\xDE\xF0\xFD\xFE", "\xC3\x90\xC3\x9E\xC3\xB0\xC3\xBD\xC3\xBE",
         "\xC4\x9E\xC5\x9E\xC4\x9F\xC4\xB1\xC5\x9F"},
        {"\x80\xA0\xE9\xFF", "\xC2\x80\xC2\xA0\xC3\xA9\xC3\xBF", "\xC2\x80\xC2\xA0\xC3\xA9\xC3\xBF"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(to_utf8(0, c.legacy), c.latin1) << testing::PrintToString(c.legacy);
        EXPECT_EQ(to_utf8(1, c.legacy), c.latin5) << testing::PrintToString(c.legacy);
    }
}

// The carriage return is left out because legacy_to_utf8 keeps it and utf8_to_legacy drops it, so
// it could not come back.
TEST(Charset, EveryByteButCarriageReturnRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; b++)
        if (b != '\r')
            all += static_cast<char>(b);
    for (int32 charset : {0, 1})
        EXPECT_EQ(to_legacy(charset, to_utf8(charset, all)), all) << charset;
}

TEST(Charset, ConversionsAppendToExistingContents) {
    StrBuf out;
    strbuf_init(&out);
    ASSERT_EQ(strbuf_append_cstr(&out, "head:"), 1);
    // Each call writes after what is there: C4 B0 adds the byte DD, then FD adds C4 B1, and
    // "head:" stays in front.
    ASSERT_EQ(utf8_to_legacy(1, "\xC4\xB0", 2, &out), 1);
    ASSERT_EQ(legacy_to_utf8(1, "\xFD", 1, &out), 1);
    EXPECT_STREQ(strbuf_cstr(&out), "head:\xDD\xC4\xB1");
    strbuf_free(&out);
}

TEST(Charset, OutOfMemoryLeavesTheOutputUnchanged) {
    // Both texts outgrow the block reserved for their input length, so the
    // first allocation (the reserve) or the second (the growth) can fail.
    std::string marks;
    for (int i = 0; i < 20; i++)
        marks += "\xE2\x84\xA2";  // 60 bytes in, 80 out
    const std::string accents(40, '\xE9');  // 40 bytes in, 80 out
    for (long fail_at : {1L, 2L}) {
        for (int direction = 0; direction < 2; direction++) {
            StrBuf out;
            strbuf_init(&out);
            // Counted before the conversion, so that a block still live after strbuf_free shows up
            // as a difference.
            long live = host::live_allocations();
            host::fail_allocation_after(fail_at);
            int ok = direction == 0
                         ? utf8_to_legacy(0, marks.data(), static_cast<uint32>(marks.size()), &out)
                         : legacy_to_utf8(0, accents.data(), static_cast<uint32>(accents.size()), &out);
            // Zero switches the failure off, so that a count not used up cannot strike a later
            // allocation.
            host::fail_allocation_after(0);
            EXPECT_EQ(ok, 0) << "direction " << direction << ", failing allocation " << fail_at;
            // When the second allocation fails, part of the output may already be in the first
            // block; the length must still be back at 0.
            EXPECT_EQ(out.len, 0u);
            EXPECT_STREQ(strbuf_cstr(&out), "");
            strbuf_free(&out);
            EXPECT_EQ(host::live_allocations(), live);
        }
    }
}

}  // namespace
