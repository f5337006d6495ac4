// requester.class's host side: the provider that shows a requester (a dialog
// of the window host, or the headless one that takes scripted answers) and the
// record of one requester as the provider sees it. Internal to platform/.
#pragma once

#include "requester/requester.h"

#include <string>
#include <vector>

namespace requester_host {

struct Request {
    int type = 0;                      // REQTYPE_*
    int image = REQIMAGE_DEFAULT;      // REQIMAGE_*
    std::string title, body;           // body formatted with the REQ_VarArgs
    std::vector<std::string> gadgets;  // labels from the left, key marks removed
    std::vector<std::string> marked;   // the same labels with "_" before a key letter
    std::string text;                  // string requester: initial text, then the answer
    size_t max_chars = 0;
    bool allow_empty = true;
    bool return_confirms = false;
    bool select_text = false;          // the initial text starts selected
};

// Answers 1, 2, ... from the left, 0 for the rightmost gadget, and sets text.
typedef int (*Provider)(Request &request);
void set_provider(Provider provider);  // null: the headless one

}  // namespace requester_host
