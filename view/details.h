// Details toggling: a details block's summary line is a link whose target is
// the block's "<details" tag; clicking it flips the block's key in the
// viewer's toggled-details set (document/details.h), which survives every
// rebuild and which the builder consults (open = the tag's " open" attribute
// XOR the key is in the set). Called by the render worker, which rebuilds when
// a change is reported.
#pragma once

#include "document/details.h"
#include "document/model.h"
#include "exec/types.h"

// Flips the block of the 1-based link index in the toggled set. 1 when the
// link is a details summary (the document must be rebuilt, also when memory
// ran out to record it), 0 otherwise.
int details_toggle(const Document *doc, DetailsSet *set, uint32 link_index);
