// mdview --png as a user runs it: option errors, unreadable input, unwritable
// output, the size of the pictures it writes, the page's margins and column
// around the document, and lines of other scripts as HarfBuzz's hb-view draws
// them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include "diskfont/diskfont.h"
#include "exec/exec.h"
#include "host/host.h"
#include "run_mdview.h"
#include "support/temproot.h"
#include "support/fixtures.h"

namespace {

// Width and height from a PNG file's header, {0, 0} when it is none.
std::pair<long, long> png_size(const std::string &path) {
    // Reads just the 24 bytes up to the end of the height: 8 of signature, 4 of chunk length,
    // "IHDR" at 12, the width at 16 and the height at 20. A missing or shorter file leaves the
    // stream failed, so it also gives {0, 0}.
    std::ifstream in(path, std::ios::binary);
    unsigned char h[24] = {};
    in.read(reinterpret_cast<char *>(h), sizeof h);
    if (!in || h[1] != 'P' || h[2] != 'N' || h[3] != 'G' || std::string((char *)h + 12, 4) != "IHDR")
        return {0, 0};
    // PNG stores its numbers with the highest byte first: the bytes 00 00 03 20 give 3 << 8 | 0x20
    // = 800.
    auto be = [&](int at) { return (long)h[at] << 24 | h[at + 1] << 16 | h[at + 2] << 8 | h[at + 3]; };
    return {be(16), be(20)};
}

// The RGB pixels of a PNG file as libpng decodes them, empty when it cannot.
std::vector<uint8_t> decoded(const std::string &path, png_uint_32 &width, png_uint_32 &height) {
    // width and height are written only once the header has been read, so callers set them to 0
    // first. The vector, not the size, tells whether decoding worked: a picture that breaks off in
    // its pixel data leaves a size but no pixels.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> pixels;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return pixels;
    // The format has to be set between the two libpng calls: PNG_IMAGE_SIZE depends on it, and the
    // second call converts whatever the file holds to it. That makes three bytes a pixel, rows
    // packed without padding (row stride 0).
    image.format = PNG_FORMAT_RGB;
    pixels.resize(PNG_IMAGE_SIZE(image));
    // A mere libpng warning counts as a failure too, so a picture that needs repair does not pass
    // as decoded.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) || image.warning_or_error)
        pixels.clear();
    width = image.width;
    height = image.height;
    return pixels;
}

// Where the object's box lies on a page: a code block's background runs from
// the box's left edge to its right one less 7 pixels, and the code header
// is the first row painted.
struct BoxSeen {
    // -1 means not seen yet; a page without a code block keeps left at -1 and has width 0.
    long left = -1, top = -1, width = 0;
};

// rgb must hold width * height * 3 bytes, as decoded() returns them; nothing here checks that.
BoxSeen box_seen(const std::vector<uint8_t> &rgb, long width, long height) {
    BoxSeen box;
    long right = -1;
    for (long y = 0; y < height; y++)
        for (long x = 0; x < width; x++) {
            const uint8_t *p = &rgb[size_t(y * width + x) * 3];
            unsigned long c = (unsigned long)p[0] << 16 | p[1] << 8 | p[2];
            // Rows are scanned from the top, so the first pixel that is not white fixes the top
            // edge, whatever its colour. The left and right edges come only from the two code
            // block colours, which text further down does not widen.
            if (c != 0xFFFFFF && box.top < 0)
                box.top = y;
            if (c == 0xF0F2F5 || c == 0xE1E5EA) {
                box.left = box.left < 0 ? x : std::min(box.left, x);
                right = std::max(right, x);
            }
        }
    // The 7 pixels the background leaves out are added back: seen from 20 to 773, the box is 773 -
    // 20 + 7 = 760 wide.
    box.width = box.left < 0 ? 0 : right - box.left + 7;
    return box;
}

// Characters a text row holds on average (the last row of each paragraph left out).
double characters_per_row(const nlohmann::json &dump) {
    // A row counts only when the row after it is text as well. The last row of a paragraph is
    // usually part full and would pull the average down.
    long characters = 0, rows = 0;
    const nlohmann::json &all = dump["rows"];
    for (size_t i = 0; i + 1 < all.size(); i++) {
        if (all[i]["kind"] != "text" || all[i + 1]["kind"] != "text")
            continue;
        // size() counts bytes, which equals characters only for plain ASCII text such as the prose
        // measured here.
        for (const auto &run : all[i]["runs"])
            characters += (long)run["text"].get<std::string>().size();
        rows++;
    }
    // A dump without two text rows in succession gives 0 instead of a division by zero.
    return rows ? double(characters) / double(rows) : 0;
}

// Each test gets its own temporary root. Within a test doc() and out() name the same two files
// every time, so a second doc() replaces the first document, and a picture from an earlier run
// stays until it is removed or overwritten.
class PngTest : public ::testing::Test {
protected:
    std::string doc(const std::string &content) { return root.write("T:doc.md", content); }
    std::string out() const { return root.path() + "/out.png"; }
    TempRoot root;
};

// Mistakes in the options end with code 2, unlike the code 1 that the tests below expect for files
// that cannot be read or written. The message is matched in part, so its wording around the match
// may change.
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
        {"--dump --width 16385 '" + file + "'", "invalid width '16385' (1 to 16384)"},
        {"--width 16385 '" + file + "'", "invalid width"},  // before the display is looked for
        {"--png o.png --depth 16 '" + file + "'", "invalid depth"},
        {"--png o.png --top -1 '" + file + "'", "invalid top row"},
        {"--png o.png --top 2 --full '" + file + "'", "either --top or --full"},
        {"--dump --full '" + file + "'", "go with --png"},
        {"--png o.png --column 1001 '" + file + "'", "invalid column"},
        {"--png o.png --column -1 '" + file + "'", "invalid column"},
        {"--dump --bare '" + file + "'", "go with --png"},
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
    // Character device 1, 7 is Linux's /dev/full, where every write fails for lack of space.
    // Making a node usually takes root's rights, hence the skip.
    if (mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make a device node here";
    std::string file = doc("# Title\n\ntext\n");
    // One page and the whole document are both tried, as in several tests below, so that neither
    // way of writing a picture goes unchecked.
    for (const char *mode : {"", "--full "}) {
        MdviewResult r = run_mdview(root, std::string("--png '") + full + "' " + mode + "'" + file + "'");
        EXPECT_EQ(r.code, 1) << mode;
        EXPECT_NE(r.err.find("cannot write '" + full + "'"), std::string::npos) << r.err;
        // Cleaning up after a failed write must not delete a target that was there before and is
        // no ordinary file.
        EXPECT_TRUE(file_exists(full)) << "the device is not removed";
    }
}

TEST_F(PngTest, AFailedWriteKeepsTheOldPicture) {
    std::string file = doc("# Title\n\ntext\n");
    // The fixed seed gives the same bytes on every run. They are no PNG at all: the old file only
    // has to be recognised again byte for byte.
    std::mt19937 random(7);
    std::string old_picture(30000, 0);
    for (char &c : old_picture)
        c = char(random());
    std::string folder = root.path() + "/pictures";
    // A folder that holds nothing but the target lets the entry count below reveal a temporary
    // file left beside it.
    std::filesystem::create_directory(folder);
    std::string target = folder + "/old.png";
    for (const char *mode : {"", "--full "}) {
        // Written afresh for each mode, so damage done in the first round cannot show up as a
        // failure of the second.
        std::ofstream(target, std::ios::binary) << old_picture;
        // Past the file size limit a write fails as on a full disk (EFBIG).
        MdviewResult r = run_mdview(root, std::string("--png '") + target + "' " + mode + "'" + file + "'",
                                    MDVIEW_PATH, "prlimit --fsize=1000");
        // Going past the limit also raises SIGXFSZ, which by default kills the process. Code 1
        // with the message therefore shows that the program lives on to report the error.
        EXPECT_EQ(r.code, 1) << mode;
        EXPECT_NE(r.err.find("cannot write '" + target + "': File too large"), std::string::npos) << r.err;
        std::ifstream in(target, std::ios::binary);
        // Compared inside EXPECT_TRUE so that a failure prints the mode and not 30,000 random
        // bytes.
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == old_picture) << mode;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "a file was left";
    }
    // The same target without the limit: the old bytes are no PNG and would give width 0, so 800
    // proves that the file was replaced.
    MdviewResult ok = run_mdview(root, "--png '" + target + "' '" + file + "'");
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_EQ(png_size(target).first, 800);
}

TEST_F(PngTest, PageSizes) {
    std::string file = doc("# Title\n\nSome *text*, `code` and a [link](x).\n");
    // The picture has the size asked for, however little the document fills. Top row 100000 lies
    // far beyond the end of this one, and the page is still 800 x 600.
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
        // Without this a run that wrote nothing could pass on the picture of the case before.
        remove(out().c_str());
        MdviewResult r = run_mdview(root, "--png '" + out() + "' " + c.options + " '" + file + "'");
        ASSERT_EQ(r.code, 0) << c.options << ": " << r.err;
        EXPECT_EQ(png_size(out()), std::make_pair(c.width, c.height)) << c.options;
    }
}

// FILE#anchor writes the page that --top at the anchor's row writes, for a
// heading in the middle and the last one; a missing anchor is an error and
// writes nothing.
TEST_F(PngTest, AnAnchorGivesThePageFromItsRow) {
    std::string text;
    for (int i = 0; i < 400; i++)
        text += "# Part " + std::to_string(i) + "\n\nSome words of part " + std::to_string(i) + ".\n\n";
    std::string file = doc(text);
    MdviewResult dump = run_mdview(root, "--dump '" + file + "'");
    ASSERT_EQ(dump.code, 0) << dump.err;
    nlohmann::json rows = nlohmann::json::parse(dump.out)["rows"];
    // The index of a row in the dump is used as the value for --top. That holds as long as the
    // dump and the page break the text into the same rows, which the short lines of this document
    // allow. -1 means no such heading.
    auto heading_row = [&](const std::string &title) {
        for (size_t i = 0; i < rows.size(); i++)
            if (rows[i]["heading_level"] == 1 && rows[i]["runs"][0]["text"] == title)
                return long(i);
        return -1L;
    };
    auto bytes = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string first = root.path() + "/first.png";
    ASSERT_EQ(run_mdview(root, "--png '" + first + "' '" + file + "'").code, 0);
    for (const char *title : {"Part 150", "Part 399"}) {
        long row = heading_row(title);
        // Catches the -1 of a heading not found, and makes sure that the row lies well past the
        // start of the document.
        ASSERT_GT(row, 100) << title;
        // "Part 150" without its first five characters is "150", which gives the anchor
        // "part-150".
        std::string anchor = "part-" + std::string(title).substr(5);
        std::string at_top = root.path() + "/top.png";
        MdviewResult a = run_mdview(root, "--png '" + out() + "' '" + file + "#" + anchor + "'");
        MdviewResult b = run_mdview(root, "--png '" + at_top + "' --top " + std::to_string(row) + " '" + file + "'");
        ASSERT_EQ(a.code, 0) << a.err;
        ASSERT_EQ(b.code, 0) << b.err;
        EXPECT_EQ(bytes(out()), bytes(at_top)) << title;
        // If the anchor and --top were both ignored, the two pictures would still be equal; the
        // comparison with the first page rules that out.
        EXPECT_NE(bytes(out()), bytes(first)) << title;
    }

    // The loop left a picture here, which would make the check that nothing is written fail.
    remove(out().c_str());
    MdviewResult r = run_mdview(root, "--png '" + out() + "' '" + file + "#nowhere'");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "mdview: no heading 'nowhere' in " + file + "\n");
    EXPECT_FALSE(file_exists(out()));
}

// "-" is standard output, as for the input: no file of that name appears.
TEST_F(PngTest, DashWritesToStandardOutput) {
    std::string file = doc("# Title\n\ntext\n");
    for (const char *mode : {"", "--full "}) {
        // The redirection travels inside the argument string and is carried out by the shell, so
        // the picture's bytes land in out() and can be decoded like any other.
        MdviewResult r = run_mdview(root, std::string("--png - --height 90 ") + mode + "'" + file + "' >'" + out() + "'");
        ASSERT_EQ(r.code, 0) << mode << r.err;
        png_uint_32 width = 0, height = 0;
        EXPECT_FALSE(decoded(out(), width, height).empty()) << mode;
        EXPECT_EQ(width, 800u) << mode;
        // A relative name: it looks in the directory the test runs in.
        EXPECT_FALSE(file_exists("-")) << mode;
    }
}

// Bitmap mode with Latin-5 chosen: a Latin-5 document's ı, ş and ğ (and the
// capitals) are drawn as those letters: the plain letter's pixels with the
// mark added, or taken away for the dotless i.
TEST_F(PngTest, BitmapModeDrawsTheLatinFiveLetters) {
    // Has to be in place before the first ink() call, since each call starts a new mdview that
    // finds the setting there.
    root.write("ENV:DataTypes/markdown.prefs", "TTF=0\nCHARSET=LATIN5\n");
    // Gives one flag per pixel, true where the colour differs from the top left pixel, which is
    // taken as background. At 40 x 24 that is 960 flags for every letter, so two results can be
    // compared index by index.
    auto ink = [&](const std::string &letter) {
        std::string file = doc(letter + "\n");
        MdviewResult r = run_mdview(root, "--png '" + out() + "' --bare --width 40 --height 24 '" + file + "'");
        EXPECT_EQ(r.code, 0) << r.err;
        png_uint_32 w = 0, h = 0;
        std::vector<uint8_t> p = decoded(out(), w, h);
        std::vector<bool> marks;
        for (size_t i = 0; i + 2 < p.size(); i += 3)
            marks.push_back(p[i] != p[0] || p[i + 1] != p[1] || p[i + 2] != p[2]);
        return marks;
    };
    // True when every inked pixel of part is inked in whole and the two differ. Equal pictures
    // fail, which catches a letter drawn without its mark, and so does an empty result from a
    // picture that did not decode.
    auto within = [](const std::vector<bool> &part, const std::vector<bool> &whole) {
        for (size_t i = 0; i < part.size(); i++)
            if (part[i] && !whole[i])
                return false;
        return part != whole && !part.empty();
    };
    struct Case {
        const char *latin5, *plain;
        bool dropped;
    } const cases[] = {{"\xFD", "i", true}, {"\xFE", "s", false}, {"\xF0", "g", false},
                       {"\xDD", "I", false}, {"\xDE", "S", false}, {"\xD0", "G", false}};
    for (const Case &c : cases) {
        std::vector<bool> turkish = ink(c.latin5), plain = ink(c.plain);
        // For the dotless i the order is turned round: its pixels must lie within those of "i",
        // while the other five letters must contain the plain one.
        EXPECT_TRUE(c.dropped ? within(turkish, plain) : within(plain, turkish)) << c.plain;
    }
}

// The box inset by margins of 20 to 32 pixels (shrunk to keep 40 pixels in a
// narrow page), kept to a column of about --column characters and centred;
// --bare gives the whole page to the box; --full adds the margins above and below.
TEST_F(PngTest, PageHasMarginsAndAColumn) {
    std::string prose;
    for (int i = 0; i < 120; i++)
        prose += std::string(i % 3 ? "words of running text " : "and a sentence, ") + (i % 7 ? "" : "again. ");
    // The code block comes first because box_seen() finds the box by its colours. The prose is
    // also kept in a file of its own, so that the count of characters per row sees nothing but
    // running text.
    std::string file = doc("```\ncode\n```\n\n" + prose + "\n");
    std::string prose_only = root.write("T:prose.md", prose + "\n");
    const struct {
        const char *args;
        long width, height;
        int column;     // characters per row expected, 0: the box spans the page less its margins
        long margin;    // -1: 20 to 32, the same on the left and the top
    } cases[] = {
        {"", 800, 300, 0, -1},
        {"", 1920, 300, 100, -1},
        {"--column 50", 1920, 300, 50, -1},
        {"--column 0", 1920, 300, 0, -1},
        {"--bare", 1920, 300, 0, 0},
        {"", 60, 300, 0, 10},  // the box keeps 40 pixels
    };
    for (const auto &c : cases) {
        std::string size = " --width " + std::to_string(c.width) + " --height " + std::to_string(c.height);
        SCOPED_TRACE(c.args + size);
        MdviewResult r = run_mdview(root, "--png '" + out() + "' " + c.args + size + " '" + file + "'");
        ASSERT_EQ(r.code, 0) << r.err;
        png_uint_32 w = 0, h = 0;
        std::vector<uint8_t> rgb = decoded(out(), w, h);
        // Besides checking the size, this keeps box_seen() within the pixels.
        ASSERT_EQ(rgb.size(), size_t(c.width * c.height * 3));
        BoxSeen box = box_seen(rgb, c.width, c.height);
        long right_margin = c.width - box.left - box.width;
        if (c.margin >= 0) {
            // For the page 60 wide: 10 on the left and a box of 40 leave 60 - 10 - 40 = 10 on the
            // right.
            EXPECT_EQ(box.left, c.margin);
        } else if (c.column == 0) {
            EXPECT_GE(box.left, 20);
            EXPECT_LE(box.left, 32);
            EXPECT_EQ(box.top, box.left);
        } else {
            // With a column the box is narrower than the page and centring widens the side
            // margins, so only the top still shows the plain margin.
            EXPECT_GE(box.top, 20);
            EXPECT_LE(box.top, 32);
        }
        // One pixel of difference is allowed because an odd remainder cannot be halved.
        EXPECT_LE(std::abs(right_margin - box.left), 1) << "centred";
        if (c.column) {
            // The picture gives only the width of the box. Laying out the prose at that width with
            // --dump tells how many characters fit in it; for --column 50 the average must lie
            // between 45 and 55.
            MdviewResult dump = run_mdview(root, "--dump --width " + std::to_string(box.width) + " '" + prose_only + "'");
            ASSERT_EQ(dump.code, 0) << dump.err;
            double per_row = characters_per_row(nlohmann::json::parse(dump.out));
            EXPECT_GT(per_row, c.column * 0.9) << "box " << box.width;
            EXPECT_LT(per_row, c.column * 1.1) << "box " << box.width;
        }
    }

    MdviewResult r = run_mdview(root, "--png '" + out() + "' --width 800 --full '" + file + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    png_uint_32 w = 0, h = 0;
    std::vector<uint8_t> rgb = decoded(out(), w, h);
    BoxSeen box = box_seen(rgb, w, h);
    // Laid out at the width of the box, not of the page, so that the rows break as they do in the
    // picture.
    MdviewResult dump = run_mdview(root, "--dump --width " + std::to_string(box.width) + " '" + file + "'");
    nlohmann::json j = nlohmann::json::parse(dump.out);
    // The left margin stands for the top and bottom ones. With 100 rows of 20 pixels and a margin
    // of 30 the height would be 100 * 20 + 2 * 30 = 2060.
    EXPECT_EQ(long(h), (long)j["rows"].size() * (long)j["line_height"] + 2 * box.left) << "margins above and below";
}

TEST_F(PngTest, FullDocumentIsEveryRowTall) {
    // Long enough to be painted in several strips.
    std::string text = "# A long document\n\n";
    for (int i = 0; i < 400; i++)
        text += "Paragraph " + std::to_string(i) + " with a few words.\n\n";
    std::string file = doc(text);
    // The two kinds of font may differ in line height and in where lines break, so each is
    // measured against its own dump.
    for (const char *fonts : {"--bitmap", ""}) {
        SCOPED_TRACE(*fonts ? "bitmap fonts" : "TrueType");
        MdviewResult dump = run_mdview(root, std::string("--dump --width 500 ") + fonts + " '" + file + "'");
        ASSERT_EQ(dump.code, 0) << dump.err;
        nlohmann::json j = nlohmann::json::parse(dump.out);
        long rows = (long)j["rows"].size(), line = j["line_height"];
        MdviewResult r = run_mdview(root, "--png '" + out() + "' --full --bare --width 500 " + fonts + " '" + file + "'");
        ASSERT_EQ(r.code, 0) << r.err;
        // --bare leaves the margins out, so the height is exactly the rows times the line height.
        EXPECT_EQ(png_size(out()), std::make_pair(500L, rows * line));
        // Checks the test's own input: a document that came out short would no longer exercise
        // painting in several strips.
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
    // Deflate looks back at most 32,768 bytes, and a row of the wide picture takes 33,000, so the
    // row above is out of reach.
    const Case cases[] = {{"Bands", 300, 400, 300, {0, 211, 517}}, {"Wide", 60, 11000, 120, {0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        std::string text = std::string("# ") + c.title + "\n\n";
        for (int i = 0; i < c.paragraphs; i++)
            text += "Paragraph " + std::to_string(i) + " with *a few* words and `code`.\n\n";
        std::string file = doc(text);
        // Holds the file name as well as the width, so it has to come last in each command below.
        std::string width = " --width " + std::to_string(c.width) + " '" + file + "'";
        std::string full = root.path() + "/full.png";
        MdviewResult r = run_mdview(root, "--png '" + full + "' --full --bare" + width);
        ASSERT_EQ(r.code, 0) << r.err;
        png_uint_32 fw = 0, fh = 0;
        std::vector<uint8_t> whole = decoded(full, fw, fh);
        ASSERT_FALSE(whole.empty()) << "libpng reads the picture";
        ASSERT_EQ(fw, png_uint_32(c.width));
        // Guards the premise that the picture is large: above 4,194,304 bytes, which the narrow
        // case reaches at 3,496 pixel rows of 1,200 bytes.
        ASSERT_GT(size_t(fw) * fh * 3, size_t(4) << 20);
        MdviewResult dump = run_mdview(root, "--dump" + width);
        long line = nlohmann::json::parse(dump.out)["line_height"];
        for (long top : c.tops) {
            MdviewResult page = run_mdview(root, "--png '" + out() + "' --bare --height " + std::to_string(c.height) +
                                                     " --top " + std::to_string(top) + width);
            ASSERT_EQ(page.code, 0) << page.err;
            png_uint_32 pw = 0, ph = 0;
            std::vector<uint8_t> pixels = decoded(out(), pw, ph);
            ASSERT_EQ(pixels.size(), size_t(c.width) * size_t(c.height) * 3);
            // Turns a text row into a byte offset in the whole picture: with lines of 20 pixels,
            // row 211 at width 400 would start at 211 * 20 * 400 * 3 = 5,064,000.
            size_t at = size_t(top * line) * size_t(c.width) * 3;
            // The page must end within the whole picture, or the comparison would read past its
            // end.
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
    // A fixed seed again, so a failure can be repeated with the same photo.
    std::mt19937 rng(11);
    for (uint8_t &b : photo)
        b = uint8_t(rng());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = pw;
    image.height = ph;
    image.format = PNG_FORMAT_RGB;
    // Written next to the document, where the relative link photo.png finds it.
    std::string photo_path = root.host("T:photo.png");
    ASSERT_TRUE(png_image_write_to_file(&image, photo_path.c_str(), 0, photo.data(), 0, nullptr));
    std::string text = "# Photo\n\n";
    // Text above the photo makes it start partway down, so some of the picture's data mixes plain
    // page and photo.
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
        // The photo's place is found by its first row. 900 random bytes in sequence will not turn
        // up anywhere else on the page by chance.
        auto first = std::search(page.begin(), page.end(), photo.begin(), photo.begin() + long(photo_stride));
        ASSERT_NE(first, page.end()) << "the photo's first row is on the page";
        size_t at = size_t(first - page.begin());
        ASSERT_LE(at + (ph - 1) * stride + photo_stride, page.size());
        // From the place found, each row lies one page stride further on: 2,400 bytes on a page
        // 800 wide, against 900 in the photo. A photo that was scaled, cropped or recoloured would
        // not match. ASSERT stops at the first bad row instead of reporting up to 200.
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
    // If the line height shrank so far that the table fell under the limit, the test would prove
    // nothing, so this fails instead.
    ASSERT_GT(height, 1000000);
    MdviewResult r = run_mdview(root, "--png '" + out() + "' --full --bare --width 40 '" + file + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    // The size comes from the header because libpng's default limit applies to reading as well,
    // which would keep decoded() from opening this picture.
    EXPECT_EQ(png_size(out()), std::make_pair(40L, height));
    std::ifstream in(out(), std::ios::binary | std::ios::ate);
    long size = (long)in.tellg();
    char tail[8] = {};
    // A PNG ends with the IEND chunk: length, type and checksum of four bytes each. The last eight
    // bytes are thus the type and the checksum. The header alone would look right even in a file
    // that was cut short.
    in.seekg(size - 8);
    in.read(tail, 8);
    EXPECT_EQ(std::string(tail, 4), "IEND") << "the picture is complete";
}

// A picture's ink: the box around the pixels darker than mid-grey, how many
// they are, and the darkness (255 - green) summed over each column and each row
// of the box.
struct Ink {
    long width = 0, height = 0, dark = 0;
    std::vector<long> columns, rows;
};

Ink ink_of(const std::string &png) {
    png_uint_32 w = 0, h = 0;
    std::vector<uint8_t> rgb = decoded(png, w, h);
    // White gives 0 and black 255. Green alone is enough for dark text on a white page.
    auto darkness = [&](long x, long y) { return 255 - rgb[size_t(y * (long)w + x) * 3 + 1]; };
    long left = -1, right = -1, top = -1, bottom = -1;
    Ink ink;
    for (long y = 0; y < (long)h; y++)
        for (long x = 0; x < (long)w; x++)
            if (darkness(x, y) > 127) {
                // Rows come in order, so the first dark pixel sets the top and the latest one the
                // bottom. Within a row x starts again at 0, so the left and right edges need min
                // and max.
                left = left < 0 ? x : std::min(left, x);
                right = std::max(right, x);
                top = top < 0 ? y : top;
                bottom = y;
                ink.dark++;
            }
    // A blank picture, or one that did not decode, returns zeros and empty profiles.
    if (left < 0)
        return ink;
    ink.width = right - left + 1;
    ink.height = bottom - top + 1;
    ink.columns.assign((size_t)ink.width, 0);
    ink.rows.assign((size_t)ink.height, 0);
    // A second pass, since the box must be known first. It adds up every pixel in the box, also
    // the pale ones under the threshold, so soft edges count in the profiles though not in dark.
    for (long y = top; y <= bottom; y++)
        for (long x = left; x <= right; x++) {
            ink.columns[size_t(x - left)] += darkness(x, y);
            ink.rows[size_t(y - top)] += darkness(x, y);
        }
    return ink;
}

// How far a profile is from the reference, as a share of the reference's ink:
// both smoothed over three neighbours (hinting and antialiasing move ink by a
// pixel), then the differences summed.
double profile_difference(const std::vector<long> &ours, const std::vector<long> &reference) {
    const size_t n = std::max(ours.size(), reference.size());
    // Adds an entry and its neighbours, starting at 0 for the first so that the unsigned index
    // does not wrap. Entries past the end of the shorter profile count as 0. The sum is not
    // divided by three, as that would cancel out in the ratio.
    auto smooth = [n](const std::vector<long> &p, size_t i) {
        long sum = 0;
        for (size_t j = i ? i - 1 : 0; j <= i + 1 && j < n; j++)
            sum += j < p.size() ? p[j] : 0;
        return sum;
    };
    // Ink moved by one place, {0, 90, 0} against {90, 0, 0}, smooths to {90, 90, 90} and {90, 90,
    // 0}: 90 / 180 = 0.5, where the raw profiles would give 180 / 90 = 2.
    double difference = 0, total = 0;
    for (size_t i = 0; i < n; i++) {
        difference += std::abs(smooth(ours, i) - smooth(reference, i));
        total += smooth(reference, i);
    }
    // A reference without ink counts as a full mismatch, well above the limits used below.
    return total > 0 ? difference / total : 1;
}

TEST_F(PngTest, LinesOfOtherScriptsInkAsHbViewDrawsThem) {
    if (run_command("command -v hb-view >/dev/null").status != 0)
        GTEST_SKIP() << "no hb-view (Debian's libharfbuzz-bin)";
    Library *base = IExec->OpenLibrary("diskfont.library", 53);
    ASSERT_NE(base, nullptr);
    auto *diskfont = reinterpret_cast<DiskfontIFace *>(IExec->GetInterface(base, "main", 1, nullptr));
    ASSERT_NE(diskfont, nullptr);
    const struct {
        const char *name;
        const char *text;
        uint32 first;  // a character of the line the main face lacks (0: it has them all)
    } cases[] = {
        {"Arabic", "مرحبا بالعالم", 0},
        {"Hebrew", "שלום עולם", 0},
        {"Hindi", "क्षत्रियनमस्ते", 0x0915},
        {"Thai", "สวัสดีพี่น้องที่บ้าน", 0x0E2A},  // tone marks stacked on vowels
        {"Chinese", "你好世界中文字体", 0x4F60},
    };
    // Scripts for which the system has no face are noted here and passed over, so the others are
    // still compared.
    std::string missing;
    for (const auto &c : cases) {
        std::string face;
        int32 index = 0;
        if (c.first) {
            char path[512];
            // index picks the face within a file that holds several; hb-view is given the same
            // number, so both programs are measured on one face.
            if (!diskfont->FindCharFace(c.first, FACEFAMILY_SANS, 0, path, sizeof path, &index)) {
                missing += std::string(" ") + c.name;
                continue;
            }
            // hb-view is a program of the host and needs the host's path, not the one with an
            // Amiga volume name.
            ASSERT_TRUE(host::to_host_path(path, face)) << path;
        } else {
            ASSERT_TRUE(host::to_host_path("FONTS:_ttf/DejaVuSans.ttf", face));
        }
        const std::string theirs = root.path() + "/hb-view.png";
        // Through a file: hb-view converts its arguments from the locale's character set.
        const std::string text_file = root.path() + "/hb-view.txt";
        std::ofstream(text_file) << c.text;
        // Size 15 must match the --font-size given to mdview below. The margin need not match
        // anything, as ink_of() looks only at the box around the ink.
        CommandOutput hb = run_command("hb-view --font-size=15 --margin=4 --face-index=" +
                                       std::to_string(index) + " -O png -o '" + theirs + "' --text-file='" +
                                       text_file + "' '" + face + "'");
        ASSERT_EQ(hb.status, 0) << "hb-view on " << face;
        MdviewResult r = run_mdview(root, "--png '" + out() + "' --bare --font-size 15 --width 300 "
                                    "--height 40 '" + doc(std::string(c.text) + "\n") + "'");
        ASSERT_EQ(r.code, 0) << r.err;
        Ink ours = ink_of(out()), reference = ink_of(theirs);
        // A reference that is blank or nearly so would make the comparisons below meaningless.
        ASSERT_GT(reference.dark, 100) << c.name;
        EXPECT_NEAR(ours.width, reference.width, 1) << c.name << " on " << face;
        EXPECT_NEAR(ours.height, reference.height, 1) << c.name << " on " << face;
        // The amount of ink may differ by an eighth: for 800 dark pixels in the reference, by 100
        // either way.
        EXPECT_NEAR(ours.dark, reference.dark, reference.dark / 8) << c.name << " on " << face;
        // Unshaped, the columns of these lines differ by 0.26 (Hebrew's letters
        // left to right) to 1.0, the rows of Thai's stacked marks by 0.43.
        EXPECT_LT(profile_difference(ours.columns, reference.columns), 0.15) << c.name << " on " << face;
        EXPECT_LT(profile_difference(ours.rows, reference.rows), 0.2) << c.name << " on " << face;
    }
    // The interface is given back before the library it came from is closed. Both come before the
    // skip below, which returns from the test at once.
    IExec->DropInterface(&diskfont->Data);
    IExec->CloseLibrary(base);
    if (!missing.empty())
        GTEST_SKIP() << "the system offers no face for" << missing;
}

}  // namespace
