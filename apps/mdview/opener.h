// Choosing another file for the window: the desktop's file dialog on the
// document's folder (Ctrl+O), and the path of a file dropped on the window.
#pragma once

#include <string>

// The host path chosen in the dialog, "" when it was cancelled.
std::string ask_for_file(const std::string &current_host_path);
// The first local file of a drop (a text/uri-list or a plain path), "" when
// the drop names none.
std::string dropped_path(const std::string &text);
