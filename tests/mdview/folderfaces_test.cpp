// mdview without fontconfig (as on the platform): the faces for the scripts the
// text face lacks come from the font folder, past files there that are cut
// short or are no faces, and the page is the one fontconfig's faces give.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "diskfont/diskfont.h"
#include "exec/exec.h"
#include "host/host.h"
#include "run_mdview.h"

namespace fs = std::filesystem;

namespace {

std::string bytes_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The host file of the face the stand-in offers first for the character.
std::string system_face(uint32 code_point) {
    Library *base = IExec->OpenLibrary("diskfont.library", 53);
    auto *diskfont = base ? reinterpret_cast<DiskfontIFace *>(IExec->GetInterface(base, "main", 1, nullptr))
                          : nullptr;
    char path[512];
    int32 index = 0;
    std::string host;
    if (diskfont && diskfont->FindCharFace(code_point, FACEFAMILY_SANS, 0, path, sizeof path, &index))
        host::to_host_path(path, host);
    if (diskfont)
        IExec->DropInterface(&diskfont->Data);
    IExec->CloseLibrary(base);
    return host;
}

}  // namespace

TEST(MdviewFolderFaces, APageWithoutFontconfigDrawsFromTheFontFolder) {
    TempRoot root;
    // SYS: of its own: the build's system tree but for Fonts, whose _ttf holds
    // the tree's faces, a face for each script of the page and two false faces.
    const fs::path sys = host::assign_path("SYS"), own = root.path() + "/System";
    const fs::path ttf = own / "Fonts" / "_ttf";
    fs::create_directories(ttf);
    for (const auto &entry : fs::directory_iterator(sys))
        if (entry.path().filename() != "Fonts")
            fs::create_directory_symlink(entry.path(), own / entry.path().filename());
    for (const auto &entry : fs::directory_iterator(sys / "Fonts" / "_ttf"))
        fs::create_symlink(fs::canonical(entry.path()), ttf / entry.path().filename());
    std::vector<fs::path> scripts;
    for (uint32 code_point : {0x0915u, 0x0E01u, 0x4E2Du}) {
        const std::string face = system_face(code_point);
        ASSERT_FALSE(face.empty()) << std::hex << code_point;
        scripts.push_back(ttf / fs::path(face).filename());
        fs::create_symlink(face, scripts.back());
    }
    const std::string thai = bytes_of(fs::canonical(scripts[1]));
    std::ofstream(ttf / "AA-cut.ttf", std::ios::binary) << thai.substr(0, thai.size() / 2);
    std::ofstream(ttf / "AB-text.ttf") << "not a font at all\n";

    const std::string doc = root.write("T:doc.md", "नमस्ते दुनिया\n\nสวัสดีชาวโลก\n\n你好世界\n");
    auto page = [&](const std::string &env, const std::string &name) {
        const std::string out = root.path() + "/" + name + ".png";
        MdviewResult r = run_mdview(root, "--png '" + out + "' --width 300 --height 120 '" + doc + "'",
                                    MDVIEW_PATH, env);
        EXPECT_EQ(r.code, 0) << r.err;
        return bytes_of(out);
    };
    const std::string desktop = page("", "desktop");
    ASSERT_FALSE(desktop.empty());
    EXPECT_EQ(page("AMIGA_NO_FONTCONFIG=1", "folder"), desktop);
    for (const fs::path &face : scripts)
        fs::remove(face);
    EXPECT_NE(page("AMIGA_NO_FONTCONFIG=1", "boxes"), desktop) << "drawn without the script faces";
    EXPECT_EQ(page("", "fontconfig"), desktop) << "fontconfig gave the faces of the first page";
}
