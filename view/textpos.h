// A text position in the laid-out document: made by the hit test and the
// search, kept by the viewer as the ends of the selection and of the last
// search hit. Positions are ordered by row (unsigned), then by x (signed).
#pragma once

#include "exec/types.h"

struct TextPos {
    uint32 line;    // Row record holding the text (a tall rich row: its own index)
    uint16 piece;   // run within the row (run count = after the last); 0xFFFF none
    uint32 offset;  // byte offset within the run, or within the row's text piece
    int32 x;        // pixels from the view's left edge, of the snapped position
    uint32 row;     // grid row the position was made for
};

// piece value of a position after the whole row, or of a fresh search start.
#define TEXTPOS_NO_PIECE 0xFFFF

// Same position, field by field.
inline bool textpos_equal(const TextPos *a, const TextPos *b) {
    return a->line == b->line && a->piece == b->piece && a->offset == b->offset && a->x == b->x &&
           a->row == b->row;
}

// The x ranges, left to right, a selection covers on an end row that holds
// right-to-left text (view/hittest.h, selection_pieces).
constexpr uint32 SELECTION_PIECES_MAX = 6;
struct SelectionPieces {
    uint32 count;
    int32 from[SELECTION_PIECES_MAX];
    int32 to[SELECTION_PIECES_MAX];
};
