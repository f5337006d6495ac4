// Glyph compositing: draws shaped runs onto a RastPort. On true-colour targets
// glyphs are collected in the engine's batch and blended in software into an
// RGB copy of their rectangle, read and written back in one piece per flush;
// on palette targets each glyph becomes a 1-bit mask stamped in the chain's pen.
// Used by the font set's drawing calls, which flush before every fill.
#pragma once

#include "exec/types.h"

struct FaceChain;
struct GlyphEngine;
struct RastPort;
struct Glyph;

#define BATCH_FIRST_CAPACITY 256  // items of the first allocation; doubles after
#define BATCH_MAX_ITEMS 2048      // glyphs composited by one flush at most

// What the emitters need to place a run's glyphs.
struct DrawContext {
    FaceChain *chain;
    RastPort *target;
    int32 x;  // run origin
    int32 y;  // baseline
};

// Drawing colours of the chain: foreground 0x00RRGGBB, its pen, and the
// background 0x00RRGGBB (only keys the batch).
void chain_set_colours(FaceChain *chain, uint32 colour, int32 pen, uint32 background);
// Draws the run with its baseline at y, right to left when rtl (shape_run_rtl);
// answers x + ((advance + 32) >> 6).
int32 chain_draw_run(FaceChain *chain, RastPort *rp, int32 x, int32 y, const char *text,
                     uint32 length, bool rtl = false);
// Emitter for true-colour targets: queues the glyph (flushing first when it
// does not belong to the pending batch). context is a DrawContext.
void batch_add(void *context, const Glyph *glyph, int32 pen_x, int32 y_offset);
// Composites the pending glyphs into their target and empties the batch.
void batch_flush(GlyphEngine *engine);
// Emitter for palette targets: stamps the glyph's mask in the current pen.
void draw_glyph_pen(void *context, const Glyph *glyph, int32 pen_x, int32 y_offset);
