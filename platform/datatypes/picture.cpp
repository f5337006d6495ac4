// picture.datatype: decodes PNG, JPEG, GIF (first frame), WebP and BMP into ARGB
// words (and palette indices for palette pictures) at OM_NEW, and answers the
// picture attributes and PDTM_READPIXELARRAY.
#include "datatypes/datatypes_internal.h"
#include "datatypes/decoders.h"
#include "intuition/intuition_internal.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

namespace {

// Checked in read_source before the buffer is allocated, so it applies to files and not to memory
// sources.
constexpr size_t kMaxFileSize = 256u * 1024 * 1024;

// Instance data of the class. argb and index come from the decoder in OM_NEW and belong to the
// object until OM_DISPOSE. A failed OM_NEW is disposed before they are set, so disposal depends on
// them starting out null.
struct PicData {
    BitMapHeader bmh;
    uint32 *argb;          // width * height words 0xAARRGGBB
    uint8 *index;          // palette pictures: width * height indices, else null
    ColorRegister palette[256];
    uint32 num_colors;
    uint32 alpha;          // 1 when argb carries real alpha
};

// The decoded picture while it is being built.
struct Image {
    // A decoder sets the size before it calls alloc_pixels, which computes the buffer sizes from
    // it.
    uint32 width = 0, height = 0;
    uint32 *argb = nullptr;
    uint8 *index = nullptr;
    ColorRegister palette[256]{};
    uint32 num_colors = 0;
    uint32 depth = 24;
    bool alpha = false;
    // Palette index of the transparent colour, -1 for none.
    int transparent = -1;
};

// AllocVecTags takes a 32-bit size, so larger requests are refused instead of being cut off by the
// cast. The block is not cleared: a decoder has to write each pixel before it reports success.
APTR alloc(size_t n) {
    if (n == 0 || n > 0xFFFFFFFFu)
        return nullptr;
    return IExec->AllocVecTags(static_cast<uint32>(n), AVT_Type, MEMF_PRIVATE, TAG_END);
}

// The sides are tested before the product, so with 64-bit arguments the multiplication cannot
// overflow. A negative int cast to unsigned arrives as a huge value and fails here.
bool size_ok(uint64 w, uint64 h) {
    return w >= 1 && h >= 1 && w <= DT_MAX_PICTURE_SIDE && h <= DT_MAX_PICTURE_SIDE &&
           w * h <= DT_MAX_PICTURE_PIXELS;
}

// For 100 x 50 pixels this takes 20000 bytes for argb and, if asked, 5000 for index. When the
// second allocation fails the first is kept; decode releases it through free_image.
bool alloc_pixels(Image &img, bool with_index) {
    img.argb = static_cast<uint32 *>(alloc(size_t(img.width) * img.height * 4));
    if (!img.argb)
        return false;
    if (with_index) {
        img.index = static_cast<uint8 *>(alloc(size_t(img.width) * img.height));
        if (!img.index)
            return false;
    }
    return true;
}

// Also runs on half-built images, where one or both pointers are still null.
void free_image(Image &img) {
    IExec->FreeVec(img.argb);
    IExec->FreeVec(img.index);
    img.argb = nullptr;
    img.index = nullptr;
}

// Smallest depth that holds the colours, between 1 and 8: for 5 colours, 2 and 4 are too few and 8
// is enough, so the answer is 3.
uint32 depth_for(uint32 colours) {
    uint32 d = 1;
    while ((1u << d) < colours && d < 8)
        d++;
    return d;
}

// ---- PNG --------------------------------------------------------------------------------

bool decode_png(const uint8 *data, size_t size, Image &img) {
    png_image im;
    // libpng's simplified API expects the structure zeroed, with the version filled in, before the
    // first call.
    std::memset(&im, 0, sizeof im);
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&im, data, size))
        return false;
    if (!size_ok(im.width, im.height)) {
        png_image_free(&im);
        return false;
    }
    img.width = im.width;
    img.height = im.height;
    // At this point im.format still describes the file. It is replaced below by the wanted output
    // format, so palette and alpha have to be read now.
    bool palette = (im.format & PNG_FORMAT_FLAG_COLORMAP) != 0 && im.colormap_entries <= 256;
    img.alpha = (im.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    if (!alloc_pixels(img, palette)) {
        // Until png_image_finish_read is called, an early exit has to free libpng's state here.
        // That call releases it itself, so the later returns do not.
        png_image_free(&im);
        return false;
    }
    if (palette) {
        uint8 cmap[256 * 4];
        im.format = PNG_FORMAT_ARGB_COLORMAP;
        // The row stride counts components, not bytes. An index picture has one per pixel, hence
        // width here and width * 4 in the call for ARGB below.
        if (!png_image_finish_read(&im, nullptr, img.index, static_cast<png_int_32>(img.width), cmap))
            return false;
        img.num_colors = im.colormap_entries;
        img.depth = depth_for(img.num_colors);
        // Colour map entries lie in memory as A, R, G, B. The palette takes bytes 1 to 3; the
        // alpha in byte 0 goes only into the argb words.
        for (uint32 i = 0; i < img.num_colors; i++)
            img.palette[i] = {cmap[4 * i + 1], cmap[4 * i + 2], cmap[4 * i + 3]};
        size_t n = size_t(img.width) * img.height;
        for (size_t i = 0; i < n; i++) {
            const uint8 *c = cmap + 4 * img.index[i];
            img.argb[i] = uint32(c[0]) << 24 | uint32(c[1]) << 16 | uint32(c[2]) << 8 | c[3];
        }
        return true;
    }
    im.format = PNG_FORMAT_ARGB;
    img.depth = img.alpha ? 32 : 24;
    if (!png_image_finish_read(&im, nullptr, img.argb, static_cast<png_int_32>(img.width * 4), nullptr))
        return false;
    // Bytes A, R, G, B in memory into words 0xAARRGGBB.
    auto *b = reinterpret_cast<uint8 *>(img.argb);
    size_t n = size_t(img.width) * img.height;
    // Converts in place: word i covers just the bytes 4 * i to 4 * i + 3, which are read before it
    // is stored. Bytes 80 10 20 30 become 0x80102030 on either byte order.
    for (size_t i = 0; i < n; i++)
        img.argb[i] = uint32(b[4 * i]) << 24 | uint32(b[4 * i + 1]) << 16 | uint32(b[4 * i + 2]) << 8 |
                      b[4 * i + 3];
    return true;
}

// ---- JPEG --------------------------------------------------------------------------------

struct JpegError {
    // Has to stay the first member: jpeg_fail gets a pointer to mgr and casts it to the whole
    // JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg does not expect error_exit to return, and its default handler ends the process. The jump
// goes back to the setjmp in decode_jpeg instead.
void jpeg_fail(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1); }
// Drops warnings and trace messages, which would otherwise be printed.
void jpeg_quiet(j_common_ptr, int) {}

bool decode_jpeg(const uint8 *data, size_t size, Image &img) {
    const dt_host::JpegCalls *jpeg = dt_host::jpeg_calls();
    if (!jpeg)
        return false;
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg->std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.emit_message = jpeg_quiet;
    // The pointer itself is volatile because it is set after setjmp and read after a longjmp;
    // without that its value would be undefined there.
    uint8 *volatile row = nullptr;
    // A decoding error arrives here from inside libjpeg. A longjmp runs no destructors, so row is
    // freed by hand and the function should keep to plain data. The pixel buffers hang on img and
    // are freed by decode.
    if (setjmp(err.jump)) {
        jpeg->destroy_decompress(&cinfo);
        IExec->FreeVec(row);
        return false;
    }
    jpeg->create_decompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    jpeg->mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // The size is checked from the header, before start_decompress allocates for it. CMYK and YCCK
    // are refused because libjpeg has no conversion from them to the RGB output asked for below.
    if (jpeg->read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !size_ok(cinfo.image_width, cinfo.image_height) ||
        cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg->destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg->start_decompress(&cinfo);
    img.width = cinfo.output_width;
    img.height = cinfo.output_height;
    img.depth = 24;
    row = static_cast<uint8 *>(alloc(size_t(img.width) * 3));
    if (!row || !alloc_pixels(img, false)) {
        jpeg->destroy_decompress(&cinfo);
        IExec->FreeVec(row);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the call, as read_scanlines advances output_scanline.
        uint32 y = cinfo.output_scanline;
        JSAMPROW rows[1] = {row};
        jpeg->read_scanlines(&cinfo, rows, 1);
        uint32 *out = img.argb + size_t(y) * img.width;
        // JPEG has no alpha, so it is set to FF: the bytes 10 20 30 become 0xFF102030.
        for (uint32 x = 0; x < img.width; x++)
            out[x] = 0xFF000000u | uint32(row[3 * x]) << 16 | uint32(row[3 * x + 1]) << 8 | row[3 * x + 2];
    }
    jpeg->finish_decompress(&cinfo);
    jpeg->destroy_decompress(&cinfo);
    IExec->FreeVec(row);
    return true;
}

// ---- GIF ---------------------------------------------------------------------------------

struct GifSource {
    const uint8 *data;
    size_t size, pos;
};

// giflib's read callback. It copies at most what is left, so pos cannot pass size; at the end it
// returns fewer bytes than asked, which giflib takes as a read error.
int gif_read(GifFileType *gif, GifByteType *buf, int n) {
    auto *s = static_cast<GifSource *>(gif->UserData);
    size_t k = std::min<size_t>(static_cast<size_t>(n), s->size - s->pos);
    std::memcpy(buf, s->data + s->pos, k);
    s->pos += k;
    return static_cast<int>(k);
}

bool decode_gif(const uint8 *data, size_t size, Image &img) {
    const dt_host::GifCalls *g = dt_host::gif_calls();
    if (!g)
        return false;
    GifSource src = {data, size, 0};
    int error = 0;
    GifFileType *gif = g->open(&src, gif_read, &error);
    if (!gif)
        return false;
    bool ok = false;
    int transparent = -1;
    GifByteType *line = nullptr;
    // Walks the records up to the first image. Extensions before it may name a transparent colour;
    // the end record or an error leaves the loop with ok still false.
    for (;;) {
        GifRecordType type;
        if (g->get_record_type(gif, &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType *ext;
            if (g->get_extension(gif, &code, &ext) == GIF_ERROR)
                break;
            while (ext) {
                // In giflib's blocks ext[0] is the length and the data follows. Bit 0 of the flags
                // in ext[1] says whether the index in ext[4] counts as transparent.
                if (code == GRAPHICS_EXT_FUNC_CODE && ext[0] >= 4 && (ext[1] & 1))
                    transparent = ext[4];
                if (g->get_extension_next(gif, &ext) == GIF_ERROR) {
                    ext = nullptr;
                    // A break here would leave only the inner loop, so -1 marks the failure for
                    // the test after it.
                    code = -1;
                }
            }
            if (code == -1)
                break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || g->get_image_desc(gif) == GIF_ERROR)
            break;
        // The frame's own colour map goes before the global one. With neither, the picture is
        // refused below.
        ColorMapObject *cmap = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
        int fw = gif->Image.Width, fh = gif->Image.Height, fl = gif->Image.Left, ft = gif->Image.Top;
        // The picture has the size of the logical screen, not of the frame. A screen side of 0
        // falls back to the frame's side.
        uint32 w = gif->SWidth > 0 ? uint32(gif->SWidth) : uint32(fw);
        uint32 h = gif->SHeight > 0 ? uint32(gif->SHeight) : uint32(fh);
        if (!cmap || cmap->ColorCount <= 0 || cmap->ColorCount > 256 || !size_ok(w, h) || fw <= 0 ||
            fh <= 0 || fw > DT_MAX_PICTURE_SIDE || fh > DT_MAX_PICTURE_SIDE)
            break;
        img.width = w;
        img.height = h;
        img.num_colors = uint32(cmap->ColorCount);
        img.depth = depth_for(img.num_colors);
        for (uint32 i = 0; i < img.num_colors; i++)
            img.palette[i] = {cmap->Colors[i].Red, cmap->Colors[i].Green, cmap->Colors[i].Blue};
        // An index outside the palette is ignored, and the picture then counts as having no
        // transparent colour.
        if (transparent >= 0 && uint32(transparent) < img.num_colors)
            img.transparent = transparent;
        line = static_cast<GifByteType *>(alloc(size_t(fw)));
        if (!line || !alloc_pixels(img, true))
            break;
        // Colour for what the frame does not cover: the transparent colour if there is one, else
        // the background colour, else 0 when the background lies outside the palette. Index values
        // beyond the palette get it too.
        uint8 fill = img.transparent >= 0 ? uint8(img.transparent)
                                          : uint8(gif->SBackGroundColor < int(img.num_colors) ? gif->SBackGroundColor : 0);
        std::memset(img.index, fill, size_t(w) * h);
        // Interlaced rows arrive in four passes. For a height of 10 these are 0 and 8, then 4,
        // then 2 and 6, then 1, 3, 5, 7 and 9. Other pictures take one pass with step 1.
        static const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        int passes = gif->Image.Interlace ? 4 : 1;
        bool read_ok = true;
        for (int p = 0; p < passes && read_ok; p++) {
            int start = gif->Image.Interlace ? starts[p] : 0, step = gif->Image.Interlace ? steps[p] : 1;
            for (int y = start; y < fh && read_ok; y += step) {
                if (g->get_line(gif, line, fw) == GIF_ERROR) {
                    read_ok = false;
                    break;
                }
                int64_t ty = int64_t(ft) + y;
                // The row is skipped only after get_line has read it, since the decoder delivers
                // rows in sequence and would otherwise lose its place.
                if (ty < 0 || ty >= int64_t(h))
                    continue;
                for (int x = 0; x < fw; x++) {
                    int64_t tx = int64_t(fl) + x;
                    // Clips the frame to the screen: with a left edge of 90, a frame 20 wide and a
                    // screen 100 wide, columns 0 to 9 are stored and the rest dropped.
                    if (tx >= 0 && tx < int64_t(w))
                        img.index[size_t(ty) * w + size_t(tx)] =
                            line[x] < img.num_colors ? line[x] : fill;
                }
            }
        }
        if (!read_ok)
            break;
        size_t n = size_t(w) * h;
        // Built from the indices once the frame is complete, so uncovered pixels get their colour
        // here as well. The transparent index keeps its RGB value but gets alpha 0.
        for (size_t i = 0; i < n; i++) {
            const ColorRegister &c = img.palette[img.index[i]];
            uint32 a = (int(img.index[i]) == img.transparent) ? 0 : 0xFFu;
            img.argb[i] = a << 24 | uint32(c.red) << 16 | uint32(c.green) << 8 | c.blue;
        }
        ok = true;
        break;
    }
    // Each exit from the loop, good or bad, comes through here, so the row buffer and the GIF
    // handle are released in one place.
    IExec->FreeVec(line);
    g->close_file(gif, &error);
    return ok;
}

// ---- WebP --------------------------------------------------------------------------------

bool decode_webp(const uint8 *data, size_t size, Image &img) {
    const dt_host::WebpCalls *webp = dt_host::webp_calls();
    if (!webp)
        return false;
    WebPBitstreamFeatures f;
    // Width and height are signed in the features; the casts turn a negative one into a value that
    // size_ok refuses.
    if (webp->get_features(data, size, &f, WEBP_DECODER_ABI_VERSION) != VP8_STATUS_OK || !size_ok(uint32(f.width), uint32(f.height)))
        return false;
    img.width = uint32(f.width);
    img.height = uint32(f.height);
    img.alpha = f.has_alpha != 0;
    img.depth = img.alpha ? 32 : 24;
    if (!alloc_pixels(img, false))
        return false;
    size_t bytes = size_t(img.width) * img.height * 4;
    // BGRA bytes are the little-endian words 0xAARRGGBB.
    if (!webp->decode_bgra_into(data, size, reinterpret_cast<uint8 *>(img.argb), bytes, int(img.width * 4)))
        return false;
    // On a little-endian host this rewrites the same values; elsewhere it puts the bytes in order.
    // The bytes 30 20 10 80 give 0x80102030.
    for (size_t i = 0, n = size_t(img.width) * img.height; i < n; i++) {
        const uint8 *b = reinterpret_cast<const uint8 *>(img.argb + i);
        img.argb[i] = uint32(b[3]) << 24 | uint32(b[2]) << 16 | uint32(b[1]) << 8 | b[0];
    }
    return true;
}

// ---- BMP ---------------------------------------------------------------------------------

uint32 le32(const uint8 *p) { return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24; }
uint16 le16(const uint8 *p) { return uint16(p[0] | p[1] << 8); }

// Value of a bit field scaled to 8 bits; 255 for an empty mask when opaque is asked.
uint8 field(uint32 v, uint32 mask, uint8 empty) {
    if (!mask)
        return empty;
    int shift = 0;
    while (!((mask >> shift) & 1))
        shift++;
    uint32 m = mask >> shift, x = (v & mask) >> shift;
    return uint8((uint64(x) * 255 + m / 2) / m);
}

bool decode_bmp(const uint8 *data, size_t size, Image &img) {
    // 26 bytes cover the file header and the short 12 byte header, so the fields of that form can
    // be read without further tests.
    if (size < 26 || data[0] != 'B' || data[1] != 'M')
        return false;
    uint32 pixel_offset = le32(data + 10), hsize = le32(data + 14);
    if (hsize < 12 || 14 + size_t(hsize) > size)
        return false;
    int64_t w, h;
    uint32 bpp, compression = 0, colours = 0;
    uint32 rmask = 0, gmask = 0, bmask = 0, amask = 0;
    size_t pal_entry = 4;
    // The short header has 16-bit sides, no compression or colour count, and palette entries of 3
    // bytes instead of 4.
    if (hsize == 12) {
        w = le16(data + 18);
        h = int16(le16(data + 20));
        bpp = le16(data + 24);
        pal_entry = 3;
    } else {
        if (hsize < 40)
            return false;
        w = int32(le32(data + 18));
        h = int32(le32(data + 22));
        bpp = le16(data + 28);
        compression = le32(data + 30);
        colours = le32(data + 46);
        if (compression == 3 || compression == 6) {
            // The masks lie at 14 + 40 = 54, directly behind the first 40 header bytes, whether a
            // longer header includes them or they follow a short one.
            size_t m = 14 + 40;
            if (hsize < 52 && m + 12 > size)
                return false;
            if (m + 12 > size)
                return false;
            rmask = le32(data + m);
            gmask = le32(data + m + 4);
            bmask = le32(data + m + 8);
            // Without an alpha mask amask stays 0, and field then makes each pixel opaque.
            if ((hsize >= 56 || compression == 6) && m + 16 <= size)
                amask = le32(data + m + 12);
        }
    }
    // A negative height means that the rows are stored from top to bottom. h has 64 bits, so
    // negating even the smallest 32-bit value is exact.
    bool top_down = h < 0;
    if (top_down)
        h = -h;
    // A negative width is turned into 0, which size_ok refuses.
    if (!size_ok(uint64(w < 0 ? 0 : w), uint64(h)))
        return false;
    bool palette = bpp == 1 || bpp == 4 || bpp == 8;
    if (!(palette || bpp == 16 || bpp == 24 || bpp == 32))
        return false;
    if (compression != 0 && !((compression == 3 || compression == 6) && (bpp == 16 || bpp == 32)))
        return false;  // run-length coded files are not read
    // Uncompressed 16-bit pixels carry no masks and are read as 5 bits each for red, green and
    // blue. The 32-bit case below uses one byte each and leaves the top byte unused, without
    // alpha.
    if (compression == 0 && bpp == 16) {
        rmask = 0x7C00;
        gmask = 0x03E0;
        bmask = 0x001F;
    }
    if (compression == 0 && bpp == 32) {
        rmask = 0x00FF0000;
        gmask = 0x0000FF00;
        bmask = 0x000000FF;
    }
    img.width = uint32(w);
    img.height = uint32(h);
    // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 is
    // 4, so 16 bytes.
    size_t stride = ((size_t(img.width) * bpp + 31) / 32) * 4;
    // The offset is tested first so that the subtraction cannot wrap. All rows, padding included,
    // must lie in the data; the pixel loop relies on this and tests nothing more.
    if (pixel_offset > size || stride * img.height > size - pixel_offset)
        return false;
    if (palette) {
        size_t pal_at = 14 + hsize;
        // A count of 0 stands for the full palette of the depth, 16 entries for 4 bits.
        uint32 n = colours ? colours : (1u << bpp);
        if (n > 256)
            return false;
        if (pal_at + size_t(n) * pal_entry > size)
            return false;
        img.num_colors = n;
        for (uint32 i = 0; i < n; i++) {
            const uint8 *c = data + pal_at + i * pal_entry;
            // Entries are stored as blue, green, red.
            img.palette[i] = {c[2], c[1], c[0]};
        }
        img.depth = bpp;
    } else {
        img.depth = amask ? 32 : 24;
        img.alpha = amask != 0;
    }
    if (!alloc_pixels(img, palette))
        return false;
    for (uint32 y = 0; y < img.height; y++) {
        // Files are normally stored bottom-up: with 3 rows, output row 0 comes from stored row 2.
        // Top-down files are read in order.
        const uint8 *row = data + pixel_offset + stride * (top_down ? y : img.height - 1 - y);
        uint32 *out = img.argb + size_t(y) * img.width;
        for (uint32 x = 0; x < img.width; x++) {
            if (palette) {
                uint32 i;
                // The leftmost pixel sits in the highest bits. With 4 bits, byte A7 gives index 10
                // and then 7; with 1 bit, pixel 3 is bit 4 of its byte.
                if (bpp == 8)
                    i = row[x];
                else if (bpp == 4)
                    i = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
                else
                    i = (row[x / 8] >> (7 - (x & 7))) & 1;
                // A file may declare fewer colours than its depth allows, such as 10 with 4 bits;
                // an index of 12 is then drawn as colour 0.
                if (i >= img.num_colors)
                    i = 0;
                img.index[size_t(y) * img.width + x] = uint8(i);
                const ColorRegister &c = img.palette[i];
                out[x] = 0xFF000000u | uint32(c.red) << 16 | uint32(c.green) << 8 | c.blue;
            } else if (bpp == 24) {
                const uint8 *p = row + 3 * size_t(x);
                out[x] = 0xFF000000u | uint32(p[2]) << 16 | uint32(p[1]) << 8 | p[0];
            } else {
                uint32 v = bpp == 16 ? le16(row + 2 * size_t(x)) : le32(row + 4 * size_t(x));
                // A missing alpha mask means opaque, hence 255, while a missing colour mask
                // contributes 0.
                out[x] = uint32(field(v, amask, 255)) << 24 | uint32(field(v, rmask, 0)) << 16 |
                         uint32(field(v, gmask, 0)) << 8 | field(v, bmask, 0);
            }
        }
    }
    return true;
}

// Chooses the decoder by the signature in the data, so neither the file name nor the descriptor
// plays a part. Each length test comes before the bytes it covers are read.
bool decode(const uint8 *data, size_t size, Image &img) {
    bool ok;
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        ok = decode_png(data, size, img);
    else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        ok = decode_jpeg(data, size, img);
    else if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
        ok = decode_gif(data, size, img);
    else if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
        ok = decode_webp(data, size, img);
    else if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        ok = decode_bmp(data, size, img);
    else
        ok = false;
    // The one place that frees pixels after a failure, which is why the decoders may return false
    // with buffers still attached to img.
    if (!ok)
        free_image(img);
    return ok;
}

// Reads the whole source file into a block (null when it cannot be read or is too big).
uint8 *read_source(BPTR fh, size_t &size) {
    DOSIFace *dos = dt_host::dos();
    if (dos->Seek(fh, 0, OFFSET_END) < 0)
        return nullptr;
    // Seek returns the position before the move, so going back to the start yields the end
    // position, which is the file size.
    int64 end = dos->Seek(fh, 0, OFFSET_BEGINNING);
    if (end <= 0 || uint64(end) > kMaxFileSize)
        return nullptr;
    auto *buf = static_cast<uint8 *>(alloc(size_t(end)));
    if (!buf)
        return nullptr;
    size_t got = 0;
    while (got < size_t(end)) {
        // Reads in pieces of up to 1 MiB and goes on after short reads, until the size is reached
        // or a read gives nothing or fails.
        int32 n = dos->Read(fh, buf + got, int32(std::min<size_t>(size_t(end) - got, 1 << 20)));
        if (n <= 0)
            break;
        got += size_t(n);
    }
    // May be less than the file size if reading stopped early. The decoder then works with what
    // arrived, and 0 bytes count as a failure in OM_NEW.
    size = got;
    return buf;
}

// ---- The class ------------------------------------------------------------------------

uintptr_t read_pixels(PicData *d, pdtBlitPixelArray *m) {
    uint32 w = d->bmh.bmh_Width, h = d->bmh.bmh_Height;
    // The rectangle must lie wholly inside the picture; it is not clipped. Left and Top are tested
    // first, so the subtractions cannot wrap: with w 100 and Left 90, a width of 20 exceeds the 10
    // that remain.
    if (!m->pbpa_PixelData || m->pbpa_Width == 0 || m->pbpa_Height == 0 || m->pbpa_Left >= w ||
        m->pbpa_Top >= h || m->pbpa_Width > w - m->pbpa_Left || m->pbpa_Height > h - m->pbpa_Top)
        return 0;
    uint32 bpp;
    switch (m->pbpa_PixelFormat) {
    case PBPAFMT_RGB: bpp = 3; break;
    case PBPAFMT_RGBA:
    case PBPAFMT_ARGB: bpp = 4; break;
    case PBPAFMT_LUT8:
        // Indices exist only for pictures that were decoded with a palette.
        if (!d->index)
            return 0;
        bpp = 1;
        break;
    case PBPAFMT_GREY8: bpp = 1; break;
    default: return 0;
    }
    // The modulo is the distance between output rows in bytes and must hold one row: 10 RGB pixels
    // need at least 30. Bytes beyond that are left untouched.
    if (m->pbpa_PixelArrayMod < uint64(m->pbpa_Width) * bpp)
        return 0;
    for (uint32 y = 0; y < m->pbpa_Height; y++) {
        uint8 *out = static_cast<uint8 *>(m->pbpa_PixelData) + size_t(y) * m->pbpa_PixelArrayMod;
        size_t at = size_t(m->pbpa_Top + y) * w + m->pbpa_Left;
        for (uint32 x = 0; x < m->pbpa_Width; x++) {
            uint32 c = d->argb[at + x];
            uint8 a = uint8(c >> 24), r = uint8(c >> 16), g = uint8(c >> 8), b = uint8(c);
            switch (m->pbpa_PixelFormat) {
            case PBPAFMT_RGB: out[0] = r; out[1] = g; out[2] = b; break;
            case PBPAFMT_RGBA: out[0] = r; out[1] = g; out[2] = b; out[3] = a; break;
            case PBPAFMT_ARGB: out[0] = a; out[1] = r; out[2] = g; out[3] = b; break;
            case PBPAFMT_LUT8: out[0] = d->index[at + x]; break;
            // Grey is a weighted sum. The weights 77, 150 and 29 add up to 256, so the shift by 8
            // maps white to 255 again. Alpha is ignored.
            default: out[0] = uint8((r * 77 + g * 150 + b * 29) >> 8); break;
            }
            out += bpp;
        }
    }
    return 1;
}

uintptr_t picture_dispatch(Hook *hook, APTR object, APTR message) {
    // The hook passed in is the class itself, as an IClass begins with its dispatcher hook.
    auto *cl = reinterpret_cast<IClass *>(hook);
    auto *o = static_cast<Object *>(object);
    auto *msg = static_cast<Msg>(message);
    switch (msg->MethodID) {
    case OM_NEW: {
        // The superclass has to make the object first; until then there is no instance data, and
        // the source attributes read below are not available.
        uintptr_t r = DoSuperMethodA(cl, o, msg);
        if (!r)
            return 0;
        auto *obj = reinterpret_cast<Object *>(r);
        auto *d = static_cast<PicData *>(INST_DATA(cl, obj));
        IntuitionIFace *in = intuition_host::iface();
        uintptr_t source = 0, handle = 0;
        in->GetAttr(DTA_SourceType, obj, &source);
        in->GetAttr(DTA_Handle, obj, &handle);
        const TagItem *tags = reinterpret_cast<opSet *>(msg)->ops_AttrList;
        uint8 *owned = nullptr;
        const uint8 *data = nullptr;
        size_t size = 0;
        if (source == DTST_FILE && handle) {
            owned = read_source(static_cast<BPTR>(handle), size);
            data = owned;
        } else if (source == DTST_MEMORY) {
            data = reinterpret_cast<const uint8 *>(dt_host::tag(tags, DTA_SourceAddress, 0));
            size = dt_host::tag(tags, DTA_SourceSize, 0);
        }
        Image img;
        bool ok = data && size > 0 && decode(data, size, img);
        // The decoders write into buffers of their own, so the file copy can go whether decoding
        // worked or not. For a memory source owned is null and the caller's data is left alone.
        IExec->FreeVec(owned);
        if (!ok) {
            // Sent to this class, so its own OM_DISPOSE and those above it clean up the half-made
            // object. The error is set afterwards so that the disposal cannot overwrite it; create
            // passes it on.
            CoerceMethod(cl, obj, OM_DISPOSE);
            dt_host::dos()->SetIoErr(ERROR_OBJECT_WRONG_TYPE);
            return 0;
        }
        // The buffers change owner here. Image has no destructor, so the end of img does not free
        // them.
        d->argb = img.argb;
        d->index = img.index;
        std::memcpy(d->palette, img.palette, sizeof d->palette);
        d->num_colors = img.num_colors;
        d->alpha = img.alpha ? 1 : 0;
        // The header holds 16-bit sides, so DT_MAX_PICTURE_SIDE must not exceed 65535, or the size
        // would be cut off here.
        d->bmh.bmh_Width = uint16(img.width);
        d->bmh.bmh_Height = uint16(img.height);
        d->bmh.bmh_Depth = uint8(img.depth);
        // A transparent palette colour goes before real alpha; the header can name just one kind
        // of masking.
        d->bmh.bmh_Masking = img.transparent >= 0 ? mskHasTransparentColor : (img.alpha ? mskHasAlpha : mskNone);
        d->bmh.bmh_Transparent = uint16(img.transparent >= 0 ? img.transparent : 0);
        d->bmh.bmh_XAspect = d->bmh.bmh_YAspect = 1;
        // The page size is signed, so larger sides are capped: 40000 becomes 32767.
        d->bmh.bmh_PageWidth = int16(std::min<uint32>(img.width, 0x7FFF));
        d->bmh.bmh_PageHeight = int16(std::min<uint32>(img.height, 0x7FFF));
        TagItem nominal[] = {{DTA_NominalHoriz, img.width}, {DTA_NominalVert, img.height},
                             {DTA_TotalHoriz, img.width}, {DTA_TotalVert, img.height}, {TAG_END, 0}};
        opSet set = {OM_SET, nominal, nullptr};
        // Tells the superclass the decoded size, which is known only now. It goes straight to the
        // superclass, since this class keeps no such attributes.
        DoSuperMethodA(cl, obj, reinterpret_cast<Msg>(&set));
        return r;
    }
    case OM_DISPOSE: {
        auto *d = static_cast<PicData *>(INST_DATA(cl, o));
        // Our buffers go first, as the superclass call releases the object together with the
        // instance data that points to them.
        IExec->FreeVec(d->argb);
        IExec->FreeVec(d->index);
        d->argb = nullptr;
        d->index = nullptr;
        return DoSuperMethodA(cl, o, msg);
    }
    case OM_GET: {
        auto *get = reinterpret_cast<opGet *>(msg);
        auto *d = static_cast<PicData *>(INST_DATA(cl, o));
        uintptr_t *s = get->opg_Storage;
        switch (get->opg_AttrID) {
        // The caller gets a pointer into the object, as with the colour registers below, and must
        // not use it after disposal.
        case PDTA_BitMapHeader: *s = reinterpret_cast<uintptr_t>(&d->bmh); return 1;
        case PDTA_AlphaChannel: *s = d->alpha; return 1;
        case PDTA_NumColors: *s = d->num_colors; return 1;
        // Null for pictures without a palette, though the request still counts as answered.
        case PDTA_ColorRegisters:
            *s = d->num_colors ? reinterpret_cast<uintptr_t>(d->palette) : 0;
            return 1;
        case PDTA_DestMode: *s = PMODE_V43; return 1;
        default: return DoSuperMethodA(cl, o, msg);
        }
    }
    case PDTM_READPIXELARRAY:
        return read_pixels(static_cast<PicData *>(INST_DATA(cl, o)), reinterpret_cast<pdtBlitPixelArray *>(msg));
    default:
        return DoSuperMethodA(cl, o, msg);
    }
}

}  // namespace

IClass *dt_host::picture_class() {
    // Runs once and its result is kept, so a failure is remembered as null as well; dt_interface
    // then refuses the interface.
    static IClass *cl = [] {
        IClass *super = datatypes_class();
        if (!super)
            return static_cast<IClass *>(nullptr);
        IntuitionIFace *in = intuition_host::iface();
        IClass *c = in->MakeClass(PICTUREDTCLASS, nullptr, super, sizeof(PicData), 0);
        if (c) {
            // The dispatcher is set before AddClass makes the class public, so nobody can find the
            // class without it.
            c->cl_Dispatcher.h_Entry = picture_dispatch;
            in->AddClass(c);
        }
        return c;
    }();
    return cl;
}
