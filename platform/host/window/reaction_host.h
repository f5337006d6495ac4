// The window host's ReAction provider: shows window.class objects as FLTK
// windows on the desktop, with their layout tree, gadgets and menus, and
// easy and message requesters as dialogs while such a window is open. Installed from a
// static initialiser; programs get it by linking this library whole.
#pragma once

namespace host {

// True when the provider could reach a display (checked once per window).
bool reaction_display_available();

}  // namespace host
