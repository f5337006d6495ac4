// Selection, search, copying and details folding on the worker's process.
#include "viewer/commands.h"

#include <cstring>

#include "document/builder.h"
#include "view/details.h"
#include "view/hittest.h"
#include "view/search.h"
#include "viewer/clipboard.h"

namespace {

void put_on_clipboard(ViewerInstance *vi, StrBuf *text) {
    clipboard_put_text(vi->settings.charset, strbuf_cstr(text), text->len);
}

// The start of a row, for a search that begins there.
TextPos fresh_position(uint32 row) {
    // The offset and x stay 0. The piece value is what makes search_document treat the position as
    // fresh, so it scans the whole of this row first, in either direction.
    TextPos p;
    memset(&p, 0, sizeof p);
    p.line = p.row = row;
    p.piece = TEXTPOS_NO_PIECE;
    return p;
}

}  // namespace

void command_copy_code(ViewerInstance *vi, int32 row) {
    StrBuf text;
    strbuf_init(&text);
    // The sign is tested before the cast, since -1 would become a huge row index.
    if (row >= 0 && code_block_text(&vi->doc, (uint32)row, &text))
        put_on_clipboard(vi, &text);
    strbuf_free(&text);
}

void command_copy_selection(ViewerInstance *vi) {
    // The selection holds row indexes, and a rebuilt document may have fewer rows; a start past
    // the last one copies nothing.
    if (!vi->selection.active || vi->selection.start.line >= vi->doc.row_count)
        return;
    StrBuf text;
    strbuf_init(&text);
    if (selected_text(&vi->doc, &vi->selection.start, &vi->selection.end, &text))
        put_on_clipboard(vi, &text);
    strbuf_free(&text);
}

void command_toggle_details(ViewerInstance *vi, uint32 link_index) {
    // Held over both the toggle and the rebuild, so no other holder of the lock meets the new fold
    // state with the old rows.
    IExec->ObtainSemaphore(&vi->layout_lock);
    if (details_toggle(&vi->doc, &vi->toggled, link_index) && vi->doc.width >= 0)
        build_document(&vi->doc);
    IExec->ReleaseSemaphore(&vi->layout_lock);
}

namespace {

void set_selection(ViewerInstance *vi, const TextPos &start, const TextPos &end) {
    vi->selection.start = start;
    vi->selection.end = end;
    selection_pieces(&vi->doc, &start, &end, start.line, &vi->selection.start_pieces);
    vi->selection.end_pieces.count = 0;
    if (end.line != start.line || end.row != start.row)
        selection_pieces(&vi->doc, &start, &end, end.line, &vi->selection.end_pieces);
    vi->selection.active = 1;
}

}  // namespace

void command_select(ViewerInstance *vi) {
    if (!vi->fonts_open || vi->doc.row_count == 0)
        return;
    int32 r1 = vi->drag_anchor_row, x1 = vi->drag_anchor_x;
    int32 r2 = vi->drag_row, x2 = vi->drag_x;
    TextPos a, b;
    if (!hit_test_drag(&vi->doc, (uint32)r1, x1, (uint32)r2, x2, &a, &b)) {
        vi->selection.active = 0;
        return;
    }
    set_selection(vi, a, b);
}

// Works as a drag from the first row's left edge to the end of the last row, overwriting the
// stored drag. The check for zero rows keeps the last row from becoming -1.
void command_select_all(ViewerInstance *vi) {
    if (!vi->fonts_open || vi->doc.row_count == 0)
        return;
    vi->drag_anchor_row = 0;
    vi->drag_anchor_x = 0;
    vi->drag_row = (int32)vi->doc.row_count - 1;
    vi->drag_x = END_OF_ROW_X;
    command_select(vi);
}

void command_search(ViewerInstance *vi, uint32 direction, int32 top, bool resume) {
    // True while the selection is still exactly the last hit; after a drag elsewhere the search
    // starts afresh at the top row.
    bool continuing = vi->selection.active && textpos_equal(&vi->selection.start, &vi->hit_start) &&
                      textpos_equal(&vi->selection.end, &vi->hit_end);
    vi->hit_found = 0;
    vi->search_more = 0;
    uint32 length = (uint32)strlen(vi->search_text);
    if (!vi->fonts_open || vi->doc.row_count == 0 || length == 0)
        return;
    // Going on from a hit, forward starts at its end and backward at its start, so the same hit is
    // not found again: in "abab", "ab" at 0 to 2 is followed by 2 to 4.
    TextPos start;
    if (resume)
        start = vi->search_from;
    else if (continuing)
        start = direction ? vi->selection.start : vi->selection.end;
    else
        start = fresh_position((uint32)(top > 0 ? top : 0));
    // While the layout is still open the last row is not the document's end, so the search must
    // not wrap there.
    bool partial = build_open(&vi->doc);
    TextPos hs, he;
    if (!search_document(&vi->doc, vi->search_text, length, &start,
                         direction ? SEARCH_BACKWARD : SEARCH_FORWARD, &hs, &he, !partial)) {
        if (partial) {
            // Forward: on from the first row not seen yet. Backward: again from
            // the start once the whole is there, going round through the end.
            vi->search_from = direction ? start : fresh_position(vi->doc.row_count);
            // With hit_found still 0, this tells "not found yet" from "not found"; the selection
            // is left as it was.
            vi->search_more = 1;
        }
        return;
    }
    // The hit and the selection get the same positions, which is what the next call compares to go
    // on from here.
    vi->hit_start = hs;
    vi->hit_end = he;
    set_selection(vi, hs, he);
    vi->hit_found = 1;
}
