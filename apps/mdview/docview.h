// Reading the laid-out document of a session through the class's document
// view (MDM_VIEWDOCUMENT), and the text place of a row that survives a new
// layout at another width or size. Used by reload, zoom and the outline.
#pragma once

#include <cstdint>
#include <functional>

#include "session.h"

struct Document;
struct FontSet;

// Calls look with the document while it cannot change; false when the
// object was never laid out (look is not called then).
bool view_document(Session &s, const std::function<void(const Document &, const FontSet &)> &look);

// Where a row's text starts: the message's place in the document and the
// byte offset in it.
struct TextPlace {
    uint32_t message = 0;
    uint32_t offset = 0;
};

// The place of the first row at or after row that shows source text.
TextPlace place_of_row(const Document &doc, int row);
// The row holding the place: the last one whose text starts at or before it.
int row_of_place(const Document &doc, const TextPlace &place);
