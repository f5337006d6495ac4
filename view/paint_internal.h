// Pieces shared by the painter's files (paint.cpp: the pass, tall records,
// pictures, hotspots; paint_rows.cpp: the row kinds; paint_runs.cpp: runs).
#pragma once

#include "document/model.h"
#include "document/placement.h"
#include "text/clamp.h"
#include "exec/types.h"

struct RastPort;
struct BitMap;

namespace paint {

// Palette indices the painter uses.
enum {
    COLOUR_PAGE = 0,           // page background; tick; unticked box inside
    COLOUR_TEXT = 1,           // body and table text
    COLOUR_CODE_BACK = 7,      // code block, code span, key cap, wrap marker background
    COLOUR_HEADER_BACK = 8,    // code block header background
    COLOUR_LINK = 9,           // link text; ticked box
    COLOUR_MUTED = 10,         // quoted text, level 6 headings, alternative text, box border
    COLOUR_RULE = 11,          // rules, heading underlines, plain quote bars, borders
    COLOUR_SHADED = 12,        // shaded table rows
    COLOUR_MARK = 18,          // highlighted text background
    COLOUR_CODE_TEXT = 19,     // code text of class 0; 19 + class for the others
    COLOUR_WRAP_MARKER = 23,   // the wrapped-line marker
    COLOUR_CODE_SPAN = 25,     // inline code text
    COLOUR_COPY_LABEL = 26,    // copy button label
};

// Geometry of the page and its rows, in pixels.
enum {
    BAR_WIDTH = 4,          // quote bar
    PICTURE_TOP_GAP = 2,    // block pictures start this far below their record's top
    HEADING_BOTTOM_GAP = 6, // tall heading text ends this far above the record's bottom
};

// x of a row's content: x0 + 6 + margin + indent.
int32 content_x(const Document *doc, const Row *row, int32 x0);

// The row's quote bars from y for h pixels.
void quote_bars(const Document *doc, RastPort *rp, const Row *row, int32 x0, int32 y, int32 h);

// Blits the rows [src_y, src_y + h) of a picture bitmap to (x, y).
void blit_picture(const Document *doc, RastPort *rp, const BitMap *picture, int32 src_y, int32 x,
                  int32 y, int32 w, int32 h);

}  // namespace paint
