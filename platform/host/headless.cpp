// Headless screens and the PNG writer.
#include "host/headless.h"
#include "graphics/graphics_internal.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace host {

// Builds screens that exist only in memory and saves bitmaps as image files. A screen ties a
// bitmap, a colour map and a rastport together: drawing goes through the rastport into the bitmap,
// which the writer can read back pixel by pixel. The screen owns its bitmap and colour map, so it
// must be closed with close_headless_screen, not just deleted.
Screen *open_headless_screen(int width, int height, int depth, bool cleared) {
    // The size ends up in int16 fields: 32767 still fits, 32768 would turn negative.
    if ((depth != 8 && depth != 32) || width <= 0 || height <= 0 || width > 0x7FFF ||
        height > 0x7FFF)
        return nullptr;
    GraphicsIFace *g = gfx::iface();
    auto *screen = new Screen();
    ColorMap *cm = gfx::new_colormap(depth > 8);
    // A deep bitmap is filled with pen 0 below, once.
    uint32 clear = depth > 8 ? 0 : BMF_CLEAR;
    BitMap *bm = g->AllocBitMap(static_cast<uint32>(width), static_cast<uint32>(height),
                                        static_cast<uint32>(depth), clear | BMF_DISPLAYABLE,
                                        nullptr);
    if (!bm) {
        gfx::free_colormap(cm);
        delete screen;
        return nullptr;
    }
    bm->ColorMap = cm;
    if (depth > 8 && cleared) {
        // Pen 0 everywhere, as on a palette screen.
        auto *p = reinterpret_cast<uint32 *>(bm->Planes);
        // The top byte is set over the pen's colour: 0x00123456 becomes 0xFF123456. The fill
        // treats the rows as one unbroken run of pixels.
        std::fill(p, p + static_cast<size_t>(width) * height, 0xFF000000u | cm->rgb[0]);
    }
    screen->Title = "Headless";
    screen->Width = static_cast<int16>(width);
    screen->Height = static_cast<int16>(height);
    screen->Depth = static_cast<uint8>(depth);
    screen->Font = gfx::screen_font();
    screen->ViewPort.ColorMap = cm;
    screen->ViewPort.DWidth = static_cast<int16>(width);
    screen->ViewPort.DHeight = static_cast<int16>(height);
    g->InitRastPort(&screen->RastPort);
    screen->RastPort.BitMap = bm;
    g->SetFont(&screen->RastPort, screen->Font);
    return screen;
}

// Frees what the rastport points to now, so a caller that swapped in another bitmap must put the
// original back first.
void close_headless_screen(Screen *screen) {
    if (!screen)
        return;
    gfx::iface()->FreeBitMap(screen->RastPort.BitMap);
    gfx::free_colormap(screen->ViewPort.ColorMap);
    delete screen;
}

bool write_png(const BitMap *bitmap, const std::string &host_path) {
    if (!bitmap || !bitmap->Planes)
        return false;
    FILE *file = std::fopen(host_path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row(static_cast<size_t>(bitmap->Width) * 3);
    volatile bool ok = false;
    // A libpng error in the block jumps back here with a non-zero value and goes on to the
    // clean-up. row is built earlier so that the jump does not bypass its destructor.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, bitmap->Width, bitmap->Rows, 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32 y = 0; y < bitmap->Rows; y++) {
            for (uint32 x = 0; x < bitmap->Width; x++) {
                uint32 rgb = gfx::read_rgb(bitmap, x, y);
                row[3 * x] = static_cast<png_byte>(rgb >> 16);
                row[3 * x + 1] = static_cast<png_byte>(rgb >> 8);
                row[3 * x + 2] = static_cast<png_byte>(rgb);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Buffered bytes may be written only now, so a full disk can first show as a failed close.
    if (std::fclose(file) != 0)
        ok = false;
    return ok;
}

}  // namespace host
