// List items in the block parser: markers and task boxes, numbering, list
// levels and styles, tight and loose lists, item paragraphs, and the
// geometry of lists inside quotes and quotes inside lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/placement.h"
#include "doc_fixture.h"

namespace {

// Rows with the list unit written as "U", "2U" ... and "U/2" ... in indent
// and marker x, so that cases read independently of the font set.
class ListRows {
public:
    ListRows() {
        f_.build("x");
        unit_ = list_unit(&f_.doc);
    }
    std::string rows(const std::string &markdown) {
        f_.build(markdown);
        return f_.rows();
    }
    // A marker row: level (0-based) and quote depth give indent and marker x.
    std::string item(int level, int depth = 0, int extra = 0) const {
        int32 indent = depth * 16 + (level + 1) * unit_ + extra;
        return "in" + std::to_string(indent) + " x" + std::to_string(indent - unit_ / 2);
    }
    int32 unit() const { return unit_; }
    DocFixture &fixture() { return f_; }

private:
    DocFixture f_;
    int32 unit_ = 0;
};

// The list numbers of the marker rows, "-" for a bullet, in order.
std::string numbers(const DocFixture &f) {
    std::string out;
    for (uint32 i = 0; i < f.doc.row_count; i++) {
        const Row &r = f.doc.rows[i];
        if (!(r.flags & RF_MARKER))
            continue;
        if (!out.empty())
            out += " ";
        out += r.list_number ? std::to_string(r.list_number) : "-";
    }
    return out;
}

TEST(Lists, OrderedItemsAreNumberedByTheFirstItem) {
    const struct {
        const char *markdown;
        const char *numbers;
    } cases[] = {
        {"1. a\n1. b\n1. c", "1 2 3"},
        {"3. a\n7. b", "3 4"},
        {"0. a\n5. b", "65535 1"},  // 0xFFFF stands for the ordinal 0
        {"99999. a\n1. b", "65535 1"},  // above 65535: also 0
        {"65535. a\n1. b", "65535 1"},  // 65535 itself reads as 0
        {"2) a\n9) b", "2 3"},
        {"- a\n- b", "- -"},
        {"1. a\n\n5. b", "1 2"},      // a blank line does not end the list
        {"1. a\n- b\n4. c", "1 - 4"},  // a bullet list between: a new ordered list
        {"1. a\n   1. b\n   1. c\n2. d", "1 1 2 2"},
        {"1. a\n   1. b\n7. c\n   5. d", "1 1 2 5"},  // closed levels number anew
        {"123456789. nine digits", "65535"},
        {"1234567890. ten digits", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.markdown);
        DocFixture f;
        f.build(c.markdown);
        EXPECT_EQ(numbers(f), c.numbers);
    }
}

TEST(Lists, MarkersTasksAndTightLists) {
    ListRows l;
    const std::string i0 = l.item(0);
    const struct {
        const char *name;
        const char *markdown;
        std::string rows;
    } cases[] = {
        {"tight bullets", "- a\n* b\n* c",  // a different bullet starts a new list
         "text " + i0 + " M: a\ngap\ntext " + i0 + " M: b\ntext " + i0 + " M: c"},
        {"loose list", "+ a\n\n+ b", "text " + i0 + " M: a\ngap\ntext " + i0 + " M: b"},
        {"bullets then ordered", "- a\n1. b",
         "text " + i0 + " M: a\ngap\ntext " + i0 + " n1 M: b"},
        {"task boxes", "- [ ] open\n- [x] done\n- [X] DONE",
         "text " + i0 + " MT: open\ntext " + i0 + " MTC: done\ntext " + i0 + " MTC: DONE"},
        {"box without a space is text", "- [x]done", "text " + i0 + " M: [x]done"},
        {"ordered task box stands right of the number", "3. [ ] t",
         "text " + l.item(0, 0, l.unit() * 3 / 4) + " n3 MT: t"},
        {"empty item", "-", "text " + i0 + " M:"},
        {"three stars are a rule", "* * *", "rule"},
        {"marker needs a blank after it", "-a\n1.b", "text: -a| |1.b"},
        {"lazy continuation", "- a\nb\n  c", "text " + i0 + " M: a| |b| |c"},
        {"item paragraph ends at a heading", "- a\n# H",
         "text " + i0 + " M: a\ngap\ntext h1 B: {b}H"},
        {"further paragraph of the item", "- a\n\n  more",
         "text " + i0 + " M: a\ngap\ntext in" + std::to_string(l.unit()) + ": more"},
        {"unindented paragraph closes the list", "- a\n\nout\n- b",
         "text " + i0 + " M: a\ngap\ntext: out\ngap\ntext " + i0 + " M: b"},
        {"indented marker after a paragraph is text", "a\n    - b", "text: a| |- b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(l.rows(c.markdown), c.rows) << c.markdown;
    }
}

TEST(Lists, LevelsStylesAndClamping) {
    ListRows l;
    // Three levels of ordered items: decimal, roman, letters.
    EXPECT_EQ(l.rows("1. a\n   1. b\n      1. c\n      1. d\n      1. e\n   2. f\n2. g"),
              "text " + l.item(0) + " n1 M: a\n" +
              "text " + l.item(1) + " n1 ls1 M: b\n" +
              "text " + l.item(2) + " n1 ls2 M: c\n" +
              "text " + l.item(2) + " n2 ls2 M: d\n" +
              "text " + l.item(2) + " n3 ls2 M: e\n" +
              "text " + l.item(1) + " n2 ls1 M: f\n" +
              "text " + l.item(0) + " n2 M: g");
    // Siblings by marker column, children by content column.
    EXPECT_EQ(l.rows("- a\n - b\n   - c\n- d"),
              "text " + l.item(0) + " M: a\ntext " + l.item(0) + " M: b\ntext " + l.item(1) +
                  " ls1 M: c\ntext " + l.item(0) + " M: d");
    // A task item's content column leaves out its box.
    EXPECT_EQ(l.rows("- [ ] a\n  - b"),
              "text " + l.item(0) + " MT: a\ntext " + l.item(1) + " ls1 M: b");

    // Nine levels: the ninth stays at the eighth.
    std::string nine;
    for (int i = 0; i < 9; i++)
        nine += std::string(2 * i, ' ') + "- l" + std::to_string(i) + "\n";
    DocFixture &f = l.fixture();
    l.rows(nine);
    ASSERT_EQ(f.doc.row_count, 9u);
    EXPECT_EQ(f.row(7), "text " + l.item(7) + " ls2 M: l7");
    EXPECT_EQ(f.row(8), "text " + l.item(7) + " ls2 M: l8");
    EXPECT_EQ(f.doc.rows[8].indent, 8 * l.unit());
}

TEST(Lists, ListsInQuotesAndQuotesInLists) {
    ListRows l;
    std::string u = std::to_string(l.unit());
    std::string quoted = "in" + std::to_string(16 + l.unit()) + " qx" + u;
    const struct {
        const char *name;
        const char *markdown;
        std::string rows;
    } cases[] = {
        {"list in a quote", "> - a\n> - b\n>\n>   more",
         "text q1 " + l.item(0, 1) + " M: a\ntext q1 " + l.item(0, 1) + " M: b\ngap q1\ntext q1 in" +
             std::to_string(16 + l.unit()) + ": more"},
        {"quote under an item", "- a\n\n  > q\n  > r",
         "text " + l.item(0) + " M: a\ngap qx" + u + "\ntext q1 " + quoted + ": q| |r"},
        {"quote indented four columns", "- a\n\n    > q",
         "text " + l.item(0) + " M: a\ngap qx" + u + "\ntext q1 " + quoted + ": q"},
        {"quote at the margin closes the list", "- a\n> q",
         "text " + l.item(0) + " M: a\ngap\ntext q1 in16: q"},
        {"code fence in an item keeps the indentation beyond its own", "- a\n\n  ```\n    x\n  ```",
         "text " + l.item(0) + " M: a\ngap\nheader in" + u + " L-2: \ncode in" + u + " L-2:   x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(l.rows(c.markdown), c.rows) << c.markdown;
    }
}

TEST(Lists, DeepOrHugeListsStayLinearAndConsistent) {
    std::string deep, wide;
    for (int i = 0; i < 1000; i++) {
        deep += std::string((size_t)i * 2, ' ') + (i % 2 ? "- x\n" : "- [x] y\n");
        wide += std::to_string(i) + ". item\n";
    }
    DocFixture f;
    f.build(deep);
    EXPECT_EQ(f.consistency(), "");
    EXPECT_EQ(f.doc.row_count, 1000u);
    f.build(wide);
    EXPECT_EQ(f.consistency(), "");
    EXPECT_EQ(f.doc.rows[999].list_number, 999);  // the first item was 0
}

}  // namespace
