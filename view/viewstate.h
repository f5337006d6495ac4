// The view state of one shown document: the link hotspots painting leaves
// for the pointer's hit test, the paint clip of the pass under way, and what
// the user did to the view (the row whose Copy button says "Copied ✓"). The
// viewer instance owns it beside its document and passes it to painting and
// hit-testing; the display list itself is only read.
#pragma once

#include "document/model.h"
#include "exec/types.h"

// One link's span on a painted row (x from the view's left edge).
struct LinkHotspot {
    uint32 row;
    int16 x_start;
    int16 x_end;
    uint16 link;
};

struct ViewState {
    uint32 generation;      // the layout the hotspots and the copied row belong to
    LinkHotspot *hotspots;  // of the rows painted since that layout
    uint32 hotspot_count;
    uint32 hotspot_capacity;
    int32 copied_row;       // row whose copy button shows the copied label, -1 none
    int32 paint_top;        // vertical clip of the pass under way
    int32 paint_bottom;
    int16 measuring_only;   // the pass places runs (and their hotspots) without drawing text
};

// An empty state: no hotspots, no copied row.
void view_state_init(ViewState *vs);
// Releases the hotspot table; the state is empty afterwards.
void view_state_free(ViewState *vs);
// Forgets the hotspots and the copied row when the document was laid out
// again since they were made.
void view_state_follow(ViewState *vs, const Document *doc);
