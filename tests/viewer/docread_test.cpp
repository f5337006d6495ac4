// Reading a document file: byte-order mark, carriage returns, legacy 8-bit text.
#include <gtest/gtest.h>

#include <string>

#include "dos/dos.h"
#include "support/temproot.h"
#include "viewer/docread.h"

namespace {

// The tests write exact bytes to T:doc.md under a temporary root, read them through an open file
// handle with read_document_text, and compare the UTF-8 left in a StrBuf. The charset matters for
// text that is neither UTF-8 nor marked as UTF-16. The caller opens and closes the file and owns
// the buffer, so the result is copied by length, zero bytes included, before the buffer is freed.
std::string read_as_class(const std::string &content, int32 charset)
{
    TempRoot root;
    root.write("T:doc.md", content);
    BPTR file = IDOS->Open("T:doc.md", MODE_OLDFILE);
    EXPECT_NE(file, ZERO);
    StrBuf text;
    strbuf_init(&text);
    EXPECT_EQ(read_document_text(file, charset, &text), 1);
    IDOS->Close(file);
    std::string result(strbuf_cstr(&text), text.len);
    strbuf_free(&text);
    return result;
}

TEST(ReadDocument, NormalisesTheText)
{
    // UTF-16 contents hold zero bytes, so they are built with an explicit length. The units D83D
    // DE00 join into one four-byte character, while DC00, D800 and the odd last byte each become
    // U+FFFD.
    struct Case {
        const char *name;
        std::string content;
        int32 charset;
        std::string expected;
    } cases[] = {
        {"empty file", "", 0, ""},
        {"plain UTF-8 keeps its bytes", "caf\xC3\xA9\n", 0, "caf\xC3\xA9\n"},
        {"byte-order mark skipped", "\xEF\xBB\xBF# Title\n", 0, "# Title\n"},
        {"carriage returns dropped", "a\r\nb\r\n", 0, "a\nb\n"},
        {"Latin-1 converted, CR kept", "caf\xE9\r\n", 0, "caf\xC3\xA9\r\n"},
        {"Latin-5 letters", "\xDDstanbul", 1, "\xC4\xB0stanbul"},
        {"an encoded U+FFFD is text, not legacy", "\xEF\xBF\xBD\r\n", 0, "\xEF\xBF\xBD\n"},
        {"a lone BOM of two bytes is legacy", "\xEF\xBB", 0, "\xC3\xAF\xC2\xBB"},
        {"UTF-16 big-endian, CR dropped", std::string("\xFE\xFF\0#\0 \0T\0\xE9\0\r\0\n", 14), 0,
         "# T\xC3\xA9\n"},
        {"UTF-16 little-endian", std::string("\xFF\xFE#\0 \0T\0\xE9\0\n\0", 12), 0, "# T\xC3\xA9\n"},
        {"UTF-16 surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), 1, "\xF0\x9F\x98\x80"},
        {"UTF-16 unpaired surrogates and an odd byte", std::string("\xFE\xFF\xDC\x00\xD8\x00\0aZ", 9), 0,
         "\xEF\xBF\xBD\xEF\xBF\xBD" "a\xEF\xBF\xBD"},
        {"UTF-16 mark alone", "\xFF\xFE", 0, ""},
        {"a single FF byte is legacy", "\xFF", 0,
         "\xC3\xBF"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(read_as_class(c.content, c.charset), c.expected) << c.name;
}

TEST(ReadDocument, LongFileReadWhole)
{
    // The numbered lines come to 48,890 bytes, and since no two are alike, a block lost, repeated
    // or swapped would show.
    std::string content;
    for (int i = 0; i < 5000; i++)
        content += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(read_as_class(content, 0), content);
}

TEST(ReadDocument, AppendsAfterExistingText)
{
    TempRoot root;
    // Both contents are exactly 4 bytes, the length used below to keep the zero byte of the
    // second. The mark must be recognised at the start of the file, although the buffer already
    // holds "a:".
    const char *contents[] = {"b\r\nc", "\xFF\xFE" "d\0"};
    const char *expected[] = {"a:b\nc", "a:d"};
    for (int i = 0; i < 2; i++) {
        root.write("T:doc.md", std::string(contents[i], 4));
        BPTR file = IDOS->Open("T:doc.md", MODE_OLDFILE);
        ASSERT_NE(file, ZERO);
        StrBuf text;
        strbuf_init(&text);
        ASSERT_EQ(strbuf_append_cstr(&text, "a:"), 1);
        EXPECT_EQ(read_document_text(file, 0, &text), 1);
        IDOS->Close(file);
        EXPECT_EQ(std::string(strbuf_cstr(&text), text.len), expected[i]);
        strbuf_free(&text);
    }
}

}  // namespace
