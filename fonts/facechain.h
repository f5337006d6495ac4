// FaceChain: one pixel size of a primary face plus its fallback faces (the
// colour emoji face, and the system's faces for characters the others lack,
// added as they are met), each slot with its own FreeType size object
// on a face file the engine shares. Holds the chain's glyph, sequence, kerning
// and width caches (shape.cpp) and drawing colours (composite.cpp). The font set
// opens and frees chains; shaping, measuring and drawing take them as their
// argument.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "exec/types.h"

struct GlyphEngine;
struct FaceFile;
struct Glyph;
struct EmojiSequence;

#define CHAIN_SLOTS 8         // faces one chain can hold: the main and emoji faces and
                              // fallbacks for as many scripts as a page of languages shows
#define GLYPH_BUCKETS 256     // glyph cache buckets
#define INDEXED_BUCKETS 512   // cache buckets of glyphs placed by the shaper
#define FALLBACK_CANDIDATES 8 // faces of the system tried for one character
#define SEQUENCE_BUCKETS 64   // emoji sequence cache buckets
#define ASCII_GLYPHS 128      // code points with a direct glyph cache entry per style

// Kerning of one glyph pair of a slot's face at its size, as FT_Get_Kerning
// answers it (0 when it fails).
struct KernPair {
    uint32 pair;    // left glyph index << 16 | right glyph index; 0 = empty
    int32 kern;     // x kerning, 26.6
};

// Open-addressed table of the pairs a slot has measured (shape.cpp).
struct KernCache {
    KernPair *pairs;
    uint32 capacity;  // a power of two, or 0
    uint32 count;
};

// Open-addressed table of the characters the chain's main and emoji faces lack:
// entry = code point << 8 | (slot + 1), 0xFF in the low byte for none, 0 empty.
// The first answer stays, so that a character is drawn by the same face however
// many fallback faces come in after it.
struct CharFaces {
    uint32 *entries;
    uint32 capacity;  // a power of two, or 0
    uint32 count;
};

#define MEASURED_BYTES 32     // longest run whose width the chain keeps

// The width chain_measure gave a short run in one style.
struct MeasuredRun {
    uint32 hash;     // of style and bytes; 0 = empty
    uint8 length;
    uint8 style;
    int32 width;     // 26.6
    char bytes[MEASURED_BYTES];
};

// Open-addressed table of measured runs (shape.cpp).
struct MeasureCache {
    MeasuredRun *runs;
    uint32 capacity;  // a power of two, or 0
    uint32 count;
};

struct FaceChain {
    GlyphEngine *engine;
    FT_Face faces[CHAIN_SLOTS];       // slot k's face (owned by its face file)
    FT_Size sizes[CHAIN_SLOTS];       // slot k's own size object
    int16 is_emoji[CHAIN_SLOTS];      // slot k was added as the colour emoji face
    int16 kerning[CHAIN_SLOTS];       // slot k has kerning and is not the emoji slot
    int32 pixel_size[CHAIN_SLOTS];    // requested size
    int32 strike_size[CHAIN_SLOTS];   // chosen bitmap strike in pixels; 0 = scalable
    FaceFile *face_file[CHAIN_SLOTS];
    char *path[CHAIN_SLOTS];          // heap copies
    int32 count;                      // slots in use
    uint8 style;                      // FS_BOLD | FS_ITALIC for the next glyphs
    uint32 colour;                    // 0x00RRGGBB of the foreground
    int32 pen;                        // foreground pen (palette targets)
    uint32 background;                // 0x00RRGGBB of the background (keys the batch)
    Glyph *glyphs[GLYPH_BUCKETS];
    Glyph *ascii[4][ASCII_GLYPHS];    // the glyph cache's records of ASCII by style & 3
    KernCache kerns[CHAIN_SLOTS];     // measured pairs of slot k
    MeasureCache measured;            // widths of short runs
    EmojiSequence *sequences[SEQUENCE_BUCKETS];
    Glyph *indexed[INDEXED_BUCKETS];  // glyphs placed by the shaper, by slot and glyph index
    hb_font_t *shaper_fonts[CHAIN_SLOTS];  // slot k's face at its size, for the shaper
    int16 is_fallback[CHAIN_SLOTS];   // slot k was brought in for a character the others lack
    int16 rise[CHAIN_SLOTS];          // pixels slot k's glyphs are raised, so that a fallback
                                      // face deeper than the main one stays in its row
    CharFaces char_faces;             // which fallback slot (or none) draws a character
    uint8 *mask;                      // 1-bit glyph mask for palette targets
    uint32 mask_size;
};

// Built-in fallback lists, each ended by a null entry.
extern const char *const font_text_fallbacks[];
extern const char *const font_mono_fallbacks[];
extern const char *const font_emoji_fallbacks[];

// Whether a text face can be had: the file named (when not empty) or one of
// the text fallbacks starts as a TrueType or OpenType file does, as FreeType
// tells one by its first four bytes.
bool font_text_face_found(const char *font);

// Opens primary (or the first path of list that opens) at size, then the emoji
// face from emoji_path or the emoji fallback list. Null when no main face opens.
FaceChain *chain_open(GlyphEngine *engine, const char *primary, const char *const *list,
                      const char *emoji_path, int32 size);
// Adds a slot for the face file at path: 1, or 0 when refused (chain full, file
// missing or not a face, no usable size, emoji face without colour glyphs).
int chain_add_face(FaceChain *chain, const char *path, int32 size, int emoji);
// Ascent and height in whole pixels from slot 0 (12 and 15 without slots).
void chain_metrics(const FaceChain *chain, int32 *ascent, int32 *height);
// Bold/italic synthesis bits for the next glyphs (bits & 3).
void chain_set_style(FaceChain *chain, uint32 bits);
// Frees the chain, its caches and its slots; empties the engine's batch first.
void chain_free(FaceChain *chain);

// Adds a slot for face index of a collection file (chain_add_face uses index 0).
int chain_add_face_at(FaceChain *chain, const char *path, int32 index, int32 size, int emoji);
// The slot whose face draws the character: the first main or emoji face that
// has it, else the fallback face chosen the first time the character was met.
// That choice brings in a face of the system that has it while the chain has
// room (sans-serif faces for a proportional main face, monospace for a
// fixed-width one; files that do not open as faces are skipped). -1: none.
int chain_char_slot(FaceChain *chain, uint32 code_point);

// Makes slot k's size object the active size of its face.
void chain_activate(FaceChain *chain, int slot);
// Index of the strike to use for a requested pixel size among the strikes'
// y pixels-per-em (26.6): the smallest not below it, else the largest; -1 when
// there are none. *pixels gets the strike's size in whole pixels.
int strike_choose(const FT_Bitmap_Size *strikes, int count, int32 requested, int32 *pixels);
