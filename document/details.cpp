// Queries of the document's toggled-details set.
#include "document/details.h"

// Searches the toggled set in order and answers toggled_count for a missing key, which
// details_toggled uses as its test for membership.
uint32 details_key_index(const Document *doc, const Message *message, uint32 offset) {
    for (uint32 i = 0; i < doc->toggled_count; i++)
        if (doc->toggled[i].message == message && doc->toggled[i].offset == offset)
            return i;
    return doc->toggled_count;
}

int details_toggled(const Document *doc, const Message *message, uint32 offset) {
    return details_key_index(doc, message, offset) < doc->toggled_count;
}
