// The window comforts' pieces that need no window: every key of the F1 list
// is in the manual's KEYS section, drops name local files only, the kept
// window size survives a run and ignores a broken file, and the jump list goes
// back and forward in order and stays bounded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/mdview/droplist.h"
#include "apps/mdview/jumps.h"
#include "apps/mdview/keys.h"
#include "support/temproot.h"
#include "apps/mdview/winsize.h"
#include "support/fixtures.h"

namespace {

TEST(MdviewKeys, ManualListsEveryKeyOfTheWindow) {
    std::string manual = read_file(MD_SOURCE_DIR "/apps/mdview/data/mdview.1");
    size_t keys = manual.find("\n.SH KEYS\n");
    ASSERT_NE(keys, std::string::npos) << "no KEYS section";
    // The search for the next heading starts one past this one, or it would find KEYS itself. If
    // KEYS is the last section, find gives npos and substr runs to the end of the manual.
    std::string section = manual.substr(keys, manual.find("\n.SH ", keys + 1) - keys);
    ASSERT_GT(MDVIEW_KEY_COUNT, 10u);
    for (size_t i = 0; i < MDVIEW_KEY_COUNT; i++)
        EXPECT_NE(section.find("\n.B " + std::string(MDVIEW_KEYS[i].keys) + "\n"), std::string::npos)
            << MDVIEW_KEYS[i].keys;
}

// Entries are taken in order and the first that names a local file wins, so comment lines and web
// addresses are passed over. Escapes are decoded, %20 giving a space, while a cut-off escape or an
// encoded zero byte gives an empty path.
TEST(MdviewDrop, FirstLocalFileOfTheList) {
    struct Case {
        const char *drop, *path;
    } cases[] = {
        {"file:///home/a/notes.md\r\n", "/home/a/notes.md"},
        {"file:///home/a/my%20notes.md", "/home/a/my notes.md"},
        {"file://localhost/tmp/x.md\n", "/tmp/x.md"},
        {"# a comment\r\nfile:///first.md\r\nfile:///second.md\r\n", "/first.md"},
        {"/plain/path.md", "/plain/path.md"},
        {"https://example.org/notes.md\r\nfile:///local.md", "/local.md"},
        {"file://otherhost/share/notes.md", ""},  // another machine's file
        {"file:///broken%2", ""},
        {"file:///nul%00byte.md", ""},
        {"some dragged text", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dropped_path(c.drop), c.path) << c.drop;
}

// Steps on a jump list: 'j' jumps away from the row, 'b' and 'f' go back and
// forward from it and expect the row given, or nothing (-1).
struct JumpStep {
    char op;
    int row, expect;
};

TEST(MdviewJumps, BackAndForwardRetraceTheJumps) {
    const struct {
        const char *title;
        std::vector<JumpStep> steps;
    } cases[] = {
        {"nothing yet", {{'b', 5, -1}, {'f', 5, -1}}},
        {"back twice, forward twice",
         {{'j', 0, 0}, {'j', 10, 0}, {'b', 20, 10}, {'b', 10, 0}, {'b', 0, -1}, {'f', 0, 10}, {'f', 10, 20}, {'f', 20, -1}}},
        {"a new jump ends the way forward", {{'j', 0, 0}, {'b', 30, 0}, {'j', 0, 0}, {'f', 7, -1}, {'b', 7, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        JumpList jumps;
        for (const JumpStep &s : c.steps) {
            if (s.op == 'j') {
                jumps.jumped(s.row);
                continue;
            }
            int row = -1;
            bool went = s.op == 'b' ? jumps.back(s.row, row) : jumps.forward(s.row, row);
            EXPECT_EQ(went ? row : -1, s.expect) << s.op << " from " << s.row;
        }
    }
}

TEST(MdviewJumps, ManyJumpsKeepOnlyTheNewest) {
    JumpList jumps;
    const int many = 100000;
    for (int i = 0; i < many; i++)
        jumps.jumped(i);
    int row = -1, steps = 0, last = -1;
    while (jumps.back(0, row)) {
        EXPECT_EQ(row, many - 1 - steps);
        last = row;
        steps++;
    }
    EXPECT_EQ(steps, int(JUMPS_MAX));
    EXPECT_EQ(last, many - int(JUMPS_MAX));
    for (steps = 0; jumps.forward(0, row); steps++) {
    }
    EXPECT_EQ(steps, int(JUMPS_MAX)) << "the way forward is bounded too";
}

// Swaps XDG_CONFIG_HOME for the length of one test. The variable belongs to the whole process, so
// TearDown has to put it back for the tests that follow.
class WindowSizeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char *old = getenv("XDG_CONFIG_HOME");
        // A variable that was set but empty differs from one that was not set, and old_ alone
        // could not tell them apart.
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("XDG_CONFIG_HOME", (root_.path() + "/config").c_str(), 1);
    }
    void TearDown() override {
        if (had_)
            setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    std::string file() const { return root_.path() + "/config/mdview/window"; }

    TempRoot root_;
    bool had_ = false;
    std::string old_;
};

TEST_F(WindowSizeTest, KeptInTheViewersOwnConfigFolder) {
    int w = 800, h = 600;
    EXPECT_FALSE(load_window_size(w, h));
    save_window_size(640, 480);
    EXPECT_EQ(read_file(file()), "640 480\n");
    EXPECT_TRUE(load_window_size(w, h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

TEST_F(WindowSizeTest, BrokenFileLeavesTheDefault) {
    save_window_size(1, 1);  // makes the folder
    for (const char *text : {"", "wide tall\n", "0 480\n", "640 -1\n", "99999 480\n"}) {
        std::ofstream(file()) << text;
        int w = 800, h = 600;
        EXPECT_FALSE(load_window_size(w, h)) << text;
        EXPECT_EQ(w, 800);
        EXPECT_EQ(h, 600);
    }
    // A FIFO with a writer that never writes is no size, and no wait.
    unlink(file().c_str());
    ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
    int writer = open(file().c_str(), O_RDWR);
    int w = 800, h = 600;
    EXPECT_FALSE(load_window_size(w, h));
    close(writer);
}

}  // namespace
