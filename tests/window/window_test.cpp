// mdview's window on a private X server: it opens on the document, scrolls with
// the keys, quits with Ctrl+Q and Escape, and refuses unreadable documents and
// a missing display.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host.h"
#include "support/httpserver.h"
#include "support/temproot.h"
#include "support/textpixel.h"
#include "window/window_fixture.h"

namespace {

using namespace window_fixture;

class WindowTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (!ready())
            return;
        std::string text;
        for (int i = 1; i <= 200; i++)
            text += "Paragraph " + std::to_string(i) + " of a long document.\n\n";
        std::string wide;
        for (int i = 0; i < 60; i++)
            wide += "words that wrap ";
        doc_ = files_.write("T:long.md", "# Top\n\n" + wide + "\n\n" + text);
    }

    // Waits for the window of the document; 0 when it did not appear.
    Window find_window(const std::string &name) {
        std::string id = xdotool(server_.name(), "search --sync --name '^" + name + " - mdview$'");
        return id.empty() ? 0 : (Window)std::stoul(id);
    }

    void key(Window w, const std::string &keys) {
        xdotool(server_.name(), "key --window " + std::to_string(w) + " " + keys);
    }

    std::string doc_;
};

TEST_F(WindowTest, ShowsTheDocumentScrollsAndQuits) {
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc_});
    Window w = find_window("long\\.md");
    ASSERT_NE(w, 0u) << run.err();

    std::vector<unsigned long> top = capture_until(server_.x(), w, page_shows_text);
    ASSERT_TRUE(page_shows_text(top)) << "the page was not drawn";

    // Each input moves the page away from the top or back to it.
    std::string win = std::to_string(w);
    struct Case {
        std::string input;
        bool at_top;
    } cases[] = {
        {"key --window " + win + " Next", false},
        {"key --window " + win + " Home", true},
        {"key --window " + win + " Down", false},
        {"key --window " + win + " Up", true},
        {"key --window " + win + " End", false},
        {"key --window " + win + " --repeat 20 Prior", true},
        {"key --window " + win + " space", false},
        {"key --window " + win + " Home", true},
        {"mousemove --window " + win + " 100 100 click 5", false},
        {"click 4", true},
    };
    for (const Case &c : cases) {
        xdotool(server_.name(), c.input);
        auto expected = [&](const std::vector<unsigned long> &p) { return (p == top) == c.at_top; };
        EXPECT_TRUE(expected(capture_until(server_.x(), w, expected))) << c.input;
    }

    // A wider window lays the document out again: the text reaches past the
    // first layout's width.
    xdotool(server_.name(), "windowsize " + win + " 1000 700");
    auto rewrapped = [](const std::vector<unsigned long> &p) {
        // Text on the white page (a part not drawn yet is black).
        size_t dark = 0, white = 0;
        for (int y = 0; y < 200 && p.size() == 1000u * 700; y++)
            for (int x = 820; x < 960; x++) {
                unsigned long c = p[(size_t)y * 1000 + x];
                dark += (c & 0xFF) < 0x80;
                white += c == 0xFFFFFF;
            }
        return dark > 20 && white > dark;
    };
    EXPECT_TRUE(rewrapped(capture_until(server_.x(), w, rewrapped)));

    key(w, "ctrl+q");
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

// A web picture shows as soon as it has arrived, without any input.
TEST_F(WindowTest, WebPictureAppearsWhenItArrives) {
    std::ifstream in(std::string(MD_SOURCE_DIR) + "/examples/sunset.png", std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), {});
    HttpServer server;
    server.set_reply(TestReply("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                               std::to_string(png.size()) + "\r\n\r\n" + png));
    files_.write("ENVARC:DataTypes/markdown.prefs", "WEBIMAGES=1\n");
    std::string doc = files_.write("T:web.md", "# Web\n\n![sun](" + server.url("/sun.png") + ")\n");
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("web\\.md");
    ASSERT_NE(w, 0u) << run.err();
    // The sunset's sky and sea: thousands of strongly coloured pixels, where
    // the alternative text is grey on white.
    auto coloured = [](const std::vector<unsigned long> &p) {
        size_t n = 0;
        for (unsigned long c : p) {
            int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
            n += std::max({r, g, b}) - std::min({r, g, b}) > 0x40;
        }
        return n > 10000;
    };
    EXPECT_TRUE(coloured(capture_until(server_.x(), w, coloured))) << "the picture never appeared";
    EXPECT_EQ(server.connections(), 1);
    key(w, "ctrl+q");
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

TEST_F(WindowTest, EscapeAndClosingQuit) {
    for (bool escape : {true, false}) {
        Mdview run(files_, server_.name(), {doc_});
        Window w = find_window("long\\.md");
        ASSERT_NE(w, 0u) << run.err();
        if (escape)
            key(w, "Escape");
        else
            close_window(server_.x(), w);
        EXPECT_EQ(run.wait_exit(), 0) << (escape ? "Escape: " : "close: ") << run.err();
    }
}

TEST_F(WindowTest, UnreadableDocumentOpensNoWindow) {
    Mdview run(files_, server_.name(), {files_.path() + "/missing.md"});
    EXPECT_EQ(run.wait_exit(), 1);
    EXPECT_NE(run.err().find("cannot open"), std::string::npos) << run.err();
}

TEST(WindowOptions, NoDisplayAsksForPngOrDump) {
    TempRoot root;
    std::string doc = root.write("T:doc.md", "# Title\n");
    Mdview run(root, "", {doc});
    EXPECT_EQ(run.wait_exit(), 2);
    std::string err = run.err();
    EXPECT_NE(err.find("--png"), std::string::npos) << err;
    EXPECT_NE(err.find("--dump"), std::string::npos) << err;
}

// ---- Search and links ------------------------------------------------------------------------

// Rows of the window whose pixel at column x is not white: on pages of short
// paragraphs, the rows of code blocks. Answers the first such row and how many.
std::pair<int, int> code_band(const std::vector<unsigned long> &p, int width, int x) {
    int first = -1, count = 0;
    for (int y = 0; (size_t)(y + 1) * width <= p.size(); y++) {
        if (p[(size_t)y * width + x] != 0xFFFFFF) {
            if (first < 0)
                first = y;
            count++;
        }
    }
    return {first, count};
}

std::string paragraphs(int from, int n) {
    std::string s;
    for (int i = from; i < from + n; i++)
        s += "Paragraph " + std::to_string(i) + ".\n\n";
    return s;
}

const int PAGE_W = 800, PAGE_H = 600, BAND_X = 700;

// A whole page with text on it.
bool painted(const std::vector<unsigned long> &p) {
    return p.size() == (size_t)PAGE_W * PAGE_H && page_shows_text(p);
}

TEST_F(WindowTest, SearchFindsTheFirstHitAndF3TheNext) {
    std::string doc = files_.write("T:search.md", "# Top\n\n" + paragraphs(1, 60) + "```\nneedle one\n```\n\n" +
                                                      paragraphs(61, 60) + "```\nNEEDLE two\na\nb\nc\nd\n```\n\n" +
                                                      paragraphs(121, 60));
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("search\\.md");
    ASSERT_NE(w, 0u) << run.err();
    std::vector<unsigned long> top = capture_until(server_.x(), w, painted);
    ASSERT_TRUE(painted(top));
    ASSERT_EQ(code_band(top, PAGE_W, BAND_X).second, 0) << "no code block on the first page";

    // Ctrl+F asks; the typed text and Return bring the first hit into the upper half.
    key(w, "ctrl+f");
    std::string dialog = xdotool(server_.name(), "search --sync --name '^Search$'");
    ASSERT_FALSE(dialog.empty()) << "no search requester " << run.err();
    key(w, "ctrl+f");  // a second request while the first is open is ignored
    xdotool(server_.name(), "windowfocus --sync " + dialog);
    xdotool(server_.name(), "type --delay 20 needle");
    xdotool(server_.name(), "key Return");
    auto first_hit = [](const std::vector<unsigned long> &p) {
        auto band = code_band(p, PAGE_W, BAND_X);
        return band.second > 0 && band.first < PAGE_H / 2;
    };
    std::vector<unsigned long> one = capture_until(server_.x(), w, first_hit);
    ASSERT_TRUE(first_hit(one)) << "the first hit was not brought into view";
    int one_rows = code_band(one, PAGE_W, BAND_X).second;

    // F3: the next hit (the taller block), found without regard to case.
    key(w, "F3");
    auto second_hit = [&](const std::vector<unsigned long> &p) {
        auto band = code_band(p, PAGE_W, BAND_X);
        return band.first >= 0 && band.first < PAGE_H / 2 && band.second > one_rows * 2;
    };
    EXPECT_TRUE(second_hit(capture_until(server_.x(), w, second_hit))) << "F3 did not go to the next hit";

    // Shift+F3 goes back to the first.
    key(w, "shift+F3");
    auto back = [&](const std::vector<unsigned long> &p) { return p == one; };
    EXPECT_TRUE(back(capture_until(server_.x(), w, back))) << "Shift+F3 did not go back";
    EXPECT_TRUE(xdotool(server_.name(), "search --name '^Search$'").empty());
    key(w, "ctrl+q");
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

// Hits on the page already shown are highlighted where they are: the search
// process draws them into the window without scrolling, and F3 moves on.
TEST_F(WindowTest, SearchHitsOnTheShownPageAreHighlighted) {
    std::string doc = files_.write("T:shown.md", "# Top\n\nalpha one\n\nalpha two\n\n" + paragraphs(1, 5));
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("shown\\.md");
    ASSERT_NE(w, 0u) << run.err();
    std::vector<unsigned long> top = capture_until(server_.x(), w, painted);
    ASSERT_TRUE(painted(top));
    key(w, "ctrl+f");
    std::string dialog = xdotool(server_.name(), "search --sync --name '^Search$'");
    ASSERT_FALSE(dialog.empty()) << run.err();
    xdotool(server_.name(), "windowfocus --sync " + dialog);
    xdotool(server_.name(), "type --delay 20 alpha");
    xdotool(server_.name(), "key Return");
    auto differs = [](const std::vector<unsigned long> &from) {
        return [&from](const std::vector<unsigned long> &p) { return p.size() == from.size() && p != from; };
    };
    // A change, then the picture once it has stayed the same for half a second.
    auto settled_after = [&](const std::vector<unsigned long> &from) {
        capture_until(server_.x(), w, differs(from));
        return settled(server_.x(), w);
    };
    std::vector<unsigned long> first = settled_after(top);
    ASSERT_TRUE(first != top) << "the first hit was not highlighted";
    key(w, "F3");
    std::vector<unsigned long> second = settled_after(first);
    EXPECT_TRUE(second != first) << "F3 did not move the highlight";
    EXPECT_TRUE(second != top);
    key(w, "F3");  // round to the first hit again
    auto again = [&](const std::vector<unsigned long> &p) { return p == first; };
    EXPECT_TRUE(again(capture_until(server_.x(), w, again))) << "the search did not wrap to the first hit";
    key(w, "ctrl+q");
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

// The requester's own gadgets: Alt+S is its "_Search" key. On the second Ctrl+F
// the previous text starts selected, so typing replaces it.
TEST_F(WindowTest, SearchRequesterKeysAndTheSecondSearchReplacesTheText) {
    std::string doc = files_.write("T:again.md", "# Top\n\n" + paragraphs(1, 60) + "```\nneedle one\n```\n\n" +
                                                     paragraphs(61, 60) + "```\nsecond\na\nb\nc\nd\n```\n\n" +
                                                     paragraphs(121, 60));
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("again\\.md");
    ASSERT_NE(w, 0u) << run.err();
    auto search = [&](const std::string &text, const std::string &confirm) {
        key(w, "ctrl+f");
        std::string dialog = xdotool(server_.name(), "search --sync --name '^Search$'");
        ASSERT_FALSE(dialog.empty()) << "no search requester " << run.err();
        xdotool(server_.name(), "windowfocus --sync " + dialog);
        xdotool(server_.name(), "type --delay 20 " + text);
        xdotool(server_.name(), "key " + confirm);
    };
    auto band_at_top = [](int min_rows) {
        return [min_rows](const std::vector<unsigned long> &p) {
            auto band = code_band(p, PAGE_W, BAND_X);
            return band.first >= 0 && band.first < PAGE_H / 2 && band.second >= min_rows;
        };
    };
    search("needle", "alt+s");
    std::vector<unsigned long> one = capture_until(server_.x(), w, band_at_top(1));
    ASSERT_TRUE(band_at_top(1)(one)) << "Alt+S did not search";
    int one_rows = code_band(one, PAGE_W, BAND_X).second;

    search("second", "Return");
    EXPECT_TRUE(band_at_top(one_rows * 2)(capture_until(server_.x(), w, band_at_top(one_rows * 2))))
        << "the second search did not find its own text";
    EXPECT_EQ(run.err().find("was not found"), std::string::npos) << run.err();
    EXPECT_TRUE(xdotool(server_.name(), "search --name '^Search$'").empty()) << "a requester is left open";
    key(w, "ctrl+q");
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

// The requester is modal: closing the window waits for it; once it is
// cancelled nothing is searched and the window closes.
TEST_F(WindowTest, SearchRequesterCancelledThenTheWindowCloses) {
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc_});
    Window w = find_window("long\\.md");
    ASSERT_NE(w, 0u) << run.err();
    key(w, "ctrl+f");
    std::string dialog = xdotool(server_.name(), "search --sync --name '^Search$'");
    ASSERT_FALSE(dialog.empty()) << run.err();
    close_window(server_.x(), w);
    xdotool(server_.name(), "windowfocus --sync " + dialog);
    xdotool(server_.name(), "key Escape");
    for (int i = 0; i < WAIT_TENTHS && !xdotool(server_.name(), "search --name '^Search$'").empty(); i++)
        pause_tenth();
    close_window(server_.x(), w);
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
    EXPECT_EQ(run.err().find("was not found"), std::string::npos) << run.err();
}

// Recording programs for clicked links: xdg-open in mdview's own PATH (the
// bin folder of its root); each call is a line of its arguments separated by 0x1F.
class LinkClickTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        bin_ = files_.path() + "/bin";
        mkdir(bin_.c_str(), 0700);
        std::system(("cp '" + std::string(RECORD_ARGS_PATH) + "' '" + bin_ + "/xdg-open'").c_str());
        log_ = files_.path() + "/calls";
        setenv("RECORD_ARGS_LOG", log_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("RECORD_ARGS_LOG");
        unsetenv("RECORD_ARGS_ACT");
    }
    // The recorded calls, after waiting (bounded) for at least one.
    std::string wait_calls() {
        std::string all;
        for (int i = 0; i < WAIT_TENTHS / 4 && all.empty(); i++) {
            std::ifstream in(log_);
            all.assign(std::istreambuf_iterator<char>(in), {});
            if (all.empty())
                pause_tenth();
        }
        return all;
    }
    void click(Window w, int x, int y) {
        xdotool(server_.name(), "mousemove --window " + std::to_string(w) + " " + std::to_string(x) + " " +
                                    std::to_string(y) + " click 1");
    }

    std::string bin_, log_;
};

// These three need pointer input in the class: a button release over a link.
TEST_F(LinkClickTest, WebLinkReachesTheOpenerAsOneArgument) {
    std::string address = "https://example.org/a b;$(touch pwned) 'q'";
    std::string doc = files_.write("T:web.md", "[web link text here](<" + address + ">)\n\n" + paragraphs(1, 5));
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("web\\.md");
    ASSERT_NE(w, 0u) << run.err();
    capture_until(server_.x(), w, painted);  // not just the blank widget: the rows are there to click
    click(w, 30, 6);
    std::string calls = wait_calls();
    ASSERT_FALSE(calls.empty()) << "a click on the web link reached no opener (pointer input missing?)";
    EXPECT_EQ(calls, "xdg-open\x1f" + address + "\x1f\x1e");
    key(w, "ctrl+q");
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

// An opener that cannot open the address (xdg-open without a browser ends
// with status 3) and no browser to fall back on: the requester shows, the
// address is on the desktop clipboard.
TEST_F(LinkClickTest, WebLinkTheOpenerFailsOnShowsTheRequester) {
    setenv("RECORD_ARGS_ACT", "xdg-open=3", 1);
    std::string address = "https://example.org/failed";
    std::string doc = files_.write("T:failed.md", "[web link text here](" + address + ")\n\n" + paragraphs(1, 5));
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("failed\\.md");
    ASSERT_NE(w, 0u) << run.err();
    capture_until(server_.x(), w, painted);  // not just the blank widget: the rows are there to click
    click(w, 30, 6);
    std::string id = xdotool(server_.name(), "search --sync --name '^Markdown$'");
    ASSERT_FALSE(id.empty()) << "no requester after the failed open " << run.err();
    EXPECT_EQ(wait_calls(), "xdg-open\x1f" + address + "\x1f\x1e");
    std::string clip = run_command("DISPLAY=" + server_.name() + " timeout 5 xclip -o -selection clipboard").out;
    EXPECT_EQ(clip, address);
    xdotool(server_.name(), "windowfocus --sync " + id);
    xdotool(server_.name(), "key Return");
    for (int i = 0; i < WAIT_TENTHS && !xdotool(server_.name(), "search --name '^Markdown$'").empty(); i++)
        pause_tenth();
    key(w, "ctrl+q");
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

TEST_F(LinkClickTest, LinkToAnotherFileOpensASecondViewerAtTheHeading) {
    files_.write("T:other.md", paragraphs(1, 80) + "# Part\n\n```\ncode under the heading\n```\n\n" + paragraphs(81, 40));
    std::string doc = files_.write("T:first.md", "[to the other part](other.md#part)\n\n" + paragraphs(1, 5));
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("first\\.md");
    ASSERT_NE(w, 0u) << run.err();
    capture_until(server_.x(), w, painted);  // not just the blank widget: the rows are there to click
    click(w, 30, 6);
    Window second = find_window("other\\.md");
    ASSERT_NE(second, 0u) << "no second viewer (pointer input missing?) " << run.err();
    auto at_heading = [](const std::vector<unsigned long> &p) {
        auto band = code_band(p, PAGE_W, BAND_X);
        return band.second > 0 && band.first < PAGE_H / 4;
    };
    EXPECT_TRUE(at_heading(capture_until(server_.x(), second, at_heading))) << "the second viewer is not at the heading";
    key(second, "ctrl+q");
    key(w, "ctrl+q");
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

// A missing host file is named by its host path: the requester for
// "HOST:<p>" comes out narrower than the one for "T:<p>" (which keeps its
// Amiga path), as "/" is narrower than "T:".
TEST_F(LinkClickTest, MissingHostFileNamedByItsHostPath) {
    std::string folder = files_.path() + "/docs";
    mkdir(folder.c_str(), 0700);
    std::string name = "a-missing-file-with-a-rather-long-name-to-widen-the-requester.md";
    std::string rest = host::from_host_path(folder + "/" + name).substr(5);  // after "HOST:"
    std::string doc = folder + "/host.md";
    std::ofstream(doc) << "[missing host file](" << name << ")\n\n[missing file in T](T:" << rest << ")\n";
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("host\\.md");
    ASSERT_NE(w, 0u) << run.err();
    capture_until(server_.x(), w, painted);  // not just the blank widget: the rows are there to click
    auto requester_width = [&](int y) {
        click(w, 30, y);
        std::string id = xdotool(server_.name(), "search --sync --name '^Markdown$'");
        if (id.empty())
            return -1;
        XWindowAttributes a;
        int width = XGetWindowAttributes(server_.x(), (Window)std::stoul(id), &a) ? a.width : -1;
        xdotool(server_.name(), "windowfocus --sync " + id);
        xdotool(server_.name(), "key Return");
        for (int i = 0; i < WAIT_TENTHS && !xdotool(server_.name(), "search --name '^Markdown$'").empty(); i++)
            pause_tenth();
        return width;
    };
    int host_file = requester_width(6);
    ASSERT_GT(host_file, 0) << "no requester for the missing host file " << run.err();
    int t_file = requester_width(40);
    ASSERT_GT(t_file, 0) << "no requester for the missing file in T: " << run.err();
    EXPECT_LT(host_file, t_file) << "the host file is not named by its host path";
    key(w, "ctrl+q");
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

TEST_F(LinkClickTest, InDocumentLinkBringsItsHeadingToTheTop) {
    std::string doc = files_.write("T:inside.md", "[down to the part](#part)\n\n" + paragraphs(1, 80) +
                                                      "# Part\n\n```\ncode under the heading\n```\n\n" + paragraphs(81, 40));
    Mdview run(files_, server_.name(), {"--bitmap", "--bare", doc});
    Window w = find_window("inside\\.md");
    ASSERT_NE(w, 0u) << run.err();
    capture_until(server_.x(), w, painted);  // not just the blank widget: the rows are there to click
    click(w, 30, 6);
    auto at_heading = [](const std::vector<unsigned long> &p) {
        auto band = code_band(p, PAGE_W, BAND_X);
        return band.second > 0 && band.first < PAGE_H / 4;
    };
    EXPECT_TRUE(at_heading(capture_until(server_.x(), w, at_heading)))
        << "the click did not bring the heading to the top (pointer input missing?)";
    key(w, "ctrl+q");
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

}  // namespace
