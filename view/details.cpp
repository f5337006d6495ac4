// Details toggling on the viewer's toggled-details set.
#include "view/details.h"

// Turns the link's message and offset into a key, then removes that key from the set if found or
// appends it if not.
int details_toggle(const Document *doc, DetailsSet *set, uint32 link_index) {
    if (link_kind(doc, link_index) != LINK_DETAILS)
        return 0;
    const LinkTarget *t = &doc->links[link_index - 1];
    uint32 i = details_key_index(set, t->message, t->offset);
    if (i < set->count) {
        // The last key fills the gap, so order is not kept: removing A from A, B, C leaves C, B.
        set->keys[i] = set->keys[set->count - 1];
        set->count--;
        return 1;
    }
    DetailsToggle *slot = array_next(&set->keys, &set->capacity, set->count);
    if (slot) {
        slot->message = t->message;
        slot->offset = t->offset;
        set->count++;
    }
    return 1;
}
