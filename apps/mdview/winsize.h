// The window's size kept across runs in the viewer's own config folder,
// $XDG_CONFIG_HOME/mdview/window (~/.config when unset), apart from the
// class's settings. main reads it at start; the window writes it on close.
#pragma once

// False (and w, h untouched) when nothing usable was saved.
bool load_window_size(int &w, int &h);
// Writes the size; failures are ignored (the next run uses the default).
void save_window_size(int w, int h);
