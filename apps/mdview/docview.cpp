// The document view's hook around a callable, and row places.
#include "docview.h"

#include "document/model.h"
#include "viewer/class.h"

namespace {

// Lends the laid-out document to a callable for one method call, and converts between rows and
// places in the source text. Hook is the first member of Look, so look_hook can cast the Hook
// pointer it gets back to the whole Look. A place taken by place_of_row in one layout can be given
// to row_of_place in another, where the same text may sit on a different row.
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
bool has_place(const Row &row) {
    return row.message && ((row.kind == ROW_TEXT && (row.flags & RF_RICH)) || row.kind == ROW_CODE ||
                           row.kind == ROW_CODE_HEADER || row.kind == ROW_RULE);
}

uint32_t message_index(const Document &doc, const Message *m) {
    uint32_t i = 0;
    for (const Message *p = doc.messages ? *doc.messages : nullptr; p && p != m; p = p->next)
        i++;
    return i;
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
        if (has_place(r))
            return {message_index(doc, r.message), r.text_start};
    }
    // This place sorts after each real message, so row_of_place answers it with the last row that
    // has a place.
    return {UINT32_MAX, 0};
}

int row_of_place(const Document &doc, const TextPlace &place) {
    const Message *m = doc.messages ? *doc.messages : nullptr;
    uint32_t index = 0;
    int found = 0;
    for (uint32_t i = 0; i < doc.row_count; i++) {
        const Row &r = doc.rows[i];
        if (!has_place(r))
            continue;
        // m only moves forward, so this relies on rows standing in message order.
        for (; m && m != r.message; m = m->next)
            index++;
        // With rows starting at 0, 40 and 80 in the message, offset 50 stops at 80 and leaves the
        // row at 40 in found.
        if (index > place.message || (index == place.message && r.text_start > place.offset))
            break;
        found = int(i);
    }
    return found;
}
