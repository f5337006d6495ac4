// Tables in the block parser: pipe-table recognition (delimiter rules, cell
// counts, escaped pipes), row flags, alignment and column fitting, HTML
// tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "doc_fixture.h"

namespace {

// Feeds pipe and HTML tables to the block parser and checks three results: the rows in the
// fixture's text notation, the column edges in TableGeometry and the x position of the runs. In
// the notation t is the table's index, H a header row, S a shaded body row, and ^ and _ the top
// and bottom border. Expected widths are computed from the fixture's own font measurements, so no
// pixel width of a text is written down here.
std::string cells_row(int n, const char *cell) {
    std::string s = "|";
    // The first bar is already there, so n = 3 with "x" gives "|x|x|x|".
    for (int i = 0; i < n; i++)
        s += std::string(cell) + "|";
    return s;
}

// The header line needs an unescaped pipe, and the line below it must hold as many cells, each
// with a dash and otherwise only colons and blanks. Both lines must have the same quote depth, and
// 24 columns are the limit. A pair that fails makes ordinary rows and no table.
TEST(PipeTables, DelimiterRules) {
    const struct {
        const char *name;
        std::string markdown;
        int columns;  // 0: not a table
    } cases[] = {
        {"minimal", "a|b\n-|-", 2},
        {"outer pipes and colons", "| a | b |\n|:--|--:|", 2},
        {"one column", "| a |\n| --- |", 1},
        {"blanks in the delimiter", "a | b\n - |\t- ", 2},
        {"24 cells", cells_row(24, "x") + "\n" + cells_row(24, "-"), 24},
        {"25 cells", cells_row(25, "x") + "\n" + cells_row(25, "-"), 0},
        {"header count differs", "a | b\n--- | --- | ---", 0},
        {"delimiter cell without a dash", "a | b\n: | -", 0},
        {"other characters", "a | b\n- | x", 0},
        {"header without a pipe", "a\n|-|", 0},
        {"delimiter at another quote depth", "> a | b\n-|-", 0},
        {"escaped pipe is no separator", "a \\| b\n-|-", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocFixture f;
        f.build(c.markdown);
        // The checks below read the first row, so there must be one.
        ASSERT_GE(f.doc.row_count, 1u);
        if (c.columns) {
            EXPECT_EQ(f.doc.rows[0].kind, ROW_TABLE);
            ASSERT_EQ(f.doc.table_count, 1u);
            EXPECT_EQ(f.doc.tables[0].column_count, c.columns);
        } else {
            EXPECT_EQ(f.doc.table_count, 0u);
            EXPECT_NE(f.doc.rows[0].kind, ROW_TABLE);
        }
    }
    DocFixture f;
    f.build("a | b\n---");  // no pipe: a setext underline
    EXPECT_EQ(f.rows(), "text h2 B: {b}a | b");
}

TEST(PipeTables, CellsRowsAndFlags) {
    DocFixture f;
    f.build("| a | b | c |\n|---|---|---|\n| 1 |\n| 1 | 2 | 3 | 4 |\n|x|y|z\n"
            "| p \\| q | `r | s` | |\n5|6|7\nnot a row\n");
    EXPECT_EQ(f.rows(),
              "table t0 H^: {b}a|{b}b|{b}c\n"
              "table t0 ^: 1\n"         // missing cells are empty
              "table t0 S^: 1|2|3\n"    // the extra cell is dropped
              "table t0 ^: x|y|z\n"
              "table t0 S^: p || q|{c}r | s\n"  // an escaped pipe and a pipe in code stay
              "table t0 ^_: 5|6|7\n"
              "gap\ntext: not a row");
    EXPECT_EQ(f.consistency(), "");

    // The row is cut at its pipes before the cells are parsed: an escaped
    // pipe is a pipe inside code spans too (one run), and after an escaped
    // backslash.
    f.build("a|b|c\n-|-|-\n`x\\|y`|`\\|`|p\\\\|q\n");
    EXPECT_EQ(f.rows(), "table t0 H^: {b}a|{b}b|{b}c\ntable t0 ^_: {c}x|y|{c}||p||q");
    EXPECT_EQ(f.consistency(), "");
}

// x of each run of a row.
std::vector<int> run_xs(const DocFixture &f, uint32 row) {
    std::vector<int> xs;
    const Row &r = f.doc.rows[row];
    for (uint32 i = 0; i < r.runs.count; i++)
        xs.push_back(f.doc.runs[r.runs.first + i].x);
    return xs;
}

TEST(PipeTables, ColumnsAreAlignedInsideTheirNaturalWidths) {
    DocFixture f;
    f.build("| left | centre | right |\n|:-----|:------:|------:|\n| a | bb | c |");
    const TableGeometry &g = f.doc.tables[0];
    // A column holds at least three characters plus 6 pixels of padding on either side.
    int32 min_width = 3 * f.fonts.char_width + 12;
    // Header cells are bold and decide the width here, as the body texts are shorter.
    auto wanted = [&](const char *s) { return std::max(f.measure(s, FS_BOLD) + 12, min_width); };
    int32 w0 = wanted("left"), w1 = wanted("centre"), w2 = wanted("right");
    ASSERT_EQ(g.column_count, 3);
    EXPECT_EQ(g.bounds[1], w0);
    EXPECT_EQ(g.bounds[2], w0 + w1);
    EXPECT_EQ(g.bounds[3], w0 + w1 + w2);
    int32 bb = f.measure("bb");
    int32 c = f.measure("c");
    // Left text starts after the padding and right text ends before it. Centred text splits the
    // spare room: a text 20 wide in a column of 100 starts at (100 - 20 - 12) / 2 + 6 = 40 and
    // leaves 40 behind it.
    EXPECT_EQ(run_xs(f, 1), (std::vector<int>{6, w0 + (w1 - bb - 12) / 2 + 6, w0 + w1 + w2 - c - 6}));
    int32 centre = f.measure("centre", FS_BOLD), right = f.measure("right", FS_BOLD);
    EXPECT_EQ(run_xs(f, 0), (std::vector<int>{6, w0 + (w1 - centre - 12) / 2 + 6,
                                              w0 + w1 + w2 - right - 6}));
}

TEST(PipeTables, WideTablesShareTheRestAmongWideColumns) {
    DocFixture f;
    std::string longer = "many words that need far more room than one column of a narrow view has";
    f.build("| n | " + longer + " | " + longer + " |\n|-|-|-|\n| n | x | y |", 400);
    const TableGeometry &g = f.doc.tables[0];
    int32 available = 400 - 12;
    int32 narrow = std::max(f.measure("n", FS_BOLD) + 12, 3 * f.fonts.char_width + 12);
    int32 share = (available - narrow) / 2;
    EXPECT_EQ(g.bounds[1], narrow);
    EXPECT_EQ(g.bounds[2], narrow + share);
    EXPECT_EQ(g.bounds[3], narrow + 2 * share);
    // The header wraps inside its cells; only its first line has the top border.
    uint32 header_lines = 0;
    while (header_lines < f.doc.row_count && (f.doc.rows[header_lines].table_flags & TF_HEADER))
        header_lines++;
    EXPECT_GT(header_lines, 1u);
    EXPECT_EQ(f.doc.rows[0].table_flags, TF_HEADER | TF_TOP_BORDER);
    EXPECT_EQ(f.doc.rows[1].table_flags, TF_HEADER);
    EXPECT_EQ(f.doc.rows[1].runs.count, 2u);  // the narrow cell has one line only
    EXPECT_EQ(f.doc.rows[header_lines].table_flags, TF_TOP_BORDER | TF_BOTTOM_BORDER);
}

// The widest row sets the column count, here the third with four cells, although the header has
// three. Cells may lack their closing tags, and text behind the closing table tag on the same line
// is dropped.
TEST(HtmlTables, HeaderCellsAlignmentAndColumnCount) {
    DocFixture f;
    f.build("<table>\n<tr><th>Key</th><th align=\"right\">Action</th><TH style='text-align:Center'>X</th></tr>\n"
            "<tr><td>a</td><td>b</td></tr>\n"
            "<tr><td align=center>c<td>d<td>e<td>f</tr></table> ignored\nafter");
    EXPECT_EQ(f.rows(),
              "table t0 H^: {b}Key|{b}Action|{b}X\n"
              "table t0 ^: a|b\n"
              "table t0 S^_: c|d|e|f\n"
              "gap\ntext: after");
    ASSERT_EQ(f.doc.tables[0].column_count, 4);
    const TableGeometry &g = f.doc.tables[0];
    // Right and centre from the first row; the third row's own align is ignored.
    int32 d = f.measure("d");
    EXPECT_EQ(run_xs(f, 2)[1], g.bounds[2] - d - 6);
    // The cell asks for centring, but the first row left this column at the left edge.
    EXPECT_EQ(run_xs(f, 2)[0], 6);
    int32 e = f.measure("e");
    EXPECT_EQ(run_xs(f, 2)[2], g.bounds[2] + (g.bounds[3] - g.bounds[2] - e - 12) / 2 + 6);
}

TEST(HtmlTables, WithoutAClosingTagItIsAParagraph) {
    DocFixture f;
    // Without an end the tags disappear and the cell text is kept as a paragraph.
    f.build("<table><tr><td>x</td></tr>\n\nnext");
    EXPECT_EQ(f.doc.table_count, 0u);
    EXPECT_EQ(f.rows(), "text: x\ngap\ntext: next");
}

TEST(Tables, InsideAQuote) {
    DocFixture f;
    // The last line has no quote marker, so it ends the table and stands outside the quote.
    f.build("> a | b\n> --|--\n> 1 | 2\nlazy");
    EXPECT_EQ(f.rows(), "table q1 in16 t0 H^: {b}a|{b}b\ntable q1 in16 t0 ^_: 1|2\ngap\ntext: lazy");
}

}  // namespace
