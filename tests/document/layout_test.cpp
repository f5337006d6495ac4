// Paragraph layout: word measuring, line breaking, committed runs, pictures
// (inline and block rows) and the pending prefix and suffix.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "doc_fixture.h"

namespace {

// Widths are worked out from the font set; the layout width is the content
// width plus the 12 pixels kept free on the right (left margin 0).
int32 width_for(int32 content) { return content + 12; }

TEST(ParagraphLayout, BreaksGreedilyAtBlanks) {
    DocFixture f;
    // Two words and the blank between them fill one row, so the four words take two rows at this
    // width. One pixel less leaves room for a single word per row, which pins the limit as
    // inclusive.
    int32 line = 2 * f.measure("abc") + f.measure(" ");
    struct Case {
        int32 content;
        const char *rows;
    } const cases[] = {
        {line, "abc abc\nabc abc"},  // exactly fits
        {line - 1, "abc\nabc\nabc\nabc"},  // one pixel short
        {2 * line + f.measure(" "), "abc abc abc abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        ASSERT_GE(c.content, 40);
        f.build("abc abc abc abc", width_for(c.content));
        EXPECT_EQ(f.texts(), c.rows);
    }
    // The two blanks before the newline make the hard break and do not appear in the row's text.
    // The empty line before "ccc" adds no line to texts() either.
    f.build("aaa  \nbbb\n\nccc", 400);  // a hard break ends the line
    EXPECT_EQ(f.texts(), "aaa\nbbb\nccc");
}

TEST(ParagraphLayout, LongWordsAreCutAtCharacterBoundaries) {
    DocFixture f;
    const int32 content = 60;
    // The characters take one, two and three bytes in UTF-8, so a cut made by byte count would
    // split the longer ones and the rows would differ.
    for (const std::string ch : {"x", "\xC3\xA9", "\xE2\x82\xAC"}) {
        SCOPED_TRACE(ch);
        std::string word;
        for (int i = 0; i < 50; i++)
            word += ch;
        f.build(word, width_for(content));
        // Greedy by characters: as many as fit on each row.
        std::vector<std::string> expected;
        std::string piece;
        int32 w = 0;
        for (int i = 0; i < 50; i++) {
            int32 cw = f.measure(ch);
            // A full piece is closed before the character that would overflow it. With 7 pixel
            // characters, eight make 56 and the ninth would need 63, so it starts the next row.
            // The test for w > 0 keeps an empty piece from being pushed when one character alone
            // is wider than the content.
            if (w > 0 && w + cw > content) {
                expected.push_back(piece);
                piece.clear();
                w = 0;
            }
            piece += ch;
            w += cw;
        }
        // The last piece is still open after the loop and holds at least one character, since
        // every pass appends one.
        expected.push_back(piece);
        ASSERT_EQ(f.doc.row_count, expected.size());
        for (uint32 i = 0; i < f.doc.row_count; i++)
            EXPECT_EQ(f.row(i), "text: " + expected[i]);
    }
}

TEST(ParagraphLayout, StylesAreNeverSplitInsideAWord) {
    DocFixture f;
    // The width takes "aaaa bold" with one pixel to spare. A layout that broke where the style
    // changes would leave "bold" on the first row; the expected rows move "boldplain" down as one
    // word.
    int32 content = f.measure("aaaa") + f.measure(" ") + f.measure("bold", FS_BOLD) + 1;
    ASSERT_GE(content, 40);
    f.build("aaaa **bold**plain", width_for(content));
    EXPECT_EQ(f.rows(), "text: aaaa\ntext: {b}bold|plain");
}

TEST(ParagraphLayout, HeadingsCoverTheirGridRowsInTheirOwnFace) {
    DocFixture f(true);
    ASSERT_TRUE(fontset_has_ttf(&f.fonts)) << "the system tree's faces are missing";
    f.build("# Title\n\n#### Four", 400);
    int32 rows = fontset_heading_rows(&f.fonts, 1);
    ASSERT_GE(rows, 2);
    // The first row carries the heading's height in grid rows, and the rows below it tell how far
    // back that row is. A height of 3 gives "ht3", then "back1" and "back2".
    std::string expected = "text h1 ht" + std::to_string(rows) + " B: {b}Title";
    for (int32 b = 1; b < rows; b++)
        expected += "\ncont back" + std::to_string(b);
    EXPECT_EQ(f.rows(), expected + "\ngap\ntext h4 B: {b}Four");
    EXPECT_EQ(paragraph_style(&f.doc, 1), 0x08u);
    EXPECT_EQ(paragraph_style(&f.doc, 3), 0x18u);
    EXPECT_EQ(paragraph_style(&f.doc, 4), 0u);
    EXPECT_EQ(paragraph_style(&f.doc, 6), (uint32)FS_SMALL);
    // In a code run the monospaced face replaces the small and italic bits, while the 0x10 bit and
    // bold stay.
    EXPECT_EQ(run_face_style(0x10 | FS_SMALL, RS_CODE | RS_BOLD | RS_ITALIC), (uint32)(FS_MONO | 0x10 | FS_BOLD));
    EXPECT_EQ(run_face_style(FS_SMALL, RS_IMAGE), (uint32)(FS_SMALL | FS_ITALIC));
}

// A code span is one box however many words it holds; a word that starts a
// line inside the span starts a box of its own there.
TEST(ParagraphLayout, CodeSpansCountOneBoxPerLine) {
    DocFixture f;
    f.set_text("`ab cd`");
    ::Run span{};
    // The offsets count bytes and leave out the backticks: "ab" is 1 to 3, the blank is 3, and
    // "cd" is 4 to 6, with the end exclusive.
    span.start = 1;
    span.end = 6;
    span.style = RS_CODE;
    span.x = -1;
    f.doc.context->span_count = 0;
    ::Run *slot = array_next(&f.doc.context->spans, &f.doc.context->span_capacity, 0);
    *slot = span;
    f.doc.context->span_count = 1;
    // The counts are cleared so that the words measured below start at index 0, as the checks
    // expect.
    f.doc.context->word_count = 0;
    f.doc.context->piece_count = 0;
    measure_words(&f.doc, f.message.text.data, 0, 0);
    ASSERT_EQ(f.doc.context->word_count, 2u);
    // The 4 extra pixels belong to the box and are counted once for both words and the blank
    // between them. A box per word would add 8.
    EXPECT_EQ(words_line_width(&f.doc, 0, 2), f.measure("ab cd", FS_MONO) + 4);
    EXPECT_EQ(words_line_width(&f.doc, 0, 1), f.measure("ab", FS_MONO) + 4);
    EXPECT_EQ(words_line_width(&f.doc, 1, 2), f.measure("cd", FS_MONO) + 4);
    EXPECT_EQ(f.doc.context->words[1].start, 4u);
    EXPECT_EQ(f.doc.context->words[1].end, 6u);
}

TEST(ParagraphLayout, PrefixLinkAndSuffix) {
    DocFixture f;
    f.doc.width = 400;
    f.set_text("Summary text");
    // The two links cover "Summary" (7 bytes from 0) and "text" (4 bytes from 8), which is how the
    // expected row names them. The paragraph's link goes on the prefix and the text, the suffix
    // link on the suffix alone.
    uint16 toggle = add_link(&f.doc, &f.message, 0, 7);
    uint16 back = add_link(&f.doc, &f.message, 8, 4);
    ParagraphLayout p{.message = &f.message, .text = f.message.text.data, .start = 0, .end = 12,
                      .frame = {0, 0, ALIGN_LEFT, 0}, .prefix = "\xE2\x96\xB6 ", .link = toggle,
                      .suffix = " \xE2\x86\xA9", .suffix_link = back};
    ASSERT_TRUE(layout_paragraph(&f.doc, &p));
    EXPECT_EQ(f.rows(), "text: \xE2\x96\xB6 <Summary>|Summary text<Summary>|{l} \xE2\x86\xA9<text>");
}

TEST(ParagraphLayout, EmptyListItemGetsOneRowOtherEmptyParagraphsNone) {
    DocFixture f;
    f.doc.width = 400;
    f.set_text("   ");
    ParagraphLayout p{.message = &f.message, .text = f.message.text.data, .start = 0, .end = 3,
                      .frame = {1, 13, ALIGN_LEFT, 40}};
    // Nothing but blanks gives no row at all, so the same paragraph can be laid out again below
    // once the marker flags are set.
    EXPECT_FALSE(layout_paragraph(&f.doc, &p));
    EXPECT_EQ(f.doc.row_count, 0u);
    p.flags = RF_MARKER | RF_TASK;
    p.list_number = 7;
    p.marker_x = 28;
    EXPECT_TRUE(layout_paragraph(&f.doc, &p));
    EXPECT_EQ(f.rows(), "text q1 bar13 in40 x28 n7 MT:");
}

TEST(ParagraphLayout, CommittedRunsCarryTheirXAndSkipBreaks) {
    DocFixture f;
    f.set_text("ab cd");
    ::Run spans[3] = {};
    spans[0].start = 0, spans[0].end = 3, spans[0].x = -1;
    spans[1].source = RUN_SOURCE_BREAK, spans[1].x = -1;
    spans[2].start = 3, spans[2].end = 5, spans[2].x = -1, spans[2].style = RS_BOLD;
    for (const ::Run &r : spans) {
        *array_next(&f.doc.context->spans, &f.doc.context->span_capacity, f.doc.context->span_count) = r;
        f.doc.context->span_count++;
    }
    // The fragment runs from span 0 to span 2 and from byte 1 to byte 4. Span 0 is clipped from
    // 0-3 to 1-3, the break yields no run, and span 2 is clipped from 3-5 to 3-4. Only the first
    // run gets the x of 30; the next keeps -1.
    LineFragment frag = {0, 2, 1, 4, 0};
    f.doc.run_count = 0;
    EXPECT_EQ(commit_fragment(&f.doc, &frag, 30), 2u);
    EXPECT_EQ(f.doc.runs[0].start, 1u);
    EXPECT_EQ(f.doc.runs[0].end, 3u);
    EXPECT_EQ(f.doc.runs[0].x, 30);
    EXPECT_EQ(f.doc.runs[1].start, 3u);
    EXPECT_EQ(f.doc.runs[1].end, 4u);
    EXPECT_EQ(f.doc.runs[1].x, -1);
    EXPECT_EQ(f.doc.runs[1].style, RS_BOLD);
}

// ---- Pictures ---------------------------------------------------------------------

struct Picture {
    const char *url;
    int32 width;
    int32 height;
};

struct Provider {
    std::vector<Picture> pictures;
    std::vector<std::string> asked;  // url and the widths given
    int handle = 0;
};

// Every request is logged, also one that finds nothing. The outputs are written only on a match,
// which returns 1; a miss returns 0 and leaves them untouched.
int32 provide(void *data, const char *url, uint32 length, int32 available, int32 requested,
              void **picture, int32 *width, int32 *height) {
    Provider *p = static_cast<Provider *>(data);
    std::string u(url, length);
    p->asked.push_back(u + " " + std::to_string(available) + " " + std::to_string(requested));
    for (const Picture &pic : p->pictures)
        if (u == pic.url) {
            *picture = &p->handle;
            *width = pic.width;
            *height = pic.height;
            return 1;
        }
    return 0;
}

class PictureLayout : public ::testing::Test {
protected:
    void SetUp() override {
        f.doc.image_provider = provide;
        f.doc.image_provider_data = &provider;
        // The expected heights are computed in units of this line height, so the cases hold for
        // whatever font the fixture loads.
        lh = f.fonts.line_height;
    }
    // A ROW_IMAGES or rich row followed by its continuation rows.
    std::string tall(const std::string &row, int32 height) {
        std::string s = row;
        for (int32 b = 1; b < height; b++)
            s += "\ncont back" + std::to_string(b);
        return s;
    }
    DocFixture f;
    Provider provider;
    int32 lh = 1;
};

TEST_F(PictureLayout, WithoutAPictureTheAlternativeTextIsShownInItalics) {
    // With no provider at all and with one that returns 0, the result must be the same: italic
    // alternative text that links to the picture.
    f.doc.image_provider = nullptr;
    f.build("![A sunset](sun.png)");
    EXPECT_EQ(f.rows(), "text: {m}A sunset<sun.png>");
    f.doc.image_provider = provide;
    f.build("![A sunset](sun.png)");  // the provider has nothing yet
    EXPECT_EQ(f.rows(), "text: {m}A sunset<sun.png>");
    EXPECT_EQ(f.doc.image_count, 0u);
}

TEST_F(PictureLayout, PictureParagraphBecomesBlockRows) {
    provider.pictures = {{"sun.png", 120, 90}, {"moon.png", 300, 20}, {"star.png", 80, 30}};
    f.build("![A sunset](sun.png)", 400);
    // This rounds the picture's 90 pixels plus 4 up to whole lines. With a line height of 20, 113
    // / 20 gives 5 rows.
    int32 h = (lh + 90 + 3) / lh;
    EXPECT_EQ(f.rows(), tall("images ht" + std::to_string(h) + " item0+1", h));
    ASSERT_EQ(f.doc.image_count, 1u);
    EXPECT_EQ(f.doc.images[0].width, 120);
    EXPECT_EQ(f.doc.images[0].x, 0);
    // The provider is offered the content width, 400 less the 12 kept free, and a requested width
    // of 0 because the markup gives none.
    EXPECT_EQ(provider.asked.back(), "sun.png 388 0");

    // Two that do not fit side by side go on two rows; two that fit share one.
    f.build("![a](sun.png) ![b](moon.png)\n![c](star.png)", 400);
    // The first two pictures need 120 + 4 + 300 = 424 pixels, more than 388, so the second starts
    // a new row. There 300 + 4 + 80 = 384 fits, which puts the third at x 304.
    int32 h2 = (lh + 30 + 3) / lh;  // the taller of the two
    EXPECT_EQ(f.rows(), tall("images ht" + std::to_string(h) + " item0+1", h) + "\n" +
                            tall("images ht" + std::to_string(h2) + " item1+2", h2));
    EXPECT_EQ(f.doc.images[1].x, 0);
    EXPECT_EQ(f.doc.images[2].x, 304);

    // Centred: the row's pictures move by half the room left.
    f.build("<p align=\"center\">![s](star.png)</p>", 400);
    ASSERT_EQ(f.doc.image_count, 1u);
    // The 84 is the picture's 80 pixels with the 4 pixel gap after it. The gap behind the last
    // picture is not counted, so 308 pixels are left and x is 154.
    EXPECT_EQ(f.doc.images[0].x, (388 - 84 + 4) / 2);
}

TEST_F(PictureLayout, OneMissingPictureMakesTheParagraphText) {
    provider.pictures = {{"sun.png", 120, 90}};
    f.build("![a](sun.png) ![b](gone.png)", 400);
    ASSERT_EQ(f.doc.image_count, 1u);  // placed inline instead
    // k is the number of lines needed above the text's own line: the picture's height less the
    // baseline, plus 2 pixels, rounded up. With a line height of 20 and a baseline of 15, 77
    // pixels give 4, and the row is 5 high.
    int32 k = (90 - f.fonts.baseline + 2 + lh - 1) / lh;
    EXPECT_EQ(f.rows(), tall("text ht" + std::to_string(k + 1) + " L: {m}a@1<sun.png>| |{m}b<gone.png>", k + 1));
}

TEST_F(PictureLayout, InlinePictureMakesATallRow) {
    provider.pictures = {{"icon.png", 16, 8}, {"tall.png", 20, 3 * 50}};
    f.build("see ![i](icon.png) here", 400);
    EXPECT_EQ(f.rows(), "text L: see |{m}i@1<icon.png>| here");  // not taller than a line
    f.build("see ![t](tall.png) here", 400);
    int32 k = (150 - f.fonts.baseline + 2 + lh - 1) / lh;
    EXPECT_EQ(f.rows(), tall("text ht" + std::to_string(k + 1) + " L: see |{m}t@1<tall.png>| here", k + 1));
    EXPECT_EQ(provider.asked.back(), "tall.png 388 0");
}

TEST_F(PictureLayout, HeightsAreCapped) {
    provider.pictures = {{"huge.png", 50, 1000000}};
    f.build("![h](huge.png)", 400);
    ASSERT_EQ(f.doc.image_count, 1u);
    // A picture in a block row is cut to 250 lines, while one within text is cut to 200 as checked
    // further down.
    EXPECT_EQ(f.doc.images[0].height, 250 * lh);
    EXPECT_EQ(f.doc.rows[0].height, std::min(255, (lh + 250 * lh + 3) / lh));
    // The continuation rows count as rows of the document, so one tall row makes row_count equal
    // to its height.
    EXPECT_EQ(f.doc.row_count, f.doc.rows[0].height);
    f.build("x ![h](huge.png)", 400);
    EXPECT_EQ(f.doc.images[0].height, 200 * lh);
    int32 k = (200 * lh - f.fonts.baseline + 2 + lh - 1) / lh;
    EXPECT_EQ(f.doc.rows[0].height, std::min(255, k + 1));
}

}  // namespace
