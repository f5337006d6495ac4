// In-document link targets: section anchors (by heading slug, by an HTML id
// or name attribute, numbered suffixes of repeated headings), footnote
// references and the back-references from a footnote to where it was cited,
// each resolved to a row to scroll to; and the list of headings with the
// anchor names that lead to them. Works on the laid-out rows and the source
// texts; nothing is precomputed. Used by link activation, the anchor handed
// over from another viewer and the class's heading list.
#pragma once

#include "document/model.h"
#include "exec/types.h"

#define ANCHOR_NOT_LINK (-1)       // the link does not point into the document
#define ANCHOR_NOT_FOUND (-2)      // it does, but its target was not found
#define ANCHOR_SLUG_SIZE 200       // bytes a heading's slug is made in (terminator included)
#define ANCHOR_TAG_LOOKBACK 300    // bytes looked back from an attribute for its tag's "<"
#define ANCHOR_ATTR_SPACES_MAX 16  // spaces allowed on each side of an attribute's "="
#define ANCHOR_SUFFIX_DIGITS 4     // digits of a repeated heading's "-N" suffix

// Row of the target of a 1-based link index: ANCHOR_NOT_LINK or ANCHOR_NOT_FOUND.
int32 link_target_row(const Document *doc, uint32 link_index);

// Row of an anchor name (without "#") in the given message, or in every
// message when it is null; negative when not found.
int32 find_anchor(const Document *doc, const char *name, uint32 length, const Message *message);

// One heading as an outline lists it: its first row, its level (1 to 6), the
// texts of its rows (a space between rows) and the anchor name a link to it
// uses (its slug, with "-N" after the Nth earlier block of the same slug).
struct HeadingEntry {
    uint32 row;
    uint32 level;
    const char *text;
    uint32 text_length;
    const char *anchor;
    uint32 anchor_length;
};
// Called for each heading in order (the entry's texts last until it returns);
// answers 0 to stop.
typedef int (*HeadingVisit)(void *data, const HeadingEntry *heading);
// Visits the headings of the laid-out rows; answers how many it visited.
// When memory runs out the list ends early.
uint32 visit_headings(const Document *doc, HeadingVisit visit, void *data);

// Writes the slug of text[start, end) into dest (size bytes, zero-terminated):
// tags dropped, blanks to "-", capitals to lower case, "-", "_", digits,
// letters and UTF-8 bytes kept, anything else dropped. Answers its length.
uint32 heading_slug(const char *text, uint32 start, uint32 end, char *dest, uint32 size);
