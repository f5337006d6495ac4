// Amiga path mapping: volumes and assigns, parents, the current directory,
// and the guarantee that no path leaves the assign it names.
#include "dos/dos.h"
#include "host/host.h"
#include "support/ownpath.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test gets its own TempRoot, so expected host paths are built from root.path() and nothing
// depends on the real T: of the machine.
class Paths : public ::testing::Test {
protected:
    TempRoot root;
    // The folder T: maps to, without a trailing slash, so the tables below append parts that start
    // with one.
    std::string t() const { return root.path() + "/T"; }
};

TEST_F(Paths, MapsVolumesAssignsAndParents) {
    // A slash after a finished name only separates, but each further slash goes up one level. In
    // T:a//c the second slash drops a and leaves /c, while T:a/b//c drops b and leaves /a/c. T:/x
    // and T:a/// climb above the assign and are refused, as is any . or .. component. Odd bytes
    // such as a line feed or backslash pass through unchanged.
    struct Case {
        const char *amiga;
        const char *host;  // below T; null: refused
    } cases[] = {
        {"T:a/b", "/a/b"},     {"t:a", "/a"},          {"T:a/b/", "/a/b"},   {"T:a//c", "/c"},
        {"T:a/b//c", "/a/c"},  {"T:", ""},             {"T:/x", nullptr},    {"T:a/../x", nullptr},
        {"T:./x", nullptr},    {"T:..", nullptr},      {"T:a/.", nullptr},   {"NOSUCH:x", nullptr},
        {"T:a:b", nullptr},    {"T:a///", nullptr},    {"T:\xff\n\\ x", "/\xff\n\\ x"},
    };
    for (const auto &c : cases) {
        std::string host;
        bool ok = host::to_host_path(c.amiga, host);
        EXPECT_EQ(ok, c.host != nullptr) << c.amiga;
        // A refused path must leave host empty, so a caller that ignores the result gets no
        // partial path.
        EXPECT_EQ(host, c.host ? t() + c.host : "") << c.amiga;
    }
    // HOST: maps to the root of the host file system, so a slash right after the colon has no
    // parent to go to and is refused. Assign names match in any case.
    std::string host;
    EXPECT_TRUE(host::to_host_path("HOST:etc/hosts", host));
    EXPECT_EQ(host, "/etc/hosts");
    EXPECT_FALSE(host::to_host_path("HOST:/etc", host));
    EXPECT_TRUE(host::to_host_path("Env:x", host));
    EXPECT_EQ(host, root.path() + "/ENV/x");
    EXPECT_TRUE(host::to_host_path("fonts:_ttf/DejaVuSans.ttf", host));
    EXPECT_EQ(host, host::assign_path("FONTS") + "/_ttf/DejaVuSans.ttf");
}

// Texts shown to a host user name host files by their host paths.
TEST_F(Paths, HostVolumeWordsShownAsHostPaths) {
    // Only an upper-case HOST: that begins a word and maps to a path is replaced. NOTHOST:x fails
    // the first test and HOST:/etc the second, so both stay as they are, and HOST: alone becomes a
    // single slash.
    struct Case {
        const char *text, *shown;
    } cases[] = {
        {"is not there:\n\nHOST:tmp/docs/missing.md", "is not there:\n\n/tmp/docs/missing.md"},
        {"HOST:a and HOST:b/c", "/a and /b/c"},
        {"HOST:my docs/x.md", "/my docs/x.md"},
        {"T:x.md, HOST:/etc and NOTHOST:x", "T:x.md, HOST:/etc and NOTHOST:x"},
        {"host:etc HOST:", "host:etc /"},
        {"", ""},
        {" \n", " \n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(host::with_host_paths(c.text), c.shown) << c.text;
}

// Messages about files in assigns name the host folder beside the path.
TEST_F(Paths, AssignPathsShownWithTheirHostFolders) {
    const std::string env = root.path() + "/ENV", envarc = root.path() + "/ENVARC";
    // The note gives the folder holding the file, not the file itself, and goes before the closing
    // punctuation. HOST: paths are replaced instead of annotated, and words with a colon but no
    // known assign, such as 10:30, stay untouched.
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"Cannot write ENVARC:DataTypes/markdown.prefs.",
         "Cannot write ENVARC:DataTypes/markdown.prefs (" + envarc + "/DataTypes)."},
        {"ENV:a, ENV:", "ENV:a (" + env + "), ENV: (" + env + ")"},
        {"at 10:30 in NOSUCH:x and :x", "at 10:30 in NOSUCH:x and :x"},
        {"see HOST:tmp/x.", "see /tmp/x."},
        {"two\nlines", "two\nlines"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(host::with_host_folders(c.text), c.shown) << c.text;
}

TEST_F(Paths, RelativeToTheCurrentDirectory) {
    root.write("T:dir/sub/f", "x");
    BPTR dir = IDOS->Lock("T:dir/sub", SHARED_LOCK);
    ASSERT_NE(dir, ZERO);
    // CurrentDir hands back the previous lock, which has to be put back before dir is unlocked.
    BPTR old = IDOS->CurrentDir(dir);
    // Leading slashes climb from T:dir/sub: one gives T:dir, two give T: itself and a third would
    // leave the assign, so ///i is refused. A leading colon starts at the root of the current
    // volume, and an empty path is the current directory.
    struct Case {
        const char *amiga;
        const char *host;
    } cases[] = {
        {"f", "/dir/sub/f"}, {"/g", "/dir/g"}, {"//h", "/h"}, {"///i", nullptr},
        {":r", "/r"},        {"", "/dir/sub"}, {"../x", nullptr},
    };
    for (const auto &c : cases) {
        std::string host;
        bool ok = host::to_host_path(c.amiga, host);
        EXPECT_EQ(ok, c.host != nullptr) << c.amiga;
        if (c.host) {
            EXPECT_EQ(host, t() + c.host) << c.amiga;
        }
    }
    char name[256];
    ASSERT_TRUE(IDOS->NameFromLock(dir, name, sizeof name));
    EXPECT_STREQ(name, "T:dir/sub");
    // Getting dir back shows that the lookups above left the current directory alone.
    EXPECT_EQ(IDOS->CurrentDir(old), dir);
    IDOS->UnLock(dir);
}

// Paths made of separators, dots, colons and odd bytes never map outside T.
TEST_F(Paths, NoPathLeavesItsAssign) {
    // Slash and dot are listed twice to make parent steps and dot names more frequent. The array
    // has no terminating zero, so sizeof gives exactly the number of choices.
    const char alphabet[] = {'/', '/', '.', '.', ':', 'a', 'T', '\xff', ' ', '\\'};
    // A fixed seed makes a failing path come up again on the next run.
    std::mt19937 rng(7);
    int mapped = 0;
    for (int i = 0; i < 3000; i++) {
        std::string path = "T:";
        int len = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < len; k++)
            path += alphabet[rng() % sizeof alphabet];
        std::string host;
        if (!host::to_host_path(path, host))
            continue;
        mapped++;
        // The prefix alone would also accept T/../x, so the checks after it rule out dot
        // components.
        ASSERT_EQ(host.compare(0, t().size(), t()), 0) << path << " -> " << host;
        ASSERT_EQ(host.find("/./"), std::string::npos) << path;
        ASSERT_EQ(host.find("/../"), std::string::npos) << path;
        // A closing .. has no slash behind it and would slip past the search for /../ above.
        ASSERT_NE(host.substr(host.size() - 3), "/..") << path;
    }
    // Without this the test would also pass if every path were refused.
    EXPECT_GT(mapped, 100);
}

// ENVARC must not be taken for ENV with a rest of ARC. A path under no other assign falls back to
// HOST:, and .. is resolved before the assign is chosen, so T/a/../b gives T:b.
TEST_F(Paths, HostPathsConvertBack) {
    EXPECT_EQ(host::from_host_path(root.path() + "/T/a/b"), "T:a/b");
    EXPECT_EQ(host::from_host_path(root.path() + "/ENVARC"), "ENVARC:");
    EXPECT_EQ(host::from_host_path(host::assign_path("FONTS") + "/_ttf/x.ttf"), "FONTS:_ttf/x.ttf");
    EXPECT_EQ(host::from_host_path("/etc/hosts"), "HOST:etc/hosts");
    EXPECT_EQ(host::from_host_path(root.path() + "/T/a/../b"), "T:b");
}

TEST(Assigns, AmigaRootRelocatesTheWritableOnes) {
    std::string sys = host::assign_path("SYS");
    setenv("AMIGA_ROOT", "/tmp/some-root", 1);
    // Assigns are worked out again only on a reset, so the variable has to be set before this call
    // and removed before the next one.
    host::reset_assigns();
    EXPECT_EQ(host::assign_path("ENVARC"), "/tmp/some-root/ENVARC");
    EXPECT_EQ(host::assign_path("env"), "/tmp/some-root/ENV");
    EXPECT_EQ(host::assign_path("T"), "/tmp/some-root/T");
    EXPECT_EQ(host::assign_path("CLIPS"), "/tmp/some-root/Clips");
    EXPECT_EQ(host::assign_path("RAM"), "/tmp/some-root/RAM");
    // SYS and the folders below it hold the installed files, so they keep their place when the
    // writable assigns move.
    EXPECT_EQ(host::assign_path("SYS"), sys);
    EXPECT_EQ(host::assign_path("FONTS"), sys + "/Fonts");
    unsetenv("AMIGA_ROOT");
    host::reset_assigns();
    EXPECT_NE(host::assign_path("ENV"), "/tmp/some-root/ENV");
    EXPECT_EQ(host::assign_path("LOCALE"), sys + "/Locale");
}

// The environment of a session without a runtime folder (su, cron, ssh without
// a login), its shared temporary folder and home in a fresh folder.
class NoRuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it must be an array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/md-assigns-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base = tmpl;
        fs::create_directory(base + "/home");
        const char *home = std::getenv("HOME");
        // The value is copied because setenv below may invalidate the pointer from getenv.
        old_home = home ? home : "";
        for (const char *name : {"AMIGA_ROOT", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            unsetenv(name);
        setenv("TMPDIR", base.c_str(), 1);
        setenv("HOME", (base + "/home").c_str(), 1);
        // The user id is part of the name, so users sharing one temporary folder get separate
        // fallbacks: id 1000 ends in -1000.
        fallback = base + "/markdown-datatype-" + std::to_string(getuid());
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        unsetenv("XDG_RUNTIME_DIR");
        setenv("HOME", old_home.c_str(), 1);
        // The reset follows the changes to the environment so that later tests don't keep assigns
        // pointing into the folder removed below.
        host::reset_assigns();
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    std::string base, fallback, old_home;
};

TEST_F(NoRuntimeFolder, TheFallbackIsMadeForThisUserAlone) {
    host::reset_assigns();
    EXPECT_EQ(host::assign_path("ENV"), fallback + "/markdown-datatype/ENV");
    EXPECT_EQ(host::assign_path("CLIPS"), fallback + "/markdown-datatype/Clips");
    EXPECT_EQ(host::assign_path("ENVARC"), base + "/home/.config/markdown-datatype/ENVARC");
    EXPECT_EQ(host::assign_path("T"), base + "/home/.cache/markdown-datatype/T");
    ASSERT_TRUE(IDOS->SetVar("DataTypes/markdown.prefs", "FONTSIZE=20\n", -1, GVF_GLOBAL_ONLY));
    // The mask drops the set-id and sticky bits, which a folder may inherit from its parent, and
    // keeps the nine access bits.
    auto perms = [](const std::string &p) { return fs::status(p).permissions() & fs::perms::all; };
    EXPECT_EQ(perms(fallback), fs::perms(0700));
    EXPECT_EQ(perms(fallback + "/markdown-datatype/ENV"), fs::perms(0700));
    EXPECT_EQ(perms(fallback + "/markdown-datatype/ENV/DataTypes/markdown.prefs"), fs::perms(0600));

    // A runtime folder counts only when it is as private.
    std::string runtime = base + "/run";
    fs::create_directory(runtime);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    for (mode_t mode : {0755, 0700}) {
        // chmod sets the mode exactly, whatever the umask made of the new folder. With 0755 ENV:
        // stays in the fallback, with 0700 it moves to the runtime folder.
        chmod(runtime.c_str(), mode);
        host::reset_assigns();
        EXPECT_EQ(host::assign_path("ENV"), (mode == 0700 ? runtime : fallback) + "/markdown-datatype/ENV");
    }
}

TEST_F(NoRuntimeFolder, AFallbackFolderThatIsNotOursAloneIsRefused) {
    std::string mine = base + "/mine";
    struct Case {
        const char *name;
        std::function<bool()> plant;  // false: cannot be made here
        const char *reason;
    } const cases[] = {
        {"open to others", [&] { return mkdir(fallback.c_str(), 0755) == 0 && chmod(fallback.c_str(), 0755) == 0; },
         "is open to other users (mode 0755)"},
        {"another user's",
         [&] { return geteuid() == 0 && mkdir(fallback.c_str(), 0700) == 0 && chown(fallback.c_str(), 65534, 65534) == 0; },
         "belongs to another user"},
        {"a link", [&] { return mkdir(mine.c_str(), 0700) == 0 && symlink(mine.c_str(), fallback.c_str()) == 0; },
         "is not a folder"},
        {"a file", [&] { std::ofstream(fallback) << "x"; return true; }, "is not a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Removing a link leaves its target in place, so mine is removed separately.
        fs::remove_all(fallback, ec);
        fs::remove_all(mine, ec);
        if (!c.plant()) {
            ADD_FAILURE() << "cannot plant the folder";
            continue;
        }
        // Settings planted where ENV: would be.
        std::string planted = (fs::is_directory(fallback) ? fallback : mine) + "/markdown-datatype/ENV/DataTypes";
        // is_directory follows links, so the link case plants its settings through the link. For
        // the plain file they go to mine, and create_directories makes it.
        fs::create_directories(planted, ec);
        std::ofstream(planted + "/markdown.prefs") << "FONTSIZE=40\nRUNLINKS=always\n";
        host::reset_assigns();
        // Capture starts after the reset, so the notice has to come from the first use of the
        // assigns below.
        testing::internal::CaptureStderr();
        char buf[64];
        // The planted FONTSIZE=40 must not be found, and neither writing to ENV: nor mapping
        // CLIPS:, which shares the fallback, may succeed.
        EXPECT_EQ(IDOS->GetVar("DataTypes/markdown.prefs", buf, sizeof buf, GVF_GLOBAL_ONLY), -1);
        EXPECT_FALSE(IDOS->SetVar("x", "y", 1, GVF_GLOBAL_ONLY));
        std::string host;
        EXPECT_FALSE(host::to_host_path("CLIPS:0", host));
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("ENV: is not used: " + fallback + " " + c.reason), std::string::npos) << said;
        EXPECT_TRUE(host::to_host_path("ENVARC:x", host));  // the home's folders are still used
    }
}

TEST(Assigns, DeviceListShowsAssignsVolumesAndDevices) {
    auto names = [](uint32 flags) {
        std::string out;
        DosList *dl = IDOS->LockDosList(flags | LDF_READ);
        // NextDosEntry continues from the entry it is given and ends with null. The list is then
        // unlocked by its flags, which must be those used to lock it.
        while ((dl = IDOS->NextDosEntry(dl, flags)))
            out += std::string(dl->dol_Name) + ",";
        IDOS->UnLockDosList(flags | LDF_READ);
        return out;
    };
    TempRoot root;
    OwnPath path(root.path() + "/bin");
    // URL is missing until an xdg-open can be found, and the list notices the new script without a
    // reset.
    EXPECT_EQ(names(LDF_DEVICES), "NIL,");
    path.script("xdg-open", "exit 0");  // the URL device stands for the desktop's opener
    EXPECT_EQ(names(LDF_DEVICES), "NIL,URL,");
    EXPECT_EQ(names(LDF_VOLUMES), "HOST,");
    std::string assigns = names(LDF_ASSIGNS);
    // The comma in each search text keeps ENVARC from passing for ENV.
    for (const char *a : {"SYS,", "FONTS,", "ENV,", "ENVARC,", "T,", "PROGDIR,"})
        EXPECT_NE(assigns.find(a), std::string::npos) << a;
}

}  // namespace
