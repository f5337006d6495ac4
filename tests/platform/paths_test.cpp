// Amiga path mapping: volumes and assigns, parents, the current directory,
// and the guarantee that no path leaves the assign it names.
#include "dos/dos.h"
#include "host/host.h"
#include "support/ownpath.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

class Paths : public ::testing::Test {
protected:
    TempRoot root;
    std::string t() const { return root.path() + "/T"; }
};

TEST_F(Paths, MapsVolumesAssignsAndParents) {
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
        EXPECT_EQ(host, c.host ? t() + c.host : "") << c.amiga;
    }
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
    BPTR old = IDOS->CurrentDir(dir);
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
    EXPECT_EQ(IDOS->CurrentDir(old), dir);
    IDOS->UnLock(dir);
}

// Paths made of separators, dots, colons and odd bytes never map outside T.
TEST_F(Paths, NoPathLeavesItsAssign) {
    const char alphabet[] = {'/', '/', '.', '.', ':', 'a', 'T', '\xff', ' ', '\\'};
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
        ASSERT_EQ(host.compare(0, t().size(), t()), 0) << path << " -> " << host;
        ASSERT_EQ(host.find("/./"), std::string::npos) << path;
        ASSERT_EQ(host.find("/../"), std::string::npos) << path;
        ASSERT_NE(host.substr(host.size() - 3), "/..") << path;
    }
    EXPECT_GT(mapped, 100);
}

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
    host::reset_assigns();
    EXPECT_EQ(host::assign_path("ENVARC"), "/tmp/some-root/ENVARC");
    EXPECT_EQ(host::assign_path("env"), "/tmp/some-root/ENV");
    EXPECT_EQ(host::assign_path("T"), "/tmp/some-root/T");
    EXPECT_EQ(host::assign_path("CLIPS"), "/tmp/some-root/Clips");
    EXPECT_EQ(host::assign_path("RAM"), "/tmp/some-root/RAM");
    EXPECT_EQ(host::assign_path("SYS"), sys);
    EXPECT_EQ(host::assign_path("FONTS"), sys + "/Fonts");
    unsetenv("AMIGA_ROOT");
    host::reset_assigns();
    EXPECT_NE(host::assign_path("ENV"), "/tmp/some-root/ENV");
    EXPECT_EQ(host::assign_path("LOCALE"), sys + "/Locale");
}

TEST(Assigns, DeviceListShowsAssignsVolumesAndDevices) {
    auto names = [](uint32 flags) {
        std::string out;
        DosList *dl = IDOS->LockDosList(flags | LDF_READ);
        while ((dl = IDOS->NextDosEntry(dl, flags)))
            out += std::string(dl->dol_Name) + ",";
        IDOS->UnLockDosList(flags | LDF_READ);
        return out;
    };
    TempRoot root;
    OwnPath path(root.path() + "/bin");
    EXPECT_EQ(names(LDF_DEVICES), "NIL,");
    path.script("xdg-open", "exit 0");  // the URL device stands for the desktop's opener
    EXPECT_EQ(names(LDF_DEVICES), "NIL,URL,");
    EXPECT_EQ(names(LDF_VOLUMES), "HOST,");
    std::string assigns = names(LDF_ASSIGNS);
    for (const char *a : {"SYS,", "FONTS,", "ENV,", "ENVARC,", "T,", "PROGDIR,"})
        EXPECT_NE(assigns.find(a), std::string::npos) << a;
}

}  // namespace
