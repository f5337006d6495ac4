// Shaping and measuring: shape_run walks a UTF-8 run over a face chain, placing
// ordinary characters one by one (with kerning), emoji sequences as shaped by
// HarfBuzz on the chain's colour face, and items of scripts that join, reorder
// or stack marks (Arabic, Hebrew, Indic, Thai, ..., and any character with
// combining marks) as HarfBuzz shapes them with the face that has them, a
// right-to-left item in its own direction (its glyphs in visual order); without
// an emitter it only measures. Characters no face has bring in a fallback face
// of the system (facechain.cpp).
// Rendered glyphs are cached per chain (never evicted; ASCII also by direct
// index), shaped sequences, kerning pairs and the widths of short runs per
// chain, colour strike glyphs per face file. Used by the font set's measuring call and by the run drawer
// (composite.cpp).
#pragma once

#include "exec/types.h"

struct FaceChain;
struct GlyphEngine;

#define FS_EMOJI 0x80             // glyph style bit: emoji presentation
#define SEQUENCE_MAX_BYTES 47     // longer runs of joiners and modifiers are not shaped
#define SEQUENCE_MAX_GLYPHS 8     // glyphs one shaped sequence may produce

// Glyph kinds.
enum {
    GLYPH_EMPTY = 0,     // nothing to draw
    GLYPH_COVERAGE = 1,  // 8-bit coverage
    GLYPH_COLOUR = 2,    // 32-bit B, G, R, A (premultiplied)
};

struct Glyph {
    Glyph *next;          // bucket chain
    uint32 code_point;    // 0 for glyphs of an emoji sequence
    uint8 style;          // FS_BOLD, FS_ITALIC, FS_EMOJI it was made for
    uint8 kind;           // GLYPH_*
    uint8 slot;           // chain slot whose face produced it
    uint8 kerning;        // that slot has kerning
    uint16 glyph_index;   // 0 = the missing-glyph shape
    int16 left;           // bitmap left bearing, pixels
    int16 top;            // bitmap top above the baseline, pixels
    uint16 width;         // bitmap size, pixels
    uint16 rows;
    int32 advance;        // 26.6
    uint8 *pixels;        // rows top to bottom, no padding; 1 or 4 bytes a pixel
};

struct EmojiSequence {
    EmojiSequence *next;
    uint8 length;                       // bytes, 1 to SEQUENCE_MAX_BYTES
    uint8 style;                        // the chain's bold/italic bits
    uint8 count;                        // glyphs; 0 = shaping failed
    char bytes[SEQUENCE_MAX_BYTES];
    Glyph *glyphs[SEQUENCE_MAX_GLYPHS];
    int32 x_offsets[SEQUENCE_MAX_GLYPHS];  // 26.6, including the advance of earlier glyphs
    int32 y_offsets[SEQUENCE_MAX_GLYPHS];  // 26.6
    int32 advance;                      // 26.6, whole sequence
};

// Receives each glyph with its pen x relative to the run's origin and its
// y offset (both 26.6), in logical order (visual order inside a right-to-left
// item).
typedef void (*GlyphEmitter)(void *context, const Glyph *glyph, int32 pen_x, int32 y_offset);

// Pen advance (26.6) of the bytes [p, end); calls emit for each glyph when given.
// The chain's style must be set before.
int32 shape_run(FaceChain *chain, const char *p, const char *end, GlyphEmitter emit,
                void *context);
// The same for a right-to-left run (an odd bidi level): its characters, emoji
// sequences and shaped items are placed from the right end leftwards, brackets
// mirrored; as wide as shape_run measures it.
int32 shape_run_rtl(FaceChain *chain, const char *p, const char *end, GlyphEmitter emit,
                    void *context);
// Pen advance (26.6) of a run; kept per style for runs of up to
// MEASURED_BYTES bytes that measured without a skipped character.
int32 chain_measure_fine(FaceChain *chain, const char *text, uint32 length);
// Width in whole pixels: (advance + 32) >> 6.
int32 chain_measure(FaceChain *chain, const char *text, uint32 length);
// Renders glyph_index of slot into a new record (not cached), or null.
Glyph *glyph_load(FaceChain *chain, int slot, uint32 glyph_index, uint32 code_point,
                  uint32 style);

// Cache lookups (null when absent).
Glyph *glyph_cache_find(const FaceChain *chain, uint32 code_point, uint32 style);
EmojiSequence *sequence_cache_find(const FaceChain *chain, const char *bytes, uint32 length,
                                   uint32 style);
// Frees the chain's glyph and sequence caches.
void shape_free_caches(FaceChain *chain);
// Destroys the engine's HarfBuzz objects and table data.
void shaper_release(GlyphEngine *engine);

// Box-filters (shrinking) or repeats (enlarging) a BGRA image into dst.
void scale_bgra(const uint8 *src, uint32 width, uint32 rows, uint8 *dst, uint32 dst_width,
                uint32 dst_rows);
