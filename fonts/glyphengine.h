// GlyphEngine: one per font set in TrueType mode. Owns the FreeType library, the
// cache of opened face files shared by all its chains and sizes, the pending
// glyph batch of the compositor (composite.cpp) and the HarfBuzz objects that
// shape emoji sequences (shape.cpp). Created and released by the font set.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "exec/types.h"
#include "fonts/facefile.h"

struct Glyph;
struct RastPort;
struct Library;
struct DiskfontIFace;

#define ENGINE_FACE_FILES 16     // distinct face files one engine keeps open
#define SHAPER_PATH_SIZE 256     // bytes kept of the emoji face path the shaper was built from

// One glyph waiting to be composited.
struct BatchItem {
    const Glyph *glyph;
    int32 x;        // top left of the glyph bitmap on the target
    int32 y;
    int32 first_row;  // rows of the glyph drawn: [first_row, end_row)
    int32 end_row;
    uint32 colour;    // 0x00RRGGBB
};

// Glyphs collected for one read-blend-write of a target rectangle.
struct GlyphBatch {
    BatchItem *items;
    int32 count;          // items pending
    int32 capacity;       // items allocated
    RastPort *target;     // drawing context of the pending items; null when none
    int32 left, top;      // bounding box of the pending items,
    int32 right, bottom;  // right and bottom exclusive
    uint32 key;           // background colour of the chain that started the batch
    uint8 *scratch;       // RGB buffer of the last flush, kept for reuse
    uint32 scratch_size;  // its size in bytes
};

struct GlyphEngine {
    FT_Library library;
    FaceFile face_files[ENGINE_FACE_FILES];
    GlyphBatch batch;
    int16 shaper_built;                      // the HarfBuzz objects were attempted
    char shaper_face_path[SHAPER_PATH_SIZE]; // emoji face they were built from
    uint8 *table_data;                       // the synthetic font file HarfBuzz reads
    hb_blob_t *blob;
    hb_face_t *hb_face;
    hb_font_t *hb_font;
    hb_buffer_t *hb_buffer;
    int32 units_per_em;
    hb_buffer_t *text_buffer;                // shapes runs of complex scripts (shape.cpp)
    int16 diskfont_tried;                    // diskfont.library was asked for
    Library *diskfont_base;                  // finds fallback faces; null when absent
    DiskfontIFace *idiskfont;
};

// A cleared engine with its FreeType library, or null.
GlyphEngine *engine_create();
// Releases the shaper, face files, batch and library; null is ignored.
void engine_release(GlyphEngine *engine);
// Engines alive in this process.
int32 engine_live_count();
// The interface that finds the system's faces for a character, opened on first
// use; null when the library is absent.
DiskfontIFace *engine_diskfont(GlyphEngine *engine);

// Cleared memory for the font code (null when none is left), and its release.
void *font_alloc(uint32 size);
void font_free(void *block);
// Memory the caller writes before reading it (pixels, read buffers), not cleared.
void *font_alloc_uncleared(uint32 size);
// Allocations the font code (FreeType's included) could not make, counted for
// the whole process. A measure or paint during which the count rose lost faces
// or glyphs: the caller reports that as running out of memory.
void font_memory_failed();
uint32 font_memory_failures();
