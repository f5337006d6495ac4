// Reading in mdview's window on a private X server as a user does: the page's
// margins and the centred column, back and forward through jumps (a link, Home,
// End) with the keys and the mouse's side buttons, Page Down and Space keeping
// one row in sight, the hovered link's target in the status line (cleared when
// the pointer leaves, for a link without a target and while the document is
// read again), and Select all from the menu before Ctrl+C.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mdview/run_mdview.h"
#include "window/window_fixture.h"

namespace {

using namespace window_fixture;

const int SCROLLER = 16;                   // the scroller's width at the window's right
const unsigned long LINK = 0x0969DA;       // link text
const unsigned long CODE_BACK = 0xF0F2F5;  // a code block's background ...
const unsigned long CODE_HEAD = 0xE1E5EA;  // ... and its header's
const int RIGHT_INSET = 7;                 // a code block ends on the box's right edge less this

// A window's capture with its width.
struct Shot {
    std::vector<unsigned long> pixels;
    int width = 0;
    unsigned long at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    int height() const { return width ? int(pixels.size()) / width : 0; }
};

// Where the object's box lies: a code block opens every document here, whose
// background spans the box (less RIGHT_INSET) and whose header is the first
// row painted.
struct BoxSeen {
    int left = -1, top = -1, width = 0;
};

BoxSeen box_seen(const Shot &s) {
    BoxSeen box;
    int right = -1;
    for (int y = 0; y < s.height(); y++)
        for (int x = 0; x < s.width - SCROLLER; x++) {
            unsigned long c = s.at(x, y);
            if (c == CODE_HEAD && box.top < 0)
                box.top = y;
            if (c == CODE_BACK || c == CODE_HEAD) {
                box.left = box.left < 0 ? x : std::min(box.left, x);
                right = std::max(right, x);
            }
        }
    box.width = box.left < 0 ? 0 : right - box.left + RIGHT_INSET;
    return box;
}

class ReadingTest : public DesktopTest {
protected:
    ReadingTest() : DesktopTest("1920x1080x24") {}

    Window find_window(const std::string &name) {
        std::string id = xdotool(server_.name(), "search --sync --onlyvisible --name '^" + name + " - mdview$'");
        return id.empty() ? 0 : (Window)std::stoul(id);
    }
    // Runs xdotool against the window: "%w" stands for its id.
    void act(Window w, const std::string &args) { xdotool_at(server_.name(), w, args); }
    void point(Window w, int x, int y) {
        act(w, "mousemove --window %w " + std::to_string(x) + " " + std::to_string(y));
    }
    Shot shot(Window w, const std::vector<unsigned long> &pixels) {
        XWindowAttributes a;
        XGetWindowAttributes(server_.x(), w, &a);
        return {pixels, a.width};
    }
    // The page once the code block is drawn and the picture stays the same.
    Shot page(Window w) {
        capture_until(server_.x(), w, [](const std::vector<unsigned long> &p) {
            return std::count(p.begin(), p.end(), CODE_HEAD) > 100;
        });
        return shot(w, settled(server_.x(), w));
    }
    // The settled picture once it differs from before.
    Shot page_after(Window w, const Shot &before) {
        capture_until(server_.x(), w, [&](const std::vector<unsigned long> &p) { return p != before.pixels; });
        return shot(w, settled(server_.x(), w));
    }
    // The grid row height of the document in the window's fonts.
    long line_height(const std::string &doc) {
        MdviewResult dump = run_mdview(files_, "--dump --bitmap '" + doc + "'");
        EXPECT_EQ(dump.code, 0) << dump.err;
        return dump.code ? 16 : (long)nlohmann::json::parse(dump.out)["line_height"];
    }
};

TEST_F(ReadingTest, MarginsInsetTheBoxAndAWideWindowCentresTheColumn) {
    std::string prose;
    for (int i = 0; i < 200; i++)
        prose += "words of running text ";
    std::string doc = files_.write("T:page.md", "```\ncode\n```\n\n" + prose + "\n");
    const struct {
        int width;
        int margin;  // -1: 20 to 32 pixels on every side
        bool column;
    } cases[] = {{800, -1, false}, {1920, -1, true}, {16 + 60, 10, false}};  // the last keeps a box of 40
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        Mdview run(files_, server_.name(), {"--bitmap", "--width", std::to_string(c.width), "--height", "400", doc});
        Window w = find_window("page\\.md");
        ASSERT_NE(w, 0u) << run.err();
        BoxSeen box = box_seen(page(w));
        int view = c.width - SCROLLER, right = view - box.left - box.width;
        if (c.margin >= 0) {
            EXPECT_EQ(box.left, c.margin);
            EXPECT_EQ(box.width, 40);
        } else {
            EXPECT_GE(box.top, 20);
            EXPECT_LE(box.top, 32);
        }
        if (c.column) {
            EXPECT_LT(box.width, view - 2 * box.top) << "a column";
            EXPECT_GT(box.width, 600);
        } else if (c.margin < 0) {
            EXPECT_EQ(box.left, box.top);
        }
        EXPECT_LE(std::abs(right - box.left), 1) << "centred: " << box.left << " and " << right;
        close_window(server_.x(), w);
        EXPECT_EQ(run.wait_exit(), 0) << run.err();
    }
}

// Each jump goes back to the picture before it and forward to the one after.
TEST_F(ReadingTest, BackAndForwardRetraceLinksHomeAndEnd) {
    std::string text = "```\ncode\n```\n\n";
    for (int i = 1; i <= 4; i++)
        text += "Paragraph " + std::to_string(i) + ".\n\n";
    text += "Go to [the end](#the-end).\n\n";
    for (int i = 5; i <= 80; i++)
        text += "Paragraph " + std::to_string(i) + ".\n\n";
    text += "## The end\n\nLast words.\n\n";
    for (int i = 1; i <= 40; i++)
        text += "Tail " + std::to_string(i) + ".\n\n";
    std::string doc = files_.write("T:jumps.md", text);
    Mdview run(files_, server_.name(), {"--bitmap", "--width", "800", "--height", "400", doc});
    Window w = find_window("jumps\\.md");
    ASSERT_NE(w, 0u) << run.err();
    Shot start = page(w);
    point(w, 5, 5);  // the margin: no link under the pointer when pictures are compared
    act(w, "key --window %w Down Down");
    Shot before = page_after(w, start);

    // The link's text, two rows higher than at the start.
    int lx = -1, ly = -1;
    for (size_t i = 0; i < before.pixels.size() && lx < 0; i++)
        if (before.pixels[i] == LINK) {
            lx = int(i % size_t(before.width)) + 3;
            ly = int(i / size_t(before.width)) + 2;
        }
    ASSERT_GE(lx, 0) << "the link is on the page";

    const struct {
        const char *jump, *back, *forward;
    } cases[] = {
        {"link", "key --window %w BackSpace", "key --window %w alt+Right"},
        {"key --window %w Home", "key --window %w alt+Left", "click --window %w 9"},
        {"key --window %w End", "click --window %w 8", "key --window %w alt+Right"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.jump);
        if (std::string(c.jump) == "link") {
            act(w, "mousemove --window %w " + std::to_string(lx) + " " + std::to_string(ly) + " click 1");
            point(w, 5, 5);
        } else {
            act(w, c.jump);
        }
        Shot after = page_after(w, before);
        act(w, c.back);
        EXPECT_TRUE(page_after(w, after).pixels == before.pixels) << "back to the row before the jump";
        act(w, c.forward);
        EXPECT_TRUE(page_after(w, before).pixels == after.pixels) << "forward to the row after it";
        act(w, c.back);
        before = page_after(w, after);
    }
    close_window(server_.x(), w);
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

TEST_F(ReadingTest, PageDownAndSpaceKeepTheLastRowInSight) {
    std::string text = "```\n";
    for (int i = 1; i <= 300; i++)
        text += "line " + std::to_string(i) + " of the listing\n";
    text += "```\n";
    std::string doc = files_.write("T:listing.md", text);
    long line = line_height(doc);
    Mdview run(files_, server_.name(), {"--bitmap", "--width", "800", "--height", "400", doc});
    Window w = find_window("listing\\.md");
    ASSERT_NE(w, 0u) << run.err();
    Shot first = page(w);
    BoxSeen box = box_seen(first);
    ASSERT_GE(box.top, 20);
    int rows = int((400 - 2 * box.top) / line);
    // The pixels of the page's grid row.
    auto band = [&](const Shot &s, int row) {
        std::vector<unsigned long> pixels;
        for (long y = box.top + row * line; y < box.top + (row + 1) * line; y++)
            for (int x = 0; x < s.width - SCROLLER; x++)
                pixels.push_back(s.at(x, int(y)));
        return pixels;
    };
    const struct {
        const char *down, *up;
    } cases[] = {{"Page_Down", "Page_Up"}, {"space", "shift+space"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.down);
        act(w, std::string("key --window %w ") + c.down);
        Shot next = page_after(w, first);
        EXPECT_TRUE(band(next, 0) == band(first, rows - 1)) << "the old last row is the new first";
        EXPECT_FALSE(band(next, 1) == band(first, rows - 1));
        act(w, std::string("key --window %w ") + c.up);
        EXPECT_TRUE(page_after(w, next).pixels == first.pixels) << "and back";
    }
    close_window(server_.x(), w);
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

class HoverTest : public ReadingTest {
protected:
    void SetUp() override {
        ReadingTest::SetUp();
        if (!ready())
            return;
        log_ = files_.path() + "/status";
        setenv("MDVIEW_STATUS_LOG", log_.c_str(), 1);
    }
    void TearDown() override { unsetenv("MDVIEW_STATUS_LOG"); }

    std::vector<std::string> shown() {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    // The status texts once the last is want (or the last read).
    std::vector<std::string> shown_until(const std::string &want) {
        std::vector<std::string> lines;
        for (int i = 0; i < WAIT_TENTHS / 4; i++) {
            lines = shown();
            if (!lines.empty() && lines.back() == want)
                break;
            pause_tenth();
        }
        return lines;
    }
    std::string log_;
};

TEST_F(HoverTest, TheLinkUnderThePointerShowsItsTarget) {
    std::string dir = files_.host("T:");
    std::string doc = files_.write("T:hover.md",
                                   "```\ncode\n```\n\n"                // rows 0, 1
                                   "[web](https://example.com/a@b)\n\n"  // row 3
                                   "[file](notes.md)\n\n"               // row 5
                                   "[program](tool)\n\n"                // row 7
                                   "[anchor](#the-end)\n\n"             // row 9
                                   "[nothing]()\n\n"                    // row 11
                                   "## The end\n");
    files_.write("T:notes.md", "# Notes\n");
    std::system(("cp '" + std::string(RECORD_ARGS_PATH) + "' '" + dir + "/tool'").c_str());
    long line = line_height(doc);
    Mdview run(files_, server_.name(), {"--bitmap", "--width", "800", "--height", "400", doc});
    Window w = find_window("hover\\.md");
    ASSERT_NE(w, 0u) << run.err();
    point(w, 5, 5);
    Shot bare = page(w);
    BoxSeen box = box_seen(bare);
    auto row_y = [&](int row) { return box.top + int(row * line + line / 2); };
    int x = box.left + 12;

    const struct {
        int row;
        std::string text;
    } cases[] = {
        {3, "https://example.com/a@b"},
        {5, dir + "/notes.md"},
        {7, "program: " + dir + "/tool"},
        {9, "#the-end"},
        {11, ""},  // no target: nothing
        {9, "#the-end"},
        {4, ""},   // off the links
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        point(w, x, row_y(c.row));
        std::vector<std::string> lines = shown_until(c.text);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.text);
    }

    // The status line is drawn at the bottom left, and goes with the pointer.
    point(w, x, row_y(3));
    shown_until("https://example.com/a@b");
    Shot hovering = page_after(w, bare);
    int changed_at = -1;
    for (size_t i = 0; i < bare.pixels.size() && changed_at < 0; i++)
        if (bare.pixels[i] != hovering.pixels[i])
            changed_at = int(i / size_t(bare.width));
    EXPECT_GT(changed_at, 400 - box.top - 8) << "only the bottom changed";
    point(w, 5, 5);
    EXPECT_EQ(shown_until("").back(), "");
    EXPECT_TRUE(page_after(w, hovering).pixels == bare.pixels);

    // Read again under a still pointer: cleared, then the new rows' link.
    point(w, x, row_y(9));
    shown_until("#the-end");
    size_t before = shown().size();
    xdotool(server_.name(), "key F5");  // through the server: a key event where the pointer is
    std::vector<std::string> lines = shown_until("#the-end");
    ASSERT_EQ(lines.size(), before + 2) << "cleared while the document is read again";
    EXPECT_EQ(lines[before], "");
    close_window(server_.x(), w);
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

// Ctrl+C copies the source until Select all (the menu's last item) selects the
// document's text.
TEST_F(ReadingTest, SelectAllFromTheMenuThenCopyTakesTheText) {
    ASSERT_TRUE(have_program("xclip"));
    std::string doc = files_.write("T:all.md", "```\ncode\n```\n\n# Title\n\nSome *stressed* words.\n");
    Mdview run(files_, server_.name(), {"--bitmap", doc});
    Window w = find_window("all\\.md");
    ASSERT_NE(w, 0u) << run.err();
    Shot first = page(w);
    auto clipboard = [&](const std::string &not_this) {
        std::string got;
        for (int i = 0; i < WAIT_TENTHS / 4; i++) {
            got = run_command("DISPLAY=" + server_.name() + " timeout 5 xclip -o -selection clipboard 2>/dev/null").out;
            if (!got.empty() && got != not_this)
                break;
            pause_tenth();
        }
        return got;
    };
    act(w, "key --window %w ctrl+c");
    std::string source = clipboard("");
    EXPECT_NE(source.find("*stressed*"), std::string::npos) << source;

    act(w, "mousemove --window %w 300 200 click 3");
    pause_tenth();
    xdotool(server_.name(), "key Up Return");  // the popup's last item
    page_after(w, first);                       // the highlight
    act(w, "key --window %w ctrl+c");
    std::string text = clipboard(source);
    EXPECT_NE(text.find("Some stressed words."), std::string::npos) << text;
    EXPECT_NE(text.find("code"), std::string::npos) << text;
    EXPECT_EQ(text.find('*'), std::string::npos) << text;
    close_window(server_.x(), w);
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

}  // namespace
