// intuition's host side for the stand-in's hosts and libraries: the library's
// own interface (stand-in code never uses the program's IIntuition), the screen
// and window lists the hosts fill, and the requester provider. Internal to
// platform/.
#pragma once

#include "intuition/intuition.h"

#include <string>
#include <vector>

namespace intuition_host {

IntuitionIFace *iface();

// A public class by name, or null.
IClass *find_class(const char *id);

// Hosts add the screens and windows they open (at the front) and remove them
// before closing them.
void add_screen(Screen *s);
void remove_screen(Screen *s);
void add_window(Window *w);
void remove_window(Window *w);

// An easy requester's text: %s, %d/%ld, %u/%lu, %x/%lx, %c and %%, each
// directive taking the next argument slot (null args: every slot 0).
std::string format_text(CONST_STRPTR format, const uintptr_t *args);

// One easy requester as the provider sees it: the formatted text, the title and
// the gadget labels from left to right.
struct RequesterText {
    std::string title;
    std::string text;
    std::vector<std::string> gadgets;
};

// The host's requester provider answers what EasyRequest answers: 1, 2, ... for
// the labels from the left, 0 for the rightmost. The window host installs a
// dialog; the default (headless) one writes the requester to stderr, records it
// and takes the next scripted answer (0 when none is scripted).
typedef int (*RequesterProvider)(Window *w, const RequesterText &req);
void set_requester_provider(RequesterProvider provider);  // null: the headless one

}  // namespace intuition_host
