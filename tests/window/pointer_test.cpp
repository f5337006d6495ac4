// Pointer input in mdview's window, driven with real X events: the copy
// button, double clicks, drags and Ctrl+C reach the desktop clipboard; a
// summary folds and unfolds; an in-document link scrolls to its heading; the
// highlight covers exactly the selected word in both font modes. Bad input: a
// drag past the edges (auto-scroll), a fold or a layout under a selection or a
// drag, a copy of megabytes.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/textpixel.h"
#include "window/window_fixture.h"

namespace {

using namespace window_fixture;

// Geometry of the bitmap-font page mdview shows at its default size.
const int ROW = 16;         // pixels per grid row
const int VIEW_WIDTH = 784;  // the window's 800 pixels less the scroller

int row_y(int row) { return row * ROW + ROW / 2; }

const char DOCUMENT[] =
    "# Top\n"                            // row 0
    "\n"
    "Go to [the end](#the-end) now.\n"   // row 2
    "\n"
    "Hello brave new world of words.\n"  // row 4
    "\n"
    "```\n"                              // row 6: the code header with its Copy button
    "int main() {\n"
    "    return 0;\n"
    "}\n"
    "```\n"
    "\n"
    "<details>\n"                        // row 11: the summary
    "<summary>More here</summary>\n"
    "\n"
    "Hidden text inside.\n"
    "\n"
    "</details>\n"
    "\n";

std::string long_document() {
    std::string text = DOCUMENT;
    for (int i = 1; i <= 40; i++)
        text += "Filler paragraph " + std::to_string(i) + ".\n\n";
    text += "## The end\n\nLast words.\n\n";
    for (int i = 1; i <= 40; i++)
        text += "Tail paragraph " + std::to_string(i) + ".\n\n";
    return text;
}

class PointerTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (!ready())
            return;
        ASSERT_TRUE(have_program("xclip"));
    }

    Window find_window(const std::string &name) {
        std::string id = xdotool(server_.name(), "search --sync --name '^" + name + " - mdview$'");
        return id.empty() ? 0 : (Window)std::stoul(id);
    }

    // Runs xdotool against the window: "%w" stands for its id.
    void act(Window w, const std::string &args) { xdotool_at(server_.name(), w, args); }
    void click(Window w, int x, int y, int count = 1) {
        act(w, "mousemove --window %w " + std::to_string(x) + " " + std::to_string(y) +
                   " click --repeat " + std::to_string(count) + " --delay 80 1");
    }
    // Presses at one point and moves to the other in steps, as a hand does.
    void drag(Window w, int x0, int y0, int x1, int y1) {
        act(w, "mousemove --window %w " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown 1");
        for (int i = 1; i <= 8; i++) {
            act(w, "mousemove --window %w " + std::to_string(x0 + (x1 - x0) * i / 8) + " " +
                       std::to_string(y0 + (y1 - y0) * i / 8));
            pause_tenth();
        }
        act(w, "mouseup 1");
    }

    // The desktop selection once it equals want (or the last value read).
    std::string selection_until(const std::string &which, const std::string &want) {
        std::string got;
        for (int i = 0; i < WAIT_TENTHS / 4; i++) {
            got = read_selection(which);
            if (got == want)
                break;
            pause_tenth();
        }
        return got;
    }
    // The desktop selection once it is not empty.
    std::string selection_made(const std::string &which) {
        std::string got;
        for (int i = 0; i < WAIT_TENTHS / 4 && got.empty(); i++) {
            got = read_selection(which);
            if (got.empty())
                pause_tenth();
        }
        return got;
    }
    std::string read_selection(const std::string &which) {
        std::string command = "DISPLAY=" + server_.name() + " timeout 5 xclip -o -selection " + which +
                              " 2>/dev/null";
        return run_command(command).out;
    }

    // The page once painted and settled: text on paper from the top-left corner
    // on, and no change over half a second.
    std::vector<unsigned long> painted(Window w) {
        capture_until(server_.x(), w, [](const std::vector<unsigned long> &p) {
            size_t dark = std::count_if(p.begin(), p.end(), [](unsigned long c) { return (c & 0xFF) < 0x80; });
            return dark > 100 && dark * 4 < p.size() && p[0] == paper_rgb();
        });
        return settled(server_.x(), w);
    }
    // The next capture that differs from before.
    std::vector<unsigned long> changed(Window w, const std::vector<unsigned long> &before) {
        return capture_until(server_.x(), w, [&](const std::vector<unsigned long> &p) { return p != before; });
    }
    // The window still answers: a double click on "brave" (row 4) selects it,
    // Ctrl+C copies it, Ctrl+Q ends the viewer.
    void answers_and_quits(Mdview &run, Window w, const std::vector<unsigned long> &before) {
        click(w, 60, row_y(4), 2);
        changed(w, before);
        act(w, "key --window %w ctrl+c");
        EXPECT_EQ(selection_until("clipboard", "brave"), "brave");
        act(w, "key --window %w ctrl+q");
        EXPECT_EQ(run.wait_exit(), 0);
    }
};

std::vector<unsigned long> band(const std::vector<unsigned long> &p, int y0, int y1) {
    return std::vector<unsigned long>(p.begin() + (size_t)y0 * 800, p.begin() + (size_t)y1 * 800);
}

TEST_F(PointerTest, CopyButtonCopiesItsBlockExactly) {
    std::string doc = files_.write("T:code.md", DOCUMENT);
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("code\\.md");
    ASSERT_NE(w, 0u) << run.err();
    std::vector<unsigned long> before = painted(w);
    click(w, VIEW_WIDTH - 30, row_y(6));
    EXPECT_EQ(selection_until("clipboard", "int main() {\n    return 0;\n}"),
              "int main() {\n    return 0;\n}");
    // The label now reads "Copied ✓": the header row changed, nothing else did.
    std::vector<unsigned long> after = changed(w, before);
    EXPECT_NE(band(after, 6 * ROW, 7 * ROW), band(before, 6 * ROW, 7 * ROW));
    EXPECT_EQ(band(after, 0, 6 * ROW), band(before, 0, 6 * ROW));
    // The next click anywhere in the view brings the label back.
    click(w, 300, row_y(8));
    EXPECT_EQ(changed(w, after), before);
}

TEST_F(PointerTest, CtrlCWithoutSelectionCopiesTheSource) {
    std::string source = std::string(DOCUMENT) + "Caf\xC3\xA9 au lait.\n";
    std::string doc = files_.write("T:source.md", source);
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("source\\.md");
    ASSERT_NE(w, 0u) << run.err();
    painted(w);
    act(w, "key --window %w ctrl+c");
    EXPECT_EQ(selection_until("clipboard", source), source);
}

TEST_F(PointerTest, DragAcrossParagraphsListAndTableCopiesTheirStructure) {
    std::string doc = files_.write("T:drag.md",
                                   "First paragraph here.\n\n- item one\n- item two\n\n"
                                   "| A | B |\n|---|---|\n| 1 | 2 |\n\nAfter table.\n");
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("drag\\.md");
    ASSERT_NE(w, 0u) << run.err();
    std::vector<unsigned long> before = painted(w);
    drag(w, 8, row_y(0), 400, 20 * ROW);
    const std::string want = "First paragraph here.\n\n- item one\n- item two\n\nA\tB\n1\t2\n\nAfter table.";
    EXPECT_EQ(selection_until("primary", want), want);
    act(w, "key --window %w ctrl+c");
    EXPECT_EQ(selection_until("clipboard", want), want);
    EXPECT_NE(capture(server_.x(), w), before) << "no highlight";
}

TEST_F(PointerTest, SummaryClickUnfoldsAndSecondClickFolds) {
    std::string doc = files_.write("T:details.md", DOCUMENT);
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("details\\.md");
    ASSERT_NE(w, 0u) << run.err();
    std::vector<unsigned long> folded = painted(w);
    click(w, 40, row_y(11));
    std::vector<unsigned long> open = changed(w, folded);
    // The hidden paragraph appears below the summary.
    EXPECT_NE(band(open, 12 * ROW, 14 * ROW), band(folded, 12 * ROW, 14 * ROW));
    EXPECT_EQ(band(open, 0, 11 * ROW), band(folded, 0, 11 * ROW));
    pause_tenth();
    pause_tenth();
    pause_tenth();
    pause_tenth();
    pause_tenth();
    pause_tenth();  // past the double-click interval
    click(w, 40, row_y(11));
    EXPECT_EQ(changed(w, open), folded);
}

TEST_F(PointerTest, AClickOnAnInDocumentLinkBringsItsHeadingToTheTopRow) {
    std::string doc = files_.write("T:jump.md", long_document());
    std::vector<unsigned long> at_anchor;
    {
        // The reference: the viewer opened at the anchor shows the heading on top.
        Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc + "#the-end"});
        Window w = find_window("jump\\.md");
        ASSERT_NE(w, 0u) << run.err();
        at_anchor = painted(w);
        act(w, "key --window %w ctrl+q");
        EXPECT_EQ(run.wait_exit(), 0);
    }
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("jump\\.md");
    ASSERT_NE(w, 0u) << run.err();
    std::vector<unsigned long> top = painted(w);
    ASSERT_NE(top, at_anchor);
    click(w, 60, row_y(2));  // "the end"
    EXPECT_EQ(capture_until(server_.x(), w, [&](const std::vector<unsigned long> &p) { return p == at_anchor; }),
              at_anchor);
}

// The pixel rows [top, bottom) of the n-th line of text from the top (0-based).
std::pair<int, int> text_line(const std::vector<unsigned long> &p, int n) {
    auto inked = [&](int y) {
        for (int x = 0; x < 400; x++)
            if ((p[(size_t)y * 800 + x] & 0xFF) < 0xA0)
                return true;
        return false;
    };
    const int RULE_MAX = 2;  // thinner bands are rules, not text
    int y = 0;
    for (int line = 0; y < 600;) {
        while (y < 600 && !inked(y))
            y++;
        int top = y;
        while (y < 600 && inked(y))
            y++;
        if (y - top <= RULE_MAX)
            continue;
        if (line++ == n)
            return {top, y};
    }
    return {0, 0};
}

bool inked_column(const std::vector<unsigned long> &p, std::pair<int, int> rows, int col) {
    for (int y = rows.first; y < rows.second; y++)
        if ((p[(size_t)y * 800 + col] & 0xFF) < 0xA0)
            return true;
    return false;
}

// Columns [first, last] holding ink of the word under x on the pixel rows.
std::pair<int, int> word_columns(const std::vector<unsigned long> &p, std::pair<int, int> rows, int x) {
    auto ink = [&](int col) {
        for (int y = rows.first; y < rows.second; y++)
            if ((p[(size_t)y * 800 + col] & 0xFF) < 0xA0)
                return true;
        return false;
    };
    // Blank columns that end a word: more than the widest gap inside a word
    // (3 in TrueType, "a" to "v"), fewer than a space leaves (6 or more).
    const int GAP = 5;
    auto edge = [&](int from, int step) {
        int last = from;
        for (int col = from, blank = 0; col >= 0 && col < VIEW_WIDTH && blank < GAP; col += step) {
            if (ink(col)) {
                last = col;
                blank = 0;
            } else {
                blank++;
            }
        }
        return last;
    };
    return {edge(x, -1), edge(x, 1)};
}

TEST_F(PointerTest, DoubleClickCopiesTheWordUnderAHighlightThatCoversItExactly) {
    for (bool bitmap : {true, false}) {
        SCOPED_TRACE(bitmap ? "bitmap fonts" : "TrueType");
        std::string doc = files_.write("T:word.md", DOCUMENT);
        std::vector<std::string> args = {"--bare", doc};
        if (bitmap)
            args.insert(args.begin(), "--bitmap");
        Mdview run(files_, server_.name(), args);
        Window w = find_window("word\\.md");
        ASSERT_NE(w, 0u) << run.err();
        std::vector<unsigned long> before = painted(w);
        std::pair<int, int> line = text_line(before, 2);  // Hello brave new world of words.
        ASSERT_LT(line.first, line.second);
        auto [first, last] = word_columns(before, line, 60);
        click(w, (first + last) / 2, (line.first + line.second) / 2, 2);
        std::vector<unsigned long> after = changed(w, before);
        act(w, "key --window %w ctrl+c");
        EXPECT_EQ(selection_until("clipboard", "brave"), "brave");

        // Inverted columns cover the word's ink and stop short of its neighbours.
        int from = VIEW_WIDTH, to = -1;
        for (int y = 0; y < 600; y++)
            for (int x = 0; x < VIEW_WIDTH; x++)
                if (after[(size_t)y * 800 + x] != before[(size_t)y * 800 + x]) {
                    EXPECT_TRUE(y >= line.first - ROW && y < line.second + ROW) << "changed pixel at y " << y;
                    from = std::min(from, x);
                    to = std::max(to, x);
                }
        // Ink of the neighbouring words: the nearest inked columns outside the word.
        int prev_last = first - 1, next_first = last + 1;
        while (prev_last > 0 && !inked_column(before, line, prev_last))
            prev_last--;
        while (next_first < VIEW_WIDTH - 1 && !inked_column(before, line, next_first))
            next_first++;
        EXPECT_LE(from, first);
        EXPECT_GE(to, last);
        EXPECT_GT(from, prev_last);
        EXPECT_LT(to, next_first);
        RecordProperty(bitmap ? "bitmap" : "truetype",
                       std::to_string(prev_last) + " " + std::to_string(first) + "-" + std::to_string(last) +
                           " " + std::to_string(next_first) + " highlight " + std::to_string(from) + "-" +
                           std::to_string(to));
        act(w, "key --window %w ctrl+q");
        EXPECT_EQ(run.wait_exit(), 0);
    }
}

// ---- Bad input ----------------------------------------------------------------------

std::string fillers(int count) {
    std::string text;
    for (int i = 1; i <= count; i++)
        text += "Filler paragraph " + std::to_string(i) + ".\n\n";
    return text;
}

// A drag past the bottom edge scrolls the view on the timer ticks to the end,
// and a release outside the window finishes the selection there.
TEST_F(PointerTest, DragPastTheBottomEdgeScrollsAndEndsOutsideTheWindow) {
    std::string doc = files_.write("T:scroll.md", "Hello brave new world.\n\n" + fillers(40) + "Last words.\n");
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("scroll\\.md");
    ASSERT_NE(w, 0u) << run.err();
    std::vector<unsigned long> top = painted(w);
    act(w, "mousemove --window %w 8 " + std::to_string(row_y(0)) + " mousedown 1");
    for (int y = row_y(0); y < 560; y += 80) {
        act(w, "mousemove --window %w 300 " + std::to_string(y));
        pause_tenth();
    }
    act(w, "mousemove --window %w 300 660");  // below the window
    std::vector<unsigned long> end = settled(server_.x(), w);
    EXPECT_NE(band(end, 0, 4 * ROW), band(top, 0, 4 * ROW)) << "the view did not scroll";
    act(w, "mousemove --window %w -40 700");  // out at the left as well
    pause_tenth();
    act(w, "mouseup 1");
    std::string got = selection_made("primary");
    EXPECT_EQ(got.substr(0, 30), "Hello brave new world.\n\nFiller");
    ASSERT_GE(got.size(), 11u);
    EXPECT_EQ(got.substr(got.size() - 11), "Last words.");
    act(w, "key --window %w ctrl+c");
    EXPECT_EQ(selection_until("clipboard", got), got);
    act(w, "key --window %w ctrl+q");
    EXPECT_EQ(run.wait_exit(), 0);
}

// Folding a details block under a selection drops the selection: the page
// shows no highlight and Ctrl+C copies the source again.
TEST_F(PointerTest, FoldingADetailsBlockUnderASelectionDropsIt) {
    std::string source = std::string(DOCUMENT) + "After details.\n";
    std::string doc = files_.write("T:fold.md", source);
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("fold\\.md");
    ASSERT_NE(w, 0u) << run.err();
    std::vector<unsigned long> folded = painted(w);
    click(w, 40, row_y(11));
    std::vector<unsigned long> open = changed(w, folded);
    drag(w, 8, row_y(4), 400, 30 * ROW);
    std::string got = selection_made("primary");
    EXPECT_NE(got.find("Hidden text inside."), std::string::npos) << got;
    EXPECT_EQ(got.substr(got.size() - 14), "After details.");
    std::vector<unsigned long> selected = settled(server_.x(), w);
    EXPECT_NE(selected, open) << "no highlight";
    for (int i = 0; i < 6; i++)
        pause_tenth();  // past the double-click interval
    click(w, 40, row_y(11));
    EXPECT_EQ(capture_until(server_.x(), w, [&](const std::vector<unsigned long> &p) { return p == folded; }),
              folded) << "a stale highlight or the block still open";
    act(w, "key --window %w ctrl+c");
    EXPECT_EQ(selection_until("clipboard", source), source);
}

// The window is resized (the document laid out again) while a drag goes on
// and while clicks arrive: the drag made under the old layout selects nothing
// any more, nothing crashes, and the window keeps answering.
TEST_F(PointerTest, ALayoutDuringADragOrClicksLeavesNoStaleSelection) {
    std::string source = std::string(DOCUMENT) + fillers(30);
    std::string doc = files_.write("T:resize.md", source);
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("resize\\.md");
    ASSERT_NE(w, 0u) << run.err();
    painted(w);
    act(w, "mousemove --window %w 8 " + std::to_string(row_y(4)) + " mousedown 1");
    act(w, "mousemove --window %w 200 " + std::to_string(row_y(9)));
    pause_tenth();
    act(w, "windowsize %w 300 400");
    for (int i = 0; i < 5; i++)
        pause_tenth();
    for (int i = 1; i <= 4; i++) {
        act(w, "mousemove --window %w " + std::to_string(100 + 20 * i) + " " + std::to_string(row_y(9 + i)));
        pause_tenth();
    }
    act(w, "mouseup 1");
    settled(server_.x(), w);
    act(w, "key --window %w ctrl+c");
    EXPECT_EQ(selection_until("clipboard", source), source) << "a selection from the old layout";
    // Clicks and double clicks while layouts follow one another.
    for (int i = 0; i < 4; i++) {
        act(w, "windowsize %w " + std::to_string(400 + 100 * i) + " 500");
        click(w, 60, row_y(4), i % 2 ? 2 : 1);
    }
    act(w, "windowsize %w 800 600");
    settled(server_.x(), w);
    answers_and_quits(run, w, capture(server_.x(), w));
}

// Several megabytes go to the desktop clipboard whole, and the window answers
// a double click right after.
TEST_F(PointerTest, ACopyOfSeveralMegabytesCompletesAndTheWindowAnswers) {
    std::string source = DOCUMENT;
    while (source.size() < 4u << 20)
        source += "Line " + std::to_string(source.size()) + " of a long document with words.\n";
    std::string doc = files_.write("T:big.md", source);
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("big\\.md");
    ASSERT_NE(w, 0u) << run.err();
    std::vector<unsigned long> before = painted(w);
    act(w, "key --window %w ctrl+c");
    std::string got = selection_until("clipboard", source);
    EXPECT_EQ(got.size(), source.size());
    EXPECT_TRUE(got == source);
    answers_and_quits(run, w, before);
}

// Text the settings' character set has no letters for reaches the desktop's
// clipboard exactly; a double click offers its word as the primary selection.
TEST_F(PointerTest, DesktopClipboardGetsExactTextAndADoubleClickSetsPrimary) {
    const std::string source = std::string(DOCUMENT) +
                               "\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x80\x94 done \xE2\x9C\x93 \xF0\x9F\x98\x80\n";
    std::string doc = files_.write("T:exact.md", source);
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("exact\\.md");
    ASSERT_NE(w, 0u) << run.err();
    std::vector<unsigned long> before = painted(w);
    act(w, "key --window %w ctrl+c");
    EXPECT_EQ(selection_until("clipboard", source), source);

    std::pair<int, int> line = text_line(before, 2);  // Hello brave new world of words.
    ASSERT_LT(line.first, line.second);
    auto [first, last] = word_columns(before, line, 60);
    click(w, (first + last) / 2, (line.first + line.second) / 2, 2);
    EXPECT_EQ(selection_until("primary", "brave"), "brave");
}

}  // namespace

// ---- Right-to-left text ------------------------------------------------------------

// A Hebrew line is shown from the right: a double click takes the word under
// the pointer, and a drag in either direction takes the words between its
// ends, copied in the order they are written; the highlight covers them.
TEST_F(PointerTest, ClicksAndDragsOverAHebrewLineSelectTheWordsUnderThem) {
    const char *words[] = {"אחת", "שתיים", "שלוש", "ארבע"};  // right to left on the page
    std::string doc = files_.write("T:hebrew.md", "אחת שתיים שלוש ארבע\n");
    Mdview run(files_, server_.name(), {"--bare", doc});
    Window w = find_window("hebrew\\.md");
    ASSERT_NE(w, 0u) << run.err();
    std::vector<unsigned long> before = painted(w);
    auto ink = [&](int x, int y) { return (before[(size_t)y * 800 + x] & 0xFF) < 0xA0; };
    int top = 0;
    while (top < 600 && [&] { for (int x = 0; x < VIEW_WIDTH; x++) if (ink(x, top)) return false; return true; }())
        top++;
    int bottom = top;
    while (bottom < 600 && [&] { for (int x = 0; x < VIEW_WIDTH; x++) if (ink(x, bottom)) return true; return false; }())
        bottom++;
    ASSERT_LT(top, bottom) << "no text";
    std::pair<int, int> line = {top, bottom};
    // The words' columns from the right edge leftwards.
    std::vector<std::pair<int, int>> cols;
    for (int x = VIEW_WIDTH - 1; x >= 0 && cols.size() < 4; x--) {
        if (!inked_column(before, line, x))
            continue;
        cols.push_back(word_columns(before, line, x));
        x = cols.back().first;
    }
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_GT(cols[3].first, VIEW_WIDTH / 2) << "the line is aligned to the right";
    auto mid = [&](int k) { return (cols[k].first + cols[k].second) / 2; };
    int y = (top + bottom) / 2;

    click(w, mid(1), y, 2);
    std::vector<unsigned long> clicked = changed(w, before);
    act(w, "key --window %w ctrl+c");
    EXPECT_EQ(selection_until("clipboard", words[1]), words[1]);

    const std::string right_to_left = std::string(words[0]) + " " + words[1] + " " + words[2];
    drag(w, mid(0), y, mid(2), y);
    EXPECT_EQ(selection_until("primary", right_to_left), right_to_left);
    std::vector<unsigned long> dragged = changed(w, clicked);
    int from = VIEW_WIDTH, to = -1;
    for (int yy = top; yy < bottom; yy++)
        for (int x = 0; x < VIEW_WIDTH; x++)
            if (dragged[(size_t)yy * 800 + x] != before[(size_t)yy * 800 + x]) {
                from = std::min(from, x);
                to = std::max(to, x);
            }
    EXPECT_LE(from, cols[2].first);
    EXPECT_GE(to, cols[0].second);
    EXPECT_GT(from, cols[3].second) << "the highlight stops short of the fourth word";

    const std::string left_to_right = std::string(words[1]) + " " + words[2] + " " + words[3];
    drag(w, mid(3), y, mid(1), y);
    EXPECT_EQ(selection_until("primary", left_to_right), left_to_right);
    act(w, "key --window %w ctrl+c");
    EXPECT_EQ(selection_until("clipboard", left_to_right), left_to_right);
    act(w, "key --window %w ctrl+q");
    EXPECT_EQ(run.wait_exit(), 0);
}
