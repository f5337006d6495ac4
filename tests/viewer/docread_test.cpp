// Reading a document file: byte-order mark, carriage returns, legacy 8-bit text.
#include <gtest/gtest.h>

#include <string>

#include "dos/dos.h"
#include "support/temproot.h"
#include "viewer/docread.h"

namespace {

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
    };
    for (const Case &c : cases)
        EXPECT_EQ(read_as_class(c.content, c.charset), c.expected) << c.name;
}

TEST(ReadDocument, LongFileReadWhole)
{
    std::string content;
    for (int i = 0; i < 5000; i++)
        content += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(read_as_class(content, 0), content);
}

}  // namespace
