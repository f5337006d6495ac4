// The painter: pixels that prove what each row kind draws and where, the paint
// clip for tall records, hotspots, list marker texts and hostile documents.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "document/code.h"
#include "document/placement.h"
#include "paint_fixture.h"

namespace {

// Paints small documents into an off-screen bitmap and compares the result with positions worked
// out from the line height, the baseline and a 6 pixel left margin. A test pushes a row, adds runs
// to it and then calls tall(); that order matters, because run() and tall() both act on the last
// row pushed. paint() also refreshes the snapshot that is(), count() and rgb() read. Expected
// colours are palette indexes, except RED, a raw 0x00RRGGBB value that marks picture pixels.
// Hotspot merging and list marker texts are tested by direct calls, without painting.
const uint32 RED = 0xFF0000;

// ---- Backgrounds and grids ------------------------------------------------------------

TEST(Paint, RowBackgrounds) {
    // The page is six 16-pixel rows high and five are pushed: header, code, shaded table row,
    // plain table row and rule. Row n therefore covers y from n * H to (n + 1) * H - 1.
    PaintFixture f(200, 96);
    const int32 H = f.H();
    f.row(ROW_CODE_HEADER);
    uint32 code = f.text("x = 1");
    f.row(ROW_CODE, 0, code, 5);
    f.at(1).code_language = -2;
    // Column bounds are relative to the 6 pixel margin, so 0, 40 and 80 put the vertical lines at
    // x = 6, 46 and 86. The probes at x = 85 hit the last pixel inside the right-hand cell.
    uint16 t = f.table({0, 40, 80});
    uint32 shaded = f.row(ROW_TABLE);
    f.at(shaded).runs.table = t;
    f.at(shaded).table_flags = TF_SHADED | TF_TOP_BORDER;
    uint32 plain = f.row(ROW_TABLE);
    f.at(plain).runs.table = t;
    f.at(plain).table_flags = TF_BOTTOM_BORDER;
    f.row(ROW_RULE);
    f.paint();

    // Last column of the painted content: the right margin is 6 pixels too, so a 200 pixel page
    // ends its bands at x = 193.
    const int xr = f.width() - 7;
    struct Probe {
        const char *what;
        int x, y, colour;
    } const probes[] = {
        {"header background", 1, 1, 8},
        {"header right edge", xr, H - 1, 8},
        {"right of the header", xr + 1, 1, 0},
        {"code background", 1, H + 1, 7},
        {"code right edge", xr, 2 * H - 1, 7},
        {"shaded table cell", 20, 2 * H + 3, 12},
        {"shaded row's top border", 20, 2 * H, 11},
        {"shading to the table's right edge", 85, 2 * H + 3, 12},
        {"top border to the table's right edge", 85, 2 * H, 11},
        {"table's left line", 6, 2 * H + 3, 11},
        {"column line", 46, 2 * H + 3, 11},
        {"table's right line", 86, 2 * H + 3, 11},
        {"right of the table", 87, 2 * H + 3, 0},
        {"unshaded table cell", 20, 3 * H + 3, 0},
        {"last table row's bottom border", 20, 4 * H - 1, 11},
        {"rule", 6, 4 * H + H / 2, 11},
        {"left of the rule", 5, 4 * H + H / 2, 0},
        {"above the rule", 6, 4 * H + H / 2 - 2, 0},
    };
    // EXPECT rather than ASSERT, so one run reports every probe that misses, each under its own
    // name.
    for (const Probe &p : probes)
        EXPECT_TRUE(f.is(p.x, p.y, p.colour)) << p.what;
}

TEST(Paint, PageBelowTheDocumentIsBackground) {
    PaintFixture f(120, 90);
    f.row(ROW_RULE);
    // Colour 1 goes in first so that a pixel the painter skips stays different from the page
    // background and lowers the count below.
    f.clear(1);
    f.paint();
    // 90 / 16 = 5 whole rows; rows past the end and the strip below are page.
    EXPECT_EQ(f.count(0, 0, f.H(), f.width() - 1, f.height() - 1),
              f.width() * (f.height() - f.H()));
}

// With 10 / 16 = 0 whole rows not even the rule is drawn, yet the strip that remains must still be
// filled with background.
TEST(Paint, BoxLowerThanARowIsPage) {
    PaintFixture f(120, 10);  // less than one 16-pixel row
    f.row(ROW_RULE);
    f.clear(1);
    f.paint();
    EXPECT_EQ(f.count(0, 0, 0, f.width() - 1, f.height() - 1), f.width() * f.height());
}

TEST(Paint, NothingWhenNoRowIsToBePainted) {
    PaintFixture f(120, 64);
    f.row(ROW_RULE);
    f.clear(1);
    // 64 / 16 = 4, so the page shows rows 0 to 3 and 4 is the first index below it. The fill
    // colour must survive on all pixels, including those past the document's end.
    const int32 rows = 64 / f.H();
    f.paint(0, -1, -1, rows);  // the first row to paint lies below the page
    EXPECT_EQ(f.count(1, 0, 0, f.width() - 1, f.height() - 1), f.width() * f.height());
}

// ---- Headings ----------------------------------------------------------------------------

struct HeadingCase {
    const char *name;
    int level;
    int lines;       // records of the heading (each 3 grid rows tall)
    int ruled_line;  // 0-based record with the rule under it, -1 none
};

TEST(Paint, RuleUnderLevelOneAndTwoHeadings) {
    const HeadingCase cases[] = {
        {"level 1", 1, 1, 0},
        {"level 2", 2, 1, 0},
        {"level 3", 3, 1, -1},
        {"level 1 over two lines", 1, 2, 1},
    };
    for (const HeadingCase &c : cases) {
        SCOPED_TRACE(c.name);
        PaintFixture f(200, 112);
        const int32 H = f.H();
        // Each line of the heading is a record of its own, three grid rows tall, and the first one
        // alone starts the block.
        for (int i = 0; i < c.lines; i++) {
            f.row(ROW_TEXT, RF_RICH | (i == 0 ? RF_BLOCK_START : 0));
            f.at(f.doc.row_count - 1).heading_level = (uint8)c.level;
            f.run("Ab", RS_BOLD);
            // Must come after run(): it pushes continuation rows, and a later run would be
            // attached to the last of those instead of to the heading record.
            f.tall(3);
        }
        f.paint();
        for (int i = 0; i < c.lines; i++) {
            // The rule lies 3 pixels above the end of the record: y = 45 for the first one and 93
            // for the second, with 16-pixel rows.
            int y = (i + 1) * 3 * H - 3;
            bool ruled = i == c.ruled_line;
            // From x = 6 to 193 on a 200 pixel page is 188 pixels, which is width - 12. An unruled
            // record must have none, so a two-line heading is not ruled between its lines.
            EXPECT_EQ(f.count(11, 6, y, f.width() - 7, y), ruled ? f.width() - 12 : 0) << i;
            EXPECT_TRUE(f.is(5, y, 0));
            EXPECT_TRUE(f.is(f.width() - 6, y, 0));
        }
    }
}

TEST(Paint, TallHeadingTextOnlyWhenWhollyInside) {
    // Text in the base face: its line is the H pixels ending 6 above the record.
    struct Case {
        const char *name;
        int32 top;
        int32 page_rows;
        bool text;
    } const cases[] = {
        {"whole record on the page", 0, 4, true},
        {"record starts above the top row", 1, 4, true},
        {"page ends inside the text line", 0, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaintFixture f(200, 96);
        const int32 H = f.H();
        f.row(ROW_TEXT, RF_RICH | RF_BLOCK_START);
        f.at(0).heading_level = 1;
        // The run has a link number but no RS_LINK style, so its text stays in colour 1, which is
        // counted below, and still makes a hotspot when it is drawn.
        f.run("Title", RS_BOLD, 1);
        f.tall(3);
        f.paint(c.top, -1, c.page_rows * H);
        // Where the record ends on the page. Unscrolled that is 48, which puts the text line at 26
        // to 41, so a page of two rows (32 pixels) would cut it and the text is left out. With one
        // row scrolled off, the record ends at 32 and the text at 10 to 25 fits.
        int32 bottom = (3 - c.top) * H;
        int32 text_top = bottom - 6 - H;
        int ink = f.count(1, 0, 0, f.width() - 1, f.height() - 1);
        EXPECT_EQ(ink > 0, c.text);
        if (c.text) {
            EXPECT_EQ(f.count(1, 0, 0, f.width() - 1, text_top - 1), 0);
        }
        // The hotspot goes with the text: a title that was not drawn must not be clickable.
        EXPECT_EQ(f.view.hotspot_count, c.text ? 1u : 0u);
    }
}

// ---- Quotes, markers, code ---------------------------------------------------------------

TEST(Paint, QuoteBarsInTheAlertColour) {
    PaintFixture f(200, 48);
    uint32 title = f.row(ROW_TEXT, RF_RICH | RF_TITLE);
    f.at(title).quote_depth = 2;
    f.at(title).bar_colour = 16;
    f.at(title).indent = 32;
    f.run("Warning", RS_BOLD);
    // An empty row inside the quote. It has no runs and sets no bar colour, but the bar must run
    // on through it without a break.
    uint32 gap = f.row(ROW_TEXT);
    f.at(gap).quote_depth = 1;
    f.paint();
    const int32 H = f.H();
    // Bars at quote x + 16 i + 6, 4 pixels wide, over the whole row.
    EXPECT_EQ(f.count(11, 6, 0, 9, H - 1), 4 * H);
    EXPECT_EQ(f.count(16, 22, 0, 25, H - 1), 4 * H);
    EXPECT_TRUE(f.is(26, H / 2, 0));
    EXPECT_GT(f.count(16, 38, 0, f.width() - 1, H - 1), 0) << "title text in the bar colour";
    EXPECT_EQ(f.count(1, 0, 0, f.width() - 1, H - 1), 0);
    EXPECT_EQ(f.count(11, 6, H, 9, 2 * H - 1), 4 * H) << "gap row shows its bar";
    EXPECT_EQ(f.count(16, 0, H, f.width() - 1, 2 * H - 1), 0);
}

TEST(Paint, TaskBoxes) {
    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "ticked" : "open");
        PaintFixture f(200, 32);
        f.row(ROW_TEXT, RF_RICH | RF_MARKER | RF_TASK | (checked ? RF_CHECKED : 0));
        f.at(0).indent = 24;
        f.at(0).marker_x = 12;
        f.run("Task");
        f.paint();
        // s = 3 x baseline; the box spans bx +- s / 8 and s / 4 up from the baseline.
        const int32 Y = f.B(), s = 3 * f.B(), half = s / 8, q = s / 4, bx = 6 + 12;
        EXPECT_TRUE(f.is(bx - half, Y - q / 2, 10)) << "left border";
        EXPECT_TRUE(f.is(bx + half, Y - q / 2, 10)) << "right border";
        EXPECT_TRUE(f.is(bx, Y - q, 10)) << "top border";
        EXPECT_TRUE(f.is(bx, Y, 10)) << "bottom border";
        // Pixels within the one-pixel border, here 7 x 7 = 49. All of them must have the same
        // colour: 9 when ticked, the page background when open.
        int inside = (2 * half - 1) * (q - 1);
        EXPECT_EQ(f.count(checked ? 9 : 0, bx - half + 1, Y - q + 1, bx + half - 1, Y - 1), inside);
    }
}

// A row gets the marker when its source line goes on in the next row. That holds for the first two
// of the three pieces, but not for the last piece or for the separate line after it.
TEST(Paint, WrapMarkerOnlyOnWrappedRows) {
    PaintFixture f(200, 80);
    // One source line over three rows, then a line of its own.
    uint32 line = f.text("aaaa bbbb cccc");
    uint32 pieces[][2] = {{0, 5}, {5, 5}, {10, 4}};
    for (auto &p : pieces) {
        uint32 r = f.row(ROW_CODE, 0, line + p[0], p[1]);
        // Ties the three pieces to the same source line; their own text offsets differ by 5 and
        // 10.
        f.at(r).piece.line_start = line;
        f.at(r).code_language = -2;
    }
    uint32 other = f.text("\ndddd");
    // Offset + 1 skips the newline, which separates the two source lines and is not part of the
    // row's text.
    uint32 r = f.row(ROW_CODE, 0, other + 1, 4);
    f.at(r).code_language = -2;
    f.paint();
    const int32 H = f.H();
    const int right = f.width() - 60;  // the marker area, clear of the code text
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(f.count(23, right, i * H, f.width() - 1, (i + 1) * H - 1) > 0, i < 2) << i;
}

TEST(Paint, CodeTextColouredAndPlacedByColumns) {
    PaintFixture f(240, 48);
    uint32 line = f.text("return x; // note");
    uint32 r = f.row(ROW_CODE, 0, line, 17);
    f.at(r).code_language = CODE_LANG_C;
    uint32 tabbed = f.text("\n\tq");
    r = f.row(ROW_CODE, 0, tabbed + 1, 2);
    f.at(r).code_language = -2;
    f.paint();
    const int32 H = f.H();
    EXPECT_GT(f.count(20, 0, 0, f.width() - 1, H - 1), 0) << "keyword";
    EXPECT_GT(f.count(23, 0, 0, f.width() - 1, H - 1), 0) << "comment";
    // The tab counts 4 columns: q starts at 8 + 4 x char width.
    int x = -1;
    // Finds the leftmost column with ink of the plain code colour. The glyph may begin a little
    // inside its cell, so the checks below accept any x within the fifth column.
    for (int xx = 0; xx < f.width() && x < 0; xx++)
        if (f.count(19, xx, H, xx, 2 * H - 1))
            x = xx;
    EXPECT_GE(x, 8 + 4 * f.fonts.char_width);
    EXPECT_LT(x, 8 + 5 * f.fonts.char_width);
}

// A long coloured line wrapped into many rows: each row coloured from where
// the line's colouring stands at its start paints the pixels that colouring
// the line from its start paints.
TEST(Paint, WrappedCodeLinePaintsAsColouredFromTheLineStart) {
    std::string line = "#include <a_header_name_long_enough_to_wrap_over_rows.h>";
    // Every round adds a string with an escaped quote and an escaped backslash, a character
    // literal, a block comment and an overlong word, so that row breaks fall inside different
    // kinds of token.
    for (int i = 0; i < 6; i++)
        line += " int x" + std::to_string(i) + " = foo(1.5e3, \"a string \\\" with escapes " +
                "\\\\ and blanks\", 'c'); /* a block comment over rows */ double "
                "an_identifier_longer_than_a_row_of_code;";
    // Comes last because a line comment swallows everything after it.
    line += " // the tail comment";
    PaintFixture page(200, 1600);
    page.build("```c\n" + line + "\n```\n");
    std::set<int> modes;
    uint32 code_rows = 0;
    // Collects the distinct resume states of the code rows. Without enough variety, the comparison
    // below would pass and prove little.
    for (uint32 i = 0; i < page.doc.row_count; i++)
        if (page.doc.rows[i].kind == ROW_CODE)
            code_rows++, modes.insert(page.doc.rows[i].code_resume);
    ASSERT_GT(code_rows, 40u);
    // The page has 1600 / 16 = 100 rows. The whole document has to fit, or wrapped rows below the
    // page would never be compared.
    ASSERT_LE((int)page.doc.row_count * page.H(), page.height());
    EXPECT_GE(modes.size(), 6u) << "rows start in strings, comments, words and between tokens";
    page.paint();
    // A copy, not a reference: the next paint() overwrites the snapshot that pixels() refers to.
    std::vector<uint32> resumed = page.pixels();
    // Makes each row take its colours from the start of the source line, which gives the reference
    // picture for the resumed colouring.
    for (uint32 i = 0; i < page.doc.row_count; i++)
        page.doc.rows[i].code_resume = CODE_RESUME_LINE;
    page.paint();
    EXPECT_TRUE(resumed == page.pixels());
    EXPECT_GT(page.count(22, 0, 0, page.width() - 1, page.height() - 1), 0) << "strings drawn";
}

TEST(Paint, CopyButtonLabels) {
    PaintFixture f(240, 48);
    for (int i = 0; i < 2; i++)
        f.row(ROW_CODE_HEADER);
    // Row 0 shows the copied label and row 1 the ordinary one, so both texts are measured in one
    // painting.
    f.view.copied_row = 0;
    f.paint();
    const int32 H = f.H();
    int32 copy = fontset_measure(&f.fonts, "Copy", 4, 0);
    int32 copied = fontset_measure(&f.fonts, f.doc.copied_label, (uint32)strlen(f.doc.copied_label), 0);
    int32 button = copy_button_width(&f.doc);
    // The button has the width of the wider label, whichever is showing, so its clickable area
    // does not change when the label does.
    EXPECT_EQ(button, copied > copy ? copied : copy);
    // Scans for the label's ink in colour 26 within one row; -1 means that no label was drawn and
    // makes the position checks fail.
    auto leftmost = [&](int row) {
        for (int x = 0; x < f.width(); x++)
            if (f.count(26, x, row * H, x, row * H + H - 1))
                return x;
        return -1;
    };
    auto rightmost = [&](int row) {
        for (int x = f.width() - 1; x >= 0; x--)
            if (f.count(26, x, row * H, x, row * H + H - 1))
                return x;
        return -1;
    };
    int xr = f.width() - 7;
    // Labels are aligned right and end 8 pixels before the content edge. The tolerance of 2 allows
    // for blank columns at the side of the first glyph.
    EXPECT_NEAR(leftmost(0), xr - copied - 8, 2) << "copied label";
    EXPECT_NEAR(leftmost(1), xr - copy - 8, 2) << "copy label";
    // A click anywhere on either painted label hits the button.
    for (int row = 0; row < 2; row++) {
        EXPECT_TRUE(copy_button_hit(f.width(), button, leftmost(row))) << row;
        EXPECT_TRUE(copy_button_hit(f.width(), button, rightmost(row))) << row;
    }
    EXPECT_FALSE(copy_button_hit(f.width(), button, xr + 1));
    // Nine pixels further left than the 8 pixel gap plus the button's width, which must already be
    // a miss.
    EXPECT_FALSE(copy_button_hit(f.width(), button, xr - button - 8 - 9));
}

// ---- Runs ---------------------------------------------------------------------------------

TEST(Paint, StrikeAndUnderlineSpanTheRun) {
    struct Case {
        const char *name;
        uint16 style;
        int colour;
        int line_y;  // from the row top
    } const cases[] = {
        {"underline", RS_UNDERLINE, 1, 11 + 1},
        {"strike", RS_STRIKE, 1, 11 - 11 / 3},
        {"underlined link", RS_UNDERLINE | RS_LINK, 9, 11 + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaintFixture f(200, 32);
        // The line positions in the table are written for a baseline of 11: underline at 12,
        // strike at 11 - 11 / 3 = 8 by integer division. With another font they would mean
        // nothing, so stop here.
        ASSERT_EQ(f.B(), 11);
        f.row(ROW_TEXT, RF_RICH);
        f.run("Ab", c.style);
        f.paint();
        int32 w = fontset_measure(&f.fonts, "Ab", 2, 0);
        // The line starts at the pen and is unbroken for the measured width, with the next pixel
        // back to background.
        EXPECT_EQ(f.count(c.colour, 6, c.line_y, 6 + w - 1, c.line_y), w);
        EXPECT_TRUE(f.is(6 + w, c.line_y, 0));
    }
}

TEST(Paint, CodeSpanAndMarkBackgrounds) {
    PaintFixture f(200, 32);
    f.row(ROW_TEXT, RF_RICH);
    f.run("ab", RS_CODE);
    // A run with its own x is placed there, counted from the margin, so this one starts at 106.
    // The run before it has x = -1 and is placed by the pen.
    f.run("cd", RS_MARK, 0, 100);
    f.paint();
    const int32 H = f.H();
    int32 w = fontset_measure(&f.fonts, "ab", 2, FS_MONO);
    // Code: from the pen to pen + width + 3, from row top + 1 to row top + H - 2.
    EXPECT_TRUE(f.is(6, 1, 7));
    EXPECT_TRUE(f.is(6 + w + 3, H - 2, 7));
    EXPECT_TRUE(f.is(6 + w + 4, H / 2, 0));
    EXPECT_TRUE(f.is(6, 0, 0));
    EXPECT_GT(f.count(25, 6, 0, 6 + w + 3, H - 1), 0) << "inline code text colour";
    EXPECT_TRUE(f.is(106, 1, 18));
    EXPECT_TRUE(f.is(106, H - 2, 18));
}

// ---- Hotspots -------------------------------------------------------------------------------

TEST(Hotspots, MergingRule) {
    struct Add {
        uint32 row;
        int32 x0, x1;
        uint16 link;
    };
    struct Case {
        const char *name;
        std::vector<Add> adds;
        size_t count;
        int32 last_end;
    } const cases[] = {
        {"adjacent spans of one link", {{0, 0, 10, 1}, {0, 10, 20, 1}}, 1, 20},
        {"eight pixels apart", {{0, 0, 10, 1}, {0, 18, 30, 1}}, 1, 30},
        {"nine pixels apart", {{0, 0, 10, 1}, {0, 19, 30, 1}}, 2, 30},
        {"another link", {{0, 0, 10, 1}, {0, 10, 20, 2}}, 2, 20},
        {"another row", {{0, 0, 10, 1}, {1, 10, 20, 1}}, 2, 20},
        {"only the last one merges", {{0, 0, 10, 1}, {0, 10, 20, 2}, {0, 20, 30, 1}}, 3, 30},
        {"no link", {{0, 0, 10, 0}}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaintFixture f(16, 16);
        for (const Add &a : c.adds)
            hotspot_add(&f.view, a.row, a.x0, a.x1, a.link);
        ASSERT_EQ(f.view.hotspot_count, c.count);
        // With no hotspots, count - 1 would wrap round and index far outside the array.
        if (c.count) {
            EXPECT_EQ(f.view.hotspots[c.count - 1].x_end, c.last_end);
        }
    }
}

TEST(Hotspots, AdjacentRunsOfOneLinkMakeOneHotspotAndRepaintingKeepsIt) {
    PaintFixture f(240, 48);
    f.row(ROW_TEXT, RF_RICH);
    f.run("bold", RS_LINK | RS_BOLD, 1);
    f.run(" plain", RS_LINK, 1);
    f.run(" none");
    f.run(" other", RS_LINK, 2);
    f.paint();
    // A second painting must leave two hotspots again, not four, so the list may not grow from one
    // painting to the next.
    f.paint();
    ASSERT_EQ(f.view.hotspot_count, 2u);
    int32 a = fontset_measure(&f.fonts, "bold", 4, FS_BOLD);
    int32 b = fontset_measure(&f.fonts, " plain", 6, 0);
    EXPECT_EQ(f.view.hotspots[0].x_start, 6);
    // x_end is exclusive. The bold part has to be measured with the bold face, as its width can
    // differ from the plain one.
    EXPECT_EQ(f.view.hotspots[0].x_end, 6 + a + b);
    EXPECT_EQ(f.view.hotspots[1].link, 2);
}

// The same merging reached through the Markdown builder: a link with bold and plain text becomes
// several runs but must remain one clickable span.
TEST(Hotspots, BuiltLinkWithTwoStyles) {
    PaintFixture f(400, 48);
    f.build("Go [**bold** and plain](http://example.com) now");
    f.paint();
    ASSERT_EQ(f.view.hotspot_count, 1u);
    int32 start = 6 + fontset_measure(&f.fonts, "Go ", 3, 0);
    EXPECT_EQ(f.view.hotspots[0].x_start, start);
    EXPECT_GT(f.view.hotspots[0].x_end, start + 40);
    EXPECT_GT(f.count(9, 0, 0, f.width() - 1, f.H() - 1), 0) << "link colour";
}

// ---- Tall rows with pictures -------------------------------------------------------------------

// A rich row holding the text "Hi" (link 1), the code span "c" and a 10 x 40
// picture (link 2): three grid rows tall, its text line in the last one.
void tall_picture_row(PaintFixture &f) {
    uint16 image = f.picture(10, 40, RED);
    f.row(ROW_TEXT, RF_RICH | RF_TALL);
    f.run("Hi", RS_LINK, 1);
    f.run("c", RS_CODE);
    // Set the image through this reference before adding another run, because growing the run
    // table may move it.
    Run &pic = f.run("", RS_IMAGE, 2);
    pic.image = image;
    f.tall(3);
}

TEST(Paint, TallRowTextNeverHalfClipped) {
    struct Case {
        const char *name;
        int32 top;
        int32 height;  // page height
        bool text;     // the text line is on the page
        int pic_top, pic_bottom;
    } const cases[] = {
        {"whole row", 0, 48, true, 4, 43},
        {"page ends above the text line", 0, 37, false, 4, 31},
        {"scrolled: picture cut at the top", 1, 48, true, 0, 27},
    };
    // Unscrolled, the text line covers y from 32 to 47 with its baseline at 43, and the 40 pixel
    // picture stands on that baseline, from 4 to 43. A 37 pixel page holds two whole rows, so the
    // picture is cut after y = 31. Scrolling by one row moves it to -12 to 27.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaintFixture f(120, 48);
        ASSERT_EQ(f.H(), 16);
        tall_picture_row(f);
        f.clear(12);
        f.paint(c.top, -1, c.height);
        int32 hi = fontset_measure(&f.fonts, "Hi", 2, 0);
        // The 4 extra pixels are the code span's background, which reaches beyond its text and
        // pushes the next run along.
        int32 code = fontset_measure(&f.fonts, "c", 1, FS_MONO) + 4;
        int px = 6 + hi + code;  // the picture follows the text, measured or drawn
        EXPECT_EQ(f.count_rgb(RED, px, c.pic_top, px + 9, c.pic_bottom),
                  10 * (c.pic_bottom - c.pic_top + 1));
        EXPECT_EQ(f.count_rgb(RED, 0, 0, f.width() - 1, f.height() - 1),
                  10 * (c.pic_bottom - c.pic_top + 1)) << "nothing of it elsewhere";
        EXPECT_EQ(f.count(9, 0, 0, f.width() - 1, f.height() - 1) > 0, c.text) << "text";
        // The picture's hotspot always; the text's only when it was drawn.
        std::set<uint16> links;
        for (uint32 i = 0; i < f.view.hotspot_count; i++)
            links.insert(f.view.hotspots[i].link);
        EXPECT_EQ(links.count(1), c.text ? 1u : 0u);
        ASSERT_EQ(links.count(2), 1u);
        // The picture is the last run of the row, so its hotspot is the last in the list.
        EXPECT_EQ(f.view.hotspots[f.view.hotspot_count - 1].x_start, px);
        EXPECT_EQ(f.view.hotspots[f.view.hotspot_count - 1].x_end, px + 10);
    }
}

TEST(Paint, BlockPicturesCutAtThePageTop) {
    PaintFixture f(120, 48);
    uint16 image = f.picture(20, 30, RED, 3);
    uint32 r = f.row(ROW_IMAGES);
    // picture() answers an index from 1, while a picture row counts from 0.
    f.at(r).pictures.first = image - 1;
    f.at(r).pictures.count = 1;
    f.doc.images[image - 1].x = 4;
    f.tall(3);
    f.paint(1);
    // The record starts one row above: picture top at -16 + 2, so 14 rows cut.
    const int x = 6 + 4;
    EXPECT_EQ(f.count_rgb(RED, x, 0, x + 19, 15), 20 * 16);
    EXPECT_EQ(f.count_rgb(RED, 0, 0, f.width() - 1, f.height() - 1), 20 * 16);
    ASSERT_EQ(f.view.hotspot_count, 1u);
    // The hotspot names the row that holds the record, although that row is scrolled off and a
    // continuation row is at the top of the page.
    EXPECT_EQ(f.view.hotspots[0].row, 0u);
    EXPECT_EQ(f.view.hotspots[0].x_start, x);
    EXPECT_EQ(f.view.hotspots[0].x_end, x + 20);

    // A page that starts lower in the target: nothing of the picture above it.
    f.clear(0);
    f.paint_at(0, 8, f.width(), 32, 1);
    EXPECT_EQ(f.count_rgb(RED, 0, 0, f.width() - 1, 7), 0);
    // The picture's top would be at 8 - 16 + 2 = -6. The clip has to be the page's top at y = 8,
    // not the bitmap's, which leaves the same 16 rows, 8 to 23.
    EXPECT_EQ(f.count_rgb(RED, x, 8, x + 19, 23), 20 * 16);
}

// ---- Palette screens -------------------------------------------------------------------------

TEST(Paint, EightBitScreenPaintedThroughPens) {
    PaintFixture f(160, 64, 8);
    f.row(ROW_RULE);
    uint32 code = f.text("abc");
    uint32 r = f.row(ROW_CODE, 0, code, 3);
    f.at(r).code_language = -2;
    f.row(ROW_TEXT, RF_RICH);
    f.run("Text");
    f.paint();
    std::vector<uint8> pens = f.pens();
    std::set<uint8> allowed;
    // Palette colours these three rows may use: page, text, code background, rule and code text. A
    // pen outside the set means that something was drawn without the palette mapping.
    for (int c : {0, 1, 7, 11, 19})
        allowed.insert((uint8)f.fonts.pens[c]);
    // If both colours shared a pen, finding the rule's pen below would not show that a rule was
    // drawn.
    ASSERT_NE(f.fonts.pens[11], f.fonts.pens[0]);
    for (uint8 p : pens)
        ASSERT_TRUE(allowed.count(p)) << "pen " << (int)p;
    const int32 H = f.H();
    EXPECT_EQ(pens[(size_t)(H / 2) * f.width() + 10], (uint8)f.fonts.pens[11]);
    EXPECT_EQ(pens[(size_t)(H + 1) * f.width() + 1], (uint8)f.fonts.pens[7]);
}

// ---- List markers ------------------------------------------------------------------------------

TEST(ListMarkers, Texts) {
    struct Case {
        uint16 number;
        uint8 style;
        const char *text;
    } const cases[] = {
        {1, 0, "1."},       {0xFFFF, 0, "0."},     {65534, 0, "65534."},
        {4, 1, "iv."},      {9, 1, "ix."},         {3999, 1, "mmmcmxcix."},
        {3888, 1, "mmmdccclxxxviii."},             {4000, 1, "4000."},
        {0xFFFF, 1, "0."},  {1, 2, "a."},          {26, 2, "z."},
        {27, 2, "aa."},     {28, 2, "ab."},        {702, 2, "zz."},
        {703, 2, "aaa."},   {0xFFFF, 2, "0."},     {5, 3, "5."},
    };
    for (const Case &c : cases) {
        // 3888 has the longest numeral below 4000: 15 letters, so 17 bytes with the full stop and
        // the terminating zero.
        char out[LIST_MARKER_MAX];
        uint32 n = list_marker_text(c.number, c.style, out);
        EXPECT_STREQ(out, c.text) << c.number << " style " << (int)c.style;
        // The length returned leaves out the terminating zero.
        EXPECT_EQ(n, strlen(c.text));
    }
}

// ---- Hostile input ------------------------------------------------------------------------------

// A document whose records point anywhere.
void broken_document(PaintFixture &f) {
    f.row(ROW_CONT);                     // continuation of nothing
    // Points five rows back from row 0, before the start of the table.
    f.at(0).back = 5;
    uint32 r = f.row(ROW_TEXT, RF_RICH);
    f.run("x");
    // Overwritten after run(), which adds to the count of the last row and would otherwise change
    // these values.
    f.at(r).runs.first = 1000;            // runs beyond the table
    f.at(r).runs.count = 50;
    r = f.row(ROW_TEXT, RF_RICH | RF_MARKER | RF_TASK);
    f.run("y").end = 1u << 30;           // text beyond the message
    f.at(r).quote_depth = 15;          // the most the record holds
    f.at(r).indent = -30000;
    r = f.row(ROW_TABLE);
    f.at(r).runs.table = 9;              // no such table
    r = f.row(ROW_IMAGES);
    f.at(r).pictures.first = 3;              // no such pictures
    f.at(r).pictures.count = 60000;
    f.at(r).height = 200;                // without its continuations
    r = f.row(ROW_CODE, 0, 5, 1u << 31); // piece beyond the text
    r = f.row(ROW_TEXT, RF_RICH | RF_TALL);
    f.run("z").image = 77;               // no such picture
    f.at(r).height = 4;
    // One continuation after a record that claims four rows, so the height and the rows that
    // follow disagree.
    r = f.row(ROW_CONT);
    f.at(r).back = 1;
    r = f.row(99);                       // unknown kind
    // Adds 254 continuation rows to a record whose kind the painter does not know.
    f.tall(255);
}

// Runs a well-formed and a broken document through extreme page sizes and scroll positions, on a
// bitmap of 64 x 64.
TEST(Paint, AnySizeStaysInsideTheBitmap) {
    struct Case {
        const char *name;
        int32 width, height, top;
    } const cases[] = {
        {"one pixel", 1, 1, 0},
        {"one row", 64, 16, 0},
        {"far larger than the bitmap", 10000, 10000, 0},
        {"top row beyond the end", 64, 64, 1 << 30},
        {"top row at the limit", 64, 64, INT_MAX},
        {"negative top row", 64, 64, -3},
        {"zero width", 0, 64, 0},
        {"negative height", 64, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaintFixture built(64, 64);
        built.build("# Title\n\n> quote *with* `code` and [link](x)\n\n---\n\ntext");
        PaintFixture broken(64, 64);
        broken_document(broken);
        for (PaintFixture *f : {&built, &broken}) {
            f->paint(c.top, c.width, c.height);
            // A top row of 1 << 30 times 16 pixels does not fit in 32 bits, and INT_MAX overflows
            // as soon as one row is added. Such positions must count as past the end and show page
            // background, not wrap round to real rows.
            if (c.top >= 1 << 30 && c.width > 0) {
                EXPECT_EQ(f->count(0, 0, 0, 63, 63), 64 * 64) << "only page background";
            }
        }
    }
}

}  // namespace
