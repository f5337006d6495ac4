// The new object laid out on the calling process, its top row set, then put
// in the old one's place.
#include "reopen.h"

#include <algorithm>

#include "docview.h"
#include "viewer/class.h"

namespace {

int kept_top(Session &old, Session &fresh, const Reopen &r) {
    switch (r.keep) {
    case KEEP_NOTHING:
        return 0;
    case KEEP_ROW:
        return r.top;  // the class limits it to the new length
    case KEEP_TEXT:
        break;
    }
    if (r.top <= 0)
        return 0;
    TextPlace place;
    int top = r.top;
    if (view_document(old, [&](const Document &doc, const FontSet &) { place = place_of_row(doc, r.top); }))
        view_document(fresh, [&](const Document &doc, const FontSet &) { top = row_of_place(doc, place); });
    return top;
}

}  // namespace

bool reopen_session(std::unique_ptr<Session> &session, const Reopen &r, std::string &error) {
    auto fresh = std::make_unique<Session>();
    if (!session_open(*fresh, r.path, session->window.WScreen, r.box.width, r.box.height, r.options, error))
        return false;
    session_place(*fresh, r.box.left, r.box.top, r.box.width, r.box.height);
    session_layout(*fresh);
    if (r.keep != KEEP_NOTHING)  // else at the top, or at the options' anchor
        session_show(*fresh, std::max(0, kept_top(*session, *fresh, r)));
    IIntuition->SetAttrs(session->object, ICA_TARGET, 0, TAG_END);
    session_close(*session);
    session = std::move(fresh);
    IIntuition->SetAttrs(session->object, ICA_TARGET, r.target, TAG_END);
    mdmRelayout publish = {MDM_RELAYOUT, nullptr};
    IDataTypes->DoDTMethodA(session->object, &session->window, nullptr, reinterpret_cast<Msg>(&publish));
    return true;
}
