// Code blocks in the block parser: fences and their lengths, info words,
// blocks in quotes, indented blocks and their blank lines, the colouring
// state carried from row to row, wrapped lines.
#include <gtest/gtest.h>

#include <string>

#include "doc_fixture.h"
#include "document/code.h"

namespace {

TEST(FencedCode, FencesInfoWordsAndEnds) {
    const struct {
        const char *name;
        const char *markdown;
        // The expected rows, one per line: kind, then q for quote depth, in for indent and L for
        // the language number, then the text. L-2 marks a block without an info word and L-1 a
        // word that names no known language. A closing fence gives no row.
        const char *rows;
    } cases[] = {
        {"closed by a longer run only", "````\na\n```\n`````\nafter",
         "header L-2: \ncode L-2: a\ncode L-2: ```\ngap\ntext: after"},
        {"closing fence with an info string is code", "```\na\n``` x\n```",
         "header L-2: \ncode L-2: a\ncode L-2: ``` x"},
        {"tildes are not closed by backticks", "~~~ sh\n```\n~~~", "header L6: sh\ncode L6: ```"},
        {"backtick in the info string: a paragraph", "``` a`b\nx", "text: ``` a`b| |x"},
        {"tilde info may hold backticks", "~~~ a`b\n~~~", "header L-1: a`b"},
        {"C++", "```C++\n```", "header L0: C++"},
        {"Objective-C", "```Objective-C {.x}\n```", "header L0: Objective-C"},
        {"PY", "``` PY\n```", "header L1: PY"},
        {"unknown word", "```madeup\n```", "header L-1: madeup"},
        {"never closed", "```\na\n\nb", "header L-2: \ncode L-2: a\ncode L-2: \ncode L-2: b"},
        {"markers beyond the block's depth are code", "```\n> x\n```", "header L-2: \ncode L-2: > x"},
        {"a quote ends with its code", "> ```\n> a\nb",
         "header q1 in16 L-2: \ncode q1 in16 L-2: a\ngap\ntext: b"},
        {"fence indentation is removed", "  ```\n  a\n    b\n c\n```",
         "header L-2: \ncode L-2: a\ncode L-2:   b\ncode L-2: c"},
        {"tab after the fence's columns stays", "  ```\n\tx\n```", "header L-2: \ncode L-2: \tx"},
        {"indented four: no fence", "    ```\n    x", "code L-2 P: ```\ncode L-2: x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocFixture f;
        f.build(c.markdown);
        // Indentation is removed only up to that of the opening fence. With a fence indented by
        // two, "    b" keeps two blanks and " c" loses its single one, while a tab, which reaches
        // beyond the two columns, stays whole.
        EXPECT_EQ(f.rows(), c.rows) << c.markdown;
    }
}

TEST(FencedCode, FenceLengthIsStoredUpTo255) {
    DocFixture f;
    // The opening run of 300 is remembered as 255, so the 256 backticks below are long enough to
    // close the block, though they are fewer than those that opened it. "after" must then be
    // ordinary text.
    std::string open(300, '`');
    f.build(open + "\na\n" + std::string(256, '`') + "\nafter");
    EXPECT_EQ(f.rows(), "header L-2: \ncode L-2: a\ngap\ntext: after");
}

TEST(IndentedCode, ContinuesOverBlankLinesItIsFollowedBy) {
    const struct {
        const char *name;
        const char *markdown;
        // Left empty where the layout does not matter and the test just requires that no row is
        // code. Blank lines become code rows only once another indented line follows them;
        // otherwise they end up in the gap.
        const char *rows;
    } cases[] = {
        {"blank lines inside", "    a\n\n\n    b\nc",
         "code L-2 P: a\ncode L-2: \ncode L-2: \ncode L-2: b\ngap\ntext: c"},
        {"trailing blank lines are not code", "    a\n\n\nc", "code L-2 P: a\ngap\ntext: c"},
        {"tab indentation", "\tx\n  \t y", "code L-2 P: x\ncode L-2:  y"},
        {"three spaces and a tab", "   \tx", "code L-2 P: x"},
        {"deeper indentation is kept", "    a\n      b", "code L-2 P: a\ncode L-2:   b"},
        {"in a quote", ">     a\n>\n>     b\n> c",
         "code q1 in16 L-2 P: a\ncode q1 in16 L-2: \ncode q1 in16 L-2: b\ngap q1\ntext q1 in16: c"},
        {"not inside a list item", "- a\n\n      b", ""},
        {"after a paragraph without a blank line", "p\n    q", "text: p| |q"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocFixture f;
        f.build(c.markdown);
        if (*c.rows)
            EXPECT_EQ(f.rows(), c.rows) << c.markdown;
        else
            for (uint32 i = 0; i < f.doc.row_count; i++)
                EXPECT_NE(f.doc.rows[i].kind, ROW_CODE);
    }
}

TEST(CodeRows, CarryTheColouringStateAndShareTheLineStartWhenWrapped) {
    DocFixture f;
    // The state s1 appears on a row whose line starts inside the comment, so the row that closes
    // it still has it. The second block starts without it, as nothing is carried from one block to
    // the next.
    f.build("```c\nint a; /* open\nstill\nend */ int b;\n```\n```sql\nselect 1\n```", 200);
    EXPECT_EQ(f.rows(),
              "header L0: c\ncode L0: int a; /* open\ncode L0 s1: still\ncode L0 s1: end */ int b;\n"
              "gap\nheader L7: sql\ncode L7: select 1");

    // A line wider than the row is cut at its last blank beyond half the row.
    int32 columns = code_row_columns(200, 0, 0, f.fonts.char_width);
    // Puts the blank past half the row and makes the line too wide for one. With 21 columns the
    // word has 12 letters: the blank sits at column 12, and the line of 25 must wrap.
    std::string word(columns / 2 + 2, 'w');
    std::string line = word + " " + word;
    f.build("```\n" + line + "\nnext\n```", 200);
    ASSERT_EQ(f.doc.row_count, 4u);
    EXPECT_EQ(f.row(1), "code L-2: " + word + " ");
    EXPECT_EQ(f.row(2), "code L-2: " + word);
    // Both pieces keep the start of their common line, from which their colouring is worked out.
    // The row for "next" belongs to another line and must have a start of its own.
    EXPECT_EQ(f.doc.rows[1].piece.line_start, f.doc.rows[2].piece.line_start);
    EXPECT_NE(f.doc.rows[2].piece.line_start, f.doc.rows[3].piece.line_start);
}

}  // namespace
