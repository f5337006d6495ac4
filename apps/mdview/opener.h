// The desktop's file dialog on the document's folder, for Ctrl+O.
#pragma once

#include <string>

// The host path chosen in the dialog, "" when it was cancelled.
std::string ask_for_file(const std::string &current_host_path);
