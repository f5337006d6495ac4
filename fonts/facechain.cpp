// Face chains: opening faces into slots, sizing them, metrics and release.
#include "fonts/facechain.h"

#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include "diskfont/diskfont.h"
#include "dos/dos.h"
#include "fonts/facefile.h"
#include "fonts/folderfaces.h"
#include "fonts/glyphengine.h"
#include "fonts/harfbuzz.h"
#include "fonts/shape.h"

const char *const font_text_fallbacks[] = {
    "FONTS:_ttf/DejaVuSans.ttf",
    "FONTS:_TrueType/DejaVuSans.ttf",
    "FONTS:_TrueType/Vera.ttf",
    "FONTS:_ttf/LiberationSans-Regular.ttf",
    "FONTS:_ttf/verdana.ttf",
    "FONTS:_ttf/arial.ttf",
    "FONTS:_ttf/tahoma.ttf",
    nullptr,
};

namespace {

bool is_face_file(const char *path) {
    BPTR file = IDOS->Open(path, MODE_OLDFILE);
    if (!file)
        return false;
    unsigned char tag[4] = {0, 0, 0, 0};
    bool read = IDOS->Read(file, tag, 4) == 4;
    IDOS->Close(file);
    static const unsigned char TAGS[][4] = {
        {0x00, 0x01, 0x00, 0x00}, {'O', 'T', 'T', 'O'}, {'t', 'r', 'u', 'e'}, {'t', 't', 'c', 'f'}};
    for (const auto &t : TAGS)
        if (read && !memcmp(tag, t, 4))
            return true;
    return false;
}

}  // namespace

bool font_text_face_found(const char *font) {
    if (font && font[0] && is_face_file(font))
        return true;
    for (const char *const *p = font_text_fallbacks; *p; p++)
        if (is_face_file(*p))
            return true;
    return false;
}

const char *const font_mono_fallbacks[] = {
    "FONTS:_ttf/DejaVuSansMono.ttf",
    "FONTS:_TrueType/DejaVuSansMono.ttf",
    "FONTS:_TrueType/VeraMono.ttf",
    "FONTS:_ttf/UbuntuMono-Regular.ttf",
    "FONTS:_ttf/cour.ttf",
    nullptr,
};

// chain_open tries these in order and stops at the first that is accepted, so the preferred file
// stands first.
const char *const font_emoji_fallbacks[] = {
    "FONTS:_ttf/Twemoji.Mozilla.ttf",
    "FONTS:_TrueType/Twemoji.Mozilla.ttf",
    "FONTS:_TrueType/NotoColorEmoji32.ttf",
    "FONTS:Twemoji.Mozilla.ttf",
    "LIBS:Twemoji.Mozilla.ttf",
    nullptr,
};

namespace {

// The engine's entry for face index of path, opening it into a free entry
// when absent.
FaceFile *face_file_get(GlyphEngine *engine, const char *path, int32 index) {
    FaceFile *free_entry = nullptr;
    for (int i = 0; i < ENGINE_FACE_FILES; i++) {
        FaceFile *ff = &engine->face_files[i];
        if (ff->path) {
            if (ff->index == index && strcmp(ff->path, path) == 0)
                return ff;
        } else if (!free_entry) {
            free_entry = ff;
        }
    }
    if (!free_entry || !face_file_open(free_entry, engine->library, path, index))
        return nullptr;
    return free_entry;
}

// Closes the file only when no slot uses it, so a failed chain_add_face leaves a file shared with
// another chain open.
void face_file_release(FaceFile *ff) {
    if (ff->use_count <= 0)
        face_file_close(ff);
}

// Sizes the chain's (active) size object: pixel size for scalable faces,
// a strike for bitmap-only ones. Answers the strike size (0 = scalable), -1 on
// failure.
int32 size_face(FT_Face face, int32 size) {
    // Works on the face's active size object, so the new one must be activated before the call. A
    // width of 0 means the same as the height.
    if (FT_IS_SCALABLE(face) || !FT_HAS_FIXED_SIZES(face) || face->num_fixed_sizes <= 0)
        return FT_Set_Pixel_Sizes(face, 0, (FT_UInt)size) == 0 ? 0 : -1;
    int32 pixels = 0;
    int index = strike_choose(face->available_sizes, face->num_fixed_sizes, size, &pixels);
    if (index < 0 || pixels <= 0)
        return -1;
    if (FT_Select_Size(face, index) != 0)
        return -1;
    return pixels;
}

}  // namespace

// With strikes of 109, 20 and 32 pixels, a request for 24 takes 109 first and then the closer 32;
// a request for 200 finds none big enough and gets 109. Equal sizes keep the first. With no
// strikes, *pixels becomes 0.
int strike_choose(const FT_Bitmap_Size *strikes, int count, int32 requested, int32 *pixels) {
    int best = -1, largest = -1;
    int32 best_px = 0, largest_px = 0;
    for (int i = 0; i < count; i++) {
        int32 px = (int32)((strikes[i].y_ppem + 32) >> 6);
        if (px >= requested && (best < 0 || px < best_px)) {
            best = i;
            best_px = px;
        }
        if (largest < 0 || px > largest_px) {
            largest = i;
            largest_px = px;
        }
    }
    if (best < 0) {
        best = largest;
        best_px = largest_px;
    }
    if (pixels)
        *pixels = best_px;
    return best;
}

// A face file is shared, so another chain may have left its own size active on the same face. Call
// this before loading glyphs or asking for kerning from a slot.
void chain_activate(FaceChain *chain, int slot) {
    if (chain->faces[slot]->size != chain->sizes[slot])
        FT_Activate_Size(chain->sizes[slot]);
}

int chain_add_face(FaceChain *chain, const char *path, int32 size, int emoji) {
    return chain_add_face_at(chain, path, 0, size, emoji);
}

int chain_add_face_at(FaceChain *chain, const char *path, int32 index, int32 size, int emoji) {
    if (!chain || chain->count >= CHAIN_SLOTS || !path || !*path)
        return 0;
    if (size < 1)
        size = 1;
    FaceFile *ff = face_file_get(chain->engine, path, index);
    if (!ff)
        return 0;
    FT_Face face = ff->face;

    size_t path_len = strlen(path);
    char *copy = nullptr;
    int32 strike = -1;
    FT_Size sz = nullptr;
    if (FT_New_Size(face, &sz) != 0) {
        sz = nullptr;
        goto fail;
    }
    if (FT_Activate_Size(sz) != 0)
        goto fail;
    strike = size_face(face, size);
    if (strike < 0)
        goto fail;
    if (emoji && !face_file_is_colour(ff))
        goto fail;
    copy = static_cast<char *>(font_alloc((uint32)path_len + 1));
    if (!copy)
        goto fail;
    memcpy(copy, path, path_len + 1);

    {
        int k = chain->count;
        ff->use_count++;
        chain->faces[k] = face;
        chain->sizes[k] = sz;
        chain->is_emoji[k] = emoji ? 1 : 0;
        chain->kerning[k] = (FT_HAS_KERNING(face) && !emoji) ? 1 : 0;
        chain->pixel_size[k] = size;
        chain->strike_size[k] = strike;
        chain->face_file[k] = ff;
        chain->path[k] = copy;
        chain->count = k + 1;
    }
    return 1;

fail:
    if (sz)
        FT_Done_Size(sz);
    face_file_release(ff);
    return 0;
}

FaceChain *chain_open(GlyphEngine *engine, const char *primary, const char *const *list,
                      const char *emoji_path, int32 size) {
    if (!engine)
        return nullptr;
    // count is read without being set first, so the chain relies on font_alloc handing out cleared
    // memory.
    FaceChain *chain = static_cast<FaceChain *>(font_alloc(sizeof(FaceChain)));
    if (!chain)
        return nullptr;
    chain->engine = engine;

    // A null or empty primary counts as a failure and leads on to the list. The first accepted
    // face ends the search, so the main text takes one slot.
    int ok = primary && *primary && chain_add_face(chain, primary, size, 0);
    for (int i = 0; !ok && list && list[i]; i++)
        ok = chain_add_face(chain, list[i], size, 0);
    if (!ok) {
        chain_free(chain);
        return nullptr;
    }

    // The result is not checked afterwards: a chain without an emoji face is still returned.
    ok = emoji_path && *emoji_path && chain_add_face(chain, emoji_path, size, 1);
    for (int i = 0; !ok && font_emoji_fallbacks[i]; i++)
        ok = chain_add_face(chain, font_emoji_fallbacks[i], size, 1);
    return chain;
}

namespace {

bool chain_has_file(const FaceChain *chain, const char *path, int32 index) {
    for (int k = 0; k < chain->count; k++)
        if (chain->face_file[k]->index == index && strcmp(chain->face_file[k]->path, path) == 0)
            return true;
    return false;
}

// Where fallback faces are asked for, in order: diskfont.library (the desktop's
// choice in the stand-in), then the face files under FONTS:.
enum FaceSource {
    SOURCE_DISKFONT = 0,
    SOURCE_FOLDER = 1,
};

// The n-th face of the source for the character, as FindCharFace answers.
bool source_face(FaceChain *chain, int source, uint32 code_point, uint32 family, uint32 n,
                 char *path, uint32 size, int32 *index) {
    if (source == SOURCE_FOLDER)
        return folder_face_find(chain->engine->library, code_point, family, n, path, size, index);
    DiskfontIFace *idf = engine_diskfont(chain->engine);
    return idf && idf->FindCharFace(code_point, family, n, path, size, index);
}

// Ascender and descender (font units, both positive) the face asks of a line:
// the typographic ones of its OS/2 table, else FreeType's.
void line_box(FT_Face face, int64 *up, int64 *down) {
    const TT_OS2 *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->sTypoAscender > 0 && os2->sTypoDescender <= 0) {
        *up = os2->sTypoAscender;
        *down = -os2->sTypoDescender;
    } else {
        *up = face->ascender > 0 ? face->ascender : 0;
        *down = face->descender < 0 ? -face->descender : 0;
    }
}

// Whole pixels a fallback face's glyphs are raised (FaceChain.rise) so that
// its typographic descender stays in the rows of the chain's main face, as far
// as the room above its ascender allows. The face keeps the main face's size
// (its lines match what HarfBuzz draws with it); drawing cuts what still
// reaches beyond the row (composite.cpp).
int32 fallback_rise(const FaceChain *chain, FT_Face face) {
    int64 up = 0, down = 0, em = face->units_per_EM;
    if (chain->count == 0 || !FT_IS_SCALABLE(face) || em <= 0)
        return 0;
    line_box(face, &up, &down);
    int32 ascent = 0, height = 0;
    chain_metrics(chain, &ascent, &height);
    int64 px = chain->pixel_size[0];
    // 26.6: how far the face's descender reaches below the row, and the room
    // its ascender leaves above it (the row has a pad line on either side).
    int64 deeper = down * px * 64 / em - (int64)(height - ascent + 1) * 64;
    int64 room = (int64)(ascent + 1) * 64 - up * px * 64 / em;
    if (deeper <= 0 || room < 64)
        return 0;
    int64 rise = (deeper + 63) >> 6, most = room >> 6;
    return (int32)(rise < most ? rise : most);
}

// A face of the system that has the character, added as a slot; -1 when none
// can be.
int fallback_add(FaceChain *chain, uint32 code_point) {
    if (chain->count == 0 || chain->count >= CHAIN_SLOTS)
        return -1;
    uint32 family = FT_IS_FIXED_WIDTH(chain->faces[0]) ? FACEFAMILY_MONO : FACEFAMILY_SANS;
    char path[512];
    int32 index = 0;
    for (int source = SOURCE_DISKFONT; source <= SOURCE_FOLDER; source++) {
        for (uint32 n = 0; n < FALLBACK_CANDIDATES; n++) {
            if (!source_face(chain, source, code_point, family, n, path, sizeof path, &index))
                break;
            if (chain_has_file(chain, path, index))
                continue;
            FaceFile *ff = face_file_get(chain->engine, path, index);
            if (!ff)
                continue;  // not a face, or truncated: the next one
            if (FT_Get_Char_Index(ff->face, code_point) == 0) {
                face_file_release(ff);
                continue;
            }
            if (chain_add_face_at(chain, path, index, chain->pixel_size[0], 0)) {
                chain->is_fallback[chain->count - 1] = 1;
                chain->rise[chain->count - 1] = (int16)fallback_rise(chain, ff->face);
                return chain->count - 1;
            }
        }
    }
    return -1;
}

const uint32 CHAR_FACES_FIRST = 256;
const uint32 CHAR_FACES_MAX = 1u << 22;  // room for every code point at half load

uint32 char_faces_home(uint32 code_point, uint32 capacity) {
    return (code_point * 2654435761u) >> 8 & (capacity - 1);
}

// The entry of the character, or null when it has none.
uint32 *char_faces_find(const CharFaces *cf, uint32 code_point) {
    if (!cf->capacity)
        return nullptr;
    for (uint32 i = char_faces_home(code_point, cf->capacity); cf->entries[i];
         i = (i + 1) & (cf->capacity - 1))
        if (cf->entries[i] >> 8 == code_point)
            return &cf->entries[i];
    return nullptr;
}

void char_faces_put(CharFaces *cf, uint32 entry) {
    uint32 i = char_faces_home(entry >> 8, cf->capacity);
    while (cf->entries[i])
        i = (i + 1) & (cf->capacity - 1);
    cf->entries[i] = entry;
    cf->count++;
}

// Records the choice; false when the table may not grow or memory ran out.
bool char_faces_add(CharFaces *cf, uint32 code_point, int slot) {
    if ((cf->count + 1) * 2 > cf->capacity) {
        uint32 capacity = cf->capacity ? cf->capacity * 2 : CHAR_FACES_FIRST;
        if (capacity > CHAR_FACES_MAX)
            return false;
        uint32 *entries = static_cast<uint32 *>(font_alloc(capacity * (uint32)sizeof(uint32)));
        if (!entries)
            return false;
        CharFaces grown = {entries, capacity, 0};
        for (uint32 i = 0; i < cf->capacity; i++)
            if (cf->entries[i])
                char_faces_put(&grown, cf->entries[i]);
        font_free(cf->entries);
        *cf = grown;
    }
    char_faces_put(cf, code_point << 8 | (slot < 0 ? 0xFFu : (uint32)slot + 1));
    return true;
}

}  // namespace

int chain_char_slot(FaceChain *chain, uint32 code_point) {
    if (!chain)
        return -1;
    for (int k = 0; k < chain->count; k++)
        if (!chain->is_fallback[k] && FT_Get_Char_Index(chain->faces[k], code_point) != 0)
            return k;
    if (const uint32 *entry = char_faces_find(&chain->char_faces, code_point))
        return (*entry & 0xFF) == 0xFF ? -1 : (int)(*entry & 0xFF) - 1;
    int slot = -1;
    for (int k = 0; k < chain->count && slot < 0; k++)
        if (chain->is_fallback[k] && FT_Get_Char_Index(chain->faces[k], code_point) != 0)
            slot = k;
    if (slot < 0)
        slot = fallback_add(chain, code_point);
    // A choice that cannot be kept is made again next time, alike but for
    // faces brought in meanwhile.
    char_faces_add(&chain->char_faces, code_point, slot);
    return slot;
}

void chain_metrics(const FaceChain *chain, int32 *ascent, int32 *height) {
    int32 a = 12, h = 15;
    if (chain && chain->count > 0) {
        // Read from the chain's own size object, so no activation is needed. Both parts round up:
        // ascender 700 gives 763 >> 6 = 11, descender -180 gives 243 >> 6 = 3, height 14.
        const FT_Size_Metrics &m = chain->sizes[0]->metrics;
        a = (int32)((m.ascender + 63) >> 6);
        h = a + (int32)((63 - m.descender) >> 6);
    }
    if (ascent)
        *ascent = a;
    if (height)
        *height = h;
}

void chain_set_style(FaceChain *chain, uint32 bits) {
    // The mask keeps style within 0 to 3, the range of the first index of the ascii table.
    if (chain)
        chain->style = (uint8)(bits & 3);
}

void chain_free(FaceChain *chain) {
    if (!chain)
        return;
    GlyphEngine *engine = chain->engine;
    if (engine) {
        // Pending items point at this chain's glyphs: drop them unpainted.
        engine->batch.count = 0;
        engine->batch.target = nullptr;
    }
    shape_free_caches(chain);
    for (int k = 0; k < chain->count; k++) {
        if (chain->shaper_fonts[k])
            harfbuzz_if_loaded()->font_destroy(chain->shaper_fonts[k]);
        if (chain->sizes[k])
            FT_Done_Size(chain->sizes[k]);
        FaceFile *ff = chain->face_file[k];
        if (ff) {
            ff->use_count--;
            face_file_release(ff);
        }
        font_free(chain->path[k]);
    }
    font_free(chain->char_faces.entries);
    font_free(chain->mask);
    font_free(chain);
}
