// The page around the Markdown object: the object's box inset from the window
// or picture by margins in the page's colour, and kept to a readable column
// centred in a wide one. The window and --png place the box alike.
#pragma once

#include "graphics/graphics.h"

const int PAGE_COLUMN_DEFAULT = 100;  // characters of body text
const int PAGE_COLUMN_MAX = 1000;
const int PAGE_BOX_MIN = 40;          // pixels: the margins shrink before the box does

struct PageStyle {
    bool bare = false;                 // the box is the whole area: no margins, no column
    int column = PAGE_COLUMN_DEFAULT;  // 0: as wide as the margins allow
};

struct PageBox {
    int left = 0, top = 0, width = 0, height = 0;
};

// The margin on each side for body text of the given size (20 to 32 pixels).
int page_margin(int font_size);
// The width of the column of the given characters of body text.
int page_column_width(int characters, int font_size);
// The box in an area of the given size.
PageBox page_box(int width, int height, int font_size, const PageStyle &style);
// The body text size the object lays out with: the one asked for, else the settings'.
int page_font_size(int asked);

// Fills the rastport's area [0, width) x [0, height) outside the box with the
// page's colour (0xRRGGBB, as the object tells it: MDA_PageColour).
void fill_margins(Screen *screen, RastPort *rp, int width, int height, const PageBox &box, uint32 rgb);
