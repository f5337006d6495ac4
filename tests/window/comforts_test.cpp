// The window's comforts on a private X server: a file rewritten by rename is
// shown anew at the same row, zoom widens the text and Ctrl+0 gives back the
// first picture, a dropped file (XDND) opens, F1 lists the keys, the outline
// brings a heading to the top, and the window's size is kept for the next run.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <dirent.h>
#include <sys/inotify.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/temproot.h"
#include "support/textpixel.h"
#include "window/window_fixture.h"

namespace {

using namespace window_fixture;

const int PAGE_WIDTH = 800 - 16;  // the window less its scroller

// The right-most text pixel of the page, -1 for none.
int text_right(const std::vector<unsigned long> &p) {
    int right = -1;
    for (size_t i = 0; i < p.size(); i++) {
        int x = int(i % 800);
        if (x < PAGE_WIDTH && x > right && text_pixel(p[i]))
            right = x;
    }
    return right;
}

// Waits (bounded) until a popup shows: a mapped override-redirect window, as
// FLTK's menus are. Keys sent before it would go to the page.
bool popup_shown(Display *x) {
    for (int i = 0; i < WAIT_TENTHS; i++) {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        bool found = false;
        if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
            for (unsigned k = 0; k < count && !found; k++) {
                XWindowAttributes a;
                found = XGetWindowAttributes(x, children[k], &a) && a.override_redirect && a.map_state == IsViewable;
            }
            XFree(children);
        }
        if (found)
            return true;
        pause_tenth();
    }
    return false;
}

class ComfortsTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (!ready())
            return;
        doc_ = files_.write("T:notes.md", document("Paragraph"));
    }

    static std::string document(const std::string &word) {
        std::string text = "# Notes\n\n";
        for (int i = 1; i <= 40; i++)
            text += "## Section " + std::to_string(i) + "\n\n" + word + " " + std::to_string(i) + " of the notes.\n\n";
        return text;
    }

    Window find_window(const std::string &name) {
        std::string id = xdotool(server_.name(), "search --sync --onlyvisible --name '^" + name + "$'");
        return id.empty() ? 0 : (Window)std::stoul(id);
    }

    // The page of the window once it is drawn.
    std::vector<unsigned long> first_page(Window w) { return capture_until(server_.x(), w, page_shows_text); }

    void key(Window w, const std::string &keys) {
        xdotool(server_.name(), "key --window " + std::to_string(w) + " " + keys);
    }

    // Waits for a picture other than the one given.
    std::vector<unsigned long> changed_from(Window w, const std::vector<unsigned long> &before) {
        return capture_until(server_.x(), w, [&](const std::vector<unsigned long> &p) {
            return page_shows_text(p) && p != before;
        });
    }

    std::string doc_;
};

TEST_F(ComfortsTest, RewrittenByRenameShownAnewAtTheSameRow) {
    Mdview run(files_, server_.name(), {doc_});
    Window w = find_window("notes\\.md - mdview");
    ASSERT_NE(w, 0u) << run.err();
    std::vector<unsigned long> top = first_page(w);
    key(w, "Next");  // a key at a time: each picture is the last one's
    std::vector<unsigned long> one = changed_from(w, top);
    key(w, "Next");
    std::vector<unsigned long> before = changed_from(w, one);

    // An editor's save: a new file renamed over the old one.
    std::string temp = doc_ + ".new";
    FILE *f = fopen(temp.c_str(), "w");
    ASSERT_TRUE(f);
    fputs(document("Passage").c_str(), f);
    fclose(f);
    ASSERT_EQ(rename(temp.c_str(), doc_.c_str()), 0);

    // Shown anew within a second (twice that for a loaded machine).
    std::vector<unsigned long> after;
    for (int i = 0; i < 20; i++) {
        after = capture(server_.x(), w);
        if (page_shows_text(after) && after != before)
            break;
        pause_tenth();
    }
    ASSERT_NE(after, before) << "the new text was not shown";

    // The same two pages down from the top of the new text give the same picture.
    key(w, "Home");
    std::vector<unsigned long> new_top = changed_from(w, after);
    ASSERT_NE(new_top, after) << "the reload went to the top";
    key(w, "Next");
    changed_from(w, new_top);
    key(w, "Next");
    std::vector<unsigned long> again = capture_until(server_.x(), w, [&](const std::vector<unsigned long> &p) {
        return p == after;
    });
    EXPECT_EQ(again, after) << "the reload did not keep the top row";

    key(w, "F5");  // read again by hand: the same text, the same row
    pause_tenth();
    EXPECT_EQ(capture(server_.x(), w), after);
}

// Opens of the file by anyone within two seconds.
int opens_in_two_seconds(int watch_fd) {
    int opens = 0;
    for (int i = 0; i < 20; i++) {
        alignas(inotify_event) char buf[4096];
        ssize_t n;
        while ((n = read(watch_fd, buf, sizeof buf)) > 0)
            for (char *p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(p)->len)
                opens += (reinterpret_cast<inotify_event *>(p)->mask & IN_OPEN) != 0;
        pause_tenth();
    }
    return opens;
}

// The viewer's own reads of the file are no change of it: one F5, one outside
// edit or a second viewer read it a few times, not on and on.
TEST_F(ComfortsTest, ReloadReadsTheFileABoundedNumberOfTimes) {
    Mdview run(files_, server_.name(), {doc_});
    Window w = find_window("notes\\.md - mdview");
    ASSERT_NE(w, 0u) << run.err();
    first_page(w);
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, doc_.c_str(), IN_OPEN), 0);
    opens_in_two_seconds(fd);  // settles a read still under way

    key(w, "F5");
    int after_f5 = opens_in_two_seconds(fd);
    EXPECT_GE(after_f5, 1) << "F5 did not read the file";
    EXPECT_LE(after_f5, 3) << "the reload reads the file again and again";

    FILE *f = fopen(doc_.c_str(), "w");  // an edit in place
    ASSERT_TRUE(f);
    fputs(document("Passage").c_str(), f);
    fclose(f);
    int after_edit = opens_in_two_seconds(fd);
    EXPECT_GE(after_edit, 2) << "the edit (one open) was not read";
    EXPECT_LE(after_edit, 4) << "the edit set off reload after reload";

    Mdview second(files_, server_.name(), {doc_});
    int with_second = opens_in_two_seconds(fd);
    EXPECT_LE(with_second, 6) << "two viewers on one file read it in turn for ever";
    close(fd);
}

// Rows [first, last] of the scroller's thumb between its arrows: the pixels of
// the scroller's middle column that are not its trough's colour.
std::pair<int, int> thumb_rows(const std::vector<unsigned long> &p) {
    const int ARROW = 16, HEIGHT = int(p.size() / 800);
    const unsigned long trough = p[size_t(HEIGHT / 2) * 800 + 792];
    int first = -1, last = -1;
    for (int y = ARROW; y < HEIGHT - ARROW; y++)
        if (p[size_t(y) * 800 + 792] != trough) {
            if (first < 0)
                first = y;
            last = y;
        }
    return {first, last};
}

// A document of thousands of rows still gets a thumb one can see and grab, at
// the top and at the end, clear of the arrows.
TEST_F(ComfortsTest, ScrollerThumbOfALongDocumentKeepsAUsableLength) {
    std::string text = "# Long\n\n";
    for (int i = 0; i < 4000; i++)
        text += "Line " + std::to_string(i) + " of a long document.\n\n";
    std::string doc = files_.write("T:long.md", text);
    Mdview run(files_, server_.name(), {doc});
    Window w = find_window("long\\.md - mdview");
    ASSERT_NE(w, 0u) << run.err();
    std::vector<unsigned long> top = first_page(w);
    auto [first, last] = thumb_rows(top);
    EXPECT_EQ(first, 16) << "the thumb is not at the top";
    EXPECT_GE(last - first + 1, 20) << "the thumb is too short to see";
    key(w, "End");
    std::vector<unsigned long> end = changed_from(w, top);
    auto [end_first, end_last] = thumb_rows(end);
    EXPECT_EQ(end_last, int(end.size() / 800) - 17) << "the thumb is not at the end";
    EXPECT_GE(end_last - end_first + 1, 20);
}

TEST_F(ComfortsTest, ZoomWidensTheTextAndCtrl0GivesBackTheFirstPicture) {
    Mdview run(files_, server_.name(), {doc_});
    Window w = find_window("notes\\.md - mdview");
    ASSERT_NE(w, 0u) << run.err();
    std::vector<unsigned long> first = first_page(w);
    ASSERT_TRUE(page_shows_text(first));
    std::string win = std::to_string(w);
    struct Case {
        const char *name;
        std::string larger, smaller;
    } cases[] = {
        {"keys", "key --window " + win + " ctrl+plus", "key --window " + win + " ctrl+minus ctrl+minus"},
        {"wheel", "mousemove --window " + win + " 100 100 keydown ctrl click 4 keyup ctrl",
         "mousemove --window " + win + " 100 100 keydown ctrl click 5 click 5 keyup ctrl"},
    };
    int right = text_right(first);
    auto reaching = [&](bool wider) {
        return capture_until(server_.x(), w, [&](const std::vector<unsigned long> &p) {
            return page_shows_text(p) && (wider ? text_right(p) > right : text_right(p) < right);
        });
    };
    for (const Case &c : cases) {
        xdotool(server_.name(), c.larger);
        EXPECT_GT(text_right(reaching(true)), right) << c.name;
        xdotool(server_.name(), c.smaller);
        EXPECT_LT(text_right(reaching(false)), right) << c.name;
        key(w, "ctrl+0");
        std::vector<unsigned long> back = capture_until(server_.x(), w, [&](const std::vector<unsigned long> &p) {
            return p == first;
        });
        EXPECT_TRUE(back == first) << c.name << ": Ctrl+0 did not give back the first picture";
    }
}

// ---- XDND: a drop as a file manager sends it ---------------------------------

// The source side of the drag-and-drop protocol for one text/uri-list.
class DropSource {
public:
    explicit DropSource(Display *x) : x_(x) {
        window_ = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(x, window_, PropertyChangeMask);
    }
    ~DropSource() { XDestroyWindow(x_, window_); }

    // Drags the list onto the target at (x, y) of it and drops it there;
    // false when the target did not accept it or did not finish in time.
    bool drop(Window target, int x, int y, const std::string &uri_list) {
        Atom uri = atom("text/uri-list"), copy = atom("XdndActionCopy");
        Window child;
        int rx, ry;
        XTranslateCoordinates(x_, target, DefaultRootWindow(x_), x, y, &rx, &ry, &child);
        XSetSelectionOwner(x_, atom("XdndSelection"), window_, CurrentTime);
        send(target, "XdndEnter", {long(window_), 5L << 24, long(uri), 0, 0});
        send(target, "XdndPosition", {long(window_), 0, (long(rx) << 16) | ry, CurrentTime, long(copy)});
        bool accepted = false, finished = false;
        for (int i = 0; i < WAIT_TENTHS * 10 && !finished; i++) {
            while (XPending(x_)) {
                XEvent e;
                XNextEvent(x_, &e);
                if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus")) {
                    accepted = e.xclient.data.l[1] & 1;
                    if (accepted)
                        send(target, "XdndDrop", {long(window_), 0, CurrentTime, 0, 0});
                    else
                        send(target, "XdndLeave", {long(window_), 0, 0, 0, 0});
                    if (!accepted)
                        return false;
                } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) {
                    finished = true;
                } else if (e.type == SelectionRequest) {
                    answer(e.xselectionrequest, uri, uri_list);
                }
            }
            usleep(10000);
        }
        return finished;
    }

private:
    Atom atom(const char *name) { return XInternAtom(x_, name, False); }

    void send(Window target, const char *type, std::vector<long> data) {
        XEvent e = {};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = atom(type);
        e.xclient.format = 32;
        for (int i = 0; i < 5; i++)
            e.xclient.data.l[i] = data[size_t(i)];
        XSendEvent(x_, target, False, NoEventMask, &e);
        XFlush(x_);
    }

    void answer(const XSelectionRequestEvent &r, Atom uri, const std::string &list) {
        XEvent reply = {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        reply.xselection.property = None;
        if (r.target == uri || r.target == XA_STRING || r.target == atom("UTF8_STRING")) {
            Atom property = r.property ? r.property : r.target;
            XChangeProperty(x_, r.requestor, property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(list.data()), int(list.size()));
            reply.xselection.property = property;
        }
        XSendEvent(x_, r.requestor, False, NoEventMask, &reply);
        XFlush(x_);
    }

    Display *x_;
    Window window_;
};

TEST_F(ComfortsTest, DroppedFileOpensWithItsNameInTheTitle) {
    std::string other = files_.write("T:other notes.md", "# Other\n\nA different document.\n");
    Mdview run(files_, server_.name(), {doc_});
    Window w = find_window("notes\\.md - mdview");
    ASSERT_NE(w, 0u) << run.err();
    first_page(w);
    std::string uri = "file://" + other;
    for (size_t at; (at = uri.find(' ')) != std::string::npos;)
        uri.replace(at, 1, "%20");
    DropSource source(server_.x());
    EXPECT_TRUE(source.drop(w, 200, 200, uri + "\r\n"));
    EXPECT_NE(find_window("other notes\\.md - mdview"), 0u) << run.err();
}

// Copies of standard input lying in T:.
int stdin_copies(const TempRoot &root) {
    int n = 0;
    if (DIR *d = opendir(root.host("T:").c_str())) {
        while (dirent *e = readdir(d))
            n += std::string(e->d_name).rfind("mdview-stdin-", 0) == 0;
        closedir(d);
    }
    return n;
}

// Standard input is named so in the title, and its copy in T: goes however
// mdview ends.
TEST_F(ComfortsTest, StandardInputIsNamedAndItsCopyGoesWhenMdviewEnds) {
    std::string input = files_.path() + "/input.md";
    FILE *f = fopen(input.c_str(), "w");
    ASSERT_TRUE(f);
    fputs(document("Piped").c_str(), f);
    fclose(f);
    for (int ending : {SIGTERM, SIGHUP, 0}) {
        SCOPED_TRACE(ending ? strsignal(ending) : "Ctrl+Q");
        Mdview run(files_, server_.name(), {"-"}, input);
        Window w = find_window("\\(standard input\\) - mdview");
        ASSERT_NE(w, 0u) << run.err();
        first_page(w);
        EXPECT_EQ(stdin_copies(files_), 1);
        if (ending)
            run.send(ending);
        else
            key(w, "ctrl+q");
        run.wait_exit();
        EXPECT_EQ(stdin_copies(files_), 0) << "the copy of standard input was left in T:";
    }
}

TEST_F(ComfortsTest, CtrlOOpensTheChosenFile) {
    std::string other = files_.write("T:chosen.md", "# Chosen\n\nOpened from the dialog.\n");
    Mdview run(files_, server_.name(), {doc_});
    Window w = find_window("notes\\.md - mdview");
    ASSERT_NE(w, 0u) << run.err();
    first_page(w);
    key(w, "ctrl+o");
    Window dialog = find_window("Open - mdview");
    ASSERT_NE(dialog, 0u);
    // The desktop's dialog takes a typed path after Ctrl+L.
    xdotool(server_.name(), "windowfocus --sync " + std::to_string(dialog));
    xdotool(server_.name(), "key ctrl+l");
    xdotool(server_.name(), "type --delay 5 '" + other + "'");
    xdotool(server_.name(), "key Return");
    EXPECT_NE(find_window("chosen\\.md - mdview"), 0u) << run.err();
}

// F1 shows the key list, every line whole (white room is left between the
// right-most text pixel and the list's right edge); Escape closes only the list.
TEST_F(ComfortsTest, F1ShowsTheKeysWholeAndEscapeClosesThem) {
    Mdview run(files_, server_.name(), {doc_});
    Window w = find_window("notes\\.md - mdview");
    ASSERT_NE(w, 0u) << run.err();
    first_page(w);
    key(w, "F1");
    Window keys = find_window("Keys - mdview");
    ASSERT_NE(keys, 0u);
    std::vector<unsigned long> p = capture_until(server_.x(), keys, page_shows_text);
    EXPECT_TRUE(page_shows_text(p)) << "the key list shows no text";
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(server_.x(), keys, &a));
    ASSERT_EQ(p.size(), size_t(a.width) * a.height);
    int text_end = -1, white_end = -1;
    for (size_t i = 0; i < p.size(); i++)
        if (p[i] == 0xFFFFFF)
            white_end = std::max(white_end, int(i % a.width));
    for (int y = 0; y < a.height; y++) {  // rows inside the list's frame
        const unsigned long *row = &p[size_t(y) * a.width];
        if (white_end >= 0 && row[white_end] == 0xFFFFFF)
            for (int x = 0; x < white_end; x++)
                if ((row[x] & 0xFF) < 0x80)
                    text_end = std::max(text_end, x);
    }
    ASSERT_GT(text_end, 0) << "the key list shows no text";
    EXPECT_GE(white_end - text_end, 4) << "the longest line is cut at " << text_end << " of " << white_end;
    EXPECT_LE(a.width, DisplayWidth(server_.x(), DefaultScreen(server_.x())));

    key(w, "Escape");
    std::string shown = "shown";
    for (int i = 0; i < WAIT_TENTHS && !shown.empty(); i++) {
        shown = xdotool(server_.name(), "search --onlyvisible --name '^Keys - mdview$'");
        pause_tenth();
    }
    EXPECT_EQ(shown, "") << "Escape did not close the key list";
    EXPECT_NE(find_window("notes\\.md - mdview"), 0u) << "Escape closed the document too";
    key(w, "Escape");
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

TEST_F(ComfortsTest, OutlineBringsTheChosenHeadingToTheTopRow) {
    // What the class shows for a link to the heading: the same file at its anchor.
    TempRoot other_root;
    std::vector<unsigned long> expected;
    {
        Mdview reference(other_root, server_.name(), {doc_ + "#section-3"});
        Window r = find_window("notes\\.md - mdview");
        ASSERT_NE(r, 0u) << reference.err();
        expected = first_page(r);
    }
    // Ctrl+G, or "Go to heading..." in the right button's menu, after the
    // three search triggers.
    for (bool menu : {false, true}) {
        Mdview run(files_, server_.name(), {doc_});
        Window w = find_window("notes\\.md - mdview");
        ASSERT_NE(w, 0u) << run.err();
        std::vector<unsigned long> top = first_page(w);
        ASSERT_NE(top, expected);
        if (menu) {
            xdotool(server_.name(), "mousemove --window " + std::to_string(w) + " 200 200 click 3");
            ASSERT_TRUE(popup_shown(server_.x())) << "no menu " << run.err();
            xdotool(server_.name(), "key Down Down Down Down Return");
        } else {
            key(w, "ctrl+g");
        }
        Window list = find_window("Go to - mdview");
        ASSERT_NE(list, 0u) << (menu ? "menu" : "key");
        key(list, "Down Down Down Return");  // Notes, Section 1, 2, 3
        std::vector<unsigned long> shown = capture_until(server_.x(), w, [&](const std::vector<unsigned long> &p) {
            return p == expected;
        });
        EXPECT_TRUE(shown == expected) << "Section 3 is not at the top row, " << (menu ? "menu" : "key");
        key(w, "ctrl+q");
        EXPECT_EQ(run.wait_exit(), 0) << run.err();
    }
}

TEST_F(ComfortsTest, WindowSizeKeptForTheNextRun) {
    auto size_of = [&](Window w) {
        XWindowAttributes a = {};
        XGetWindowAttributes(server_.x(), w, &a);
        return std::to_string(a.width) + "x" + std::to_string(a.height);
    };
    {
        Mdview run(files_, server_.name(), {doc_});
        Window w = find_window("notes\\.md - mdview");
        ASSERT_NE(w, 0u) << run.err();
        xdotool(server_.name(), "windowsize --sync " + std::to_string(w) + " 640 480");
        first_page(w);
        key(w, "ctrl+q");
        ASSERT_EQ(run.wait_exit(), 0) << run.err();
    }
    struct Case {
        std::vector<std::string> args;
        const char *size;
    } cases[] = {
        {{doc_}, "640x480"},
        {{"--width", "700", doc_}, "700x600"},  // given on the command line: not the kept one
    };
    for (const Case &c : cases) {
        Mdview run(files_, server_.name(), c.args);
        Window w = find_window("notes\\.md - mdview");
        ASSERT_NE(w, 0u) << run.err();
        EXPECT_EQ(size_of(w), c.size);
        key(w, "Escape");
        EXPECT_EQ(run.wait_exit(), 0) << run.err();
    }
}

}  // namespace
