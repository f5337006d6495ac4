// mdview's command line as GNU users expect it: -h and -V, "-" for standard
// input (its copy removed by every signal that ends mdview), a missing file reported before the display is looked at, and FLTK's
// display errors under mdview's name.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <string>

#include "apps/mdview/keys.h"
#include "host/host.h"
#include "run_mdview.h"
#include "support/temproot.h"

namespace {

// The stderr of a run; under qemu-user without the emulator's own lines (it
// reports a signal that dumps core as "qemu: uncaught target signal ...").
std::string program_stderr(const std::string &path)
{
    std::ifstream in(path);
    std::string text(std::istreambuf_iterator<char>(in), {});
#ifdef MD_EMULATED
    std::string kept;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, 6, "qemu: ") != 0)
            kept.append(text, at, end - at);
        at = end;
    }
    text = kept;
#endif
    return text;
}

// Runs the viewer as a child process through run_mdview and judges it by exit code, standard
// output and standard error. The codes are kept apart: 0 for success, 2 for a command line that
// makes no sense, 1 for a file or display that cannot be opened. Each test makes its own TempRoot,
// so documents and temporary copies do not leak from one test to the next. The help text is
// compared with the MDVIEW_KEYS table, and piped input with a run on the same file.
TEST(MdviewCommandLine, HelpAndVersionInShortAndLongForms)
{
    TempRoot root;
    struct Case {
        const char *args;
        const char *text;
    } const cases[] = {
        {"-h", "Usage: mdview"},
        {"--help", "-V, --version"},
        {"-V", "mdview (markdown.datatype) "},
        {"--version", "License MIT"},
        {"--version", "Copyright (C) "},
        {"--width 10 -h nothing.md", "Usage: mdview"},  // help wins over the rest
    };
    for (const Case &c : cases) {
        MdviewResult r = run_mdview(root, c.args);
        EXPECT_EQ(r.code, 0) << c.args << ": " << r.err;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args << ": " << r.out;
        EXPECT_TRUE(r.err.empty()) << c.args << ": " << r.err;
    }
    // Each line must give code 2, not 1, so a script can tell a usage error from a missing file.
    // In the last one --width stands at the end, with nothing left to take as its value.
    struct Bad {
        const char *args;
        const char *message;
    } const bad[] = {
        {"-x a.md", "unknown option '-x'"},
        {"--bogus a.md", "unknown option '--bogus'"},
        {"--dump a.md --width", "option '--width' needs an argument"},
    };
    for (const Bad &c : bad) {
        MdviewResult r = run_mdview(root, c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

// --help lists all the window's keys, not only the scroll keys.
TEST(MdviewCommandLine, HelpListsTheWindowsKeys)
{
    TempRoot root;
    MdviewResult r = run_mdview(root, "--help");
    ASSERT_EQ(r.code, 0) << r.err;
    size_t window = r.out.find("In the window:");
    ASSERT_NE(window, std::string::npos) << r.out;
    std::string keys = r.out.substr(window);
    // Keeps the loop below from passing on a table that is empty or nearly so.
    ASSERT_GT(MDVIEW_KEY_COUNT, 10u);
    for (size_t i = 0; i < MDVIEW_KEY_COUNT; i++) {
        // The newline and two spaces tie the key to the start of a help line, and the space after
        // it stops a key from matching a longer name that begins the same way.
        std::string line = std::string("\n  ") + MDVIEW_KEYS[i].keys + " ";
        size_t at = keys.find(line);
        ASSERT_NE(at, std::string::npos) << MDVIEW_KEYS[i].keys << " missing in:\n" << keys;
        // The action's first word on the same line.
        std::string action = MDVIEW_KEYS[i].action;
        std::string first = action.substr(0, action.find(' '));
        // Here at is the newline before the key's line, so the line starts at at + 1 and its
        // length is the next newline minus at minus 1. With newlines at 10 and 40 that is
        // substr(11, 29). On a last line without a newline the length is huge and substr cuts it
        // to what is left.
        EXPECT_NE(keys.substr(at + 1, keys.find('\n', at + 1) - at - 1).find(first), std::string::npos)
            << MDVIEW_KEYS[i].keys;
    }
    // Measures the text after each newline against 79 bytes, so that help fits a terminal of 80
    // columns. The at++ steps past the newline just found; without it the search would find the
    // same one forever.
    for (size_t at = 0; (at = r.out.find('\n', at)) != std::string::npos; at++) {
        size_t end = r.out.find('\n', at + 1);
        EXPECT_LE((end == std::string::npos ? r.out.size() : end) - at - 1, 79u) << r.out.substr(at + 1, 80);
    }
}

TEST(MdviewCommandLine, StandardInputIsShownAsTheFileWouldBe)
{
    TempRoot root;
    // The document goes to RAM: and not to T:, because the end of this test requires T: to be
    // empty.
    std::string file = root.write("RAM:doc.md", "# Piped\n\nA paragraph with `code` and a [link](#piped).\n");
    MdviewResult from_file = run_mdview(root, "--dump --width 500 '" + file + "'");
    // The redirection is part of the argument string, so the arguments have to pass through a
    // shell, which is also why the paths are in single quotes.
    MdviewResult piped = run_mdview(root, "--dump --width 500 - < '" + file + "'");
    ASSERT_EQ(from_file.code, 0) << from_file.err;
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.out, from_file.out);
    EXPECT_NE(piped.out.find("\"Piped\""), std::string::npos);

    std::string png = root.path() + "/piped.png";
    MdviewResult painted = run_mdview(root, "--png '" + png + "' - < '" + file + "'");
    EXPECT_EQ(painted.code, 0) << painted.err;
    // file_size throws when the file does not exist, so a picture that was never written fails
    // here too.
    EXPECT_GT(std::filesystem::file_size(png), 100u);

    // An empty input is an empty document, and the copies in T: are gone.
    MdviewResult empty = run_mdview(root, "--dump - < /dev/null");
    EXPECT_EQ(empty.code, 0) << empty.err;
    EXPECT_TRUE(std::filesystem::is_empty(root.host("T:")));
}

// mdview reading a pipe that stays open and silent, stopped by signals.
struct Reader {
    pid_t pid = -1;
    int feed = -1;  // the pipe's writing end, held open
};

Reader start_reader(const TempRoot &root) {
    int fds[2];
    Reader r;
    if (pipe(fds) != 0)
        return r;
    r.pid = fork();
    if (r.pid == 0) {
        dup2(fds[0], 0);
        close(fds[1]);
        int err = open((root.path() + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        setenv("AMIGA_ROOT", root.path().c_str(), 1);
        unsetenv("DISPLAY");
        execl(MDVIEW_PATH, MDVIEW_PATH, "--dump", "-", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    r.feed = fds[1];
    return r;
}

TEST(MdviewCommandLine, StandardInputCopyGoesWithEverySignalThatEndsTheRead)
{
    TempRoot root;
    struct Case {
        std::vector<int> signals;
        int code;    // exit code, or -signal
        const char *said;
    } const cases[] = {
        {{SIGINT}, 1, "mdview: ***Break\n"},
        {{SIGINT, SIGINT}, 1, nullptr},  // the second may end it first
        {{SIGTERM}, -SIGTERM, ""},
        {{SIGHUP}, -SIGHUP, ""},
        {{SIGQUIT}, -SIGQUIT, ""},
        {{SIGPIPE}, -SIGPIPE, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(strsignal(c.signals[0]) + std::string(" x") + std::to_string(c.signals.size()));
        Reader r = start_reader(root);
        ASSERT_GT(r.pid, 0);
        ASSERT_EQ(write(r.feed, "# Partial\n", 10), 10);
        // The copy exists once mdview has begun reading.
        for (int i = 0; i < 100 && std::filesystem::is_empty(root.host("T:")); i++)
            usleep(20000);
        ASSERT_FALSE(std::filesystem::is_empty(root.host("T:")));
        for (int sig : c.signals)
            kill(r.pid, sig);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 500 && !ended; i++)
            ended = waitpid(r.pid, &status, WNOHANG) == r.pid || (usleep(20000), false);
        if (!ended) {
            kill(r.pid, SIGKILL);
            waitpid(r.pid, &status, 0);
        }
        close(r.feed);
        EXPECT_TRUE(ended) << "still reading";
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        if (c.said) {
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(program_stderr(root.path() + "/stderr"), c.said);
        } else {
            EXPECT_TRUE(code == c.code || code == -SIGINT) << code;
        }
        EXPECT_TRUE(std::filesystem::is_empty(root.host("T:"))) << "the copy was left";
    }
}

TEST(MdviewCommandLine, MissingFileIsReportedBeforeTheDisplay)
{
    TempRoot root;
    struct Case {
        const char *args;
        const char *env;
    } const cases[] = {
        {"/nonexistent/file.md", ""},                    // a window, but no display
        {"--width 500 /nonexistent/file.md", ""},
        {"/nonexistent/file.md", "DISPLAY=:65000"},      // a display that is not there
    };
    // MDVIEW_PATH is spelled out only to reach the environment argument after it.
    for (const Case &c : cases) {
        MdviewResult r = run_mdview(root, c.args, MDVIEW_PATH, c.env);
        EXPECT_EQ(r.code, 1) << c.args;
        // The whole text is compared, so a display message before or after this line would fail
        // the test as well.
        EXPECT_EQ(r.err, "mdview: cannot open '/nonexistent/file.md': no such file\n") << c.args;
    }
}

// Started as SYS:Utilities/MultiView, mdview takes its file as link
// activation hands it over: an Amiga path.
TEST(MdviewCommandLine, AsTheFileViewerTheFileIsAnAmigaPath)
{
    TempRoot root;
    root.write("T:doc.md", "# Title\n");
    std::string viewer = root.path() + "/MultiView";
    std::filesystem::create_symlink(MDVIEW_PATH, viewer);
    struct Case {
        std::string file;
        int code;
        std::string err;  // a part of the message, "" for none
    } const cases[] = {
        {"T:doc.md", 0, ""},
        {"'" + host::from_host_path(root.host("T:doc.md")) + "'", 0, ""},
        {"'" + root.host("T:doc.md") + "'", 1, "': no such file\n"},  // a host path is not one
        {"NOSUCHVOLUME:doc.md", 1,
         "mdview: cannot open 'NOSUCHVOLUME:doc.md': not a path on a known volume\n"},
    };
    for (const Case &c : cases) {
        MdviewResult r = run_mdview(root, "--dump " + c.file, viewer);
        EXPECT_EQ(r.code, c.code) << c.file;
        EXPECT_EQ(r.err.empty(), c.err.empty()) << c.file;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Title") != std::string::npos, c.code == 0) << c.file;
    }
}

TEST(MdviewCommandLine, DisplayErrorsCarryTheProgramName)
{
    SKIP_WITHOUT_WINDOWS();
    TempRoot root;
    std::string file = root.write("RAM:doc.md", "# Hello\n");
    MdviewResult r = run_mdview(root, "'" + file + "'", MDVIEW_PATH, "DISPLAY=:65000");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("mdview: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(":65000"), std::string::npos) << r.err;
}

}  // namespace
