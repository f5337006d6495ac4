// What layout measures is what painting places: each rich row's measured
// width against the placed end of its last run, and every run inside the
// content width (table runs inside their column), for the fixtures and for
// paragraphs of code spans and key caps, in both font modes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "doc_fixture.h"
#include "document/placement.h"
#include "support/fixtures.h"

namespace {

// The snippets below and two fixture files are laid out at several widths.
// expect_measured_is_placed then walks the finished rows with a RunCursor and compares the placed
// run ends with the width layout stored in the row. The last test looks for the opposite error,
// lines that break too early. DocFixture holds the document and its fonts, so each font mode gets
// its own fixture, while texts and widths share one through repeated build calls.
const char *const BOXES[] = {
    "Plain words then `code one two three four five six seven eight nine ten eleven twelve "
    "thirteen fourteen` and more plain words after it to fill the lines.",
    "`a` `b` `c` `d` `e` `f` `g` `h` `i` `j` `k` `l` `m` `n` `o` `p` `q` `r` `s` `t` `u` `v`",
    "Keys <kbd>Ctrl</kbd>+<kbd>Alt</kbd>+<kbd>Del</kbd>, [<kbd>linked</kbd>](x), "
    "<kbd>Shift</kbd> <kbd>Shift</kbd> <kbd>Shift</kbd> <kbd>Shift</kbd> <kbd>Shift</kbd>.",
    "glued`code`words and **`bold code`** then `` ` `` and ` spaced `, x` y` z.",
    "`averyveryverylongcodewordwithoutanyspacewhichmustbecutbetweencharacters` tail",
    "# Heading with `code in it` and more words to wrap the heading line",
    "> quoted `code span words that wrap inside the quote` and text after",
    "- item with `code words in a list item that wrap` more\n  - nested `code`",
    "| a | `code cell with words` |\n|---|:-:|\n| `x y z` | <kbd>K</kbd> |",
};

void expect_measured_is_placed(DocFixture &f, const std::string &what) {
    const Document &doc = f.doc;
    int32 right = doc.left_margin + RUN_CONTENT_INSET + doc_content_width(&doc);
    for (uint32 i = 0; i < doc.row_count; i++) {
        const Row *row = &doc.rows[i];
        bool text = row->kind == ROW_TEXT && (row->flags & RF_RICH);
        if (!text && row->kind != ROW_TABLE)
            continue;
        SCOPED_TRACE(what + ", row " + std::to_string(i) + ": " + f.row(i));
        const TableGeometry *g = row->kind == ROW_TABLE ? &doc.tables[row->runs.table] : nullptr;
        RunCursor c;
        run_cursor_init(&c, &doc, row, 0);
        // A text row without runs leaves end at the origin and so must have width 0. For text rows
        // cell_right stays at the content edge; table rows narrow it below.
        int32 end = c.origin, cell_right = right;
        RunPlace p;
        while (run_cursor_next(&c, &p)) {
            // Finds the column that holds the run. With bounds 0, 50, 120 and x = 56, k stops at 1
            // and the limit is origin + 120. The loop ends at the last column, so bounds[k + 1] is
            // at most the table's right edge. A run with negative x names no position and keeps
            // the limit of the run before it.
            if (g && p.run->x >= 0) {
                int k = 0;
                while (k + 1 < g->column_count && p.run->x >= g->bounds[k + 1])
                    k++;
                cell_right = c.origin + g->bounds[k + 1];
            }
            EXPECT_LE(p.end, right) << "run " << p.index;
            EXPECT_LE(p.end, cell_right) << "run " << p.index;
            end = p.end;
        }
        if (text) {
            EXPECT_EQ(end - c.origin, row->width);
        }
    }
}

TEST(Placement, MeasuredRowsArePlacedAsWideAsMeasured) {
    std::vector<std::pair<std::string, std::string>> sources;
    for (const char *name : {"markdown/every_block.md", "markdown/inlines_and_notes.md"})
        sources.emplace_back(name, fixture_file(name));
    for (const char *text : BOXES)
        sources.emplace_back(text, text);
    for (bool ttf : {false, true}) {
        DocFixture f(ttf);
        if (ttf) {
            // Stops here if the faces are absent, because the TrueType pass would otherwise prove
            // nothing about them.
            ASSERT_TRUE(fontset_has_ttf(&f.fonts)) << "the system tree's faces are missing";
        }
        for (const auto &source : sources)
            for (int32 width : {160, 300, 400, 640}) {
                f.build(source.second, width);
                expect_measured_is_placed(f, source.first + (ttf ? ", TrueType" : ", bitmap") +
                                                 " at " + std::to_string(width));
            }
    }
}

// A paragraph of code words fills its lines as plain words do: the box of a
// span counts once per line, not once per word.
TEST(Placement, CodeSpanParagraphsFillTheirLines) {
    for (bool ttf : {false, true}) {
        DocFixture f(ttf);
        std::string words;
        for (int i = 0; i < 40; i++)
            words += "word ";
        words.pop_back();
        f.build("`" + words + "`", 400);
        int32 space = f.measure(" ", FS_MONO), word = f.measure("word", FS_MONO);
        int32 available = doc_content_width(&f.doc);
        ASSERT_GT(f.doc.row_count, 2u);
        // The last row is left out, since it may end short; the assertion above leaves at least
        // two rows to check.
        for (uint32 i = 0; i + 1 < f.doc.row_count; i++) {
            SCOPED_TRACE(f.row(i));
            // With a space of 8, a word of 32 and 376 available, a row must be wider than 336.
            // Counting the box for each word would break lines sooner and fail this.
            EXPECT_GT(f.doc.rows[i].width + space + word, available) << "room for one more word";
        }
    }
}

}  // namespace
