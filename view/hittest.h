// Hit-testing on the laid-out rows: grid points become text positions (text
// snaps to whole words, code to single characters), the text between two
// positions is rebuilt with the line structure a reader expects, a code block
// yields its text for the copy button, and the link under the pointer is read
// from the painter's hotspots. Called by the render worker (selection, copy)
// and pointer input (links); the search shares the run geometry below.
//
// Geometry follows the painter with x0 = 0: rich and table rows start their
// pen at margin + 6 + indent (a run with x >= 0 at that origin + x); code and
// key-cap runs draw their text 2 pixels in and advance by their width + 4; a
// code row's text starts at margin + max(indent, quote x + 16 x depth - 4) + 8
// and its characters sit on columns of char_width16 / 16 pixels.
#pragma once

#include "document/model.h"
#include "exec/types.h"
#include "text/strbuf.h"
#include "view/textpos.h"

// Hit test modes.
enum {
    HIT_START = 0,  // the earlier point: snaps to the start of the word under it
    HIT_END = 1,    // the later point: snaps to the end of the word under it
};

#define HIT_CONTENT_INSET 6   // rich and table content starts this far right of the margin
#define HIT_CODE_INSET 8      // code text starts this far right of the code left edge
#define HIT_BOX_SHIFT 2       // code and key-cap text is drawn this far into its box
#define HIT_BOX_EXTRA 4       // a code or key-cap run advances the pen by its width + 4
#define CODE_TAB_COLUMNS 4    // columns a tab counts in code rows
#define LIST_INDENT_SPACES 2  // copied text: spaces per list nesting level above the first

// Fills out with the position of grid row `row` (clamped to the last row) at
// x (pixels from the view's left edge) in the given mode.
void hit_test(Document *doc, uint32 row, int32 x, int mode, TextPos *out);

// Non-zero when a comes before b: by grid row, then by x.
int textpos_before(const TextPos *a, const TextPos *b);

// Appends the text between two positions to out; answers whether it grew.
int selected_text(Document *doc, const TextPos *start, const TextPos *end, StrBuf *out);

// Appends the text of the code block whose copy button is on `row` (a code
// header or an indented block's first row); 0 when the row carries none.
int code_block_text(const Document *doc, uint32 row, StrBuf *out);

// Link id under x on a grid row (a continuation row counts as its record),
// from the painter's hotspots; 0 for none.
uint16 link_at(const Document *doc, uint32 row, int32 x);

// ---- Run geometry shared with the search ----------------------------------------

// What a run is for placing.
enum {
    RUN_PLACE_TEXT = 0,
    RUN_PLACE_PICTURE = 1,  // an inline picture: one unit as wide as the picture
    RUN_PLACE_BREAK = 2,    // a hard line break: no text, skipped
};

// One run of a rich or table row as the painter places it.
struct RunPlace {
    uint32 index;      // within the row
    const Run *run;
    const char *text;  // its bytes (null, length 0 when it has none)
    uint32 length;
    uint32 face;       // face style word for measuring
    int32 pen;         // x where the run starts
    int32 shift;       // text drawn this far right of the pen
    int32 width;       // measured text width, or the picture's width
    int kind;          // RUN_PLACE_*
};

// Walks the runs of a rich or table row in order.
struct RunCursor {
    Document *doc;
    const Row *row;
    uint32 next;       // index within the row of the next run
    uint32 count;      // runs of the row inside the document's run array
    int32 origin;      // content x: margin + 6 + indent
    int32 pen;
};

// Starts a walk over the row's runs.
void run_cursor_init(RunCursor *cursor, Document *doc, const Row *row);
// Fills the next run's place and advances the pen past it; 0 at the end.
int run_cursor_next(RunCursor *cursor, RunPlace *place);

// Runs of the row that lie inside the document's run array.
uint32 row_run_count(const Document *doc, const Row *row);
// The bytes of a run (message or extra text); null, length 0 for a break or
// a range outside its source.
const char *row_run_text(const Document *doc, const Row *row, const Run *run, uint32 *length);
// The text piece of a code row; null, length 0 when it lies outside its message.
const char *row_piece(const Row *row, uint32 *length);
// x of column 0 of a code row's text.
int32 code_origin(const Document *doc, const Row *row);
// x of a column of a code row whose text starts at origin.
int32 code_column_x(const Document *doc, int32 origin, uint32 column);
