// The toggled-details set.
#include "document/details.h"

#include "exec/exec.h"

uint32 details_key_index(const DetailsSet *set, const Message *message, uint32 offset) {
    // Both parts must match, since blocks in different messages can share an offset.
    for (uint32 i = 0; i < set->count; i++)
        if (set->keys[i].message == message && set->keys[i].offset == offset)
            return i;
    return set->count;
}

int details_toggled(const Document *doc, const Message *message, uint32 offset) {
    const DetailsSet *set = doc->toggled;
    // A null set counts as nothing toggled; an index equal to count means the key was not found.
    return set && details_key_index(set, message, offset) < set->count;
}

void details_set_free(DetailsSet *set) {
    IExec->FreeVec(set->keys);
    set->keys = nullptr;
    set->count = set->capacity = 0;
}
