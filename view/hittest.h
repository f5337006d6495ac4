// Hit-testing on the laid-out rows: grid points become text positions (text
// snaps to whole words, code to single characters), the text between two
// positions is rebuilt with the line structure a reader expects, a code block
// yields its text for the copy button, and the link under the pointer is read
// from the painter's hotspots. Called by the render worker (selection, copy)
// and pointer input (links).
//
// Rows are placed as painted (document/placement.h) with x0 = 0.
#pragma once

#include "document/model.h"
#include "exec/types.h"
#include "text/strbuf.h"
#include "document/placement.h"
#include "view/textpos.h"
#include "view/viewstate.h"

// Hit test modes.
enum {
    HIT_START = 0,  // the earlier point: snaps to the start of the word under it
    HIT_END = 1,    // the later point: snaps to the end of the word under it
};

#define LIST_INDENT_SPACES 2  // copied text: spaces per list nesting level above the first

// Fills out with the position of grid row `row` (clamped to the last row) at
// x (pixels from the view's left edge) in the given mode.
void hit_test(const Document *doc, uint32 row, int32 x, int mode, TextPos *out);

// Non-zero when a comes before b: by grid row, then by x.
int textpos_before(const TextPos *a, const TextPos *b);

// The ends of a drag between two grid points given in either order: the
// earlier point (by row, then x) hit in start mode, the later in end mode;
// on one row the ends are ordered by their text, so that in right-to-left
// text the right point starts the selection. 0 when it selects nothing.
int hit_test_drag(const Document *doc, uint32 row1, int32 x1, uint32 row2, int32 x2,
                  TextPos *start, TextPos *end);

// The x ranges, left to right, that the selection between two positions
// covers on one of its end rows when that row holds right-to-left text: each
// run's selected part, joined where they touch (the last takes in the rest
// past SELECTION_PIECES_MAX). count 0 for a row of left-to-right text and for
// records taller than one grid row (marked whole).
void selection_pieces(const Document *doc, const TextPos *start, const TextPos *end, uint32 line,
                      SelectionPieces *out);

// Appends the text between two positions to out; answers whether it grew.
int selected_text(const Document *doc, const TextPos *start, const TextPos *end, StrBuf *out);

// Appends the text of the code block whose copy button is on `row` (a code
// header or an indented block's first row); 0 when the row carries none.
int code_block_text(const Document *doc, uint32 row, StrBuf *out);

// Link id under x on a grid row (a continuation row counts as its record),
// from the hotspots painting left in the view state; 0 for none (also when
// the document was laid out again since).
uint16 link_at(const Document *doc, const ViewState *vs, uint32 row, int32 x);
