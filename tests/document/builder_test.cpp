// Block parser: Markdown text to rows (block recognition and its order, front
// matter, headings, paragraph continuation and interruption, HTML wrappers,
// comments, definitions, footnotes, gap rows).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "document/placement.h"
#include "doc_fixture.h"
#include "document/builder.h"
#include "support/fixtures.h"

namespace {

// Checks how Markdown becomes rows by building short texts and comparing the fixture's listing of
// the result with an expected string. The listing has one line per row, with the row's kind and
// attributes before the colon and its runs after it, separated by "|". Table-driven tests cover
// block recognition, while others compute expected indentations from measured text. The rest check
// rebuilding, rows drawn from several messages, the case-blind search, and builds that run in
// steps and must end with the same rows as a build in one go.
struct RowsCase {
    const char *name;
    const char *markdown;
    const char *rows;
};

void expect_rows(const RowsCase *cases, size_t count) {
    for (size_t i = 0; i < count; i++) {
        SCOPED_TRACE(cases[i].name);
        // A new fixture for each case keeps one text's definitions and rows out of the next.
        // EXPECT_EQ lets the remaining cases run after a mismatch.
        DocFixture f;
        f.build(cases[i].markdown);
        EXPECT_EQ(f.rows(), cases[i].rows) << "markdown:\n" << cases[i].markdown;
    }
}

TEST(BlockParser, FrontMatterAndHeadings) {
    // Front matter counts only from the very first line. With a blank line before it, the opening
    // "---" is a rule and the closing one underlines "title: x" as a level 2 heading.
    const RowsCase cases[] = {
        {"empty text", "", ""},
        {"one paragraph", "Hello", "text: Hello"},
        {"front matter hides its lines", "---\ntitle: x\n---\n# Heading", "text h1 B: {b}Heading"},
        {"front matter closed by dots", "---\r\na: b\r\n...\r\nText", "text: Text"},
        {"front matter that never closes is parsed", "---\nb", "rule\ngap\ntext: b"},
        {"after a blank line: rule and setext heading", "\n---\ntitle: x\n---\n# H",
         "rule\ngap\ntext h2 B: {b}title: x\ngap\ntext h1 B: {b}H"},
        {"hash before a letter", "#Foo", "text: #Foo"},
        {"only a hash is an empty heading", "#", ""},
        {"seven hashes", "####### x", "text: ####### x"},
        {"six hashes", "###### x", "text h6 B: {b}x"},
        {"closing run after a space", "## Title ##   ", "text h2 B: {b}Title"},
        {"hash ending a word stays", "# C#", "text h1 B: {b}C#"},
        {"closing run alone", "### ###", ""},
        {"tab after the hashes", "#\tTab", "text h1 B: {b}Tab"},
        {"setext level 1", "Title\n===", "text h1 B: {b}Title"},
        {"setext level 2 after two lines", "a\nb\n---", "text h2 B: {b}a|{b} |{b}b"},
        {"setext underline with trailing blanks", "T\n  ==  \r", "text h1 B: {b}T"},
        {"html heading", "<h3>Deep</h3>", "text h3 B: {b}Deep"},
        {"html tag that is no heading", "<hr>x", "text: x"},
    };
    expect_rows(cases, std::size(cases));
}

TEST(BlockParser, ThematicBreaksAndComments) {
    // The search for a comment's end starts after the whole opener, so the hyphens in "<!--->"
    // cannot also serve as "-->" and the comment runs on to the third line. What follows the
    // closer on its own line is dropped too, which is why "d" is missing.
    const RowsCase cases[] = {
        {"stars", "***", "rule"},
        {"spaced hyphens", "- - -", "rule"},
        {"underscores with tabs", "_\t_ _", "rule"},
        {"three spaces of indentation", "   ***", "rule"},
        {"two stars", "**", "text: **"},
        {"mixed characters", "-*-", "text: -*-"},
        {"break after a paragraph", "a\n\n***", "text: a\ngap\nrule"},
        {"break inside a quote", "> ***", "rule q1 in16"},
        {"one-line comment", "<!-- hidden -->", ""},
        {"comment and blanks after it", "<!-- hidden -->  ", ""},
        {"multi-line comment hides text after its end", "<!-- a\nb\nc --> d\ne", "text: e"},
        {"comment opener hyphens never close", "<!--->\nx\n-->\ny", "text: y"},
        {"comment never closed", "<!-- a\nb", ""},
    };
    expect_rows(cases, std::size(cases));
}

TEST(BlockParser, ParagraphContinuationAndInterruption) {
    // A continued line shows up as "a| |b", the line end having become a blank run; an
    // interrupting line leaves "a" alone in the first row. Lazy continuation of a quote is
    // stricter than plain continuation: "b | c" joins the paragraph "a" but ends the paragraph in
    // "> a".
    struct Case {
        const char *markdown;
        const char *first_row;  // the first paragraph
    } const cases[] = {
        {"a\n    b", "text: a| |b"},  // indented line continues
        {"a\n2. b", "text: a| |2. b"},
        {"a\n0. b", "text: a| |0. b"},
        {"a\n1. b", "text: a"},
        {"a\n- b", "text: a"},
        {"a\n+ b", "text: a"},
        {"a\n    - b", "text: a| |- b"},  // marker indented 4: no interruption
        {"a\n* * *", "text: a"},
        {"a\n```", "text: a"},
        {"a\n~~~ x", "text: a"},
        {"a\n<!-- c -->", "text: a"},
        {"a\n# h", "text: a"},
        {"a\n#h", "text: a| |#h"},
        {"a\n<div>", "text: a"},  // the tag itself is dropped by the inline parser
        {"a\n<p align=center>b</p>", "text: a"},  // block tags interrupt
        {"a\n</div>", "text: a"},
        {"a\n   <H1>b</H1>", "text: a"},
        {"a\n<details>", "text: a"},
        {"a\n<hr/>", "text: a"},
        {"a\n<b>c</b>", "text: a| |{b}c"},  // inline tags continue
        {"a\n<img src=p.png>", "text: a| |{m}image<p.png>"},
        {"a\n<pre>x", "text: a| |x"},
        {"a\n    <p>x", "text: a| |x"},  // indented 4: no interruption
        {"a[^1]\n[^1]: note", "text: a|{l^}1<^1>"},  // a footnote definition ends it
        {"- a[^1]\n[^1]: note", "text in24 x12 M: a|{l^}1<^1>"},
        {"> a[^1]\n[^1]: note", "text q1 in16: a|{l^}1<^1>"},
        {"a\nb | c", "text: a| |b | c"},
        {"> a\nb", "text q1 in16: a| |b"},  // lazy continuation
        {"> a\n- b", "text q1 in16: a"},
        {"> a\n<b>", "text q1 in16: a"},
        {"> a\nb | c", "text q1 in16: a"},
        {"> a\n***", "text q1 in16: a"},
        {"> a\n> > b", "text q1 in16: a"},  // deeper quote ends the paragraph
        {"> a\n> b", "text q1 in16: a| |b"},
        {">> a\n> b", "text q2 in32: a| |b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markdown);
        DocFixture f;
        f.build(c.markdown);
        // Stops before row(0) is read from a document without rows.
        ASSERT_GE(f.doc.row_count, 1u);
        EXPECT_EQ(f.row(0), c.first_row);
    }
}

TEST(BlockParser, GapRowsKeepTheQuoteBarsBothBlocksShare) {
    // A gap carries only the bars that run through it. Going from depth 2 to depth 1 over a ">"
    // line keeps one bar, but a blank line without a marker separates two quotes, so that gap has
    // none. A heading gets a gap after it even without a blank line.
    const RowsCase cases[] = {
        {"two paragraphs", "a\n\nb", "text: a\ngap\ntext: b"},
        {"many blank lines give one gap", "a\n\n\n\nb", "text: a\ngap\ntext: b"},
        {"inside a quote", "> a\n>\n> b", "text q1 in16: a\ngap q1\ntext q1 in16: b"},
        {"after a quote", "> a\n\nb", "text q1 in16: a\ngap\ntext: b"},
        {"two quotes apart", "> a\n\n> b", "text q1 in16: a\ngap\ntext q1 in16: b"},
        {"nested quote ends", ">> a\n>\n> b", "text q2 in32: a\ngap q1\ntext q1 in16: b"},
        {"heading then paragraph without blank", "# H\ntext", "text h1 B: {b}H\ngap\ntext: text"},
        {"leading blank lines", "\n\n\na", "text: a"},
    };
    expect_rows(cases, std::size(cases));
}

TEST(BlockParser, HtmlWrappersAlignParagraphs) {
    DocFixture f;
    int32 w = f.doc.width = 400;
    // The expected indentations are computed from measured text, so they hold for whatever widths
    // the font has. With 400 - 12 = 388 available, a text 40 wide is indented by 174 when centred
    // and by 348 when aligned right.
    int32 avail = w - 12;
    auto centre = [&](const char *s) { return std::to_string((avail - f.measure(s)) / 2); };
    auto right = [&](const char *s) { return std::to_string(avail - f.measure(s)); };

    // The alignment has to outlast the blank lines and cover both paragraphs until the closer. The
    // tags' own paragraphs leave neither rows nor additional gaps.
    f.build("<div align=\"center\">\n\nHello\n\nWorld\n\n</div>\n\nafter");
    EXPECT_EQ(f.rows(), "text in" + centre("Hello") + ": Hello\ngap\ntext in" + centre("World") +
                            ": World\ngap\ntext: after");

    f.build("<p align='right'>Hi</p>\n\nnext");
    EXPECT_EQ(f.rows(), "text in" + right("Hi") + ": Hi\ngap\ntext: next");

    f.build("<DIV ALIGN=CENTER>\nOne\n</div>\n\nplain");  // one paragraph holds the closer
    EXPECT_EQ(f.rows(), "text in" + centre("One") + ": One\ngap\ntext: plain");

    f.build("<div align=right>\n\ntext</div>\n\nplain");  // a closer without a tag clears it
    EXPECT_EQ(f.rows(), "text in" + right("text") + ": text\ngap\ntext: plain");

    // The common README header: logo, title and line without blank lines between.
    f.build("<p align=\"center\"><img src=\"logo.png\" alt=\"Logo\"></p>\n"
            "<h1 align=\"center\">Name</h1>\n<p align=\"center\">A line</p>\n\nplain");
    // The heading is measured in bold because it is laid out in bold; the regular width would give
    // another indentation.
    EXPECT_EQ(f.rows(), "text in" + centre("Logo") + ": {m}Logo<logo.png>\ngap\ntext h1 in" +
                            std::to_string((avail - f.measure("Name", FS_BOLD)) / 2) +
                            " B: {b}Name\ngap\ntext in" + centre("A line") +
                            ": A line\ngap\ntext: plain");

    // Paragraphs inside a div keep its alignment: only "</div" ends it.
    f.build("<div align=\"center\">\n<p>One</p>\n<p>Two</p>\n</div>\n\nplain");
    EXPECT_EQ(f.rows(), "text in" + centre("One") + ": One\ngap\ntext in" + centre("Two") +
                            ": Two\ngap\ntext: plain");

    f.build("<h2 align=\"center\">Title</h2>\n\nplain");  // a heading's alignment stays its own
    EXPECT_EQ(f.rows(), "text h2 in" + std::to_string((avail - f.measure("Title", FS_BOLD)) / 2) +
                            " B: {b}Title\ngap\ntext: plain");
}

TEST(BlockParser, LinkReferenceDefinitionsAreDroppedAndResolved) {
    // References stand before their definitions in most of these texts, so resolving must not
    // depend on the order. Labels match without regard to case, and a run of white space equals a
    // single blank or tab, while the text shown keeps its original blanks.
    const RowsCase cases[] = {
        {"definition alone", "[a]: http://x", ""},
        {"definition with title", "   [a]: <http://x y> \"T\"", ""},
        {"shortcut reference", "[foo]\n\n[Foo]: /url", "text: {l}foo</url>"},
        {"case and white space", "[Foo   Bar]\n\n[foo\tbar]: /u", "text: {l}Foo   Bar</u>"},
        {"first definition wins", "[x]\n\n[x]: /one\n[X]: /two", "text: {l}x</one>"},
        {"label with a bracket is text", "[a[b]: /u", "text: [a[b]: /u"},
        {"missing destination is text", "[a]:", "text: [a]:"},
        {"after a CRLF, last line", "[a]\r\n\r\n [a]: /u", "text: {l}a</u>"},
        {"four spaces are code", "[a]\n\n    [a]: /u", "text: [a]\ngap\ncode L-2 P: [a]: /u"},
        {"a bracket inside a line starts none", "[a]\n\nx [a]: /u", "text: [a]\ngap\ntext: x [a]: /u"},
    };
    expect_rows(cases, std::size(cases));
}

TEST(BlockParser, FootnotesAreNumberedByFirstReferenceAndListedAtTheEnd) {
    DocFixture f;
    f.build("x");
    // Read from the document, so the expected strings follow its own list unit instead of a fixed
    // number.
    std::string unit = std::to_string(list_unit(&f.doc));
    std::string half = std::to_string(list_unit(&f.doc) / 2);
    std::string item = "text in" + unit + " x" + half;

    // Numbers follow the first reference, not the label or the definition: [^2] is met first and
    // shows 1. The section lists the notes by number, each ending in an arrow that links back to
    // its reference.
    f.build("b[^2] a[^1]\n\n[^1]: one\n[^2]: two");
    EXPECT_EQ(f.rows(), "text: b|{l^}1<^2>| a|{l^}2<^1>\ngap\nrule\ngap\n" + item +
                            " n1 M: two|{l} \xE2\x86\xA9<[^2]>\n" + item +
                            " n2 M: one|{l} \xE2\x86\xA9<[^1]>");
    EXPECT_EQ(f.doc.footnote_count, 2u);
    // The entries stay in definition order while the rows follow the numbers. Rows 0 to 3 are the
    // body, a gap, the rule and a gap, so note 1 is row 4 and note 2 is row 5.
    EXPECT_EQ(f.doc.footnotes[1].row, 4);  // "two" was referenced first
    EXPECT_EQ(f.doc.footnotes[0].row, 5);

    f.build("[^a]: one\n    two\nafter[^a]");  // continuation lines, then the body resumes
    EXPECT_EQ(f.rows(), "text: after|{l^}1<^a>\ngap\nrule\ngap\n" + item +
                            " n1 M: one| |two|{l} \xE2\x86\xA9<[^a]>");

    f.build("- a[^1]\n[^1]: one");  // directly under an item: shown once, in the section
    EXPECT_EQ(f.rows(), "text in24 x12 M: a|{l^}1<^1>\ngap\nrule\ngap\n" + item +
                            " n1 M: one|{l} \xE2\x86\xA9<[^1]>");

    f.build("[^u]: unused\n\nbody");  // unreferenced: no section
    EXPECT_EQ(f.rows(), "text: body");

    f.build("x[^nope]");
    EXPECT_EQ(f.rows(), "text: x[^nope]");
}

TEST(BlockParser, FootnoteDefinitionsReferringOnAreAllListed) {
    DocFixture f;
    // The second note is referred to only from inside the first, so the list of notes still grows
    // while the section is being laid out.
    f.build("a[^1]\n\n[^1]: see[^2]\n[^2]: end");
    EXPECT_EQ(f.texts(), "a1\nsee2 \xE2\x86\xA9\nend \xE2\x86\xA9");
}

TEST(BlockParser, WidthChangeRebuildsAndEqualWidthDoesNot) {
    DocFixture f;
    f.build("a", 300);
    ASSERT_EQ(f.doc.row_count, 1u);
    f.doc.row_count = 0;  // a rebuild would bring the row back
    set_layout_width(&f.doc, 300);
    EXPECT_EQ(f.doc.row_count, 0u);
    // One unit of difference is enough to lay the text out again, even though the single short row
    // looks the same.
    set_layout_width(&f.doc, 301);
    EXPECT_EQ(f.doc.width, 301);
    EXPECT_EQ(f.doc.row_count, 1u);
}

// Global because the callback is a plain function pointer and captures nothing. Slot 0 counts
// calls with phase 0, slot 1 those with any other phase; a test clears both before it builds.
int bracket_calls[2];
void record_bracket(void *data, int32 phase) { bracket_calls[phase ? 1 : 0]++; }

TEST(BlockParser, BuildResetsCountsAndCallsTheLayoutBracket) {
    DocFixture f;
    f.doc.layout_bracket = record_bracket;
    bracket_calls[0] = bracket_calls[1] = 0;
    f.build("[a](u) and more\n\n> b");
    uint32 rows = f.doc.row_count, runs = f.doc.run_count, links = f.doc.link_count;
    uint32 extra = f.doc.extra_text.len, generation = f.doc.generation;
    // The same text built again must replace the old rows, runs, links and extra text, not add to
    // them. The hook was set before the first build, so two builds make two calls for each phase.
    build_document(&f.doc);
    EXPECT_EQ(f.doc.row_count, rows);
    EXPECT_EQ(f.doc.run_count, runs);
    EXPECT_EQ(f.doc.link_count, links);
    EXPECT_EQ(f.doc.extra_text.len, extra);
    EXPECT_EQ(f.doc.generation, generation + 1) << "the view state learns of the new layout";
    EXPECT_EQ(bracket_calls[0], 2);
    EXPECT_EQ(bracket_calls[1], 2);
}

// Each row's message and its text, "A:" for the fixture's, "B:" for the other.
std::string texts_by_message(const DocFixture &f, const Message *other) {
    std::string out;
    for (uint32 i = 0; i < f.doc.row_count; i++) {
        const Row *row = &f.doc.rows[i];
        std::string text;
        uint32 n;
        // A row's text can come as a piece, as runs or as both, so both are gathered. The calls
        // set n, and a null pointer counts as empty text.
        if (row_has_piece(row)) {
            const char *t = row_piece(&f.doc, row, &n);
            text.assign(t ? t : "", n);
        }
        for (uint32 k = 0; k < row_run_count(&f.doc, row); k++) {
            const char *t = row_run_text(&f.doc, row, &f.doc.runs[row->runs.first + k], &n);
            text.append(t ? t : "", n);
        }
        // Gaps and the rule above the notes have no source text and drop out, whereas a rule
        // written in a message shows its "---".
        if (text.empty())
            continue;
        const Message *m = row_message(&f.doc, row);
        // A row that names neither message is marked "?:", which makes the comparison fail
        // visibly.
        out += std::string(m == &f.message ? "A:" : m == other ? "B:" : "?:") + text + " ";
    }
    return out;
}

}  // namespace

TEST(BlockParser, RowsNameTheMessageTheyShowAlsoWhenTheListChanges) {
    DocFixture f;
    Message other{nullptr, {}};
    strbuf_init(&other.text);
    strbuf_append_cstr(&other.text, "```\ncode\n```\n\n---\n\nlast [^n]\n\n[^n]: note\n");
    // The two messages form a linked list that the document walks in order, so the rows of "other"
    // follow those of the fixture's message.
    f.message.next = &other;
    f.build("first\n");
    EXPECT_EQ(texts_by_message(f, &other), "A:first B:code B:--- B:last 1 B:note \xE2\x86\xA9 ");
    // The other message first: a rebuild finds every row's new place.
    Message **head = f.doc.messages;
    // The old link is cut before the new one is made; otherwise the two messages would point at
    // each other and the list would have no end.
    f.message.next = nullptr;
    other.next = &f.message;
    *head = &other;
    build_document(&f.doc);
    EXPECT_EQ(texts_by_message(f, &other), "B:code B:--- B:last 1 B:note \xE2\x86\xA9 A:first ");
    *head = &f.message;
    // The head points at the fixture's message again by now, which matters because locals are
    // destroyed in reverse order: "other" is gone before the fixture is.
    strbuf_free(&other.text);
}

TEST(BlockLines, FindNocaseFindsTheFirstMatchInsideTheRange) {
    // The range is half open and a miss returns its end, so a caller compares the result with
    // "to". In "ab</p" with to = 4 the "p" lies outside, hence 4. An empty needle matches at once,
    // at "from".
    struct Case {
        const char *text;
        uint32 from, to;
        const char *needle;
        uint32 found;  // to when absent
    } cases[] = {
        {"text </DIV> more", 0, 16, "</div", 5},
        {"</p", 0, 3, "</p", 0},
        {"ab</p", 0, 5, "</p", 2},
        {"ab</p", 0, 4, "</p", 4},       // cut off by the range's end
        {"</p ab", 1, 6, "</p", 6},      // starts before the range
        {"<<</p", 0, 5, "</p", 2},       // a first byte that does not lead to a match
        {"x ALIGN=Center", 0, 14, "align=center", 2},
        {"aalign", 0, 6, "align", 1},
        {"", 0, 0, "<", 0},
        {"abc", 1, 3, "", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(find_nocase(c.text, c.from, c.to, c.needle), c.found) << c.text << " / " << c.needle;
}

namespace {

// The first n lines of a rows() listing.
std::string first_lines(const std::string &rows, uint32 n) {
    // Zero stands for a search not yet begun, as a listed row starts with its kind and never with
    // a line end. For "a\nb\nc" and n = 2, "at" goes to 1 and then 3, giving "a\nb"; with too few
    // lines the whole listing is returned.
    size_t at = 0;
    for (uint32 i = 0; i < n && at != std::string::npos; i++)
        at = rows.find('\n', at ? at + 1 : 0);
    return at == std::string::npos ? rows : rows.substr(0, at);
}

// A build in steps pauses only where its rows are final and ends as the whole build.
TEST(BuildInSteps, PausesOnFinalRowsAndEndsAsTheWholeBuild) {
    // The last text puts blank lines inside a fence, a list item and a comment, places where a
    // blank line does not end the block.
    const std::string documents[] = {
        read_file(std::string(MD_SOURCE_DIR) + "/examples/tour.md"),
        fixture_file("markdown/every_block.md"),
        fixture_file("markdown/inlines_and_notes.md"),
        "```\ncode\n\n```\n- a\n\n  b\n- c\n\ntext[^1]\n\n<!--\n\n-->\n[^1]: note\n",
    };
    for (bool ttf : {false, true}) {
        DocFixture f(ttf);
        for (const std::string &text : documents) {
            // A file that could not be read might arrive as an empty text, and the comparisons
            // below would then prove nothing.
            ASSERT_FALSE(text.empty());
            f.build(text, 500);
            const std::string whole = f.rows();
            const uint32 rows = f.doc.row_count, links = f.doc.link_count,
                         tables = f.doc.table_count;
            for (uint32 step : {1u, 9u}) {
                build_start(&f.doc);
                int pauses = 0;
                // The target is counted from the rows already there, so each round asks for 1 or 9
                // more. The call returns false when it pauses and true once the text is used up.
                while (!build_until(&f.doc, f.doc.row_count + step)) {
                    ASSERT_TRUE(build_open(&f.doc));
                    pauses++;
                    // Rows present at a pause must already equal the first rows of the whole
                    // build, since a caller may show them before the rest exists.
                    ASSERT_EQ(f.rows(), first_lines(whole, f.doc.row_count)) << "pause " << pauses;
                }
                EXPECT_FALSE(build_open(&f.doc));
                EXPECT_EQ(f.rows(), whole);
                EXPECT_EQ(f.doc.row_count, rows);
                EXPECT_EQ(f.doc.link_count, links);
                EXPECT_EQ(f.doc.table_count, tables);
                // Guards against a build that never really pauses and so passes trivially; short
                // documents are exempt because they may finish in a few steps.
                if (rows > 40)
                    EXPECT_GT(pauses, 3) << "step " << step;
            }
        }
    }
}

TEST(BuildInSteps, ANewBuildOrFreeingDropsAPausedOne) {
    DocFixture f;
    f.build("# a\n\nb\n\nc\n\nd\n");
    const std::string whole = f.rows();
    build_start(&f.doc);
    // Makes sure the build is really paused with text left, as otherwise the next call would have
    // nothing to drop.
    ASSERT_FALSE(build_until(&f.doc, 1));
    build_document(&f.doc);
    EXPECT_EQ(f.rows(), whole);
    build_start(&f.doc);
    ASSERT_FALSE(build_until(&f.doc, 1));
    // The fixture frees the document with the paused build (the sanitizer build checks it).
}

}  // namespace
