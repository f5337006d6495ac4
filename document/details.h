// The toggled-details set of a document: which details blocks the user flipped
// (key: message and offset of the block's "<details" tag). The builder asks it
// when it opens or closes a block; view/details.h changes it on a click.
#pragma once

#include "document/model.h"
#include "exec/types.h"

// Target text of a details summary link.
constexpr char DETAILS_TAG[] = "<details";
constexpr uint32 DETAILS_TAG_LENGTH = 8;

// Index of the key in the set, or the set's count when it is not there.
uint32 details_key_index(const Document *doc, const Message *message, uint32 offset);

// Non-zero when the key (message, offset of the tag) is in the toggled set.
int details_toggled(const Document *doc, const Message *message, uint32 offset);
