// Folder faces: listing FONTS:, reading each face's character map into ranges,
// and choosing a covering face for a character.
#include "fonts/folderfaces.h"

#include <cstdlib>
#include <cstring>

#include FT_TRUETYPE_TABLES_H

#include "diskfont/diskfont.h"
#include "dos/dos.h"
#include "exec/exec.h"
#include "fonts/facefile.h"
#include "fonts/glyphengine.h"
#include "text/ascii.h"
#include "text/strbuf.h"

namespace {

// One face of a file under FONTS:.
struct FolderFace {
    uint32 path;         // offset of its Amiga path in the name pool
    int32 index;         // face index in the file
    uint32 first_range;  // its ranges in the range table
    uint32 range_count;
    uint16 rank[2];      // order among covering faces for sans-serif and monospace; lower first
};

// A run of characters a face maps: first and last code point.
struct Range {
    uint32 first;
    uint32 last;
};

struct FolderIndex {
    SignalSemaphore lock;
    bool built;
    FolderFace *faces;
    uint32 face_count, face_capacity;
    Range *ranges;
    uint32 range_count, range_capacity;
    Range *covered;  // every face's ranges merged: a character none has costs one search
    uint32 covered_count;
    StrBuf names;
    uint32 files;    // face files looked at
    uint32 entries;  // folder entries looked at
};

FolderIndex &folder_index() {
    static FolderIndex ix;
    static bool ready = [] {
        IExec->InitSemaphore(&ix.lock);
        strbuf_init(&ix.names);
        return true;
    }();
    (void)ready;
    return ix;
}

// Makes room for one more item of size bytes in *block.
bool grow(void **block, uint32 *capacity, uint32 count, uint32 size) {
    if (count < *capacity)
        return true;
    uint32 wanted = *capacity ? *capacity * 2 : 64;
    void *bigger = font_alloc_uncleared(wanted * size);
    if (!bigger)
        return false;
    if (*block)
        memcpy(bigger, *block, (size_t)count * size);
    font_free(*block);
    *block = bigger;
    *capacity = wanted;
    return true;
}

// Keeps a range; false when memory ran out.
bool add_range(FolderIndex &ix, uint32 first, uint32 last) {
    if (!grow(reinterpret_cast<void **>(&ix.ranges), &ix.range_capacity, ix.range_count,
              sizeof(Range)))
        return false;
    ix.ranges[ix.range_count++] = {first, last};
    return true;
}

// ---- Reading one face -------------------------------------------------------------------------

bool contains(const char *text, const char *word) {
    return text && strstr(text, word) != nullptr;
}

// The face's place among the faces that cover a character, for each family:
// monospaced faces first for code and last for text, then sans-serif before
// serif, upright before italic, regular weight first and colour faces last.
void rank_face(FT_Face face, FolderFace &f) {
    uint32 weight = 400;
    if (const TT_OS2 *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)))
        weight = os2->usWeightClass;
    uint32 off_regular = (weight > 400 ? weight - 400 : 400 - weight) / 100;
    if (off_regular > 15)
        off_regular = 15;
    uint32 shared = (FT_HAS_COLOR(face) ? 1u << 12 : 0) |
                    ((face->style_flags & FT_STYLE_FLAG_ITALIC) ? 1u << 5 : 0) | off_regular;
    bool fixed = FT_IS_FIXED_WIDTH(face) || contains(face->family_name, "Mono");
    bool serif = contains(face->family_name, "Serif");
    f.rank[FACEFAMILY_SANS] = (uint16)(shared | (fixed ? 1u << 8 : 0) | (serif ? 1u << 7 : 0));
    f.rank[FACEFAMILY_MONO] = (uint16)(shared | (fixed ? 0 : 1u << 8) | (serif ? 1u << 7 : 0));
}

uint32 be32(const uint8 *p) {
    return (uint32)p[0] << 24 | (uint32)p[1] << 16 | (uint32)p[2] << 8 | p[3];
}

// Whether every table the face's directory lists lies inside the file: a file
// cut short would answer for characters whose glyphs it no longer holds.
bool tables_present(FT_Face face, int32 index, uint64 file_size) {
    uint8 head[16];
    FT_ULong length = 12;
    if (FT_Load_Sfnt_Table(face, 0, 0, head, &length) != 0)
        return false;
    uint32 directory = 0;
    if (!memcmp(head, "ttcf", 4)) {
        length = 4;
        if (FT_Load_Sfnt_Table(face, 0, 12 + 4 * (FT_Long)index, head, &length) != 0)
            return false;
        directory = be32(head);
        length = 12;
        if (FT_Load_Sfnt_Table(face, 0, directory, head, &length) != 0)
            return false;
    }
    uint32 tables = (uint32)head[4] << 8 | head[5];
    for (uint32 t = 0; t < tables; t++) {
        length = 16;
        if (FT_Load_Sfnt_Table(face, 0, directory + 12 + 16 * t, head, &length) != 0)
            return false;
        if ((uint64)be32(head + 8) + be32(head + 12) > file_size)
            return false;
    }
    return true;
}

// Adds the faces of one file; false when memory ran out.
bool index_file(FolderIndex &ix, FT_Library library, const char *path) {
    int32 faces = 1;
    for (int32 i = 0; i < faces && i < FOLDER_COLLECTION_MAX; i++) {
        FaceFile ff;
        memset(&ff, 0, sizeof ff);
        if (!face_file_open(&ff, library, path, i))
            return true;  // not a face, or cut short: the file is skipped
        FT_Face face = ff.face;
        faces = (int32)face->num_faces;
        bool ok = true;
        if (face->charmap && face->charmap->encoding == FT_ENCODING_UNICODE &&
            tables_present(face, i, face_file_stream(&ff)->rec.size) &&
            grow(reinterpret_cast<void **>(&ix.faces), &ix.face_capacity, ix.face_count,
                 sizeof(FolderFace))) {
            FolderFace f = {ix.names.len, i, ix.range_count, 0, {0, 0}};
            rank_face(face, f);
            FT_UInt glyph = 0;
            uint32 first = (uint32)FT_Get_First_Char(face, &glyph), last = first;
            bool any = glyph != 0;
            uint32 kept = 0;
            while (any && ok && kept < FOLDER_FACE_RANGES_MAX &&
                   ix.range_count < FOLDER_RANGES_MAX) {
                uint32 next = (uint32)FT_Get_Next_Char(face, last, &glyph);
                if (glyph != 0 && next == last + 1) {
                    last = next;
                    continue;
                }
                ok = add_range(ix, first, last);
                kept++;
                any = glyph != 0;
                first = last = next;
            }
            f.range_count = ix.range_count - f.first_range;
            if (ok && f.range_count > 0) {
                ok = strbuf_append(&ix.names, path, (uint32)strlen(path) + 1) != 0;
                if (ok)
                    ix.faces[ix.face_count++] = f;
            }
            if (!ok)
                ix.range_count = f.first_range;
        }
        face_file_close(&ff);
        if (!ok)
            return false;
    }
    return true;
}

// ---- Listing the folder ------------------------------------------------------------------

bool is_face_name(const char *name) {
    const char *dot = strrchr(name, '.');
    if (!dot || strlen(dot) != 4)
        return false;
    char ext[4];
    for (int i = 0; i < 3; i++)
        ext[i] = ascii_lower(dot[1 + i]);
    ext[3] = 0;
    return !strcmp(ext, "ttf") || !strcmp(ext, "otf") || !strcmp(ext, "ttc") ||
           !strcmp(ext, "otc");
}

// Indexes the face files in the folder and the folders below it; false when
// memory ran out.
bool index_folder(FolderIndex &ix, FT_Library library, const char *folder, int depth) {
    BPTR lock = IDOS->Lock(folder, SHARED_LOCK);
    if (!lock)
        return true;
    FileInfoBlock fib;
    bool ok = true;
    if (IDOS->Examine(lock, &fib) && fib.fib_DirEntryType > 0) {
        while (ok && ix.files < FOLDER_FILES_MAX && ix.entries < FOLDER_ENTRIES_MAX &&
               IDOS->ExNext(lock, &fib)) {
            ix.entries++;
            char path[FOLDER_PATH_MAX];
            strcpy(path, folder);
            if (!IDOS->AddPart(path, fib.fib_FileName, sizeof path))
                continue;
            if (fib.fib_DirEntryType > 0) {
                if (depth < FOLDER_DEPTH_MAX)
                    ok = index_folder(ix, library, path, depth + 1);
            } else if (is_face_name(fib.fib_FileName)) {
                ix.files++;
                ok = index_file(ix, library, path);
            }
        }
    }
    IDOS->UnLock(lock);
    return ok;
}

int compare_ranges(const void *a, const void *b) {
    uint32 x = static_cast<const Range *>(a)->first, y = static_cast<const Range *>(b)->first;
    return x < y ? -1 : x > y;
}

// The union of all faces' ranges, sorted and merged.
bool merge_coverage(FolderIndex &ix) {
    if (ix.range_count == 0)
        return true;
    Range *all = static_cast<Range *>(font_alloc_uncleared(ix.range_count * (uint32)sizeof(Range)));
    if (!all)
        return false;
    memcpy(all, ix.ranges, (size_t)ix.range_count * sizeof(Range));
    qsort(all, ix.range_count, sizeof(Range), compare_ranges);
    uint32 n = 0;
    for (uint32 i = 0; i < ix.range_count; i++) {
        if (n > 0 && all[i].first <= all[n - 1].last + 1) {
            if (all[i].last > all[n - 1].last)
                all[n - 1].last = all[i].last;
        } else {
            all[n++] = all[i];
        }
    }
    ix.covered = all;
    ix.covered_count = n;
    return true;
}

void index_free(FolderIndex &ix) {
    font_free(ix.faces);
    font_free(ix.ranges);
    font_free(ix.covered);
    strbuf_free(&ix.names);
    ix.faces = nullptr;
    ix.ranges = ix.covered = nullptr;
    ix.face_count = ix.face_capacity = ix.range_count = ix.range_capacity = 0;
    ix.covered_count = ix.files = ix.entries = 0;
    ix.built = false;
}

// Builds the index once; an index that ran out of memory (its own blocks, or a
// face file's that left the face out) is dropped and built again on a later
// question.
bool index_ready(FolderIndex &ix, FT_Library library) {
    if (ix.built)
        return true;
    if (!library)
        return false;
    uint32 failures = font_memory_failures();
    if (!index_folder(ix, library, "FONTS:", 0) || !merge_coverage(ix) ||
        font_memory_failures() != failures) {
        index_free(ix);
        return false;
    }
    ix.built = true;
    return true;
}

// ---- Questions -------------------------------------------------------------------------

bool in_ranges(const Range *ranges, uint32 count, uint32 code_point) {
    uint32 lo = 0, hi = count;
    while (lo < hi) {
        uint32 mid = lo + (hi - lo) / 2;
        if (ranges[mid].last < code_point)
            lo = mid + 1;
        else if (ranges[mid].first > code_point)
            hi = mid;
        else
            return true;
    }
    return false;
}

// Whether face a comes before face b for the family: by rank, then by path and
// index, so that the order does not hang on the order the folder lists them in.
bool before(const FolderIndex &ix, uint32 family, const FolderFace &a, const FolderFace &b) {
    if (a.rank[family] != b.rank[family])
        return a.rank[family] < b.rank[family];
    int by_path = strcmp(strbuf_cstr(&ix.names) + a.path, strbuf_cstr(&ix.names) + b.path);
    return by_path != 0 ? by_path < 0 : a.index < b.index;
}

}  // namespace

BOOL folder_face_find(FT_Library library, uint32 code_point, uint32 family, uint32 n,
                      char *buffer, uint32 size, int32 *face_index) {
    FolderIndex &ix = folder_index();
    uint32 fam = family == FACEFAMILY_MONO ? FACEFAMILY_MONO : FACEFAMILY_SANS;
    BOOL found = FALSE;
    IExec->ObtainSemaphore(&ix.lock);
    if (index_ready(ix, library) && in_ranges(ix.covered, ix.covered_count, code_point)) {
        // The best covering faces, in order.
        uint32 order[FOLDER_CANDIDATES];
        uint32 count = 0;
        for (uint32 i = 0; i < ix.face_count; i++) {
            const FolderFace &f = ix.faces[i];
            if (!in_ranges(ix.ranges + f.first_range, f.range_count, code_point))
                continue;
            if (count == FOLDER_CANDIDATES && !before(ix, fam, f, ix.faces[order[count - 1]]))
                continue;  // the best ones are kept
            uint32 at = count < FOLDER_CANDIDATES ? count++ : count - 1;
            while (at > 0 && before(ix, fam, f, ix.faces[order[at - 1]])) {
                order[at] = order[at - 1];
                at--;
            }
            order[at] = i;
        }
        if (n < count) {
            const FolderFace &f = ix.faces[order[n]];
            const char *path = strbuf_cstr(&ix.names) + f.path;
            size_t length = strlen(path);
            if (buffer && length + 1 <= size) {
                memcpy(buffer, path, length + 1);
                if (face_index)
                    *face_index = f.index;
                found = TRUE;
            }
        }
    }
    IExec->ReleaseSemaphore(&ix.lock);
    return found;
}

uint32 folder_face_count(FT_Library library) {
    FolderIndex &ix = folder_index();
    IExec->ObtainSemaphore(&ix.lock);
    uint32 count = index_ready(ix, library) ? ix.face_count : 0;
    IExec->ReleaseSemaphore(&ix.lock);
    return count;
}

void folder_faces_release() {
    FolderIndex &ix = folder_index();
    IExec->ObtainSemaphore(&ix.lock);
    index_free(ix);
    IExec->ReleaseSemaphore(&ix.lock);
}
