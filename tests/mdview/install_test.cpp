// The installed viewer: cmake --install into a temporary prefix gives a program
// that finds its system tree beside itself, says where it looked when the fonts
// are missing, and comes with a desktop entry that validates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "run_mdview.h"
#include "support/temproot.h"

namespace fs = std::filesystem;

namespace {

int shell(const std::string &command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fresh installation for each test, removed with it.
class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        std::string log = prefix_.path() + "/install.log";
        ASSERT_EQ(shell("cmake --install '" MD_BINARY_DIR "' --prefix '" + prefix() + "' >'" + log + "' 2>&1"), 0)
            << "cmake --install failed, see " << log;
    }
    std::string prefix() const { return prefix_.path() + "/prefix"; }
    std::string program() const { return prefix() + "/bin/mdview"; }
    std::string fonts() const { return prefix() + "/share/markdown-datatype/System/Fonts"; }

    TempRoot prefix_;
};

TEST_F(Installed, DesktopFilesAreInPlace)
{
    const char *const files[] = {
        "bin/mdview",
        "share/applications/mdview.desktop",
        "share/icons/hicolor/scalable/apps/mdview.svg",
        "share/icons/hicolor/48x48/apps/mdview.png",
        "share/man/man1/mdview.1",
#ifndef MD_WITHOUT_WINDOWS
        "share/man/man1/sorvanet.1",  // Sorvanet is a window program
#endif
        "share/bash-completion/completions/mdview",
        "share/markdown-datatype/System/Devs/DataTypes/markdown.dtd",
        "share/markdown-datatype/System/Fonts/_ttf/DejaVuSans.ttf",
    };
    for (const char *f : files)
        EXPECT_TRUE(fs::exists(prefix() + "/" + f)) << f;
    EXPECT_EQ(shell("desktop-file-validate '" + prefix() + "/share/applications/mdview.desktop'"), 0)
        << "desktop-file-validate (desktop-file-utils) failed or is missing";
    EXPECT_EQ(shell("bash -c \". '" + prefix() + "/share/bash-completion/completions/mdview'"
                    " && complete -p mdview\" >/dev/null"),
              0);
}

TEST_F(Installed, RendersWithItsOwnTreeAndNamesTheFolderWithoutFonts)
{
    TempRoot root;
    std::string doc = root.write("RAM:doc.md", "# Installed\n\nText.\n");
    MdviewResult built = run_mdview(root, "--dump '" + doc + "'");
    MdviewResult installed = run_mdview(root, "--dump '" + doc + "'", program());
    ASSERT_EQ(installed.code, 0) << installed.err;
    EXPECT_EQ(installed.out, built.out);

    // The installed tree without its font links: the build's tree must not
    // stand in for it.
    fs::remove_all(fonts() + "/_ttf");
    MdviewResult missing = run_mdview(root, "--png '" + root.path() + "/out.png' '" + doc + "'", program());
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("no usable font in '" + fonts() + "'"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(root.path() + "/out.png"));
}

// The uninstaller removes every file, link and folder the install wrote, also
// after a second install that found everything up to date; a file of the
// user's own stays, and with it the folders that hold it.
TEST_F(Installed, UninstallRemovesWhatTheInstallWrote)
{
    ASSERT_EQ(shell("cmake --install '" MD_BINARY_DIR "' --prefix '" + prefix() + "' >/dev/null 2>&1"), 0);
    std::ofstream(prefix() + "/share/applications/own.desktop") << "[Desktop Entry]\n";
    ASSERT_EQ(shell("cmake -P '" + prefix() + "/share/markdown-datatype/uninstall.cmake' >/dev/null"), 0);
    std::vector<std::string> left;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(prefix()))
        left.push_back(fs::relative(e.path(), prefix()).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"share", "share/applications", "share/applications/own.desktop"}));
}

// The window mode's module comes from the installed library folder: with a
// display that is not there it gets as far as FLTK's message, and without the
// module the program names the file it looked for there.
TEST_F(Installed, WindowModeLoadsTheInstalledModule)
{
    SKIP_WITHOUT_WINDOWS();
    TempRoot root;
    std::string doc = root.write("RAM:doc.md", "text\n");
    MdviewResult r = run_mdview(root, "'" + doc + "'", program(), "DISPLAY=:65000");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("mdview: Can't open display"), std::string::npos) << r.err;

    std::string module = prefix() + "/lib/markdown-datatype/mdview_window.so";
    ASSERT_TRUE(fs::remove(module));
    r = run_mdview(root, "'" + doc + "'", program(), "DISPLAY=:65000");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("mdview: cannot load the window module: " + module, 0), 0u) << r.err;
}

TEST(MdviewFonts, RelocatedSystemTreeWithoutFontsIsAnError)
{
    TempRoot root;
    fs::create_directories(root.path() + "/System/Fonts");
    // The class and its descriptor from the build's tree: the object's creation says what is missing.
    for (const char *dir : {"Classes", "Devs"})
        fs::create_directory_symlink(std::string(MD_BINARY_DIR) + "/System/" + dir, root.path() + "/System/" + dir);
    std::string doc = root.write("RAM:doc.md", "text\n");
    std::string png = "--png '" + root.path() + "/out.png'";
    for (const std::string &args : {std::string("--dump"), std::string("--bitmap --dump"), png}) {
        MdviewResult r = run_mdview(root, args + " '" + doc + "'");
        EXPECT_EQ(r.code, 1) << args;
        EXPECT_EQ(r.err.find("mdview: no usable font in '" + root.path() + "/System/Fonts'"), 0u) << r.err;
        EXPECT_TRUE(r.out.empty()) << args;
    }
}

}  // namespace
