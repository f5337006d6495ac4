// The window's keys and pointer actions in one table: the F1 overlay and
// --help list it, and the manual's KEYS section says the same.
#pragma once

#include <cstddef>

struct KeyHelp {
    const char *keys;    // as the user presses them, "Ctrl+O"
    const char *action;  // what they do
};

extern const KeyHelp MDVIEW_KEYS[];
extern const size_t MDVIEW_KEY_COUNT;
