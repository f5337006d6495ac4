// Window tests' helpers: a private Xvfb server, mdview run on it in the
// background, xdotool commands and the window's pixels read back. Included by
// the tests of tests/window.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/command.h"
#include "support/ownpath.h"
#include "support/temproot.h"
#include "support/xclose.h"
#include "support/xserver.h"

namespace window_fixture {

// Every wait of the window tests is bounded by this many tenths of a second.
inline const int WAIT_TENTHS = 200;



// A private X server (tests/support/xserver.h) with a connection to it, both
// ended with the object.
class Xvfb {
public:
    explicit Xvfb(const char *screen = "1024x768x24") : server_(screen) {
        if (!server_.name().empty())
            x_ = XOpenDisplay(server_.name().c_str());
    }
    ~Xvfb() {
        if (x_)
            XCloseDisplay(x_);
    }
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;
    Display *x() const { return x_; }
    const std::string &name() const { return server_.name(); }

private:
    XServer server_;
    Display *x_ = nullptr;
};

// A test with a private X server and a temporary root: skipped without Xvfb.
// A derived SetUp calls this one first and stops when it skipped or failed.
class DesktopTest : public ::testing::Test {
protected:
    explicit DesktopTest(const char *screen = "1024x768x24") : server_(screen) {}
    void SetUp() override {
        if (!have_program("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_NE(server_.x(), nullptr) << "Xvfb did not start";
        ASSERT_TRUE(have_program("xdotool"));
    }
    bool ready() const { return !IsSkipped() && !HasFatalFailure(); }

    Xvfb server_;
    TempRoot files_;
};

// A run of mdview in the background with its own HOME and assigns; input, when
// given, is the host file it reads as standard input.
class Mdview {
public:
    Mdview(const TempRoot &root, const std::string &display, const std::vector<std::string> &args,
           const std::string &input = "")
        : err_path_(root.path() + "/stderr") {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("AMIGA_ROOT", root.path().c_str(), 1);
            own_child_environment(root.path());  // the remembered window size lives under HOME
            setenv("LSAN_OPTIONS", "suppressions=" MD_SOURCE_DIR "/tests/support/lsan_desktop.supp", 1);
            if (display.empty())
                unsetenv("DISPLAY");
            else
                setenv("DISPLAY", display.c_str(), 1);
            freopen(err_path_.c_str(), "w", stderr);
            if (!input.empty() && !freopen(input.c_str(), "r", stdin))
                _exit(127);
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
    void send(int signal_number) {
        if (pid_ > 0)
            kill(pid_, signal_number);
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
inline std::string xdotool(const std::string &display, const std::string &args) {
    return xdotool_on(display, args);
}

// Runs an xdotool command against a window: "%w" in args stands for its id.
inline void xdotool_at(const std::string &display, Window w, std::string args) {
    std::string id = std::to_string(w);
    for (size_t at; (at = args.find("%w")) != std::string::npos;)
        args.replace(at, 2, id);
    xdotool_on(display, args);
}

// The window's pixels as 0xRRGGBB values.
inline std::vector<unsigned long> capture(Display *x, Window w) {
    XWindowAttributes a;
    std::vector<unsigned long> pixels;
    if (!XGetWindowAttributes(x, w, &a))
        return pixels;
    XImage *image = XGetImage(x, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    pixels.reserve(size_t(a.width) * size_t(a.height));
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

// The capture once it has stayed the same for half a second.
inline std::vector<unsigned long> settled(Display *x, Window w) {
    std::vector<unsigned long> last = capture(x, w);
    for (int i = 0, same = 0; i < WAIT_TENTHS && same < 5; i++) {
        pause_tenth();
        std::vector<unsigned long> now = capture(x, w);
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

// Asks the window to close as a window manager's close button does.
inline void close_window(Display *x, Window w) { ask_window_to_close(x, w); }

}  // namespace window_fixture
