// The F1 overlay: a small window over mdview's that lists the keys table.
// Escape or F1 closes it. Called from the window's key handling.
#pragma once

class Fl_Window;

// Shows the list over the owner, or closes it when it is already shown.
void toggle_key_help(Fl_Window *owner);
// Closes the list; false when it was not shown (Escape then closes the window).
bool close_key_help();
