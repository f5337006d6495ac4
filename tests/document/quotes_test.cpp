// Block quotes, alerts and details blocks in the block parser: quote depth
// limits, alert titles and bar colours, details blocks open and closed,
// nested, toggled and unclosed.
#include <gtest/gtest.h>

#include <string>

#include "doc_fixture.h"

namespace {

// The tests build short markdown texts and compare rows() with an expected listing: row kind,
// quote depth, bar colour and indent, then the runs separated by bars, with a link's text shown
// after its run. Details titles start with one of these two arrows, which tells whether the block
// was laid out open or closed. The toggle tests change the fixture's toggled set and call
// build_document again, so the same text yields other rows. Larger inputs are checked by row count
// and by consistency(), which returns an empty string when it finds nothing wrong.
const std::string OPEN = "\xE2\x96\xBC ";    // "▼ "
const std::string CLOSED = "\xE2\x96\xB6 ";  // "▶ "

// Of 18 markers, 15 become depth and the other three stay as text. The indent is 16 for each
// level, so 15 levels give 240.
TEST(Quotes, DepthIsCappedAtFifteen) {
    DocFixture f;
    f.build(std::string(18, '>') + " x");
    EXPECT_EQ(f.rows(), "text q15 in240: >>> x");
}

// The marker matches in any letter case and may be followed by blanks or a carriage return. The
// bar colour runs through the title, the body and the gap inside the quote, and must not carry
// over to the plain quote at the end.
TEST(Alerts, TitleRowsAndBarColours) {
    const struct {
        const char *marker;
        const char *label;  // bitmap mode: without the symbol
        int colour;
    } cases[] = {
        {"[!NOTE]", "Note", 13},
        {"[!tip]", "Tip", 14},
        {"[!Important]  ", "Important", 15},
        {"[!WARNING]\r", "Warning", 16},
        {"[!CAUTION]", "Caution", 17},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.marker);
        DocFixture f;
        f.build(std::string("> ") + c.marker + "\n> body\n>\n> more\n\nafter\n\n> plain");
        std::string bar = " bar" + std::to_string(c.colour);
        EXPECT_EQ(f.rows(), "text q1" + bar + " in16 I: {b}" + c.label + "\n" +  // no gap below
                                "text q1" + bar + " in16: body\n" +
                                "gap q1" + bar + "\n" +
                                "text q1" + bar + " in16: more\n" +
                                "gap\ntext: after\ngap\ntext q1 in16: plain");
        EXPECT_EQ(f.doc.rows[0].flags, 0x21);
        // The label is not a piece of the message: "[!tip]" shows as "Tip", so its run has to
        // point into the extra text.
        EXPECT_EQ(f.doc.runs[f.doc.rows[0].runs.first].source, RUN_SOURCE_EXTRA);
    }
}

// Each case breaks one condition for an alert: being in a quote, a known name, nothing after the
// bracket, a name at all, or being the first line. The marker then remains visible as ordinary
// text.
TEST(Alerts, OtherLinesAreParagraphs) {
    const struct {
        const char *markdown;
        const char *rows;
    } cases[] = {
        {"[!NOTE]", "text: [!NOTE]"},  // outside a quote
        {"> [!NOTES]", "text q1 in16: [!NOTES]"},
        {"> [!NOTE] x", "text q1 in16: [!NOTE] x"},
        {"> [!]", "text q1 in16: [!]"},
        {"> text\n> [!NOTE]", "text q1 in16: text| |[!NOTE]"},  // inside a paragraph
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.markdown);
        DocFixture f;
        f.build(c.markdown);
        EXPECT_EQ(f.rows(), c.rows);
    }
}

TEST(Alerts, TrueTypeLabelsKeepTheirSymbols) {
    DocFixture f(true);
    f.build("> [!TIP]\n> x");
    ASSERT_GE(f.doc.row_count, 1u);
    EXPECT_EQ(f.run_text(f.doc.runs[f.doc.rows[0].runs.first]), "\xF0\x9F\x92\xA1 Tip");
}

TEST(Details, OpenClosedAndWithoutSummary) {
    const struct {
        const char *name;
        const char *markdown;
        // A std::string, because the expected rows are joined from OPEN or CLOSED at run time and
        // a plain pointer would outlive the joined text.
        std::string rows;
    } cases[] = {
        {"closed hides its content", "<details>\n<summary>Sum *x*</summary>\n\nhidden\n</details>\nafter",
         "text: " + CLOSED + "<<details>|Sum <<details>|{i}x<<details>\ngap\ntext: after"},
        {"open shows it", "<details open>\n<summary>Sum</summary>\n\nshown\n\n</details>\n\nafter",
         "text: " + OPEN + "<<details>|Sum<<details>\ngap\ntext: shown\ngap\ntext: after"},
        {"attribute in any case", "<DETAILS class=\"a\" OPEN><summary>S</summary>\nx",
         "text: " + OPEN + "<<DETAILS>|S<<DETAILS>\ngap\ntext: x"},
        {"no summary", "<details>\nx\n</details>\ny",
         "text: " + CLOSED + "Details<<details>\ngap\ntext: y"},
        {"no summary, open", "<details open>\nx", "text: " + OPEN + "Details<<details>\ngap\ntext: x"},
        {"text after the summary on its line", "<details open><summary>S</summary>body\nnext",
         "text: " + OPEN + "<<details>|S<<details>\ngap\ntext: body\ngap\ntext: next"},
        {"summary over lines", "<details>\n<summary>\nOne\ntwo\n</summary>\nx\n</details>",
         "text: " + CLOSED + "<<details>|One<<details>| <<details>|two<<details>"},
        {"unclosed and closed hides the rest", "<details><summary>S</summary>\nx\n\ny",
         "text: " + CLOSED + "<<details>|S<<details>"},
        {"nested closed blocks hide up to the outer closing tag",
         "<details><summary>A</summary>\n<details><summary>B</summary>\nb\n</details>\na\n</details>\nz",
         "text: " + CLOSED + "<<details>|A<<details>\ngap\ntext: z"},
        {"a summary inside a nested block is not the outer's",
         "<details>\n<details><summary>B</summary></details>\n</details>\nz",
         "text: " + CLOSED + "Details<<details>\ngap\ntext: z"},
        {"in a quote", "> <details><summary>Q</summary>\n> x\n> </details>",
         "text q1 in16: " + CLOSED + "<<details>|Q<<details>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocFixture f;
        f.build(c.markdown);
        EXPECT_EQ(f.rows(), c.rows) << c.markdown;
        EXPECT_EQ(f.consistency(), "");
    }
}

// Flips the block whose "<details" tag is at offset in the toggled set.
void toggle(DocFixture &f, uint32 offset) {
    // Membership in the set means "not the state the tag asks for", so a second flip has to remove
    // the entry. Comparing offsets is enough here, as the entries added below all belong to the
    // fixture's one message.
    for (uint32 i = 0; i < f.toggled.count; i++)
        if (f.toggled.keys[i].offset == offset) {
            // The last entry fills the hole, so order is not kept. Removing 0 from {0, inner,
            // third} leaves {third, inner}.
            f.toggled.keys[i] = f.toggled.keys[--f.toggled.count];
            return;
        }
    DetailsToggle *t = array_next(&f.toggled.keys, &f.toggled.capacity, f.toggled.count);
    // A fatal assertion leaves only this helper, not the calling test. The count is raised after
    // the entry is filled, so a failed growth leaves the set as it was.
    ASSERT_NE(t, nullptr);
    t->message = &f.message;
    t->offset = offset;
    f.toggled.count++;
}

TEST(Details, TheToggledSetFlipsBlocks) {
    const std::string text =
        "<details><summary>A</summary>\n<details><summary>B</summary>\nb\n\n</details>\na\n\n"
        "</details>\n\n<details open><summary>C</summary>\nc\n\n</details>";
    const uint32 outer = 0;
    // Searching from 1 skips the outer tag at 0. The offsets are byte positions of the "<" in the
    // message, the same keys the parser looks up.
    const uint32 inner = (uint32)text.find("<details", 1);
    const uint32 third = (uint32)text.find("<details open");
    DocFixture f;
    f.build(text);
    EXPECT_EQ(f.texts(), CLOSED + "A\n" + OPEN + "C\nc");
    // The summary row links to its own tag: a details toggle.
    EXPECT_EQ(f.link_text(f.doc.runs[f.doc.rows[0].runs.first].link), "<details");

    // Opening A reveals B in its own default state, closed, and the text after B.
    toggle(f, outer);
    build_document(&f.doc);
    EXPECT_EQ(f.texts(), OPEN + "A\n" + CLOSED + "B\na\n" + OPEN + "C\nc");
    toggle(f, inner);
    toggle(f, third);
    build_document(&f.doc);
    EXPECT_EQ(f.texts(), OPEN + "A\n" + OPEN + "B\nb\na\n" + CLOSED + "C");
    // The second flip closes A again. B's entry stays in the set but has no visible effect while A
    // hides it; C remains closed through its own entry.
    toggle(f, outer);
    build_document(&f.doc);
    EXPECT_EQ(f.texts(), CLOSED + "A\n" + CLOSED + "C");
}

TEST(Details, UnclosedTagsInBulkStayConsistent) {
    // Three shapes: open blocks whose summaries are never ended, closed blocks without an end, and
    // 10000 open blocks nested inside each other with matching end tags.
    std::string open_tags, closed_tags, pairs;
    for (int i = 0; i < 10000; i++) {
        open_tags += "<details open>\n<summary>s\n";
        closed_tags += "<details>\n";
        pairs += "<details open>\n";
    }
    for (int i = 0; i < 10000; i++)
        pairs += "</details>\n";
    DocFixture f;
    f.build(open_tags);
    EXPECT_EQ(f.consistency(), "");
    EXPECT_EQ(f.doc.row_count, 2 * 10000u - 1);  // each summary row, gaps between
    f.build(closed_tags);
    // The first closed block has no end tag, so it hides the other 9999 and a single title row is
    // left.
    EXPECT_EQ(f.rows(), "text: " + CLOSED + "Details<<details>");
    f.build(pairs);
    EXPECT_EQ(f.consistency(), "");
    EXPECT_EQ(f.doc.row_count, 2 * 10000u - 1);
}

}  // namespace
