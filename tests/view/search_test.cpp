// Search: case folding, windows and wrap-around, positions of hits.
#include <gtest/gtest.h>

#include <string>

#include "hand_rows.h"
#include "view/hittest.h"
#include "view/search.h"

namespace {

// start and end describe a hit only when found is true, so the tests that go on to compare
// positions check found first.
struct Hit {
    bool found = false;
    TextPos start{}, end{};
};

// A null from starts a search with no earlier position. The needle goes in as pointer and length,
// which lets the tests pass an empty needle and raw bytes that are not valid UTF-8.
Hit find(HandRows &f, const std::string &needle, const TextPos *from, int direction) {
    Hit h;
    h.found = search_document(&f.doc, needle.data(), (uint32)needle.size(), from, direction,
                              &h.start, &h.end);
    return h;
}

// Names a row but no piece in it. A search from here covers the named row whole, unlike one from a
// position with a real piece and offset, which splits its row at that point.
TextPos fresh(uint32 row) { return TextPos{row, TEXTPOS_NO_PIECE, 0, 0, 0}; }

// Compares field by field without stopping at the first difference, so a failing test shows which
// parts of the position disagree. line is the index of the document row the text belongs to, while
// row is the grid row it is drawn on; the two differ in tall rows.
void expect_same(const TextPos &a, const TextPos &b) {
    EXPECT_EQ(a.line, b.line);
    EXPECT_EQ(a.piece, b.piece);
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.row, b.row);
}

// The pairs sit at the edges of the folding ranges. 0xD7 lies among the Latin capitals but is a
// sign, so it stays. From 0x100 to 0x137 the capitals are even, from 0x139 to 0x148 odd, then even
// again from 0x14A, so folding by parity must switch sides there. Cyrillic uses two distances:
// 0x410 moves by 0x20, 0x400 by 0x50.
TEST(FoldCase, OneCodePointToOne) {
    struct Case {
        uint32 in, out;
    } const cases[] = {
        {'A', 'a'},       {'z', 'z'},       {'@', '@'},       {0xC0, 0xE0},     {0xDE, 0xFE},
        {0xD7, 0xD7},     {0xDF, 0xDF},     {0x130, 'i'},     {0x131, 'i'},     {0x100, 0x101},
        {0x101, 0x101},   {0x136, 0x137},   {0x138, 0x138},   {0x139, 0x13A},   {0x148, 0x148},
        {0x14A, 0x14B},   {0x176, 0x177},   {0x178, 0xFF},    {0x179, 0x17A},   {0x17D, 0x17E},
        {0x391, 0x3B1},   {0x3A1, 0x3C1},   {0x3A2, 0x3A2},   {0x3A3, 0x3C3},   {0x3AB, 0x3CB},
        {0x3C2, 0x3C3},   {0x410, 0x430},   {0x42F, 0x44F},   {0x400, 0x450},   {0x40F, 0x45F},
        {0x1E9E, 0x1E9E},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fold_case(c.in), c.out) << std::hex << c.in;
}

TEST(Search, CaseFoldedMatchesAndTheirPositions) {
    HandRows f;
    struct Case {
        const char *text;
        const char *needle;
        bool found;
        uint32 a, b;  // byte offsets of the hit in the row
    } const cases[] = {
        {"Hello World", "WORLD", true, 6, 11},
        {"strasse", "stra\xC3\x9F" "e", false, 0, 0},                        // ß is not ss
        {"\xCE\xB1\xCE\xB2\xCE\xB3 x", "\xCE\x91\xCE\x92\xCE\x93", true, 0, 6},  // Greek
        {"\xD0\xBC\xD0\xB8\xD1\x80", "\xD0\x9C\xD0\x98\xD0\xA0", true, 0, 6},    // Cyrillic
        {"Istanbul izmir", "\xC4\xB0stanbul", true, 0, 8},                    // dotted I
        {"\xC4\xB1zmir", "Izmir", true, 0, 6},                                // dotless i
        {"AT&amp;T", "t&t", true, 1, 4},                                      // added text
        {"aaab", "aab", true, 1, 4},
        {"abc", "abcd", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        f.build(c.text);
        ASSERT_EQ(f.doc.row_count, 1u);
        // Rebuilds the displayed text by joining the row's runs, because the source differs from
        // it: "AT&amp;T" is shown as "AT&T", and the expected 1 to 4 counts in those four letters.
        std::string row_text;
        for (uint32 k = 0; k < f.doc.rows[0].runs.count; k++)
            row_text += f.run_text(f.doc.runs[f.doc.rows[0].runs.first + k]);
        Hit h = find(f, c.needle, nullptr, SEARCH_FORWARD);
        ASSERT_EQ(h.found, c.found);
        if (!c.found)
            continue;
        // Positions as the hit test makes them: x from the width of the text before.
        EXPECT_EQ(h.start.x, 6 + f.measure(row_text.substr(0, c.a)));
        EXPECT_EQ(h.end.x, 6 + f.measure(row_text.substr(0, c.b)));
        // x alone would not prove that piece and offset are right. Copying the text between the
        // two positions does, since the copy must equal the expected bytes.
        StrBuf out;
        strbuf_init(&out);
        selected_text(&f.doc, &h.start, &h.end, &out);
        EXPECT_EQ(std::string(out.data, out.len), row_text.substr(c.a, c.b - c.a));
        strbuf_free(&out);
    }
}

TEST(Search, HitPositionsMatchTheWordHitTest) {
    HandRows f;
    f.build("alpha `beta` gamma");
    Hit h = find(f, "beta", nullptr, SEARCH_FORWARD);
    ASSERT_TRUE(h.found);
    // The middle of the hit lies inside the word, so the hit test has to widen it to the word's
    // two edges. These must equal the search's positions in each field, piece and offset included,
    // although the word is styled as code.
    int32 mid = (h.start.x + h.end.x) / 2;
    TextPos s = f.hit(0, mid, HIT_START), e = f.hit(0, mid, HIT_END);
    expect_same(s, h.start);
    expect_same(e, h.end);
}

TEST(Search, WrapsAroundAndKeepsFindingASingleHit) {
    HandRows f;
    f.build("one key\n\ntwo\n\nthree key\n\nfour");
    // Four paragraphs with three empty rows between them make seven, which puts "key" on rows 0
    // and 4.
    ASSERT_EQ(f.doc.row_count, 7u);
    struct Step {
        int direction;
        uint32 row;
    } const steps[] = {
        {SEARCH_FORWARD, 0}, {SEARCH_FORWARD, 4}, {SEARCH_FORWARD, 0},  // wrapped
        {SEARCH_BACKWARD, 4}, {SEARCH_BACKWARD, 0}, {SEARCH_BACKWARD, 4},
    };
    // found is false at first, so the first step searches with a null start; after that, each step
    // continues from the hit of the step before.
    Hit last;
    for (const Step &s : steps) {
        // Forward continues after the last hit, backward before it.
        const TextPos *from = last.found ? (s.direction ? &last.start : &last.end) : nullptr;
        Hit h = find(f, "KEY", from, s.direction);
        ASSERT_TRUE(h.found);
        EXPECT_EQ(h.start.line, s.row);
        last = h;
    }
    // With a single match, going on from its end or back from its start finds nothing more on the
    // way, so the search must come round the whole document to the same hit.
    f.build("only one match here");
    Hit first = find(f, "match", nullptr, SEARCH_FORWARD);
    for (int direction : {SEARCH_FORWARD, SEARCH_BACKWARD}) {
        Hit again = find(f, "match", direction ? &first.start : &first.end, direction);
        ASSERT_TRUE(again.found);
        expect_same(again.start, first.start);
        expect_same(again.end, first.end);
    }
}

TEST(Search, WindowsOnTheStartRow) {
    HandRows f;
    f.build("aaaa");
    // Only hits starting at offset 2 or later count as forward, and only those starting before 2
    // as backward. For "aa" that gives 2 going forward and 1 going backward. "aaa" cannot fit from
    // offset 2 in four letters, so forward wraps to 0.
    TextPos on{0, 0, 2, 0, 0};  // between the second and third letter
    struct Case {
        const char *needle;
        const TextPos *from;
        int direction;
        uint32 a;
    } const cases[] = {
        {"aa", &on, SEARCH_FORWARD, 2},
        {"aa", &on, SEARCH_BACKWARD, 1},  // overlapping the current start
        {"aaa", &on, SEARCH_BACKWARD, 1},
        {"aaa", &on, SEARCH_FORWARD, 0},  // nothing after it: around to the row's start
        {"aaaa", &on, SEARCH_BACKWARD, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.needle << " " << c.direction);
        Hit h = find(f, c.needle, c.from, c.direction);
        ASSERT_TRUE(h.found);
        EXPECT_EQ(h.start.offset, c.a);
    }
    // A fresh search starts at its row, whole.
    f.build("x\n\ny\n\nx");
    // Row 2 holds "y", so the nearest "x" is on row 4 going forward and on row 0 going backward.
    TextPos from = fresh(2);
    EXPECT_EQ(find(f, "x", &from, SEARCH_FORWARD).start.line, 4u);
    EXPECT_EQ(find(f, "x", &from, SEARCH_BACKWARD).start.line, 0u);
    // The named row itself is searched first, so its own match is found without wrapping.
    from = fresh(4);
    EXPECT_EQ(find(f, "x", &from, SEARCH_FORWARD).start.line, 4u);
}

TEST(Search, NeverAcrossRowsAndAtMost128CodePoints) {
    HandRows f;
    // Wide enough for "alpha" but not for the whole phrase, so the line breaks at the space and
    // the two-word needle would have to span two rows.
    int32 w = std::max(f.measure("alpha"), 40) + 12;
    f.build("alpha beta", w);
    ASSERT_EQ(f.doc.row_count, 2u);
    EXPECT_FALSE(find(f, "alpha beta", nullptr, SEARCH_FORWARD).found);
    EXPECT_TRUE(find(f, "beta", nullptr, SEARCH_FORWARD).found);

    // Only the first 128 code points of a needle are compared. The 200-letter needle is found
    // because its 72 z's fall past that limit, while in the needle of 127 q's and a z the z is the
    // 128th, still counts, and fails.
    std::string head(128, 'q');
    f.build(head + "X", 200 * f.measure("q"));
    ASSERT_EQ(f.doc.row_count, 1u);
    EXPECT_TRUE(find(f, head + std::string(72, 'z'), nullptr, SEARCH_FORWARD).found);
    EXPECT_FALSE(find(f, std::string(127, 'q') + "z", nullptr, SEARCH_FORWARD).found);
    EXPECT_FALSE(find(f, "", nullptr, SEARCH_FORWARD).found);
    HandRows empty;
    EXPECT_FALSE(find(empty, "q", nullptr, SEARCH_FORWARD).found);
}

TEST(Search, CodeTablesAndTallRows) {
    HandRows f;
    f.row(ROW_CODE_HEADER);  // 0: its language word is not searched
    // The tab is one byte but four columns wide, so "bar" starts at byte offset 5 and at column 4
    // + 3 + 1 = 8. With 8 pixels a column, that gives the x range from column 8 to 11 expected
    // below.
    f.code("\tfoo(bar)");    // 1
    uint16 t = f.table({0, 50, 100});
    uint32 r = f.row(ROW_TABLE, RF_RICH);  // 2
    f.at(r).runs.table = t;
    f.run("left", 0, 4);
    f.run("right", 0, 54);
    f.rich(RF_BLOCK_START);  // 3: a heading three grid rows high
    f.at(3).heading_level = 1;
    f.run("Big Heading");
    f.tall(3);
    f.rich(RF_TALL);  // 6: with an inline picture, two grid rows
    f.run("tall text");
    f.tall(2);
    int32 cx = 8;  // code text origin (margin 0, no indent)
    struct Case {
        const char *needle;
        uint32 line, start_row, end_row;
        uint16 piece;
        uint32 offset;
        int32 start_x, end_x;
    } const cases[] = {
        {"bar", 1, 1, 1, 0, 5, cx + 8 * 8, cx + 11 * 8},  // columns counted with the tab as 4
        {"left\tright", 2, 2, 2, 0, 0, 6 + 4, 6 + 54 + f.measure("right")},
        {"heading", 3, 3, 5, 0, 4, 0, f.doc.width},  // marked whole
        {"text", 6, 7, 7, 0, 5, 6 + f.measure("tall "), 6 + f.measure("tall text")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.needle);
        Hit h = find(f, c.needle, nullptr, SEARCH_FORWARD);
        ASSERT_TRUE(h.found);
        EXPECT_EQ(h.start.line, c.line);
        EXPECT_EQ(h.end.line, c.line);
        EXPECT_EQ(h.start.row, c.start_row);
        EXPECT_EQ(h.end.row, c.end_row);
        EXPECT_EQ(h.start.piece, c.piece);
        EXPECT_EQ(h.start.offset, c.offset);
        EXPECT_EQ(h.start.x, c.start_x);
        EXPECT_EQ(h.end.x, c.end_x);
    }
    // A table hit's end at a cell start belongs to the cell before it.
    Hit h = find(f, "left\t", nullptr, SEARCH_FORWARD);
    // The offset is one more than the four letters of "left", because the tab that joins the cells
    // is counted too.
    EXPECT_EQ(h.end.piece, 0u);
    EXPECT_EQ(h.end.offset, 5u);
}

TEST(SearchBadInput, HugeRowsAndWildStarts) {
    HandRows f;
    // Long runs of one letter make a matcher that restarts at each position slow: the needle of
    // 127 a's and a b fails only at its last letter, about a million times over.
    std::string line(1u << 20, 'a');
    f.code(line + "needle");
    std::string words;
    for (int i = 0; i < (1 << 18); i++)
        words += "ab ";
    f.rich();
    f.run(words + "needle");
    // A needle that nearly matches everywhere: one pass over each row.
    Hit h = find(f, std::string(127, 'a') + "b", nullptr, SEARCH_FORWARD);
    EXPECT_FALSE(h.found);
    // Going backward from a fresh position on row 1 searches that row first, so its needle is
    // found before the one in the code row.
    TextPos from = fresh(1);
    h = find(f, "NEEDLE", &from, SEARCH_BACKWARD);
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.start.line, 1u);
    EXPECT_EQ(h.start.offset, words.size());
    h = find(f, "needle", nullptr, SEARCH_FORWARD);
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.start.offset, line.size());
    // Positions that do not fit the document: a row past the end, then a piece and offset out of
    // range, then a good piece with a huge offset. None may stop the search from finding a hit in
    // either direction.
    TextPos wild[] = {{99, 3, 5, 0, 0}, {1, 60000, 1u << 31, 0, 0}, {0, 0, 1u << 31, 0, 0}};
    for (const TextPos &w : wild)
        for (int d : {SEARCH_FORWARD, SEARCH_BACKWARD})
            EXPECT_TRUE(find(f, "needle", &w, d).found);
    // Invalid UTF-8 in the needle and the text.
    f.rich();
    // 0xC3 announces a second byte that does not follow. Needle and text must treat such a byte
    // alike for the match to succeed.
    f.run("\xFF\xC3 x");
    EXPECT_TRUE(find(f, "\xC3 x", nullptr, SEARCH_FORWARD).found);
}

}  // namespace
