// Test helper: tells text in a window's pixels by the palette's colours, so
// that rules, bars and backgrounds never count as text whatever their colour.
// Used by the window tests that measure where text is.
#pragma once

// True for a pixel (0xRRGGBB) of the text pen over the paper, at least half
// covered: the blend of the two with the same share of the pen in each channel.
bool text_pixel(unsigned long rgb);

// The paper (page background) colour, 0xRRGGBB.
unsigned long paper_rgb();
