// Paragraph embedding levels with FriBidi: the spans' text in logical order
// (a picture counts as one object character, a hard break as nothing), levels
// per character, and spans split at level changes.
#include "document/bidi.h"

#include <cstring>

#include <fribidi.h>

#include "document/context.h"
#include "exec/exec.h"
#include "text/utf8.h"

namespace {

const uint32 OBJECT_CHAR = 0xFFFC;  // what an inline picture counts as

const char *span_text(const Document *doc, const char *text, const Run *sp) {
    return sp->source == RUN_SOURCE_EXTRA ? doc->extra_text.data : text;
}

bool counts_text(const Run *sp) { return sp->source != RUN_SOURCE_BREAK && !sp->image; }

// Makes the block hold at least n bytes; false when memory ran out.
bool reserve(uint8 **block, uint32 *capacity, uint64 n) {
    if (n <= *capacity)
        return true;
    if (n > 0x7FFFFFFF)
        return false;
    uint32 want = *capacity ? *capacity : 4096;
    while (want < n)
        want *= 2;
    void *fresh = IExec->AllocVecTags(want, AVT_Type, MEMF_PRIVATE, TAG_END);
    if (!fresh)
        return false;
    IExec->FreeVec(*block);
    *block = static_cast<uint8 *>(fresh);
    *capacity = want;
    return true;
}

}  // namespace

int bidi_may_be_rtl(const char *text, uint32 length) {
    const uint8 *p = reinterpret_cast<const uint8 *>(text);
    uint32 i = 0;
    while (i < length) {
        uint8 c = p[i];
        if (c < 0x80) {
            // ASCII eight bytes at a time: Latin text pays little more than a read.
            uint64 w;
            if (i + 8 <= length && (memcpy(&w, p + i, 8), !(w & 0x8080808080808080ull)))
                i += 8;
            else
                i++;
            continue;
        }
        uint8 c1 = i + 1 < length ? p[i + 1] : 0, c2 = i + 2 < length ? p[i + 2] : 0;
        if (c < 0xD6) {  // continuation bytes and two-byte letters before Hebrew
            i++;
            continue;
        }
        if (c <= 0xDF)  // U+0580..U+07FF
            return 1;
        if (c == 0xE0 && c1 >= 0xA0 && c1 <= 0xA3)  // U+0800..U+08FF
            return 1;
        if (c == 0xEF && ((c1 >= 0xAC && c1 <= 0xB7) || (c1 >= 0xB9 && c1 <= 0xBB)))
            return 1;  // U+FB00..U+FDFF, U+FE40..U+FEFF
        if (c == 0xE2 && c1 == 0x80 && (c2 == 0x8F || c2 == 0xAB || c2 == 0xAE))
            return 1;  // RLM, RLE, RLO
        if (c == 0xE2 && c1 == 0x81 && c2 == 0xA7)
            return 1;  // RLI
        if (c == 0xF0 && (c1 == 0x90 || c1 == 0x9E) && c2 >= 0xA0)
            return 1;  // U+10800..U+10FFF, U+1E800..U+1EFFF
        // Past the character: its continuation bytes (a cut one ends earlier).
        i++;
        for (int k = 0; k < 3 && i < length && (p[i] & 0xC0) == 0x80; k++)
            i++;
    }
    return 0;
}

int bidi_assign_levels(Document *doc, const char *text, uint32 start, uint32 end,
                       uint32 extra_from, uint32 first_span) {
    BuildContext *cx = doc->context;
    // The source, then the extra text the spans added (entities, prefixes).
    const StrBuf &extra = doc->extra_text;
    bool found = (end > start && bidi_may_be_rtl(text + start, end - start)) ||
                 (extra.len > extra_from && bidi_may_be_rtl(extra.data + extra_from, extra.len - extra_from));
    if (!found)
        return 0;
    uint64 chars = 0;
    for (uint32 i = first_span; i < cx->span_count; i++) {
        const Run *sp = &cx->spans[i];
        if (sp->image)
            chars++;
        else if (counts_text(sp) && sp->end > sp->start)
            chars += sp->end - sp->start;  // bytes: at least the characters
    }
    if (chars == 0)
        return 0;

    // Scratch: code points, their bidi types and bracket types, then levels
    // and the bytes of each character.
    uint64 need = chars * (3 * sizeof(uint32) + 2);
    if (chars > 0x7FFFFFF || !reserve(&cx->bidi_scratch, &cx->bidi_scratch_capacity, need)) {
        doc->out_of_memory = 1;
        return 0;
    }
    FriBidiChar *codes = reinterpret_cast<FriBidiChar *>(cx->bidi_scratch);
    FriBidiCharType *types = reinterpret_cast<FriBidiCharType *>(codes + chars);
    FriBidiBracketType *brackets = reinterpret_cast<FriBidiBracketType *>(types + chars);
    FriBidiLevel *levels = reinterpret_cast<FriBidiLevel *>(brackets + chars);
    uint8 *bytes = reinterpret_cast<uint8 *>(levels + chars);

    uint32 n = 0;
    uint32 pieces = 0;  // spans after splitting
    for (uint32 i = first_span; i < cx->span_count; i++) {
        const Run *sp = &cx->spans[i];
        pieces++;
        if (sp->image) {
            codes[n++] = OBJECT_CHAR;
            continue;
        }
        const char *src = span_text(doc, text, sp);
        if (!counts_text(sp) || !src || sp->end <= sp->start)
            continue;
        const char *p = src + sp->start, *end = src + sp->end;
        while (p < end) {
            const char *at = p;
            codes[n] = utf8_read_char(&p, end);
            bytes[n++] = (uint8)(p - at);
        }
    }
    fribidi_get_bidi_types(codes, (FriBidiStrIndex)n, types);
    fribidi_get_bracket_types(codes, (FriBidiStrIndex)n, types, brackets);
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (!fribidi_get_par_embedding_levels_ex(types, brackets, (FriBidiStrIndex)n, &base, levels))
        return 0;

    // Count the spans the level changes make, then rewrite the spans from a copy.
    uint32 k = 0;
    for (uint32 i = first_span; i < cx->span_count; i++) {
        const Run *sp = &cx->spans[i];
        if (sp->image) {
            k++;
            continue;
        }
        const char *src = span_text(doc, text, sp);
        if (!counts_text(sp) || !src || sp->end <= sp->start)
            continue;
        FriBidiLevel at = levels[k];
        for (uint32 b = sp->start; b < sp->end; b += bytes[k++]) {
            if (levels[k] != at) {
                pieces++;
                at = levels[k];
            }
        }
    }
    uint32 old_count = cx->span_count - first_span;
    uint64 copy_bytes = (uint64)old_count * sizeof(Run);
    Run *copy = static_cast<Run *>(IExec->AllocVecTags((uint32)copy_bytes, AVT_Type, MEMF_PRIVATE, TAG_END));
    if (!copy || copy_bytes > 0xFFFFFFFF) {
        IExec->FreeVec(copy);
        doc->out_of_memory = 1;
        return 0;
    }
    memcpy(copy, cx->spans + first_span, copy_bytes);
    while (cx->span_capacity < first_span + pieces) {
        if (!grow_array(reinterpret_cast<void **>(&cx->spans), &cx->span_capacity,
                        cx->span_capacity, (uint32)sizeof(Run))) {
            IExec->FreeVec(copy);
            doc->out_of_memory = 1;
            return 0;
        }
    }
    uint32 out = first_span;
    k = 0;
    for (uint32 i = 0; i < old_count; i++) {
        Run sp = copy[i];
        const char *src = span_text(doc, text, &sp);
        if (sp.image || !counts_text(&sp) || !src || sp.end <= sp.start) {
            // A picture has its object character's level; a break or an
            // empty span that of the character before it.
            if (sp.image)
                sp.level = (uint8)levels[k++];
            else
                sp.level = (uint8)(k > 0 ? levels[k - 1] : FRIBIDI_IS_RTL(base) ? 1 : 0);
            cx->spans[out++] = sp;
            continue;
        }
        Run piece = sp;
        piece.level = (uint8)levels[k];
        for (uint32 b = sp.start; b < sp.end; b += bytes[k++]) {
            if ((uint8)levels[k] != piece.level) {
                piece.end = b;
                cx->spans[out++] = piece;
                piece.start = b;
                piece.level = (uint8)levels[k];
            }
        }
        piece.end = sp.end;
        cx->spans[out++] = piece;
    }
    IExec->FreeVec(copy);
    cx->span_count = out;
    return FRIBIDI_IS_RTL(base) ? 1 : 0;
}
