// Painting the laid-out document: one page of rows into a drawing target
// (normally the render worker's page bitmap), with backgrounds, every row
// kind, pictures, and the link hotspots that pointer input hit-tests. Called
// by the render worker; reads the display list and the font set and writes
// only the view state (hotspots, paint clip). All drawing goes through the text calls of fonts/textcalls.h
// and the bitmap blit for pictures.
#pragma once

#include "exec/types.h"

struct Document;
struct ViewState;
struct RastPort;
struct Row;

// Hotspots of one link closer than this to the last one on the same row
// extend it instead of adding one.
#define HOTSPOT_MERGE_GAP 8

// Longest list-marker text: six letters or "mmmdccclxxxviii" plus "." and the
// terminator.
#define LIST_MARKER_MAX 20

// Paints the rectangle (x0, y0, width, height) starting at the top row: each
// grid row r at y0 + (r - top) x line height, from max(top, first_row) on,
// whole rows only; the strip below the last whole row and rows past the end
// get the page background. Nothing at all when the size is not positive or
// no row of the rectangle is to be painted.
void paint_document(const Document *doc, ViewState *vs, RastPort *rp, int32 x0, int32 y0, int32 width, int32 height,
                    int32 top, int32 first_row);

// One record of height 1 at row y: quote bars, then its kind's content.
void paint_row(const Document *doc, ViewState *vs, RastPort *rp, const Row *row, uint32 index, int32 x0, int32 width,
               int32 y);

// The runs of a rich or table row where the run cursor places them, on the
// baseline, over the row band from row_top; colour and background are palette
// indices. Adds the hotspots of linked runs (none for text in measuring-only mode).
void paint_runs(const Document *doc, ViewState *vs, RastPort *rp, const Row *row, uint32 index, int32 x0,
                int32 row_top, int32 baseline, int32 colour, int32 background);

// The marker of an ordered item: its ordinal (0xFFFF stands for 0) in the list
// style (1 lower-case roman for 1 to 3999, 2 letters a, b, ..., z, aa, ... for
// 1 and above, decimal otherwise) followed by ".". Answers the length.
uint32 list_marker_text(uint16 number, uint8 list_style, char out[LIST_MARKER_MAX]);

// Records a link's span on a row in the view state (x from the view's left edge), merging it
// into the last hotspot when that is the same row and link and ends at most
// HOTSPOT_MERGE_GAP pixels before x_start. Dropped when memory runs out.
void hotspot_add(ViewState *vs, uint32 row, int32 x_start, int32 x_end, uint16 link);
// Removes the hotspots of a row (before it is painted again).
void hotspots_drop_row(ViewState *vs, uint32 row);
