// Shaping, glyph caches and measuring. Runs of complex and right-to-left
// scripts and characters with combining marks go through HarfBuzz with the face
// that draws them; every other character is placed on its own.
#include "fonts/shape.h"
#include "text/clamp.h"

#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include "fonts/facechain.h"
#include "fonts/facefile.h"
#include "fonts/fontset.h"
#include "fonts/glyphengine.h"
#include "fonts/harfbuzz.h"
#include "text/utf8.h"

namespace {

// ---- Code point classes ---------------------------------------------------------------

bool is_regional(uint32 c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Code points that extend an emoji sequence by themselves.
bool is_extender(uint32 c) {
    // The joiner 0x200D is left out because it also takes the character after it into the
    // sequence. sequence_end handles that case itself.
    return c == 0xFE0F || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0020 && c <= 0xE007F);
}

// Characters that are drawn as nothing when no face maps them.
bool is_invisible(uint32 c) {
    switch (c) {
    case 0x200B: case 0x200C: case 0x200D: case 0x2060:
    case 0xFE0E: case 0xFE0F: case 0xFEFF: case 0x20E3:
        return true;
    default:
        return false;
    }
}

// The mask keeps an index in range only while GLYPH_BUCKETS is a power of two. glyph_get must link
// a record with the same code point and style that glyph_cache_find hashes, or it is never found
// again.
uint32 glyph_bucket(uint32 code_point, uint32 style) {
    return (code_point * 31u + style) & (GLYPH_BUCKETS - 1);
}

// Sequences differing only in bold or italic land in neighbouring buckets, since the style is
// added after the bytes are hashed. SEQUENCE_BUCKETS must be a power of two for the mask to work.
uint32 sequence_bucket(const char *bytes, uint32 length, uint32 style) {
    uint32 h = 0;
    for (uint32 i = 0; i < length; i++)
        h = h * 31u + (uint8)bytes[i];
    return (style + h) & (SEQUENCE_BUCKETS - 1);
}

// ---- Kerning pairs ----------------------------------------------------------------------

const uint32 KERN_FIRST_CAPACITY = 1024;
// Tables are kept at most half full, so at this size a slot remembers up to 262144 pairs. Later
// pairs are still answered, but by FreeType each time.
const uint32 KERN_MAX_CAPACITY = 1u << 19;  // 4 MiB of pairs per slot at most

// The product wraps at 32 bits and the index is taken from bit 7 upwards. The largest table needs
// 19 bits, 7 to 25, so the shift still leaves enough of them. Capacity must be a power of two.
uint32 kern_slot(uint32 pair, uint32 capacity) {
    return (pair * 2654435761u) >> 7 & (capacity - 1);
}

// Linear probing that neither looks for a duplicate nor checks for room. The caller must know that
// the pair is absent and that an empty entry exists, or the loop would not end. A pair value of 0
// marks an empty entry, so 0 cannot be a key.
void kern_insert(KernCache *cache, uint32 pair, int32 kern) {
    uint32 i = kern_slot(pair, cache->capacity);
    while (cache->pairs[i].pair)
        i = (i + 1) & (cache->capacity - 1);
    cache->pairs[i].pair = pair;
    cache->pairs[i].kern = kern;
    cache->count++;
}

// Doubles the table (or makes the first one); false when it may not grow or
// memory ran out.
bool kern_grow(KernCache *cache) {
    uint32 capacity = cache->capacity ? cache->capacity * 2 : KERN_FIRST_CAPACITY;
    if (capacity > KERN_MAX_CAPACITY)
        return false;
    KernPair *pairs = static_cast<KernPair *>(font_alloc(capacity * (uint32)sizeof(KernPair)));
    if (!pairs)
        return false;
    // Entries are inserted afresh rather than copied, because their position depends on the
    // capacity. The old table stays untouched until the new one is complete, so a failed
    // allocation loses nothing.
    KernCache grown = {pairs, capacity, 0};
    for (uint32 i = 0; i < cache->capacity; i++)
        if (cache->pairs[i].pair)
            kern_insert(&grown, cache->pairs[i].pair, cache->pairs[i].kern);
    font_free(cache->pairs);
    *cache = grown;
    return true;
}

// The x kerning (26.6) of the pair in the slot's face, asked of FreeType once
// per pair while the slot's table has room.
int32 kerning_get(FaceChain *chain, int slot, uint32 left, uint32 right) {
    KernCache *cache = &chain->kerns[slot];
    // Both indices fit 16 bits, as glyph_load refuses larger ones. Left 36 and right 57 give
    // 0x00240039. walk_run asks only for two nonzero indices, so the key is never the empty marker
    // 0.
    uint32 pair = left << 16 | right;
    if (cache->capacity) {
        // The probe ends at the first empty entry. This relies on the table never being full and
        // on entries never being removed one by one, which would cut a probe path.
        for (uint32 i = kern_slot(pair, cache->capacity); cache->pairs[i].pair;
             i = (i + 1) & (cache->capacity - 1))
            if (cache->pairs[i].pair == pair)
                return cache->pairs[i].kern;
    }
    // FreeType scales kerning by the face's current size, so the slot has to be activated before
    // the question is asked.
    chain_activate(chain, slot);
    FT_Vector kern;
    int32 x = 0;
    if (FT_Get_Kerning(chain->faces[slot], left, right, FT_KERNING_UNFITTED, &kern) == 0)
        x = clamp32(kern.x);
    // The table grows before an insertion would take it past half full: with capacity 1024, entry
    // 512 still fits and entry 513 doubles it. A pair for which FreeType reports an error is
    // stored as 0 and not asked again. When growing fails, the value is returned without being
    // stored.
    if ((cache->count + 1) * 2 <= cache->capacity || kern_grow(cache))
        kern_insert(cache, pair, x);
    return x;
}

// ---- Glyph records --------------------------------------------------------------------

// Pixels of one glyph record at most; a face that claims bigger glyphs is broken.
// Records are cleared, their pixels left to the caller to write in full.
const uint64 GLYPH_MAX_BYTES = 16u << 20;

// The size limit also keeps the sum of header and pixels within 32 bits for the allocator. A
// request for 0 bytes gives a valid record whose pixels pointer stays null.
Glyph *glyph_new(uint64 pixel_bytes) {
    if (pixel_bytes > GLYPH_MAX_BYTES)
        return nullptr;
    // Header and pixels share one block, with the pixels directly behind the header, so a single
    // font_free releases both. The pixels pointer must not be freed by itself.
    Glyph *g = static_cast<Glyph *>(font_alloc_uncleared((uint32)(sizeof(Glyph) + pixel_bytes)));
    if (!g)
        return nullptr;
    memset(g, 0, sizeof(Glyph));
    if (pixel_bytes)
        g->pixels = reinterpret_cast<uint8 *>(g + 1);
    return g;
}

// Returns rows counted from the top whatever the direction of the buffer. With a negative pitch
// the bottom row comes first in memory: in a bitmap of 10 rows, row 0 is found 9 strides in.
const uint8 *bitmap_row(const FT_Bitmap &bm, uint32 r) {
    if (bm.pitch >= 0)
        return bm.buffer + (size_t)r * (uint32)bm.pitch;
    return bm.buffer + (size_t)(bm.rows - 1 - r) * (uint32)(-bm.pitch);
}

// A record from a rendered FreeType bitmap; kind from its pixel mode.
Glyph *glyph_from_bitmap(const FT_Bitmap &bm, int32 left, int32 top) {
    // Width and rows are stored in 16 bits, so larger bitmaps are refused here before the casts
    // below could cut them.
    if (bm.width > 0xFFFF || bm.rows > 0xFFFF)
        return nullptr;
    uint32 w = bm.width, h = bm.rows;
    uint8 kind = GLYPH_EMPTY;
    uint32 bpp = 0;
    if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
        kind = GLYPH_COLOUR;
        bpp = 4;
    } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY || bm.pixel_mode == FT_PIXEL_MODE_MONO) {
        kind = GLYPH_COVERAGE;
        bpp = 1;
    }
    // A bitmap without area or buffer, such as that of a space, still yields a record, because its
    // advance must move the pen. It just gets no pixel storage.
    if (w == 0 || h == 0 || !bm.buffer)
        bpp = 0;
    Glyph *g = glyph_new((uint64)w * h * bpp);
    if (!g)
        return nullptr;
    g->kind = kind;
    g->left = clamp16(left);
    g->top = clamp16(top);
    g->width = (uint16)w;
    g->rows = (uint16)h;
    if (bpp == 0)
        return g;
    for (uint32 r = 0; r < h; r++) {
        const uint8 *src = bitmap_row(bm, r);
        uint8 *dst = g->pixels + (size_t)r * w * bpp;
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            // Expands one bit per pixel, highest bit first, to full coverage or none. Pixel 10
            // reads byte 1 with mask 0x80 >> 2 = 0x20. Later code therefore sees one coverage
            // format only.
            for (uint32 x = 0; x < w; x++)
                dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        } else {
            memcpy(dst, src, (size_t)w * bpp);
        }
    }
    return g;
}

// The face file's strike glyph g at the slot's strike size, loading it on a miss.
StrikeGlyph *strike_get(FaceChain *chain, int slot, uint32 glyph_index) {
    FaceFile *ff = chain->face_file[slot];
    int32 strike = chain->strike_size[slot];
    StrikeGlyph *node = strike_lookup(ff, glyph_index, strike);
    if (node)
        return node;
    FT_Face face = chain->faces[slot];
    if (FT_Load_Glyph(face, glyph_index, FT_LOAD_COLOR) != 0)
        return nullptr;
    const FT_Bitmap &bm = face->glyph->bitmap;
    // Only 32-bit colour bitmaps are taken. Anything else gives null and is not cached, so the
    // next request loads the glyph again.
    if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width > 0xFFFF || bm.rows > 0xFFFF)
        return nullptr;
    uint64 bytes = bm.buffer ? (uint64)bm.width * bm.rows * 4 : 0;
    if (bytes > GLYPH_MAX_BYTES)
        return nullptr;
    node = static_cast<StrikeGlyph *>(font_alloc_uncleared((uint32)(sizeof(StrikeGlyph) + bytes)));
    if (!node)
        return nullptr;
    memset(node, 0, sizeof(StrikeGlyph));
    node->glyph_index = (uint16)glyph_index;
    // A glyph without a buffer is cached with size 0 but keeps its advance. glyph_from_strike
    // tests for that size before touching any pixels.
    node->width = bytes ? (uint16)bm.width : 0;
    node->rows = bytes ? (uint16)bm.rows : 0;
    node->left = clamp16(face->glyph->bitmap_left);
    node->top = clamp16(face->glyph->bitmap_top);
    node->strike = (int16)strike;
    node->advance = clamp32(face->glyph->advance.x);
    if (bytes) {
        node->pixels = reinterpret_cast<uint8 *>(node + 1);
        for (uint32 r = 0; r < bm.rows; r++)
            memcpy(node->pixels + (size_t)r * bm.width * 4, bitmap_row(bm, r), (size_t)bm.width * 4);
    }
    strike_insert(ff, node);
    return node;
}

// A strike glyph scaled from the strike size S to the slot's pixel size P.
Glyph *glyph_from_strike(FaceChain *chain, int slot, uint32 glyph_index) {
    StrikeGlyph *src = strike_get(chain, slot, glyph_index);
    if (!src)
        return nullptr;
    int64 P = chain->pixel_size[slot], S = chain->strike_size[slot];
    uint32 w = 0, h = 0;
    if (src->width && src->rows) {
        // The size is rounded to the nearest pixel. With P = 16 and S = 128, a width of 136 gives
        // (2176 + 64) / 128 = 17. A width of 3 gives 112 / 128 = 0, which is raised to 1 so that a
        // visible glyph does not vanish.
        int64 sw = (src->width * P + S / 2) / S, sh = (S / 2 + P * src->rows) / S;
        w = sw < 1 ? 1 : sw > 0xFFFF ? 0xFFFF : (uint32)sw;
        h = sh < 1 ? 1 : sh > 0xFFFF ? 0xFFFF : (uint32)sh;
    }
    Glyph *g = glyph_new((uint64)w * h * 4);
    if (!g)
        return nullptr;
    g->kind = GLYPH_COLOUR;
    g->width = (uint16)w;
    g->rows = (uint16)h;
    g->left = clamp16(src->left * P / S);
    g->top = clamp16((P * src->top + S / 2) / S);
    g->advance = clamp32(P * src->advance / S);
    if (w && h) {
        // When the target size equals the source, the pixels are copied without the filter. Both
        // branches write every pixel, as the record's pixels come uncleared.
        if (w == src->width && h == src->rows)
            memcpy(g->pixels, src->pixels, (size_t)w * h * 4);
        else
            scale_bgra(src->pixels, src->width, src->rows, g->pixels, w, h);
    }
    return g;
}

// ---- The shaper -----------------------------------------------------------------------

const FT_ULong shaper_tables[] = {
    FT_MAKE_TAG('G', 'D', 'E', 'F'), FT_MAKE_TAG('G', 'P', 'O', 'S'),
    FT_MAKE_TAG('G', 'S', 'U', 'B'), FT_MAKE_TAG('c', 'm', 'a', 'p'),
    FT_MAKE_TAG('h', 'e', 'a', 'd'), FT_MAKE_TAG('h', 'h', 'e', 'a'),
    FT_MAKE_TAG('h', 'm', 't', 'x'), FT_MAKE_TAG('m', 'a', 'x', 'p'),
};
const int SHAPER_TABLE_COUNT = 8;
// Tables bigger than this are not copied for the shaper (the layout tables of
// an emoji face are a few hundred KiB at most).
const FT_ULong SHAPER_TABLE_MAX = 16u << 20;

// Font files store their numbers with the highest byte first, so 65536 is written as 00 01 00 00
// on any machine.
void put32(uint8 *p, uint32 v) {
    p[0] = (uint8)(v >> 24);
    p[1] = (uint8)(v >> 16);
    p[2] = (uint8)(v >> 8);
    p[3] = (uint8)v;
}

// Builds the HarfBuzz objects from the emoji face's tables, once per engine.
void shaper_build(GlyphEngine *engine, FT_Face face, const char *path) {
    engine->shaper_built = 1;
    strncpy(engine->shaper_face_path, path, SHAPER_PATH_SIZE - 1);
    engine->shaper_face_path[SHAPER_PATH_SIZE - 1] = 0;
    const HarfBuzz *hb = harfbuzz();
    if (!hb)
        return;

    FT_ULong lengths[SHAPER_TABLE_COUNT] = {};
    uint32 present = 0;
    uint64 total = 0;
    for (int i = 0; i < SHAPER_TABLE_COUNT; i++) {
        FT_ULong len = 0;
        if (FT_Load_Sfnt_Table(face, shaper_tables[i], 0, nullptr, &len) != 0 || len == 0 ||
            len > SHAPER_TABLE_MAX)
            continue;
        lengths[i] = len;
        present++;
        total += (len + 3) & ~(FT_ULong)3;
    }
    total += 12 + 16 * present;
    if (present == 0 || total > 0x7FFFFFFF)
        return;
    uint8 *data = static_cast<uint8 *>(font_alloc((uint32)total));
    if (!data)
        return;
    put32(data, 65536);
    data[4] = (uint8)(present >> 8);
    data[5] = (uint8)present;
    uint32 offset = 12 + 16 * present;
    uint8 *dir = data + 12;
    for (int i = 0; i < SHAPER_TABLE_COUNT; i++) {
        if (!lengths[i])
            continue;
        FT_ULong len = lengths[i];
        if (FT_Load_Sfnt_Table(face, shaper_tables[i], 0, data + offset, &len) != 0 ||
            len != lengths[i]) {
            font_free(data);
            return;
        }
        put32(dir, (uint32)shaper_tables[i]);
        put32(dir + 4, 0);
        put32(dir + 8, offset);
        put32(dir + 12, (uint32)len);
        dir += 16;
        offset += (uint32)((len + 3) & ~(FT_ULong)3);
    }

    hb_blob_t *blob = hb->blob_create(reinterpret_cast<const char *>(data), (unsigned)total,
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t *hface = hb->face_create(blob, 0);
    hb_font_t *font = hb->font_create(hface);
    hb_buffer_t *buffer = hb->buffer_create();
    int32 upem = (int32)hb->face_get_upem(hface);
    if (blob == hb->blob_get_empty() || hface == hb->face_get_empty() ||
        font == hb->font_get_empty() || !hb->buffer_allocation_successful(buffer) || upem <= 0) {
        hb->buffer_destroy(buffer);
        hb->font_destroy(font);
        hb->face_destroy(hface);
        hb->blob_destroy(blob);
        font_free(data);
        return;
    }
    engine->table_data = data;
    engine->blob = blob;
    engine->hb_face = hface;
    engine->hb_font = font;
    engine->hb_buffer = buffer;
    engine->units_per_em = upem;
}

// Shapes the sequence into the (cleared) record; leaves count 0 on failure.
void sequence_shape(FaceChain *chain, EmojiSequence *seq) {
    int slot = -1;
    for (int k = 0; k < chain->count; k++)
        if (chain->is_emoji[k]) {
            slot = k;
            break;
        }
    if (slot < 0)
        return;
    GlyphEngine *engine = chain->engine;
    if (!engine->shaper_built)
        shaper_build(engine, chain->faces[slot], chain->path[slot]);
    if (!engine->hb_buffer || strcmp(engine->shaper_face_path, chain->path[slot]) != 0)
        return;

    const HarfBuzz *hb = harfbuzz();
    hb_buffer_t *buf = engine->hb_buffer;
    hb->buffer_clear_contents(buf);
    hb->buffer_add_utf8(buf, seq->bytes, seq->length, 0, seq->length);
    hb->buffer_guess_segment_properties(buf);
    hb->shape(engine->hb_font, buf, nullptr, 0);
    unsigned int n = 0;
    hb_glyph_info_t *info = hb->buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t *pos = hb->buffer_get_glyph_positions(buf, nullptr);
    if (n == 0 || n > SEQUENCE_MAX_GLYPHS || !info || !pos)
        return;
    for (unsigned int k = 0; k < n; k++)
        if (info[k].codepoint == 0 || info[k].codepoint > 0xFFFF)
            return;

    int64 P = chain->pixel_size[slot], U = engine->units_per_em, sum = 0;
    for (unsigned int k = 0; k < n; k++) {
        Glyph *g = glyph_load(chain, slot, info[k].codepoint, 0, 0);
        if (!g) {
            for (unsigned int j = 0; j < k; j++) {
                font_free(seq->glyphs[j]);
                seq->glyphs[j] = nullptr;
            }
            return;
        }
        seq->glyphs[k] = g;
        seq->x_offsets[k] = clamp32(P * pos[k].x_offset * 64 / U + sum);
        seq->y_offsets[k] = clamp32(P * pos[k].y_offset * 64 / U);
        sum += P * pos[k].x_advance * 64 / U;
    }
    seq->count = (uint8)n;
    seq->advance = clamp32(sum);
}

// The cached sequence for the bytes, shaping it on a miss; null when no record
// could be made.
EmojiSequence *sequence_get(FaceChain *chain, const char *bytes, uint32 length) {
    EmojiSequence *seq = sequence_cache_find(chain, bytes, length, chain->style);
    if (seq)
        return seq;
    seq = static_cast<EmojiSequence *>(font_alloc(sizeof(EmojiSequence)));
    if (!seq)
        return nullptr;
    seq->length = (uint8)length;
    seq->style = chain->style;
    memcpy(seq->bytes, bytes, length);
    // The record is linked before shaping and stays even when shaping fails. A sequence the face
    // cannot form is thus found again with count 0 and not shaped a second time.
    EmojiSequence **head = &chain->sequences[sequence_bucket(bytes, length, chain->style)];
    seq->next = *head;
    *head = seq;
    sequence_shape(chain, seq);
    return seq;
}

// End of the emoji sequence starting with c at p (q after c), or null when the
// text there is not one.
const char *sequence_end(const char *p, const char *q, const char *end, uint32 c) {
    const char *scan = q;
    int count = 1;
    {
        // Two regional indicators form one flag. Only a pair is taken, so a third one starts the
        // next sequence.
        const char *r = q;
        uint32 n = utf8_read_char(&r, end);
        if (is_regional(c) && is_regional(n)) {
            count = 2;
            scan = r;
        }
    }
    while (scan < end && scan - p <= SEQUENCE_MAX_BYTES) {
        const char *r = scan;
        uint32 x = utf8_read_char(&r, end);
        if (is_extender(x)) {
            count++;
            scan = r;
        } else if (x == 0x200D && r < end) {
            // A joiner takes the next character with it, whatever that is. Two 4-byte emoji around
            // the 3-byte joiner end at byte 11 with count 3. A joiner at the very end of the text
            // is not taken.
            utf8_read_char(&r, end);
            count += 2;
            scan = r;
        } else {
            break;
        }
    }
    // Count 1 means nothing was attached to c, so it is an ordinary character. An overlong
    // sequence is given up as a whole rather than cut at the limit.
    if (count == 1 || scan - p > SEQUENCE_MAX_BYTES)
        return nullptr;
    return scan;
}

// The cached glyph for (c, style), made on a miss; null when the character is
// to be skipped.
const Glyph *glyph_get(FaceChain *chain, uint32 c, uint32 style) {
    Glyph **direct = c < ASCII_GLYPHS && style < 4 ? &chain->ascii[style][c] : nullptr;
    if (direct && *direct)
        return *direct;
    Glyph *g = glyph_cache_find(chain, c, style);
    if (g) {
        if (direct)
            *direct = g;
        return g;
    }
    int slot = -1;
    FT_UInt index = 0;
    if (style & FS_EMOJI)
        for (int k = 0; k < chain->count && slot < 0; k++)
            if (chain->is_emoji[k] && (index = FT_Get_Char_Index(chain->faces[k], c)) != 0)
                slot = k;
    if (slot < 0 && (slot = chain_char_slot(chain, c)) >= 0)
        index = FT_Get_Char_Index(chain->faces[slot], c);
    if (slot >= 0) {
        g = glyph_load(chain, slot, index, c, style);
    } else if (is_invisible(c)) {
        g = glyph_new(0);
        if (g) {
            g->code_point = c;
            g->style = (uint8)style;
        }
    } else if (chain->count > 0) {
        g = glyph_load(chain, 0, 0, c, style);
    }
    if (!g)
        return nullptr;
    Glyph **head = &chain->glyphs[glyph_bucket(c, style)];
    g->next = *head;
    *head = g;
    if (direct)
        *direct = g;
    return g;
}

// ---- Runs for the shaper -----------------------------------------------------------

// How a character takes part in shaping. Below COMPLEX_FIRST every character is
// placed on its own.
enum CharClass {
    CHAR_PLAIN,    // placed on its own (Latin, Greek, Cyrillic, CJK, symbols, ...)
    CHAR_MARK,     // a combining mark: shaped with the character it sits on
    CHAR_COMPLEX,  // a script whose letters join, reorder or form clusters
    CHAR_RTL,      // a right-to-left script, shaped in its own direction
};
const uint32 COMPLEX_FIRST = 0x300;

bool is_hangul_jamo(uint32 c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xD7B0 && c <= 0xD7FF);
}

// Scripts whose characters look the same placed one by one.
bool plain_script(hb_script_t script) {
    switch (script) {
    case HB_SCRIPT_COMMON: case HB_SCRIPT_INHERITED: case HB_SCRIPT_UNKNOWN:
    case HB_SCRIPT_LATIN: case HB_SCRIPT_GREEK: case HB_SCRIPT_CYRILLIC:
    case HB_SCRIPT_ARMENIAN: case HB_SCRIPT_GEORGIAN: case HB_SCRIPT_HAN:
    case HB_SCRIPT_HIRAGANA: case HB_SCRIPT_KATAKANA: case HB_SCRIPT_BOPOMOFO:
    case HB_SCRIPT_HANGUL: case HB_SCRIPT_YI: case HB_SCRIPT_ETHIOPIC:
    case HB_SCRIPT_CHEROKEE: case HB_SCRIPT_CANADIAN_SYLLABICS: case HB_SCRIPT_RUNIC:
    case HB_SCRIPT_OGHAM: case HB_SCRIPT_BRAILLE:
        return true;
    default:
        return false;
    }
}

bool is_mark_category(hb_unicode_general_category_t gc) {
    return gc == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           gc == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           gc == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

CharClass char_class(uint32 c) {
    // Blocks without marks or right-to-left letters, answered without HarfBuzz
    // (punctuation, symbols, arrows, dingbats and the like: 2100 to 2BFF).
    if (c < COMPLEX_FIRST || (c >= 0x370 && c < 0x483) || (c >= 0x48A && c < 0x530) ||
        (c >= 0x2000 && c < 0x20D0) || (c >= 0x2100 && c < 0x2C00) || (c >= 0x4E00 && c < 0xA000))
        return CHAR_PLAIN;
    // Variation selectors and the keycap belong to emoji sequences.
    if (is_extender(c) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return CHAR_PLAIN;
    const HarfBuzz *hb = harfbuzz();
    if (!hb)
        return CHAR_PLAIN;  // nothing can be shaped without it
    hb_unicode_funcs_t *uf = hb->unicode_funcs_get_default();
    if (is_mark_category(hb->unicode_general_category(uf, c)))
        return CHAR_MARK;
    hb_script_t script = hb->unicode_script(uf, c);
    if (hb->script_get_horizontal_direction(script) == HB_DIRECTION_RTL)
        return CHAR_RTL;
    if (plain_script(script) && !is_hangul_jamo(c))
        return CHAR_PLAIN;
    return CHAR_COMPLEX;
}

// Spaces and punctuation between two letters of a right-to-left item belong to
// it (digits, symbols and emoji do not).
bool joins_rtl_item(uint32 c) {
    const HarfBuzz *hb = harfbuzz();
    if (c >= 0x3000 || !hb)
        return false;
    switch (hb->unicode_general_category(hb->unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_CONNECT_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_DASH_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_OPEN_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_CLOSE_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_INITIAL_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_FINAL_PUNCTUATION:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_PUNCTUATION:
        return true;
    default:
        return false;
    }
}

// The slot whose face draws c in a shaper item (never the colour emoji face).
int slot_with(FaceChain *chain, uint32 c) {
    int slot = chain_char_slot(chain, c);
    return slot >= 0 && chain->is_emoji[slot] ? -1 : slot;
}

// A shaper item: the bytes [start, end) drawn by one slot in one direction.
struct ShapeItem {
    const char *start;
    const char *end;
    int slot;
    hb_script_t script;
    hb_direction_t direction;
};

// The item that starts with c at p (q after it) in class cls, or false when c
// is placed on its own after all (no face has it).
bool item_find(FaceChain *chain, const char *p, const char *q, const char *end, uint32 c,
               CharClass cls, ShapeItem *item) {
    int slot = slot_with(chain, c);
    if (slot < 0)
        return false;
    const HarfBuzz *hb = harfbuzz();
    if (!hb)
        return false;
    FT_Face face = chain->faces[slot];
    hb_unicode_funcs_t *uf = hb->unicode_funcs_get_default();
    hb_script_t script = cls == CHAR_MARK || cls == CHAR_PLAIN ? HB_SCRIPT_INVALID
                                                               : hb->unicode_script(uf, c);
    const char *last = q;  // after the last letter, mark or joiner taken
    const char *r = q;
    while (r < end) {
        const char *next = r;
        uint32 x = utf8_read_char(&next, end);
        bool firm = true;  // false: kept only when a letter or mark follows
        if (x != 0x200C && x != 0x200D) {
            CharClass xc = char_class(x);
            if (xc == CHAR_MARK || x == 0x0640 ||
                (script != HB_SCRIPT_INVALID && xc == cls && hb->unicode_script(uf, x) == script))
                firm = true;
            else if (cls == CHAR_RTL && joins_rtl_item(x))
                firm = false;
            else
                break;
            if (FT_Get_Char_Index(face, x) == 0)
                break;
        }
        r = next;
        if (firm)
            last = next;
    }
    item->start = p;
    item->end = last;
    item->slot = slot;
    item->script = script;
    item->direction = cls == CHAR_RTL ? HB_DIRECTION_RTL : HB_DIRECTION_LTR;
    return true;
}

hb_blob_t *face_table(hb_face_t *, hb_tag_t tag, void *user_data) {
    FT_Face face = static_cast<FT_Face>(user_data);
    FT_ULong len = 0;
    if (tag == 0 || FT_Load_Sfnt_Table(face, tag, 0, nullptr, &len) != 0 || len == 0 ||
        len > SHAPER_TABLE_MAX)
        return nullptr;
    uint8 *data = static_cast<uint8 *>(font_alloc_uncleared((uint32)len));
    if (!data)
        return nullptr;
    if (FT_Load_Sfnt_Table(face, tag, 0, data, &len) != 0) {
        font_free(data);
        return nullptr;
    }
    return harfbuzz()->blob_create(reinterpret_cast<const char *>(data), (unsigned)len,
                          HB_MEMORY_MODE_WRITABLE, data, font_free);
}

// The slot's face at its size for the shaper (positions in 26.6), made on first
// use; null when HarfBuzz cannot have it.
hb_font_t *shaper_font(FaceChain *chain, int slot) {
    if (chain->shaper_fonts[slot])
        return chain->shaper_fonts[slot];
    const HarfBuzz *hb = harfbuzz();
    if (!hb)
        return nullptr;
    FaceFile *ff = chain->face_file[slot];
    if (!ff->shaper_face) {
        hb_face_t *face = hb->face_create_for_tables(face_table, ff->face, nullptr);
        if (face == hb->face_get_empty())
            return nullptr;
        hb->face_set_index(face, (unsigned)ff->index);
        hb->face_set_upem(face, ff->face->units_per_EM);
        hb->face_set_glyph_count(face, (unsigned)ff->face->num_glyphs);
        ff->shaper_face = face;
    }
    hb_font_t *font = hb->font_create(ff->shaper_face);
    if (font == hb->font_get_empty())
        return nullptr;
    int32 px = chain->pixel_size[slot];
    hb->font_set_scale(font, px * 64, px * 64);
    hb->font_set_ppem(font, (unsigned)px, (unsigned)px);
    chain->shaper_fonts[slot] = font;
    return font;
}

uint32 indexed_bucket(uint32 slot, uint32 glyph_index, uint32 style) {
    return ((slot << 16 | glyph_index) * 31u + style) & (INDEXED_BUCKETS - 1);
}

// The glyph the shaper chose, cached by slot, glyph index and style.
const Glyph *indexed_get(FaceChain *chain, int slot, uint32 glyph_index, uint32 style) {
    Glyph **head = &chain->indexed[indexed_bucket((uint32)slot, glyph_index, style)];
    for (Glyph *g = *head; g; g = g->next)
        if (g->slot == slot && g->glyph_index == glyph_index && g->style == style)
            return g;
    Glyph *g = glyph_load(chain, slot, glyph_index, 0, style);
    if (!g)
        return nullptr;
    g->next = *head;
    *head = g;
    return g;
}

// Advance that synthetic bold adds to a glyph of the slot (26.6), as FreeType's
// emboldening adds it.
int64 bold_extra(const FaceChain *chain, int slot) {
    FT_Face face = chain->faces[slot];
    return FT_MulFix(face->units_per_EM, chain->sizes[slot]->metrics.y_scale) / 24;
}

// One walk over a run: the chain, the whole run (the shaper's context), the
// emitter, and whether every character could be placed.
struct Walk {
    FaceChain *chain;
    const char *text;
    const char *text_end;
    GlyphEmitter emit;
    void *context;
    bool *complete;
};

// Shapes the bytes [start, end) of the item, calling the emitter for each glyph
// with the piece's left edge at pen, or, with from_right, its right edge at
// pen; answers the piece's advance (26.6), or -1 when the shaper failed.
int64 piece_shape(const Walk &w, const ShapeItem &item, const char *start, const char *end,
                  int64 pen, bool from_right, bool emit) {
    FaceChain *chain = w.chain;
    GlyphEngine *engine = chain->engine;
    const HarfBuzz *hb = harfbuzz();
    if (!hb)
        return -1;
    if (!engine->text_buffer) {
        hb_buffer_t *buf = hb->buffer_create();
        if (!hb->buffer_allocation_successful(buf)) {
            hb->buffer_destroy(buf);
            return -1;
        }
        engine->text_buffer = buf;
    }
    hb_font_t *font = shaper_font(chain, item.slot);
    if (!font)
        return -1;
    hb_buffer_t *buf = engine->text_buffer;
    hb->buffer_clear_contents(buf);
    hb->buffer_add_utf8(buf, w.text, (int)(w.text_end - w.text), (unsigned)(start - w.text),
                       (int)(end - start));
    hb->buffer_set_direction(buf, item.direction);
    if (item.script != HB_SCRIPT_INVALID)
        hb->buffer_set_script(buf, item.script);
    hb->buffer_guess_segment_properties(buf);
    hb->shape(font, buf, nullptr, 0);
    unsigned int n = 0;
    hb_glyph_info_t *info = hb->buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t *pos = hb->buffer_get_glyph_positions(buf, nullptr);
    if (!hb->buffer_allocation_successful(buf) || !info || !pos)
        return -1;
    uint32 style = chain->style;
    int64 extra = style & FS_BOLD ? bold_extra(chain, item.slot) : 0;
    int64 advance = 0;
    for (unsigned int i = 0; i < n; i++)
        advance += pos[i].x_advance + (pos[i].x_advance ? extra : 0);
    if (!emit)
        return advance;
    int64 x = from_right ? pen - advance : pen;
    for (unsigned int i = 0; i < n; i++) {
        const Glyph *g = info[i].codepoint <= 0xFFFF
                             ? indexed_get(chain, item.slot, info[i].codepoint, style)
                             : nullptr;
        if (!g)
            *w.complete = false;
        else
            w.emit(w.context, g, clamp32(x + pos[i].x_offset), pos[i].y_offset);
        x += pos[i].x_advance + (pos[i].x_advance ? extra : 0);
    }
    return advance;
}

// Code points the shaper takes at once: it slows down with the square of the
// marks stacked on one base, and HarfBuzz's attachment offsets overflow past
// 32767 glyphs.
const int PIECE_MAX_CHARS = 128;

bool is_space(uint32 c) {
    return c == ' ' || c == 0xA0 || (c >= 0x2000 && c <= 0x200A) || c == 0x3000;
}

// End of the piece of [p, end) the shaper takes next: all of it when short,
// else after the last space, or before the last letter, within the bound.
const char *piece_end(const char *p, const char *end) {
    const char *r = p, *after_space = nullptr, *before_letter = nullptr;
    for (int n = 0; r < end && n < PIECE_MAX_CHARS; n++) {
        const char *at = r;
        uint32 x = utf8_read_char(&r, end);
        if (is_space(x))
            after_space = r;
        else if (n > 0 && x != 0x200C && x != 0x200D && char_class(x) != CHAR_MARK)
            before_letter = at;
    }
    if (r >= end)
        return end;
    return after_space ? after_space : before_letter ? before_letter : r;
}

// Shapes the item piece by piece from the pen on; a right-to-left item's pieces
// go from right to left. Answers its advance, or -1 when the shaper failed.
int64 item_shape(const Walk &w, const ShapeItem &item, int64 pen) {
    const char *first_end = piece_end(item.start, item.end);
    if (first_end == item.end)
        return piece_shape(w, item, item.start, item.end, pen, false, w.emit != nullptr);
    bool rtl = item.direction == HB_DIRECTION_RTL;
    int64 total = 0;
    for (const char *p = item.start; p < item.end;) {
        const char *e = piece_end(p, item.end);
        int64 a = piece_shape(w, item, p, e, pen + total, false, w.emit && !rtl);
        if (a < 0)
            return -1;
        total += a;
        p = e;
    }
    if (rtl && w.emit) {
        int64 right = pen + total;
        for (const char *p = item.start; p < item.end;) {
            const char *e = piece_end(p, item.end);
            int64 a = piece_shape(w, item, p, e, right, true, true);
            if (a < 0)
                return -1;
            right -= a;
            p = e;
        }
    }
    return total;
}

}  // namespace

// ---- Interface ------------------------------------------------------------------------

Glyph *glyph_cache_find(const FaceChain *chain, uint32 code_point, uint32 style) {
    for (Glyph *g = chain->glyphs[glyph_bucket(code_point, style)]; g; g = g->next)
        if (g->code_point == code_point && g->style == (uint8)style)
            return g;
    return nullptr;
}

EmojiSequence *sequence_cache_find(const FaceChain *chain, const char *bytes, uint32 length,
                                   uint32 style) {
    for (EmojiSequence *s = chain->sequences[sequence_bucket(bytes, length, style)]; s;
         s = s->next)
        if (s->length == length && s->style == (uint8)style && memcmp(s->bytes, bytes, length) == 0)
            return s;
    return nullptr;
}

void scale_bgra(const uint8 *src, uint32 width, uint32 rows, uint8 *dst, uint32 dst_width,
                uint32 dst_rows) {
    for (uint32 i = 0; i < dst_rows; i++) {
        // Each target row covers source rows y0 up to but not including y1. Shrinking 5 rows to 2
        // averages rows 0-1 and 2-4. Enlarging 2 rows to 5 would give empty ranges, so they are
        // widened to one row, which repeats rows as 0, 0, 0, 1, 1.
        uint32 y0 = (uint32)((uint64)i * rows / dst_rows);
        uint32 y1 = (uint32)((uint64)(i + 1) * rows / dst_rows);
        if (y1 < y0 + 1)
            y1 = y0 + 1;
        for (uint32 j = 0; j < dst_width; j++) {
            uint32 x0 = (uint32)((uint64)j * width / dst_width);
            uint32 x1 = (uint32)((uint64)(j + 1) * width / dst_width);
            if (x1 < x0 + 1)
                x1 = x0 + 1;
            // Channels can be averaged independently because the colours are premultiplied by
            // alpha. A strike glyph has at most 4194304 pixels, so even a sum over all of it at
            // 255 fits 32 bits.
            uint32 sum[4] = {0, 0, 0, 0};
            for (uint32 y = y0; y < y1; y++) {
                const uint8 *s = src + ((size_t)y * width + x0) * 4;
                for (uint32 x = x0; x < x1; x++, s += 4)
                    for (int ch = 0; ch < 4; ch++)
                        sum[ch] += s[ch];
            }
            uint32 n = (y1 - y0) * (x1 - x0);
            uint8 *d = dst + ((size_t)i * dst_width + j) * 4;
            for (int ch = 0; ch < 4; ch++)
                d[ch] = (uint8)(sum[ch] / n);
        }
    }
}

namespace {

// FreeType's answer, with its own allocation failures counted as the font code's.
FT_Error loaded(FT_Error error) {
    if (error == FT_Err_Out_Of_Memory)
        font_memory_failed();
    return error;
}

}  // namespace

Glyph *glyph_load(FaceChain *chain, int slot, uint32 glyph_index, uint32 code_point,
                  uint32 style) {
    if (!chain || slot < 0 || slot >= chain->count || glyph_index > 0xFFFF)
        return nullptr;
    chain_activate(chain, slot);
    FT_Face face = chain->faces[slot];
    Glyph *g = nullptr;
    if (chain->strike_size[slot] > 0) {
        g = glyph_from_strike(chain, slot, glyph_index);
    } else if (chain->is_emoji[slot]) {
        if (loaded(FT_Load_Glyph(face, glyph_index, FT_LOAD_COLOR | FT_LOAD_RENDER)) != 0)
            return nullptr;
        g = glyph_from_bitmap(face->glyph->bitmap, face->glyph->bitmap_left,
                              face->glyph->bitmap_top);
        if (g)
            g->advance = clamp32(face->glyph->linearHoriAdvance >> 10);
    } else {
        if (loaded(FT_Load_Glyph(face, glyph_index, FT_LOAD_TARGET_LIGHT)) != 0)
            return nullptr;
        FT_GlyphSlot gs = face->glyph;
        FT_Pos hinted = gs->advance.x;
        if (style & FS_BOLD)
            FT_GlyphSlot_Embolden(gs);
        if ((style & FS_ITALIC) && gs->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_GlyphSlot_Oblique(gs);
        int64 advance = (gs->linearHoriAdvance >> 10) + (gs->advance.x - hinted);
        if (gs->format != FT_GLYPH_FORMAT_BITMAP &&
            loaded(FT_Render_Glyph(gs, FT_RENDER_MODE_LIGHT)) != 0)
            return nullptr;
        g = glyph_from_bitmap(gs->bitmap, gs->bitmap_left, gs->bitmap_top);
        if (g)
            g->advance = clamp32(advance);
    }
    if (!g)
        return nullptr;
    g->top = clamp16(g->top + chain->rise[slot]);
    g->slot = (uint8)slot;
    g->kerning = (uint8)chain->kerning[slot];
    g->glyph_index = (uint16)glyph_index;
    g->code_point = code_point;
    g->style = (uint8)style;
    return g;
}

namespace {

// shape_run; *complete is cleared when a character had to be skipped for want
// of memory or a FreeType error, so that the width may differ next time.
// With rtl_width >= 0 the run is right to left and that wide: each unit
// (character, emoji sequence, shaped item) is emitted mirrored, its right edge
// at rtl_width minus its logical left edge, and paired brackets mirror.
int32 walk_run(FaceChain *chain, const char *p, const char *end, GlyphEmitter emit,
               void *context, bool *complete, int64 rtl_width = -1) {
    if (!chain || !p || !end || p >= end)
        return 0;
    bool rtl = rtl_width >= 0;
    int64 pen = 0;
    const Glyph *prev = nullptr;
    const char *run = p;
    while (p < end) {
        const char *q = p;
        uint32 c = (uint8)*p < 0x80 ? (uint8)*q++ : utf8_read_char(&q, end);
        uint32 n = 0;
        bool has_next = q < end;
        if (has_next) {
            const char *r = q;
            n = (uint8)*q < 0x80 ? (uint8)*q : utf8_read_char(&r, end);
        }

        if (has_next && (is_extender(n) || n == 0x200D || (is_regional(c) && is_regional(n)))) {
            const char *seq_end = sequence_end(p, q, end, c);
            if (seq_end) {
                EmojiSequence *seq = sequence_get(chain, p, (uint32)(seq_end - p));
                if (!seq)
                    *complete = false;
                if (seq && seq->count > 0) {
                    int64 left = rtl ? rtl_width - pen - seq->advance : pen;
                    if (emit)
                        for (int k = 0; k < seq->count; k++)
                            emit(context, seq->glyphs[k], clamp32(left + seq->x_offsets[k]),
                                 seq->y_offsets[k]);
                    pen += seq->advance;
                    prev = nullptr;
                    p = seq_end;
                    continue;
                }
            }
        }

        if (c >= COMPLEX_FIRST || (has_next && n >= COMPLEX_FIRST)) {
            CharClass cls = char_class(c);
            ShapeItem item;
            if ((cls != CHAR_PLAIN || (has_next && char_class(n) == CHAR_MARK)) &&
                item_find(chain, p, q, end, c, cls, &item)) {
                Walk w = {chain, run, end, emit, context, complete};
                int64 advance;
                if (rtl && emit) {
                    Walk measure = {chain, run, end, nullptr, nullptr, complete};
                    advance = item_shape(measure, item, 0);
                    if (advance >= 0)
                        advance = item_shape(w, item, rtl_width - pen - advance);
                } else {
                    advance = item_shape(w, item, pen);
                }
                if (advance >= 0) {
                    pen += advance;
                    prev = nullptr;
                    p = item.end;
                    continue;
                }
            }
        }

        if (rtl && c >= '(' && c < 0x3000) {
            const HarfBuzz *hb = harfbuzz();
            if (hb)
                c = hb->unicode_mirroring(hb->unicode_funcs_get_default(), c);
        }
        uint32 style = chain->style;
        if ((c >= 0x1F000 && c <= 0x1FAFF) || (c > 0x1FFF && has_next && n == 0xFE0F) ||
            (is_regional(c) && !(has_next && is_regional(n))))
            style |= FS_EMOJI;
        const Glyph *g = glyph_get(chain, c, style);
        p = q;
        if (!g) {
            *complete = false;
            continue;
        }
        if (prev && prev->kerning && g->kerning && prev->slot == g->slot && prev->glyph_index &&
            g->glyph_index)
            pen += kerning_get(chain, g->slot, prev->glyph_index, g->glyph_index);
        if (emit)
            emit(context, g, clamp32(rtl ? rtl_width - pen - g->advance : pen), 0);
        pen += g->advance;
        prev = g;
    }
    return clamp32(pen);
}

// ---- Widths of short runs ----------------------------------------------------------------

const uint32 MEASURED_FIRST_CAPACITY = 1024;
const uint32 MEASURED_MAX_CAPACITY = 1u << 15;  // 1.4 MiB per chain at most

// Style is part of the hash, so one text has separate entries in regular and bold. A result of 0
// is changed to 1, because 0 marks an empty entry and, in chain_measure, a run that is not to be
// stored.
uint32 measured_hash(const char *bytes, uint32 length, uint32 style) {
    uint32 h = 2166136261u ^ style;
    for (uint32 i = 0; i < length; i++)
        h = (h ^ (uint8)bytes[i]) * 16777619u;
    return h ? h : 1;
}

// Expects a run that is not yet stored and a table with an empty entry, which chain_measure
// ensures by keeping it at most half full.
void measured_insert(MeasureCache *cache, const MeasuredRun &run) {
    uint32 i = run.hash & (cache->capacity - 1);
    while (cache->runs[i].hash)
        i = (i + 1) & (cache->capacity - 1);
    cache->runs[i] = run;
    cache->count++;
}

// Doubles the table (or makes the first one); false when it may not grow or
// memory ran out.
bool measured_grow(MeasureCache *cache) {
    uint32 capacity = cache->capacity ? cache->capacity * 2 : MEASURED_FIRST_CAPACITY;
    if (capacity > MEASURED_MAX_CAPACITY)
        return false;
    MeasuredRun *runs =
        static_cast<MeasuredRun *>(font_alloc(capacity * (uint32)sizeof(MeasuredRun)));
    if (!runs)
        return false;
    MeasureCache grown = {runs, capacity, 0};
    for (uint32 i = 0; i < cache->capacity; i++)
        if (cache->runs[i].hash)
            measured_insert(&grown, cache->runs[i]);
    font_free(cache->runs);
    *cache = grown;
    return true;
}

}  // namespace

// The pen advance is returned even if characters were skipped. Only chain_measure needs to know
// about skips, so the flag is dropped here.
int32 shape_run(FaceChain *chain, const char *p, const char *end, GlyphEmitter emit,
                void *context) {
    bool complete = true;
    return walk_run(chain, p, end, emit, context, &complete);
}

int32 shape_run_rtl(FaceChain *chain, const char *p, const char *end, GlyphEmitter emit,
                    void *context) {
    if (!chain || !p || !end || p >= end)
        return 0;
    int32 width = chain_measure_fine(chain, p, (uint32)(end - p));
    bool complete = true;
    return walk_run(chain, p, end, emit, context, &complete, width);
}

int32 chain_measure(FaceChain *chain, const char *text, uint32 length) {
    return (int32)(((int64)chain_measure_fine(chain, text, length) + 32) >> 6);
}

int32 chain_measure_fine(FaceChain *chain, const char *text, uint32 length) {
    if (!chain || !text || length == 0)
        return 0;
    MeasureCache *cache = &chain->measured;
    uint32 hash = 0;
    if (length <= MEASURED_BYTES) {
        hash = measured_hash(text, length, chain->style);
        if (cache->capacity) {
            for (uint32 i = hash & (cache->capacity - 1); cache->runs[i].hash;
                 i = (i + 1) & (cache->capacity - 1)) {
                const MeasuredRun &run = cache->runs[i];
                if (run.hash == hash && run.length == length && run.style == chain->style &&
                    memcmp(run.bytes, text, length) == 0)
                    return run.width;
            }
        }
    }
    bool complete = true;
    int32 width = walk_run(chain, text, text + length, nullptr, nullptr, &complete);
    if (hash && complete &&
        ((cache->count + 1) * 2 <= cache->capacity || measured_grow(cache))) {
        MeasuredRun run;
        run.hash = hash;
        run.length = (uint8)length;
        run.style = chain->style;
        run.width = width;
        memcpy(run.bytes, text, length);
        measured_insert(cache, run);
    }
    return width;
}

namespace {

void free_glyph_buckets(Glyph **buckets, int count) {
    for (int i = 0; i < count; i++) {
        Glyph *g = buckets[i];
        while (g) {
            Glyph *next = g->next;
            font_free(g);
            g = next;
        }
        buckets[i] = nullptr;
    }
}

}  // namespace

void shape_free_caches(FaceChain *chain) {
    free_glyph_buckets(chain->glyphs, GLYPH_BUCKETS);
    for (int i = 0; i < SEQUENCE_BUCKETS; i++) {
        EmojiSequence *s = chain->sequences[i];
        while (s) {
            EmojiSequence *next = s->next;
            for (int k = 0; k < s->count; k++)
                font_free(s->glyphs[k]);
            font_free(s);
            s = next;
        }
        chain->sequences[i] = nullptr;
    }
    free_glyph_buckets(chain->indexed, INDEXED_BUCKETS);
    memset(chain->ascii, 0, sizeof chain->ascii);
    font_free(chain->measured.runs);
    chain->measured = MeasureCache{};
    for (int k = 0; k < CHAIN_SLOTS; k++) {
        font_free(chain->kerns[k].pairs);
        chain->kerns[k] = KernCache{};
    }
}

void shaper_release(GlyphEngine *engine) {
    // Its objects exist only once HarfBuzz is loaded; without them it stays unloaded.
    const HarfBuzz *hb = harfbuzz_if_loaded();
    if (!engine || !hb)
        return;
    if (engine->hb_buffer)
        hb->buffer_destroy(engine->hb_buffer);
    if (engine->hb_font)
        hb->font_destroy(engine->hb_font);
    if (engine->hb_face)
        hb->face_destroy(engine->hb_face);
    if (engine->blob)
        hb->blob_destroy(engine->blob);
    font_free(engine->table_data);
    if (engine->text_buffer)
        hb->buffer_destroy(engine->text_buffer);
    engine->text_buffer = nullptr;
    engine->hb_buffer = nullptr;
    engine->hb_font = nullptr;
    engine->hb_face = nullptr;
    engine->blob = nullptr;
    engine->table_data = nullptr;
    engine->units_per_em = 0;
}
