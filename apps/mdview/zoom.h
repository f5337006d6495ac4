// The window's zoom: body text sizes in steps within the class's 6 to 64.
// The window asks for the next size and opens the document again at it.
#pragma once

#include "session.h"
#include "settings/settings.h"

// The next step from size: larger for direction > 0, smaller for < 0; the
// same size at either end.
int zoom_step(int size, int direction);
// The body size the session's object lays out with, 0 when not laid out.
int session_font_size(Session &s);
