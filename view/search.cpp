// Search: case folding, the text of each row as displayed, a linear matcher
// over folded code points and the positions of a hit.
#include "view/search.h"

#include <cstring>

#include "exec/exec.h"
#include "fonts/fontset.h"
#include "text/strbuf.h"
#include "text/utf8.h"
#include "view/hittest.h"

namespace {

// Offsets of the last code points read; a power of two >= SEARCH_NEEDLE_MAX.
constexpr uint32 RING_SIZE = 128;
static_assert(RING_SIZE >= SEARCH_NEEDLE_MAX && (RING_SIZE & (RING_SIZE - 1)) == 0);

// The folded needle and its failure table (Knuth-Morris-Pratt), so that a
// row is scanned once however the needle repeats itself.
struct Needle {
    uint32 code[SEARCH_NEEDLE_MAX];
    uint32 fail[SEARCH_NEEDLE_MAX];
    uint32 length;
};

void needle_init(Needle *nd, const char *bytes, uint32 n) {
    nd->length = 0;
    const char *p = bytes, *end = bytes + n;
    while (p < end && nd->length < SEARCH_NEEDLE_MAX)
        nd->code[nd->length++] = fold_case(utf8_read_char(&p, end));
    if (nd->length)
        nd->fail[0] = 0;
    for (uint32 i = 1, k = 0; i < nd->length; i++) {
        while (k > 0 && nd->code[i] != nd->code[k])
            k = nd->fail[k - 1];
        if (nd->code[i] == nd->code[k])
            k++;
        nd->fail[i] = k;
    }
}

// Finds a match of the needle in text[0, n) that begins inside [from, to):
// the first one forward, the last one backward. A match may run past `to`.
bool scan(const Needle *nd, const char *text, uint32 n, uint32 from, uint32 to, bool backward,
          uint32 *a, uint32 *b) {
    uint32 ring[RING_SIZE];
    uint32 m = nd->length, j = 0, count = 0, pos = from;
    bool found = false;
    const char *end = text + n;
    while (pos < n) {
        // Every later match begins at or after the current partial one.
        uint32 earliest = j ? ring[(count - j) & (RING_SIZE - 1)] : pos;
        if (earliest >= to)
            break;
        const char *p = text + pos;
        uint32 c = fold_case(utf8_read_char(&p, end));
        ring[count++ & (RING_SIZE - 1)] = pos;
        pos = (uint32)(p - text);
        while (j > 0 && c != nd->code[j])
            j = nd->fail[j - 1];
        if (c == nd->code[j])
            j++;
        if (j == m) {
            uint32 s = ring[(count - m) & (RING_SIZE - 1)];
            if (s < to) {
                *a = s;
                *b = pos;
                found = true;
                if (!backward)
                    return true;
            }
            j = nd->fail[m - 1];
        }
    }
    return found;
}

// The text of one row as displayed, with each run's start in it.
struct RowText {
    StrBuf text;
    uint32 *starts;
    uint32 capacity;
};

void row_text_free(RowText *rt) {
    strbuf_free(&rt->text);
    if (rt->starts)
        IExec->FreeVec(rt->starts);
    rt->starts = nullptr;
    rt->capacity = 0;
}

bool reserve_starts(RowText *rt, uint32 n) {
    if (n <= rt->capacity)
        return true;
    uint32 cap = rt->capacity ? rt->capacity : 64;
    while (cap < n)
        cap *= 2;
    void *block =
        IExec->AllocVecTags(cap * (uint32)sizeof(uint32), AVT_Type, MEMF_PRIVATE, TAG_END);
    if (!block)
        return false;
    if (rt->starts)
        IExec->FreeVec(rt->starts);
    rt->starts = static_cast<uint32 *>(block);
    rt->capacity = cap;
    return true;
}

// Runs' texts in order (a tab before each later cell of a table row); false
// when memory ran out.
bool assemble(const Document *doc, const Row *row, RowText *rt) {
    strbuf_clear(&rt->text);
    uint32 count = row_run_count(doc, row);
    if (!reserve_starts(rt, count ? count : 1))
        return false;
    for (uint32 k = 0; k < count; k++) {
        const Run *run = &doc->runs[row->runs.first + k];
        if (row->kind == ROW_TABLE && run->x >= 0 && k > 0 && !strbuf_append_char(&rt->text, '\t'))
            return false;
        rt->starts[k] = rt->text.len;
        uint32 n;
        const char *t = row_run_text(doc, row, run, &n);
        if (n && !strbuf_append(&rt->text, t, n))
            return false;
    }
    return true;
}

bool searchable(const Row *row) {
    return row->kind == ROW_CODE || row->kind == ROW_TABLE ||
           (row->kind == ROW_TEXT && (row->flags & RF_RICH));
}

}  // namespace

uint32 fold_case(uint32 c) {
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    if (c == 0x130 || c == 0x131)
        return 'i';
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c % 2 == 0 ? c + 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return c % 2 == 1 ? c + 1 : c;
    if (c == 0x178)
        return 0xFF;
    if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB))
        return c + 0x20;
    if (c == 0x3C2)
        return 0x3C3;
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    return c;
}

void search_position(const Document *doc, uint32 index, const Row *row, const uint32 *starts,
                     uint32 offset, int mode, TextPos *out) {
    memset(out, 0, sizeof *out);  // positions are compared byte for byte
    out->line = index;
    out->row = index;
    out->piece = 0;
    out->offset = offset;
    if (row->kind == ROW_CODE) {
        uint32 n;
        const char *t = row_piece(doc, row, &n);
        uint32 column = 0;
        for (uint32 i = 0; i < n && i < offset;) {
            column += t[i] == '\t' ? CODE_TAB_COLUMNS : 1;
            i = t[i] == '\t' ? i + 1 : utf8_skip_char(t, i, n);
        }
        out->x = code_column_x(doc, code_origin(doc, row), column);
        return;
    }
    RunCursor c;
    run_cursor_init(&c, doc, row, 0);
    // The run holding the offset: in start mode a run's start belongs to it,
    // in end mode to the run before.
    uint32 chosen = c.count;
    for (uint32 k = 0; k < c.count; k++) {
        if (doc->runs[row->runs.first + k].source == RUN_SOURCE_BREAK)
            continue;
        if (chosen == c.count)
            chosen = k;  // the first text run, for an offset before every run
        if (mode == HIT_START ? starts[k] <= offset : starts[k] < offset)
            chosen = k;
    }
    out->x = c.pen;
    if (chosen == c.count) {
        out->offset = 0;
        return;
    }
    uint32 within = offset > starts[chosen] ? offset - starts[chosen] : 0;
    out->piece = (uint16)chosen;
    out->offset = within;
    RunPlace p;
    while (run_cursor_next(&c, &p)) {
        if (p.index != chosen)
            continue;
        if (p.kind == RUN_PLACE_PICTURE) {
            out->x = p.pen + (within ? p.width : 0);
        } else {
            uint32 n = within < p.length ? within : p.length;
            out->x = p.pen + p.shift + run_place_x(doc, &p, n);
        }
        break;
    }
}

int search_document(const Document *doc, const char *needle, uint32 length, const TextPos *start,
                    int direction, TextPos *hit_start, TextPos *hit_end, bool wrap) {
    uint32 n = doc->row_count;
    if (!needle || length == 0 || n == 0)
        return 0;
    Needle nd;
    needle_init(&nd, needle, length);
    if (nd.length == 0)
        return 0;
    bool backward = direction != SEARCH_FORWARD;
    uint32 s = start ? start->line : 0;
    if (s >= n)
        s = backward ? n - 1 : 0;
    bool fresh = !start || start->piece == TEXTPOS_NO_PIECE;

    RowText rt;
    strbuf_init(&rt.text);
    rt.starts = nullptr;
    rt.capacity = 0;
    int found = 0;
    uint32 last_k = wrap ? n : backward ? s : n - 1 - s;  // steps before the search stops
    for (uint32 k = 0; k <= last_k && !found; k++) {
        uint32 r = backward ? (s + n - k % n) % n : (s + k) % n;
        const Row *row = &doc->rows[r];
        bool on_start = !fresh && r == start->line;
        if (k == n && !on_start)
            break;  // back where the search began
        if (row->kind == ROW_CONT || !searchable(row))
            continue;
        const char *text;
        uint32 len;
        if (row->kind == ROW_CODE) {
            text = row_piece(doc, row, &len);
        } else {
            if (!assemble(doc, row, &rt))
                continue;  // out of memory: the row is skipped
            text = rt.text.data;
            len = rt.text.len;
        }
        if (!text || len == 0)
            continue;
        uint32 from = 0, to = len;
        if (on_start) {
            uint64 o = start->offset;
            if (row->kind != ROW_CODE)
                o = start->piece < row_run_count(doc, row)
                        ? (uint64)rt.starts[start->piece] + start->offset
                        : len;
            if (o > len)
                o = len;
            bool first_visit = k == 0;
            if (first_visit != backward)
                from = (uint32)o;  // forward from the start, or backward on coming round again
            else
                to = (uint32)o;
        }
        uint32 a, b;
        if (!scan(&nd, text, len, from, to, backward, &a, &b))
            continue;
        search_position(doc, r, row, rt.starts, a, HIT_START, hit_start);
        search_position(doc, r, row, rt.starts, b, HIT_END, hit_end);
        if (row->height > 1) {
            uint32 last = r + row->height - 1;
            if (last >= n)
                last = n - 1;
            if (row->kind == ROW_TEXT && (row->flags & RF_TALL)) {
                hit_start->row = last;  // the text line of a row with an inline picture
                hit_end->row = last;
            } else {
                hit_start->x = 0;  // a large heading is marked whole
                hit_end->x = doc->width;
                hit_end->row = last;
            }
        }
        found = 1;
    }
    row_text_free(&rt);
    return found;
}
