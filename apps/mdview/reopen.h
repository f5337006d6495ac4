// A document opened again in place of the shown one: a new Markdown object on
// the same screen, laid out before it replaces the old one, so that the window
// never shows an empty page. Reload, zoom and open call it.
#pragma once

#include <memory>
#include <string>

#include "page.h"
#include "session.h"

enum KeepTop {
    KEEP_NOTHING,  // start at the top (another file)
    KEEP_ROW,      // the same row number, limited to the new length (reload)
    KEEP_TEXT,     // the row holding the same text (zoom)
};

struct Reopen {
    std::string path;         // Amiga path of the file
    SessionOptions options;   // font size and fonts of the new object
    PageBox box;              // display box
    int top = 0;              // the shown top row
    KeepTop keep = KEEP_NOTHING;
    Object *target = nullptr;   // ICA_TARGET for the new object
};

// On success the session is the new one, its scroll values notified to the
// target; on failure the old one stays as it was and error says why.
bool reopen_session(std::unique_ptr<Session> &session, const Reopen &r, std::string &error);
