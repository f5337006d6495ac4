// The document view's hook around a callable, and row places.
#include "docview.h"

#include "document/model.h"
#include "viewer/class.h"

namespace {

// Lends a session's laid-out document to a callable through a hook, and translates between row
// numbers and places in the source text. Row numbers shift with the width or font size but a
// message index and byte offset do not, so a place taken before a new layout finds its row after
// it. Look starts with its Hook, which lets look_hook cast the hook pointer back to the whole
// struct.
struct Look {
    Hook hook;
    const std::function<void(const Document &, const FontSet &)> *look;
};

uintptr_t look_hook(Hook *hook, APTR document, APTR fonts) {
    auto *l = reinterpret_cast<Look *>(hook);
    (*l->look)(*static_cast<const Document *>(document), *static_cast<const FontSet *>(fonts));
    return 1;
}

// Rows whose text_start is a place in their message: text with runs, code.
bool has_place(const Document &doc, const Row &row) {
    return ((row.kind == ROW_TEXT && (row.flags & RF_RICH)) || row_has_piece(&row)) &&
           row_message(&doc, &row);
}

}  // namespace

bool view_document(Session &s, const std::function<void(const Document &, const FontSet &)> &look) {
    Look l = {{{nullptr, nullptr}, look_hook, nullptr, nullptr}, &look};
    mdmViewDocument view = {MDM_VIEWDOCUMENT, nullptr, &l.hook};
    return IDataTypes->DoDTMethodA(s.object, &s.window, nullptr, reinterpret_cast<Msg>(&view)) != 0;
}

TextPlace place_of_row(const Document &doc, int row) {
    for (uint32_t i = row < 0 ? 0 : uint32_t(row); i < doc.row_count; i++) {
        const Row &r = doc.rows[i];
        if (has_place(doc, r))
            return {r.message_index, r.text_start};
    }
    // No row from here on has a place. This highest index makes row_of_place() answer the last row
    // that has one.
    return {UINT32_MAX, 0};
}

int row_of_place(const Document &doc, const TextPlace &place) {
    int found = 0;
    for (uint32_t i = 0; i < doc.row_count; i++) {
        const Row &r = doc.rows[i];
        if (!has_place(doc, r))
            continue;
        uint32_t index = r.message_index;
        // Stopping here relies on places rising with the row number. With rows at offsets 0, 40
        // and 80 of one message, offset 50 gives the row at 40.
        if (index > place.message || (index == place.message && r.text_start > place.offset))
            break;
        found = int(i);
    }
    return found;
}
