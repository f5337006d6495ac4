// Whether the window host can reach a display, asked before FLTK is used
// (FLTK ends the program when it cannot open one).
#include "host/window/reaction_host.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace host {

bool reaction_display_available() {
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    Display *d = XOpenDisplay(name);
    if (!d)
        return false;
    XCloseDisplay(d);
    return true;
}

}  // namespace host
