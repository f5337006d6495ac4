// Sorvanet's window on a private X server: real keys and clicks on its real
// gadgets, then the settings files read back.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <filesystem>
#include <tuple>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/ownpath.h"
#include "support/temproot.h"
#include "support/xserver.h"
#include "support/fixtures.h"

namespace {

// Runs the real program as a child process on a private X server, operates it with xdotool and
// judges it by its exit code and the files it leaves. The fixture owns the file root and the
// server; a Sorvanet object owns one process and must end before them. A test calls window()
// first, because that waits for the window and reads the gadget positions that box() and
// click_gadget() use. Files are mostly read after wait_exit(), when the program can no longer be
// writing.
const std::string SORVANET = std::string(MD_BINARY_DIR) + "/System/Prefs/Sorvanet";
const char *const ENV_FILE = "ENV:DataTypes/markdown.prefs";
const char *const ENVARC_FILE = "ENVARC:DataTypes/markdown.prefs";


struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

// A window's pixels as 0xRRGGBB values, row by row; width is set to its width.
std::vector<unsigned long> capture(Display *x, ::Window w, int &width) {
    XWindowAttributes a;
    std::vector<unsigned long> pixels;
    width = 0;
    // On failure the result is empty and width stays 0, and callers test for that.
    if (!XGetWindowAttributes(x, w, &a))
        return pixels;
    XImage *image = XGetImage(x, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    width = a.width;
    // Pixels are stored row by row, so the one at column i of row y is found at y * width + i. The
    // mask leaves the three colour bytes.
    for (int y = 0; y < a.height; y++)
        for (int i = 0; i < a.width; i++)
            pixels.push_back(XGetPixel(image, i, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

// A menu or tooltip shown by the toolkit: a mapped override-redirect window, 0 for none.
::Window shown_menu(Display *x) {
    ::Window root, parent, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
        return 0;
    // XQueryTree lists children from bottom to top, so the last match is the topmost menu.
    for (unsigned i = 0; i < count; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, children[i], &a) && a.override_redirect && a.map_state == IsViewable)
            found = children[i];
    }
    // Xlib allocated the list and the caller must release it.
    XFree(children);
    return found;
}

// A requester is a second window of the window's own title.
const char SECOND_WINDOW[] = "search --onlyvisible --name '^Markdown preferences$' | sed -n 2p";

// One run of Sorvanet with its own assigns and HOME.
class Sorvanet {
public:
    // file_limit: the most bytes any file may grow to (-1: no limit).
    Sorvanet(const TempRoot &root, const XServer &x, const std::vector<std::string> &args = {},
             bool display = true, long file_limit = -1)
        : x_(x), boxes_path_(root.path() + "/boxes"), out_path_(root.path() + "/stdout"),
          requesters_path_(root.path() + "/requesters") {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("AMIGA_ROOT", root.path().c_str(), 1);
            own_child_environment(root.path());
            setenv("LANG", "C", 1);
            unsetenv("LC_ALL");
            unsetenv("LC_MESSAGES");
            setenv("AMIGA_GADGET_BOXES", boxes_path_.c_str(), 1);
            setenv("AMIGA_REQUESTER_TEXTS", requesters_path_.c_str(), 1);
            if (file_limit >= 0) {
                rlimit limit = {rlim_t(file_limit), rlim_t(file_limit)};
                setrlimit(RLIMIT_FSIZE, &limit);
                ::signal(SIGXFSZ, SIG_IGN);  // a write past it fails instead
            }
            setenv("LSAN_OPTIONS", "suppressions=" MD_SOURCE_DIR "/tests/support/lsan_desktop.supp", 1);
            if (!display)
                unsetenv("DISPLAY");
            else
                setenv("DISPLAY", x.name().c_str(), 1);
            if (!freopen(out_path_.c_str(), "w", stdout))
                _exit(127);
            std::vector<char *> argv{const_cast<char *>(SORVANET.c_str())};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(SORVANET.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Sorvanet() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The window's X id once it shows (under that title), "" when it did not appear.
    std::string window(const std::string &title = "Markdown preferences") {
        // xdotool's search gives up at once on an X error, as when a window of the
        // last case goes away under it: searched again while the program runs.
        if (window_.empty()) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(X_WAIT_SECONDS);
            while (window_.empty() && std::chrono::steady_clock::now() < deadline && running()) {
                window_ = x_.xdotool("search --sync --onlyvisible --name '^" + title + "$'");
                if (window_.empty())
                    pause_tenth();
            }
            if (!window_.empty())
                read_boxes();
        }
        return window_;
    }

    void key(const std::string &keys) { x_.xdotool("key --window " + window() + " " + keys); }

    // Clicks a point of the window.
    void click(int x, int y) {
        x_.xdotool("mousemove --window " + window() + " " + std::to_string(x) + " " + std::to_string(y) +
                   " click 1");
        pause_tenth();
    }
    // Clicks the middle of a gadget (by id), or a point at dx, dy in it.
    void click_gadget(int id, int dx = -1, int dy = -1) {
        Box b = boxes_[id];
        click(b.x + (dx < 0 ? b.w / 2 : dx), b.y + (dy < 0 ? b.h / 2 : dy));
    }
    Box box(int id) { return boxes_[id]; }
    // The boxes as written last (the window writes them again when it changes size).
    void reread_boxes() {
        boxes_.clear();
        read_boxes();
    }
    // Holds the mouse button down on a point of a gadget for the time given.
    void hold_gadget(int id, int dx, int dy, int ms) {
        Box b = boxes_[id];
        x_.xdotool("mousemove --window " + window() + " " + std::to_string(b.x + dx) + " " +
                   std::to_string(b.y + dy) + " mousedown 1");
        usleep(ms * 1000);
        x_.xdotool("mouseup 1");
        pause_tenth();
    }
    // The requesters shown so far: title, text and an empty line each.
    std::string requesters() const { return read_file(requesters_path_, "<missing>"); }

    // The requester over the window: a second window of the same title; "" when
    // none shows in time.
    std::string wait_for_requester() {
        std::string requester;
        for (int i = 0; i < X_WAIT_SECONDS * 10 && requester.empty(); i++) {
            requester = x_.xdotool(SECOND_WINDOW);
            if (requester.empty())
                pause_tenth();
        }
        return requester;
    }
    // Answers the requester with Return and waits until it has gone.
    void dismiss_requester(const std::string &requester) {
        x_.xdotool("key --window " + requester + " Return");
        for (int i = 0; i < X_WAIT_SECONDS * 10 && !x_.xdotool(SECOND_WINDOW).empty(); i++)
            pause_tenth();
    }

    // The exit code, or -1 when it did not end in time.
    int wait_exit() {
        for (int i = 0; i < X_WAIT_SECONDS * 10 && running(); i++)
            pause_tenth();
        return pid_ < 0 ? exit_code_ : -1;
    }
    // Also collects the exit code once it has ended.
    bool running() {
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return pid_ > 0;
    }
    void signal(int sig) { kill(pid_, sig); }
    std::string out() const { return read_file(out_path_, "<missing>"); }

private:
    void read_boxes() {
        for (int i = 0; i < X_WAIT_SECONDS * 10 && boxes_.empty(); i++) {
            std::istringstream in(read_file(boxes_path_, "<missing>"));
            int id;
            Box b;
            while (in >> id >> b.x >> b.y >> b.w >> b.h)
                boxes_[id] = b;
            if (boxes_.empty())
                pause_tenth();
        }
    }

    const XServer &x_;
    std::string boxes_path_, out_path_, requesters_path_;
    std::string window_;
    std::map<int, Box> boxes_;
    pid_t pid_ = -1;
    int exit_code_ = -1;
};

// Gadget ids of the window.
enum {
    // These numbers must equal the ids in the file of gadget positions.
    TTF = 1, FONT = 2, MONO_FONT = 3, EMOJI_FONT = 4, SIZE = 5, WEB_IMAGES = 7, RUN_LINKS = 8,
    URL_PREFS = 9, SAVE = 10, USE = 11, CANCEL = 12
};

class SorvanetWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_program("Xvfb") || !have_program("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool are needed";
        ASSERT_FALSE(x_.name().empty()) << "Xvfb did not start";
    }
    std::string file(const char *amiga) { return read_file(root_.host(amiga), "<missing>"); }

    TempRoot root_;
    XServer x_;
};

// Starts with no settings file at all, so the saved values are the defaults, and without a chosen
// character set there is no CHARSET line. Both copies must be identical.
TEST_F(SorvanetWindow, AltSSavesBothCopiesAndEnds) {
    Sorvanet s(root_, x_);
    ASSERT_FALSE(s.window().empty());
    s.key("alt+s");
    EXPECT_EQ(s.wait_exit(), 0);
    std::string saved = file(ENVARC_FILE);
    EXPECT_EQ(saved.rfind("# markdown.datatype settings (written by Sorvanet)\nTTF=1\n", 0), 0u) << saved;
    EXPECT_NE(saved.find("FONTSIZE=15\n"), std::string::npos);
    EXPECT_EQ(saved.find("CHARSET"), std::string::npos);
    EXPECT_EQ(file(ENV_FILE), saved);
}

// The loaded size and character set pass through the gadgets unchanged and are written back to
// ENV: alone.
TEST_F(SorvanetWindow, UseButtonWritesOnlyTheCurrentCopy) {
    root_.write(ENV_FILE, "FONTSIZE=20\nCHARSET=LATIN5\n");
    Sorvanet s(root_, x_);
    ASSERT_FALSE(s.window().empty());
    s.click_gadget(USE);
    EXPECT_EQ(s.wait_exit(), 0);
    std::string saved = file(ENV_FILE);
    EXPECT_NE(saved.find("FONTSIZE=20\nCHARSET=LATIN5\n"), std::string::npos) << saved;
    EXPECT_EQ(file(ENVARC_FILE), "<missing>");
}

// With no ENV: copy the program starts from the permanent one, whose values all differ from the
// defaults. The reset must also clear the browser, which has no gadget and would otherwise be
// carried along.
TEST_F(SorvanetWindow, CtrlDThenSaveWritesTheDefaults) {
    root_.write(ENVARC_FILE, "FONTSIZE=33\nTTF=0\nRUNLINKS=always\nBROWSER=Work:Browser\nCHARSET=LATIN1\n");
    Sorvanet s(root_, x_);
    ASSERT_FALSE(s.window().empty());
    s.key("ctrl+d");
    pause_tenth();
    s.key("alt+s");
    EXPECT_EQ(s.wait_exit(), 0);
    std::string saved = file(ENVARC_FILE);
    EXPECT_NE(saved.find("TTF=1\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("FONTSIZE=15\n"), std::string::npos);
    EXPECT_NE(saved.find("RUNLINKS=ask\n"), std::string::npos);
    EXPECT_EQ(saved.find("BROWSER"), std::string::npos);
    EXPECT_EQ(saved.find("CHARSET"), std::string::npos);
}

// The two copies and the defaults have different sizes, 20, 30 and 15, so the written size tells
// which source filled the gadgets last. Choosing a source changes only the gadgets; the permanent
// file must still be the same after Use.
TEST_F(SorvanetWindow, EditMenuKeysSetTheGadgetsFromTheirSources) {
    struct Case {
        const char *keys;
        const char *expected;  // FONTSIZE in the ENV: copy after Use
    } cases[] = {
        {"ctrl+l", "30"},                // last saved: the ENVARC: copy
        {"ctrl+d", "15"},                // defaults
        {"ctrl+d ctrl+r", "20"},         // restore: what was loaded at start
        {"ctrl+l ctrl+d ctrl+l", "30"},
    };
    for (const Case &c : cases) {
        // Use overwrites this file, so it has to be written anew for each case.
        root_.write(ENV_FILE, "FONTSIZE=20\n");
        root_.write(ENVARC_FILE, "FONTSIZE=30\n");
        Sorvanet s(root_, x_);
        ASSERT_FALSE(s.window().empty());
        s.key(c.keys);
        pause_tenth();
        s.click_gadget(USE);
        EXPECT_EQ(s.wait_exit(), 0) << c.keys;
        EXPECT_NE(file(ENV_FILE).find(std::string("FONTSIZE=") + c.expected + "\n"), std::string::npos) << c.keys;
        EXPECT_EQ(file(ENVARC_FILE), "FONTSIZE=30\n") << c.keys;
    }
}

// A letter without Alt works as a shortcut only while no text field has the focus; inside one it
// must be taken as typing.
TEST_F(SorvanetWindow, KeyLettersAloneWorkOnlyOutsideTextFields) {
    Sorvanet s(root_, x_);
    ASSERT_FALSE(s.window().empty());
    Box size = s.box(SIZE);
    s.click(size.x + 8, size.y + size.h / 2);  // into the size field's text
    // The "s" goes into the field, Ctrl+A then selects all of its text and 24 replaces it.
    s.key("s ctrl+a 2 4");
    // Waits long enough for a wrongly triggered save to end the program, which the next check
    // would notice.
    usleep(500000);
    EXPECT_TRUE(s.running()) << "s in a text field saved";
    s.key("Tab");  // on to the character-set chooser
    pause_tenth();
    // The focus is on a gadget without text now, so the same kind of key means Use.
    s.key("u");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_NE(file(ENV_FILE).find("FONTSIZE=24\n"), std::string::npos) << file(ENV_FILE);
    EXPECT_EQ(file(ENVARC_FILE), "<missing>");
}

// The number is typed but neither Return nor Tab follows, so Save has to fetch the text that is
// still being edited.
TEST_F(SorvanetWindow, ASizeTypedButNotConfirmedIsSaved) {
    Sorvanet s(root_, x_);
    ASSERT_FALSE(s.window().empty());
    Box size = s.box(SIZE);
    s.click(size.x + 8, size.y + size.h / 2);
    s.key("ctrl+a 3 1");
    pause_tenth();
    s.key("alt+s");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_NE(file(ENVARC_FILE).find("FONTSIZE=31\n"), std::string::npos) << file(ENVARC_FILE);
}

TEST_F(SorvanetWindow, CtrlQuestionMarkShowsAboutAndCtrlQQuits) {
    Sorvanet s(root_, x_);
    ASSERT_FALSE(s.window().empty());
    s.key("ctrl+question");
    // No --sync here: this search must return empty once the window is gone, not wait for one to
    // appear.
    const std::string second = "search --onlyvisible --name '^About$'";
    std::string about = x_.xdotool("search --sync --onlyvisible --name '^About$'");
    ASSERT_FALSE(about.empty());
    // Return closes the About window; the program itself must go on running.
    x_.xdotool("key --window " + about + " Return");
    for (int i = 0; i < X_WAIT_SECONDS * 10 && !x_.xdotool(second).empty(); i++)
        pause_tenth();
    EXPECT_TRUE(s.running());
    s.key("ctrl+q");
    EXPECT_EQ(s.wait_exit(), 0);
    // Quitting writes nothing.
    EXPECT_EQ(file(ENV_FILE), "<missing>");
}

// The check boxes of both groups stand in one column, and the read-only path
// fields are drawn on the window's colour, not as fields one types in.
TEST_F(SorvanetWindow, GroupsLineUpAndPathFieldsLookReadOnly) {
    Sorvanet s(root_, x_);
    ASSERT_FALSE(s.window().empty());
    // Compares the left edges of gadgets from different groups, which agree only when both groups
    // use the same label width.
    EXPECT_EQ(s.box(TTF).x, s.box(WEB_IMAGES).x);
    EXPECT_EQ(s.box(FONT).x, s.box(RUN_LINKS).x);

    Display *x = XOpenDisplay(x_.name().c_str());
    ASSERT_NE(x, nullptr);
    int width = 0;
    // xdotool prints window ids as decimal numbers, which stoul turns into the X id.
    std::vector<unsigned long> p = capture(x, std::stoul(s.window()), width);
    XCloseDisplay(x);
    ASSERT_GT(width, 0);
    for (int id : {FONT, MONO_FONT, EMOJI_FONT}) {
        Box b = s.box(id);
        int y = b.y + b.h / 2;
        // The chooser's button is about as wide as the field is high, so this point lies 12 pixels
        // left of it. A field at x = 150, 300 wide and 20 high, is sampled at 150 + 300 - 20 - 12
        // = 418.
        unsigned long field = p[size_t(y) * width + b.x + b.w - b.h - 12];  // right of the path's text
        unsigned long window = p[size_t(y) * width + b.x - 3];              // between label and field
        EXPECT_EQ(field, window) << "gadget " << id << " looks editable";
    }
}

// Menu keys stand apart from their texts, even beside the widest one.
TEST_F(SorvanetWindow, MenuKeysStandApartFromTheirTexts) {
    Sorvanet s(root_, x_);
    ASSERT_FALSE(s.window().empty());
    s.click(30, 12);  // the Project menu
    Display *x = XOpenDisplay(x_.name().c_str());
    ASSERT_NE(x, nullptr);
    ::Window menu = 0;
    // The assignment in the condition keeps the menu's id once one is shown.
    for (int i = 0; i < X_WAIT_SECONDS * 10 && !(menu = shown_menu(x)); i++)
        pause_tenth();
    ASSERT_NE(menu, 0u) << "no menu shown";
    int width = 0;
    std::vector<unsigned long> p;
    // Looks at the lowest colour byte only, which is enough to tell dark text from a light ground.
    // It refers to p and width, so it works on the latest capture.
    auto dark = [&](int col, int y) { return (p[size_t(y) * width + col] & 0xFF) < 0x60; };
    // The first item's rows: the first band of rows holding ink.
    int top = -1, bottom = -1, height = 0;
    // The menu can be mapped before it is drawn, so it is captured again until a complete line of
    // text is found.
    for (int i = 0; i < X_WAIT_SECONDS * 10 && bottom < 0; i++) {
        pause_tenth();
        p = capture(x, menu, width);
        height = width ? int(p.size()) / width : 0;
        // Three pixels at the edges are left out so that the menu's frame does not count as ink.
        // bottom is the first row without ink: text on rows 8 to 18 gives top 8 and bottom 19.
        for (int y = 3; y < height - 3 && bottom < 0; y++) {
            bool ink = false;
            for (int col = 3; col < width - 3 && !ink; col++)
                ink = dark(col, y);
            if (ink && top < 0)
                top = y;
            else if (!ink && top >= 0)
                bottom = y;
        }
    }
    XCloseDisplay(x);
    ASSERT_GT(bottom, top) << "no item text in the menu";
    // The widest blank between ink on those rows: the one between text and key.
    int widest = 0, blank = 0, seen = 0;
    // A blank counts only when ink follows it and came before it, so the margins on both sides are
    // ignored. Ink ending at column 60 and starting again at 80 gives a blank of 19.
    for (int col = 3; col < width - 3; col++) {
        bool ink = false;
        for (int y = top; y < bottom && !ink; y++)
            ink = dark(col, y);
        if (ink) {
            if (seen)
                widest = std::max(widest, blank);
            seen = 1;
            blank = 0;
        } else {
            blank++;
        }
    }
    EXPECT_GE(widest, 12) << "the key sits right after the text";
    s.key("Escape");
}

TEST_F(SorvanetWindow, BreakSignalAndCancelEndWithoutWriting) {
    {
        Sorvanet s(root_, x_);
        ASSERT_FALSE(s.window().empty());
        // The break signal must lead to an orderly end with code 0; wait_exit() would report a
        // death by the signal as -1.
        s.signal(SIGINT);
        EXPECT_EQ(s.wait_exit(), 0);
    }
    {
        Sorvanet s(root_, x_);
        ASSERT_FALSE(s.window().empty());
        s.click_gadget(CANCEL);
        EXPECT_EQ(s.wait_exit(), 0);
    }
    // Checked after both runs, so a file written by either one would show.
    EXPECT_EQ(file(ENV_FILE), "<missing>");
    EXPECT_EQ(file(ENVARC_FILE), "<missing>");
}

// Disabled gadgets must ignore clicks but keep their contents for saving. One click on the arrow
// takes the size from 22 to 23; the two clicks after TrueType is switched off must not add to
// that.
TEST_F(SorvanetWindow, TrueTypeOffDisablesTheFontGadgetsWhichKeepTheirValues) {
    root_.write(ENV_FILE, "FONTSIZE=22\nFONT=FONTS:Own.ttf\n");
    Sorvanet s(root_, x_);
    ASSERT_FALSE(s.window().empty());
    Box size = s.box(SIZE);
    // A missing box would have width 0, and the negative offset from size.w - 5 would then mean
    // the middle.
    ASSERT_GT(size.w, 0);
    // The size field's up arrow works while TrueType is on...
    s.click_gadget(SIZE, size.w - 5, size.h / 4);
    // ...and not once the check box is cleared.
    s.click_gadget(TTF, 10, -1);
    // Five pixels from the right edge and a quarter down is the upper arrow.
    s.click_gadget(SIZE, size.w - 5, size.h / 4);
    s.click_gadget(SIZE, size.w - 5, size.h / 4);
    s.key("alt+s");
    EXPECT_EQ(s.wait_exit(), 0);
    std::string saved = file(ENVARC_FILE);
    EXPECT_NE(saved.find("TTF=0\nFONT=FONTS:Own.ttf\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("FONTSIZE=23\n"), std::string::npos) << saved;
}

TEST_F(SorvanetWindow, FontButtonOpensTheFileRequesterAndTakesTheChosenFile) {
    Sorvanet s(root_, x_);
    ASSERT_FALSE(s.window().empty());
    Box font = s.box(FONT);
    // Half the field's height in from its right edge is the middle of the button.
    s.click(font.x + font.w - font.h / 2, font.y + font.h / 2);  // the chooser's button
    std::string dialog = x_.xdotool("search --sync --onlyvisible --name '^Choose a TrueType font$'");
    ASSERT_FALSE(dialog.empty());
    // Time for the dialog to fill its list and select the current file; a Down that came earlier
    // could start from another entry.
    usleep(500000);
    // The dialog lists FONTS:_ttf with the current file selected; the next
    // one down is the code font. Keys go to it through the X test extension.
    x_.xdotool("windowfocus --sync " + dialog);
    x_.xdotool("key Down");
    pause_tenth();
    x_.xdotool("key Return");
    // The window can take the save key only after the dialog has closed and handed over its file.
    for (int i = 0; i < X_WAIT_SECONDS * 10 && !x_.xdotool("search --onlyvisible --name '^Choose a TrueType font$'").empty(); i++)
        pause_tenth();
    s.key("alt+s");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_NE(file(ENV_FILE).find("\nFONT=FONTS:_ttf/DejaVuSansMono.ttf\n"), std::string::npos) << file(ENV_FILE);
}

// A copy that cannot be written is reported in a requester with the error
// picture (red), the system's reason and the host folder beside the platform
// path; OK leaves the window as it was, and the current copy is not written.
TEST_F(SorvanetWindow, UnwritablePermanentCopyIsReportedWithItsReasonAndTheWindowStays) {
    const std::string long_font = "FONTS:" + std::string(240, 'f') + ".ttf";
    const std::string env_text = "FONT=" + long_font + "\nMONOFONT=" + long_font + "\nEMOJIFONT=" + long_font + "\n";
    struct Case {
        const char *what;
        long file_limit;  // bytes a file may grow to; the settings need about 800
        const char *reason;
    } cases[] = {
        {"a file where the drawer should be", -1, "No such file or directory"},
        {"no room for the file", 512, "No space left on device"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempRoot root;
        if (c.file_limit < 0)
            root.write("ENVARC:DataTypes", "a file where the drawer should be");
        else
            root.write(ENV_FILE, env_text);
        Sorvanet s(root, x_, {}, true, c.file_limit);
        ASSERT_FALSE(s.window().empty());
        s.key("alt+s");
        std::string requester = s.wait_for_requester();
        ASSERT_FALSE(requester.empty()) << "no requester";
        EXPECT_EQ(s.requesters(), "Markdown preferences\nCannot write ENVARC:DataTypes/markdown.prefs (" +
                                      root.host("ENVARC:DataTypes") + ").\n" + c.reason + "\n\n");
        Display *x = XOpenDisplay(x_.name().c_str());
        ASSERT_NE(x, nullptr);
        int width = 0, red = 0;
        for (int i = 0; i < X_WAIT_SECONDS * 10 && red < 200; i++) {
            red = 0;
            for (unsigned long p : capture(x, std::stoul(requester), width))
                red += (p >> 16) > 0xA0 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60;
            if (red < 200)
                pause_tenth();
        }
        XCloseDisplay(x);
        EXPECT_GE(red, 200) << "no error picture";
        EXPECT_TRUE(s.running());
        s.dismiss_requester(requester);
        EXPECT_TRUE(s.running());
        s.click_gadget(CANCEL);
        EXPECT_EQ(s.wait_exit(), 0);
        EXPECT_EQ(read_file(root.host(ENV_FILE), "<missing>"), c.file_limit < 0 ? "<missing>" : env_text);
    }
}

TEST_F(SorvanetWindow, SaveThatFailsPartWayKeepsTheSavedSettings) {
    const std::string saved = "FONTSIZE=40\nBROWSER=firefox\nMAILER=mutt\n" + std::string(200, '#') + "\n";
    root_.write(ENVARC_FILE, saved);
    // A file size limit of 100 bytes, shorter than what Sorvanet writes: the
    // write fails part-way (EFBIG) as on a full disk.
    Sorvanet s(root_, x_, {}, true, 100);
    ASSERT_FALSE(s.window().empty());
    // Keys, not clicks: the gadget boxes' file is cut short as well (and the
    // requester's text, whose reason the test above reads).
    s.key("alt+s");
    std::string requester = s.wait_for_requester();
    ASSERT_FALSE(requester.empty()) << "no requester";
    EXPECT_TRUE(s.running());
    s.dismiss_requester(requester);
    EXPECT_TRUE(s.running());
    s.key("alt+c");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(file(ENVARC_FILE), saved);
    EXPECT_EQ(file(ENV_FILE), "<missing>");
    std::vector<std::string> left;
    for (const char *folder : {"ENVARC:DataTypes", "ENV:DataTypes"})
        for (const auto &e : std::filesystem::directory_iterator(root_.host(folder)))
            left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"markdown.prefs"});
}

// The button opens the window of another program, which is recognised by its title and closed
// first. The editor must still react to its own keys afterwards.
TEST_F(SorvanetWindow, PrefsUrlButtonStartsTheUrlPreferences) {
    Sorvanet s(root_, x_);
    ASSERT_FALSE(s.window().empty());
    s.click_gadget(URL_PREFS);
    std::string url = x_.xdotool("search --sync --onlyvisible --name '^URL preferences$'");
    ASSERT_FALSE(url.empty());
    x_.xdotool("key --window " + url + " space");  // its OK button has the focus
    s.key("ctrl+q");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(SorvanetWindow, ArgumentsChooseTheLanguageAndAMissingScreenIsNoError) {
    struct Case {
        const char *language, *title, *cancel_key;
    } cases[] = {
        {"deutsch", "Markdown-Einstellungen", "alt+a"},  // "_Abbrechen"
        {"klingon", "Markdown preferences", "alt+c"},    // no such catalog
    };
    for (const Case &c : cases) {
        Sorvanet s(root_, x_, {"PUBSCREEN=NoSuchScreen", "LANGUAGE", c.language});
        std::string w = s.window(c.title);
        ASSERT_FALSE(w.empty()) << c.language;
        x_.xdotool("key --window " + w + " " + c.cancel_key);
        EXPECT_EQ(s.wait_exit(), 0) << c.language;
    }
    EXPECT_EQ(file(ENV_FILE), "<missing>");
}

TEST_F(SorvanetWindow, HelpPrintsTheArgumentTemplateWithoutAWindow) {
    for (const char *ask : {"?", "-h", "--help"}) {
        Sorvanet s(root_, x_, {ask}, false);
        EXPECT_EQ(s.wait_exit(), 0) << ask;
        EXPECT_EQ(s.out().rfind("LANGUAGE/K,PUBSCREEN/K\nUsage: sorvanet ", 0), 0u) << ask << ": " << s.out();
    }
}

// The size arrows, clicked or held, stop at 6 and 64; a number typed outside
// them is corrected when the field is left (the arrow then steps from the
// corrected number).
TEST_F(SorvanetWindow, SizeStopsAtItsLimits) {
    enum Action { CLICK_DOWN, CLICK_UP, HOLD_DOWN, HOLD_UP, TYPED_THEN_UP };
    struct Case {
        const char *start;
        Action action;
        const char *keys;  // TYPED_THEN_UP: typed into the field
        const char *saved;
    } cases[] = {
        {"15", CLICK_DOWN, "", "6"}, {"60", CLICK_UP, "", "64"},        {"8", HOLD_DOWN, "", "6"},
        {"62", HOLD_UP, "", "64"},   {"20", TYPED_THEN_UP, "3", "7"},   {"20", TYPED_THEN_UP, "9 9", "64"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + std::to_string(c.action) + " " + c.keys);
        TempRoot root;
        root.write(ENV_FILE, std::string("FONTSIZE=") + c.start + "\n");
        Sorvanet s(root, x_);
        ASSERT_FALSE(s.window().empty());
        Box size = s.box(SIZE);
        int arrow_x = size.w - 5, up_y = size.h / 4, down_y = size.h * 3 / 4;
        switch (c.action) {
        case CLICK_DOWN:
        case CLICK_UP:
            for (int i = 0; i < 10; i++)
                s.click_gadget(SIZE, arrow_x, c.action == CLICK_UP ? up_y : down_y);
            break;
        case HOLD_DOWN:
        case HOLD_UP:
            s.hold_gadget(SIZE, arrow_x, c.action == HOLD_UP ? up_y : down_y, 2500);
            break;
        case TYPED_THEN_UP:
            s.click(size.x + 8, size.y + size.h / 2);
            s.key(std::string("ctrl+a ") + c.keys + " Tab");
            pause_tenth();
            s.click_gadget(SIZE, arrow_x, up_y);
            break;
        }
        s.key("alt+u");
        EXPECT_EQ(s.wait_exit(), 0);
        std::string saved = read_file(root.host(ENV_FILE), "<missing>");
        EXPECT_NE(saved.find(std::string("FONTSIZE=") + c.saved + "\n"), std::string::npos) << saved;
    }
}

// Tab and Shift+Tab go round every gadget that takes the keyboard, in the
// layout's order and from the last back to the first; disabled gadgets are
// passed. The window opens with the first one active; Space works the one
// reached.
TEST_F(SorvanetWindow, TabAndShiftTabGoRoundTheWindow) {
    auto times = [](const char *key, int n) {
        std::string keys;
        for (int i = 0; i < n; i++)
            keys += std::string(key) + " ";
        return keys;
    };
    struct Case {
        std::string keys;
        const char *expected;  // in the current copy after Use, or "<missing>"
    } cases[] = {
        {"space", "TTF=0"},                                   // the check box comes first
        {times("Tab", 12) + "space", "TTF=0"},                // twelve gadgets round
        {times("Tab", 6) + "space", "WEBIMAGES=0"},
        {"shift+Tab space", "<missing>"},                     // back from the first: Cancel
        {times("shift+Tab", 6) + "space", "WEBIMAGES=0"},
        {times("shift+Tab", 12) + "space", "TTF=0"},
        {"space Tab Tab space", "WEBIMAGES=0"},               // font gadgets off: passed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        TempRoot root;
        Sorvanet s(root, x_);
        ASSERT_FALSE(s.window().empty());
        s.key(c.keys);
        pause_tenth();
        if (s.running())
            s.key("alt+u");
        EXPECT_EQ(s.wait_exit(), 0);
        std::string saved = read_file(root.host(ENV_FILE), "<missing>");
        if (std::string(c.expected) == "<missing>")
            EXPECT_EQ(saved, "<missing>");
        else
            EXPECT_NE(saved.find(std::string(c.expected) + "\n"), std::string::npos) << saved;
    }
}

// The window is sizeable from the layout's size up. Wider, the file gadgets
// and the choosers grow with it, the size field keeps its width and Cancel
// keeps to the right; the next start opens at the size it was left at.
TEST_F(SorvanetWindow, ResizingGrowsTheFieldsAndTheSizeIsKept) {
    Display *x = XOpenDisplay(x_.name().c_str());
    ASSERT_NE(x, nullptr);
    auto size_of = [&](const std::string &w) {
        XWindowAttributes a{};
        XGetWindowAttributes(x, std::stoul(w), &a);
        return std::make_pair(a.width, a.height);
    };
    int w0 = 0, h0 = 0;
    {
        Sorvanet s(root_, x_);
        ASSERT_FALSE(s.window().empty());
        std::tie(w0, h0) = size_of(s.window());
        XSizeHints hints{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(x, std::stoul(s.window()), &hints, &supplied));
        EXPECT_TRUE(hints.flags & PMinSize);
        EXPECT_EQ(hints.min_width, w0);
        EXPECT_EQ(hints.min_height, h0);
        EXPECT_TRUE(!(hints.flags & PMaxSize) || (hints.max_width > w0 && hints.max_height > h0));

        std::map<int, Box> before;
        for (int id : {FONT, MONO_FONT, EMOJI_FONT, SIZE, RUN_LINKS, SAVE, CANCEL})
            before[id] = s.box(id);
        x_.xdotool("windowsize " + s.window() + " " + std::to_string(w0 + 250) + " " + std::to_string(h0 + 100));
        for (int i = 0; i < X_WAIT_SECONDS * 10 && s.box(FONT).w == before[FONT].w; i++) {
            pause_tenth();
            s.reread_boxes();
        }
        for (int id : {FONT, MONO_FONT, EMOJI_FONT, RUN_LINKS})
            EXPECT_EQ(s.box(id).w, before[id].w + 250) << "gadget " << id;
        EXPECT_EQ(s.box(SIZE).w, before[SIZE].w);
        EXPECT_EQ(s.box(SAVE).x, before[SAVE].x);
        EXPECT_EQ(s.box(CANCEL).x, before[CANCEL].x + 250);
        s.key("ctrl+q");
        EXPECT_EQ(s.wait_exit(), 0);
    }
    Sorvanet again(root_, x_);
    ASSERT_FALSE(again.window().empty());
    EXPECT_EQ(size_of(again.window()), std::make_pair(w0 + 250, h0 + 100));
    XCloseDisplay(x);
    again.key("ctrl+q");
    EXPECT_EQ(again.wait_exit(), 0);
}

// A path longer than its field is shown whole in the field's tooltip.
TEST_F(SorvanetWindow, ALongPathIsWholeInItsTooltip) {
    root_.write(ENV_FILE, "FONT=FONTS:" + std::string(150, 'p') + "/DejaVuSans.ttf\n");
    Sorvanet s(root_, x_);
    ASSERT_FALSE(s.window().empty());
    Box font = s.box(FONT);
    x_.xdotool("mousemove --window " + s.window() + " " + std::to_string(font.x + 40) + " " +
               std::to_string(font.y + font.h / 2));
    Display *x = XOpenDisplay(x_.name().c_str());
    ASSERT_NE(x, nullptr);
    ::Window tip = 0;
    for (int i = 0; i < X_WAIT_SECONDS * 10 && !(tip = shown_menu(x)); i++)
        pause_tenth();
    ASSERT_NE(tip, 0u) << "no tooltip";
    XWindowAttributes a{};
    XGetWindowAttributes(x, tip, &a);
    XCloseDisplay(x);
    EXPECT_GT(a.width, font.w) << "the tooltip is no wider than the field";
    s.key("ctrl+q");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(SorvanetWindow, WithoutADisplayTheWindowCannotOpen) {
    // Without DISPLAY no window can appear, so window() is not called and only the exit code and
    // the printed message are checked.
    Sorvanet s(root_, x_, {}, false);
    EXPECT_EQ(s.wait_exit(), 20);
    EXPECT_EQ(s.out(), "Sorvanet: cannot open the window\n");
}

}  // namespace
