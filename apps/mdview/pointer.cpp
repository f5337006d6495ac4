// The window's pointer events for the object and the desktop's clipboard.
#include "pointer.h"

#include <FL/Fl.H>

#include <atomic>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "host/window/input.h"
#include "host/window/window.h"
#include "text/charset.h"
#include "text/strbuf.h"
#include "viewer/class.h"

namespace {

const int DRAG_SLACK = 3;  // pixels the pointer moves before a press becomes a drag

// Kept at file level because the clipboard observer is handed only a unit number; it holds the
// character set of the session started last.
std::atomic<int> clip_charset{0};

// Clipboard unit 0 holds the object's text in its character set; the desktop
// gets the UTF-8 text it was made from, or the clip converted back.
void mirror_clip(int unit) {
    // The desktop's own text is tried first since it is UTF-8 already; only without it is the clip
    // read and converted from clip_charset.
    std::string bytes;
    if (unit != 0)
        return;
    if (host::desktop_clipboard_text(0, bytes)) {
        host::copy_to_desktop(bytes.data(), bytes.size(), false);
        return;
    }
    if (!host::read_clipboard(0, bytes))
        return;
    StrBuf text;
    strbuf_init(&text);
    // An empty clip skips the conversion and is still passed on, as "" with length 0. When the
    // conversion fails nothing is copied, but the buffer is freed either way.
    if (bytes.empty() || legacy_to_utf8(clip_charset, bytes.data(), (uint32)bytes.size(), &text))
        host::copy_to_desktop(text.data ? text.data : "", text.len, false);
    strbuf_free(&text);
}

uintptr_t offer_selection(Hook *, APTR text, APTR length) {
    host::copy_to_desktop(static_cast<const char *>(text), *static_cast<uint32 *>(length), true);
    return 1;
}

void offer_primary(void *data) {
    auto *session = static_cast<Session *>(data);
    // The hook lives on this stack frame, so it is valid only until the method call below returns.
    Hook hook = {};
    hook.h_Entry = offer_selection;
    mdmSelectedText msg = {MDM_SELECTEDTEXT, nullptr, &hook};
    IDataTypes->DoDTMethodA(session->object, &session->window, nullptr, reinterpret_cast<Msg>(&msg));
}

void send_general(Session *session, uint32 method) {
    dtGeneral msg = {method, nullptr};
    IDataTypes->DoDTMethodA(session->object, &session->window, nullptr, reinterpret_cast<Msg>(&msg));
}

void copy_now(void *data) { send_general(static_cast<Session *>(data), DTM_COPY); }
void select_all_now(void *data) { send_general(static_cast<Session *>(data), MDM_SELECTALL); }

uintptr_t selection_seen(Hook *, APTR, APTR) { return 1; }

}  // namespace

bool WindowPointer::start(Session &session, void (*changed)(void *), void *data) {
    session_ = &session;
    changed_ = changed;
    data_ = data;
    in_flight_ = 0;  // a stopped handler dropped what it had not handled
    clip_charset = (int)session_attr(session, MDA_Charset);
    host::set_clipboard_observer(mirror_clip);
    input_ = host::start_pointer_input(session.object, &session.window, changed, data);
    return input_ != nullptr;
}

void WindowPointer::stop() {
    host::stop_pointer_input(input_);
    // With input_ null, handle and copy do nothing until the next start.
    input_ = nullptr;
    host::set_clipboard_observer(nullptr);
}

// The event, then a call behind it on the handler that counts it handled and
// tells the window (which may then ask about the point under the pointer).
void WindowPointer::send(uint16_t code, int x, int y) {
    in_flight_++;
    host::pointer_event(input_, code, x, y);
    host::pointer_input_call(input_, handled, this);
}

void WindowPointer::handled(void *self) {
    auto *p = static_cast<WindowPointer *>(self);
    p->in_flight_--;
    if (p->changed_)
        p->changed_(p->data_);
}

bool WindowPointer::handle(int event, int x, int y) {
    if (!input_)
        return false;
    switch (event) {
    case FL_PUSH:
        if (Fl::event_button() == FL_LEFT_MOUSE) {
            pressing_ = true;
            dragged_ = false;
            press_x_ = x;
            press_y_ = y;
            send(SELECTDOWN, x, y);
        } else if (Fl::event_button() == FL_RIGHT_MOUSE) {
            send(MENUDOWN, x, y);
        }
        return true;
    case FL_DRAG:
        if (!pressing_)
            return false;
        if (std::abs(x - press_x_) > DRAG_SLACK || std::abs(y - press_y_) > DRAG_SLACK)
            dragged_ = true;
        send(IECODE_NOBUTTON, x, y);
        return true;
    case FL_RELEASE:
        if (!pressing_ || Fl::event_button() != FL_LEFT_MOUSE)
            return false;
        pressing_ = false;
        send(SELECTUP, x, y);
        // A drag, or the second click that selected a word.
        if (dragged_ || Fl::event_clicks() > 0)
            host::pointer_input_call(input_, offer_primary, session_);
        return true;
    default:
        return false;
    }
}

void WindowPointer::copy() {
    if (input_)
        host::pointer_input_call(input_, copy_now, session_);
}

void WindowPointer::select_all() {
    if (input_)
        host::pointer_input_call(input_, select_all_now, session_);
}

bool WindowPointer::has_selection() {
    if (!input_)
        return false;
    Hook hook = {};
    hook.h_Entry = selection_seen;
    mdmSelectedText msg = {MDM_SELECTEDTEXT, nullptr, &hook};
    return IDataTypes->DoDTMethodA(session_->object, &session_->window, nullptr, reinterpret_cast<Msg>(&msg)) != 0;
}
