// Headless host: screens without a window (tests, mdview --dump/--png,
// benchmarks) and PNG files of bitmaps. Never included by the system's folders.
#pragma once

#include "graphics/graphics.h"

#include <string>

namespace host {

// Opens a screen of the given size with depth 32 (true colour) or 8 (a palette
// of the system pens, the rest free for ObtainBestPen). Its bitmap starts
// cleared to pen 0; its font is the screen font. Answers null for another
// depth, a bad size or no memory. A caller that paints every pixel before it
// reads one passes cleared = false: a deep bitmap is then left as its fresh
// pages are, saving one pass over them.
Screen *open_headless_screen(int width, int height, int depth, bool cleared = true);
void close_headless_screen(Screen *screen);  // null is harmless

// Writes a bitmap of either depth to a PNG file (8-bit RGB) at a host path;
// palette bitmaps take their colours from their colour map.
bool write_png(const BitMap *bitmap, const std::string &host_path);

}  // namespace host
