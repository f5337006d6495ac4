/*
 * Pins down the growth, contents and ownership of StrBuf, a byte string with the fields data, len
 * and cap. A string goes through strbuf_init, some appends and strbuf_free, and the tests read the
 * fields directly between these steps. One rule runs through the sizes: the block also holds an
 * ending zero byte that len does not count, so 63 bytes fit in 64 and 64 bytes do not. The failure
 * tests make the host refuse an allocation and compare the fields with those saved before.
 */
#include "text/strbuf.h"

#include "host/host.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Works on a string without a block too, since strbuf_cstr then gives "" and len is 0.
std::string contents(const StrBuf &sb) {
    return std::string(strbuf_cstr(&sb), sb.len);
}

TEST(StrBuf, FreshStringIsEmptyAndHasNoBlock) {
    StrBuf sb;
    strbuf_init(&sb);
    EXPECT_EQ(sb.data, nullptr);
    EXPECT_EQ(sb.len, 0u);
    EXPECT_EQ(sb.cap, 0u);
    EXPECT_STREQ(strbuf_cstr(&sb), "");
    strbuf_free(&sb);  // harmless on a string never used
    EXPECT_EQ(sb.data, nullptr);
}

TEST(StrBuf, CapacityIs64TimesAPowerOfTwo) {
    struct Case {
        std::vector<uint32> appends;  // sizes of successive appends
        uint32 cap;
    };
    // The capacity is the smallest such size above the length. Four appends of 64 go 128, 256,
    // 256, 512, as the last needs 257 bytes. Even an append of no bytes takes the first block of
    // 64.
    const Case cases[] = {
        {{0}, 64}, {{1}, 64}, {{63}, 64}, {{64}, 128}, {{63, 1}, 128},
        {{200}, 256}, {{127, 1}, 256}, {{1000}, 1024}, {{64, 64, 64, 64}, 512},
    };
    for (const Case &c : cases) {
        StrBuf sb;
        strbuf_init(&sb);
        std::string expected;
        for (uint32 n : c.appends) {
            // The letter depends on the length so far, so pieces of 64 start with "a", "m", "y"
            // and "k", and one written to the wrong place would show.
            std::string piece(n, static_cast<char>('a' + expected.size() % 26));
            ASSERT_EQ(strbuf_append(&sb, piece.data(), n), 1);
            expected += piece;
        }
        EXPECT_EQ(sb.cap, c.cap) << "after " << expected.size() << " bytes";
        EXPECT_EQ(contents(sb), expected);
        ASSERT_NE(sb.data, nullptr);
        EXPECT_EQ(sb.data[sb.len], 0);
        strbuf_free(&sb);
    }
}

TEST(StrBuf, CharAppendsGrowAtThe64thByte) {
    StrBuf sb;
    strbuf_init(&sb);
    for (int i = 0; i < 63; i++)
        ASSERT_EQ(strbuf_append_char(&sb, 'x'), 1);
    EXPECT_EQ(sb.cap, 64u);
    // The 64th character needs 65 bytes with the ending zero, which doubles the block.
    ASSERT_EQ(strbuf_append_char(&sb, 'y'), 1);
    EXPECT_EQ(sb.cap, 128u);
    EXPECT_EQ(contents(sb), std::string(63, 'x') + "y");
    strbuf_free(&sb);
}

TEST(StrBuf, EmbeddedZeroBytesAreCounted) {
    StrBuf sb;
    strbuf_init(&sb);
    ASSERT_EQ(strbuf_append(&sb, "a\0b", 3), 1);
    ASSERT_EQ(strbuf_append_char(&sb, 0), 1);
    EXPECT_EQ(sb.len, 4u);
    EXPECT_EQ(contents(sb), std::string("a\0b\0", 4));
    // A reader of the C string stops at the first zero byte; only len tells that four bytes are
    // held.
    EXPECT_STREQ(strbuf_cstr(&sb), "a");
    strbuf_free(&sb);
}

TEST(StrBuf, ClearTruncateAndFree) {
    StrBuf sb;
    strbuf_init(&sb);
    ASSERT_EQ(strbuf_append_cstr(&sb, std::string(100, 'q').c_str()), 1);
    EXPECT_EQ(sb.cap, 128u);

    // Truncating to the current length or beyond it changes nothing: 500 must not extend a string
    // of 100.
    strbuf_truncate(&sb, 100);
    strbuf_truncate(&sb, 500);
    EXPECT_EQ(sb.len, 100u);
    strbuf_truncate(&sb, 3);
    EXPECT_EQ(contents(sb), "qqq");
    EXPECT_EQ(sb.data[3], 0);

    // Clearing keeps the block for reuse, unlike strbuf_free below, which returns the fields to
    // their fresh state.
    strbuf_clear(&sb);
    EXPECT_EQ(sb.len, 0u);
    EXPECT_EQ(sb.cap, 128u);
    EXPECT_STREQ(strbuf_cstr(&sb), "");

    strbuf_free(&sb);
    EXPECT_EQ(sb.data, nullptr);
    EXPECT_EQ(sb.len, 0u);
    EXPECT_EQ(sb.cap, 0u);
}

TEST(StrBuf, AppendfFormatsAndCutsAt511) {
    StrBuf sb;
    strbuf_init(&sb);
    ASSERT_EQ(strbuf_appendf(&sb, "%s=%ld %02lX %02lX%%", "n", -42L, 10UL, 255UL), 1);
    EXPECT_EQ(contents(sb), "n=-42 0A FF%");

    std::string long_text(600, 'z');
    strbuf_clear(&sb);
    ASSERT_EQ(strbuf_append_cstr(&sb, "<"), 1);
    // The limit counts the output of one call and not the whole string: "<" stays and 511 of the
    // 600 letters follow. A cut text still answers 1.
    ASSERT_EQ(strbuf_appendf(&sb, "%s", long_text.c_str()), 1);
    EXPECT_EQ(contents(sb), "<" + std::string(511, 'z'));
    strbuf_free(&sb);
}

TEST(StrBuf, AppendingItsOwnContentsSurvivesGrowth) {
    StrBuf sb;
    strbuf_init(&sb);
    ASSERT_EQ(strbuf_append_cstr(&sb, std::string(40, 'm').c_str()), 1);
    // The source lies in the block that growth replaces: 80 bytes and the zero exceed 64. The old
    // bytes must be read before that block is released.
    ASSERT_EQ(strbuf_append(&sb, sb.data, sb.len), 1);  // 80 bytes: the block moves
    EXPECT_EQ(contents(sb), std::string(80, 'm'));
    strbuf_free(&sb);
}

TEST(StrBuf, FailedAllocationLeavesTheStringUnchanged) {
    struct Case {
        const char *name;
        std::function<int(StrBuf *)> op;
    };
    const std::string big(100, 'b');
    // Each operation needs a new block in both starting states, otherwise the injected failure
    // would never be met.
    const Case cases[] = {
        {"reserve", [](StrBuf *sb) { return strbuf_reserve(sb, 64); }},
        {"append", [&](StrBuf *sb) { return strbuf_append(sb, big.data(), 100); }},
        {"append_cstr", [&](StrBuf *sb) { return strbuf_append_cstr(sb, big.c_str()); }},
        {"append_char", [](StrBuf *sb) { return strbuf_append_char(sb, '!'); }},
        {"appendf", [](StrBuf *sb) { return strbuf_appendf(sb, "%s", "xyz"); }},
    };
    for (const Case &c : cases) {
        // A fresh string, and one whose block is exactly full.
        for (uint32 prefill : {0u, 63u}) {
            SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(prefill));
            StrBuf sb;
            strbuf_init(&sb);
            std::string before(prefill, 'p');
            if (prefill) {
                ASSERT_EQ(strbuf_append(&sb, before.data(), prefill), 1);
            }
            // Saved to show that a failed growth keeps the very same block, not merely equal
            // contents.
            char *data = sb.data;
            uint32 cap = sb.cap;
            long live = host::live_allocations();

            host::fail_allocation_after(1);
            EXPECT_EQ(c.op(&sb), 0);
            host::fail_allocation_after(0);

            EXPECT_EQ(sb.data, data);
            EXPECT_EQ(sb.len, prefill);
            EXPECT_EQ(sb.cap, cap);
            EXPECT_EQ(contents(sb), before);
            EXPECT_EQ(host::live_allocations(), live);
            // The operation works once memory is back.
            EXPECT_EQ(c.op(&sb), 1);
            strbuf_free(&sb);
        }
    }
}

TEST(StrBuf, FreeReturnsEveryBlock) {
    long live = host::live_allocations();
    StrBuf sb;
    strbuf_init(&sb);
    for (int i = 0; i < 5000; i++)
        ASSERT_EQ(strbuf_append_char(&sb, static_cast<char>(i)), 1);
    EXPECT_EQ(sb.cap, 8192u);
    // Growing up to 8192 goes through several blocks, and each must be released as the next takes
    // over, which leaves one.
    EXPECT_EQ(host::live_allocations(), live + 1);
    strbuf_free(&sb);
    EXPECT_EQ(host::live_allocations(), live);
}

}  // namespace
