// Tables: pipe tables (header, delimiter row, data rows) and HTML tables (tr
// rows of td and th cells), measured cell by cell with the inline parser and
// the word machinery of paragraph layout, then fitted to the content width
// and laid out as ROW_TABLE rows, one per visual line of a table row.
#include <cstring>

#include "document/bidi.h"
#include "document/blocks.h"
#include "document/layout.h"
#include "fonts/fontset.h"
#include "text/ascii.h"
#include "text/clamp.h"

namespace {

const int32 CELL_PADDING = 6;         // on each side of a cell
const int32 COLUMN_PADDING = 2 * CELL_PADDING;
const int32 FIT_SLACK = 11;           // a column narrower than the fair share by this much keeps its width
const int32 MIN_COLUMN_CHARS = 3;     // narrowest column, in character widths plus padding
const uint32 TABLE_INDEX_MAX = 0xFFFF;  // table indices are 16-bit in the rows
const uint32 CODE_SPAN_RUN_MAX = 32;    // longer backtick runs never open a code span in a cell


struct CellText {
    uint32 start;
    uint32 end;
};

// Per table, scratch only.
struct TableColumns {
    uint32 count;  // 1 to 24
    int32 natural[TABLE_COLUMN_MAX];
    uint8 align[TABLE_COLUMN_MAX];
};

// ---- Pipe rows ------------------------------------------------------------------------

// Splits text[from, to) at its pipes: the outer blanks and one leading and
// one unescaped trailing "|" dropped, cut at every "|" that is not escaped
// and not inside a code span, each cell trimmed. Records at most 24 cells;
// answers how many there are.
uint32 split_pipe_row(const char *t, uint32 from, uint32 to, CellText *cells) {
    while (from < to && ascii_is_blank(t[from]))
        from++;
    while (to > from && (ascii_is_blank(t[to - 1]) || t[to - 1] == '\r'))
        to--;
    if (from < to && t[from] == '|')
        from++;
    if (to > from && t[to - 1] == '|' && !(to - 1 > from && t[to - 2] == '\\'))
        to--;
    uint32 count = 0;
    uint32 cell = from;
    bool no_closer[CODE_SPAN_RUN_MAX + 1] = {};  // runs of this length have no closer further on
    auto add = [&](uint32 s, uint32 e) {
        if (count < TABLE_COLUMN_MAX) {
            while (s < e && ascii_is_blank(t[s]))
                s++;
            while (e > s && ascii_is_blank(t[e - 1]))
                e--;
            cells[count].start = s;
            cells[count].end = e;
        }
        count++;
    };
    uint32 i = from;
    while (i < to) {
        char c = t[i];
        if (c == '`') {
            uint32 run_end = i;
            while (run_end < to && t[run_end] == '`')
                run_end++;
            uint32 n = run_end - i;
            uint32 j = run_end;
            bool closed = false;
            if (n <= CODE_SPAN_RUN_MAX && !no_closer[n]) {
                while (j < to) {
                    const void *bt = memchr(t + j, '`', to - j);
                    if (!bt)
                        break;
                    uint32 s = (uint32)((const char *)bt - t);
                    uint32 e = s;
                    while (e < to && t[e] == '`')
                        e++;
                    if (e - s == n) {
                        closed = true;
                        j = e;
                        break;
                    }
                    j = e;
                }
                if (!closed)
                    no_closer[n] = true;
            }
            i = closed ? j : run_end;
            continue;
        }
        if (c == '|' && !(i > from && t[i - 1] == '\\')) {
            add(cell, i);
            cell = i + 1;
        }
        i++;
    }
    add(cell, to);
    return count;
}

// A delimiter row: only "|", ":", "-" and blanks with at least one "|",
// split into 1 to 24 cells that each hold a "-". Gives the alignments.
bool parse_delimiter_row(const char *t, const LineInfo &l, TableColumns *cols) {
    bool pipe = false;
    for (uint32 i = l.after_markers; i < l.line_end; i++) {
        char c = t[i];
        if (c == '|')
            pipe = true;
        else if (c != ':' && c != '-' && !ascii_is_blank(c))
            return false;
    }
    if (!pipe)
        return false;
    CellText cells[TABLE_COLUMN_MAX];
    uint32 n = split_pipe_row(t, l.after_markers, l.line_end, cells);
    if (n < 1 || n > TABLE_COLUMN_MAX)
        return false;
    for (uint32 k = 0; k < n; k++) {
        const CellText &c = cells[k];
        if (!memchr(t + c.start, '-', c.end - c.start))
            return false;
        bool left = t[c.start] == ':';
        bool right = t[c.end - 1] == ':';
        cols->align[k] = left && right ? ALIGN_CENTRE : (right ? ALIGN_RIGHT : ALIGN_LEFT);
        cols->natural[k] = 0;
    }
    cols->count = n;
    return true;
}

// ---- Cells --------------------------------------------------------------------------------

void reset_scratch(Document *doc) {
    doc->context->word_count = 0;
    doc->context->piece_count = 0;
    doc->context->fragment_count = 0;
    doc->context->span_count = 0;
    doc->context->cell_range_count = 0;
}

// In a cell range's end word: the cell's text is right to left (aligned to
// the right in a left-aligned column).
const uint32 CELL_RTL = 0x80000000u;

bool push_range(Document *doc, uint32 first_word, uint32 end_word) {
    uint32 *slot = doc_array_next(doc, &doc->context->cell_ranges,
        &doc->context->cell_range_capacity, doc->context->cell_range_count);
    if (!slot)
        return false;
    *slot = first_word;
    doc->context->cell_range_count++;
    slot = doc_array_next(doc, &doc->context->cell_ranges, &doc->context->cell_range_capacity, doc->context->cell_range_count);
    if (!slot) {
        doc->context->cell_range_count--;
        return false;
    }
    *slot = end_word;
    doc->context->cell_range_count++;
    return true;
}

// Sink of a pipe-table cell: add_span, with every "\\|" left in the text
// (inside code spans, or after an escaped backslash) shown as "|", since the
// row was cut at its unescaped pipes before the cell was parsed. Such a text
// becomes one run of the extra text, so that a code span stays one box.
struct PipeCellTarget {
    SpanTarget spans;
    const char *text;
};

bool escaped_pipe_at(const char *t, uint32 q, uint32 end) {
    return t[q] == '\\' && q + 1 < end && t[q + 1] == '|';
}

int add_pipe_cell_span(void *data, const SpanEvent *event) {
    PipeCellTarget *target = static_cast<PipeCellTarget *>(data);
    Document *doc = target->spans.doc;
    const char *t = target->text;
    uint32 s = event->text_start, e = event->text_end;
    uint32 q = s;
    if (event->kind == SPAN_TEXT)
        while (q < e && !escaped_pipe_at(t, q, e))
            q++;
    if (event->kind != SPAN_TEXT || q >= e)
        return add_span(&target->spans, event);
    uint32 at = doc->extra_text.len;
    for (uint32 piece = s; piece < e; piece = ++q) {
        while (q < e && !escaped_pipe_at(t, q, e))
            q++;
        if (!doc_append_extra(doc, t + piece, q - piece)) {
            strbuf_truncate(&doc->extra_text, at);
            return add_span(&target->spans, event);
        }
    }
    uint32 count = doc->context->span_count;
    if (!add_span(&target->spans, event) || doc->context->span_count == count)
        return 0;
    Run &run = doc->context->spans[count];
    run.start = at;
    run.end = doc->extra_text.len;
    run.source = RUN_SOURCE_EXTRA;
    return 1;
}

// Measures one cell into column k: its words, its one-line width, its pair
// of the cell ranges. False when memory ran out.
bool measure_cell(BlockParser &p, uint32 start, uint32 end, bool bold, bool pipe, int depth,
                  TableColumns *cols, uint32 k) {
    Document *doc = p.doc;
    uint32 first_word = doc->context->word_count;
    bool rtl = false;
    if (start < end) {
        uint32 first_span = doc->context->span_count;
        uint32 extra_from = doc->extra_text.len;
        PipeCellTarget target{{doc, p.message}, p.text};
        if (pipe)
            parse_spans_to(doc, p.text, start, end, depth, add_pipe_cell_span, &target);
        else
            parse_spans(doc, p.message, p.text, start, end, depth);
        if (bold)
            for (uint32 i = first_span; i < doc->context->span_count; i++)
                doc->context->spans[i].style |= RS_BOLD;
        rtl = bidi_assign_levels(doc, p.text, start, end, extra_from, first_span) != 0;
        measure_words(doc, p.text, first_span, 0);
    }
    int32 one_line = words_line_width(doc, first_word, doc->context->word_count);
    if (k < cols->count && one_line > cols->natural[k])
        cols->natural[k] = one_line;
    return push_range(doc, first_word, doc->context->word_count | (rtl ? CELL_RTL : 0));
}

// ---- Layout ---------------------------------------------------------------------------------

// Column widths for the available width (see the fitting passes below).
void fit_columns(const Document *doc, const TableColumns &cols, int32 available, int32 *widths) {
    int32 n = (int32)cols.count;
    int32 min_width = MIN_COLUMN_CHARS * doc->fonts->char_width + COLUMN_PADDING;
    if (available < n * min_width)
        min_width = available / n;
    int64 sum = 0;
    for (int32 k = 0; k < n; k++) {
        int64 w = (int64)cols.natural[k] + COLUMN_PADDING;
        widths[k] = (int32)(w > min_width ? w : min_width);
        sum += widths[k];
    }
    if (sum <= available)
        return;
    // Narrow columns keep what they need; the wide ones share the rest.
    bool fixed[TABLE_COLUMN_MAX] = {};
    int32 left = available;
    int32 unfixed = n;
    int32 share = 0;
    bool changed = true;
    while (changed && unfixed > 0) {
        changed = false;
        share = left / unfixed;
        for (int32 k = 0; k < n; k++) {
            if (fixed[k] || (int64)cols.natural[k] + FIT_SLACK >= share)
                continue;
            fixed[k] = true;
            left -= widths[k];
            unfixed--;
            changed = true;
        }
    }
    int32 rest = share > min_width ? share : min_width;
    for (int32 k = 0; k < n; k++)
        if (!fixed[k])
            widths[k] = rest;
}

// The rows of a measured table: row_count rows of cols.count cells in the
// cell ranges, the first the header.
void layout_table(BlockParser &p, const BlockFrame &frame, uint32 table_start, uint32 row_count,
                  const TableColumns &cols) {
    Document *doc = p.doc;
    uint32 n = cols.count;
    int32 available = doc_content_width(doc) - frame.indent;
    if (available < CONTENT_WIDTH_MIN)
        available = CONTENT_WIDTH_MIN;
    int32 widths[TABLE_COLUMN_MAX];
    fit_columns(doc, cols, available, widths);

    TableGeometry *g = doc_array_next(doc, &doc->tables, &doc->table_capacity, doc->table_count);
    if (!g)
        return;
    memset(g, 0, sizeof *g);
    g->column_count = (int16)n;
    int32 x = 0;
    int32 starts[TABLE_COLUMN_MAX];
    for (uint32 k = 0; k < n; k++) {
        starts[k] = x;
        x = clamp16(x + widths[k]);
        g->bounds[k + 1] = (int16)x;
    }
    uint16 index = (uint16)doc->table_count++;

    uint32 first_fragment[TABLE_COLUMN_MAX];
    uint32 lines[TABLE_COLUMN_MAX];
    bool cell_rtl[TABLE_COLUMN_MAX];
    uint32 last_row = NO_OFFSET;
    for (uint32 r = 0; r < row_count; r++) {
        doc->context->fragment_count = 0;
        uint32 height = 1;
        for (uint32 k = 0; k < n; k++) {
            const uint32 *range = doc->context->cell_ranges + 2 * (r * n + k);
            int32 line_width = widths[k] - COLUMN_PADDING;
            if (line_width < 1)
                line_width = 1;
            first_fragment[k] = doc->context->fragment_count;
            cell_rtl[k] = (range[1] & CELL_RTL) != 0;
            break_lines(doc, p.text, range[0], range[1] & ~CELL_RTL, line_width, line_width, 0);
            lines[k] = doc->context->fragment_count - first_fragment[k];
            if (lines[k] > height)
                height = lines[k];
        }
        uint8 row_flags = 0;
        if (r == 0)
            row_flags |= TF_HEADER;
        else if (r % 2 == 0)
            row_flags |= TF_SHADED;
        for (uint32 j = 0; j < height; j++) {
            uint32 first_run = doc->run_count;
            for (uint32 k = 0; k < n; k++) {
                if (j >= lines[k])
                    continue;
                LineFragment f = doc->context->fragments[first_fragment[k] + j];
                int32 cx = starts[k] + CELL_PADDING;
                if (cols.align[k] == ALIGN_CENTRE)
                    cx = starts[k] + (widths[k] - f.width - COLUMN_PADDING) / 2 + CELL_PADDING;
                else if (cols.align[k] == ALIGN_RIGHT || cell_rtl[k])
                    cx = starts[k] + widths[k] - f.width - CELL_PADDING;
                commit_fragment(doc, &f, clamp16(cx));
            }
            uint32 runs = doc->run_count - first_run;
            if (runs > ROW_RUN_MAX) {
                doc->run_count = first_run + ROW_RUN_MAX;
                runs = ROW_RUN_MAX;
            }
            uint32 start = runs ? doc->runs[first_run].start : table_start;
            Row *row = push_row(doc, p.message, start, 0, ROW_TABLE);
            if (!row) {
                doc->run_count = first_run;
                r = row_count;  // the table ends here
                break;
            }
            row->runs.first = first_run;
            row->runs.count = (uint16)runs;
            row->runs.table = index;
            row->indent = frame.indent;
            row->quote_depth = frame.quote_depth;
            row->bar_colour = frame.bar_colour;
            row->table_flags = (uint8)(row_flags | (j == 0 ? TF_TOP_BORDER : 0));
            last_row = doc->row_count - 1;
        }
    }
    if (last_row != NO_OFFSET)
        doc->rows[last_row].table_flags |= TF_BOTTOM_BORDER;
}

bool contains_pipe(const char *t, uint32 from, uint32 to) {
    return from < to && memchr(t + from, '|', to - from) != nullptr;
}

// ---- HTML tables -------------------------------------------------------------------------

enum TagKind { TAG_OTHER, TAG_ROW, TAG_CELL, TAG_HEADER_CELL, TAG_CELL_END };

// The kind of a table tag at at (before to).
TagKind table_tag(const char *t, uint32 at, uint32 to) {
    if (match_open_tag(t, at, to, "tr"))
        return TAG_ROW;
    if (match_open_tag(t, at, to, "td"))
        return TAG_CELL;
    if (match_open_tag(t, at, to, "th"))
        return TAG_HEADER_CELL;
    if (match_close_tag(t, at, to, "td") || match_close_tag(t, at, to, "th") ||
        match_close_tag(t, at, to, "tr"))
        return TAG_CELL_END;
    return TAG_OTHER;
}

// Walks the table tags of text[from, to) in order: f(at, kind).
template <typename F>
void for_each_table_tag(const char *t, uint32 from, uint32 to, F f) {
    for (uint32 pos = from; pos < to;) {
        const void *lt = memchr(t + pos, '<', to - pos);
        if (!lt)
            return;
        uint32 at = (uint32)((const char *)lt - t);
        TagKind kind = table_tag(t, at, to);
        pos = kind == TAG_OTHER ? at + 1 : f(at, kind);
    }
}

}  // namespace

// ---- Pipe tables ---------------------------------------------------------------------------

uint32 pipe_table_block(BlockParser &p, const BlockLine &bl) {
    const LineInfo &l = bl.line;
    const char *t = p.text;
    Document *doc = p.doc;
    if (!contains_pipe(t, l.content_start, l.line_end) || l.next >= p.end ||
        doc->table_count >= TABLE_INDEX_MAX)
        return 0;
    BlockLine delimiter;
    scan_block_line(p, l.next, &delimiter);
    TableColumns cols;
    if (delimiter.line.quote_depth != l.quote_depth || !parse_delimiter_row(t, delimiter.line, &cols))
        return 0;
    CellText cells[TABLE_COLUMN_MAX];
    if (split_pipe_row(t, l.content_start, l.line_end, cells) != cols.count)
        return 0;

    uint8 depth = l.quote_depth;
    BlockState saved = *p.bs;
    uint32 rows_before = doc->row_count;
    push_gap(doc, p.message, p.bs, depth, 0);
    reset_scratch(doc);
    uint32 row_count = 0;
    uint32 pos = l.line_start;
    BlockLine row = bl;
    for (;;) {
        const LineInfo &rl = row.line;
        uint32 found = split_pipe_row(t, rl.content_start, rl.line_end, cells);
        for (uint32 k = 0; k < cols.count; k++) {
            bool has = k < found;
            if (!measure_cell(p, has ? cells[k].start : 0, has ? cells[k].end : 0, row_count == 0,
                              true, depth, &cols, k)) {
                *p.bs = saved;
                doc->row_count = rows_before;
                return rl.next;  // abandoned: no rows
            }
        }
        row_count++;
        pos = row_count == 1 ? delimiter.line.next : rl.next;
        if (pos >= p.end)
            break;
        scan_block_line(p, pos, &row);
        if (row.line.blank || row.line.quote_depth != depth ||
            !contains_pipe(t, row.line.content_start, row.line.line_end))
            break;
    }
    layout_table(p, block_frame(p, bl, ALIGN_LEFT), l.line_start, row_count, cols);
    finish_block(p.bs, BLOCK_TABLE, depth);
    return pos;
}

// ---- HTML tables -----------------------------------------------------------------------------

namespace {

// First pass over the tags between body and close: gives cols the widest
// row's count and the first row's alignments.
void scan_html_table(const char *t, uint32 body, uint32 close, TableColumns *cols) {
    uint32 rows = 0;
    uint32 in_row = 0;
    for_each_table_tag(t, body, close, [&](uint32 at, TagKind kind) -> uint32 {
        if (kind == TAG_ROW) {
            rows++;
            in_row = 0;
        } else if (kind == TAG_CELL || kind == TAG_HEADER_CELL) {
            if (rows == 0)
                rows = 1;  // cells before the first tr make a row of their own
            uint32 end = tag_end(t, at, close);
            if (in_row < TABLE_COLUMN_MAX) {
                if (rows == 1) {
                    if (find_nocase(t, at, end, "center") < end)
                        cols->align[in_row] = ALIGN_CENTRE;
                    else if (find_nocase(t, at, end, "right") < end)
                        cols->align[in_row] = ALIGN_RIGHT;
                }
                in_row++;
                if (in_row > cols->count)
                    cols->count = in_row;
            }
            return end;
        }
        return at + 1;
    });
}

// Second pass: every cell measured, short rows filled with empty cells.
// *rows gets the rows started; false when memory ran out.
bool measure_html_table(BlockParser &p, uint32 body, uint32 close, uint8 depth,
                        TableColumns *cols, uint32 *rows) {
    const char *t = p.text;
    bool failed = false;
    uint32 row = 0;    // rows started
    uint32 cells = 0;  // cells of the current row
    uint32 cell_start = NO_OFFSET;
    bool header = false;
    auto end_cell = [&](uint32 at) {
        if (cell_start == NO_OFFSET)
            return;
        if (!failed && !measure_cell(p, cell_start, at, header, false, depth, cols, cells))
            failed = true;
        cells++;
        cell_start = NO_OFFSET;
    };
    auto end_row = [&]() {
        for (; row > 0 && cells < cols->count && !failed; cells++)
            if (!measure_cell(p, 0, 0, false, false, depth, cols, cells))
                failed = true;
    };
    for_each_table_tag(t, body, close, [&](uint32 at, TagKind kind) -> uint32 {
        end_cell(at);
        if (kind == TAG_ROW) {
            end_row();
            row++;
            cells = 0;
            return at + 1;
        }
        if (kind == TAG_CELL || kind == TAG_HEADER_CELL) {
            if (row == 0) {
                row = 1;
                cells = 0;
            }
            uint32 end = tag_end(t, at, close);
            if (cells < cols->count) {
                cell_start = end;
                header = kind == TAG_HEADER_CELL;
            }
            return end;
        }
        return at + 1;
    });
    end_cell(close);
    end_row();
    *rows = row;
    return !failed;
}

}  // namespace

uint32 html_table_block(BlockParser &p, const BlockLine &bl) {
    const LineInfo &l = bl.line;
    const char *t = p.text;
    Document *doc = p.doc;
    uint32 open = l.content_start;
    if (!match_open_tag(t, open, p.end, "table") || doc->table_count >= TABLE_INDEX_MAX)
        return 0;
    uint32 close = find_close_tag(p, &p.table_close, open, "table");
    if (close == NO_OFFSET)
        return 0;
    uint32 body = tag_end(t, open, close);
    uint32 resume = line_after(p, close);

    TableColumns cols;
    memset(&cols, 0, sizeof cols);
    scan_html_table(t, body, close, &cols);
    if (cols.count == 0)
        return resume;  // nothing to show

    uint8 depth = l.quote_depth;
    BlockState saved = *p.bs;
    uint32 rows_before = doc->row_count;
    push_gap(doc, p.message, p.bs, depth, 0);
    reset_scratch(doc);
    uint32 rows = 0;
    if (!measure_html_table(p, body, close, depth, &cols, &rows)) {
        *p.bs = saved;
        doc->row_count = rows_before;
        return resume;
    }
    layout_table(p, block_frame(p, bl, ALIGN_LEFT), open, rows, cols);
    finish_block(p.bs, BLOCK_TABLE, depth);
    return resume;
}
