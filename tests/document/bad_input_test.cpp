// Hostile text: the builder finishes on any bytes with a consistent document
// (deep nesting, huge lines, more links than ids, invalid UTF-8, NUL bytes).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "doc_fixture.h"
#include "host/host.h"
#include "support/fixtures.h"

namespace {

// Builds documents from hostile Markdown and checks that f.consistency() returns an empty string
// after each direct build. The texts come from repeat(), seeded random bytes and numbered links or
// footnotes, and go through DocFixture::build at a width of 400. Two tests run tables of texts
// through one shared fixture, so a build also has to cope with what the previous text left behind.
// Further tests pin down what happens at the link id limit, with repeated footnote labels and when
// allocations fail.
std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    // Mostly Markdown punctuation, line ends and high bytes, some NULs.
    static const char punctuation[] = "*_~`[]()<>!#|-=>:^\\ \t\n\r\xC3\xA9\xF0\x9F\x98\x80\xFF\x80";
    // The length argument drops the literal's terminator, and the NUL is then added on purpose by
    // a counted constructor. That makes 31 + 1 + 4 = 36 bytes, so about one byte in 36 is a NUL.
    const std::string alphabet =
        std::string(punctuation, sizeof punctuation - 1) + std::string(1, '\0') + "ab1.";
    std::string s(n, ' ');
    for (char &c : s)
        c = alphabet[rng() % alphabet.size()];
    return s;
}

// A paragraph referring to n footnotes, their definitions directly under it.
std::string footnotes_under_a_paragraph(int n) {
    std::string refs, defs;
    for (int i = 0; i < n; i++) {
        refs += "[^" + std::to_string(i) + "]";
        defs += "[^" + std::to_string(i) + "]: note\n";
    }
    // The definitions follow without a blank line, so each must end the paragraph or definition
    // before it. For n = 2 the text is "[^0][^1]", "[^0]: note", "[^1]: note".
    return refs + "\n" + defs;
}

TEST(BuilderBadInput, PathologicalTextsGiveConsistentDocuments) {
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"nested brackets", repeat("[", 100000) + "x" + repeat("]", 100000)},
        {"open brackets", repeat("[a", 100000)},
        {"picture brackets", repeat("![", 50000) + repeat("](u)", 50000)},
        {"emphasis markers", repeat("*", 100000) + "a" + repeat("_", 100000)},
        {"alternating emphasis", repeat("*a_", 100000)},
        {"backticks", repeat("`a``", 50000)},
        {"angle brackets", repeat("<a", 100000)},
        {"quote markers", repeat(">", 100000) + " deep"},
        {"hashes", repeat("#", 100000)},
        {"many short lines", repeat("a\n", 100000)},
        {"list markers", repeat("- ", 100000)},
        {"setext underline storm", repeat("a\n=\n", 50000)},
        {"comment openers", repeat("<!--", 100000)},
        {"comment openers in prose", "a " + repeat("<!--", 100000)},
        {"less-than signs", repeat("<", 100000)},
        {"footnote definitions under a paragraph", footnotes_under_a_paragraph(50000)},
        {"a megabyte run of asterisks", "Rating: " + std::string(1 << 20, '*')},
        {"wrapper tags", repeat("<div align=center>\n\n", 20000)},
        {"single long word", std::string(1 << 20, 'w')},
        {"long word of multibyte characters", repeat("\xE2\x82\xAC", 300000)},
        {"invalid UTF-8", repeat("\xC3\x28\xE2\x82\xF0\x9F\x98", 50000)},
        {"NUL bytes", std::string(100000, '\0')},
        {"CR only line ends", repeat("a\r", 100000)},
        {"random bytes", random_bytes(1 << 18, 1)},
        {"random bytes again", random_bytes(1 << 18, 2)},
    };
    DocFixture f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        f.build(c.text, 400);
        EXPECT_EQ(f.consistency(), "");
    }
}

TEST(BuilderBadInput, TrueTypeModeToo) {
    const std::string cases[] = {
        std::string(1 << 18, 'w'),
        repeat("\xF0\x9F\x98\x80\xE2\x80\x8D", 20000),  // emoji joined by ZWJ, one word
        repeat("\xC3\x28\xE2\x82\xF0\x9F\x98 ", 20000),
        random_bytes(1 << 16, 3),
    };
    DocFixture f(true);
    for (const std::string &text : cases) {
        f.build(text, 400);
        EXPECT_EQ(f.consistency(), "");
    }
}

TEST(BuilderBadInput, TenMegabyteLine) {
    DocFixture f;
    // 5 bytes times 2 * 1024 * 1024 is 10485760 bytes without a line end, so the rows come from
    // wrapping alone.
    f.build(repeat("word ", 2 * 1024 * 1024), 400);
    EXPECT_EQ(f.consistency(), "");
    EXPECT_GT(f.doc.row_count, 1000u);
}

TEST(BuilderBadInput, LinkIdsRunOutAfter65534) {
    std::string text;
    for (int i = 0; i < 100000; i++)
        text += "[a](u" + std::to_string(i) + ") ";
    DocFixture f;
    f.build(text, 400);
    EXPECT_EQ(f.consistency(), "");
    EXPECT_EQ(f.doc.link_count, 65534u);
    // The last run belongs to the 100000th link, far past the limit: its text must survive
    // although no id was left for it.
    const ::Run &last = f.doc.runs[f.doc.run_count - 1];
    EXPECT_EQ(f.run_text(last), "a");
    EXPECT_EQ(last.link, 0);  // shown, not clickable
}

TEST(BuilderBadInput, ManyDefinitionsAndReferences) {
    std::string body, defs;
    for (int i = 0; i < 30000; i++) {
        // References come in label order, so label f0 gets number 1 and f29999 gets 30000.
        body += "[r" + std::to_string(i) + "] x[^f" + std::to_string(i) + "] ";
        defs += "[r" + std::to_string(i) + "]: /u" + std::to_string(i) + "\n";
        defs += "[^f" + std::to_string(i) + "]: note " + std::to_string(i) + "\n";
    }
    DocFixture f;
    f.build(body + "\n\n" + defs + repeat("[^f0]: again\n", 30000), 400);
    EXPECT_EQ(f.consistency(), "");
    EXPECT_EQ(f.doc.context->footnote_counter, 30000);
    // Repeated definitions keep entries of their own: 30000 distinct labels plus 30000 copies of
    // f0, in the order they were written.
    EXPECT_EQ(f.doc.footnote_count, 60000u);
    EXPECT_EQ(f.doc.footnotes[29999].number, 30000);  // the last one referenced last
    EXPECT_EQ(f.doc.footnotes[30000].number, 0);      // repeated labels never numbered
}

TEST(BuilderBadInput, AllocationFailuresLeaveAConsistentDocument) {
    expect_consistent_under_allocation_failures(fixture_file("markdown/inlines_and_notes.md"), 60);
}

}  // namespace
