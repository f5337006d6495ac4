// The sizes of resizable ReAction windows kept between runs, one file per
// window in ENVARC:Sys/Windows named by the window's WINDOW_UniqueID. The
// ReAction provider reads a size when it opens such a window and writes it
// when it closes it.
#pragma once

#include <string>

namespace host {

// False (and w, h untouched) when nothing usable was kept for the name.
bool load_kept_size(const std::string &name, int &w, int &h);
// Writes "WIDTH HEIGHT" through a temporary file; failures are ignored.
void save_kept_size(const std::string &name, int w, int h);

}  // namespace host
