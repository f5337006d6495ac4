// Bitmaps, drawing contexts, fills, pixel arrays and blits. Every call clips
// to the bitmap and the layer bounds before touching a pixel.
#include "graphics/graphics_internal.h"

#include <algorithm>
#include <cstring>

namespace gfx {

// Draws into, reads from and copies between bitmaps, which store either 32-bit colour words or one
// pen per byte. Callers give positions relative to the RastPort's layer; clip_of turns the
// RastPort into an inclusive rectangle of bitmap coordinates plus the offset between the two
// systems, and returns an empty one when there is no bitmap to draw on. The public drawing calls
// cut their rectangle to that clip first, most of them through visible_part. The pixel helpers
// below them do no checking and depend on that step.
Clip clip_of(const RastPort *rp) {
    Clip c{0, 0, -1, -1, 0, 0};
    if (!rp || !rp->BitMap || !rp->BitMap->Planes)
        return c;
    const BitMap *bm = rp->BitMap;
    c.x1 = static_cast<int64_t>(bm->Width) - 1;
    c.y1 = static_cast<int64_t>(bm->Rows) - 1;
    if (rp->Layer) {
        const Rectangle &b = rp->Layer->bounds;
        // The layer's corner is the drawing origin: adding dx and dy to a drawing position gives
        // the bitmap position.
        c.dx = b.MinX;
        c.dy = b.MinY;
        // A layer from 10 to 50 on a bitmap 40 wide leaves columns 10 to 39. A layer wholly
        // outside leaves x1 below x0, which is empty.
        c.x0 = std::max<int64_t>(c.x0, b.MinX);
        c.y0 = std::max<int64_t>(c.y0, b.MinY);
        c.x1 = std::min<int64_t>(c.x1, b.MaxX);
        c.y1 = std::min<int64_t>(c.y1, b.MaxY);
    }
    return c;
}

uint32 read_rgb(const BitMap *bm, int64_t x, int64_t y) {
    // The position must already lie inside the bitmap. The top byte is dropped, so both kinds of
    // bitmap return 0x00RRGGBB.
    if (is_deep(bm))
        return deep_row(bm, y)[x] & 0x00FFFFFFu;
    return pen_colour(colormap_of(bm), chunky_row(bm, y)[x]);
}

namespace {

uint8 depth_mask(const BitMap *bm) {
    // Depth 2 gives 3 and depth 5 gives 31. The first case also keeps the shift in range for
    // bitmaps of depth 32.
    return bm->Depth >= 8 ? 0xFF : static_cast<uint8>((1u << bm->Depth) - 1);
}

// The value a pen stores in this bitmap.
uint32 pen_value(const BitMap *bm, int32 pen) {
    // A deep bitmap stores the pen's colour as it is now, so later colour map changes do not reach
    // it. Otherwise the pen is cut to the depth: pen 5 at depth 2 is stored as 1.
    if (is_deep(bm))
        return 0xFF000000u | pen_colour(colormap_of(bm), static_cast<uint32>(pen));
    return static_cast<uint32>(pen) & depth_mask(bm);
}

// Fills bitmap columns [x0, x1] of row y with a stored value, or complements them.
void span(const BitMap *bm, int64_t y, int64_t x0, int64_t x1, uint32 value, bool complement) {
    // Needs x0 <= x1, both inside the row: a negative length would turn into a huge size in the
    // memset below.
    if (is_deep(bm)) {
        uint32 *row = deep_row(bm, y);
        // Complementing flips the colour bits and leaves the top byte alone, so the pixel stays
        // opaque and a second pass restores the picture.
        if (complement)
            for (int64_t x = x0; x <= x1; x++)
                row[x] ^= 0x00FFFFFFu;
        else
            std::fill(row + x0, row + x1 + 1, value);
    } else {
        uint8 *row = chunky_row(bm, y);
        if (complement) {
            // The mask keeps flipped pens within the bitmap's depth: at depth 2, pen 1 becomes 2.
            uint8 m = depth_mask(bm);
            for (int64_t x = x0; x <= x1; x++)
                row[x] ^= m;
        } else {
            std::memset(row + x0, static_cast<int>(value), static_cast<size_t>(x1 - x0 + 1));
        }
    }
}

// Stores a colour (0x00RRGGBB) at a bitmap pixel.
void put_rgb(const BitMap *bm, int64_t x, int64_t y, uint32 rgb) {
    // Only a deep bitmap keeps the exact colour; otherwise it becomes the nearest pen in the
    // bitmap's colour map.
    if (is_deep(bm))
        deep_row(bm, y)[x] = 0xFF000000u | (rgb & 0x00FFFFFFu);
    else
        chunky_row(bm, y)[x] = nearest_pen(colormap_of(bm), rgb) & depth_mask(bm);
}

void put_pen(const BitMap *bm, int64_t x, int64_t y, uint8 pen) {
    // The pen is looked up in the destination's own colour map.
    if (is_deep(bm))
        deep_row(bm, y)[x] = 0xFF000000u | pen_colour(colormap_of(bm), pen);
    else
        chunky_row(bm, y)[x] = pen & depth_mask(bm);
}

}  // namespace

void plot(const RastPort *rp, int64_t x, int64_t y, bool set) {
    const BitMap *bm = rp->BitMap;
    // COMPLEMENT takes precedence over the pens, and clear pixels are then left alone. Without it,
    // clear pixels get the background pen under JAM2 and otherwise stay as they are.
    if (rp->DrawMode & COMPLEMENT) {
        if (set)
            span(bm, y, x, x, 0, true);
        return;
    }
    if (set)
        span(bm, y, x, x, pen_value(bm, rp->FgPen), false);
    else if (rp->DrawMode & JAM2)
        span(bm, y, x, x, pen_value(bm, rp->BgPen), false);
}

void stamp_mask(RastPort *rp, const uint8 *mask, int64_t w, int64_t h, int64_t x, int64_t y) {
    Clip c = clip_of(rp);
    if (c.empty() || w <= 0 || h <= 0)
        return;
    int64_t bx = x + c.dx, by = y + c.dy;
    // The loops are limited to mask rows and columns that land inside the clip. A mask 8 wide
    // placed at bitmap column -3, with the clip starting at 0, runs from column 3 to 7.
    int64_t r0 = std::max<int64_t>(0, c.y0 - by), r1 = std::min<int64_t>(h - 1, c.y1 - by);
    int64_t k0 = std::max<int64_t>(0, c.x0 - bx), k1 = std::min<int64_t>(w - 1, c.x1 - bx);
    for (int64_t r = r0; r <= r1; r++)
        for (int64_t k = k0; k <= k1; k++)
            plot(rp, bx + k, by + r, mask[r * w + k] != 0);
}

}  // namespace gfx

using namespace gfx;

// ---- Bitmaps ---------------------------------------------------------------------------

BitMap *GraphicsIFace::AllocBitMap(uint32 width, uint32 height, uint32 depth, uint32 flags,
                                   const BitMap *friend_bitmap) {
    if (width == 0 || height == 0 || width > GFX_MAX_BITMAP_SIZE || height > GFX_MAX_BITMAP_SIZE ||
        depth == 0 || depth > 32)
        return nullptr;
    // There are just two layouts: one byte per pixel up to depth 8, four bytes for anything
    // deeper.
    uint32 bytes_per_pixel = depth > 8 ? 4 : 1;
    uint32 per_row = width * bytes_per_pixel;
    auto *bm = static_cast<BitMap *>(IExec->AllocVecTags(sizeof(BitMap), AVT_Type, MEMF_PRIVATE,
                                                        AVT_ClearWithValue, 0, TAG_END));
    if (!bm)
        return nullptr;
    uint32 size = per_row * height;
    // Deep bitmaps are cleared by the fill below: one pass over the pixels.
    bool zeroed = (flags & BMF_CLEAR) && depth <= 8;
    // Without BMF_CLEAR the pixels are not set here, so the caller has to draw each one before
    // reading it.
    bm->Planes = static_cast<uint8 *>(
        zeroed ? IExec->AllocVecTags(size, AVT_Type, MEMF_PRIVATE, AVT_ClearWithValue, 0, TAG_END)
               : IExec->AllocVecTags(size, AVT_Type, MEMF_PRIVATE, TAG_END));
    if (!bm->Planes) {
        IExec->FreeVec(bm);
        return nullptr;
    }
    if (flags & BMF_CLEAR && depth > 8) {
        // Deep bitmaps are opaque: cleared means opaque black.
        auto *p = reinterpret_cast<uint32 *>(bm->Planes);
        std::fill(p, p + static_cast<size_t>(width) * height, 0xFF000000u);
    }
    bm->BytesPerRow = per_row;
    bm->Rows = height;
    bm->Width = width;
    // Depths 9 to 32 are all recorded as 32, so GetBitMapAttr reports 32 for a bitmap asked for
    // with 24. Smaller depths are kept and set the pen mask.
    bm->Depth = static_cast<uint8>(depth > 8 ? 32 : depth);
    bm->Flags = static_cast<uint8>(flags);
    // The colour map is borrowed from the friend bitmap and FreeBitMap does not release it, so it
    // has to stay valid as long as this bitmap is used.
    bm->ColorMap = friend_bitmap ? friend_bitmap->ColorMap : nullptr;
    return bm;
}

void GraphicsIFace::FreeBitMap(BitMap *bitmap) {
    if (!bitmap)
        return;
    IExec->FreeVec(bitmap->Planes);
    IExec->FreeVec(bitmap);
}

uint32 GraphicsIFace::GetBitMapAttr(const BitMap *bitmap, uint32 attribute) {
    if (!bitmap)
        return 0;
    switch (attribute) {
    case BMA_WIDTH:
        return bitmap->Width;
    case BMA_HEIGHT:
        return bitmap->Rows;
    case BMA_DEPTH:
        return bitmap->Depth;
    default:
        return 0;
    }
}

// Blits run on the calling thread and are finished when they return, so there is nothing to wait
// for.
void GraphicsIFace::WaitBlit() {}

// ---- Drawing contexts and fills -------------------------------------------------------

void GraphicsIFace::InitRastPort(RastPort *rp) {
    if (!rp)
        return;
    // This also clears BitMap and Layer, so the caller attaches them afterwards; until then the
    // clip is empty and drawing does nothing.
    std::memset(rp, 0, sizeof(*rp));
    rp->FgPen = 1;
    rp->BgPen = 0;
    rp->DrawMode = JAM2;
    SetFont(rp, default_font());
}

void GraphicsIFace::SetAPen(RastPort *rp, uint32 pen) {
    if (rp)
        rp->FgPen = static_cast<int32>(pen);
}

void GraphicsIFace::SetDrMd(RastPort *rp, uint32 mode) {
    if (rp)
        rp->DrawMode = static_cast<uint8>(mode);
}

uint32 GraphicsIFace::GetDrMd(RastPort *rp) { return rp ? rp->DrawMode : 0; }

void GraphicsIFace::Move(RastPort *rp, int32 x, int32 y) {
    if (!rp)
        return;
    rp->cp_x = x;
    rp->cp_y = y;
}

void GraphicsIFace::RectFill(RastPort *rp, int32 xmin, int32 ymin, int32 xmax, int32 ymax) {
    Clip c = clip_of(rp);
    if (c.empty() || xmax < xmin || ymax < ymin)
        return;
    // Both corners are inclusive. With a layer starting at 10, a fill from 5 to 8 covers bitmap
    // columns 15 to 18.
    int64_t x0 = std::max<int64_t>(c.x0, xmin + c.dx), x1 = std::min<int64_t>(c.x1, xmax + c.dx);
    int64_t y0 = std::max<int64_t>(c.y0, ymin + c.dy), y1 = std::min<int64_t>(c.y1, ymax + c.dy);
    if (x1 < x0 || y1 < y0)
        return;
    const BitMap *bm = rp->BitMap;
    bool complement = rp->DrawMode & COMPLEMENT;
    // In complement mode this value goes unused, since span flips the pixels that are there.
    uint32 value = pen_value(bm, rp->FgPen);
    for (int64_t y = y0; y <= y1; y++)
        span(bm, y, x0, x1, value, complement);
}

// ---- Pixel arrays ------------------------------------------------------------------------

namespace {

// The part of a width x height rectangle at drawing position (x, y) that is
// visible: bitmap rectangle [bx0, bx1] x [by0, by1] and its offset into the array.
struct Window {
    int64_t bx0, by0, bx1, by1;  // bitmap coordinates, inclusive
    // Stays in step with bx0 and by0: whatever is clipped off the left or top is skipped in the
    // array too.
    int64_t ax, ay;              // array position of (bx0, by0)
};

bool visible_part(const Clip &c, int64_t x, int64_t y, int64_t width, int64_t height,
                  int64_t array_x, int64_t array_y, Window &w) {
    // Returns before w is filled in, so callers must not read it after a false result.
    if (c.empty() || width <= 0 || height <= 0)
        return false;
    int64_t bx = x + c.dx, by = y + c.dy;
    w.bx0 = std::max(c.x0, bx);
    w.by0 = std::max(c.y0, by);
    w.bx1 = std::min(c.x1, bx + width - 1);
    w.by1 = std::min(c.y1, by + height - 1);
    // A width of 10 at bitmap column -4, with the clip starting at 0, gives bx0 = 0, bx1 = 5 and
    // ax = array_x + 4.
    w.ax = array_x + (w.bx0 - bx);
    w.ay = array_y + (w.by0 - by);
    return w.bx0 <= w.bx1 && w.by0 <= w.by1;
}

int64_t format_bytes(uint32 format) {
    switch (format) {
    case PIXF_CLUT:
        return 1;
    case PIXF_R8G8B8:
        return 3;
    case PIXF_A8R8G8B8:
        return 4;
    default:
        // Callers take 0 as an unsupported format and copy nothing.
        return 0;
    }
}

}  // namespace

uint32 GraphicsIFace::ReadPixelArray(RastPort *rp, int32 src_x, int32 src_y, APTR array,
                                     int32 array_x, int32 array_y, int32 modulo, uint32 format,
                                     int32 width, int32 height) {
    int64_t bpp = format_bytes(format);
    Window w;
    // visible_part also covers a null RastPort, whose clip is empty, so rp is read only after this
    // test has passed.
    if (!array || bpp == 0 || array_x < 0 || array_y < 0 ||
        !visible_part(clip_of(rp), src_x, src_y, width, height, array_x, array_y, w))
        return 0;
    const BitMap *bm = rp->BitMap;
    auto *out = static_cast<uint8 *>(array);
    for (int64_t y = w.by0; y <= w.by1; y++) {
        // modulo is the length of an array row in bytes, while ax counts pixels and is scaled by
        // the format's size.
        uint8 *p = out + (w.ay + (y - w.by0)) * modulo + w.ax * bpp;
        if (format == PIXF_R8G8B8 && is_deep(bm)) {
            // The common case of a screen grab, one row pointer for the span.
            const uint32 *row = deep_row(bm, y);
            int64_t x = w.bx0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            // Four pixels (0xAARRGGBB) into twelve bytes R, G, B at a time.
            for (; x + 3 <= w.bx1; x += 4, p += 12) {
                // Swapping 0xAARRGGBB gives 0xBBGGRRAA, and the shift drops the alpha: 0x00BBGGRR
                // lies in little-endian memory as R, G, B.
                uint64_t q0 = __builtin_bswap32(row[x]) >> 8, q1 = __builtin_bswap32(row[x + 1]) >> 8;
                uint64_t q2 = __builtin_bswap32(row[x + 2]) >> 8, q3 = __builtin_bswap32(row[x + 3]) >> 8;
                // Each value has 24 bits. low takes q0, q1 and the lower 16 bits of q2; high takes
                // the last 8 bits of q2 and all of q3. Together they are 8 + 4 = 12 bytes, so
                // nothing is written past the fourth pixel.
                uint64_t low = q0 | q1 << 24 | q2 << 48;
                uint32 high = uint32(q2 >> 16 | q3 << 8);
                // memcpy because p moves in steps of 12 and need not be aligned for a 64-bit
                // store.
                std::memcpy(p, &low, 8);
                std::memcpy(p + 8, &high, 4);
            }
#endif
            // Takes the last one to three pixels, or the whole row where the block above is not
            // compiled in.
            for (; x <= w.bx1; x++, p += 3) {
                uint32 rgb = row[x];
                p[0] = static_cast<uint8>(rgb >> 16);
                p[1] = static_cast<uint8>(rgb >> 8);
                p[2] = static_cast<uint8>(rgb);
            }
            continue;
        }
        for (int64_t x = w.bx0; x <= w.bx1; x++, p += bpp) {
            // Pens come out as stored; a deep pixel has none, so the nearest pen in the colour map
            // is searched for each one.
            if (format == PIXF_CLUT) {
                *p = is_deep(bm) ? nearest_pen(colormap_of(bm), read_rgb(bm, x, y))
                                 : chunky_row(bm, y)[x];
                continue;
            }
            uint32 rgb = read_rgb(bm, x, y);
            if (format == PIXF_R8G8B8) {
                p[0] = static_cast<uint8>(rgb >> 16);
                p[1] = static_cast<uint8>(rgb >> 8);
                p[2] = static_cast<uint8>(rgb);
            } else {
                // The alpha byte is set to opaque, and the word is stored in the host's byte
                // order.
                uint32 word = 0xFF000000u | rgb;
                std::memcpy(p, &word, 4);
            }
        }
    }
    // The result counts the pixels left after clipping, not the size asked for.
    return static_cast<uint32>((w.bx1 - w.bx0 + 1) * (w.by1 - w.by0 + 1));
}

uint32 GraphicsIFace::WritePixelArray(CONST_APTR array, int32 array_x, int32 array_y, int32 modulo,
                                      uint32 format, RastPort *rp, int32 dest_x, int32 dest_y,
                                      int32 width, int32 height) {
    int64_t bpp = format_bytes(format);
    Window w;
    if (!array || bpp == 0 || array_x < 0 || array_y < 0 ||
        !visible_part(clip_of(rp), dest_x, dest_y, width, height, array_x, array_y, w))
        return 0;
    const BitMap *bm = rp->BitMap;
    auto *in = static_cast<const uint8 *>(array);
    for (int64_t y = w.by0; y <= w.by1; y++) {
        // The array pointer starts at the first visible pixel, so clipped columns and rows are
        // skipped in the source as well.
        const uint8 *p = in + (w.ay + (y - w.by0)) * modulo + w.ax * bpp;
        if (format == PIXF_A8R8G8B8 && is_deep(bm)) {
            // True colour into true colour: one row pointer for the span.
            uint32 *row = deep_row(bm, y);
            for (int64_t x = w.bx0; x <= w.bx1; x++, p += 4) {
                uint32 word;
                std::memcpy(&word, p, 4);
                // The array's alpha is not blended; it is replaced with opaque.
                row[x] = 0xFF000000u | (word & 0x00FFFFFFu);
            }
            continue;
        }
        if (format == PIXF_R8G8B8 && is_deep(bm)) {
            // Composited text goes back this way.
            uint32 *row = deep_row(bm, y);
            for (int64_t x = w.bx0; x <= w.bx1; x++, p += 3)
                row[x] = 0xFF000000u | (uint32(p[0]) << 16) | (uint32(p[1]) << 8) | p[2];
            continue;
        }
        for (int64_t x = w.bx0; x <= w.bx1; x++, p += bpp) {
            if (format == PIXF_CLUT) {
                // Array bytes are pens of the destination: a deep bitmap gets their colours,
                // others store them cut to depth.
                put_pen(bm, x, y, *p);
            } else if (format == PIXF_R8G8B8) {
                put_rgb(bm, x, y, (uint32(p[0]) << 16) | (uint32(p[1]) << 8) | p[2]);
            } else {
                uint32 word;
                std::memcpy(&word, p, 4);
                // The word still carries its alpha byte; put_rgb masks it off for deep bitmaps.
                put_rgb(bm, x, y, word);
            }
        }
    }
    return static_cast<uint32>((w.bx1 - w.bx0 + 1) * (w.by1 - w.by0 + 1));
}

void GraphicsIFace::WriteChunkyPixels(RastPort *rp, int32 xstart, int32 ystart, int32 xstop,
                                      int32 ystop, const uint8 *array, int32 bytes_per_row) {
    Window w;
    // The stop corner is inclusive, hence the + 1, and the sums are widened first so that extreme
    // corners do not overflow 32 bits.
    if (!array || xstop < xstart || ystop < ystart ||
        !visible_part(clip_of(rp), xstart, ystart, int64_t(xstop) - xstart + 1,
                      int64_t(ystop) - ystart + 1, 0, 0, w))
        return;
    const BitMap *bm = rp->BitMap;
    for (int64_t y = w.by0; y <= w.by1; y++) {
        // The array's first byte belongs to (xstart, ystart), even when that corner is clipped
        // away.
        const uint8 *p = array + (w.ay + (y - w.by0)) * bytes_per_row + w.ax;
        for (int64_t x = w.bx0; x <= w.bx1; x++)
            put_pen(bm, x, y, *p++);
    }
}

// ---- Blits -----------------------------------------------------------------------------

void GraphicsIFace::BltTemplate(const uint8 *source, int32 src_x, int32 modulo, RastPort *rp,
                                int32 dest_x, int32 dest_y, int32 width, int32 height) {
    Window w;
    // src_x goes in as the array column, so w.ax comes back as the first visible bit within a row,
    // counted from the row's start.
    if (!source || src_x < 0 || modulo < 0 ||
        !visible_part(clip_of(rp), dest_x, dest_y, width, height, src_x, 0, w))
        return;
    for (int64_t y = w.by0; y <= w.by1; y++) {
        const uint8 *row = source + (w.ay + (y - w.by0)) * modulo;
        for (int64_t x = w.bx0; x <= w.bx1; x++) {
            int64_t bit = w.ax + (x - w.bx0);
            // The leftmost pixel is the highest bit: bit 10 is byte 1 under mask 0x20. plot then
            // applies the draw mode, so clear bits paint the background only under JAM2.
            plot(rp, x, y, (row[bit >> 3] & (0x80 >> (bit & 7))) != 0);
        }
    }
}

void GraphicsIFace::BltBitMapRastPort(const BitMap *source, int32 src_x, int32 src_y, RastPort *rp,
                                      int32 dest_x, int32 dest_y, int32 width, int32 height,
                                      uint32 minterm) {
    // Only minterm 0xC0, a plain copy of the source, is carried out; any other value draws
    // nothing. The RastPort's pens and draw mode play no part in the copy.
    if (!source || !source->Planes || minterm != 0xC0)
        return;
    // Cut the source rectangle to the source bitmap first, moving the destination along.
    int64_t sx = src_x, sy = src_y, dx = dest_x, dy = dest_y, w = width, h = height;
    // Cutting the left edge shifts the destination by the same amount: src_x = -3, dest_x = 10 and
    // width 8 become 0, 13 and 5.
    if (sx < 0) {
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    // A source position beyond the edge makes w or h zero or negative, which visible_part rejects.
    w = std::min<int64_t>(w, int64_t(source->Width) - sx);
    h = std::min<int64_t>(h, int64_t(source->Rows) - sy);
    Window v;
    if (!visible_part(clip_of(rp), dx, dy, w, h, sx, sy, v))
        return;
    const BitMap *bm = rp->BitMap;
    // Pens may be copied as numbers only if both bitmaps share a colour map; otherwise the same
    // number could mean another colour.
    bool same_format = is_deep(bm) == is_deep(source) &&
                       (is_deep(bm) || colormap_of(bm) == colormap_of(source));
    for (int64_t y = v.by0; y <= v.by1; y++) {
        int64_t syy = v.ay + (y - v.by0);
        // A copy within one bitmap may overlap, which memcpy does not allow, so it goes through
        // the loop below.
        if (same_format && is_deep(bm) && source != bm) {
            std::memcpy(deep_row(bm, y) + v.bx0, deep_row(source, syy) + v.ax,
                        static_cast<size_t>(v.bx1 - v.bx0 + 1) * 4);
            continue;
        }
        for (int64_t x = v.bx0; x <= v.bx1; x++) {
            int64_t sxx = v.ax + (x - v.bx0);
            if (same_format && is_deep(bm))
                deep_row(bm, y)[x] = deep_row(source, syy)[sxx];
            else if (same_format)
                chunky_row(bm, y)[x] = chunky_row(source, syy)[sxx] & depth_mask(bm);
            else
                put_rgb(bm, x, y, read_rgb(source, sxx, syy));
        }
    }
}
