// mdview --png as a user runs it: option errors, unreadable input, unwritable
// output, and the size of the pictures it writes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include "run_mdview.h"
#include "support/temproot.h"
#include "support/fixtures.h"

namespace {

// Width and height from a PNG file's header, {0, 0} when it is none.
std::pair<long, long> png_size(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[24] = {};
    in.read(reinterpret_cast<char *>(h), sizeof h);
    if (!in || h[1] != 'P' || h[2] != 'N' || h[3] != 'G' || std::string((char *)h + 12, 4) != "IHDR")
        return {0, 0};
    auto be = [&](int at) { return (long)h[at] << 24 | h[at + 1] << 16 | h[at + 2] << 8 | h[at + 3]; };
    return {be(16), be(20)};
}

// The RGB pixels of a PNG file as libpng decodes them, empty when it cannot.
std::vector<uint8_t> decoded(const std::string &path, png_uint_32 &width, png_uint_32 &height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> pixels;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return pixels;
    image.format = PNG_FORMAT_RGB;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) || image.warning_or_error)
        pixels.clear();
    width = image.width;
    height = image.height;
    return pixels;
}

class PngTest : public ::testing::Test {
protected:
    std::string doc(const std::string &content) { return root.write("T:doc.md", content); }
    std::string out() const { return root.path() + "/out.png"; }
    TempRoot root;
};

TEST_F(PngTest, BadArguments) {
    std::string file = doc("# Hi\n");
    struct Case {
        std::string args;
        const char *message;
    } const cases[] = {
        {"--png", "needs an argument"},
        {"--png o.png", "no FILE"},
        {"'" + file + "'", "give --dump or --png"},
        {"--png o.png --dump '" + file + "'", "either --dump or --png"},
        {"--png o.png --height 0 '" + file + "'", "invalid height"},
        {"--png o.png --height 20000 '" + file + "'", "invalid height"},
        {"--png o.png --width 20000 '" + file + "'", "invalid width"},
        {"--png o.png --depth 16 '" + file + "'", "invalid depth"},
        {"--png o.png --top -1 '" + file + "'", "invalid top row"},
        {"--png o.png --top 2 --full '" + file + "'", "either --top or --full"},
        {"--dump --full '" + file + "'", "go with --png"},
    };
    for (const Case &c : cases) {
        MdviewResult r = run_mdview(root, c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST_F(PngTest, UnreadableInputAndUnwritableOutput) {
    MdviewResult missing = run_mdview(root, "--png '" + out() + "' /nonexistent/file.md");
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("cannot open '/nonexistent/file.md'"), std::string::npos)
        << missing.err;
    EXPECT_FALSE(file_exists(out()));

    std::string file = doc("text\n");
    MdviewResult unwritable = run_mdview(root, "--png /nonexistent/dir/out.png '" + file + "'");
    EXPECT_EQ(unwritable.code, 1);
    EXPECT_NE(unwritable.err.find("cannot write '/nonexistent/dir/out.png'"), std::string::npos)
        << unwritable.err;
}

TEST_F(PngTest, FullDeviceIsAWriteErrorAndStaysInPlace) {
    // A private node of the full device: a broken check removes only this one.
    std::string full = root.path() + "/full";
    if (mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make a device node here";
    std::string file = doc("# Title\n\ntext\n");
    for (const char *mode : {"", "--full "}) {
        MdviewResult r = run_mdview(root, std::string("--png '") + full + "' " + mode + "'" + file + "'");
        EXPECT_EQ(r.code, 1) << mode;
        EXPECT_NE(r.err.find("cannot write '" + full + "'"), std::string::npos) << r.err;
        EXPECT_TRUE(file_exists(full)) << "the device is not removed";
    }
}

TEST_F(PngTest, PageSizes) {
    std::string file = doc("# Title\n\nSome *text*, `code` and a [link](x).\n");
    struct Case {
        std::string options;
        long width, height;
    } const cases[] = {
        {"", 800, 600},
        {"--width 321 --height 123", 321, 123},
        {"--width 1 --height 1", 1, 1},
        {"--depth 8 --bitmap --height 50", 800, 50},
        {"--top 100000", 800, 600},
    };
    for (const Case &c : cases) {
        remove(out().c_str());
        MdviewResult r = run_mdview(root, "--png '" + out() + "' " + c.options + " '" + file + "'");
        ASSERT_EQ(r.code, 0) << c.options << ": " << r.err;
        EXPECT_EQ(png_size(out()), std::make_pair(c.width, c.height)) << c.options;
    }
}

TEST_F(PngTest, FullDocumentIsEveryRowTall) {
    // Long enough to be painted in several strips.
    std::string text = "# A long document\n\n";
    for (int i = 0; i < 400; i++)
        text += "Paragraph " + std::to_string(i) + " with a few words.\n\n";
    std::string file = doc(text);
    for (const char *fonts : {"--bitmap", ""}) {
        SCOPED_TRACE(*fonts ? "bitmap fonts" : "TrueType");
        MdviewResult dump = run_mdview(root, std::string("--dump --width 500 ") + fonts + " '" + file + "'");
        ASSERT_EQ(dump.code, 0) << dump.err;
        nlohmann::json j = nlohmann::json::parse(dump.out);
        long rows = (long)j["rows"].size(), line = j["line_height"];
        MdviewResult r = run_mdview(root, "--png '" + out() + "' --full --width 500 " + fonts + " '" + file + "'");
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(png_size(out()), std::make_pair(500L, rows * line));
        EXPECT_GT(rows * line, 4096);
    }

    MdviewResult empty = run_mdview(root, "--png '" + out() + "' --full '" + doc("") + "'");
    ASSERT_EQ(empty.code, 0) << empty.err;
    EXPECT_EQ(png_size(out()).first, 800);
    EXPECT_GT(png_size(out()).second, 0) << "one blank row";
}

// Pages cut from --full: many bands of a few megabytes; rows of 3 x 11,000
// bytes, farther apart than deflate can look back, packed in bands on threads.
TEST_F(PngTest, FullPictureDecodesToThePagesPixels) {
    struct Case {
        const char *title;
        int paragraphs, width, height;
        std::vector<long> tops;
    };
    const Case cases[] = {{"Bands", 300, 400, 300, {0, 211, 517}}, {"Wide", 60, 11000, 120, {0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        std::string text = std::string("# ") + c.title + "\n\n";
        for (int i = 0; i < c.paragraphs; i++)
            text += "Paragraph " + std::to_string(i) + " with *a few* words and `code`.\n\n";
        std::string file = doc(text);
        std::string width = " --width " + std::to_string(c.width) + " '" + file + "'";
        std::string full = root.path() + "/full.png";
        MdviewResult r = run_mdview(root, "--png '" + full + "' --full" + width);
        ASSERT_EQ(r.code, 0) << r.err;
        png_uint_32 fw = 0, fh = 0;
        std::vector<uint8_t> whole = decoded(full, fw, fh);
        ASSERT_FALSE(whole.empty()) << "libpng reads the picture";
        ASSERT_EQ(fw, png_uint_32(c.width));
        ASSERT_GT(size_t(fw) * fh * 3, size_t(4) << 20);
        MdviewResult dump = run_mdview(root, "--dump" + width);
        long line = nlohmann::json::parse(dump.out)["line_height"];
        for (long top : c.tops) {
            MdviewResult page = run_mdview(root, "--png '" + out() + "' --height " + std::to_string(c.height) +
                                                     " --top " + std::to_string(top) + width);
            ASSERT_EQ(page.code, 0) << page.err;
            png_uint_32 pw = 0, ph = 0;
            std::vector<uint8_t> pixels = decoded(out(), pw, ph);
            ASSERT_EQ(pixels.size(), size_t(c.width) * size_t(c.height) * 3);
            size_t at = size_t(top * line) * size_t(c.width) * 3;
            ASSERT_LE(at + pixels.size(), whole.size());
            EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), whole.begin() + long(at)))
                << "page at row " << top;
        }
    }
}

// A photo's pixels are all distinct colours, a page's mostly one: both kinds
// of band, and the bands that hold some of each, come back exact.
TEST_F(PngTest, PhotoOnAPageKeepsEveryPixel) {
    const png_uint_32 pw = 300, ph = 200;
    std::vector<uint8_t> photo(size_t(pw) * ph * 3);
    std::mt19937 rng(11);
    for (uint8_t &b : photo)
        b = uint8_t(rng());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = pw;
    image.height = ph;
    image.format = PNG_FORMAT_RGB;
    std::string photo_path = root.host("T:photo.png");
    ASSERT_TRUE(png_image_write_to_file(&image, photo_path.c_str(), 0, photo.data(), 0, nullptr));
    std::string text = "# Photo\n\n";
    for (int i = 0; i < 12; i++)
        text += "Paragraph " + std::to_string(i) + " before the photo.\n\n";
    std::string file = doc(text + "![photo](photo.png)\n\nAnd text after it.\n");
    for (const char *mode : {"", "--full "}) {
        SCOPED_TRACE(*mode ? "whole document" : "page");
        MdviewResult r = run_mdview(root, "--png '" + out() + "' --wait 0 --height 1200 " + mode + "'" + file + "'");
        ASSERT_EQ(r.code, 0) << r.err;
        png_uint_32 w = 0, h = 0;
        std::vector<uint8_t> page = decoded(out(), w, h);
        ASSERT_FALSE(page.empty()) << "libpng reads the picture";
        size_t stride = size_t(w) * 3, photo_stride = size_t(pw) * 3;
        auto first = std::search(page.begin(), page.end(), photo.begin(), photo.begin() + long(photo_stride));
        ASSERT_NE(first, page.end()) << "the photo's first row is on the page";
        size_t at = size_t(first - page.begin());
        ASSERT_LE(at + (ph - 1) * stride + photo_stride, page.size());
        for (size_t y = 0; y < ph; y++)
            ASSERT_TRUE(std::equal(photo.begin() + long(y * photo_stride), photo.begin() + long((y + 1) * photo_stride),
                                   page.begin() + long(at + y * stride)))
                << "photo row " << y;
    }
}

TEST_F(PngTest, TableTallerThanLibpngsDefaultLimitIsOnePicture) {
    // More than the million rows libpng allows unless told otherwise.
    std::string text = "| n |\n|---|\n";
    for (int i = 0; i < 27000; i++)
        text += "| " + std::to_string(i) + " |\n";
    std::string file = doc(text);
    MdviewResult dump = run_mdview(root, "--dump --width 40 '" + file + "'");
    ASSERT_EQ(dump.code, 0) << dump.err;
    nlohmann::json j = nlohmann::json::parse(dump.out);
    long height = (long)j["rows"].size() * (long)j["line_height"];
    ASSERT_GT(height, 1000000);
    MdviewResult r = run_mdview(root, "--png '" + out() + "' --full --width 40 '" + file + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(png_size(out()), std::make_pair(40L, height));
    std::ifstream in(out(), std::ios::binary | std::ios::ate);
    long size = (long)in.tellg();
    char tail[8] = {};
    in.seekg(size - 8);
    in.read(tail, 8);
    EXPECT_EQ(std::string(tail, 4), "IEND") << "the picture is complete";
}

}  // namespace
