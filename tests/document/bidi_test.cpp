// Right-to-left text: the bidi levels layout gives runs, the visual order and
// right alignment placement shows lines in, the x of logical offsets in
// right-to-left runs, and hostile bidi input. TrueType faces of the system tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc_fixture.h"
#include "document/bidi.h"
#include "document/placement.h"
#include "support/fixtures.h"

namespace {

// A row's runs as placed, left to right: "text" for a left-to-right run,
// "<text" for a right-to-left one, joined by "|".
std::string visual(DocFixture &f, uint32 index) {
    const Row *row = &f.doc.rows[index];
    RunCursor c;
    run_cursor_init(&c, &f.doc, row, 0);
    std::string out;
    RunPlace p;
    int32 pen = c.origin;
    while (run_cursor_next(&c, &p)) {
        EXPECT_EQ(p.pen, pen) << "runs follow each other without gaps";
        pen = p.end;
        if (!out.empty())
            out += "|";
        out += (p.rtl ? "<" : "") + std::string(p.text ? p.text : "", p.length);
    }
    EXPECT_EQ(pen - c.origin, row->width);
    return out;
}

const Row *first_rich(DocFixture &f, uint32 *index) {
    for (uint32 i = 0; i < f.doc.row_count; i++)
        if (f.doc.rows[i].kind == ROW_TEXT && (f.doc.rows[i].flags & RF_RICH)) {
            *index = i;
            return &f.doc.rows[i];
        }
    return nullptr;
}

TEST(Bidi, LinesShowTheirRunsInVisualOrder) {
    struct Case {
        const char *markdown;
        bool rtl;  // the paragraph's direction
        const char *runs;
    } const cases[] = {
        {"שלום עולם", true, "<שלום עולם"},
        {"שלום world 123 עולם", true, "< עולם|world 123|<שלום "},
        {"מחיר 100 שקל", true, "< שקל|100|<מחיר "},
        {"كيف حالك؟", true, "<كيف حالك؟"},
        {"Hello مرحبا world.", false, "Hello |<مرحبا| world."},
        {"Latin (שלום עולם) end", false, "Latin (|<שלום עולם|) end"},
        {"- פריט ראשון", true, "<פריט ראשון"},
        {"> ציטוט **מודגש** כאן", true, "< כאן|<מודגש|<ציטוט "},
        {"# כותרת", true, "<כותרת"},
        {"123 abc", false, "123 abc"},
        {"&#x5E9;&#x5DC;&#x5D5;&#x5DD; abc", true, "abc|< |<ם|<ו|<ל|<ש"},  // entities alone
    };
    DocFixture f(true);
    ASSERT_TRUE(fontset_has_ttf(&f.fonts)) << "the system tree's faces are missing";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markdown);
        f.build(c.markdown, 400);
        uint32 index = 0;
        const Row *row = first_rich(f, &index);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row_is_rtl(row), c.rtl);
        EXPECT_EQ(visual(f, index), c.runs);
        // Right to left: the line ends at the content's right edge less the
        // frame's inset, which moves to the right.
        int32 right = f.doc.left_margin + RUN_CONTENT_INSET + doc_content_width(&f.doc);
        int32 inset = row->quote_depth * QUOTE_INDENT + (row->flags & RF_MARKER ? list_unit(&f.doc) : 0);
        if (c.rtl)
            EXPECT_EQ(f.doc.left_margin + RUN_CONTENT_INSET + row->indent + row->width, right - inset);
    }
}

// A table cell is a paragraph of its own: its runs in visual order at its
// column's place, a right-to-left cell of a left-aligned column on the right.
TEST(Bidi, TableCellsAreOrderedAndAlignedOnTheirOwn) {
    DocFixture f(true);
    auto table_row = [&](const std::string &markdown, std::string *runs) {
        f.build(markdown, 400);
        for (uint32 i = 0; i < f.doc.row_count; i++) {
            const Row *row = &f.doc.rows[i];
            if (row->kind != ROW_TABLE)
                continue;
            RunCursor c;
            run_cursor_init(&c, &f.doc, row, 0);
            RunPlace p;
            std::vector<int32> ends;
            while (run_cursor_next(&c, &p)) {
                *runs += std::string(runs->empty() ? "" : "|") + (p.rtl ? "<" : "") +
                         std::string(p.text, p.length);
                ends.push_back(p.end);
            }
            return ends;
        }
        ADD_FAILURE() << "no table row";
        return std::vector<int32>{};
    };
    std::string runs, right_runs;
    std::vector<int32> ends = table_row("| שלום world עולם | x |\n|---|---|\n", &runs);
    EXPECT_EQ(runs, "< עולם|world|<שלום |x");
    std::vector<int32> right = table_row("| שלום world עולם | x |\n|--:|---|\n", &right_runs);
    EXPECT_EQ(right_runs, runs);
    ASSERT_EQ(ends.size(), 4u);
    ASSERT_EQ(right.size(), 4u);
    EXPECT_EQ(ends[2], right[2]) << "aligned as a right-aligned column";
    EXPECT_EQ(ends[3], right[3]);
}

// A wrapped right-to-left paragraph breaks in logical order: its first words
// are on the first line, each line aligned to the right.
TEST(Bidi, LinesBreakInLogicalOrder) {
    DocFixture f(true);
    std::string words;
    for (int i = 1; i <= 30; i++)
        words += "מילה" + std::to_string(i) + " ";
    f.build(words, 300);
    ASSERT_GT(f.doc.row_count, 2u);
    int32 right = f.doc.left_margin + RUN_CONTENT_INSET + doc_content_width(&f.doc);
    std::string first = f.texts().substr(0, f.texts().find('\n'));
    EXPECT_EQ(first.rfind("מילה1 ", 0), 0u) << first;
    for (uint32 i = 0; i < f.doc.row_count; i++) {
        const Row &r = f.doc.rows[i];
        SCOPED_TRACE(f.row(i));
        EXPECT_TRUE(row_is_rtl(&r));
        EXPECT_EQ(f.doc.left_margin + RUN_CONTENT_INSET + r.indent + r.width, right);
    }
}

// Left-to-right text lays out as it always did: no levels, no flag, and the
// scan finds nothing in Latin, Greek, Cyrillic or CJK.
TEST(Bidi, LeftToRightTextIsUntouched) {
    for (const char *s : {"Plain Latin", "Ελληνικά", "Русский", "中文 日本語", "emoji 😀"})
        EXPECT_EQ(bidi_may_be_rtl(s, (uint32)strlen(s)), 0) << s;
    for (const char *s : {"א", "ب", "\xE2\x80\x8F", "\xE2\x80\xAB", "\xE2\x81\xA7", "\xD8\x9C",
                          "\xEF\xAD\x90", "\xF0\x90\xA4\x80"})
        EXPECT_EQ(bidi_may_be_rtl(s, (uint32)strlen(s)), 1) << s;
    DocFixture f(true);
    f.build(fixture_file("markdown/every_block.md"), 400);
    for (uint32 i = 0; i < f.doc.run_count; i++)
        ASSERT_EQ(f.doc.runs[i].level, 0) << "run " << i;
    for (uint32 i = 0; i < f.doc.row_count; i++)
        ASSERT_FALSE(row_is_rtl(&f.doc.rows[i])) << f.row(i);
}

// The x of each logical offset of a right-to-left run falls from its right
// edge to its left edge, and the character under the middle of each
// character's span is that character. (Inside a joined Arabic word the width
// of a prefix is that of the prefix shaped alone, so only word edges are
// exact there: the second case checks those.)
TEST(Bidi, OffsetsAndPointsRoundTripInRightToLeftRuns) {
    DocFixture f(true);
    f.build("שָׁלוֹם עולם", 600);
    uint32 index = 0;
    const Row *row = first_rich(f, &index);
    ASSERT_NE(row, nullptr);
    RunCursor c;
    run_cursor_init(&c, &f.doc, row, 0);
    RunPlace p;
    ASSERT_TRUE(run_cursor_next(&c, &p));
    ASSERT_TRUE(p.rtl);
    EXPECT_EQ(run_place_x(&f.doc, &p, 0), p.width);
    EXPECT_EQ(run_place_x(&f.doc, &p, p.length), 0);
    std::vector<uint32> bounds;
    for (uint32 i = 0; i <= p.length; i++)
        if (i == p.length || (static_cast<uint8>(p.text[i]) & 0xC0) != 0x80)
            bounds.push_back(i);
    for (size_t k = 0; k + 1 < bounds.size(); k++) {
        int32 right = run_place_x(&f.doc, &p, bounds[k]);
        int32 left = run_place_x(&f.doc, &p, bounds[k + 1]);
        SCOPED_TRACE(bounds[k]);
        EXPECT_LE(left, right);
        if (left == right)
            continue;  // a mark on the letter before it
        uint32 a, b;
        ASSERT_TRUE(run_place_char_at(&f.doc, &p, (left + right) / 2, &a, &b));
        EXPECT_EQ(a, bounds[k]);
        EXPECT_EQ(b, bounds[k + 1]);
    }
    uint32 a, b;
    ASSERT_TRUE(run_place_char_at(&f.doc, &p, -5, &a, &b));  // left of the run: its last character
    EXPECT_EQ(b, p.length);
    ASSERT_TRUE(run_place_char_at(&f.doc, &p, p.width + 5, &a, &b));  // right of it: its first
    EXPECT_EQ(a, 0u);

    const std::string arabic = "مرحبا بالعالم يا صديقي";
    f.build(arabic, 600);
    row = first_rich(f, &index);
    ASSERT_NE(row, nullptr);
    run_cursor_init(&c, &f.doc, row, 0);
    ASSERT_TRUE(run_cursor_next(&c, &p));
    ASSERT_TRUE(p.rtl);
    int32 last = p.width + 1;
    for (uint32 i = 0; i <= p.length; i++) {
        if (i < p.length && p.text[i] != ' ')
            continue;
        int32 x = run_place_x(&f.doc, &p, i);  // word ends, right to left
        EXPECT_LT(x, last) << i;
        last = x;
        if (i < p.length) {
            ASSERT_TRUE(run_place_char_at(&f.doc, &p, x - 1, &a, &b));
            EXPECT_EQ(a, i) << "left of a word's end lies the blank after it";
        }
    }
}

// Hostile bidi input lays out consistently: unpaired and deep embeddings,
// isolates and overrides, marks with nothing to sit on or 500 on one base,
// unassigned and surrogate code points written as entities.
TEST(Bidi, HostileInputStaysConsistent) {
    std::string deep;
    for (int i = 0; i < 200; i++)
        deep += i % 2 ? "\xE2\x80\xAB" : "\xE2\x80\xAA";  // RLE, LRE past the 125 levels
    deep += "שלום abc";
    std::string marks = "א";
    for (int i = 0; i < 500; i++)
        marks += "\xD6\xB8";  // qamats
    const std::string cases[] = {
        "\xE2\x80\xAE" "abc \xE2\x80\xAC\xE2\x80\xAC\xE2\x80\xAC def",  // RLO, stray PDFs
        "\xE2\x81\xA7" "שלום \xE2\x81\xA6 abc",                     // RLI, LRI never closed
        "\xE2\x81\xA9\xE2\x81\xA9 abc \xE2\x80\x8F",                // stray PDIs, RLM
        deep,
        "\xD6\xB8" "שלום",  // a mark at the start
        marks,
        "שלום &#x5FFFF; &#xD800; &#xDFFF; &#x10FFFF; עולם",
        "*ש**ל*ו`ם`[עו](x)ל**ם** ![ת](p.png) שלום\\\nעולם",
    };
    DocFixture f(true);
    for (const std::string &c : cases) {
        SCOPED_TRACE(c.substr(0, 40));
        for (int32 width : {60, 400}) {
            f.build(c, width);
            EXPECT_EQ(f.consistency(), "");
            for (uint32 i = 0; i < f.doc.row_count; i++) {
                const Row &r = f.doc.rows[i];
                if (r.kind == ROW_TEXT && (r.flags & RF_RICH))
                    visual(f, i);
            }
        }
    }
}

}  // namespace
