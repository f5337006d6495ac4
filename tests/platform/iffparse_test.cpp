// iffparse on the clipboard: chunk rules and errors, the bytes of stored forms,
// units, and the reading side's checks of what a unit holds.
#include "iffparse/iffparse.h"

#include "host/host.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace std::string_literals;

namespace {

// MAKE_ID packs four characters into one uint32, so chunk types compare as plain numbers.
constexpr uint32 ID_FTXT = MAKE_ID('F', 'T', 'X', 'T');
constexpr uint32 ID_CHRS = MAKE_ID('C', 'H', 'R', 'S');

// Gives each test a library, an interface and a handle of its own. The clipboard is left for the
// test to open, since some tests check what happens without it.
class IffParse : public ::testing::Test {
protected:
    TempRoot root;
    Library *base = nullptr;
    IFFParseIFace *iff_if = nullptr;
    IFFHandle *iff = nullptr;
    ClipboardHandle *clip = nullptr;

    // Each step needs the one before it. A failed ASSERT ends the setup, and GoogleTest then skips
    // the test body but still calls TearDown.
    void SetUp() override {
        base = IExec->OpenLibrary("iffparse.library", 39);
        ASSERT_NE(base, nullptr);
        iff_if = reinterpret_cast<IFFParseIFace *>(IExec->GetInterface(base, "main", 1, nullptr));
        ASSERT_NE(iff_if, nullptr);
        iff = iff_if->AllocIFF();
        ASSERT_NE(iff, nullptr);
    }
    void TearDown() override {
        // Without the interface there is no way to call these, and nothing was allocated through
        // it. The handle goes before the clipboard, because iff_Stream may still point there; clip
        // is null in tests that never opened a unit.
        if (iff_if) {
            iff_if->FreeIFF(iff);
            iff_if->CloseClipboard(clip);
        }
        IExec->DropInterface(reinterpret_cast<Interface *>(iff_if));
        IExec->CloseLibrary(base);
    }
    // Opens unit for writing.
    void open(int32 unit = 0) {
        clip = iff_if->OpenClipboard(unit);
        ASSERT_NE(clip, nullptr);
        // The order counts: OpenIFF needs both the stream and the setup from InitIFFasClip, and
        // answers IFFERR_NOHOOK if either is lacking.
        iff->iff_Stream = clip;
        iff_if->InitIFFasClip(iff);
        ASSERT_EQ(iff_if->OpenIFF(iff, IFFF_WRITE), 0);
    }
    int32 write(const std::string &s) {
        return iff_if->WriteChunkBytes(iff, s.data(), static_cast<int32>(s.size()));
    }
    // A unit without a file gives an empty string, which the tests use to see that nothing was
    // stored.
    std::string raw(int unit = 0) {
        std::ifstream in(root.host("CLIPS:" + std::to_string(unit)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(IffParse, FillsSizesAndPads) {
    open();
    EXPECT_EQ(iff_if->PushChunk(iff, ID_FTXT, ID_FORM, IFFSIZE_UNKNOWN), 0);
    // The two chunks differ on purpose: this one states its size of 3 up front, the second leaves
    // it to be filled in when popped.
    EXPECT_EQ(iff_if->PushChunk(iff, 0, ID_CHRS, 3), 0);
    EXPECT_EQ(iff->iff_Depth, 2);
    EXPECT_EQ(write("ab"), 2);
    EXPECT_EQ(write("c"), 1);
    EXPECT_EQ(iff_if->PopChunk(iff), 0);
    EXPECT_EQ(iff_if->PushChunk(iff, 0, ID_CHRS, IFFSIZE_UNKNOWN), 0);
    EXPECT_EQ(write("de"), 2);
    EXPECT_EQ(iff_if->PopChunk(iff), 0);
    EXPECT_EQ(raw(), "") << "nothing is stored before the form is finished";
    EXPECT_EQ(iff_if->PopChunk(iff), 0);
    iff_if->CloseIFF(iff);
    // 0x1a is 26: 4 for FTXT, 8 + 3 + 1 for the first chunk with its pad byte, and 8 + 2 for the
    // second. The pad is not counted in the chunk's own size of 3. The literals are split so that
    // a hex escape does not swallow the letters after it.
    EXPECT_EQ(raw(), "FORM\0\0\0\x1a" "FTXTCHRS\0\0\0\x03" "abc\0CHRS\0\0\0\x02" "de"s);
    std::string text;
    EXPECT_TRUE(host::read_clipboard(0, text));
    EXPECT_EQ(text, "abcde");
}

TEST_F(IffParse, RefusesWhatThePlatformRefuses) {
    EXPECT_EQ(iff_if->PushChunk(iff, ID_FTXT, ID_FORM, IFFSIZE_UNKNOWN), IFFERR_NOSCOPE);
    clip = iff_if->OpenClipboard(0);
    iff->iff_Stream = clip;
    EXPECT_EQ(iff_if->OpenIFF(iff, IFFF_WRITE), IFFERR_NOHOOK) << "not set up for the clipboard";
    iff_if->InitIFFasClip(iff);
    iff->iff_Stream = nullptr;
    EXPECT_EQ(iff_if->OpenIFF(iff, IFFF_WRITE), IFFERR_NOHOOK) << "no stream";
    iff->iff_Stream = clip;
    EXPECT_EQ(iff_if->OpenIFF(iff, IFFF_READ), IFFERR_NOHOOK);
    ASSERT_EQ(iff_if->OpenIFF(iff, IFFF_WRITE), 0);
    EXPECT_EQ(iff_if->OpenIFF(iff, IFFF_WRITE), IFFERR_NOSCOPE) << "already open";

    EXPECT_EQ(iff_if->PopChunk(iff), IFFERR_EOF);
    EXPECT_EQ(write("x"), IFFERR_EOF);
    EXPECT_EQ(iff_if->PushChunk(iff, 0, ID_CHRS, IFFSIZE_UNKNOWN), IFFERR_NOTIFF);
    // A negative size other than IFFSIZE_UNKNOWN is a syntax error, even for a FORM.
    EXPECT_EQ(iff_if->PushChunk(iff, 0, ID_FORM, -5), IFFERR_SYNTAX);

    ASSERT_EQ(iff_if->PushChunk(iff, ID_FTXT, ID_LIST, IFFSIZE_UNKNOWN), 0);
    // A LIST takes no data chunk directly; the CHRS has to sit in a FORM inside it.
    EXPECT_EQ(iff_if->PushChunk(iff, 0, ID_CHRS, IFFSIZE_UNKNOWN), IFFERR_SYNTAX);
    ASSERT_EQ(iff_if->PushChunk(iff, ID_FTXT, ID_FORM, IFFSIZE_UNKNOWN), 0);
    ASSERT_EQ(iff_if->PushChunk(iff, 0, ID_CHRS, 2), 0);
    // The write is refused as a whole: three bytes do not fit in two, and none of them is kept, so
    // "a" and "b" still fit afterwards.
    EXPECT_EQ(write("abc"), IFFERR_EOC);
    EXPECT_EQ(write("a"), 1);
    // With one of two bytes written the pop fails but leaves the chunk open, so the missing byte
    // can still follow.
    EXPECT_EQ(iff_if->PopChunk(iff), IFFERR_MANGLED);
    EXPECT_EQ(write("b"), 1);
    EXPECT_EQ(iff_if->PopChunk(iff), 0);
    // These two pops close the FORM and then the LIST, which completes the clip.
    EXPECT_EQ(iff_if->PopChunk(iff), 0);
    EXPECT_EQ(iff_if->PopChunk(iff), 0);
    EXPECT_EQ(iff_if->PushChunk(iff, ID_FTXT, ID_FORM, IFFSIZE_UNKNOWN), IFFERR_SYNTAX)
        << "one form per clip";
    iff_if->CloseIFF(iff);
    EXPECT_EQ(write("x"), IFFERR_NOSCOPE);

    // Units run from 0 to 255, so these are the nearest values outside on each side.
    EXPECT_EQ(iff_if->OpenClipboard(-1), nullptr);
    EXPECT_EQ(iff_if->OpenClipboard(256), nullptr);
    host::set_library_absent("clipboard.device", true);
    EXPECT_EQ(iff_if->OpenClipboard(0), nullptr);
    host::set_library_absent("clipboard.device", false);
}

TEST_F(IffParse, UnfinishedFormKeepsThePreviousClipAndUnitsAreApart) {
    root.write("CLIPS:0", "FORM\0\0\0\x0e" "FTXTCHRS\0\0\0\x02" "hi"s);
    open(3);
    ASSERT_EQ(iff_if->PushChunk(iff, ID_FTXT, ID_FORM, IFFSIZE_UNKNOWN), 0);
    ASSERT_EQ(iff_if->PushChunk(iff, 0, ID_CHRS, IFFSIZE_UNKNOWN), 0);
    EXPECT_EQ(write("lost"), 4);
    // Closes with both chunks still open, which discards the four bytes instead of storing a
    // broken form.
    iff_if->CloseIFF(iff);
    std::string text;
    EXPECT_FALSE(host::read_clipboard(3, text));

    // The same handle and stream can be opened again without another InitIFFasClip.
    ASSERT_EQ(iff_if->OpenIFF(iff, IFFF_WRITE), 0);
    ASSERT_EQ(iff_if->PushChunk(iff, ID_FTXT, ID_FORM, IFFSIZE_UNKNOWN), 0);
    ASSERT_EQ(iff_if->PushChunk(iff, 0, ID_CHRS, IFFSIZE_UNKNOWN), 0);
    EXPECT_EQ(write("three"), 5);
    EXPECT_EQ(iff_if->PopChunk(iff), 0);
    EXPECT_EQ(iff_if->PopChunk(iff), 0);
    iff_if->CloseIFF(iff);
    EXPECT_TRUE(host::read_clipboard(3, text));
    EXPECT_EQ(text, "three");
    EXPECT_TRUE(host::read_clipboard(0, text));
    EXPECT_EQ(text, "hi");
}

TEST_F(IffParse, ReadingSideChecksTheForm) {
    // Sizes decide most cases. 0x18 is 24: 4 + (8 + 1 + 1) twice, and the FONT chunk is skipped.
    // Refused are a CHRS claiming 9 bytes where 4 remain, a FORM claiming 32 where 16 follow, and
    // a chunk header cut off after 6 of its 8 bytes. A form without CHRS is valid and gives empty
    // text.
    struct Case {
        std::string file;
        const char *text;  // null: refused
    } cases[] = {
        {"FORM\0\0\0\x04" "FTXT"s, ""},
        {"FORM\0\0\0\x18" "FTXTFONT\0\0\0\x01" "x\0" "CHRS\0\0\0\x01" "y\0"s, "y"},
        {"FORM\0\0\0\x04" "ILBM"s, nullptr},
        {"LIST\0\0\0\x04" "FTXT"s, nullptr},
        {"FORM\0\0\0\x10" "FTXTCHRS\0\0\0\x09" "abc\0"s, nullptr},
        {"FORM\0\0\0\x20" "FTXTCHRS\0\0\0\x03" "abc\0"s, nullptr},
        {"FORM\0\0\0\x0a" "FTXTCHRS\0\0"s, nullptr},
        {"FORM\xff\xff\xff\xff" "FTXT"s, nullptr},
        {"FORM\0\0"s, nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        root.write("CLIPS:0", c.file);
        // Filled beforehand so that a refused read has to clear the text, not just leave it alone.
        std::string text = "stale";
        EXPECT_EQ(host::read_clipboard(0, text), c.text != nullptr) << testing::PrintToString(c.file);
        EXPECT_EQ(text, c.text ? c.text : "") << testing::PrintToString(c.file);
    }
    std::string text;
    EXPECT_FALSE(host::read_clipboard(7, text)) << "empty unit";
    // A unit number out of range is refused like an empty one.
    EXPECT_FALSE(host::read_clipboard(999, text));
}

}  // namespace
