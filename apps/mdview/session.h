// The viewer behind mdview's picture and window: a viewer instance on the
// document with its picture store and its render worker, set up as the class
// sets up an object.
#pragma once

#include "source.h"
#include "viewer/worker.h"

// A viewer instance on the source with its worker running, or null (with a
// message on standard error) when memory ran out. Free it with stop_viewer.
ViewerInstance *start_viewer(const DocumentSource &source);
// Quits the worker and frees the instance; null is harmless.
void stop_viewer(ViewerInstance *vi);
