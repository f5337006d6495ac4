// Bidirectional text: the embedding levels of a paragraph's spans by the
// Unicode Bidirectional Algorithm (GNU FriBidi), for paragraph and table cell
// layout (layout.cpp, tables.cpp). Spans are split where the level changes, so
// that every run committed from them has one level (Run::level); placement.cpp
// shows a line's runs in visual order from these levels.
#pragma once

#include "document/model.h"
#include "exec/types.h"

// Non-zero when the bytes hold a character that can be right to left (Hebrew,
// Arabic and the other right-to-left blocks, or a right-to-left control). A
// cheap scan: text without one is laid out as it always was.
int bidi_may_be_rtl(const char *text, uint32 length);

// Gives the spans [first_span, span count) of the build context their levels,
// splitting spans where the level changes; text[start, end) is the source
// their message text comes from and the document's extra text from
// extra_from on holds what they added, the two places the cheap scan looks
// at. The paragraph's direction is
// that of its first strong character (left to right when it has none).
// Answers 1 for a right-to-left paragraph. Without a right-to-left character
// the spans stay at level 0 and the paragraph is left to right; so does
// everything when memory runs out.
int bidi_assign_levels(Document *doc, const char *text, uint32 start, uint32 end,
                       uint32 extra_from, uint32 first_span);
