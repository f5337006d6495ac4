// In-document link targets: slugs, anchors, footnotes and back-references.
#include <gtest/gtest.h>

#include <string>

#include "hand_rows.h"
#include "view/anchors.h"

namespace {

// Checks how heading text becomes a slug and how anchor names and link ids lead to rows. The
// helpers pass std::string arguments on to heading_slug and find_anchor, while link_of_run finds a
// link id by its visible text, so that link_target_row can be asked about links from Markdown.
// Rows and link targets pushed by hand cover exact layouts and malformed targets. slug fills its
// buffer first, so a missing terminator shows up as '#'.
std::string slug(const std::string &text, uint32 size = ANCHOR_SLUG_SIZE) {
    char out[ANCHOR_SLUG_SIZE + 8];
    memset(out, '#', sizeof out);
    uint32 n = heading_slug(text.data(), 0, (uint32)text.size(), out, size);
    EXPECT_EQ(size ? out[n] : 0, 0);
    return std::string(out, n);
}

int32 anchor(HandRows &f, const std::string &name) {
    return find_anchor(&f.doc, name.data(), (uint32)name.size(), nullptr);
}

// The link id of the first run whose text is `text`.
uint16 link_of_run(HandRows &f, const std::string &text) {
    for (uint32 i = 0; i < f.doc.run_count; i++)
        if (f.run_text(f.doc.runs[i]) == text)
            return f.doc.runs[i].link;
    return 0;
}

TEST(HeadingSlug, KeepsLettersDigitsAndUtf8) {
    // size counts the terminator: 6 leaves room for the five letters of "hello", and 1 for none.
    // Punctuation and whole tags drop out, a blank or tab becomes "-", ASCII letters are lowered
    // while the UTF-8 capital keeps its bytes, and an unclosed tag swallows the rest.
    struct Case {
        const char *text;
        uint32 size;
        const char *slug;
    } const cases[] = {
        {"Hello, World!", 200, "hello-world"},
        {"API <code>x2</code>", 200, "api-x2"},
        {"a_b-c\td", 200, "a_b-c-d"},
        {"\xC3\x9C" "ber Caf\xC3\xA9", 200, "\xC3\x9C" "ber-caf\xC3\xA9"},
        {"open <tag never closed", 200, "open-"},
        {"Hello World", 6, "hello"},
        {"Hello", 1, ""},
        {"", 200, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(slug(c.text, c.size), c.slug) << c.text;
    char out[4] = "xyz";
    EXPECT_EQ(heading_slug("abc", 2, 1, out, sizeof out), 0u);  // start after end
    EXPECT_EQ(out[0], 0);
}

TEST(FindAnchor, HeadingsRepeatedHeadingsAndAttributes) {
    HandRows f;
    f.build("# Intro\n\n## Intro\n\n### Intro\n\n# Hello, *World*!\n\n"
            "<a name=\"here\"></a>Para\n\n<span id=plain>x</span> text\n\n"
            "q xid=\"no\" and > id=\"nope\"\n\n# Intro 1");
    // Repeats count up from the second heading, so the third "Intro" is "intro-2". The second
    // would be "intro-1", but the heading "Intro 1" has that slug itself and wins. "intro-0" is no
    // other name for the first one, and id text outside a tag sets no anchor.
    struct Case {
        const char *name;
        const char *row_text;  // text of the row found, "" for not found
    } const cases[] = {
        {"intro", "Intro"},        {"intro-1", "Intro 1"},  // a heading with that very slug first
        {"intro-2", "Intro"},      {"intro-3", ""},
        {"hello-world", "Hello, "},  // the row's first run
        {"here", "Para"},          {"HERE", "Para"},  // attribute values ignore case
        {"plain", "x"},            {"no", ""},   {"nope", ""},
        {"intro-0", ""},           {"-1", ""},    {"missing", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32 r = anchor(f, c.name);
        if (!*c.row_text) {
            EXPECT_LT(r, 0);
            continue;
        }
        ASSERT_GE(r, 0);
        const Row &row = f.doc.rows[r];
        EXPECT_EQ(f.run_text(f.doc.runs[row.runs.first]), c.row_text);
    }
    // The three "Intro" headings in order, by their suffixes.
    EXPECT_LT(anchor(f, "intro"), anchor(f, "intro-2"));
    EXPECT_EQ(f.doc.rows[anchor(f, "intro-2")].heading_level, 3);
}

TEST(FindAnchor, AHeadingOverSeveralRows) {
    HandRows f;
    // Row 2 has a heading level but no RF_BLOCK_START, so it goes on with the heading of rows 0
    // and 1. Row 3 has no level and ends it.
    f.rich(RF_BLOCK_START);
    f.at(0).heading_level = 1;
    f.run("Long");
    f.tall(2);
    f.rich();
    f.at(2).heading_level = 1;
    f.run("Heading ");  // trailing blanks leave no "-"
    f.rich();
    f.run("Body");
    EXPECT_EQ(anchor(f, "long-heading"), 0);
    EXPECT_LT(anchor(f, "long-heading-body"), 0);
}

TEST(LinkTargetRow, FootnotesBackReferencesAndAnchors) {
    HandRows f;
    f.build("# Top\n\nSee [^Big  Note] and [top](#top) and [up](#gone) and [web](https://x.org)"
            " and [f](#here).\n\n<p id=\"here\">p</p>\n\n[^big note]: The note.");
    std::string rows = f.rows();
    // The label differs from the definition in case and in its double blank, yet both name one
    // footnote.
    uint16 ref = link_of_run(f, "1");
    ASSERT_NE(ref, 0) << rows;
    int32 note = link_target_row(&f.doc, ref);
    ASSERT_GE(note, 0) << rows;
    EXPECT_EQ(f.run_text(f.doc.runs[f.doc.rows[note].runs.first]), "The note.");
    uint16 back = link_of_run(f, " \xE2\x86\xA9");
    ASSERT_NE(back, 0) << rows;
    int32 citing = link_target_row(&f.doc, back);
    ASSERT_GE(citing, 0);
    EXPECT_EQ(f.run_text(f.doc.runs[f.doc.rows[citing].runs.first]), "See ");
    struct Case {
        const char *run;
        int32 row;
    } const cases[] = {
        {"top", 0}, {"up", ANCHOR_NOT_FOUND}, {"web", ANCHOR_NOT_LINK},
    };
    for (const Case &c : cases)
        EXPECT_EQ(link_target_row(&f.doc, link_of_run(f, c.run)), c.row) << c.run;
    EXPECT_GT(link_target_row(&f.doc, link_of_run(f, "f")), citing);
    // Ids count from 1 and 0 means no link, so link_count itself is still valid and one more is
    // the first id past the end.
    EXPECT_EQ(link_target_row(&f.doc, 0), ANCHOR_NOT_LINK);
    EXPECT_EQ(link_target_row(&f.doc, f.doc.link_count + 1), ANCHOR_NOT_LINK);
}

TEST(LinkTargetRow, HandBuiltForms) {
    HandRows f;
    // ANCHOR_NOT_LINK answers a target without an in-document form, ANCHOR_NOT_FOUND a proper form
    // that leads nowhere: "^" needs a label after it, and "[" needs the "^".
    uint16 lone = f.link("^");          // too short
    uint16 missing = f.link("^nobody");  // no such footnote
    uint16 orphan = f.link("[^x");      // a back-reference nobody cites
    uint16 bracket = f.link("[x");
    f.rich();
    f.run("body");
    struct Case {
        uint16 link;
        int32 row;
    } const cases[] = {
        {lone, ANCHOR_NOT_LINK}, {missing, ANCHOR_NOT_FOUND}, {orphan, ANCHOR_NOT_FOUND},
        {bracket, ANCHOR_NOT_LINK},
    };
    for (const Case &c : cases)
        EXPECT_EQ(link_target_row(&f.doc, c.link), c.row) << c.link;
}

TEST(FindAnchorBadInput, LongNamesAndRepetitiveText) {
    HandRows f;
    // Trying the 1000-letter name afresh at each of the 2^20 letters would take about a billion
    // comparisons. The id has a "b" more, so the bare name must not match as its prefix.
    std::string text(1u << 20, 'a');
    f.build("# Head\n\n" + text + "\n\n<b id=" + std::string(1000, 'a') + "b>x</b>", 0);
    std::string name(1000, 'a');
    EXPECT_LT(anchor(f, name), 0);  // the matcher reads the text once
    EXPECT_GE(anchor(f, name + "b"), 0);
    EXPECT_LT(anchor(f, " "), 0);
    std::string spaces(1u << 16, ' ');
    f.build("<i id=" + spaces + "x>" + spaces + "</i>", 0);
    EXPECT_LT(anchor(f, " "), 0);
}

}  // namespace
