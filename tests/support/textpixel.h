// Test helper: tells text in a window's pixels by the palette's colours, so
// that rules, bars and backgrounds never count as text whatever their colour.
// Used by the window tests that measure where text is or wait for a page.
#pragma once

#include <vector>

// True for a pixel (0xRRGGBB) of the text pen over the paper, at least half
// covered: the blend of the two with the same share of the pen in each channel.
bool text_pixel(unsigned long rgb);

// The paper (page background) colour, 0xRRGGBB.
unsigned long paper_rgb();

// True when a window's pixels show a page with text: more than 100 text
// pixels and more paper than text (a window not drawn yet is black).
bool page_shows_text(const std::vector<unsigned long> &pixels);
