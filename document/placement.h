// Placement: where each piece of a laid-out row sits and how wide it is. The
// runs of rich and table rows (their faces, the boxes of code spans and key
// caps, the walk that places them), the code columns of code rows, and the
// Copy button at the right of a code block. Paragraph layout measures through
// it; painting, hit-testing, search and pointer input place through it, so
// what is measured is what is painted and what is clicked.
#pragma once

#include "document/model.h"
#include "exec/types.h"

// ---- Insets -----------------------------------------------------------------------

constexpr int32 RUN_CONTENT_INSET = 6;  // rich and table content starts this far right of the margin
constexpr int32 RUN_BOX_PADDING = 2;    // code and key-cap text sits this far inside its box, each side
constexpr int32 ROW_RIGHT_INSET = 7;    // row backgrounds end at the view width - 7
constexpr int32 CODE_TEXT_INSET = 8;    // code text and language word right of the code left edge
constexpr int32 CODE_QUOTE_OVERLAP = 4; // quoted code starts this far left of the quote's text
constexpr int32 COPY_LABEL_INSET = 8;   // copy label and wrap marker end this far left of the row's right edge
constexpr int32 COPY_CLICK_SLACK = 8;   // a click on the copy button may land this far left of its label
constexpr uint32 CODE_TAB_COLUMNS = 4;  // columns a tab counts in code rows

// ---- Runs -------------------------------------------------------------------------

// Face style word of a paragraph of heading level (0 body).
uint32 paragraph_style(const Document *doc, int level);
// Face style word of a run of the given RS_* style in a paragraph style.
uint32 run_face_style(uint32 paragraph, uint16 run_style);
// What a run's box adds to its text width: both paddings for a code span or
// an unlinked key cap (a linked key cap is drawn as plain text), else 0. One
// box per run: a span broken over lines is one box on each line.
inline int32 run_box_extra(uint16 run_style) {
    bool boxed = (run_style & RS_CODE) || ((run_style & RS_KBD) && !(run_style & RS_LINK));
    return boxed ? 2 * RUN_BOX_PADDING : 0;
}

// What a run is for placing.
enum {
    RUN_PLACE_TEXT = 0,
    RUN_PLACE_PICTURE = 1,  // an inline picture: one unit as wide as the picture
    RUN_PLACE_BREAK = 2,    // a hard line break: no text, no width
};

// One run of a row as the painter places it.
struct RunPlace {
    uint32 index;      // within the row
    const Run *run;
    const char *text;  // its bytes (null, length 0 when it has none)
    uint32 length;
    uint32 face;       // face style word for measuring and drawing
    int32 pen;         // x where the run (its box) starts
    int32 shift;       // text drawn this far right of the pen
    int32 width;       // measured text width, or the picture's width
    int32 end;         // x after the run (its box): where the next run starts
    bool boxed;        // a code span or key cap: text inside a box
    bool rtl;          // right to left (odd bidi level): logical offset 0 at the right
    int kind;          // RUN_PLACE_*
};

// Rows of more runs than this are shown in logical order.
constexpr uint32 RUN_ORDER_MAX = 256;

// Walks the runs of a rich or table row from left to right: in visual order
// (the bidi levels of the row's runs, reversed as the algorithm's rule L2
// says) when the row has right-to-left runs, else in logical order.
struct RunCursor {
    const Document *doc;
    const Row *row;
    uint32 next;       // visual position of the next run
    uint32 count;      // runs of the row inside the document's run array
    uint32 style;      // the row's face style word, as the layout measured it
    int32 origin;      // content x: x0 + margin + 6 + indent
    int32 pen;
    bool reordered;    // order holds the visual order
    uint16 order[RUN_ORDER_MAX];  // logical index of the run at each visual position
};

// Starts a walk over the row's runs for a view whose left edge is at x0.
void run_cursor_init(RunCursor *cursor, const Document *doc, const Row *row, int32 x0);
// Fills the next run's place and advances the pen past it; 0 at the end.
int run_cursor_next(RunCursor *cursor, RunPlace *place);
// Width of the first n bytes (logical order) of a text run's place.
int32 run_place_prefix(const Document *doc, const RunPlace *place, uint32 n);
// The character boundary of the place's text at or after pos (up to limit).
uint32 run_place_snap(const RunPlace *place, uint32 limit, uint32 pos);
// Smallest character boundary b in (0, limit] whose prefix width passes the
// test (width > target, or >= target when or_equal); limit + 1 when none.
// Prefix widths grow with the prefix: a binary search, O(log n) measurements.
uint32 run_place_first_passing(const Document *doc, const RunPlace *place, uint32 limit,
                               int32 target, bool or_equal);
// x of the logical byte offset n of a text run's place, from its text origin
// (pen + shift): the prefix width, or the width less it right to left.
int32 run_place_x(const Document *doc, const RunPlace *place, uint32 n);
// Logical byte range [*a, *b) of the character under x (from the text origin);
// x left or right of the run gives its visual first or last character. False
// for an empty run.
bool run_place_char_at(const Document *doc, const RunPlace *place, int32 x, uint32 *a,
                       uint32 *b);

// Runs of the row that lie inside the document's run array.
uint32 row_run_count(const Document *doc, const Row *row);
// The bytes of a run (message or extra text); null, length 0 for a break or
// a range outside its source.
const char *row_run_text(const Document *doc, const Row *row, const Run *run, uint32 *length);

// Right-to-left rows mirror their frame (quote bars, list markers, the text's
// inset) about the middle of the content box: x0 + margin + 6 to the content
// width right of it. The mirror of x, for a view whose left edge is at x0.
int32 content_mirror(const Document *doc, int32 x0, int32 x);
inline bool row_is_rtl(const Row *row) { return (row->line_flags & LF_RTL) != 0; }

// ---- Lists ------------------------------------------------------------------------

// One list level's indent: 1.5 line heights, in bitmap mode at least the
// width of "00. " in the body face. List items are indented by it and their
// markers placed with it.
int32 list_unit(const Document *doc);

// ---- Code rows ----------------------------------------------------------------------

// Left edge of a code row's or code header's background for a view whose
// left edge is at x0: margin + indent, or right of its quote bars when they
// reach further.
int32 code_left(const Document *doc, const Row *row, int32 x0);
// x of column 0 of a code row's text (view left edge at 0).
int32 code_origin(const Document *doc, const Row *row);
// x of a column of a code row whose text starts at origin.
int32 code_column_x(const Document *doc, int32 origin, uint32 column);
// The text piece of a code row; null, length 0 when it lies outside its message.
const char *row_piece(const Document *doc, const Row *row, uint32 *length);

// ---- The Copy button -------------------------------------------------------------------

// Non-zero for the rows that carry a Copy button: a code header, or the first
// row of an indented code block.
int row_has_copy_button(const Row *row);
// Width of the wider copy label ("Copy", "Copied ✓") in the body face.
int32 copy_button_width(const Document *doc);
// x where a copy label of width label_width starts, for a view whose right
// edge is at right.
int32 copy_label_x(int32 right, int32 label_width);
// Non-zero when x (from the view's left edge) lies on the copy button of a
// view of the given width; button_width as copy_button_width answers it.
int copy_button_hit(int32 view_width, int32 button_width, int32 x);
