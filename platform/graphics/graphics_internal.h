// graphics' host side shared by its files and the hosts that make screens: the
// colour map record, pixel access helpers, the clip of a drawing context and the
// bitmap fonts. Internal to platform/.
#pragma once

#include "graphics/graphics.h"

#include <mutex>

struct ColorMap {
    mutable std::mutex lock;
    bool true_colour = false;         // sharing needs an exact colour
    uint32 rgb[GFX_COLORMAP_PENS];    // 0x00RRGGBB
    int32 shares[GFX_COLORMAP_PENS];  // obtained and not yet released; system pens: 1
};

namespace gfx {

// A new colour map holding the system pens, all others free (black).
ColorMap *new_colormap(bool true_colour);
void free_colormap(ColorMap *cm);
// The colour map of bitmaps that have none.
ColorMap *default_colormap();

// Colour of a pen (masked to 0 to 255), 0x00RRGGBB.
uint32 pen_colour(const ColorMap *cm, uint32 pen);
// The pen in use (system or obtained) whose colour lies nearest to rgb.
uint8 nearest_pen(ColorMap *cm, uint32 rgb);

inline ColorMap *colormap_of(const BitMap *bm) {
    return bm->ColorMap ? bm->ColorMap : default_colormap();
}
inline bool is_deep(const BitMap *bm) { return bm->Depth > 8; }

// Visible part of a drawing context in bitmap coordinates (inclusive) and the
// offset from drawing to bitmap coordinates (the layer's top left).
struct Clip {
    int64_t x0, y0, x1, y1;
    int64_t dx, dy;
    bool empty() const { return x1 < x0 || y1 < y0; }
};
Clip clip_of(const RastPort *rp);

// Pixel access in bitmap coordinates; the caller has clipped.
inline uint32 *deep_row(const BitMap *bm, int64_t y) {
    return reinterpret_cast<uint32 *>(bm->Planes + y * bm->BytesPerRow);
}
inline uint8 *chunky_row(const BitMap *bm, int64_t y) { return bm->Planes + y * bm->BytesPerRow; }
uint32 read_rgb(const BitMap *bm, int64_t x, int64_t y);
// Sets a pixel to the foreground (set = true) or background pen in the draw mode.
void plot(const RastPort *rp, int64_t x, int64_t y, bool set);

// Stamps a mask of one byte per pixel (non-zero = set) of w x h at drawing
// coordinates (x, y) in the context's pens and draw mode.
void stamp_mask(RastPort *rp, const uint8 *mask, int64_t w, int64_t h, int64_t x, int64_t y);

// The library's own interface, for the stand-in's hosts (programs use IGraphics).
GraphicsIFace *iface();

// The two bitmap fonts, made on first use.
TextFont *screen_font();
TextFont *default_font();

}  // namespace gfx
