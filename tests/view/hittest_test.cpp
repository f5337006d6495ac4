// Hit-testing: grid points to text positions, the selected text, code block
// text and the link under the pointer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/placement.h"
#include "graphics/graphics.h"
#include "hand_rows.h"
#include "view/hittest.h"
#include "view/paint.h"

namespace {

// Checks the way from a pointer position to text. hit_test turns a grid row and an x into a
// TextPos, selected_text turns a start and an end position into text, code_block_text collects a
// code block, and link_at looks up the hotspots that painting left in the view state. Rows come
// from Markdown or are pushed by hand, where each run or tall call applies to the last row pushed,
// so the order of those calls matters. Hotspots must be painted or added before links can be
// found.
const int32 FAR_RIGHT = 32767;

// line is the first row of the record that was hit, piece the index of a run in it, offset a byte
// offset within that piece, and x the pixel position the hit snapped to.
struct Expect {
    uint32 line;
    uint16 piece;
    uint32 offset;
    int32 x;
};

// The grid row is passed apart from line because the two differ inside tall records: a hit on the
// second row of a record reports its first row as line.
void expect_pos(const TextPos &p, const Expect &e, uint32 row) {
    EXPECT_EQ(p.line, e.line);
    EXPECT_EQ(p.piece, e.piece);
    EXPECT_EQ(p.offset, e.offset);
    EXPECT_EQ(p.x, e.x);
    EXPECT_EQ(p.row, row);
}

TEST(HitTest, RichTextSnapsToWholeWords) {
    HandRows f;
    f.build("alpha beta gamma");
    ASSERT_EQ(f.rows(), "text: alpha beta gamma");
    auto px = [&](const char *s) { return 6 + f.measure(s); };
    int32 all = px("alpha beta gamma");
    // A start hit takes the word under x or the next one, an end hit the word under x or the one
    // before. Each mode leaves out one edge: at the right edge of "alpha" a start hit goes on to
    // "beta" at offset 6, and at the left edge of "beta" an end hit falls back to offset 5. Past
    // the last word a start hit answers piece 1, one more than the only run.
    struct Case {
        int mode;
        int32 x;
        Expect e;
    } const cases[] = {
        {HIT_START, 0, {0, 0, 0, 6}},
        {HIT_START, px("alpha be"), {0, 0, 6, px("alpha ")}},        // inside "beta"
        {HIT_END, px("alpha be"), {0, 0, 10, px("alpha beta")}},
        {HIT_START, px("alpha") + 1, {0, 0, 6, px("alpha ")}},       // the blank: next word
        {HIT_END, px("alpha") + 1, {0, 0, 5, px("alpha")}},          // ... previous word
        {HIT_START, px("alpha"), {0, 0, 6, px("alpha ")}},           // right edge is not inside
        {HIT_END, px("alpha "), {0, 0, 5, px("alpha")}},             // left edge is not inside
        {HIT_START, all + 5, {0, 1, 0, all}},                        // after the last run
        {HIT_END, 6, {0, 0, 0, 6}},                                  // before the first word
        {HIT_END, FAR_RIGHT, {0, 0, 16, all}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " x " << c.x);
        expect_pos(f.hit(0, c.x, c.mode), c.e, 0);
    }
}

// Links give the painter's run positions through its hotspots: a word hit in
// start mode lies where the painter drew it (code text 2 pixels in).
TEST(HitTest, AgreesWithThePaintedRuns) {
    for (bool ttf : {false, true}) {
        SCOPED_TRACE(ttf ? "TrueType" : "bitmap");
        HandRows f(ttf);
        ASSERT_EQ(fontset_has_ttf(&f.fonts) != 0, ttf) << "the system tree's faces are missing";
        f.build("see [alpha](a) then `mono` **[bold](b)** and [`code`](c) <kbd>K</kbd> [end](d)");
        // The picture itself is not looked at. Painting is needed for the hotspots it records in
        // the view, so the bitmap can go before the hits are made.
        BitMap *bm = IGraphics->AllocBitMap(400, 32, 32, BMF_CLEAR, nullptr);
        RastPort rp;
        IGraphics->InitRastPort(&rp);
        rp.BitMap = bm;
        paint_document(&f.doc, &f.view, &rp, 0, 0, 400, 32, 0, 0);
        IGraphics->FreeBitMap(bm);
        ASSERT_EQ(f.view.hotspot_count, 4u);
        for (uint32 i = 0; i < f.view.hotspot_count; i++) {
            const LinkHotspot &h = f.view.hotspots[i];
            SCOPED_TRACE(i);
            // The hotspot of the code link covers its box with the padding on both sides, while
            // hits answer the edges of the text inside it.
            int32 inset = i == 2 ? RUN_BOX_PADDING : 0;  // the code link
            TextPos s = f.hit(0, (h.x_start + h.x_end) / 2, HIT_START);
            TextPos e = f.hit(0, (h.x_start + h.x_end) / 2, HIT_END);
            EXPECT_EQ(s.x, h.x_start + inset);
            EXPECT_EQ(e.x, h.x_end - inset);
            EXPECT_EQ(link_at(&f.doc, &f.view, 0, s.x), h.link);
        }
    }
}

// Word by word along a painted row: each word's span from a start hit and an
// end hit holds ink at both of its edges, and the gaps between the spans hold
// none, in both font modes and across plain, bold, linked and small runs (the
// boxes of code and key caps are checked through the hotspots above).
TEST(HitTest, WordSpansCoverThePaintedInkExactly) {
    const int32 W = 480, HT = 32;
    for (bool ttf : {false, true}) {
        for (const char *markdown : {"Hello brave new world of words.",
                                     "see **bold words** and [linked words](x) *then* end",
                                     "##### small heading words here"}) {
            SCOPED_TRACE(testing::Message() << (ttf ? "TrueType " : "bitmap ") << markdown);
            HandRows f(ttf);
            ASSERT_EQ(fontset_has_ttf(&f.fonts) != 0, ttf) << "the system tree's faces are missing";
            f.build(markdown, W);
            BitMap *bm = IGraphics->AllocBitMap(W, HT, 32, BMF_CLEAR, nullptr);
            RastPort rp;
            IGraphics->InitRastPort(&rp);
            rp.BitMap = bm;
            paint_document(&f.doc, &f.view, &rp, 0, 0, W, HT, 0, 0);
            std::vector<uint8> px((size_t)W * HT * 3);
            IGraphics->ReadPixelArray(&rp, 0, 0, px.data(), 0, 0, W * 3, PIXF_R8G8B8, W, HT);
            IGraphics->FreeBitMap(bm);
            // Glyph ink: pixels far from the page colour (the left inset holds none).
            const uint8 *page = &px[(size_t)W * 3];
            // page points at the first pixel of the second pixel line, which lies in the empty
            // left inset. Comparing both ways works for light and dark pages: with a page value of
            // 255, a channel counts as ink below 159, so faint smoothed edges are passed over.
            auto ink = [&](int32 x) {
                for (int32 y = 0; y < f.fonts.line_height && y < HT; y++) {
                    const uint8 *p = &px[((size_t)y * W + x) * 3];
                    for (int k = 0; k < 3; k++)
                        if (p[k] + 0x60 < page[k] || page[k] + 0x60 < p[k])
                            return true;
                }
                return false;
            };
            // Covers a up to but not including b, clipped to the bitmap because ink does not check
            // x. An empty range holds no ink.
            auto ink_in = [&](int32 a, int32 b) {
                for (int32 x = a < 0 ? 0 : a; x < b && x < W; x++)
                    if (ink(x))
                        return true;
                return false;
            };
            int32 x = 0, prev_end = 0, words = 0;
            // The limit ends the loop even if hits stopped moving to the right.
            while (words < 20) {
                TextPos s = f.hit(0, x, HIT_START);
                // A piece equal to the run count means that no word starts at or after x.
                if (s.piece >= f.doc.rows[0].runs.count)
                    break;
                // One pixel further in, because a word's left edge is not inside it for an end
                // hit: s.x itself would answer the word before.
                TextPos e = f.hit(0, s.x + 1, HIT_END);
                SCOPED_TRACE(testing::Message() << "word at " << s.x << "-" << e.x);
                ASSERT_GT(e.x, s.x);
                // Glyphs may leave a little room at their sides, so ink within three pixels of an
                // edge is enough. The gap check likewise leaves a pixel free next to each span for
                // rounding.
                EXPECT_TRUE(ink_in(s.x, s.x + 3)) << "no ink where the span starts";
                EXPECT_TRUE(ink_in(e.x - 3, e.x)) << "no ink where the span ends";
                EXPECT_FALSE(ink_in(prev_end + 1, s.x - 1)) << "ink between the spans";
                prev_end = e.x;
                x = e.x + 1;
                words++;
            }
            // The shortest of the texts has four words. Without this check a loop that ended at
            // once would pass having compared nothing.
            EXPECT_GE(words, 4);
            EXPECT_FALSE(ink_in(prev_end + 1, W)) << "ink after the last span";
        }
    }
}

TEST(HitTest, CodeRowsByCharacterWithTabsOfFourColumns) {
    HandRows f;
    // The width is in sixteenths of a pixel, 128 / 16 = 8, and the x values below rest on it.
    ASSERT_EQ(f.fonts.char_width16, 128);  // 8 pixels a column
    f.code("a\tb\xC3\xA9");  // a [8,16) tab [16,48) b [48,56) é [56,64)
    // A tab is four columns wide wherever it starts: from column 1 it covers 16 to 48, where a
    // stop at column 4 would end it at 40. Offsets count bytes, so the end of the two-byte last
    // character is 5. Unlike rich text, code snaps to the character under x, here to the tab's own
    // edges at x 20.
    struct Case {
        int mode;
        int32 x;
        uint32 offset;
        int32 out_x;
    } const cases[] = {
        {HIT_START, 0, 0, 8},   {HIT_START, 20, 1, 16}, {HIT_END, 20, 2, 48},
        {HIT_START, 50, 2, 48}, {HIT_END, 57, 5, 64},   {HIT_START, 100, 5, 64},
        {HIT_END, 8, 0, 8},     {HIT_END, 500, 5, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " x " << c.x);
        expect_pos(f.hit(0, c.x, c.mode), {0, 0, c.offset, c.out_x}, 0);
    }
    // The code text origin: margin + the larger of the indent and the quote edge, + 8.
    struct Origin {
        int16 indent, quote_x;
        uint8 depth;
        int32 margin, origin;
    } const origins[] = {
        {0, 0, 1, 0, 20}, {30, 0, 1, 0, 38}, {0, 24, 2, 0, 60}, {10, 0, 0, 12, 30},
    };
    // Less the final 8, the quote edge is 12 for depth 1 at quote_x 0, and 52 for depth 2 at
    // quote_x 24. An indent of 30 beats the 12 and gives 38. Without a quote, 12 of margin + 10 of
    // indent + 8 make 30.
    for (const Origin &o : origins) {
        f.at(0).indent = o.indent;
        f.at(0).quote_x = o.quote_x;
        f.at(0).quote_depth = o.depth;
        f.doc.left_margin = o.margin;
        EXPECT_EQ(f.hit(0, 0, HIT_START).x, o.origin);
    }
}

TEST(HitTest, TallRecordsAndOtherKinds) {
    HandRows f;
    f.rich(RF_BLOCK_START);  // 0: a heading three grid rows high
    f.at(0).heading_level = 1;
    f.run("Big");
    f.tall(3);
    f.rich(RF_TALL);  // 3: a row with an inline picture, text line on row 4
    f.run("pic");
    f.tall(2);
    f.row(ROW_RULE);         // 5
    f.row(ROW_TEXT);         // 6: a gap row
    f.at(6).indent = 10;
    f.row(ROW_CODE_HEADER);  // 7
    int32 W = f.doc.width, pic = 6 + f.measure("pic");
    // Each hit is at the far right, yet a start hit on a heading, rule or picture row answers x 0:
    // such rows are taken whole, from 0 to the document width, with piece 0xFFFF at the end. Only
    // the text line of the picture record, row 4, snaps to its words. The gap row answers 6 + 10 =
    // 16 in both modes, so it adds no span of its own.
    struct Case {
        uint32 row;
        int mode;
        Expect e;
    } const cases[] = {
        {0, HIT_START, {0, 0, 0, 0}},         {1, HIT_END, {1, 0xFFFF, 0, W}},
        {2, HIT_START, {2, 0, 0, 0}},         {3, HIT_END, {3, 0xFFFF, 0, W}},
        {4, HIT_END, {3, 0, 3, pic}},         {4, HIT_START, {3, 1, 0, pic}},
        {5, HIT_START, {5, 0, 0, 0}},         {5, HIT_END, {5, 0xFFFF, 0, W}},
        {6, HIT_START, {6, 0, 0, 16}},        {6, HIT_END, {6, 0, 0, 16}},
        {7, HIT_END, {7, 0xFFFF, 0, W}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " mode " << c.mode);
        expect_pos(f.hit(c.row, FAR_RIGHT, c.mode), c.e, c.row);
    }
    // Beyond the last row: clamped. An empty document keeps the defaults.
    expect_pos(f.hit(1000, 0, HIT_START), {7, 0, 0, 0}, 7);
    HandRows empty;
    expect_pos(empty.hit(5, 30, HIT_START), {0, 0, 0, 0}, 0);
    expect_pos(empty.hit(5, 30, HIT_END), {0, 0xFFFF, 0, empty.doc.width}, 0);
    EXPECT_EQ(empty.all(), "");
}

TEST(HitTest, PositionsOrderByRowThenX) {
    // Equal positions are not before each other, and x counts only within one row. As a signed
    // number 0x80000000 would be negative and sort ahead of row 1.
    struct Case {
        uint32 row_a;
        int32 x_a;
        uint32 row_b;
        int32 x_b;
        int before;
    } const cases[] = {
        {0, 50, 1, 0, 1}, {1, 0, 0, 50, 0},          {2, -5, 2, 3, 1},
        {2, 3, 2, 3, 0},  {0x80000000u, 0, 1, 0, 0},  // rows are unsigned
    };
    for (const Case &c : cases) {
        TextPos a{c.row_a, 0, 0, c.x_a, c.row_a}, b{c.row_b, 0, 0, c.x_b, c.row_b};
        EXPECT_EQ(textpos_before(&a, &b), c.before) << c.row_a << "," << c.x_a;
    }
}

// ---- Selected text -----------------------------------------------------------------------

TEST(SelectedText, ParagraphsHeadingsAndBreaksFromMarkdown) {
    HandRows f;
    // A row as wide as the longest word plus 12 has no room for a second word, so the three words
    // wrap onto three rows.
    int32 one_word = std::max(f.measure("alpha"), std::max(f.measure("beta"), f.measure("gamma")));
    // Rows that merely wrapped are joined by one blank, rows parted by a hard break by a line
    // feed, and blocks by an empty line. The gap rows between blocks are counted too: a title and
    // two paragraphs make 5 rows.
    struct Case {
        const char *markdown;
        int32 width;
        uint32 rows;
        const char *text;
    } const cases[] = {
        {"alpha\nbeta\ngamma", std::max(one_word, 40) + 12, 3, "alpha beta gamma"},
        {"alpha\\\nbeta  \ngamma<br>delta", 400, 4, "alpha\nbeta\ngamma\ndelta"},
        // Only the layout's hard breaks count: a hidden tag that starts like
        // <br>, a backslash or two spaces inside a line, are wrapped text.
        {"alpha <bring> beta gamma", std::max(one_word, 40) + 12, 3, "alpha beta gamma"},
        {"alpha\\ beta  gamma", std::max(one_word, 40) + 12, 3, "alpha\\ beta gamma"},
        {"a<br>\n<br>b", 400, 3, "a\n\nb"},
        {"# Title\n\nPara one\n\nPara two", 400, 5, "Title\n\nPara one\n\nPara two"},
        {"Ref[^n] and AT&amp;T.\n\n[^n]: Note text.", 400, 5,
         "Ref1 and AT&T.\n\n1. Note text. \xE2\x86\xA9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markdown);
        f.build(c.markdown, c.width);
        // The row count shows that the text really wrapped or broke as meant; on a single row the
        // joining rules would go untested.
        EXPECT_EQ(f.doc.row_count, c.rows) << f.rows();
        EXPECT_EQ(f.all(), c.text);
    }
}

TEST(SelectedText, ListsTablesCodeAndAlertsFromMarkdown) {
    HandRows f;
    // Nested items are indented by two blanks a level. A task box replaces the "- " of a bullet
    // but follows a number. Cells are parted by tabs, code keeps its own indentation, and an
    // alert's title stands on a line of its own.
    struct Case {
        const char *markdown;
        const char *text;
    } const cases[] = {
        {"- one\n  - two\n    - three\n- [x] task\n\n1. [ ] num",
         "- one\n  - two\n    - three\n[x] task\n\n1. [ ] num"},
        {"| a | b |\n|---|---|\n| c | d |", "a\tb\nc\td"},
        {"```c\nint x;\n\n  y = 1;\n```\n\nafter", "int x;\n\n  y = 1;\n\nafter"},
        {"> [!NOTE]\n> body text", "Note\nbody text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markdown);
        f.build(c.markdown, 200);
        EXPECT_EQ(f.all(), c.text) << f.rows();
    }
}

TEST(SelectedText, DragsSelectWholeWords) {
    HandRows f;
    f.build("alpha beta gamma");
    auto px = [&](const char *s) { return 6 + f.measure(s); };
    // In the last case the start hit moves on to "beta" and the end hit back to the end of
    // "alpha". The end then lies before the start, and nothing is selected.
    struct Case {
        int32 from, to;
        const char *text;
    } const cases[] = {
        {px("al"), px("alpha be"), "alpha beta"},
        {px("alpha be"), FAR_RIGHT, "beta gamma"},
        {px("alpha bet"), px("alpha bet"), "beta"},  // a double click
        {px("alpha") + 1, px("alpha") + 2, ""},      // inside a blank: nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(f.selection(f.hit(0, c.from, HIT_START), f.hit(0, c.to, HIT_END)), c.text);
    }
}

TEST(SelectedText, ListMarkersAndNesting) {
    HandRows f;
    int16 u = (int16)list_unit(&f.doc);
    // Markers are not part of the runs: the selection writes them from these row fields. A number
    // of 0 makes a bullet, 3 gives "3.", and 0xFFFF stands for an item numbered 0. A row without
    // RF_MARKER goes on with the item above it. The quoted item's extra 16 pixels belong to its
    // quote, so they do not count as nesting.
    struct Item {
        int16 indent;
        uint8 level;
        uint8 flags;
        uint16 number;
        uint8 depth;
        const char *text;
    } const items[] = {
        {u, 1, RF_MARKER, 0, 0, "one"},
        {(int16)(2 * u), 2, RF_MARKER, 0, 0, "two"},
        {(int16)(3 * u), 3, RF_MARKER, 0, 0, "three 3"},
        {(int16)(3 * u), 0, 0, 0, 0, "more"},  // the item's next row
        {u, 1, RF_MARKER | RF_TASK | RF_CHECKED, 3, 0, "done"},
        {u, 1, RF_MARKER | RF_TASK, 0, 0, "open"},
        {u, 1, RF_MARKER, 0xFFFF, 0, "zero"},
        {(int16)(16 + u), 1, RF_MARKER, 0, 1, "quoted"},
    };
    for (const Item &it : items) {
        uint32 r = f.rich(it.flags);
        f.at(r).indent = it.indent;
        f.at(r).list_level = it.level;
        f.at(r).list_number = it.number;
        f.at(r).quote_depth = it.depth;
        f.run(it.text);
    }
    EXPECT_EQ(f.all(),
              "- one\n  - two\n    - three 3 more\n3. [x] done\n[ ] open\n0. zero\n- quoted");
    // Starting inside an item leaves its marker out.
    TextPos s = f.hit(2, 6 + 3 * u + f.measure("three ") + 1, HIT_START);
    EXPECT_EQ(f.selection(s, f.hit(3, FAR_RIGHT, HIT_END)), "3 more");
    // A start hit at the row's left end answers its first word, and a selection from there takes
    // in the marker and its four blanks of nesting. The hit above lies on the second word and
    // leaves both out.
    s = f.hit(2, 0, HIT_START);
    EXPECT_EQ(f.selection(s, f.hit(2, FAR_RIGHT, HIT_END)), "    - three 3");
}

TEST(SelectedText, CodeBlocksKeepTheirLines) {
    HandRows f;
    f.rich();
    f.run("para");
    f.row(ROW_CODE_HEADER);
    f.code("");  // an empty line before the first written one is dropped
    f.code("int x;");
    f.code("");
    f.code("");
    f.code("long");
    f.code("line", true);
    f.code("");  // trailing empty line
    f.row(ROW_TEXT);
    f.rich();
    f.run("after");
    // Two empty lines between written ones give three line feeds. The continued piece joins "long"
    // without one, because it belongs to the same source line. The trailing empty line and the gap
    // row together give a single empty line.
    EXPECT_EQ(f.all(), "para\n\nint x;\n\n\nlongline\n\nafter");
    // Characters: from inside "int" to inside "long".
    int32 o = 8, col = 8;
    // Both points lie one pixel inside the third character, 8 + 16 + 1 = 25. The start hit takes
    // its left edge and keeps the "t", the end hit its right edge and keeps the "n".
    TextPos s = f.hit(3, o + 2 * col + 1, HIT_START);
    TextPos e = f.hit(6, o + 2 * col + 1, HIT_END);
    EXPECT_EQ(f.selection(s, e), "t x;\n\n\nlon");
}

TEST(SelectedText, TableRowsAsTabSeparatedCells) {
    HandRows f;
    // Two columns, 0 to 50 and 50 to 100: a run at x 4 falls into the first and one at 54 into the
    // second. A run at x -1 follows the run before it in the same cell, so "d" and "e" give "de".
    uint16 t = f.table({0, 50, 100});
    struct Line {
        uint8 flags;
        std::vector<std::pair<const char *, int16>> runs;
    } const lines[] = {
        {TF_TOP_BORDER | TF_HEADER, {{"h1", 4}, {"h2", 54}}},
        {TF_TOP_BORDER, {{"a", 4}, {"b", 54}}},
        {0, {{"a2", 4}}},  // the row's second line: the first cell goes on
        {TF_TOP_BORDER | TF_BOTTOM_BORDER, {{"d", 54}, {"e", -1}}},
    };
    for (const Line &l : lines) {
        uint32 r = f.row(ROW_TABLE, RF_RICH);
        f.at(r).runs.table = t;
        f.at(r).table_flags = l.flags;
        for (const auto &run : l.runs)
            f.run(run.first, 0, run.second);
    }
    f.rich();
    f.run("after");
    // A row with TF_TOP_BORDER begins a logical row, and one without it adds lines to the cells
    // above. So "a" and "a2" are joined before the tab, although "b" was pushed between them. The
    // empty first cell of the last row still gives its tab.
    EXPECT_EQ(f.all(), "h1\th2\na a2\tb\n\tde\nafter");
    // A selection ending inside a logical row stops there.
    TextPos e = f.hit(1, 6 + 4 + f.measure("a"), HIT_END);
    // The end lies after "a" on the logical row's first line, so "b" to its right and "a2" below
    // it are left out, while the tab between the cells stays.
    EXPECT_EQ(f.selection(f.hit(0, 0, HIT_START), e), "h1\th2\na\t");
}

TEST(SelectedText, TallHeadingsAreTakenWhole) {
    HandRows f;
    f.rich();
    f.run("before");  // 0
    f.rich(RF_BLOCK_START);  // 1 to 3
    f.at(1).heading_level = 1;
    f.run("Big");
    // Runs of one row are put together as they are, so the blank between the two words needs a run
    // of its own.
    f.extra(" ");
    f.run("Title");
    f.tall(3);
    f.rich();
    f.run("after");  // 4
    // The x of a hit inside the heading does not matter. In the last case both ends are the same
    // point, yet the start hit answers the heading's beginning and the end hit its end, so the
    // whole title is taken.
    struct Case {
        uint32 from_row;
        int32 from_x;
        uint32 to_row;
        int32 to_x;
        const char *text;
    } const cases[] = {
        {2, 30, 4, FAR_RIGHT, "Big Title\nafter"},
        {0, 0, 2, 5, "before\nBig Title"},
        {3, 0, 3, 0, "Big Title"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TextPos s = f.hit(c.from_row, c.from_x, HIT_START), e = f.hit(c.to_row, c.to_x, HIT_END);
        EXPECT_EQ(f.selection(s, e), c.text);
    }
}

TEST(SelectedText, RunsOfEverySourceAndTitles) {
    HandRows f;
    f.rich(RF_TITLE | RF_BLOCK_START);
    f.at(0).bar_colour = 13;
    f.extra("Note");
    f.rich();
    f.run("body");
    f.hard_break();
    f.extra("\xF0\x9F\x98\x84");
    f.rich();  // a rich row without text is a block boundary
    f.hard_break();
    f.rich();
    f.run("next");
    // The title ends with one line feed, not an empty line. A hard break with more text after it
    // on the same row adds nothing, and the row that holds only a break has no text and so gives
    // the empty line before "next".
    EXPECT_EQ(f.all(), "Note\nbody\xF0\x9F\x98\x84\n\nnext");
}

// ---- Code block text and links --------------------------------------------------------------

TEST(CodeBlockText, WholeBlocksWithoutATrailingLineFeed) {
    HandRows f;
    f.row(ROW_CODE_HEADER);            // 0
    f.code("a");                        // 1
    f.code("bb");                       // 2
    f.code("cc", true);                 // 3: wrapped, same source line
    f.row(ROW_TEXT);                    // 4
    f.code("x", false, RF_COPY);        // 5: an indented block
    f.code("y");                        // 6
    f.code("z", false, RF_COPY);        // 7: the next indented block
    f.rich();                           // 8
    f.run("text");
    f.row(ROW_CODE_HEADER);            // 9: the last row
    // A block is asked for by its header row or, without a header, by the row with RF_COPY;
    // another row answers 0 even inside a block. The flag on row 7 also ends the block of row 5,
    // though no row lies between them. A header without code rows answers 1 with empty text.
    struct Case {
        uint32 row;
        int result;
        const char *text;
    } const cases[] = {
        {0, 1, "a\nbbcc"}, {5, 1, "x\ny"}, {7, 1, "z"}, {9, 1, ""},
        {1, 0, ""},        {8, 0, ""},     {100, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        StrBuf out;
        strbuf_init(&out);
        EXPECT_EQ(code_block_text(&f.doc, c.row, &out), c.result);
        EXPECT_EQ(std::string(out.data ? out.data : ""), c.text);
        strbuf_free(&out);
    }
}

TEST(CodeBlockText, AWrappedLineComesBackWhole) {
    HandRows f;
    std::string longline(80, 'w');
    f.build("```\nfirst\n" + longline + "\n```", 200);
    ASSERT_EQ(f.doc.rows[0].kind, ROW_CODE_HEADER) << f.rows();
    // The header, "first" and at least two pieces of the long line make four rows or more. With
    // fewer, the joining of wrapped pieces would not be tested.
    ASSERT_GT(f.doc.row_count, 3u) << "the long line wraps";
    StrBuf out;
    strbuf_init(&out);
    EXPECT_EQ(code_block_text(&f.doc, 0, &out), 1);
    EXPECT_EQ(std::string(out.data, out.len), "first\n" + longline);
    strbuf_free(&out);
}

TEST(LinkAt, HotspotsOfTheRowOrItsRecord) {
    HandRows f;
    f.rich();
    f.rich();
    f.tall(2);  // rows 1 and 2
    hotspot_add(&f.view, 0, 10, 20, 3);
    hotspot_add(&f.view, 1, 0, 8, 4);
    hotspot_add(&f.view, 1, 30, 40, 5);
    // A hotspot holds its left edge but not its right one: x 10 and 19 hit link 3, x 20 does not.
    // Row 2 has no hotspots of its own and finds those of row 1, the first row of its record.
    struct Case {
        uint32 row;
        int32 x;
        uint16 link;
    } const cases[] = {
        {0, 10, 3}, {0, 19, 3}, {0, 20, 0}, {0, 9, 0}, {0, -1, 0}, {1, 0, 4},
        {2, 35, 5}, {2, 20, 0}, {3, 10, 0}, {99, 10, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(link_at(&f.doc, &f.view, c.row, c.x), c.link) << c.row << "," << c.x;
}

// The view state belongs to one layout: after the next one begins, its
// hotspots and copied row are gone until rows are painted again.
TEST(LinkAt, ANewLayoutForgetsTheViewState) {
    HandRows f;
    f.build("[alpha](a)\n\n```\ncode\n```", 300);
    BitMap *bm = IGraphics->AllocBitMap(300, 96, 32, BMF_CLEAR, nullptr);
    RastPort rp;
    IGraphics->InitRastPort(&rp);
    rp.BitMap = bm;
    paint_document(&f.doc, &f.view, &rp, 0, 0, 300, 96, 0, 0);
    ASSERT_EQ(f.view.hotspot_count, 1u);
    int32 x = (f.view.hotspots[0].x_start + f.view.hotspots[0].x_end) / 2;
    EXPECT_EQ(link_at(&f.doc, &f.view, 0, x), 1);
    f.view.copied_row = 2;
    // The text and width are unchanged, so the link would land in the same place. It must be gone
    // all the same until the rows are painted again, since the old hotspots belong to the old
    // rows.
    build_document(&f.doc);
    EXPECT_EQ(link_at(&f.doc, &f.view, 0, x), 0) << "hotspots of the old rows";
    paint_document(&f.doc, &f.view, &rp, 0, 0, 300, 96, 0, 0);
    IGraphics->FreeBitMap(bm);
    // -1 means that no row is marked as copied. Row 2, the code block's header, was marked before
    // the rebuild.
    EXPECT_EQ(f.view.copied_row, -1);
    EXPECT_EQ(f.view.hotspot_count, 1u);
    EXPECT_EQ(link_at(&f.doc, &f.view, 0, x), 1);
}

// ---- Bad input ----------------------------------------------------------------------------------

TEST(HitTestBadInput, BrokenRowsAndPositionsDoNotCrash) {
    HandRows f;
    f.rich();
    f.run("ok");
    f.rich();
    f.at(1).runs.first = 5000;  // runs beyond the array
    f.at(1).runs.count = 7;
    f.rich();
    f.run("gone").end = 1u << 30;  // text beyond its source
    f.rich();
    f.run("pic").image = 999;  // a picture that was never placed
    f.row(ROW_TABLE, RF_RICH);
    f.at(4).runs.table = 77;  // no such table
    f.run("cell", 0, 4);
    f.row(ROW_CONT);  // a stray continuation
    f.at(5).back = 0;
    f.row(ROW_CONT);
    // 200 rows back from row 6 would lie before the first row, and a back of 0 on row 5 points at
    // the row itself.
    f.at(6).back = 200;
    f.code("q");
    f.at(7).piece.length = 1u << 31;
    f.row(ROW_IMAGES);
    // Rows 0 to 8 exist, so row 9 also tries one past the end. Each answer must still name an
    // existing row.
    for (uint32 row = 0; row < 10; row++)
        for (int32 x : {-100, 0, 7, 30, FAR_RIGHT})
            for (int mode : {HIT_START, HIT_END}) {
                TextPos p = f.hit(row, x, mode);
                EXPECT_LT(p.line, f.doc.row_count);
            }
    // Pieces, offsets and rows beyond the end, paired both ways round, so that ends before their
    // starts are tried too. The text that comes out is not compared.
    TextPos wild[] = {
        {0, 60000, 1u << 30, 5, 0}, {4, 0, 99999, 0, 4}, {1u << 31, 9, 9, 9, 1u << 31}};
    for (const TextPos &a : wild)
        for (const TextPos &b : wild)
            f.selection(a, b);
    // The rows with broken runs or text add no text and part "ok" from "pic" like an empty row.
    // The unplaced picture and the unknown table still give up their text, while the code row with
    // the impossible length gives none.
    EXPECT_EQ(f.all(), "ok\n\npic\ncell");
}

TEST(HitTestBadInput, MegabyteLines) {
    HandRows f;
    std::string line(1u << 20, 'x');
    f.code(line);
    std::string words;
    for (int i = 0; i < (1 << 19); i++)
        words += "a ";
    f.rich();
    f.run(words);
    // 8 of origin + 8 * 1000 + 3 lies inside character 1000, so the start hit answers that offset.
    TextPos p = f.hit(0, 8 + 8 * 1000 + 3, HIT_START);
    EXPECT_EQ(p.offset, 1000u);
    // This line is about eight million pixels wide, so here FAR_RIGHT falls inside the text and
    // not past its end.
    p = f.hit(0, FAR_RIGHT, HIT_END);
    EXPECT_GT(p.offset, 0u);
    // Words of a huge run: found by halving, not one by one.
    int32 pair = f.measure("a ");
    // 500 pairs of "a " are 1000 bytes, and one pixel further lies inside the next "a". The start
    // hit answers 1000, the end hit 1001, just after that letter.
    p = f.hit(1, 6 + 500 * pair + 1, HIT_START);
    EXPECT_EQ(p.offset, 1000u);
    p = f.hit(1, 6 + 500 * pair + 1, HIT_END);
    EXPECT_EQ(p.offset, 1001u);
    // As an end position, TEXTPOS_NO_PIECE takes the row to its end. The one character more than
    // both texts is the line feed between the code row and the paragraph.
    TextPos end{1, TEXTPOS_NO_PIECE, 0, 0, 1};
    EXPECT_EQ(f.selection(f.hit(0, 0, HIT_START), end).size(), line.size() + 1 + words.size());
}

}  // namespace
