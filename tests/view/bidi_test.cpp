// Right-to-left rows for hit-testing and search: drags over mixed lines take
// the words between their ends in text order, and a search hit in Hebrew is
// marked over the pixels the word is drawn on. TrueType faces of the system tree.
#include <gtest/gtest.h>

#include <string>

#include "document/placement.h"
#include "hand_rows.h"
#include "view/hittest.h"
#include "view/search.h"

namespace {

// x of the middle of the n-th word (in text order) of row 0's placed runs.
int32 word_middle(HandRows &f, const std::string &word) {
    RunCursor c;
    run_cursor_init(&c, &f.doc, &f.doc.rows[0], 0);
    RunPlace p;
    while (run_cursor_next(&c, &p)) {
        std::string t(p.text ? p.text : "", p.length);
        size_t at = t.find(word);
        if (at == std::string::npos)
            continue;
        int32 a = run_place_x(&f.doc, &p, (uint32)at);
        int32 b = run_place_x(&f.doc, &p, (uint32)(at + word.size()));
        return p.pen + p.shift + (a + b) / 2;
    }
    ADD_FAILURE() << "no word " << word;
    return 0;
}

TEST(BidiHitTest, DragsTakeTheWordsBetweenTheirEndsInTextOrder) {
    HandRows f(true);
    ASSERT_TRUE(fontset_has_ttf(&f.fonts)) << "the system tree's faces are missing";
    f.build("אחת שתיים world 42 שלוש ארבע", 600);
    ASSERT_TRUE(row_is_rtl(&f.doc.rows[0]));
    struct Case {
        const char *from, *to;
        const char *text;
    } const cases[] = {
        {"אחת", "שתיים", "אחת שתיים"},
        {"שתיים", "אחת", "אחת שתיים"},          // the other way round
        {"שתיים", "world", "שתיים world"},       // into the Latin words
        {"world", "42", "world 42"},
        {"אחת", "ארבע", "אחת שתיים world 42 שלוש ארבע"},
        {"42", "שלוש", "42 שלוש"},
        {"שלוש", "שלוש", "שלוש"},                // a double click
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TextPos a, b;
        ASSERT_TRUE(hit_test_drag(&f.doc, 0, word_middle(f, c.from), 0, word_middle(f, c.to), &a, &b));
        EXPECT_EQ(f.selection(a, b), c.text);
    }
}

// A selection over a mixed line is marked as browsers mark it: each run its
// selected part, so "שתיים world" shows as two pieces with "42" between them.
TEST(BidiHitTest, SelectionsOfMixedLinesAreMarkedPieceByPiece) {
    HandRows f(true);
    f.build("אחת שתיים world 42 שלוש ארבע", 600);
    TextPos a, b;
    ASSERT_TRUE(hit_test_drag(&f.doc, 0, word_middle(f, "שתיים"), 0, word_middle(f, "world"), &a, &b));
    SelectionPieces pieces;
    selection_pieces(&f.doc, &a, &b, 0, &pieces);
    ASSERT_EQ(pieces.count, 2u);
    int32 world = word_middle(f, "world"), number = word_middle(f, "42"), word = word_middle(f, "שתיים");
    EXPECT_LT(pieces.from[0], world);
    EXPECT_GT(pieces.to[0], world);
    EXPECT_LT(pieces.to[0], number);
    EXPECT_GT(pieces.from[1], number);
    EXPECT_LT(pieces.from[1], word);
    EXPECT_GT(pieces.to[1], word);
    EXPECT_LT(pieces.to[1], word_middle(f, "אחת"));
    // Left-to-right rows keep their one span from the start's x.
    f.build("one two three", 600);
    ASSERT_TRUE(hit_test_drag(&f.doc, 0, word_middle(f, "one"), 0, word_middle(f, "two"), &a, &b));
    selection_pieces(&f.doc, &a, &b, 0, &pieces);
    EXPECT_EQ(pieces.count, 0u);
}

TEST(BidiHitTest, SearchHitsInRightToLeftTextCoverTheWord) {
    HandRows f(true);
    f.build("אחת שתיים שלוש", 600);
    TextPos s, e;
    ASSERT_TRUE(search_document(&f.doc, "שתיים", (uint32)strlen("שתיים"), nullptr, 0, &s, &e));
    // The word's logical start is its right edge.
    int32 w = f.measure("שתיים");
    EXPECT_NEAR(s.x - e.x, w, 1);  // each end rounded on its own
    int32 mid = word_middle(f, "שתיים");
    EXPECT_LT(e.x, mid);
    EXPECT_GT(s.x, mid);
    EXPECT_EQ(f.selection(s, e), "שתיים");
}

}  // namespace
