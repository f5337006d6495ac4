// The search triggers and the short-lived search process: DTM_TRIGGER starts
// one process per request (never two at a time), which asks for the text in a
// string requester when needed, runs one search step through MDM_SEARCH and
// reports a miss. Called by the class dispatcher.
#pragma once

#include "datatypes/datatypes.h"
#include "viewer/worker.h"

#define SEARCH_PROCESS_NAME "markdown.datatype search"
#define SEARCH_PROCESS_STACK 32768
#define SEARCH_TEXT_SIZE 256  // search_text, terminator included

// DTM_TRIGGER for STM_SEARCH, STM_SEARCH_NEXT and STM_SEARCH_PREV; other
// functions go to the superclass.
uintptr_t viewer_trigger(IClass *cl, Object *o, dtTrigger *msg);
