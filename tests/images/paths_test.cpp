// Local references resolved against the document's directory: schemes, escapes,
// character sets, "." and "..", limits and hostile bytes.
#include "images/paths.h"
#include "images/store.h"

#include "host/host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// One outcome of resolving a reference. The path stays empty when ok is 0, so the loops below can
// compare both fields on a refusal without a branch of their own.
struct Resolved {
    int ok;
    std::string path;
};

// Resolves one reference against a fresh store in which just the character set and the document
// directory are set. The reference goes in as pointer and length, so zero bytes inside it reach
// the resolver.
Resolved resolve(const char *dir, int32 charset, const std::string &ref, uint32 out_size = 512) {
    ImageStore store{};
    store.charset = charset;
    // The store starts zeroed and the copy stops one byte short of the field, so doc_dir stays
    // terminated even when the directory fills it.
    std::strncpy(store.doc_dir, dir, sizeof store.doc_dir - 1);
    // The buffer is 16 bytes longer than the size announced and filled with 0x55. If no terminator
    // is written within out_size, strlen runs on into the filler, ends at the string's own
    // terminator at the latest, and the length check fails.
    std::string out(out_size + 16, '\x55');
    int ok = resolve_local_path(&store, ref.data(), static_cast<uint32>(ref.size()), out.data(), out_size);
    if (!ok)
        return {0, ""};
    size_t len = std::strlen(out.c_str());
    EXPECT_LT(len, out_size) << ref;
    return {1, out.substr(0, len)};
}

// Escapes are decoded before the path is interpreted: "%2e%2e/a%2Fb.png" climbs one level and
// yields two components, and "a%3Ab" becomes "a:b", which replaces the directory. Going up stops
// at a volume name, so "../../a.png" from "Work:docs" gives "Work:a.png", while without a volume
// the extra steps stay as leading slashes.
TEST(ResolveLocalPath, Table) {
    struct Case {
        const char *dir;
        int32 charset;
        std::string ref;
        const char *want;  // null: no usable path
    } cases[] = {
        {"Work:docs", 0, "pics/My%20Photo.png", "Work:docs/pics/My Photo.png"},
        {"Work:docs", 0, "./pics//a.png", "Work:docs/pics/a.png"},
        {"Work:docs", 0, "../a.png", "Work:a.png"},
        {"Work:docs", 0, "../../a.png", "Work:a.png"},
        {"Work:docs/sub", 0, "../x/../../y.png", "Work:y.png"},
        {"Work:", 0, "../a.png", "Work:a.png"},
        {"", 0, "../a.png", "/a.png"},
        {"", 0, "../../a.png", "//a.png"},
        {"", 0, "a/b.png", "a/b.png"},
        {"docs", 0, "../../a.png", "/a.png"},
        {"Work:docs", 0, "a/../b.png", "Work:docs/b.png"},
        {"Work:docs", 0, "a/..", nullptr},
        {"Work:docs", 0, ".//./", nullptr},
        {"Work:docs", 0, "RAM:x.png", "RAM:x.png"},
        {"Work:docs", 0, "file:///RAM:x.png", "RAM:x.png"},
        {"Work:docs", 0, "file://RAM:x.png", "RAM:x.png"},
        {"Work:docs", 0, "file://pics/a.png", "Work:docs/pics/a.png"},
        {"Work:docs", 0, "File://RAM:x.png", "File://RAM:x.png"},
        {"Work:docs", 0, "file://", nullptr},
        {"Work:docs", 0, "file:///", nullptr},
        {"Work:docs", 0, "", nullptr},
        {"Work:docs", 0, "pic.png?v=2#top", "Work:docs/pic.png"},
        {"Work:docs", 0, "#top", nullptr},
        {"Work:docs", 0, "?q", nullptr},
        {"Work:docs", 0, "100%.png", "Work:docs/100%.png"},
        {"Work:docs", 0, "a%4", "Work:docs/a%4"},
        {"Work:docs", 0, "a%zz%41", "Work:docs/a%zzA"},
        {"Work:docs", 0, "%2e%2e/a%2Fb.png", "Work:a/b.png"},
        {"Work:docs", 0, "m\xC3\xBC" "de.png", "Work:docs/m\xFC" "de.png"},
        {"Work:docs", 0, "m%C3%BCde.png", "Work:docs/m\xFC" "de.png"},
        {"Work:docs", 1, "\xC4\x9F.png", "Work:docs/\xF0.png"},
        {"Work:docs", 0, "\xE2\x82\xAC.png", "Work:docs/EUR.png"},
        {"Work:docs", 0, "a\r.png", "Work:docs/a.png"},
        {"Work:docs", 0, "a%00.png", nullptr},
        {"Work:docs", 0, std::string("a\0b", 3), nullptr},
        {"Work:docs", 0, "a%3Ab", "a:b"},
    };
    for (const auto &c : cases) {
        Resolved r = resolve(c.dir, c.charset, c.ref);
        EXPECT_EQ(r.ok, c.want ? 1 : 0) << c.dir << " + " << c.ref;
        EXPECT_EQ(r.path, c.want ? c.want : "") << c.dir << " + " << c.ref;
    }
}

// The limits are tested in pairs on both sides of the edge. "Work:docs/a.png" has 15 characters
// and fits 16 bytes with its terminator; one letter more is refused. Leading parent steps need a
// spare byte: "/a" takes 3 with its terminator, yet 3 is refused and 4 is enough.
TEST(ResolveLocalPath, LengthLimits) {
    const std::string n253(253, 'n'), n252(252, 'n');
    struct Case {
        const char *dir;
        std::string ref;
        uint32 out_size;
        std::string want;  // empty: no usable path
    } cases[] = {
        // Names are cut to 255 bytes; a component that no longer fits is left out.
        {"Work:", n253, 512, "Work:" + n253},
        {"Work:", std::string(254, 'n'), 512, ""},
        {"Work:", std::string(300, 'n'), 512, ""},
        {"Work:", "a/" + n252, 512, "Work:a/" + n252},
        {"Work:", "a/" + n253, 512, "Work:a"},
        {"Work:", std::string(1000, 'x') + ":y", 512, ""},
        // The output buffer bounds every step; a path that does not fit whole
        // gives nothing rather than another file's name.
        {"Work:docs", "a.png", 16, "Work:docs/a.png"},
        {"Work:docs", "ab.png", 16, ""},
        {"Work:docs", "a", 9, ""},
        {"", "../a", 3, ""},
        {"", "../a", 4, "/a"},
        {"", "../../a", 4, ""},
        {"", "../../a", 5, "//a"},
        {"RAM:", "Work:long/name", 14, ""},
        {"RAM:", "Work:long/name", 15, "Work:long/name"},
    };
    for (const auto &c : cases) {
        Resolved r = resolve(c.dir, 0, c.ref, c.out_size);
        EXPECT_EQ(r.ok, c.want.empty() ? 0 : 1) << c.dir << " + " << c.ref.substr(0, 40);
        EXPECT_EQ(r.path, c.want) << c.dir << " + " << c.ref.substr(0, 40);
    }
    // A 255-character directory with a volume name of four letters. The comparison needs doc_dir
    // to hold 256 bytes, because the helper would cut the directory to a shorter field.
    std::string long_dir(255, 'd');
    long_dir[4] = ':';
    EXPECT_EQ(resolve(long_dir.c_str(), 0, "a.png").path, long_dir + "/a.png");
    // 256 bytes hold the directory and its terminator but not the added "/a.png".
    EXPECT_EQ(resolve(long_dir.c_str(), 0, "a.png", 256).ok, 0);
}

// Null pointers are refused, and so is a buffer of one byte, which has room for the terminator
// alone.
TEST(ResolveLocalPath, RefusesWhatCannotWork) {
    ImageStore store{};
    char out[64];
    EXPECT_EQ(resolve_local_path(nullptr, "a", 1, out, sizeof out), 0);
    EXPECT_EQ(resolve_local_path(&store, nullptr, 1, out, sizeof out), 0);
    EXPECT_EQ(resolve_local_path(&store, "a", 1, nullptr, 64), 0);
    EXPECT_EQ(resolve_local_path(&store, "a", 1, out, 1), 0);

    long before = host::live_allocations();
    // The failure is armed for this one call and switched off with 0 before the count is compared.
    host::fail_allocation_after(1);
    EXPECT_EQ(resolve_local_path(&store, "a.png", 5, out, sizeof out), 0);
    host::fail_allocation_after(0);
    EXPECT_EQ(host::live_allocations(), before);
}

// The main check sits in the resolve helper, whose length test runs on each accepted path. The
// seed is fixed, so a failing round can be repeated.
TEST(ResolveLocalPath, AnyBytesStayInBounds) {
    std::mt19937 rng(12);
    const char alphabet[] = "/.%:?#aZ09\xC3\xBC\xFF\r\n";
    for (int i = 0; i < 3000; i++) {
        // Lengths run from 0 to 599. About three bytes in four come from characters that matter to
        // the parser, and the rest can be any value, zero included.
        std::string ref(rng() % 600, ' ');
        for (auto &ch : ref)
            ch = rng() % 4 ? alphabet[rng() % (sizeof alphabet - 1)] : static_cast<char>(rng());
        const char *dir = i % 3 == 0 ? "" : i % 3 == 1 ? "Work:docs/sub" : "docs";
        // Sizes run from 1 to 300, so many paths hit the end of the buffer.
        Resolved r = resolve(dir, static_cast<int32>(i % 2), ref, 1 + rng() % 300);
        if (r.ok) {
            EXPECT_FALSE(r.path.empty());
        }
    }
}

}  // namespace
