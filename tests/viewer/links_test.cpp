// Link activation on a real worker: what reaches the desktop opener, the
// browser, the mailer, the file viewer and program links (recording programs
// on PATH and in the system tree), which requesters show, and the argument
// vectors hostile link texts produce.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "host/headless.h"
#include "host/host.h"
#include "support/ownpath.h"
#include "support/temproot.h"
#include "viewer/links.h"
#include "viewer/worker.h"

namespace fs = std::filesystem;

namespace {

using Call = std::vector<std::string>;  // program name, then its arguments

// Recording programs: xdg-open and the settings' browser and mailer alone on
// PATH, the file viewer in a system tree of the test's own.
class Recorders {
public:
    // The same recording program is copied under each name, so the name in a record tells which
    // one was started. Creating the deepest folder first also creates the bin folder that the
    // copies go into.
    explicit Recorders(const TempRoot &root) : path_(root.path() + "/bin"), log_(root.path() + "/calls") {
        fs::create_directories(dir() + "/System/Utilities");
        for (const char *name : {"xdg-open", "browser", "mailer"})
            fs::copy_file(RECORD_ARGS_PATH, dir() + "/" + name);
        fs::copy_file(RECORD_ARGS_PATH, dir() + "/System/Utilities/MultiView");
        // Must be read before the assign is changed below, since the destructor puts this value
        // back.
        old_sys_ = host::assign_path("SYS");
        // Started programs inherit the environment, which is how each copy learns where to write
        // its record.
        setenv("RECORD_ARGS_LOG", log_.c_str(), 1);
        host::set_assign("SYS", dir() + "/System");
    }
    // The environment variables, the SYS assign and the library switches belong to the whole
    // process. Resetting them here means that a test which leaves early through a failed ASSERT
    // does not change the next one.
    ~Recorders() {
        unsetenv("RECORD_ARGS_LOG");
        unsetenv("RECORD_ARGS_ACT");
        host::set_assign("SYS", old_sys_);
        host::set_library_absent("URL", false);
        host::set_library_absent("openurl.library", false);
    }
    // A copy would reset the shared state a second time, while the first object may still be in
    // use.
    Recorders(const Recorders &) = delete;
    Recorders &operator=(const Recorders &) = delete;

    // Drops xdg-open from PATH: no URL device, and openurl.library refuses.
    void remove_opener() { fs::remove(dir() + "/xdg-open"); }
    // What one recorder does after recording ("xdg-open=3", "xdg-open=stay").
    void act(const std::string &what) { setenv("RECORD_ARGS_ACT", what.c_str(), 1); }
    const std::string &dir() const { return path_.dir(); }

    std::vector<Call> calls() const {
        std::ifstream in(log_, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<Call> out;
        Call call;
        std::string field;
        for (char c : all) {
            if (c == '\x1f') {
                call.push_back(field);
                field.clear();
            } else if (c == '\x1e') {
                out.push_back(call);
                call.clear();
            } else {
                field += c;
            }
        }
        return out;
    }

    // Waits (at most 10 s) until n calls were recorded.
    std::vector<Call> wait_calls(size_t n) const {
        // Reads the log afresh on each of up to 1000 rounds of 10 ms. The result can be shorter
        // than n after the time limit or longer if more calls came in, so callers check its size.
        for (int i = 0; i < 1000 && calls().size() < n; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return calls();
    }

private:
    OwnPath path_;
    std::string log_, old_sys_;
};

// A viewer of a document with one link per target, laid out on the worker;
// its base folder is the given host folder.
class LinkViewer {
public:
    // Each target becomes a paragraph of its own, and the angle brackets allow spaces inside it.
    // Links are numbered from 1 in the order of the targets.
    LinkViewer(const std::vector<std::string> &targets, const std::string &folder, int32 run_links = 1) {
        screen = host::open_headless_screen(400, 300, 32);
        std::string text;
        for (const std::string &t : targets)
            text += "[link](<" + t + ">)\n\n";
        Settings s;
        settings_defaults(&s);
        s.ttf = 0;
        s.run_links = run_links;
        // These are the names under which Recorders puts its copies on PATH, so a fallback to
        // either program is recorded.
        strcpy(s.browser, "browser");
        strcpy(s.mailer, "mailer");
        vi = static_cast<ViewerInstance *>(
            IExec->AllocVecTags(sizeof(ViewerInstance), AVT_Type, MEMF_PRIVATE, TAG_END));
        ok = instance_init(vi, &s, text.data(), (uint32)text.size());
        // The viewer works with Amiga paths, so the host folder is converted first. It is set
        // before the worker starts, which then finds the base folder in place.
        std::string dir = host::from_host_path(folder);
        strncpy(vi->base_dir, dir.c_str(), sizeof vi->base_dir - 1);
        instance_attach_images(vi);
        ok = ok && worker_start(vi);
        // Waits for the layout, so the document has been laid out before a test reads its links or
        // clicks one.
        worker_call(vi, CMD_LAYOUT, 400, 300, (intptr_t)screen);
    }
    // The instance is shut down before its memory is freed, and the screen goes last because the
    // layout command gave it to the worker.
    ~LinkViewer() {
        instance_free(vi);
        IExec->FreeVec(vi);
        host::close_headless_screen(screen);
    }
    // The object owns the instance and the screen through plain pointers, so a copy would free
    // both twice.
    LinkViewer(const LinkViewer &) = delete;
    LinkViewer &operator=(const LinkViewer &) = delete;

    // Posts the link as a click does and waits until the worker finished it.
    void click(uint32 index) {
        // Posting returns without waiting. The render call after it does wait, and commands are
        // handled in order, so once it returns the link has been dealt with and the count of
        // pending links is back at 0.
        worker_post(vi, CMD_OPEN_LINK, index);
        worker_call(vi, CMD_RENDER, 0);  // answered after the link command
        EXPECT_EQ(vi->pending_links, 0);
    }

    std::string target(uint32 index) {
        StrBuf out;
        strbuf_init(&out);
        std::string s = link_target_text(&vi->doc, index, &out) ? std::string(out.data, out.len) : "<none>";
        strbuf_free(&out);
        return s;
    }

    Screen *screen = nullptr;
    ViewerInstance *vi = nullptr;
    // True only if both the instance and its worker came up; tests check it before they click.
    bool ok = false;
};

// The stream is a temporary, so the file is written and closed by the end of this statement.
// Setting the permissions afterwards lets a file end up read-only and still have its content.
void write_file(const std::string &path, const std::string &content, fs::perms perms) {
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, perms);
}

TEST(Links, TargetTextDropsBackslashEscapes) {
    TempRoot root;
    // With the C++ escapes removed, the first target is a\\b and gives a\b, and x\#y gives x#y. A
    // backslash at the very end has nothing to escape and stays.
    LinkViewer v({"a\\\\b", "x\\#y", "end\\", "plain"}, root.path());
    ASSERT_TRUE(v.ok);
    ASSERT_EQ(v.vi->doc.link_count, 4u);
    EXPECT_EQ(v.target(1), "a\\b");
    EXPECT_EQ(v.target(2), "x#y");
    EXPECT_EQ(v.target(3), "end\\");
    EXPECT_EQ(v.target(4), "plain");
    // 0 means no link and 5 is one past the last of the four, so neither has a target.
    EXPECT_EQ(v.target(0), "<none>");
    EXPECT_EQ(v.target(5), "<none>");
}

TEST(Links, WebAndMailRecognition) {
    struct Case {
        const char *text;
        bool web, mail;
    } const cases[] = {
        {"http://a.b", true, false},     {"HTTPS://a.b", true, false},
        {"ftp:x", true, false},          {"mailto:a@b.c", true, false},
        {"gopher:x", true, false},       {"gemini:x", true, false},
        {"news:x", true, false},         {"www.a.b", true, false},
        {"WWW.a.b", true, false},        {"me@host.org", true, true},
        {"@host.org", false, false},     {"me@host", false, false},
        {"a.b@host", false, false},      {"me@ho st.org", false, false},
        {"dir/me@host.org", false, false}, {"-me@host.org", false, false},
        {"file.md", false, false},       {"http", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        uint32 n = (uint32)strlen(c.text);
        EXPECT_EQ(is_web_link(c.text, n), c.web);
        EXPECT_EQ(is_email_address(c.text, n), c.mail);
    }
}

TEST(Links, WebAndMailAddressesReachTheOpenerOrTheirPrograms) {
    struct Case {
        const char *target;
        bool device, openurl, opener;  // URL device, openurl.library, xdg-open present
        Call expected;
    } const cases[] = {
        {"https://example.org/a?b=c", true, true, true, {"xdg-open", "https://example.org/a?b=c"}},
        {"www.example.org", true, true, true, {"xdg-open", "http://www.example.org"}},
        {"me@example.org", true, true, true, {"xdg-open", "mailto:me@example.org"}},
        {"https://example.org/", false, true, true, {"xdg-open", "https://example.org/"}},
        {"me@example.org", false, true, true, {"xdg-open", "mailto:me@example.org"}},
        {"https://example.org/", false, false, true, {"browser", "https://example.org/"}},
        {"www.example.org", false, false, true, {"browser", "http://www.example.org"}},
        {"me@example.org", false, false, true, {"mailer", "me@example.org"}},
        {"MAILTO:me@example.org", false, false, true, {"mailer", "me@example.org"}},
        {"mailto:SYS:x@y.z", false, false, true, {"mailer", "SYS:x@y.z"}},
        {"https://example.org/", true, true, false, {"browser", "https://example.org/"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.target) + (c.device ? " device" : "") + (c.openurl ? " openurl" : "") +
                     (c.opener ? " opener" : ""));
        // A new root for each case means a new log, so the single call expected below cannot come
        // from an earlier case.
        TempRoot root;
        Recorders rec(root);
        if (!c.opener)
            rec.remove_opener();
        host::set_library_absent("URL", !c.device);
        host::set_library_absent("openurl.library", !c.openurl);
        host::clear_recorded_requesters();
        LinkViewer v({c.target}, root.path());
        ASSERT_TRUE(v.ok);
        v.click(1);
        // The click ends when the worker is done with the link, but the started program writes its
        // record in its own time.
        std::vector<Call> calls = rec.wait_calls(1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], c.expected);
        EXPECT_TRUE(host::recorded_requesters().empty());
    }
}

TEST(Links, AddressNothingOpensGoesToTheClipboardAndARequester) {
    TempRoot root;
    Recorders rec(root);
    rec.remove_opener();
    // The requester shows at most 68 bytes of an address and then "...", so this one of 20 + 80
    // bytes is cut there, while the clipboard gets it whole.
    std::string long_address = "https://example.org/" + std::string(80, 'x');  // 100 bytes
    LinkViewer v({"https://example.org/short", long_address}, root.path());
    ASSERT_TRUE(v.ok);
    // An empty browser setting removes the last fallback. The click reads the instance's own
    // settings, so changing them after the viewer was built is enough.
    v.vi->settings.browser[0] = 0;
    struct Case {
        uint32 link;
        std::string address, shown;
    } const cases[] = {
        {1, "https://example.org/short", "https://example.org/short"},
        {2, long_address, long_address.substr(0, 68) + "..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        host::clear_recorded_requesters();
        v.click(c.link);
        std::vector<host::RequesterRecord> shown = host::recorded_requesters();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Markdown");
        EXPECT_EQ(shown[0].text, "No browser or mail program could be\nstarted: choose them in Prefs/URL.\n\n"
                                 "The address is on the clipboard:\n" + c.shown);
        std::string clip;
        ASSERT_TRUE(host::read_clipboard(0, clip));
        EXPECT_EQ(clip, c.address);
    }
    EXPECT_TRUE(rec.calls().empty());
}

TEST(Links, AFailedOpenerLeavesTheAddressToTheFallbacks) {
    struct Case {
        // act makes the opener exit with the given code, or keep running for "stay". A nonzero
        // code such as 1 or 3 counts as failure and passes the address on to the browser or
        // mailer, and to the requester when no browser is set. The failed attempt stays in the
        // log, so the expected lists name the opener first.
        const char *target, *act, *browser;
        std::vector<Call> expected;
        bool requester;
    } const cases[] = {
        {"https://example.org/", "xdg-open=3", "browser",
         {{"xdg-open", "https://example.org/"}, {"browser", "https://example.org/"}}, false},
        {"me@example.org", "xdg-open=3", "browser",
         {{"xdg-open", "mailto:me@example.org"}, {"mailer", "me@example.org"}}, false},
        {"https://example.org/", "xdg-open=3", "", {{"xdg-open", "https://example.org/"}}, true},
        {"https://example.org/", "xdg-open=1", "", {{"xdg-open", "https://example.org/"}}, true},
        // Still running after the wait: it opened the address.
        {"https://example.org/", "xdg-open=stay", "", {{"xdg-open", "https://example.org/"}}, false},
    };
    // Both ways to the opener must notice its failure: through the URL device, and through
    // openurl.library when the device is absent.
    for (bool device : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.target) + " " + c.act + " browser '" + c.browser + "'" +
                         (device ? " device" : " openurl"));
            TempRoot root;
            Recorders rec(root);
            rec.act(c.act);
            host::set_library_absent("URL", !device);
            host::clear_recorded_requesters();
            LinkViewer v({c.target}, root.path());
            ASSERT_TRUE(v.ok);
            // Replaces the name that the LinkViewer constructor put in, before the click reads it.
            strcpy(v.vi->settings.browser, c.browser);
            v.click(1);
            // Comparing the whole list also catches a wrong order or a fallback started without
            // need.
            EXPECT_EQ(rec.wait_calls(c.expected.size()), c.expected);
            std::vector<host::RequesterRecord> shown = host::recorded_requesters();
            ASSERT_EQ(shown.size(), c.requester ? 1u : 0u);
            if (c.requester) {
                EXPECT_EQ(shown[0].title, "Markdown");
                std::string clip;
                ASSERT_TRUE(host::read_clipboard(0, clip));
                EXPECT_EQ(clip, c.target);
            }
        }
    }
}

TEST(Links, HostileAddressesArriveAsExactlyOneArgument) {
    const std::string hostile[] = {
        "http://x.org/$(touch pwned);rm -rf ~ `id` | cat & echo",
        "http://x.org/a b\tc \"quoted\" 'single' --option",
        "http://x.org/*\"*N\\",
        "http://x.org/\\",
        "https://x.org/" + std::string(3000 - 14, 'a'),
    };
    for (bool device : {true, false}) {
        for (const std::string &address : hostile) {
            SCOPED_TRACE(address.substr(0, 60) + (device ? " device" : " browser"));
            TempRoot root;
            Recorders rec(root);
            host::set_library_absent("URL", !device);
            host::set_library_absent("openurl.library", !device);
            // With both libraries off and the opener gone, the address takes the other route, as
            // an argument to the browser.
            if (!device)
                rec.remove_opener();
            LinkViewer v({address}, root.path());
            ASSERT_TRUE(v.ok);
            // Makes sure that parsing kept the address as it was, so that a difference in the
            // recorded call must come from the way the program is started.
            ASSERT_EQ(v.target(1), address);
            v.click(1);
            std::vector<Call> calls = rec.wait_calls(1);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0], (Call{device ? "xdg-open" : "browser", address}));
            // The first address contains a touch command; a shell running it in the root folder
            // would leave this file behind.
            EXPECT_FALSE(fs::exists(root.path() + "/pwned"));
        }
    }
}

TEST(Links, ArgumentsThatLookLikeOptionsAreNeverPassed) {
    TempRoot root;
    Recorders rec(root);
    // An argument that starts with a dash would be read as an option by the program, so it is
    // refused, as are an empty argument and an empty program name. A refused call returns 0.
    EXPECT_EQ(run_program("browser", "-new-window"), 0);
    EXPECT_EQ(run_program("browser", ""), 0);
    EXPECT_EQ(run_program("", "http://x"), 0);
    host::set_library_absent("URL", true);
    host::set_library_absent("openurl.library", true);
    // The dash appears only once "mailto:" has been taken off for the mailer, so the check has to
    // apply to what is left and not to the link as written.
    EXPECT_EQ(open_url("mailto:-oProxyCommand=x@y.z", "browser", "mailer"), 0);
    // The only call that gets through.
    EXPECT_EQ(run_program("browser", "http://x"), 1);
    std::vector<Call> calls = rec.wait_calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (Call{"browser", "http://x"}));
}

TEST(Links, LocalFilesOpenInTheViewerWithTheAnchorHandedOver) {
    TempRoot root;
    Recorders rec(root);
    std::string docs = root.path() + "/docs";
    fs::create_directories(docs + "/sub dir");
    write_file(docs + "/other.md", "# Part\n", fs::perms::owner_read | fs::perms::owner_write);
    write_file(docs + "/-rf.md", "x\n", fs::perms::owner_read | fs::perms::owner_write);
    // Has the execute permission but is a shell script; the table expects it to be shown in the
    // file viewer and not started.
    write_file(docs + "/script", "#!/bin/sh\necho hi\n", fs::perms::owner_all);
    write_file(docs + "/sub dir/a;b$(x).md", "x\n", fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        const char *target;
        std::string viewed;  // the file viewer gets its Amiga path
        // The value is the file's Amiga path, a tab and the anchor without its #, so
        // "other.md#part" ends in a tab and "part".
        std::string anchor;  // MarkdownAnchor, "" when unset
    } const cases[] = {
        {"other.md", docs + "/other.md", ""},
        {"other.md#part", docs + "/other.md", host::from_host_path(docs + "/other.md") + "\tpart"},
        {"-rf.md", docs + "/-rf.md", ""},
        {"script", docs + "/script", ""},
        {"sub%20dir/a;b$(x).md", docs + "/sub dir/a;b$(x).md", ""},
        {"sub dir", docs + "/sub dir", ""},
    };
    // One log serves the whole loop, so the number of calls must grow by one with each case and
    // the newest call is the last.
    size_t n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        // Clears what the case before may have left. Without it, the anchor of "other.md#part"
        // could still be there when "-rf.md" expects none.
        IDOS->DeleteVar("MarkdownAnchor", GVF_GLOBAL_ONLY);
        LinkViewer v({c.target}, docs);
        ASSERT_TRUE(v.ok);
        v.click(1);
        std::vector<Call> calls = rec.wait_calls(++n);
        ASSERT_EQ(calls.size(), n);
        // The viewer gets the full path, so a file named "-rf.md" does not reach it as an argument
        // starting with a dash. "%20" in the target has become a space by then.
        EXPECT_EQ(calls.back(), (Call{"MultiView", host::from_host_path(c.viewed)}));
        char value[700] = "";
        IDOS->GetVar("MarkdownAnchor", value, sizeof value, GVF_GLOBAL_ONLY);
        EXPECT_EQ(std::string(value), c.anchor);
    }
    IDOS->DeleteVar("MarkdownAnchor", GVF_GLOBAL_ONLY);
}

TEST(Links, MissingFileShowsItsRequester) {
    TempRoot root;
    Recorders rec(root);
    host::clear_recorded_requesters();
    // Only the first of the three links may show a requester. "#top" names a place in the document
    // itself, and "a%00b" decodes to a name with a zero byte in it; both pass without a requester
    // and without starting a program.
    LinkViewer v({"gone.md", "#top", "a%00b"}, root.path());
    ASSERT_TRUE(v.ok);
    for (uint32 i = 1; i <= 3; i++)
        v.click(i);
    std::vector<host::RequesterRecord> shown = host::recorded_requesters();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "This link leads to a file that\nis not there:\n\n" +
                                 host::from_host_path(root.path()) + "/gone.md");
    EXPECT_TRUE(rec.calls().empty());
}

TEST(Links, ProgramLinksFollowRunLinks) {
    struct Case {
        const char *name;
        int32 run_links;
        // Answer 1 stands for Start and 0 for Cancel. With run_links at 0 or 2 nothing is asked,
        // so no answers are scripted.
        std::vector<int> answers;  // scripted requester answers
        bool started;
        size_t requesters;
    } const cases[] = {
        {"never", 0, {}, false, 0},
        {"ask, cancelled", 1, {0}, false, 1},
        {"ask, started", 1, {1}, true, 1},
        {"always", 2, {}, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        Recorders rec(root);
        // The copied recorder is a real program, so the link named "tool" counts as a program link
        // and leaves a record if it is started.
        fs::copy_file(RECORD_ARGS_PATH, root.path() + "/tool");
        host::clear_recorded_requesters();
        host::script_requester_answers(c.answers);
        LinkViewer v({"tool", "other"}, root.path(), c.run_links);
        ASSERT_TRUE(v.ok);
        // Created without the execute permission, so it is shown in the viewer under each setting
        // of run_links.
        write_file(root.path() + "/other", "text\n", fs::perms::owner_read);
        v.click(1);
        v.click(2);  // a file the viewer shows: its call comes in any case
        std::vector<Call> calls = rec.wait_calls(c.started ? 2 : 1);
        // Gives a tool that should not have been started time to show up in the log, which is then
        // read again for the exact count.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        calls = rec.calls();
        ASSERT_EQ(calls.size(), c.started ? 2u : 1u);
        // The two programs run independently, so their records can come in either order and the
        // tool's is searched for. It is started without arguments, so its record holds just the
        // name.
        bool tool = false;
        for (const Call &call : calls)
            if (call == Call{"tool"})
                tool = true;
        EXPECT_EQ(tool, c.started);
        std::vector<host::RequesterRecord> shown = host::recorded_requesters();
        ASSERT_EQ(shown.size(), c.requesters);
        if (c.requesters) {
            EXPECT_EQ(shown[0].gadgets, "Start|Cancel");
            EXPECT_EQ(shown[0].text, "This link starts a program:\n\n" + host::from_host_path(root.path()) +
                                         "/tool\n\nStart it?");
        }
    }
}

}  // namespace
