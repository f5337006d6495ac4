// Hit-testing: grid points to text positions, the selected text, the text of
// a code block, and the link under the pointer.
#include "view/hittest.h"

#include <cstdio>
#include <cstring>

#include "fonts/fontset.h"
#include "text/ascii.h"
#include "text/clamp.h"
#include "text/utf8.h"

namespace {



const Row *record_of(const Document *doc, uint32 index, uint32 *record) {
    const Row *row = &doc->rows[index];
    *record = index;
    if (row->kind != ROW_CONT)
        return row;
    if (row->back == 0 || row->back > index)
        return nullptr;
    *record = index - row->back;
    const Row *r = &doc->rows[*record];
    return r->kind == ROW_CONT ? nullptr : r;
}

// ---- Word snapping inside one run ---------------------------------------------------

// End of the run's last word (its length without trailing blanks).
uint32 words_end(const RunPlace *p) {
    uint32 e = p->length;
    while (e > 0 && ascii_is_blank(p->text[e - 1]))
        e--;
    return e;
}

// The word [*a, *b) of t[0, end) that holds the byte at.
void word_around(const char *t, uint32 end, uint32 at, uint32 *a, uint32 *b) {
    uint32 s = at, e = at;
    while (s > 0 && !ascii_is_blank(t[s - 1]))
        s--;
    while (e < end && !ascii_is_blank(t[e]))
        e++;
    *a = s;
    *b = e;
}

// Start mode: the first word whose right edge (base + width to its end) lies
// right of x. Answers its range.
bool first_word_right_of(const Document *doc, const RunPlace *p, int32 target, uint32 end,
                         uint32 *a, uint32 *b) {
    const char *t = p->text;
    uint32 at;
    if (target < 0) {
        at = 0;  // every word reaches past x: the first one
    } else {
        uint32 bound = run_place_first_passing(doc, p, end, target, false);
        if (bound > end)
            return false;
        at = bound - 1;  // a byte of the character that ends at bound
    }
    if (ascii_is_blank(t[at]) || target < 0) {
        while (at < end && ascii_is_blank(t[at]))
            at++;
        if (at >= end)
            return false;
    }
    word_around(t, end, at, a, b);
    return true;
}

// End mode: the last word whose left edge (base + width to its start) lies
// left of x.
bool last_word_left_of(const Document *doc, const RunPlace *p, int32 target, uint32 end, uint32 *a,
                       uint32 *b) {
    if (target <= 0 || end == 0)
        return false;
    const char *t = p->text;
    uint32 bound = run_place_first_passing(doc, p, end, target, true);  // starts before it qualify
    uint32 j = bound > end ? end : bound;
    while (j > 0 && ascii_is_blank(t[j - 1]))
        j--;
    if (j == 0)
        return false;
    word_around(t, end, j - 1, a, b);
    return true;
}

// The word of a right-to-left run that a point at x (from the text origin)
// snaps to: the word under it, else in start mode the word right of it
// (logically before), in end mode the word left of it (logically after).
// False when that word lies on the wrong side of x.
bool rtl_word_at(const Document *doc, const RunPlace *p, int32 x, int mode, uint32 *a, uint32 *b) {
    const char *t = p->text;
    uint32 n = words_end(p), s, e;
    if (n == 0 || !run_place_char_at(doc, p, x, &s, &e))
        return false;
    if (s >= n)
        s = n - 1;
    if (ascii_is_blank(t[s])) {
        if (mode == HIT_START) {
            while (s > 0 && ascii_is_blank(t[s]))
                s--;
            if (ascii_is_blank(t[s]))
                return false;
        } else {
            while (s < n && ascii_is_blank(t[s]))
                s++;
            if (s >= n)
                return false;
        }
    }
    uint32 ws, we;
    word_around(t, n, s, &ws, &we);
    if (mode == HIT_START ? run_place_x(doc, p, ws) <= x : run_place_x(doc, p, we) >= x)
        return false;
    *a = ws;
    *b = we;
    return true;
}

// ---- Hit tests by row kind ----------------------------------------------------------

void hit_code(const Document *doc, const Row *row, int32 x, int mode, TextPos *out) {
    int32 origin = code_origin(doc, row);
    uint32 n;
    const char *t = row_piece(doc, row, &n);
    out->piece = 0;
    uint32 column = 0, i = 0;
    int32 last_right = origin;
    bool found = false;
    while (i < n) {
        bool tab = t[i] == '\t';
        uint32 next = tab ? i + 1 : utf8_skip_char(t, i, n);
        uint32 column_end = column + (tab ? CODE_TAB_COLUMNS : 1);
        int32 left = code_column_x(doc, origin, column);
        int32 right = code_column_x(doc, origin, column_end);
        if (mode == HIT_START) {
            if (right > x) {
                out->offset = i;
                out->x = left;
                return;
            }
        } else {
            if (left >= x)
                break;
            out->offset = next;
            out->x = right;
            found = true;
        }
        last_right = right;
        column = column_end;
        i = next;
    }
    if (mode == HIT_START) {
        out->offset = n;
        out->x = last_right;
    } else if (!found) {
        out->offset = 0;
        out->x = origin;
    }
}

void hit_rich(const Document *doc, const Row *row, int32 x, int mode, TextPos *out) {
    RunCursor c;
    run_cursor_init(&c, doc, row, 0);
    int32 pen_start = c.pen;
    int32 last_right = pen_start;
    bool found = false;
    RunPlace p;
    while (run_cursor_next(&c, &p)) {
        if (p.kind == RUN_PLACE_BREAK)
            continue;
        if (p.kind == RUN_PLACE_PICTURE) {
            int32 left = p.pen, right = clamp32((int64)p.pen + p.width);
            if (mode == HIT_START) {
                if (right > x) {
                    out->piece = (uint16)p.index;
                    out->offset = 0;
                    out->x = left;
                    return;
                }
                last_right = right;
            } else if (left < x) {
                out->piece = (uint16)p.index;
                out->offset = p.length;
                out->x = right;
                found = true;
            }
            continue;
        }
        int32 base = p.pen + p.shift;
        int32 target = clamp32((int64)x - base);
        uint32 end = words_end(&p), a, b;
        if (end == 0)
            continue;  // blanks only: no word
        if (p.rtl) {
            if (rtl_word_at(doc, &p, target, mode, &a, &b)) {
                out->piece = (uint16)p.index;
                out->offset = mode == HIT_START ? a : b;
                out->x = base + run_place_x(doc, &p, out->offset);
                if (mode == HIT_START)
                    return;
                found = true;
            } else if (mode == HIT_START) {
                last_right = p.end;
            }
            continue;
        }
        if (mode == HIT_START) {
            if (first_word_right_of(doc, &p, target, end, &a, &b)) {
                out->piece = (uint16)p.index;
                out->offset = a;
                out->x = base + run_place_x(doc, &p, a);
                return;
            }
            last_right = base + (end == p.length ? p.width : run_place_x(doc, &p, end));
        } else if (last_word_left_of(doc, &p, target, end, &a, &b)) {
            out->piece = (uint16)p.index;
            out->offset = b;
            out->x = base + run_place_x(doc, &p, b);
            found = true;
        }
    }
    if (mode == HIT_START) {
        out->piece = (uint16)c.count;
        out->offset = 0;
        out->x = last_right;
    } else if (!found) {
        out->piece = 0;
        out->offset = 0;
        out->x = pen_start;
    }
}

// ---- Selected text --------------------------------------------------------------------

// What goes in front of the next text that is written.
enum {
    LEAD_NONE = 0,
    LEAD_SEPARATOR = 1,  // a line feed, two after a block boundary (not at the very start)
    LEAD_SPACE = 2,      // the next row of the same paragraph
    LEAD_LINE_FEED = 3,  // the same after a hard line break
};

struct Selection {
    const Document *doc;
    StrBuf *out;
    uint32 start_length;   // out's length before the selection
    int lead;              // LEAD_*
    uint32 lead_lines;     // line feeds after the separator (empty code lines)
    bool blank_pending;    // a block boundary was crossed
    bool at_block_start;   // no code line written in the current code block yet
    uint32 empty_lines;    // empty code lines seen since the last written one
    const Row *paragraph;  // previous row when it was a rich row that can continue
    const Row *code;       // previous row when it was a code row
    bool full;             // memory ran out: the text stays as it is
    // Clipping.
    uint32 s_line, e_line;
    bool s_applies, e_applies;
    uint32 s_piece, s_offset, e_piece, e_offset;
};

void append(Selection *sel, const char *bytes, uint32 n) {
    if (sel->full || n == 0)
        return;
    if (!strbuf_append(sel->out, bytes, n))
        sel->full = true;
}

// Writes text, preceded by whatever the structure asks for in front of it.
void put(Selection *sel, const char *bytes, uint32 n) {
    if (n == 0)
        return;
    if (sel->lead != LEAD_NONE) {
        bool empty = sel->out->len == sel->start_length;
        if (sel->lead == LEAD_SEPARATOR) {
            if (!empty) {
                append(sel, "\n", 1);
                if (sel->blank_pending)
                    append(sel, "\n", 1);
            }
            sel->blank_pending = false;
            for (uint32 i = 0; i < sel->lead_lines; i++)
                append(sel, "\n", 1);
        } else if (!empty) {
            append(sel, sel->lead == LEAD_SPACE ? " " : "\n", 1);
        }
        sel->lead = LEAD_NONE;
        sel->lead_lines = 0;
    }
    append(sel, bytes, n);
}

void boundary(Selection *sel) {
    sel->blank_pending = true;
    sel->paragraph = nullptr;
}

// The clipped byte range [from, to) of run k of row index i.
bool clip_run(const Selection *sel, uint32 i, uint32 k, uint32 length, uint32 *from, uint32 *to) {
    *from = 0;
    *to = length;
    if (sel->s_applies && i == sel->s_line) {
        if (k < sel->s_piece)
            return false;
        if (k == sel->s_piece)
            *from = sel->s_offset < length ? sel->s_offset : length;
    }
    if (sel->e_applies && i == sel->e_line) {
        if (k > sel->e_piece)
            return false;
        if (k == sel->e_piece)
            *to = sel->e_offset < length ? sel->e_offset : length;
    }
    return *to > *from;
}

// The runs of row i, clipped, written in order.
void put_runs(Selection *sel, const Row *row, uint32 i) {
    uint32 count = row_run_count(sel->doc, row);
    for (uint32 k = 0; k < count; k++) {
        const Run *run = &sel->doc->runs[row->runs.first + k];
        uint32 n, from, to;
        const char *t = row_run_text(sel->doc, row, run, &n);
        if (t && clip_run(sel, i, k, n, &from, &to))
            put(sel, t + from, to - from);
    }
}

bool runs_hold_text(const Document *doc, const Row *row) {
    uint32 count = row_run_count(doc, row);
    for (uint32 k = 0; k < count; k++) {
        uint32 n;
        if (row_run_text(doc, row, &doc->runs[row->runs.first + k], &n) && n)
            return true;
    }
    return false;
}

// The marker text of a list item's first row.
uint32 marker_text(const Row *row, char *out, uint32 size) {
    uint32 n = 0;
    for (int32 l = 1; l < row->list_level && n + LIST_INDENT_SPACES < size; l++)
        for (int s = 0; s < LIST_INDENT_SPACES; s++)
            out[n++] = ' ';
    long ordinal = row->list_number == 0xFFFF ? 0 : row->list_number;
    int w;
    if (row->flags & RF_TASK) {
        const char *box = (row->flags & RF_CHECKED) ? "[x] " : "[ ] ";
        w = row->list_number ? snprintf(out + n, size - n, "%ld. %s", ordinal, box)
                             : snprintf(out + n, size - n, "%s", box);
    } else if (row->list_number) {
        w = snprintf(out + n, size - n, "%ld. ", ordinal);
    } else {
        w = snprintf(out + n, size - n, "- ");
    }
    if (w > 0)
        n += (uint32)w < size - n ? (uint32)w : size - n - 1;
    return n;
}

void select_rich(Selection *sel, const Row *row, uint32 i) {
    const Document *doc = sel->doc;
    bool marker = row->flags & RF_MARKER;
    if (!marker && !runs_hold_text(doc, row)) {
        boundary(sel);
        return;
    }
    const Row *prev = sel->paragraph;
    // An alert title stays a line of its own although no gap row follows it.
    if (prev && !(row->flags & (RF_MARKER | RF_BLOCK_START | RF_TITLE)) &&
        !(prev->flags & RF_TITLE) &&
        row->heading_level == prev->heading_level && row->quote_depth == prev->quote_depth &&
        row->message_index == prev->message_index) {
        sel->lead = (row->line_flags & LF_AFTER_BREAK) ? LEAD_LINE_FEED : LEAD_SPACE;
    } else {
        sel->lead = LEAD_SEPARATOR;
    }
    bool inside = sel->s_applies && i == sel->s_line && (sel->s_piece > 0 || sel->s_offset > 0);
    if (marker && !inside) {
        char text[64];
        uint32 n = marker_text(row, text, sizeof text);
        put(sel, text, n);
    }
    put_runs(sel, row, i);
    sel->paragraph = row;
}

void select_code(Selection *sel, const Row *row, uint32 i) {
    uint32 n, from = 0, to;
    const char *t = row_piece(sel->doc, row, &n);
    to = n;
    if (sel->s_applies && i == sel->s_line)
        from = sel->s_offset < n ? sel->s_offset : n;
    if (sel->e_applies && i == sel->e_line)
        to = sel->e_offset < n ? sel->e_offset : n;
    if (to < from)
        to = from;
    const Row *prev = sel->code;
    bool continues = prev && prev->piece.line_start == row->piece.line_start &&
                     prev->message_index == row->message_index;
    if (continues) {
        if (to > from) {
            put(sel, t + from, to - from);
            sel->at_block_start = false;
        }
        return;
    }
    if (to == from) {
        if (!sel->at_block_start)
            sel->empty_lines++;
        return;
    }
    sel->lead = LEAD_SEPARATOR;
    sel->lead_lines = sel->empty_lines;
    sel->empty_lines = 0;
    put(sel, t + from, to - from);
    sel->at_block_start = false;
}

// Column of a cell-starting run at x (from the table's left edge).
int column_at(const TableGeometry *g, int columns, int32 x) {
    for (int c = 0; c < columns; c++)
        if (x < g->bounds[c + 1])
            return c;
    return columns - 1;
}

// One logical table row (rows [i, j)) as its cells separated by tabs.
void select_table(Selection *sel, uint32 i, uint32 j) {
    const Document *doc = sel->doc;
    const Row *first = &doc->rows[i];
    const TableGeometry *g =
        first->runs.table < doc->table_count ? &doc->tables[first->runs.table] : nullptr;
    int columns = g ? g->column_count : 1;
    if (columns < 1)
        columns = 1;
    if (columns > TABLE_COLUMN_MAX)
        columns = TABLE_COLUMN_MAX;
    // Each pass writes one cell; a first pass finds whether anything is there.
    bool any = false;
    sel->lead = LEAD_SEPARATOR;
    for (int pass = 0; pass < 2; pass++) {
        for (int cell = 0; cell < columns; cell++) {
            if (pass == 1 && cell > 0)
                put(sel, "\t", 1);
            bool cell_text = false;
            for (uint32 v = i; v < j; v++) {
                const Row *row = &doc->rows[v];
                uint32 count = row_run_count(doc, row);
                int column = 0;
                bool line_text = false;
                for (uint32 k = 0; k < count; k++) {
                    const Run *run = &doc->runs[row->runs.first + k];
                    if (run->x >= 0 && g)
                        column = column_at(g, columns, run->x);
                    if (column != cell)
                        continue;
                    uint32 n, from, to;
                    const char *t = row_run_text(doc, row, run, &n);
                    if (!t || !clip_run(sel, v, k, n, &from, &to))
                        continue;
                    if (pass == 0) {
                        any = true;
                        continue;
                    }
                    if (cell_text && !line_text)
                        put(sel, " ", 1);  // the cell goes on from an earlier line
                    put(sel, t + from, to - from);
                    line_text = true;
                }
                cell_text = cell_text || line_text;
            }
        }
        if (!any)
            break;
    }
    if (!any)
        sel->lead = LEAD_NONE;
}

}  // namespace

// ---- Interfaces ------------------------------------------------------------------------------

void hit_test(const Document *doc, uint32 row, int32 x, int mode, TextPos *out) {
    uint32 r = row;
    if (doc->row_count == 0)
        r = 0;
    else if (r >= doc->row_count)
        r = doc->row_count - 1;
    memset(out, 0, sizeof *out);  // positions are compared byte for byte
    out->line = r;
    out->row = r;
    out->offset = 0;
    if (mode == HIT_START) {
        out->piece = 0;
        out->x = 0;
    } else {
        out->piece = TEXTPOS_NO_PIECE;
        out->x = doc->width;
    }
    if (doc->row_count == 0)
        return;
    const Row *rec = &doc->rows[r];
    if (rec->kind == ROW_CONT) {
        uint32 s;
        const Row *owner = record_of(doc, r, &s);
        // Only the text line of a rich row with an inline picture: its last grid row.
        if (!owner || owner->kind != ROW_TEXT || (owner->flags & (RF_RICH | RF_TALL)) !=
                                                     (RF_RICH | RF_TALL) ||
            (uint32)s + owner->height - 1 != r)
            return;
        out->line = s;
        rec = owner;
    } else if (rec->height > 1) {
        return;  // a large heading: taken whole
    }
    switch (rec->kind) {
    case ROW_CODE:
        hit_code(doc, rec, x, mode, out);
        break;
    case ROW_TEXT:
        if (rec->flags & RF_RICH) {
            hit_rich(doc, rec, x, mode, out);
        } else {
            out->piece = 0;
            out->offset = 0;
            out->x = doc->left_margin + RUN_CONTENT_INSET + rec->indent;
        }
        break;
    case ROW_TABLE:
        hit_rich(doc, rec, x, mode, out);
        break;
    default:
        break;
    }
}

int textpos_before(const TextPos *a, const TextPos *b) {
    return a->row < b->row || (a->row == b->row && a->x < b->x);
}

namespace {

// a comes before b in the text of one row: by run, then offset (a position
// after the whole row last).
bool text_before(const TextPos &a, const TextPos &b) {
    return a.piece != b.piece ? a.piece < b.piece : a.offset < b.offset;
}

}  // namespace

int hit_test_drag(const Document *doc, uint32 row1, int32 x1, uint32 row2, int32 x2,
                  TextPos *start, TextPos *end) {
    if (row2 < row1 || (row2 == row1 && x2 < x1)) {
        uint32 r = row1;
        row1 = row2;
        row2 = r;
        int32 x = x1;
        x1 = x2;
        x2 = x;
    }
    TextPos a, b;
    hit_test(doc, row1, x1, HIT_START, &a);
    hit_test(doc, row2, x2, HIT_END, &b);
    if (b.row == a.row && b.line == a.line && !text_before(a, b)) {
        hit_test(doc, row1, x2, HIT_START, &a);
        hit_test(doc, row2, x1, HIT_END, &b);
    }
    if (b.row < a.row || (b.row == a.row && (b.line != a.line ? b.x <= a.x : !text_before(a, b))))
        return 0;
    *start = a;
    *end = b;
    return 1;
}

void selection_pieces(const Document *doc, const TextPos *start, const TextPos *end, uint32 line,
                      SelectionPieces *out) {
    out->count = 0;
    if (line >= doc->row_count)
        return;
    const Row *row = &doc->rows[line];
    if (((row->kind != ROW_TEXT || !(row->flags & RF_RICH)) && row->kind != ROW_TABLE) ||
        row->height > 1)
        return;
    RunCursor c;
    run_cursor_init(&c, doc, row, 0);
    if (!c.reordered && !row_is_rtl(row))
        return;
    RunPlace p;
    while (run_cursor_next(&c, &p)) {
        if (p.kind == RUN_PLACE_BREAK)
            continue;
        // The run's logical part between the ends that lie on this row.
        uint32 lo = 0, hi = p.length;
        if (start->line == line)
            lo = p.index < start->piece ? p.length : p.index == start->piece ? start->offset : 0;
        if (end->line == line && end->piece != TEXTPOS_NO_PIECE)
            hi = p.index < end->piece ? p.length : p.index == end->piece ? end->offset : 0;
        if (lo >= hi)
            continue;
        int32 a, b;
        if (p.kind == RUN_PLACE_PICTURE) {
            a = p.pen;
            b = p.end;
        } else {
            int32 xa = p.pen + p.shift + run_place_x(doc, &p, lo);
            int32 xb = p.pen + p.shift + run_place_x(doc, &p, hi > p.length ? p.length : hi);
            a = xa < xb ? xa : xb;
            b = xa < xb ? xb : xa;
        }
        uint32 n = out->count;
        if (n > 0 && a <= out->to[n - 1] + 1) {  // touches the piece before
            if (b > out->to[n - 1])
                out->to[n - 1] = b;
        } else if (n == SELECTION_PIECES_MAX) {
            out->to[n - 1] = b;
        } else {
            out->from[n] = a;
            out->to[n] = b;
            out->count = n + 1;
        }
    }
}

int selected_text(const Document *doc, const TextPos *start, const TextPos *end, StrBuf *out) {
    if (doc->row_count == 0)
        return 0;
    uint32 last = doc->row_count - 1;
    Selection sel;
    memset(&sel, 0, sizeof sel);
    sel.doc = doc;
    sel.out = out;
    sel.start_length = out->len;
    sel.at_block_start = true;
    uint32 first = start->line;
    sel.s_applies = true;
    if (first > last) {
        first = last;
        sel.s_applies = false;
    }
    if (doc->rows[first].kind == ROW_CONT) {
        uint32 s;
        if (record_of(doc, first, &s))
            first = s;
        sel.s_applies = false;
    }
    uint32 end_line = end->line > last ? last : end->line;
    sel.e_applies = end->line <= last && end->piece != TEXTPOS_NO_PIECE;
    sel.s_line = start->line;
    sel.s_piece = start->piece;
    sel.s_offset = start->offset;
    sel.e_line = end->line;
    sel.e_piece = end->piece;
    sel.e_offset = end->offset;

    for (uint32 i = first; i <= end_line && !sel.full;) {
        const Row *row = &doc->rows[i];
        uint32 next = i + 1;
        if (row->kind == ROW_CONT) {
            i = next;  // part of the record above, nothing of its own
            continue;
        }
        if (row->kind != ROW_CODE) {
            sel.code = nullptr;
            sel.at_block_start = true;
            sel.empty_lines = 0;
        }
        switch (row->kind) {
        case ROW_CODE:
            sel.paragraph = nullptr;
            select_code(&sel, row, i);
            sel.code = row;
            break;
        case ROW_TEXT:
            if (row->flags & RF_RICH)
                select_rich(&sel, row, i);
            else
                boundary(&sel);
            break;
        case ROW_TABLE:
            sel.paragraph = nullptr;
            while (next <= end_line && doc->rows[next].kind == ROW_TABLE &&
                   doc->rows[next].runs.table == row->runs.table &&
                   !(doc->rows[next].table_flags & TF_TOP_BORDER))
                next++;
            select_table(&sel, i, next);
            break;
        case ROW_CODE_HEADER:
        case ROW_RULE:
            boundary(&sel);
            break;
        default:
            sel.paragraph = nullptr;
            break;
        }
        i = next;
    }
    return out->len > sel.start_length;
}

int code_block_text(const Document *doc, uint32 row, StrBuf *out) {
    if (row >= doc->row_count)
        return 0;
    const Row *r = &doc->rows[row];
    if (!row_has_copy_button(r))
        return 0;
    uint32 i = r->kind == ROW_CODE_HEADER ? row + 1 : row;
    const Row *prev = nullptr;
    for (; i < doc->row_count && doc->rows[i].kind == ROW_CODE; i++) {
        const Row *code = &doc->rows[i];
        if (prev && (code->flags & RF_COPY))
            break;  // the next indented block
        if (prev && (prev->piece.line_start != code->piece.line_start ||
                     prev->message_index != code->message_index))
            if (!strbuf_append_char(out, '\n'))
                break;
        uint32 n;
        const char *t = row_piece(doc, code, &n);
        if (n && !strbuf_append(out, t, n))
            break;
        prev = code;
    }
    return 1;
}

uint16 link_at(const Document *doc, const ViewState *vs, uint32 row, int32 x) {
    if (row >= doc->row_count || x < 0 || vs->generation != doc->generation)
        return 0;
    uint32 s;
    if (!record_of(doc, row, &s))
        return 0;
    for (uint32 i = 0; i < vs->hotspot_count; i++) {
        const LinkHotspot *h = &vs->hotspots[i];
        if (h->row == s && h->x_start <= x && x < h->x_end)
            return h->link;
    }
    return 0;
}
