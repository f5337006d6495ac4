// graphics.library: bitmaps, drawing contexts, fills, blits, pixel arrays, pens
// of a colour map and the stand-in's bitmap fonts. Every drawing call clips to
// the bitmap and, with a layer, to the layer bounds: nothing is ever written
// outside a bitmap, whatever the coordinates.
//
// Bitmap fonts (made when the interface is first obtained, by rasterising
// FONTS:_ttf/DejaVuSans.ttf and FONTS:_ttf/DejaVuSansMono.ttf one bit per pixel;
// blank glyphs with the same metrics when a file is missing). Bytes 0x20-0x7E
// and 0xA0-0xFF draw their Latin-1 characters; any other byte a hollow box.
// Each font also comes in ISO-8859-9 (Latin-5), which OpenFont answers for
// TA_CharSet 12: the same record with the Turkish letters at 0xD0, 0xDD,
// 0xDE, 0xF0, 0xFD and 0xFE.
//   screen font  "DejaVuSans.font"      proportional: DejaVu Sans at 12 pixels,
//                                       tf_YSize 15, tf_Baseline 11, tf_XSize 8
//   default font "DejaVuSansMono.font"  fixed: DejaVu Sans Mono at 13 pixels,
//                                       tf_YSize 15, tf_Baseline 11, tf_XSize 8
//                                       (every advance is 8)
// Rows 0 to tf_Baseline are on or above the baseline: Text at y puts row
// tf_Baseline on row y; rows further down (the descent) are below it.
// Algorithmic styles: FSF_BOLD draws each glyph a second time tf_BoldSmear (1)
// pixel to its right and adds tf_BoldSmear to every character's advance (so
// TextLength grows by count * smear); FSF_ITALIC shears each row right by
// (tf_Baseline - row) / 2 pixels (rows below the baseline go left) and leaves
// the advances alone.
#pragma once

#include "exec/exec.h"
#include "graphics/rastport.h"
#include "graphics/screen.h"

// The library base: the system default font is GfxBase->DefaultFont, reached as
// ((GfxBase *)IGraphics->Data.Data.LibBase)->DefaultFont.
struct GfxBase {
    Library LibNode;
    TextFont *DefaultFont;
};

// ---- AllocBitMap flags, GetBitMapAttr attributes ------------------------------------

#define BMF_CLEAR (1UL << 0)      // pixels start at 0 (pen 0 / black)
#define BMF_DISPLAYABLE (1UL << 1)
#define BMF_MINPLANES (1UL << 4)  // accepted; chunky storage has no planes to save

#define BMA_HEIGHT 0
#define BMA_DEPTH 4
#define BMA_WIDTH 8

// Largest width or height AllocBitMap accepts.
#define GFX_MAX_BITMAP_SIZE 16384

// ---- Pixel-array formats -------------------------------------------------------------

#define PIXF_CLUT 1      // one byte per pixel, a pen index
#define PIXF_R8G8B8 2    // three bytes per pixel: R, G, B
#define PIXF_A8R8G8B8 6  // one host uint32 per pixel, 0xAARRGGBB (alpha is not blended)

// ---- Pens --------------------------------------------------------------------------

#define OBP_Precision (TAG_USER + 0x84000)
#define OBP_FailIfBad (TAG_USER + 0x84001)  // accepted; a request that cannot be met always fails

// OBP_Precision values. On a palette screen a pen already in use (a system pen or
// one another caller obtained) is shared when its colour lies within the
// precision's distance of the request (largest difference of the 8-bit
// components): EXACT 0, IMAGE 4, ICON 16, GUI 32. Otherwise a free pen is
// allocated and set to the colour; with no free pen the answer is -1. On a
// true-colour screen only an exact colour is shared, whatever the precision.
// Without the tag the precision is PRECISION_IMAGE.
#define PRECISION_EXACT -1
#define PRECISION_IMAGE 0
#define PRECISION_ICON 16
#define PRECISION_GUI 32

// Colour maps have 256 pens. Pens 0 to 7 are the system pens (shared, never
// freed); pens 8 to 255 are free until obtained.
//   0 0xAAAAAA grey   1 0x000000 black   2 0xFFFFFF white   3 0x6688BB blue
//   4 0x999999        5 0xBBBBBB         6 0xBBAA99          7 0xFFAA22
#define GFX_COLORMAP_PENS 256
#define GFX_SYSTEM_PENS 8

// ---- The interface -----------------------------------------------------------------

struct GraphicsIFace {
    Interface Data;

    // Bitmaps. Depth 1 to 8 is chunky (one pen byte per pixel), 9 to 32 is
    // stored as 32-bit ARGB (GetBitMapAttr answers 32). A friend bitmap lends its
    // colour map. Answers null for a zero or oversized size, a depth above 32, or
    // no memory. Storage comes from exec's allocator.
    BitMap *AllocBitMap(uint32 width, uint32 height, uint32 depth, uint32 flags,
                        const BitMap *friend_bitmap);
    void FreeBitMap(BitMap *bitmap);  // null is harmless
    uint32 GetBitMapAttr(const BitMap *bitmap, uint32 attribute);
    void WaitBlit();

    // Drawing contexts: InitRastPort clears the record (no bitmap, no layer, pen 1,
    // JAM2, the default font).
    void InitRastPort(RastPort *rp);
    void SetAPen(RastPort *rp, uint32 pen);
    void SetBPen(RastPort *rp, uint32 pen);
    void SetDrMd(RastPort *rp, uint32 mode);  // JAM1, JAM2, COMPLEMENT
    uint32 GetDrMd(RastPort *rp);
    void Move(RastPort *rp, int32 x, int32 y);
    // Inclusive rectangle in the foreground pen (COMPLEMENT inverts); nothing when
    // xmax < xmin or ymax < ymin.
    void RectFill(RastPort *rp, int32 xmin, int32 ymin, int32 xmax, int32 ymax);

    // Text in the rastport's font and soft style at the pen position (y is the
    // baseline); the pen moves right by TextLength.
    void SetFont(RastPort *rp, TextFont *font);
    // The font of that name and size (each of the stand-in's has one) in the
    // character set a TTextAttr's TA_CharSet names (Latin-1 for any other);
    // null when there is none. CloseFont gives it back (null is harmless).
    TextFont *OpenFont(const TextAttr *attr);
    void CloseFont(TextFont *font);
    uint32 SetSoftStyle(RastPort *rp, uint32 style, uint32 enable);  // answers the new style
    void Text(RastPort *rp, CONST_STRPTR text, uint32 count);
    int32 TextLength(RastPort *rp, CONST_STRPTR text, uint32 count);

    // Pixel arrays. Read fills the array with the pixels of the rectangle (array
    // slots of pixels outside the bitmap or layer are left alone); write stores
    // them (a palette bitmap takes the nearest pen in use of its colour map).
    // modulo: bytes per row of the array; (array_x, array_y): where in the array
    // the rectangle starts. Answer: pixels transferred.
    uint32 ReadPixelArray(RastPort *rp, int32 src_x, int32 src_y, APTR array, int32 array_x,
                          int32 array_y, int32 modulo, uint32 format, int32 width, int32 height);
    uint32 WritePixelArray(CONST_APTR array, int32 array_x, int32 array_y, int32 modulo,
                           uint32 format, RastPort *rp, int32 dest_x, int32 dest_y, int32 width,
                           int32 height);
    // Pen bytes into the inclusive rectangle (colours of the colour map on a
    // true-colour bitmap).
    void WriteChunkyPixels(RastPort *rp, int32 xstart, int32 ystart, int32 xstop, int32 ystop,
                           const uint8 *array, int32 bytes_per_row);

    // Blits. BltTemplate stamps a 1-bit mask (msb first; src_x is a bit offset,
    // modulo bytes per row) in the foreground pen and draw mode. BltBitMapRastPort
    // copies with minterm 0xC0 (other minterms draw nothing).
    void BltTemplate(const uint8 *source, int32 src_x, int32 modulo, RastPort *rp, int32 dest_x,
                     int32 dest_y, int32 width, int32 height);
    void BltBitMapRastPort(const BitMap *source, int32 src_x, int32 src_y, RastPort *rp,
                           int32 dest_x, int32 dest_y, int32 width, int32 height, uint32 minterm);

    // Pens of a colour map (see OBP_Precision). Components are 32-bit: the 8-bit
    // value replicated (0xAB -> 0xABABABAB).
    int32 ObtainBestPenA(ColorMap *cm, uint32 r, uint32 g, uint32 b, const TagItem *tags);
    template <typename... A>
    int32 ObtainBestPen(ColorMap *cm, uint32 r, uint32 g, uint32 b, A... tags) {
        platform_detail::TagPack<A...> p(tags...);
        return ObtainBestPenA(cm, r, g, b, p.items);
    }
    void ReleasePen(ColorMap *cm, uint32 pen);  // system pens and unobtained pens are ignored
    // Three 32-bit components per pen, from first_pen on.
    void GetRGB32(const ColorMap *cm, uint32 first_pen, uint32 count, uint32 *table);
};

extern GraphicsIFace *IGraphics;
