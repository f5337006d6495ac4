// mdview's pointer and clipboard: the window's mouse events go to the object
// through the host's input handler, Ctrl+C copies, and what the object puts on
// the clipboard is mirrored to the desktop (a finished drag also offers its
// text as the primary selection). Used by window.cpp.
#pragma once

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

private:
    Session *session_ = nullptr;
    host::PointerInput *input_ = nullptr;
    bool pressing_ = false;
    bool dragged_ = false;
    int press_x_ = 0, press_y_ = 0;
};
