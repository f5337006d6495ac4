// Decoding through the picture datatypes, scaling and screen conversion.
#include "images/decode.h"

#include <cstring>

#include "datatypes/datatypes.h"
#include "exec/exec.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "images/store.h"
#include "intuition/intuition.h"

namespace {

// Sizes are taken as 64-bit so that a product such as width * height * 4 can be checked before it
// is narrowed to the 32-bit size of the call. Zero and anything above 0xFFFFFFFF answer null, like
// a failed allocation. The block is not cleared, so callers fill it themselves.
APTR alloc_bytes(uint64 size) {
    if (size == 0 || size > 0xFFFFFFFFull)
        return nullptr;
    return IExec->AllocVecTags(static_cast<uint32>(size), AVT_Type, MEMF_PRIVATE, TAG_END);
}

// The words were read as A, R, G, B bytes; make them host words.
void bytes_to_words(uint32 *words, uint64 count) {
    // Works in place: all four bytes of a word are read before that word is written. The bytes 80
    // 10 20 30 become 0x80102030 on either byte order, and a big-endian host gets back the word it
    // had.
    for (uint64 i = 0; i < count; i++) {
        const uint8 *b = reinterpret_cast<const uint8 *>(&words[i]);
        words[i] = uint32(b[0]) << 24 | uint32(b[1]) << 16 | uint32(b[2]) << 8 | b[3];
    }
}

void set_opaque(uint32 *words, uint64 count) {
    for (uint64 i = 0; i < count; i++)
        words[i] |= 0xFF000000u;
}

// One transparent palette colour: by index when the indices can be read, else
// by the colour of its register. Answers whether alpha was decided.
bool apply_transparent_colour(Object *o, const BitMapHeader &bmh, uint32 *words, int32 w,
                              int32 h) {
    // One byte per pixel is enough for the indices. They are preferred because two palette
    // registers may hold the same colour, and only the index tells the transparent one from its
    // twin.
    uint64 count = uint64(w) * uint64(h);
    auto *index = static_cast<uint8 *>(alloc_bytes(count));
    if (index && DoMethod(o, PDTM_READPIXELARRAY, index, PBPAFMT_LUT8, uint32(w), 0, 0,
                          uint32(w), uint32(h))) {
        // Alpha is replaced, not merged: 0 for the transparent index and 255 for the others. The
        // colour bits stay as read.
        for (uint64 i = 0; i < count; i++)
            words[i] = (words[i] & 0x00FFFFFFu) |
                       (index[i] == bmh.bmh_Transparent ? 0u : 0xFF000000u);
        IExec->FreeVec(index);
        return true;
    }
    IExec->FreeVec(index);

    // Second way, when there was no memory or the object would not deliver indices. Both
    // attributes must be answered, and the transparent index must lie below the number of colours,
    // since it subscripts the register array next.
    uintptr_t regs = 0, colours = 0;
    if (IDataTypes->GetDTAttrs(o, PDTA_ColorRegisters, &regs, PDTA_NumColors, &colours,
                               TAG_END) != 2 ||
        !regs || bmh.bmh_Transparent >= colours)
        return false;
    const ColorRegister &c = reinterpret_cast<const ColorRegister *>(regs)[bmh.bmh_Transparent];
    // The key has the layout of a word without its alpha, so a register of 255, 0, 255 matches
    // words ending in FF00FF. Each pixel of that colour becomes transparent, whatever its index
    // was.
    uint32 key = uint32(c.red) << 16 | uint32(c.green) << 8 | c.blue;
    for (uint64 i = 0; i < count; i++)
        words[i] = (words[i] & 0x00FFFFFFu) |
                   ((words[i] & 0x00FFFFFFu) == key ? 0u : 0xFF000000u);
    return true;
}

}  // namespace

// Builds the pixel block in steps whose order matters: header, size check, raw read, conversion to
// host words, then alpha. The object stays open until the end because the transparent colour may
// need a second read from it; every return after its creation disposes of it.
void decode_picture_file(ImageRecord *record, const char *path) {
    // Set first so that each early return leaves the record marked as not decoded. A block the
    // record already held is not freed here.
    record->pixels = nullptr;
    if (!path || !IDataTypes)
        return;
    // Remapping is off so that the object keeps the picture's own colours instead of matching them
    // to a screen's palette; make_screen_bitmap does that later, after scaling.
    Object *o = IDataTypes->NewDTObject(path, DTA_GroupID, GID_PICTURE, PDTA_DestMode, PMODE_V43,
                                        PDTA_Remap, FALSE, TAG_END);
    if (!o)
        return;
    uintptr_t header = 0;
    if (IDataTypes->GetDTAttrs(o, PDTA_BitMapHeader, &header, TAG_END) != 1 || !header) {
        IDataTypes->DisposeDTObject(o);
        return;
    }
    BitMapHeader bmh = *reinterpret_cast<const BitMapHeader *>(header);
    int32 w = bmh.bmh_Width, h = bmh.bmh_Height;
    // Bounds the later products: at 8192 x 8192 the words take 268435456 bytes, which still fits
    // the 32-bit size in alloc_bytes.
    if (w < 1 || h < 1 || w > PICTURE_MAX_SIDE || h > PICTURE_MAX_SIDE) {
        IDataTypes->DisposeDTObject(o);
        return;
    }
    record->width = w;
    record->height = h;
    uint64 count = uint64(w) * uint64(h);
    auto *words = static_cast<uint32 *>(alloc_bytes(count * 4));
    if (!words) {
        IDataTypes->DisposeDTObject(o);
        return;
    }
    // Opaque black (A, R, G, B bytes) wherever the read leaves a pixel alone.
    std::memset(words, 0, size_t(count) * 4);
    // Goes through bytes because the block is still in A, R, G, B byte order here. Byte 0 of each
    // pixel is alpha on any host, which a word constant would not ensure.
    auto *fill = reinterpret_cast<uint8 *>(words);
    for (uint64 i = 0; i < count; i++)
        fill[i * 4] = 0xFF;
    if (!DoMethod(o, PDTM_READPIXELARRAY, words, PBPAFMT_ARGB, uint32(w) * 4, 0, 0, uint32(w),
                  uint32(h))) {
        IExec->FreeVec(words);
        IDataTypes->DisposeDTObject(o);
        return;
    }
    // Must come before the alpha steps below, which expect alpha in the top eight bits of a host
    // word.
    bytes_to_words(words, count);

    // Starts as 1 so that an object that does not answer the attribute still has its alpha values
    // examined.
    uintptr_t alpha_flag = 1;
    uintptr_t answer = 0;
    if (IDataTypes->GetDTAttrs(o, PDTA_AlphaChannel, &answer, TAG_END) == 1)
        alpha_flag = answer;
    // The palette method runs only for pictures of at most 8 planes that declare a transparent
    // colour. When it succeeds, its alpha is final and the scan below is skipped.
    bool decided = bmh.bmh_Masking == mskHasTransparentColor && bmh.bmh_Depth <= 8 &&
                   apply_transparent_colour(o, bmh, words, w, h);
    // Alpha that is zero in all pixels is taken as unused, not as a fully transparent picture,
    // which scale_picture would turn plain white. One non-zero value keeps the alpha as read. If
    // the object says it has no alpha channel, the values are overwritten without a scan.
    if (!decided) {
        bool any_alpha = false;
        if (alpha_flag) {
            for (uint64 i = 0; i < count && !any_alpha; i++)
                any_alpha = (words[i] >> 24) != 0;
        }
        if (!any_alpha)
            set_opaque(words, count);
    }
    // The record owns the block from here on.
    record->pixels = words;
    IDataTypes->DisposeDTObject(o);
}

// Each target pixel averages a box of source pixels. The source is only read and stays with the
// caller; the caller also owns the result.
uint32 *scale_picture(const uint32 *pixels, int32 width, int32 height, int32 target_width,
                      int32 target_height) {
    if (!pixels || width < 1 || height < 1 || target_width < 1 || target_height < 1)
        return nullptr;
    auto *out = static_cast<uint32 *>(alloc_bytes(uint64(target_width) * uint64(target_height) * 4));
    if (!out)
        return nullptr;
    const int64 W = width, H = height, w = target_width, h = target_height;
    uint32 *dst = out;
    for (int64 i = 0; i < h; i++) {
        // Row i covers source rows y0 up to but not including y1. Scaling 10 rows to 4 gives 0-2,
        // 2-5, 5-7 and 7-10, so the boxes meet without gaps. When enlarging, a box can be empty
        // and is widened to one row: 2 rows to 4 use rows 0, 0, 1, 1. As i < h, y0 stays below H
        // and the widened box remains inside the source.
        int64 y0 = H * i / h, y1 = H * (i + 1) / h;
        if (y1 <= y0)
            y1 = y0 + 1;
        // Boxes longer than 8 are sampled at every second row, and likewise for columns, to save
        // time: a 16 x 16 box reads 64 pixels instead of 256.
        int64 ystep = y1 - y0 <= 8 ? 1 : 2;
        for (int64 j = 0; j < w; j++) {
            int64 x0 = W * j / w, x1 = W * (j + 1) / w;
            if (x1 <= x0)
                x1 = x0 + 1;
            int64 xstep = x1 - x0 <= 8 ? 1 : 2;
            uint64 red = 0, green = 0, blue = 0, samples = 0;
            for (int64 y = y0; y < y1; y += ystep) {
                const uint32 *row = pixels + y * W;
                for (int64 x = x0; x < x1; x += xstep) {
                    uint32 p = row[x];
                    int32 a = int32(p >> 24);
                    // Blends with white in integers. Alpha 0 gives 255, alpha 255 gives the colour
                    // itself, and black at alpha 128 gives 32385 / 255 = 127. The sum in brackets
                    // never drops below zero. Blending before averaging keeps the hidden colour of
                    // transparent pixels out of the result.
                    red += uint32((255 * 255 + (int32((p >> 16) & 255) - 255) * a) / 255);
                    green += uint32((255 * 255 + (int32((p >> 8) & 255) - 255) * a) / 255);
                    blue += uint32((255 * 255 + (int32(p & 255) - 255) * a) / 255);
                    samples++;
                }
            }
            *dst++ = 0xFF000000u | uint32(red / samples) << 16 | uint32(green / samples) << 8 |
                     uint32(blue / samples);
        }
    }
    return out;
}

// Deep screens take the words directly; screens of up to 8 planes go through shared pens, cached
// in the store across calls.
BitMap *make_screen_bitmap(ImageStore *store, uint32 *scaled, int32 target_width,
                           int32 target_height) {
    Screen *screen = store->screen;
    if (!scaled || !screen || target_width < 1 || target_height < 1) {
        IExec->FreeVec(scaled);
        return nullptr;
    }
    // The screen's own bitmap supplies the depth and serves as friend, so the new bitmap suits
    // blitting to that screen.
    BitMap *friend_bitmap = screen->RastPort.BitMap;
    uint32 depth = IGraphics->GetBitMapAttr(friend_bitmap, BMA_DEPTH);
    BitMap *bm = IGraphics->AllocBitMap(uint32(target_width), uint32(target_height), depth,
                                        BMF_CLEAR | BMF_MINPLANES, friend_bitmap);
    if (!bm) {
        IExec->FreeVec(scaled);
        return nullptr;
    }
    RastPort rp;
    IGraphics->InitRastPort(&rp);
    rp.BitMap = bm;
    if (depth > 8) {
        IGraphics->WritePixelArray(scaled, 0, 0, target_width * 4, PIXF_A8R8G8B8, &rp, 0, 0,
                                   target_width, target_height);
        IExec->FreeVec(scaled);
        return bm;
    }

    uint64 count = uint64(target_width) * uint64(target_height);
    auto *pens = static_cast<uint8 *>(alloc_bytes(count));
    // Pens belong to one screen's colour map, so a table made for another screen is given back
    // before it could be used here.
    if (store->pen_screen != screen)
        release_pens(store);
    if (!store->pen_cache) {
        store->pen_cache =
            static_cast<int16 *>(alloc_bytes(PEN_TABLE_SIZE * sizeof(int16)));
        if (store->pen_cache) {
            // The block comes uncleared, and 0 would be a valid pen, so each entry needs the
            // explicit mark.
            for (int k = 0; k < PEN_TABLE_SIZE; k++)
                store->pen_cache[k] = PEN_NONE;
            store->pen_screen = screen;
        }
    }
    // If only the pixel buffer failed, the table stays in the store for the next call.
    if (!pens || !store->pen_cache) {
        IExec->FreeVec(pens);
        IExec->FreeVec(scaled);
        IGraphics->FreeBitMap(bm);
        return nullptr;
    }
    ColorMap *cm = screen->ViewPort.ColorMap;
    for (uint64 i = 0; i < count; i++) {
        uint32 p = scaled[i];
        // Keeps the top four bits of each channel: 0xFFE87A3C gives 14, 7, 3 and the key 0xE73. At
        // most 4096 different colours are therefore ever requested.
        uint32 r = (p >> 20) & 15, g = (p >> 12) & 15, b = (p >> 4) & 15;
        uint32 key = r << 8 | g << 4 | b;
        int16 entry = store->pen_cache[key];
        // Both marks are negative, so a colour that was never requested or last failed goes on to
        // ask for a pen. A held pen is reused without obtaining it again, which keeps one release
        // per entry sufficient.
        if (entry >= 0) {
            pens[i] = uint8(entry);
            continue;
        }
        // Multiplying by 0x11111111 repeats the four bits across the 32-bit channel the call
        // expects: 14 becomes 0xEEEEEEEE and 15 becomes full intensity.
        int32 pen = IGraphics->ObtainBestPen(cm, r * 0x11111111u, g * 0x11111111u,
                                             b * 0x11111111u, OBP_Precision, PRECISION_IMAGE,
                                             TAG_END);
        // A failure does not stop the picture: this pixel falls back to pen 1, and the next pixel
        // of the same colour asks again.
        if (pen < 0) {
            store->pen_cache[key] = PEN_FAILED;
            pens[i] = 1;
        } else {
            store->pen_cache[key] = int16(pen);
            pens[i] = (pen & 0x8000) ? 1 : uint8(pen);
        }
    }
    // The end coordinates are inclusive, hence the - 1.
    IGraphics->WriteChunkyPixels(&rp, 0, 0, target_width - 1, target_height - 1, pens,
                                 target_width);
    IExec->FreeVec(pens);
    IExec->FreeVec(scaled);
    return bm;
}

// The screen in pen_screen must still be open, as its colour map is read here. Once released, pens
// may take other colours, so bitmaps drawn with them should no longer be shown.
void release_pens(ImageStore *store) {
    if (store->pen_cache) {
        ColorMap *cm = store->pen_screen ? store->pen_screen->ViewPort.ColorMap : nullptr;
        // Negative entries hold no pen and are skipped.
        for (int k = 0; k < PEN_TABLE_SIZE; k++)
            if (store->pen_cache[k] >= 0 && cm)
                IGraphics->ReleasePen(cm, uint32(store->pen_cache[k]));
        IExec->FreeVec(store->pen_cache);
    }
    // Clearing both fields makes a second call harmless and lets make_screen_bitmap build a new
    // table.
    store->pen_cache = nullptr;
    store->pen_screen = nullptr;
}
