// mdview's pointer and clipboard: the window's mouse events go to the object
// through the host's input handler, Ctrl+C copies, and what the object puts on
// the clipboard is mirrored to the desktop (a finished drag also offers its
// text as the primary selection). Used by window.cpp.
#pragma once

#include <atomic>

#include "session.h"

namespace host {
struct PointerInput;
}

class WindowPointer {
public:
    // Starts the input handler for the session's object; changed(data) runs on
    // the handler after each event, for the window to show the page again.
    bool start(Session &session, void (*changed)(void *), void *data);
    void stop();  // before the session closes; harmless when not started

    // An FLTK event at window coordinates inside the document view; true when taken.
    bool handle(int event, int x, int y);
    // DTM_COPY on the handler's process: the selection, or the source when none.
    void copy();
    // MDM_SELECTALL on the handler's process: the document's text selected.
    void select_all();
    // Whether the object has a selection now.
    bool has_selection();
    // Whether the handler has taken every event given to it. The object's hit
    // tests only try its layout lock, so the window asks about the point under
    // the pointer only then: otherwise that question could take the lock from
    // a press or a release and the click would be lost.
    bool settled() const { return in_flight_ == 0; }

private:
    void send(uint16_t code, int x, int y);
    static void handled(void *self);

    Session *session_ = nullptr;
    void (*changed_)(void *) = nullptr;
    void *data_ = nullptr;
    std::atomic<int> in_flight_{0};  // events given to the handler and not yet handled
    host::PointerInput *input_ = nullptr;
    bool pressing_ = false;
    bool dragged_ = false;
    int press_x_ = 0, press_y_ = 0;
};
