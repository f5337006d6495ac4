// Details toggling on the document's toggled-details set.
#include "view/details.h"

#include "text/ascii.h"

// The set holds message and offset pairs, and a pair's presence is the whole state, so a second
// click on the same summary removes what the first added.
int details_toggle(Document *doc, uint32 link_index) {
    if (link_index < 1 || link_index > doc->link_count)
        return 0;
    const LinkTarget *t = &doc->links[link_index - 1];
    // The sum is taken in 64 bits so that a large offset cannot wrap past the length test.
    if (t->length != DETAILS_TAG_LENGTH || !t->message || !t->message->text.data ||
        (uint64)t->offset + t->length > t->message->text.len)
        return 0;
    const char *s = t->message->text.data + t->offset;
    for (uint32 i = 0; i < DETAILS_TAG_LENGTH; i++) {
        if (ascii_lower(s[i]) != DETAILS_TAG[i])
            return 0;
    }
    uint32 i = details_key_index(doc, t->message, t->offset);
    // An index below the count means found; the last entry fills the hole, so order is not kept.
    if (i < doc->toggled_count) {
        doc->toggled[i] = doc->toggled[doc->toggled_count - 1];
        doc->toggled_count--;
        return 1;
    }
    DetailsToggle *slot = array_next(&doc->toggled, &doc->toggled_capacity, doc->toggled_count);
    if (slot) {
        slot->message = t->message;
        slot->offset = t->offset;
        doc->toggled_count++;
    }
    return 1;
}
