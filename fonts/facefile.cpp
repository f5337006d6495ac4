// Face files and their block-cached FreeType stream.
#include "fonts/facefile.h"

#include <cstring>

#include "dos/dos.h"
#include "fonts/glyphengine.h"
#include "fonts/harfbuzz.h"

namespace {

// Reads n bytes at pos straight from the file, seeking only when needed.
// Answers the bytes delivered; a failure leaves the position unknown.
uint32 stream_pread(FontStream *s, uint64 pos, uint8 *buffer, uint32 n) {
    // IDOS->Read takes a signed 32-bit length, so a larger n would arrive there as a negative
    // number.
    if (n > 0x7FFFFFFFu)
        n = 0x7FFFFFFFu;
    // A position of -1 matches no offset, so the call after a failure seeks again instead of
    // trusting the handle.
    if (s->position != (int64)pos) {
        s->seeks++;
        if (IDOS->Seek(s->file, (int64)pos, OFFSET_BEGINNING) < 0) {
            s->position = -1;
            return 0;
        }
        s->position = (int64)pos;
    }
    int32 got = IDOS->Read(s->file, buffer, (int32)n);
    s->reads++;
    // End of file (0) and a read error (negative) are treated alike.
    if (got < 1) {
        s->position = -1;
        return 0;
    }
    s->position += got;
    s->bytes += (uint32)got;
    return (uint32)got;
}

// Picks the slot to overwrite: the first empty one, otherwise the one with the smallest stamp. A
// slot whose fill failed has valid 0 and is therefore reused first, keeping its data buffer.
StreamBlock *stream_victim(FontStream *s) {
    StreamBlock *best = &s->blocks[0];
    for (int i = 0; i < STREAM_BLOCKS; i++) {
        StreamBlock *b = &s->blocks[i];
        if (b->valid == 0)
            return b;
        if (b->stamp < best->stamp)
            best = b;
    }
    return best;
}

unsigned long stream_read(FT_Stream rec, unsigned long offset, unsigned char *buffer,
                          unsigned long count) {
    FontStream *s = static_cast<FontStream *>(rec->descriptor.pointer);
    // FreeType uses a zero count as a seek request, and here a nonzero answer means failure.
    // Seeking exactly to the end is allowed.
    if (count == 0)
        return offset > rec->size ? 1 : 0;
    if (offset >= rec->size)
        return 0;
    if (count > rec->size - offset)
        count = rec->size - offset;

    unsigned long done = 0;
    while (done < count) {
        uint64 pos = offset + done;
        // The mask needs a power-of-two block size. Position 20000 gives block 16384 and within
        // 3616.
        uint64 block = pos & ~(uint64)(STREAM_BLOCK_SIZE - 1);
        uint32 within = (uint32)(pos - block);
        unsigned long left = count - done;

        StreamBlock *hit = nullptr;
        for (int i = 0; i < STREAM_BLOCKS; i++) {
            StreamBlock *b = &s->blocks[i];
            // Comparing valid with within skips empty slots and also short blocks that end before
            // the wanted byte.
            if (b->valid > within && b->offset == block) {
                hit = b;
                break;
            }
        }
        if (hit) {
            s->hits++;
            hit->stamp = ++s->stamp;
            uint32 n = hit->valid - within;
            if (n > left)
                n = (uint32)left;
            memcpy(buffer + done, hit->data + within, n);
            done += n;
            continue;
        }

        // Going round the cache keeps one big read from evicting all the small blocks. With 20000
        // bytes left, 16384 are read directly and the last 3616 go through a block.
        if (within == 0 && left >= STREAM_BLOCK_SIZE) {
            // Large aligned request: whole blocks straight into the caller's buffer.
            unsigned long n = left & ~(unsigned long)(STREAM_BLOCK_SIZE - 1);
            // The cap is itself a multiple of the block size, so the next round starts aligned
            // again.
            uint32 want = n > 0x40000000u ? 0x40000000u : (uint32)n;
            uint32 got = stream_pread(s, pos, buffer + done, want);
            done += got;
            if (got < want)
                break;
            continue;
        }

        StreamBlock *b = stream_victim(s);
        if (!b->data) {
            b->data = static_cast<uint8 *>(font_alloc_uncleared(STREAM_BLOCK_SIZE));
            if (!b->data)
                break;
        }
        // The last block of a file is usually short: at size 20000, block 16384 asks for just 3616
        // bytes.
        uint64 rest = rec->size - block;
        uint32 want = rest < STREAM_BLOCK_SIZE ? (uint32)rest : STREAM_BLOCK_SIZE;
        uint32 got = stream_pread(s, block, b->data, want);
        b->offset = (uint32)block;
        b->valid = got;
        b->stamp = ++s->stamp;
        // The wanted byte did not arrive. The buffer may already be overwritten, so the slot is
        // emptied rather than left under its old offset.
        if (got <= within) {
            b->valid = 0;
            break;
        }
        uint32 n = got - within;
        if (n > left)
            n = (uint32)left;
        memcpy(buffer + done, b->data + within, n);
        done += n;
    }
    return done;
}

// The record is embedded in the FontStream, so rec itself is gone after this call.
void stream_close(FT_Stream rec) {
    FontStream *s = static_cast<FontStream *>(rec->descriptor.pointer);
    for (int i = 0; i < STREAM_BLOCKS; i++)
        font_free(s->blocks[i].data);
    if (s->file)
        IDOS->Close(s->file);
    font_free(s);
}

// Only the node is freed, so its pixels must share the node's allocation or belong to someone
// else.
void strike_cache_free(FaceFile *ff) {
    for (int i = 0; i < STRIKE_BUCKETS; i++) {
        StrikeGlyph *n = ff->strikes[i];
        while (n) {
            StrikeGlyph *next = n->next;
            font_free(n);
            n = next;
        }
        ff->strikes[i] = nullptr;
    }
}

// Both volume and folder separators count: "FONTS:sub/a.ttf" gives "a.ttf", and a bare name comes
// back whole.
const char *base_name(const char *path) {
    const char *b = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == ':')
            b = p + 1;
    return b;
}

}  // namespace

// The entry is written only once the face is open, so each failure leaves it untouched.
int face_file_open(FaceFile *ff, FT_Library library, const char *path, int32 index) {
    if (!ff || !library || !path || !*path || index < 0)
        return 0;
    size_t path_len = strlen(path);
    char *copy = static_cast<char *>(font_alloc((uint32)path_len + 1));
    if (!copy)
        return 0;
    memcpy(copy, path, path_len + 1);

    FontStream *s = static_cast<FontStream *>(font_alloc(sizeof(FontStream)));
    if (!s) {
        font_free(copy);
        return 0;
    }
    s->file = IDOS->Open(path, MODE_OLDFILE);
    int64 size = -1;
    // Seek answers the position before the move, so the second call rewinds and yields the file
    // length at once.
    if (s->file && IDOS->Seek(s->file, 0, OFFSET_END) >= 0)
        size = IDOS->Seek(s->file, 0, OFFSET_BEGINNING);
    // Cached blocks store their offsets in 32 bits, which sets the upper limit.
    if (size <= 0 || (uint64)size > 0xFFFFFFFFu) {
        if (s->file)
            IDOS->Close(s->file);
        font_free(s);
        font_free(copy);
        return 0;
    }
    s->position = 0;
    const char *name = base_name(path);
    strncpy(s->name, name, STREAM_NAME_MAX);
    // strncpy leaves no terminator when the name fills the limit.
    s->name[STREAM_NAME_MAX] = 0;
    s->rec.size = (unsigned long)size;
    s->rec.descriptor.pointer = s;
    s->rec.read = stream_read;
    s->rec.close = stream_close;

    FT_Open_Args args;
    memset(&args, 0, sizeof args);
    args.flags = FT_OPEN_STREAM;
    args.stream = &s->rec;
    FT_Face face = nullptr;
    if (FT_Open_Face(library, &args, index, &face) != 0) {
        // FreeType has closed the stream through its close callback.
        font_free(copy);
        return 0;
    }
    ff->path = copy;
    ff->index = index;
    ff->face = face;
    ff->shaper_face = nullptr;
    ff->use_count = 0;
    ff->colour = FACE_COLOUR_UNKNOWN;
    memset(ff->strikes, 0, sizeof ff->strikes);
    return 1;
}

void face_file_forget(FaceFile *ff) {
    if (!ff)
        return;
    strike_cache_free(ff);
    // A shaper face must not outlive the loaded HarfBuzz, since the pointer is used here without a
    // check.
    if (ff->shaper_face)
        harfbuzz_if_loaded()->face_destroy(ff->shaper_face);
    ff->shaper_face = nullptr;
    font_free(ff->path);
    ff->path = nullptr;
    ff->index = 0;
    ff->face = nullptr;
    ff->use_count = 0;
    ff->colour = FACE_COLOUR_UNKNOWN;
}

void face_file_close(FaceFile *ff) {
    if (!ff || !ff->path)
        return;
    // Kept aside because forgetting clears the entry. The HarfBuzz face goes first, then
    // FT_Done_Face ends in stream_close.
    FT_Face face = ff->face;
    face_file_forget(ff);
    if (face)
        FT_Done_Face(face);
}

int face_file_is_colour(FaceFile *ff) {
    if (!ff || !ff->face)
        return 0;
    if (ff->colour == FACE_COLOUR_UNKNOWN) {
        FT_Face face = ff->face;
        // Set before the test, so a failed load is remembered as "no" and not tried again.
        ff->colour = FACE_COLOUR_NO;
        if (FT_HAS_COLOR(face)) {
            // A bitmap face tells its pixel mode from the glyph's header: its
            // picture (a PNG of some 100 by 100 pixels) need not be decoded.
            FT_Int32 flags = FT_LOAD_COLOR;
            flags |= FT_IS_SCALABLE(face) ? FT_LOAD_RENDER : FT_LOAD_BITMAP_METRICS_ONLY;
            // This replaces whatever the face's glyph slot held, so a caller must not rely on a
            // glyph loaded before the first question.
            if (FT_Load_Char(face, 0x1F600, flags) == 0 &&
                face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA)
                ff->colour = FACE_COLOUR_YES;
        }
    }
    return ff->colour == FACE_COLOUR_YES;
}

FontStream *face_file_stream(const FaceFile *ff) {
    if (!ff || !ff->face || !ff->face->stream)
        return nullptr;
    // The read callback identifies streams made here; another stream's descriptor would not point
    // at a FontStream.
    if (ff->face->stream->read != stream_read)
        return nullptr;
    return static_cast<FontStream *>(ff->face->stream->descriptor.pointer);
}

// Glyph 1000 falls in bucket 40. The strike is not part of the bucket choice, so all sizes of a
// glyph share one chain and both fields are compared.
StrikeGlyph *strike_lookup(const FaceFile *ff, uint32 glyph_index, int32 strike) {
    for (StrikeGlyph *n = ff->strikes[glyph_index & (STRIKE_BUCKETS - 1)]; n; n = n->next)
        if (n->glyph_index == glyph_index && n->strike == strike)
            return n;
    return nullptr;
}

// The entry takes over the node and later releases it with font_free. Duplicates are not checked:
// a second node for the same glyph and strike hides the older one.
void strike_insert(FaceFile *ff, StrikeGlyph *node) {
    StrikeGlyph **head = &ff->strikes[node->glyph_index & (STRIKE_BUCKETS - 1)];
    node->next = *head;
    *head = node;
}
