// Faces from the font folder: with diskfont.library answering nothing (as
// without fontconfig, and on the platform), characters the chain lacks come from
// the face files under FONTS:, and files there that are cut short or not faces
// are skipped.
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>

#include "diskfont/diskfont.h"
#include "fonts/folderfaces.h"
#include "host/host.h"
#include "support/temproot.h"
#include "text/utf8.h"
#include "ttf_support.h"

namespace {

std::string u8(uint32 c) {
    char buf[4];
    return std::string(buf, utf8_write_char(c, buf));
}

std::string file_part(const std::string &path) {
    size_t cut = path.find_last_of("/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A FONTS: of its own holding links to the system's faces for a few scripts
// (found through fontconfig before it is switched off) and files that only look
// like faces.
class FolderFacesTest : public TtfTest {
protected:
    void SetUp() override {
        TtfTest::SetUp();
        fonts = root.path() + "/Fonts";
        std::string ttf = fonts + "/_ttf", collections = fonts + "/opentype/cjk";
        ASSERT_EQ(system(("mkdir -p '" + ttf + "' '" + collections + "'").c_str()), 0);
        for (const char *face : {TTF_TEXT, TTF_MONO, TTF_EMOJI}) {
            std::string host;
            ASSERT_TRUE(host::to_host_path(face, host)) << face;
            ASSERT_EQ(symlink(host.c_str(), (ttf + "/" + file_part(face)).c_str()), 0) << face;
        }
        link_system_face(0x0915, ttf);        // Devanagari
        link_system_face(0x0E01, ttf);        // Thai
        link_system_face(0x4E2D, collections);  // CJK, a collection
        const std::string thai = system_face(0x0E01);
        std::ifstream in(thai, std::ios::binary);
        const std::string face((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(face.size(), 8192u);
        // Sorted before the real faces, so that they would be met first.
        write(ttf + "/AAA-cut-header.ttf", face.substr(0, 4096));
        write(ttf + "/AAB-cut-half.ttf", face.substr(0, face.size() / 2));
        write(ttf + "/AAC-text.ttf", "not a font at all\n");
        write(ttf + "/AAD-empty.TTF", "");
        write(fonts + "/README", "a file that is no face");
        old_fonts = host::assign_path("FONTS");
        host::set_assign("FONTS", fonts);
        host::set_fontconfig_absent(true);
        folder_faces_release();
    }
    void TearDown() override {
        host::set_fontconfig_absent(false);
        host::set_first_char_faces({});
        host::set_assign("FONTS", old_fonts);
        folder_faces_release();
        TtfTest::TearDown();
    }
    std::string system_face(uint32 code_point) {
        DiskfontIFace *idf = engine_diskfont(engine);
        char path[512];
        int32 index = 0;
        std::string host;
        EXPECT_TRUE(idf && idf->FindCharFace(code_point, FACEFAMILY_SANS, 0, path, sizeof path, &index));
        EXPECT_TRUE(host::to_host_path(path, host)) << path;
        return host;
    }
    void link_system_face(uint32 code_point, const std::string &folder) {
        const std::string face = system_face(code_point);
        ASSERT_EQ(symlink(face.c_str(), (folder + "/" + file_part(face)).c_str()), 0) << face;
        names[code_point] = file_part(face);
    }
    static void write(const std::string &path, const std::string &bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    TempRoot root;
    std::string fonts, old_fonts;
    std::map<uint32, std::string> names;  // code point -> file name of the face linked for it
};

}  // namespace

TEST_F(FolderFacesTest, CharactersTheChainLacksComeFromTheFolder) {
    const struct {
        const char *name;
        const char *primary;
        std::string text;
        uint32 script;  // the face linked for this code point draws it; 0 = none does
        int32 index;    // face index in its file
    } cases[] = {
        {"Devanagari", TTF_TEXT, "नमस्ते", 0x0915, 0},
        {"Thai", TTF_TEXT, "สวัสดี", 0x0E01, 0},
        {"Chinese, from a collection", TTF_TEXT, "中文字体", 0x4E2D, 0},
        {"Chinese in code: the collection's monospaced face", TTF_MONO, "中文字体", 0x4E2D, 5},
        {"Devanagari in code: no monospaced face has it", TTF_MONO, "नमस्ते", 0x0915, 0},
        {"unassigned", TTF_TEXT, u8(0x0378), 0, 0},
        {"private use", TTF_TEXT, u8(0xE000), 0, 0},
        {"last code point", TTF_TEXT, u8(0x10FFFD), 0, 0},
    };
    for (const auto &c : cases) {
        FaceChain *ch = chain_open(engine, c.primary, nullptr, TTF_EMOJI, 15);
        ASSERT_NE(ch, nullptr);
        std::string text = c.text;
        if (c.script == 0)
            for (int i = 0; i < 49; i++)
                text += c.text;
        std::vector<EmittedGlyph> glyphs = visible_glyphs(ch, text);
        ASSERT_FALSE(glyphs.empty()) << c.name;
        if (c.script == 0) {
            EXPECT_EQ(ch->count, 2) << c.name << ": no face was added";
            EXPECT_EQ(glyphs.size(), 50u) << c.name << ": one missing-glyph box each";
            for (const EmittedGlyph &g : glyphs)
                EXPECT_EQ(g.glyph->glyph_index, 0) << c.name;
            EXPECT_EQ(ch->char_faces.count, 1u) << c.name << ": the answer was kept";
        } else {
            ASSERT_EQ(ch->count, 3) << c.name;
            EXPECT_EQ(file_part(ch->path[2]), names[c.script]) << c.name;
            EXPECT_EQ(std::string(ch->path[2]).rfind("FONTS:", 0), 0u) << ch->path[2];
            EXPECT_EQ(ch->face_file[2]->index, c.index) << c.name;
            for (const EmittedGlyph &g : glyphs) {
                EXPECT_EQ(g.glyph->slot, 2) << c.name;
                EXPECT_NE(g.glyph->glyph_index, 0) << c.name << ": drawn, not a box";
            }
        }
        chain_free(ch);
    }
    // The chain's own three faces, one each for Devanagari and Thai and the
    // collection's ten; the files cut short, the text and the empty file are left out.
    EXPECT_EQ(folder_face_count(engine->library), 15u);
}

TEST_F(FolderFacesTest, DiskfontIsAskedFirstAndItsBrokenFacesAreSkipped) {
    TempRoot other;
    const std::string broken = other.write("T:broken.ttf", "not a font at all\n");
    host::set_first_char_faces({broken});
    std::vector<EmittedGlyph> glyphs = visible_glyphs(chain, "กขค");
    ASSERT_EQ(chain->count, 3);
    EXPECT_EQ(std::string(chain->path[2]), "FONTS:_ttf/" + names[0x0E01]);
    for (const EmittedGlyph &g : glyphs)
        EXPECT_NE(g.glyph->glyph_index, 0);

    // With fontconfig back, its face comes first: the same file by its host path.
    host::set_fontconfig_absent(false);
    host::set_first_char_faces({});
    chain_free(chain);
    chain = chain_open(engine, TTF_TEXT, nullptr, TTF_EMOJI, 15);
    visible_glyphs(chain, "กขค");
    ASSERT_EQ(chain->count, 3);
    EXPECT_EQ(std::string(chain->path[2]).rfind("HOST:", 0), 0u) << chain->path[2];
    EXPECT_EQ(file_part(chain->path[2]), names[0x0E01]);
}

TEST_F(FolderFacesTest, AFolderWithoutFacesAnswersNothing) {
    for (const char *folder : {"/Empty", "/Missing"}) {
        if (std::string(folder) == "/Empty")
            ASSERT_EQ(system(("mkdir -p '" + root.path() + folder + "'").c_str()), 0);
        host::set_assign("FONTS", root.path() + folder);
        folder_faces_release();
        char path[512];
        int32 index = -1;
        EXPECT_FALSE(folder_face_find(engine->library, 0x0E01, FACEFAMILY_SANS, 0, path, sizeof path,
                                      &index))
            << folder;
        EXPECT_EQ(folder_face_count(engine->library), 0u) << folder;
    }
}

TEST_F(FolderFacesTest, AnIndexShortOfMemoryIsBuiltAgainLater) {
    // A folder of the Thai face and the false ones, which keeps the sweep short.
    const std::string small = root.path() + "/Small";
    ASSERT_EQ(system(("mkdir -p '" + small + "' && cp -P '" + fonts + "'/_ttf/AA* '" + fonts + "/_ttf/" +
                      names[0x0E01] + "' '" + small + "'")
                         .c_str()),
              0);
    host::set_assign("FONTS", small);
    folder_faces_release();
    char path[512];
    int32 index = 0;
    auto ask = [&] {
        return folder_face_find(engine->library, 0x0E01, FACEFAMILY_SANS, 0, path, sizeof path, &index);
    };
    const long live = host::live_allocations(), start = host::allocation_requests();
    ASSERT_TRUE(ask());
    const long requests = host::allocation_requests() - start;
    folder_faces_release();
    ASSERT_EQ(host::live_allocations(), live);
    for (long n = 1; n <= requests; n++) {
        host::fail_allocation_after(n);
        BOOL found = ask();
        host::fail_allocation_after(0);
        if (found)
            EXPECT_EQ(file_part(path), names[0x0E01]) << "allocation " << n;
        else
            EXPECT_TRUE(ask()) << "allocation " << n << ": built again";
        EXPECT_EQ(file_part(path), names[0x0E01]) << "allocation " << n;
        folder_faces_release();
        EXPECT_EQ(host::live_allocations(), live) << "allocation " << n;
    }
}
