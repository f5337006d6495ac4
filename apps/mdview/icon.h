// mdview's 48-pixel icon as PNG data, compiled in from data/mdview-48.png so the
// window shows it wherever the program is installed.
#pragma once

#include <cstddef>

extern const unsigned char mdview_icon_png[];
extern const size_t mdview_icon_png_size;
