// The one walk over a rich or table row's runs: each run's face, pen, text x,
// width and end as the painter draws it. The painter, the hit test and the
// search all place runs through it, so hit-test geometry matches the glyphs.
#pragma once

#include "document/model.h"
#include "exec/types.h"

constexpr int32 RUN_CONTENT_INSET = 6;  // rich and table content starts this far right of the margin
constexpr int32 RUN_BOX_PADDING = 2;    // code and key-cap text sits this far inside its box, each side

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
    int kind;          // RUN_PLACE_*
};

// Walks the runs of a rich or table row in order.
struct RunCursor {
    Document *doc;
    const Row *row;
    uint32 next;       // index within the row of the next run
    uint32 count;      // runs of the row inside the document's run array
    uint32 style;      // the row's face style word, as the layout measured it
    int32 origin;      // content x: x0 + margin + 6 + indent
    int32 pen;
};

// Starts a walk over the row's runs for a view whose left edge is at x0.
void run_cursor_init(RunCursor *cursor, Document *doc, const Row *row, int32 x0);
// Fills the next run's place and advances the pen past it; 0 at the end.
int run_cursor_next(RunCursor *cursor, RunPlace *place);
// Width of the first n bytes of a text run's place.
int32 run_place_prefix(Document *doc, const RunPlace *place, uint32 n);

// Runs of the row that lie inside the document's run array.
uint32 row_run_count(const Document *doc, const Row *row);
// The bytes of a run (message or extra text); null, length 0 for a break or
// a range outside its source.
const char *row_run_text(const Document *doc, const Row *row, const Run *run, uint32 *length);
