// The message requester of requester.class while a ReAction window is open:
// a dialog with the requester's picture (REQIMAGE_*) beside its text and its
// gadgets in a row below. Run on the FLTK thread by the ReAction provider.
#pragma once

#include <string>
#include <vector>

namespace host {

// Texts in UTF-8, labels in FLTK's form ("&" before a key letter). Answers
// 1, 2, ... for the gadgets from the left and 0 for the rightmost, which
// Escape and the close button choose too; Return chooses the leftmost.
int show_message_dialog(const std::string &title, const std::string &body,
                        const std::vector<std::string> &labels, int image);

}  // namespace host
