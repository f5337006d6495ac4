// mdview's "-": standard input kept as a file in T:, since the class reads its
// documents from files only (reload and zoom open it again). main copies it
// before loading and removes it after; so does every signal that ends mdview,
// and the first CTRL-C ends the read.
#pragma once

#include <string>

// The window's name for the document read from standard input.
constexpr const char STDIN_NAME[] = "(standard input)";

// Copies standard input into a new file in T: and answers its host path, or ""
// with a message in error.
std::string copy_stdin_to_t(std::string &error);
// Removes the copy; "" is harmless.
void remove_stdin_copy(const std::string &host_path);
