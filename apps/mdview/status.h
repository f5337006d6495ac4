// The status line at the bottom of the window: where the link under the
// pointer leads, asked of the object (MDM_LINKAT) as the pointer moves, shown
// as browsers show it: the address, the file path, "#anchor", or
// "program: NAME" for a link that starts a program. Used by window.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "session.h"

// The status text of an MDLINK_ kind and the object's text ("" for none).
std::string link_status_text(uint32_t kind, const std::string &text);

class LinkStatus {
public:
    // The pointer at (x, y) of the object's box; true when the text changed.
    bool hover(Session &s, int x, int y);
    // No link any more (the pointer left, a layout or another document began);
    // true when the text changed.
    bool clear();
    bool over_link() const { return link_ != 0; }
    const std::string &text() const { return text_; }

private:
    bool show(const std::string &text);

    uint32_t link_ = 0;  // the object's number of the link shown
    std::string text_;
};
