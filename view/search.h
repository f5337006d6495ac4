// Search in the laid-out document: the next or previous occurrence of a text,
// without regard to letter case, in the text as displayed row by row (list
// labels and other added text included), wrapping around the document's end.
// Run by the render worker for the search command; the hit comes back as two
// text positions that become the selection.
#pragma once

#include "document/model.h"
#include "exec/types.h"
#include "view/textpos.h"

#define SEARCH_NEEDLE_MAX 128  // code points of the needle that are compared

// Search directions.
enum {
    SEARCH_FORWARD = 0,
    SEARCH_BACKWARD = 1,  // any non-zero direction
};

// Finds the needle (UTF-8) from a start position (null, or piece 0xFFFF, for a
// fresh search from the start of its row) in a direction; on a hit fills the
// two positions and answers 1, else changes nothing and answers 0. A match
// never spans two rows. Without `wrap` the search stops at the last row (the
// first, backward) instead of going round: for a document still being laid out.
int search_document(const Document *doc, const char *needle, uint32 length, const TextPos *start,
                    int direction, TextPos *hit_start, TextPos *hit_end, bool wrap = true);

// The small form of a code point for comparing (one code point to one: Latin,
// Latin Extended-A, Greek and Cyrillic capitals; Turkish I forms to i).
uint32 fold_case(uint32 code);

// The position of a byte offset in the searched text of row `index`: for rich
// and table rows `starts` holds each run's start in that text (the run's piece
// in start mode when the offset is the run's start, the run before it in end
// mode); for code rows the offset is within the row's piece.
void search_position(const Document *doc, uint32 index, const Row *row, const uint32 *starts,
                     uint32 offset, int mode, TextPos *out);
