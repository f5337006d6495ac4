// Asking an X window to close as a window manager's close button does
// (WM_DELETE_WINDOW). Used by the window tests and the ending benchmark.
#pragma once

#include <X11/Xlib.h>

inline void ask_window_to_close(Display *x, Window w) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(x, "WM_DELETE_WINDOW", False);
    XSendEvent(x, w, False, NoEventMask, &e);
    XFlush(x);
}
