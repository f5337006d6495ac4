// The view state beside a shown document: hotspots, paint clip, copied row.
#include "view/viewstate.h"

#include <cstring>

#include "exec/exec.h"

void view_state_init(ViewState *vs) {
    memset(vs, 0, sizeof *vs);
    vs->copied_row = -1;
}

void view_state_free(ViewState *vs) {
    IExec->FreeVec(vs->hotspots);
    view_state_init(vs);
}

void view_state_follow(ViewState *vs, const Document *doc) {
    if (vs->generation == doc->generation)
        return;
    vs->generation = doc->generation;
    vs->hotspot_count = 0;
    vs->copied_row = -1;
}
