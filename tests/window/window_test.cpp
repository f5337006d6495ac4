// mdview's window on a private X server: it opens on the document, scrolls with
// the keys, quits with Ctrl+Q and Escape, and refuses unreadable documents and
// a missing display.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/httpserver.h"
#include "support/temproot.h"
#include "window/window_fixture.h"

namespace {

using namespace window_fixture;

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_program("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_NE(server_.x(), nullptr) << "Xvfb did not start";
        ASSERT_TRUE(have_program("xdotool"));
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

    Xvfb server_;
    TempRoot files_;
    std::string doc_;
};

TEST_F(WindowTest, ShowsTheDocumentScrollsAndQuits) {
    Mdview run(files_, server_.name(), {"--bitmap", doc_});
    Window w = find_window("long\\.md");
    ASSERT_NE(w, 0u) << run.err();

    // Text on the white page (a window not drawn yet is black).
    auto painted = [](const std::vector<unsigned long> &p) {
        size_t dark = 0, white = 0;
        for (unsigned long c : p) {
            dark += (c & 0xFF) < 0x80;
            white += c == 0xFFFFFF;
        }
        return dark > 100 && white > dark;
    };
    std::vector<unsigned long> top = capture_until(server_.x(), w, painted);
    ASSERT_TRUE(painted(top)) << "the page was not drawn";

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
    Mdview run(files_, server_.name(), {"--bitmap", doc});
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

}  // namespace
