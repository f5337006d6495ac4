// Glyph batch, software blending and the palette stamp.
#include "fonts/composite.h"
#include "text/clamp.h"

#include <algorithm>
#include <cstring>

#include "fonts/facechain.h"
#include "fonts/glyphengine.h"
#include "fonts/shape.h"
#include "graphics/graphics.h"

namespace {

// Top left of a glyph's bitmap on the target.
void glyph_origin(const DrawContext *ctx, const Glyph *g, int32 pen_x, int32 y_offset,
                  int32 *x, int32 *y) {
    *x = clamp32((int64)ctx->x + (((int64)pen_x + 32) >> 6) + g->left);
    *y = clamp32((int64)ctx->y - (((int64)y_offset + 32) >> 6) - g->top);
}

// Rows [*first, *end) of a glyph whose bitmap top is at y that are drawn: all of
// them, but for a fallback face only those inside the chain's row (its ascent
// and descent with the pad line above and below the baseline ctx->y), so that
// marks deeper than any line box reach no other row.
void glyph_rows(const DrawContext *ctx, const Glyph *g, int32 y, int32 *first, int32 *end) {
    *first = 0;
    *end = g->rows;
    const FaceChain *chain = ctx->chain;
    // Main and emoji faces keep all their rows, even those that reach outside the line. The slot
    // is compared with count first, so the flag is read only for a slot in use.
    if (g->slot >= chain->count || !chain->is_fallback[g->slot])
        return;
    int32 ascent = 0, height = 0;
    chain_metrics(chain, &ascent, &height);
    // bottom is exclusive. With baseline 100, ascent 12 and height 15 the row spans 87 to 104, so
    // a 20-row glyph whose top is at 85 keeps its rows 2 to 18 (first 2, end 19).
    int64 top = (int64)ctx->y - ascent - 1, bottom = (int64)ctx->y + (height - ascent) + 1;
    // Limiting first to the row count and end to 0 makes a glyph wholly outside the row come out
    // with first >= end, which both emitters test before drawing.
    if (top > y)
        *first = (int32)std::min<int64>(top - y, g->rows);
    if (bottom < (int64)y + g->rows)
        *end = (int32)std::max<int64>(bottom - y, 0);
}

// Keeps the item array and scratch buffer for reuse. The old rectangle and key stay behind, but
// batch_add overwrites them whenever count is 0.
void batch_empty(GlyphBatch *b) {
    b->count = 0;
    b->target = nullptr;
}

// d + a * (c - d) / 255, rounded as the compositor always has.
inline uint8 blend(uint8 d, uint8 c, int32 a) {
    // Shifts stand in for the division by 255: d 0, c 255, a 128 gives t 32768 and the result 128.
    // When c is below d, t is negative and the right shifts must keep its sign.
    int32 t = a * ((int32)c - (int32)d) + 128;
    return (uint8)(d + ((t + (t >> 8)) >> 8));
}

// Premultiplied colour over d.
inline uint8 over(uint8 d, uint8 g, int32 inv) {
    // g already carries its alpha, so only d is scaled: d 200, g 128, inv 127 gives 128 + 100 =
    // 228. The sum can pass 255, hence the limit below.
    int32 t = (int32)d * inv + 128;
    int32 v = g + ((t + (t >> 8)) >> 8);
    return (uint8)(v > 255 ? 255 : v);
}

// Clips to the batch rectangle, which batch_flush has already cut to the target, so every write
// stays inside the scratch buffer. The sums are 64-bit because positions may sit at the 32-bit
// limits.
void composite_item(const BatchItem *item, const GlyphBatch *b, uint8 *rgb, int32 w) {
    const Glyph *g = item->glyph;
    int32 x0 = item->x, y0 = item->y;
    int32 r0 = std::max(b->top > y0 ? b->top - y0 : 0, item->first_row);
    int32 r1 = std::min((int64)y0 + g->rows > b->bottom ? b->bottom - y0 : (int32)g->rows,
                        item->end_row);
    int32 c0 = b->left > x0 ? b->left - x0 : 0;
    int32 c1 = (int64)x0 + g->width > b->right ? b->right - x0 : g->width;
    uint8 cr = (uint8)(item->colour >> 16), cg = (uint8)(item->colour >> 8), cb = (uint8)item->colour;
    for (int32 r = r0; r < r1; r++) {
        // The scratch buffer's first pixel is the rectangle's top left corner, and its rows are w
        // * 3 bytes with no padding.
        uint8 *dst = rgb + ((size_t)(y0 + r - b->top) * w + (x0 + c0 - b->left)) * 3;
        if (g->kind == GLYPH_COVERAGE) {
            const uint8 *src = g->pixels + (size_t)r * g->width;
            for (int32 c = c0; c < c1; c++, dst += 3) {
                int32 a = src[c];
                if (a == 0)
                    continue;
                if (a == 255) {
                    dst[0] = cr;
                    dst[1] = cg;
                    dst[2] = cb;
                } else {
                    dst[0] = blend(dst[0], cr, a);
                    dst[1] = blend(dst[1], cg, a);
                    dst[2] = blend(dst[2], cb, a);
                }
            }
        } else {
            const uint8 *src = g->pixels + (size_t)r * g->width * 4;
            for (int32 c = c0; c < c1; c++, dst += 3) {
                const uint8 *px = src + (size_t)c * 4;  // B, G, R, A
                // Colour glyphs bring their own colours, so the item's colour is not used here.
                // Their bytes are swapped from B, G, R to the buffer's R, G, B.
                int32 a = px[3];
                if (a == 0)
                    continue;
                int32 inv = 255 - a;
                dst[0] = over(dst[0], px[2], inv);
                dst[1] = over(dst[1], px[1], inv);
                dst[2] = over(dst[2], px[0], inv);
            }
        }
    }
}

}  // namespace

// Glyphs already queued keep the colour they were added with. A changed background makes the next
// batch_add flush first.
void chain_set_colours(FaceChain *chain, uint32 colour, int32 pen, uint32 background) {
    if (!chain)
        return;
    chain->colour = colour;
    chain->pen = pen;
    chain->background = background;
}

void batch_flush(GlyphEngine *engine) {
    if (!engine)
        return;
    GlyphBatch *b = &engine->batch;
    RastPort *rp = b->target;
    if (b->count == 0 || !rp || !rp->BitMap) {
        batch_empty(b);
        return;
    }
    // Layer bounds are inclusive, hence the + 1. Without a layer the bitmap itself is the limit.
    int32 tw, th;
    if (rp->Layer) {
        tw = rp->Layer->bounds.MaxX - rp->Layer->bounds.MinX + 1;
        th = rp->Layer->bounds.MaxY - rp->Layer->bounds.MinY + 1;
    } else {
        tw = (int32)IGraphics->GetBitMapAttr(rp->BitMap, BMA_WIDTH);
        th = (int32)IGraphics->GetBitMapAttr(rp->BitMap, BMA_HEIGHT);
    }
    if (b->left < 0)
        b->left = 0;
    if (b->top < 0)
        b->top = 0;
    if (b->right > tw)
        b->right = tw;
    if (b->bottom > th)
        b->bottom = th;
    if (b->right <= b->left || b->bottom <= b->top) {
        batch_empty(b);
        return;
    }
    int32 w = b->right - b->left, h = b->bottom - b->top;
    // Computed in 64 bits because the allocator and scratch_size take only 32; a larger rectangle
    // is dropped unpainted.
    uint64 need = (uint64)w * 3 * (uint64)h;
    if (need > 0xFFFFFFFFu) {
        batch_empty(b);
        return;
    }
    // The buffer only grows. Its old contents are not needed, so it is freed before the new one is
    // requested, and a failure leaves size 0 so that the next flush tries again.
    if (b->scratch_size < need) {
        font_free(b->scratch);
        b->scratch = static_cast<uint8 *>(font_alloc_uncleared((uint32)need));
        b->scratch_size = b->scratch ? (uint32)need : 0;
        if (!b->scratch) {
            batch_empty(b);
            return;
        }
    }
    // The background is read now, not when the glyphs were queued, so anything drawn there in
    // between ends up beneath them.
    IGraphics->ReadPixelArray(rp, b->left, b->top, b->scratch, 0, 0, w * 3, PIXF_R8G8B8, w, h);
    for (int32 i = 0; i < b->count; i++)
        composite_item(&b->items[i], b, b->scratch, w);
    IGraphics->WritePixelArray(b->scratch, 0, 0, w * 3, PIXF_R8G8B8, rp, b->left, b->top, w, h);
    batch_empty(b);
}

// Only the glyph's pointer is queued, so the glyph must outlive the flush; chain_free empties the
// batch for that reason.
void batch_add(void *context, const Glyph *g, int32 pen_x, int32 y_offset) {
    DrawContext *ctx = static_cast<DrawContext *>(context);
    if (!g || g->kind == GLYPH_EMPTY || g->width == 0 || g->rows == 0 || !g->pixels)
        return;
    FaceChain *chain = ctx->chain;
    GlyphEngine *engine = chain->engine;
    GlyphBatch *b = &engine->batch;
    int32 x, y0, first, end;
    glyph_origin(ctx, g, pen_x, y_offset, &x, &y0);
    glyph_rows(ctx, g, y0, &first, &end);
    if (first >= end)
        return;
    // The rectangle covers only the visible rows, while the item keeps the uncut top y0, from
    // which its row numbers count.
    int32 y = clamp32((int64)y0 + first);
    int32 right = clamp32((int64)x + g->width), bottom = clamp32((int64)y0 + end);

    // A glyph must share rows with the batch, so a separate text line starts a new one: after rows
    // 87 to 104, a glyph starting at 104 flushes. This precedes the growth and count tests below
    // because flushing resets count.
    if (b->count > 0 && !(b->target == ctx->target && b->key == chain->background &&
                          y < b->bottom && bottom > b->top && b->count <= BATCH_MAX_ITEMS - 1))
        batch_flush(engine);

    if (b->count == b->capacity) {
        int32 cap = b->capacity ? b->capacity * 2 : BATCH_FIRST_CAPACITY;
        BatchItem *items =
            static_cast<BatchItem *>(font_alloc_uncleared((uint32)(cap * sizeof(BatchItem))));
        // The old array is still intact, so the pending glyphs are painted and only this one is
        // lost.
        if (!items) {
            batch_flush(engine);
            return;
        }
        if (b->count)
            memcpy(items, b->items, (size_t)b->count * sizeof(BatchItem));
        font_free(b->items);
        b->items = items;
        b->capacity = cap;
    }

    if (b->count == 0) {
        b->target = ctx->target;
        b->key = chain->background;
        b->left = x;
        b->top = y;
        b->right = right;
        b->bottom = bottom;
    } else {
        if (x < b->left)
            b->left = x;
        if (y < b->top)
            b->top = y;
        if (right > b->right)
            b->right = right;
        if (bottom > b->bottom)
            b->bottom = bottom;
    }
    BatchItem *item = &b->items[b->count++];
    item->glyph = g;
    item->x = x;
    item->y = y0;
    item->first_row = first;
    item->end_row = end;
    item->colour = chain->colour;
}

void draw_glyph_pen(void *context, const Glyph *g, int32 pen_x, int32 y_offset) {
    DrawContext *ctx = static_cast<DrawContext *>(context);
    if (!g || g->kind == GLYPH_EMPTY || g->width == 0 || g->rows == 0 || !g->pixels)
        return;
    FaceChain *chain = ctx->chain;
    int32 x, y, first, end;
    glyph_origin(ctx, g, pen_x, y_offset, &x, &y);
    glyph_rows(ctx, g, y, &first, &end);
    if (first >= end)
        return;
    uint32 rows = (uint32)(end - first);
    // Bytes per mask row, rounded up to whole 16-bit words as BltTemplate expects: width 9 gives
    // 2, width 17 gives 4.
    uint32 modulo = ((g->width + 15u) / 8u) & ~1u;
    uint32 size = modulo * rows;
    if (chain->mask_size < size) {
        font_free(chain->mask);
        chain->mask = static_cast<uint8 *>(font_alloc_uncleared(size));
        chain->mask_size = chain->mask ? size : 0;
        if (!chain->mask)
            return;
    }
    // Bits are only ever switched on below, so remains of the previous glyph would show through.
    memset(chain->mask, 0, size);
    for (uint32 r = 0; r < rows; r++) {
        uint8 *row = chain->mask + r * modulo;
        size_t from = (size_t)(first + r) * g->width;
        for (uint32 c = 0; c < g->width; c++) {
            uint8 v = g->kind == GLYPH_COVERAGE ? g->pixels[from + c] : g->pixels[(from + c) * 4 + 3];
            // Half coverage or more becomes a set bit, leftmost pixel in the highest bit: column
            // 10 sets 0x20 in byte 1.
            if (v >= 128)
                row[c >> 3] |= (uint8)(0x80 >> (c & 7));
        }
    }
    IGraphics->BltTemplate(chain->mask, 0, (int32)modulo, ctx->target, x, clamp32((int64)y + first),
                           g->width, rows);
}

int32 chain_draw_run(FaceChain *chain, RastPort *rp, int32 x, int32 y, const char *text,
                     uint32 length) {
    if (!chain || !rp || !rp->BitMap || !text || length == 0)
        return x;
    DrawContext ctx = {chain, rp, x, y};
    int32 advance;
    if (IGraphics->GetBitMapAttr(rp->BitMap, BMA_DEPTH) > 8) {
        // Glyphs may still be pending on return; they appear only after a batch_flush.
        advance = shape_run(chain, text, text + length, batch_add, &ctx);
    } else {
        IGraphics->SetAPen(rp, (uint32)chain->pen);
        // JAM1 paints only the set bits and leaves the background between them alone.
        IGraphics->SetDrMd(rp, JAM1);
        advance = shape_run(chain, text, text + length, draw_glyph_pen, &ctx);
    }
    return clamp32((int64)x + (((int64)advance + 32) >> 6));
}
