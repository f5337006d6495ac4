// In-document link targets: section anchors (by heading slug, by an HTML id
// or name attribute, numbered suffixes of repeated headings), footnote
// references and the back-references from a footnote to where it was cited,
// each resolved to a row to scroll to. Works on the laid-out rows and the
// source texts; nothing is precomputed. Used by link activation and the
// anchor handed over from another viewer.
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

// Writes the slug of text[start, end) into dest (size bytes, zero-terminated):
// tags dropped, blanks to "-", capitals to lower case, "-", "_", digits,
// letters and UTF-8 bytes kept, anything else dropped. Answers its length.
uint32 heading_slug(const char *text, uint32 start, uint32 end, char *dest, uint32 size);
