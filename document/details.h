// The toggled-details set: which details blocks the user flipped (key:
// message and offset of the block's "<details" tag). The viewer owns it and
// hands it to the document as an input of every build; the builder asks it
// when it opens or closes a block, and view/details.h changes it on a click.
#pragma once

#include "document/model.h"
#include "exec/types.h"

// Target text of a details summary link (compared without case).
constexpr char DETAILS_TAG[] = "<details";
constexpr uint32 DETAILS_TAG_LENGTH = 8;

// Key of a details block whose open state the user flipped.
struct DetailsToggle {
    Message *message;
    uint32 offset;  // of the "<details" tag in the message text
};

struct DetailsSet {
    DetailsToggle *keys;
    uint32 count;
    uint32 capacity;
};

// Index of the key in the set, or the set's count when it is not there.
uint32 details_key_index(const DetailsSet *set, const Message *message, uint32 offset);

// Non-zero when the key (message, offset of the tag) is in the document's
// toggled set.
int details_toggled(const Document *doc, const Message *message, uint32 offset);

// Releases the set's keys; the set is empty afterwards.
void details_set_free(DetailsSet *set);
