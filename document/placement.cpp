// Placement of a row's pieces: the run cursor, run faces and boxes, code
// columns and the Copy button, shared by layout, painting, hit-testing and search.
#include "document/placement.h"

#include <cstring>

#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "text/clamp.h"

// ---- Runs -------------------------------------------------------------------------

uint32 paragraph_style(const Document *doc, int level) {
    // Levels 1 to 3 use their own font chain, coded as level << 3, so level 2 gives 16. If the
    // chain is missing, the heading falls back to style 0, as level 4 and plain text do.
    if (level >= 1 && level <= 3 && doc->fonts->heading_chains[level - 1])
        return (uint32)level << 3;
    if (level == 5 || level == 6)
        return FS_SMALL;
    return 0;
}

uint32 run_face_style(uint32 paragraph, uint16 run_style) {
    // Code takes just the size bits of the paragraph and its own bold. Italic is dropped, even
    // when the run asks for it.
    if (run_style & RS_CODE)
        return FS_MONO | (paragraph & FS_SIZE) | ((run_style & RS_BOLD) ? FS_BOLD : 0);
    uint32 s = paragraph;
    if (run_style & RS_BOLD)
        s |= FS_BOLD;
    if (run_style & (RS_ITALIC | RS_IMAGE))
        s |= FS_ITALIC;
    return s;
}

uint32 row_run_count(const Document *doc, const Row *row) {
    // The row's range is cut to the runs that exist: first 10 and count 5 with 12 runs in the
    // document give 2. Callers can then index doc->runs without a further check.
    if (!row_has_runs(row) || row->runs.first > doc->run_count)
        return 0;
    uint32 room = doc->run_count - row->runs.first;
    return row->runs.count < room ? row->runs.count : room;
}

const char *row_run_text(const Document *doc, const Row *row, const Run *run, uint32 *length) {
    *length = 0;
    const StrBuf *src = nullptr;
    if (run->source == RUN_SOURCE_MESSAGE)
        src = row_source(doc, row);
    else if (run->source == RUN_SOURCE_EXTRA)
        src = &doc->extra_text;
    // A break run has no source and ends here with null and length 0. The order test keeps the
    // subtraction below from wrapping.
    if (!src || !src->data || run->start > run->end || run->end > src->len)
        return nullptr;
    *length = run->end - run->start;
    return src->data + run->start;
}

namespace {

// Rule L2 of the bidirectional algorithm over the levels of the runs
// [from, to): from the highest level down to the lowest odd one, every
// maximal sequence of runs at that level or higher is reversed.
void order_line(RunCursor *cursor, const Run *runs, uint32 from, uint32 to) {
    // Without an odd level lowest_odd stays 0xFF, the reversal loop does not run, and the logical
    // order stands.
    uint8 highest = 0, lowest_odd = 0xFF;
    for (uint32 i = from; i < to; i++) {
        uint8 level = runs[i].level;
        cursor->order[i] = (uint16)i;
        if (level > highest)
            highest = level;
        if ((level & 1) && level < lowest_odd)
            lowest_odd = level;
    }
    // Levels 0 1 2 2 1 0 start as 0 1 2 3 4 5. Level 2 swaps the middle pair to 0 1 3 2 4 5, then
    // level 1 reverses positions 1 to 4 to give 0 4 2 3 1 5. The inner pair is turned twice and so
    // reads left to right again.
    for (uint32 level = highest; level >= lowest_odd && level > 0; level--) {
        for (uint32 i = from; i < to;) {
            if (runs[cursor->order[i]].level < level) {
                i++;
                continue;
            }
            uint32 j = i;
            while (j < to && runs[cursor->order[j]].level >= level)
                j++;
            for (uint32 a = i, b = j - 1; a < b; a++, b--) {
                uint16 t = cursor->order[a];
                cursor->order[a] = cursor->order[b];
                cursor->order[b] = t;
            }
            i = j;
        }
    }
}

// Each line of the row on its own: the whole row, or each table cell (a run
// with an x starts one), whose runs keep their positions in the order.
void order_runs(RunCursor *cursor, const Run *runs) {
    for (uint32 from = 0; from < cursor->count;) {
        // The first run is taken whatever its x, so the loop advances even when a row starts with
        // -1. The x values 0 -1 -1 80 -1 split into the lines [0, 3) and [3, 5).
        uint32 to = from + 1;
        while (to < cursor->count && runs[to].x < 0)
            to++;
        order_line(cursor, runs, from, to);
        from = to;
    }
}

}  // namespace

void run_cursor_init(RunCursor *cursor, const Document *doc, const Row *row, int32 x0) {
    cursor->doc = doc;
    cursor->row = row;
    cursor->next = 0;
    cursor->count = row_run_count(doc, row);
    cursor->style = paragraph_style(doc, row->heading_level);
    cursor->origin = clamp32((int64)x0 + doc->left_margin + RUN_CONTENT_INSET + row->indent);
    cursor->pen = cursor->origin;
    // Set before the early returns, so an empty row, one with more than RUN_ORDER_MAX runs or one
    // with all levels 0 is walked in logical order.
    cursor->reordered = false;
    if (cursor->count == 0 || cursor->count > RUN_ORDER_MAX)
        return;
    const Run *runs = &doc->runs[row->runs.first];
    uint8 levels = 0;
    for (uint32 i = 0; i < cursor->count; i++)
        levels |= runs[i].level;
    if (!levels)
        return;
    order_runs(cursor, runs);
    cursor->reordered = true;
}

// Hands out the runs from left to right. The pen carries over between calls, so a caller that
// wants a later run has to step through those before it.
int run_cursor_next(RunCursor *cursor, RunPlace *place) {
    if (cursor->next >= cursor->count)
        return 0;
    const Document *doc = cursor->doc;
    const Row *row = cursor->row;
    uint32 index = cursor->reordered ? cursor->order[cursor->next] : cursor->next;
    // A line or cell keeps its place: its first run's x moves the pen to where
    // its first run in visual order starts.
    const Run *lead = &doc->runs[row->runs.first + cursor->next];
    // Cells keep their slots in the order, so the run stored at this slot tells whether a cell
    // begins here, even if another run is shown first.
    if (cursor->reordered && lead->x >= 0 && lead->source != RUN_SOURCE_BREAK)
        cursor->pen = clamp32((int64)cursor->origin + lead->x);
    cursor->next++;
    const Run *run = &doc->runs[row->runs.first + index];
    place->index = index;
    place->run = run;
    place->text = row_run_text(doc, row, run, &place->length);
    place->shift = 0;
    place->width = 0;
    place->boxed = false;
    place->rtl = (run->level & 1) != 0;
    place->face = run_face_style(cursor->style, run->style);
    // A break has no width and leaves the pen where it was.
    if (run->source == RUN_SOURCE_BREAK) {
        place->kind = RUN_PLACE_BREAK;
        place->pen = place->end = cursor->pen;
        return 1;
    }
    // In a reordered line the run holding the x may be shown last. Applying its x at that point
    // would pull the pen back over text already placed.
    if (run->x >= 0 && !cursor->reordered)
        cursor->pen = clamp32((int64)cursor->origin + run->x);
    place->pen = cursor->pen;
    int32 box = 0;
    if (run->image) {
        place->kind = RUN_PLACE_PICTURE;
        // An index beyond the image table leaves the width at 0.
        if (run->image <= doc->image_count)
            place->width = doc->images[run->image - 1].width;
    } else {
        place->kind = RUN_PLACE_TEXT;
        // The measurement reads the text, length and face of the place, so those are filled in
        // above.
        place->width = run_place_prefix(doc, place, place->length);
        box = run_box_extra(run->style);
        place->boxed = box > 0;
        // Half the box's extra width goes before the text, while the end takes in all of it. With
        // 6 extra pixels the text is shifted by 3.
        place->shift = box / 2;
    }
    place->end = clamp32((int64)place->pen + place->width + box);
    cursor->pen = place->end;
    return 1;
}

int32 run_place_prefix(const Document *doc, const RunPlace *place, uint32 n) {
    if (n > place->length)
        n = place->length;
    // A run without text has length 0, so its null pointer does not reach the measuring call.
    return n ? fontset_measure(doc->fonts, place->text, n, place->face) : 0;
}

int32 run_place_x(const Document *doc, const RunPlace *place, uint32 n) {
    int32 w = run_place_prefix(doc, place, n);
    // In a right-to-left run the prefix grows from the right edge: 20 pixels of a 50 pixel run put
    // the position at 30.
    return place->rtl ? place->width - w : w;
}

uint32 run_place_snap(const RunPlace *place, uint32 limit, uint32 pos) {
    // UTF-8 continuation bytes have the form 10xxxxxx. Position 1 inside a two-byte character
    // moves on to 2, or stops at limit.
    while (pos < limit && ((uint8)place->text[pos] & 0xC0) == 0x80)
        pos++;
    return pos;
}

uint32 run_place_first_passing(const Document *doc, const RunPlace *place, uint32 limit,
                               int32 target, bool or_equal) {
    // Each probe is moved to a character boundary before it is measured. The search relies on
    // prefix widths that do not shrink as the position grows.
    auto passes = [&](uint32 pos) {
        int32 w = run_place_prefix(doc, place, run_place_snap(place, limit, pos));
        return or_equal ? w >= target : w > target;
    };
    if (!passes(limit))
        return limit + 1;
    uint32 lo = 0, hi = limit;  // passes(hi); lo is below every passing position
    // With three letters of 10 pixels and target 15, position 1 (10) fails and 2 (20) passes, so
    // the result is 2.
    while (hi - lo > 1) {
        uint32 mid = lo + (hi - lo) / 2;
        if (passes(mid))
            hi = mid;
        else
            lo = mid;
    }
    // hi may lie inside a character, so the boundary that was actually measured is returned.
    return run_place_snap(place, limit, hi);
}

bool run_place_char_at(const Document *doc, const RunPlace *place, int32 x, uint32 *a,
                       uint32 *b) {
    uint32 n = place->length;
    if (n == 0 || !place->text)
        return false;
    // The distance from the run's logical start.
    int32 t = place->rtl ? clamp32((int64)place->width - x) : x;
    // A point before the run is treated as 0, and the strict comparison then finds the first
    // character that has width. With letters of 10 pixels, x 15 gives end 2 and the character [1,
    // 2).
    uint32 end = run_place_first_passing(doc, place, n, t < 0 ? 0 : t, false);  // 1 to n + 1
    if (end > n)
        end = n;  // past the logical end: the last character
    uint32 start = end - 1;
    // Steps back over continuation bytes to the character's lead byte.
    while (start > 0 && ((uint8)place->text[start] & 0xC0) == 0x80)
        start--;
    *a = start;
    *b = end;
    return true;
}

int32 content_mirror(const Document *doc, int32 x0, int32 x) {
    int64 left = (int64)x0 + doc->left_margin + RUN_CONTENT_INSET;
    // Reflects x about the middle of the content area. With left 20 and width 276, 20 becomes 296
    // and 296 becomes 20.
    return clamp32(2 * left + doc_content_width(doc) - x);
}

// ---- Lists ------------------------------------------------------------------------

int32 list_unit(const Document *doc) {
    // One and a half line heights, so 16 gives 24. Without a TrueType font the unit is widened, if
    // needed, to hold a two-digit marker and its space.
    int32 unit = fontset_line_height(doc->fonts) * 3 / 2;
    if (!fontset_has_ttf(doc->fonts)) {
        int32 w = fontset_measure(doc->fonts, "00. ", 4, 0);
        if (w > unit)
            unit = w;
    }
    return unit;
}

// ---- Code rows ----------------------------------------------------------------------

int32 code_left(const Document *doc, const Row *row, int32 x0) {
    int32 left = row->indent;
    if (row->quote_depth) {
        // The code background starts at the row's indent or near the innermost quote level,
        // whichever is further right.
        int32 quoted = row->quote_x + QUOTE_INDENT * row->quote_depth - CODE_QUOTE_OVERLAP;
        if (quoted > left)
            left = quoted;
    }
    return clamp32((int64)x0 + doc->left_margin + left);
}

int32 code_origin(const Document *doc, const Row *row) {
    // Uses a view origin of 0, so the result is relative to the document and the caller adds its
    // own offset.
    return clamp32((int64)code_left(doc, row, 0) + CODE_TEXT_INSET);
}

int32 code_column_x(const Document *doc, int32 origin, uint32 column) {
    // char_width16 is in sixteenths of a pixel, and adding 8 rounds to the nearest pixel. A value
    // of 122 at column 3 gives (366 + 8) / 16 = 23. Multiplying before rounding keeps the error
    // from adding up along the line.
    return clamp32((int64)origin + ((int64)doc->fonts->char_width16 * column + 8) / 16);
}

const char *row_piece(const Document *doc, const Row *row, uint32 *length) {
    *length = 0;
    const StrBuf *text = row_has_piece(row) ? row_source(doc, row) : nullptr;
    // Added in 64 bits, so a start near the 32-bit limit cannot wrap past the check.
    if (!text || !text->data || (uint64)row->text_start + row->piece.length > text->len)
        return nullptr;
    *length = row->piece.length;
    return text->data + row->text_start;
}

// ---- The Copy button -------------------------------------------------------------------

int row_has_copy_button(const Row *row) {
    return row->kind == ROW_CODE_HEADER || (row->kind == ROW_CODE && (row->flags & RF_COPY));
}

int32 copy_button_width(const Document *doc) {
    // The button takes the wider label, so its width stays the same when the text switches between
    // the two. A null label counts as 0.
    int32 widest = 0;
    const char *labels[] = {doc->copy_label, doc->copied_label};
    for (const char *label : labels) {
        int32 w = label ? fontset_measure(doc->fonts, label, (uint32)strlen(label), 0) : 0;
        if (w > widest)
            widest = w;
    }
    return widest;
}

int32 copy_label_x(int32 right, int32 label_width) {
    return clamp32((int64)right - ROW_RIGHT_INSET - COPY_LABEL_INSET - label_width);
}

int copy_button_hit(int32 view_width, int32 button_width, int32 x) {
    // A width of 0 means there is no label to click, and without this test the insets and slack
    // alone would still form a hit area.
    if (button_width <= 0)
        return 0;
    int64 right = (int64)view_width - ROW_RIGHT_INSET;
    // The area reaches COPY_CLICK_SLACK further left than the label and its inset, and both ends
    // count as hits.
    return x >= right - COPY_LABEL_INSET - button_width - COPY_CLICK_SLACK && x <= right;
}
