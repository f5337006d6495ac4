// What mdview loads: the headless modes never the window module, FLTK or X11,
// nor OpenSSL for a document without web pictures, nor a picture decoder's
// library before a picture of its kind, nor HarfBuzz before a text that needs
// shaping; the window mode the module from beside the stand-in library it runs
// with.
#include <gtest/gtest.h>

#include <string>

#include "run_mdview.h"
#include "support/fixtures.h"
#include "support/temproot.h"

namespace {

// The sanitizer builds map libjpeg at start (platform/CMakeLists.txt).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool JPEG_AT_START = true;
#else
constexpr bool JPEG_AT_START = false;
#endif

bool mapped_at_start(const std::string &library) { return JPEG_AT_START && library == "libjpeg"; }

// The files the dynamic loader mapped during the run, as LD_DEBUG lists them.
std::string loaded_files(const MdviewResult &r) {
    std::string files;
    size_t at = 0;
    while ((at = r.err.find("file=", at)) != std::string::npos) {
        size_t end = r.err.find_first_of(" \n", at);
        files += r.err.substr(at + 5, end - at - 5) + "\n";
        at = end;
    }
    return files;
}

TEST(MdviewLoading, HeadlessModesLoadNoWindowOrTlsLibraries)
{
    TempRoot root;
    std::string doc = root.write("RAM:doc.md", "# Title\n\nText, \u00e9t\u00e9 \u2014 \u2713 \u21d2 \u2605.\n");
    const std::string modes[] = {"--version", "--dump '" + doc + "'",
                                 "--png '" + root.path() + "/out.png' '" + doc + "'"};
    for (const std::string &args : modes) {
        MdviewResult r = run_mdview(root, args, MDVIEW_PATH, "LD_DEBUG=files");
        ASSERT_EQ(r.code, 0) << args << "\n" << r.err;
        std::string files = loaded_files(r);
        EXPECT_NE(files.find("libamiga.so"), std::string::npos) << files;
        for (const char *unused : {"mdview_window.so", "libfltk", "libX11", "libXft", "libfontconfig", "libssl",
                                   "libcrypto", "libjpeg", "libgif", "libwebp", "libharfbuzz"})
            if (!mapped_at_start(unused))
                EXPECT_EQ(files.find(unused), std::string::npos) << args << " loads " << unused;
    }
}

// A picture maps its own decoder's library and no other, and is drawn.
TEST(MdviewLoading, PictureDecoderLibrariesLoadWithTheFirstPictureOfTheirKind)
{
    TempRoot root;
    const struct {
        const char *picture, *library;
    } cases[] = {{"grey.jpg", "libjpeg"}, {"transparent.gif", "libgif"}, {"alpha.webp", "libwebp"}};
    for (const auto &c : cases) {
        root.write(std::string("RAM:") + c.picture, read_file(std::string(MD_FIXTURES) + "/pictures/" + c.picture));
        std::string doc = root.write("RAM:doc.md", std::string("![p](") + c.picture + ")\n");
        MdviewResult r = run_mdview(root, "--dump --wait 0 '" + doc + "'", MDVIEW_PATH, "LD_DEBUG=files");
        ASSERT_EQ(r.code, 0) << c.picture << "\n" << r.err;
        EXPECT_NE(r.out.find("\"images\":[{\"height\":"), std::string::npos) << c.picture << " not drawn";
        std::string files = loaded_files(r);
        for (const auto &other : cases)
            EXPECT_EQ(files.find(other.library) != std::string::npos,
                      other.library == c.library || mapped_at_start(other.library))
                << c.picture << " and " << other.library << "\n" << files;
    }
}

// Arabic needs the shaper, and HarfBuzz is loaded for it (the shaping itself is
// held against hb-shape in tests/fonts).
TEST(MdviewLoading, HarfBuzzLoadsWithTheFirstTextThatNeedsShaping)
{
    TempRoot root;
    std::string doc = root.write("RAM:doc.md", "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\n");
    MdviewResult r = run_mdview(root, "--dump '" + doc + "'", MDVIEW_PATH, "LD_DEBUG=files");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(loaded_files(r).find("libharfbuzz"), std::string::npos) << loaded_files(r);
}

TEST(MdviewLoading, WindowModeLoadsTheModuleBesideTheStandInLibrary)
{
    SKIP_WITHOUT_WINDOWS();
    TempRoot root;
    std::string doc = root.write("RAM:doc.md", "text\n");
    // A display that is not there: the module is loaded, then FLTK gives up.
    MdviewResult r = run_mdview(root, "'" + doc + "'", MDVIEW_PATH, "DISPLAY=:65000 LD_DEBUG=files");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("mdview: Can't open display"), std::string::npos) << r.err;
    EXPECT_NE(loaded_files(r).find(MD_BINARY_DIR "/platform/mdview_window.so\n"), std::string::npos)
        << loaded_files(r);
}

}  // namespace
