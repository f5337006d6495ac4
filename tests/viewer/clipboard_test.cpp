// Text put on clipboard unit 0: character-set conversion, the FTXT form's
// bytes, and failures that must leave the previous clip alone.
#include "viewer/clipboard.h"

#include "host/host.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

class Clipboard : public ::testing::Test {
protected:
    TempRoot root;

    std::string clip() {
        std::string text;
        EXPECT_TRUE(host::read_clipboard(0, text));
        return text;
    }
    std::string raw() {
        std::ifstream in(root.host("CLIPS:0"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(Clipboard, ConvertsToTheSettingsCharacterSet) {
    struct Case {
        int32 charset;
        std::string utf8;
        std::string bytes;
    } cases[] = {
        {0, "5 \xE2\x82\xAC", "5 EUR"},
        {1, "\xC4\x9F", "\xF0"},
        {0, "gr\xC3\xBC\xC3\x9F", "gr\xFC\xDF"},
        {0, "a\r\nb\r\n", "a\nb\n"},
        {0, "", ""},
        {1, "\xC4\xB1\xC5\x9F", "\xFD\xFE"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(clipboard_put_text(c.charset, c.utf8.data(), static_cast<uint32>(c.utf8.size())), 1)
            << c.utf8;
        EXPECT_EQ(clip(), c.bytes) << c.utf8;
    }
}

TEST_F(Clipboard, WritesOneFormWithOneChrsChunk) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::string file;
    } cases[] = {
        {"", "FORM\0\0\0\x0c" "FTXTCHRS\0\0\0\0"s},
        {"abc", "FORM\0\0\0\x10" "FTXTCHRS\0\0\0\x03" "abc\0"s},
        {"ab", "FORM\0\0\0\x0e" "FTXTCHRS\0\0\0\x02" "ab"s},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(clipboard_write_bytes(c.text.data(), static_cast<uint32>(c.text.size())), 1);
        EXPECT_EQ(raw(), c.file) << c.text;
    }
    std::string big(100000, 'x');
    ASSERT_EQ(clipboard_write_bytes(big.data(), static_cast<uint32>(big.size())), 1);
    EXPECT_EQ(clip(), big);
}

// The desktop's clipboard gets the exact text, the unit its 8-bit form, and
// only while the unit holds the clip that text came with.
TEST_F(Clipboard, TheDesktopGetsTheUtf8TextOfTheClipInTheUnit) {
    const std::string text = "\xE2\x80\x9CHi\xE2\x80\x9D \xF0\x9F\x98\x80 5 \xE2\x82\xAC caf\xC3\xA9";
    ASSERT_EQ(clipboard_put_text(0, text.data(), static_cast<uint32>(text.size())), 1);
    EXPECT_EQ(clip(), "\"Hi\" ? 5 EUR caf\xE9");
    std::string desktop;
    EXPECT_TRUE(host::desktop_clipboard_text(0, desktop));
    EXPECT_EQ(desktop, text);

    // A failed write leaves both as they were.
    host::set_library_absent("clipboard.device", true);
    EXPECT_EQ(clipboard_put_text(0, "new", 3), 0);
    host::set_library_absent("clipboard.device", false);
    EXPECT_TRUE(host::desktop_clipboard_text(0, desktop));
    EXPECT_EQ(desktop, text);

    // Bytes written as they are, or a clip another program stored, come without one.
    ASSERT_EQ(clipboard_write_bytes("raw", 3), 1);
    EXPECT_FALSE(host::desktop_clipboard_text(0, desktop));
    ASSERT_EQ(clipboard_put_text(0, text.data(), static_cast<uint32>(text.size())), 1);
    std::string form = raw();
    form.back() = 'x';
    std::ofstream(root.host("CLIPS:0"), std::ios::binary) << form;
    EXPECT_FALSE(host::desktop_clipboard_text(0, desktop));
}

TEST_F(Clipboard, FailuresKeepThePreviousClip) {
    ASSERT_EQ(clipboard_put_text(0, "old", 3), 1);
    long before = host::live_allocations();

    struct Case {
        const char *what;
        const char *absent;  // library or device declared missing
        long fail_alloc;     // allocation to fail
    } cases[] = {
        {"no iffparse", "iffparse.library", 0},
        {"no clipboard device", "clipboard.device", 0},
        {"no memory for the conversion", nullptr, 1},
    };
    for (const auto &c : cases) {
        if (c.absent)
            host::set_library_absent(c.absent, true);
        host::fail_allocation_after(c.fail_alloc);
        EXPECT_EQ(clipboard_put_text(0, "new", 3), 0) << c.what;
        host::fail_allocation_after(0);
        if (c.absent)
            host::set_library_absent(c.absent, false);
        EXPECT_EQ(clip(), "old") << c.what;
        EXPECT_EQ(host::live_allocations(), before) << c.what;
    }

    // A clipboard folder that cannot be written: the write is reported.
    std::string blocker = root.write("RAM:not-a-folder", "x");
    std::string clips = host::assign_path("CLIPS");
    host::set_assign("CLIPS", blocker);
    EXPECT_EQ(clipboard_put_text(0, "new", 3), 0);
    host::set_assign("CLIPS", clips);
    EXPECT_EQ(clip(), "old");
}

}  // namespace
