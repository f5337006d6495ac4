// What was dropped on the window: the first local file of a text/uri-list (or
// a plain path). The window's drop handling calls it with the drop's text.
#pragma once

#include <string>

// "" when the drop names no local file.
std::string dropped_path(const std::string &text);
