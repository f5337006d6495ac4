// Pictures through the datatypes framework: recognition, each format's pixels,
// alpha, palettes and transparent indices, and refusal of corrupt, truncated
// and oversized files.
#include "datatypes/datatypes.h"
#include "host/host.h"
#include "support/fixtures.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Opens a file as a picture object only: the group tag makes other kinds of data fail. Remapping
// is off so that the pixels read back can be compared with the file's own colours. A null return
// means refusal, with the reason left in IoErr; otherwise the caller must dispose of the object.
Object *open_picture(const std::string &amiga_path) {
    return IDataTypes->NewDTObject(amiga_path.c_str(), DTA_GroupID, GID_PICTURE, PDTA_DestMode, PMODE_V43,
                                   PDTA_Remap, FALSE, TAG_END);
}

// Reads the w by h area from the top left as packed rows of w * 4 bytes. A refused read gives an
// empty vector, so check the size before indexing unless success is certain.
std::vector<uint32> read_argb(Object *o, uint32 w, uint32 h) {
    std::vector<uint8> bytes(size_t(w) * h * 4);
    if (!DoMethod(o, PDTM_READPIXELARRAY, bytes.data(), PBPAFMT_ARGB, w * 4, 0, 0, w, h))
        return {};
    std::vector<uint32> words;
    // Building each word by shifts keeps the result independent of host byte order: bytes 80 11 22
    // 33 become 0x80112233.
    for (size_t i = 0; i < bytes.size(); i += 4)
        words.push_back(uint32(bytes[i]) << 24 | uint32(bytes[i + 1]) << 16 | uint32(bytes[i + 2]) << 8 | bytes[i + 3]);
    return words;
}

struct Case {
    const char *file;
    // Depth is not simply derived from the palette size: four GIF colours give 2, yet the
    // two-colour pal8.bmp stays at 8.
    uint32 width, height, depth;
    // Expected PDTA_AlphaChannel value. It stays 0 for the GIF, whose transparency is reported
    // through the masking field instead.
    uint32 alpha;
    // Palette entries; 0 means no palette, and the colour register pointer must then be null.
    uint32 colours;
    uint8 masking;
    std::vector<uint32> pixels;  // empty: not compared (lossy)
};

TEST(Pictures, EachFormatDecodes) {
    const Case cases[] = {
        {"rgb.png", 2, 2, 24, 0, 0, mskNone, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
        {"rgba.png", 2, 1, 32, 1, 0, mskHasAlpha, {0xFFFF0000, 0x80000000}},
        {"palette.png", 3, 1, 2, 1, 3, mskHasAlpha, {0xFF0A141E, 0x0028323C, 0xFF46505A}},
        {"transparent.gif", 3, 1, 2, 0, 4, mskHasTransparentColor, {0x00C86432, 0xFFFFFFFF, 0xFFC86432}},
        {"rgb24.bmp", 2, 2, 24, 0, 0, mskNone, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
        {"pal8.bmp", 2, 1, 8, 0, 2, mskNone, {0xFF28323C, 0xFF0A141E}},
        {"argb32.bmp", 1, 1, 32, 1, 0, mskHasAlpha, {0x80112233}},
        {"alpha.webp", 2, 2, 32, 1, 0, mskHasAlpha, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00000000}},
        {"grey.jpg", 8, 8, 24, 0, 0, mskNone, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Object *o = open_picture(picture_fixture(c.file));
        // ASSERT leaves the whole test, so cases after a failed open do not run; the code below
        // needs a real object.
        ASSERT_NE(o, nullptr);
        // No case expects 9, so an attribute that was never written cannot pass as a correct 0 or
        // 1.
        uintptr_t bmh = 0, alpha = 9, colours = 9, regs = 0;
        // The return value counts the attributes answered, and all four must be.
        EXPECT_EQ(IDataTypes->GetDTAttrs(o, PDTA_BitMapHeader, &bmh, PDTA_AlphaChannel, &alpha, PDTA_NumColors,
                                         &colours, PDTA_ColorRegisters, &regs, TAG_END),
                  4u);
        auto *h = reinterpret_cast<BitMapHeader *>(bmh);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->bmh_Width, c.width);
        EXPECT_EQ(h->bmh_Height, c.height);
        EXPECT_EQ(h->bmh_Depth, c.depth);
        EXPECT_EQ(h->bmh_Masking, c.masking);
        EXPECT_EQ(alpha, c.alpha);
        EXPECT_EQ(colours, c.colours);
        EXPECT_EQ(regs != 0, c.colours != 0);
        std::vector<uint32> px = read_argb(o, c.width, c.height);
        // A refused read has size 0 and stops here, before the loop over an empty vector could
        // pass without checking anything.
        ASSERT_EQ(px.size(), size_t(c.width) * c.height);
        if (!c.pixels.empty()) {
            EXPECT_EQ(px, c.pixels);
        } else {
            for (uint32 p : px) {  // mid grey within JPEG's error
                EXPECT_EQ(p >> 24, 0xFFu);
                // Red may be anything from 125 to 131, while alpha above must be exactly opaque.
                EXPECT_NEAR(int((p >> 16) & 255), 128, 3);
            }
        }
        IDataTypes->DisposeDTObject(o);
    }
}

TEST(Pictures, PaletteIndicesAndTransparentColour) {
    Object *o = open_picture(picture_fixture("transparent.gif"));
    ASSERT_NE(o, nullptr);
    uintptr_t bmh = 0, regs = 0;
    IDataTypes->GetDTAttrs(o, PDTA_BitMapHeader, &bmh, PDTA_ColorRegisters, &regs, TAG_END);
    auto *h = reinterpret_cast<BitMapHeader *>(bmh);
    // Index 1 is the transparent one, which is why the first pixel decodes as 0x00C86432 and the
    // last, index 3, as 0xFFC86432.
    EXPECT_EQ(h->bmh_Transparent, 1);
    // The palette has four entries, so 9 is no valid index and exposes a byte left unwritten.
    uint8 idx[3] = {9, 9, 9};
    ASSERT_EQ(DoMethod(o, PDTM_READPIXELARRAY, idx, PBPAFMT_LUT8, 3, 0, 0, 3, 1), 1u);
    EXPECT_EQ(idx[0], 1);
    EXPECT_EQ(idx[1], 2);
    EXPECT_EQ(idx[2], 3);
    // Entries 1 and 3 share a colour: only the index tells them apart.
    auto *cr = reinterpret_cast<ColorRegister *>(regs);
    EXPECT_EQ(std::memcmp(&cr[1], &cr[3], sizeof(ColorRegister)), 0);
    // A sub-rectangle, and rectangles or strides the picture cannot serve.
    uint8 one = 0;
    // After the format come stride, left, top, width and height: this reads the single pixel at x
    // 2, whose index is 3.
    EXPECT_EQ(DoMethod(o, PDTM_READPIXELARRAY, &one, PBPAFMT_LUT8, 1, 2, 0, 1, 1), 1u);
    EXPECT_EQ(one, 3);
    uint8 big[64];
    // Left 2 plus width 2 reaches 4 in a picture 3 wide. The stride of 16 is ample, so only the
    // rectangle can be the cause.
    EXPECT_EQ(DoMethod(o, PDTM_READPIXELARRAY, big, PBPAFMT_ARGB, 16, 2, 0, 2, 1), 0u);
    // Three ARGB pixels need 12 bytes a row, more than the stride of 8.
    EXPECT_EQ(DoMethod(o, PDTM_READPIXELARRAY, big, PBPAFMT_ARGB, 8, 0, 0, 3, 1), 0u);
    // The picture has one row, so top 1 is already below it.
    EXPECT_EQ(DoMethod(o, PDTM_READPIXELARRAY, big, PBPAFMT_ARGB, 12, 0, 1, 3, 1), 0u);
    IDataTypes->DisposeDTObject(o);

    Object *rgb = open_picture(picture_fixture("rgb.png"));
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(DoMethod(rgb, PDTM_READPIXELARRAY, big, PBPAFMT_LUT8, 2, 0, 0, 2, 2), 0u);  // no palette
    IDataTypes->DisposeDTObject(rgb);
}

TEST(Pictures, RecognitionByContentAndGroup) {
    TempRoot root;
    // PNG data under a neutral extension, so only the content can identify it.
    root.write("T:renamed.dat", fixture_file("pictures/rgb.png"));
    Object *o = open_picture("T:renamed.dat");
    ASSERT_NE(o, nullptr);
    uintptr_t type = 0, source = 0;
    IDataTypes->GetDTAttrs(o, DTA_DataType, &type, DTA_SourceType, &source, TAG_END);
    ASSERT_NE(type, 0u);
    EXPECT_STREQ(reinterpret_cast<DataType *>(type)->dtn_Header->dth_Name, "PNG");
    EXPECT_EQ(source, uintptr_t(DTST_FILE));
    IDataTypes->DisposeDTObject(o);

    // Only documents asked for: a picture is not one.
    EXPECT_EQ(IDataTypes->NewDTObject(picture_fixture("rgb.png").c_str(), DTA_GroupID, GID_DOCUMENT, TAG_END), nullptr);
    // Read straight after the failing call, before another DOS call can replace the error.
    EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_WRONG_TYPE);
    root.write("T:plain.txt", "just text\n");
    EXPECT_EQ(open_picture("T:plain.txt"), nullptr);
    EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_WRONG_TYPE);
    EXPECT_EQ(open_picture("T:missing.png"), nullptr);
    EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_NOT_FOUND);

    // From memory.
    std::string bytes = fixture_file("pictures/rgb24.bmp");
    // The object is given the address of the string's own buffer, so the string must stay
    // unchanged and outlive it.
    Object *m = IDataTypes->NewDTObject(nullptr, DTA_SourceType, DTST_MEMORY, DTA_SourceAddress, bytes.data(),
                                        DTA_SourceSize, bytes.size(), TAG_END);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(read_argb(m, 2, 2)[0], 0xFFFF0000u);
    IDataTypes->DisposeDTObject(m);
}

// Low byte first, as BMP headers store numbers: 16385 (0x4001) becomes 01 40 00 00. The character
// list keeps the zero bytes.
std::string le32(uint32 v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

TEST(Pictures, CorruptTruncatedAndOversizedFilesAreRefused) {
    TempRoot root;
    std::string png = fixture_file("pictures/rgb.png"), gif = fixture_file("pictures/transparent.gif"), bmp = fixture_file("pictures/rgb24.bmp"),
                jpg = fixture_file("pictures/grey.jpg"), webp = fixture_file("pictures/alpha.webp");
    std::string huge_png = png;
    // The width follows the 8-byte signature and the chunk's 4-byte length and 4-byte type, and is
    // big-endian. The explicit length 4 is needed because the literal starts with a zero byte.
    huge_png.replace(16, 4, std::string("\0\0\x4E\x20", 4));  // width 20000 (crc no longer matches either)
    std::string wide_png = png;
    wide_png.replace(16, 8, std::string("\0\0\x40\0\0\0\x40\0", 8));  // 16384 x 16384 is too many pixels
    std::string huge_bmp = bmp;
    // Width is at offset 18 and height at 22. A height of 1 keeps the pixel count small, so the
    // width alone must cause the refusal.
    huge_bmp.replace(18, 8, le32(16385) + le32(1));
    std::string huge_gif = gif;
    huge_gif.replace(6, 2, std::string("\x01\x40", 2));  // screen width 16385
    std::string bad_pixels_png = png;
    // XOR with a non-zero value changes the byte whatever it held, so the damage is certain.
    bad_pixels_png[png.size() - 20] ^= 0x55;  // inside IDAT
    std::string bmp_short_palette = fixture_file("pictures/pal8.bmp").substr(0, 56);
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"trunc.png", png.substr(0, 40)},        {"trunc.gif", gif.substr(0, gif.size() - 6)},
        {"trunc.bmp", bmp.substr(0, bmp.size() - 4)}, {"trunc.jpg", jpg.substr(0, 200)},
        {"trunc.webp", webp.substr(0, 30)},      {"huge.png", huge_png},
        {"wide.png", wide_png},                  {"huge.bmp", huge_bmp},
        {"huge.gif", huge_gif},                  {"bad.png", bad_pixels_png},
        {"shortpal.bmp", bmp_short_palette},     {"magic-only.png", png.substr(0, 8)},
    };
    // Taken before the first open and compared after the last, so memory kept by any refused file
    // shows up.
    long before = host::live_allocations();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        root.write(std::string("T:") + c.name, c.bytes);
        Object *o = open_picture(std::string("T:") + c.name);
        EXPECT_EQ(o, nullptr);
        IDataTypes->DisposeDTObject(o);
        // Read after the dispose call, so that call must also leave the error from the failed open
        // in place.
        EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_WRONG_TYPE);
    }
    EXPECT_EQ(host::live_allocations(), before);
}

TEST(Pictures, OutOfMemoryFailsCleanly) {
    long before = host::live_allocations();
    // Each round moves the failure one allocation later, to reach different stages of opening. The
    // open may succeed or fail; only the allocation count is judged.
    for (long n = 1; n <= 8; n++) {
        host::fail_allocation_after(n);
        Object *o = open_picture(picture_fixture("transparent.gif"));
        // Reset before disposal so that the forced failure applies to the opening alone.
        host::fail_allocation_after(0);
        IDataTypes->DisposeDTObject(o);
        EXPECT_EQ(host::live_allocations(), before) << n;
    }
}

}  // namespace
