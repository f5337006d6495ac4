// Hostile input for lists, quotes, details blocks, tables and code blocks:
// huge or unclosed constructs finish with a consistent document, and running
// out of memory anywhere leaves one.
#include <gtest/gtest.h>

#include <string>

#include "doc_fixture.h"
#include "host/host.h"
#include "support/fixtures.h"

namespace {

// Builds huge, unclosed or deeply nested lists, quotes, tables, fences and details blocks, and
// checks that each yields a consistent document with at least a stated number of rows. One fixture
// serves the whole table of cases, so builds follow one another on the same document. The last
// test repeats the consistency check on a fixture file under allocation failures.
std::string backtick_runs(size_t longest) {
    std::string s = "| a | ";
    // Each run has a length of its own, so no code span finds its closer: longest = 2 gives "| a |
    // `x|``x|". At 1500 there are 1500 * 1501 / 2 = 1125750 backticks.
    for (size_t n = 1; n <= longest; n++)
        s += std::string(n, '`') + "x|";
    return s + "\n|-|-|\n";
}

TEST(BlocksBadInput, HugeAndUnclosedConstructs) {
    const struct {
        const char *name;
        std::string text;
        // A lower bound, since wrapping may add rows; 0 leaves only the consistency check. The
        // 100000 row table expects 100001 because the header is a row and the delimiter line is
        // not.
        uint32 min_rows;
    } cases[] = {
        {"1000 columns", repeat("| c ", 1000) + "|\n" + repeat("|---", 1000) + "|\n", 1},
        {"rows of 1000 cells", repeat("|h", 24) + "\n" + repeat("|-", 24) + "\n" +
                                   repeat(repeat("|x", 1000) + "\n", 100), 101},
        {"100000 rows", "a|b\n-|-\n" + repeat("1|2\n", 100000), 100001},
        {"a megabyte table row", "a|b\n-|-\n" + repeat("word ", 200000) + "|x\n", 3},
        {"backtick runs in cells", backtick_runs(1500), 0},
        {"10000 unclosed fences", repeat("```x\n", 10000), 10000},
        {"10000 alternating fences", repeat("~~~\n```\n", 10000), 10000},
        {"a megabyte code line", "```\n" + std::string(1 << 20, 'x') + "\n```", 1000},
        {"10000 table tags", repeat("<table>\n", 10000) + "</table>\n", 0},
        {"10000 unclosed table tags", repeat("<table><tr><td>x\n\n", 10000), 10000},
        {"html table with 100000 cells", "<table>" + repeat("<tr>" + repeat("<td>x", 10), 10000) +
                                             "</table>", 10000},
        {"summary tags without end", repeat("<details open><summary>s\n", 10000), 10000},
        {"blank lines in indented code", "    a\n" + repeat("\n", 100000) + "b", 2},
        {"quotes in list items", "- a\n" + repeat("    > > q\n  > x\n", 20000), 2},
        {"nested quotes and lists", repeat("> - ", 5000) + "x", 1},
        {"alert markers", repeat("> [!NOTE]\n", 20000), 20000},
    };
    DocFixture f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        f.build(c.text, 400);
        EXPECT_EQ(f.consistency(), "");
        EXPECT_GE(f.doc.row_count, c.min_rows);
    }
}

TEST(BlocksBadInput, AllocationFailuresLeaveAConsistentDocument) {
    expect_consistent_under_allocation_failures(fixture_file("markdown/every_block.md"), 80);
}

}  // namespace
