// mdview's "-": standard input kept as a file in T:, since the class reads its
// documents from files only. main copies it before loading and removes it after.
#pragma once

#include <string>

// Copies standard input into a new file in T: and answers its host path, or ""
// with a message in error.
std::string copy_stdin_to_t(std::string &error);
// Removes the copy; "" is harmless.
void remove_stdin_copy(const std::string &host_path);
