// The worker's interaction commands: selection from drag points, search steps,
// copying to the clipboard and folding details blocks. Called only by the
// worker's main loop (worker.cpp), on the worker's process.
#pragma once

#include "viewer/worker.h"

void command_copy_code(ViewerInstance *vi, int32 row);
void command_copy_selection(ViewerInstance *vi);
void command_toggle_details(ViewerInstance *vi, uint32 link_index);
void command_select(ViewerInstance *vi);
// The drag points at the start and the end of the document, then selected.
void command_select_all(ViewerInstance *vi);
// A search step; with `resume`, from search_from. While the rest of the
// document is still laid out it searches the rows there are without going
// round, and on a miss sets search_more and where to go on from.
void command_search(ViewerInstance *vi, uint32 direction, int32 top, bool resume);
