// The run cursor: one placement of a row's runs for painting, hit-testing and search.
#include "view/runcursor.h"

#include "document/layout.h"
#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "text/clamp.h"

// Limits the row's run count to what the document's run array still holds. With 10 runs in the
// document, a row with first_run 8 and run_count 5 gets 2.
uint32 row_run_count(const Document *doc, const Row *row) {
    if (row->first_run > doc->run_count)
        return 0;
    // Cannot wrap below zero, since the check above lets through only first_run up to run_count;
    // equality gives a room of 0.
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
    // The range is checked against the source before any pointer is formed. An empty range inside
    // it passes, giving a non-null pointer with length 0.
    if (!src || !src->data || run->start > run->end || run->end > src->len)
        return nullptr;
    *length = run->end - run->start;
    return src->data + run->start;
}

void run_cursor_init(RunCursor *cursor, Document *doc, const Row *row, int32 x0) {
    cursor->doc = doc;
    cursor->row = row;
    cursor->next = 0;
    cursor->count = row_run_count(doc, row);
    cursor->style = paragraph_style(doc, row->heading_level);
    // Summed in 64 bits so that a large x0 cannot overflow before clamp32 sees the total.
    cursor->origin = clamp32((int64)x0 + doc->left_margin + RUN_CONTENT_INSET + row->indent);
    cursor->pen = cursor->origin;
}

int run_cursor_next(RunCursor *cursor, RunPlace *place) {
    if (cursor->next >= cursor->count)
        return 0;
    Document *doc = cursor->doc;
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
    // A run with its own x jumps to that distance from the origin; a negative x continues at the
    // pen the previous run left.
    if (run->x >= 0)
        cursor->pen = clamp32((int64)cursor->origin + run->x);
    place->pen = cursor->pen;
    // Picture numbers count from 1, with 0 for no picture. A number above image_count keeps the
    // width of 0 set earlier.
    if (run->image) {
        place->kind = RUN_PLACE_PICTURE;
        if (run->image <= doc->image_count)
            place->width = doc->images[run->image - 1].width;
    } else {
        place->kind = RUN_PLACE_TEXT;
        // Measuring reads the text, length and face of the place, so those must be filled in
        // first.
        place->width = run_place_prefix(doc, place, place->length);
        // Code spans and key caps (a linked key cap is drawn as plain text).
        place->boxed = (run->style & RS_CODE) || ((run->style & RS_KBD) && !(run->style & RS_LINK));
        if (place->boxed)
            place->shift = RUN_BOX_PADDING;
    }
    // The padding counts on both sides: a boxed run at pen 100 with text 30 wide ends at 100 + 30
    // + 2 * 2 = 134.
    place->end = clamp32((int64)place->pen + place->width + 2 * place->shift);
    cursor->pen = place->end;
    return 1;
}

int32 run_place_prefix(Document *doc, const RunPlace *place, uint32 n) {
    if (n > place->length)
        n = place->length;
    return n ? fontset_measure(doc->fonts, place->text, n, place->face) : 0;
}
