// Face files: one opened font file of a glyph engine, shared by every chain and
// size that uses it, read by FreeType through a FontStream (eight cached 8 KiB
// blocks over an IDOS file handle) so that large colour-emoji files are never
// loaded whole. Also owns the strike-glyph cache of bitmap colour faces.
// Opened and closed by the face chains (facechain.cpp).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "exec/types.h"

#define STREAM_BLOCK_SIZE 8192  // bytes per cached block
#define STREAM_BLOCKS 8         // blocks cached per stream
#define STREAM_NAME_MAX 31      // characters kept of the file's base name
#define STRIKE_BUCKETS 64       // strike-glyph cache buckets (glyph index & 63)

// One cached block of a stream; valid 0 = slot empty.
struct StreamBlock {
    uint32 offset;  // file offset of the block (a multiple of STREAM_BLOCK_SIZE)
    uint32 valid;   // bytes of the block that were read
    uint32 stamp;   // last use, for least-recently-used replacement
    uint8 *data;    // STREAM_BLOCK_SIZE bytes, allocated on first use
};

// FreeType reads a face file through this; rec must stay first (the callbacks
// get rec back and its descriptor points at the FontStream).
struct FontStream {
    FT_StreamRec rec;        // size = file length; read and close callbacks
    BPTR file;               // IDOS handle
    int64 position;          // current file position; -1 = unknown
    uint32 seeks;            // Seek calls made
    uint32 reads;            // Read calls made
    uint64 bytes;            // bytes read from the file
    uint32 hits;             // requests served from a cached block
    uint32 stamp;            // use counter for the blocks' stamps
    StreamBlock blocks[STREAM_BLOCKS];
    char name[STREAM_NAME_MAX + 1];  // base name of the file
};

// A colour glyph of a bitmap strike, kept at strike size (BGRA, premultiplied).
struct StrikeGlyph {
    StrikeGlyph *next;
    uint16 glyph_index;
    uint16 width;
    uint16 rows;
    int16 left;
    int16 top;
    int16 strike;    // strike size in pixels it was loaded at
    int32 advance;   // 26.6, at strike size
    uint8 *pixels;   // width x rows x 4 bytes, B G R A, no padding
};

// Colour capability of a face file.
enum {
    FACE_COLOUR_UNKNOWN = -1,
    FACE_COLOUR_NO = 0,
    FACE_COLOUR_YES = 1,
};

// An entry of the engine's face-file cache; path null = free entry.
struct FaceFile {
    char *path;       // heap copy of the path it was opened from
    int32 index;      // face index in a collection file (0 for a single face)
    FT_Face face;
    hb_face_t *shaper_face;  // HarfBuzz's view of the face's tables (shape.cpp); null until used
    int32 use_count;  // chain slots using it
    int8 colour;      // FACE_COLOUR_*
    StrikeGlyph *strikes[STRIKE_BUCKETS];
};

// Opens face index of the file at path into a free entry: 1, or 0 when the
// file is missing, empty, unreadable or not a face FreeType accepts (the entry
// stays free).
int face_file_open(FaceFile *ff, FT_Library library, const char *path, int32 index);
// Frees the strike cache and the path and closes the face (and its stream);
// the entry becomes free.
void face_file_close(FaceFile *ff);
// Frees the strike cache and the path only (the library closes the face).
void face_file_forget(FaceFile *ff);
// Works the colour capability out once: 1 when the face loads U+1F600 as a
// BGRA bitmap.
int face_file_is_colour(FaceFile *ff);
// The stream the face reads through (its counters), or null.
FontStream *face_file_stream(const FaceFile *ff);

// Strike-glyph cache.
StrikeGlyph *strike_lookup(const FaceFile *ff, uint32 glyph_index, int32 strike);
void strike_insert(FaceFile *ff, StrikeGlyph *node);
