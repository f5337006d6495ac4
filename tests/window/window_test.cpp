// mdview's window on a private X server: it opens on the document, scrolls with
// the keys, quits with Ctrl+Q and Escape, and refuses unreadable documents and
// a missing display.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/temproot.h"

namespace {

// Every wait in this file is bounded by this many tenths of a second.
const int WAIT_TENTHS = 200;

bool have_program(const char *name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

void pause_tenth() { usleep(100000); }

// An Xvfb server on a display number it picks itself (-displayfd, so tests
// running side by side never share one), stopped with the object.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            freopen("/dev/null", "w", stderr);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", (char *)nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p = {fds[0], POLLIN, 0};
        char c;
        while (pid_ > 0 && poll(&p, 1, WAIT_TENTHS * 100) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return;
        name_ = ":" + number;
        x_ = XOpenDisplay(name_.c_str());
    }
    ~Xvfb() {
        if (x_)
            XCloseDisplay(x_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Display *x() const { return x_; }
    const std::string &name() const { return name_; }

private:
    std::string name_;
    pid_t pid_ = -1;
    Display *x_ = nullptr;
};

// A run of mdview in the background with its own HOME and assigns.
class Mdview {
public:
    Mdview(const TempRoot &root, const std::string &display, const std::vector<std::string> &args)
        : err_path_(root.path() + "/stderr") {
        std::string home = root.path() + "/home";
        mkdir(home.c_str(), 0700);
        pid_ = fork();
        if (pid_ == 0) {
            setenv("AMIGA_ROOT", root.path().c_str(), 1);
            setenv("HOME", home.c_str(), 1);
            if (display.empty())
                unsetenv("DISPLAY");
            else
                setenv("DISPLAY", display.c_str(), 1);
            freopen(err_path_.c_str(), "w", stderr);
            std::vector<char *> argv{const_cast<char *>(MDVIEW_PATH)};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(MDVIEW_PATH, argv.data());
            _exit(127);
        }
    }
    ~Mdview() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit code, or -1 when it did not end in time (it is then killed).
    int wait_exit() {
        int status = 0;
        for (int i = 0; i < WAIT_TENTHS; i++) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            pause_tenth();
        }
        return -1;
    }
    std::string err() const {
        std::ifstream in(err_path_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string err_path_;
    pid_t pid_ = -1;
};

// Runs an xdotool command on the display; answers its first output line.
std::string xdotool(const std::string &display, const std::string &args) {
    std::string command = "DISPLAY=" + display + " timeout " + std::to_string(WAIT_TENTHS / 10) +
                          " xdotool " + args + " 2>/dev/null";
    FILE *p = popen(command.c_str(), "r");
    char line[256] = "";
    if (!fgets(line, sizeof line, p))
        line[0] = 0;
    pclose(p);
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// The window's pixels as 0xRRGGBB values.
std::vector<unsigned long> capture(Display *x, Window w) {
    XWindowAttributes a;
    std::vector<unsigned long> pixels;
    if (!XGetWindowAttributes(x, w, &a))
        return pixels;
    XImage *image = XGetImage(x, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    for (int y = 0; y < a.height; y++)
        for (int i = 0; i < a.width; i++)
            pixels.push_back(XGetPixel(image, i, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

// Waits until the window's pixels satisfy the test; answers the last capture.
template <typename Test>
std::vector<unsigned long> capture_until(Display *x, Window w, Test test) {
    std::vector<unsigned long> pixels;
    for (int i = 0; i < WAIT_TENTHS; i++) {
        pixels = capture(x, w);
        if (test(pixels))
            break;
        pause_tenth();
    }
    return pixels;
}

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

// Asks the window to close as a window manager's close button does.
void close_window(Display *x, Window w) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(x, "WM_DELETE_WINDOW", False);
    XSendEvent(x, w, False, NoEventMask, &e);
    XFlush(x);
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
