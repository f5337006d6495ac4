// Placement of a row's pieces: the run cursor, run faces and boxes, code
// columns and the Copy button, shared by layout, painting, hit-testing and search.
#include "document/placement.h"

#include <cstring>

#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "text/clamp.h"

// ---- Runs -------------------------------------------------------------------------

uint32 paragraph_style(const Document *doc, int level) {
    if (level >= 1 && level <= 3 && doc->fonts->heading_chains[level - 1])
        return (uint32)level << 3;
    if (level == 5 || level == 6)
        return FS_SMALL;
    return 0;
}

uint32 run_face_style(uint32 paragraph, uint16 run_style) {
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
    if (row->first_run > doc->run_count)
        return 0;
    uint32 room = doc->run_count - row->first_run;
    return row->run_count < room ? row->run_count : room;
}

const char *row_run_text(const Document *doc, const Row *row, const Run *run, uint32 *length) {
    *length = 0;
    const StrBuf *src = nullptr;
    if (run->source == RUN_SOURCE_MESSAGE)
        src = row->message ? &row->message->text : nullptr;
    else if (run->source == RUN_SOURCE_EXTRA)
        src = &doc->extra_text;
    if (!src || !src->data || run->start > run->end || run->end > src->len)
        return nullptr;
    *length = run->end - run->start;
    return src->data + run->start;
}

void run_cursor_init(RunCursor *cursor, const Document *doc, const Row *row, int32 x0) {
    cursor->doc = doc;
    cursor->row = row;
    cursor->next = 0;
    cursor->count = row_run_count(doc, row);
    cursor->style = paragraph_style(doc, row->heading_level);
    cursor->origin = clamp32((int64)x0 + doc->left_margin + RUN_CONTENT_INSET + row->indent);
    cursor->pen = cursor->origin;
}

int run_cursor_next(RunCursor *cursor, RunPlace *place) {
    if (cursor->next >= cursor->count)
        return 0;
    const Document *doc = cursor->doc;
    const Row *row = cursor->row;
    const Run *run = &doc->runs[row->first_run + cursor->next];
    place->index = cursor->next++;
    place->run = run;
    place->text = row_run_text(doc, row, run, &place->length);
    place->shift = 0;
    place->width = 0;
    place->boxed = false;
    place->face = run_face_style(cursor->style, run->style);
    if (run->source == RUN_SOURCE_BREAK) {
        place->kind = RUN_PLACE_BREAK;
        place->pen = place->end = cursor->pen;
        return 1;
    }
    if (run->x >= 0)
        cursor->pen = clamp32((int64)cursor->origin + run->x);
    place->pen = cursor->pen;
    int32 box = 0;
    if (run->image) {
        place->kind = RUN_PLACE_PICTURE;
        if (run->image <= doc->image_count)
            place->width = doc->images[run->image - 1].width;
    } else {
        place->kind = RUN_PLACE_TEXT;
        place->width = run_place_prefix(doc, place, place->length);
        box = run_box_extra(run->style);
        place->boxed = box > 0;
        place->shift = box / 2;
    }
    place->end = clamp32((int64)place->pen + place->width + box);
    cursor->pen = place->end;
    return 1;
}

int32 run_place_prefix(const Document *doc, const RunPlace *place, uint32 n) {
    if (n > place->length)
        n = place->length;
    return n ? fontset_measure(doc->fonts, place->text, n, place->face) : 0;
}

// ---- Lists ------------------------------------------------------------------------

int32 list_unit(const Document *doc) {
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
        int32 quoted = row->quote_x + QUOTE_INDENT * row->quote_depth - CODE_QUOTE_OVERLAP;
        if (quoted > left)
            left = quoted;
    }
    return clamp32((int64)x0 + doc->left_margin + left);
}

int32 code_origin(const Document *doc, const Row *row) {
    return clamp32((int64)code_left(doc, row, 0) + CODE_TEXT_INSET);
}

int32 code_column_x(const Document *doc, int32 origin, uint32 column) {
    return clamp32((int64)origin + ((int64)doc->fonts->char_width16 * column + 8) / 16);
}

const char *row_piece(const Row *row, uint32 *length) {
    *length = 0;
    const StrBuf *text = row->message ? &row->message->text : nullptr;
    if (!text || !text->data || (uint64)row->text_start + row->text_length > text->len)
        return nullptr;
    *length = row->text_length;
    return text->data + row->text_start;
}

// ---- The Copy button -------------------------------------------------------------------

int row_has_copy_button(const Row *row) {
    return row->kind == ROW_CODE_HEADER || (row->kind == ROW_CODE && (row->flags & RF_COPY));
}

int32 copy_button_width(const Document *doc) {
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
    if (button_width <= 0)
        return 0;
    int64 right = (int64)view_width - ROW_RIGHT_INSET;
    return x >= right - COPY_LABEL_INSET - button_width - COPY_CLICK_SLACK && x <= right;
}
