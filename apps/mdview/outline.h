// The outline (Ctrl+G): the document's headings, as the object lists them
// (MDM_HEADINGS), in a "Go to" list, indented by level.
// The window lists, lets the user choose, and scrolls to the heading's row.
#pragma once

#include <string>
#include <vector>

#include "session.h"

class Fl_Window;

struct Heading {
    int level;         // 1 to 6
    std::string text;  // as shown
    std::string slug;  // the anchor name a link to it uses
    int row;           // its first row in this layout
};

std::vector<Heading> list_headings(Session &s);
// The row of the heading of that anchor name in the session now (the
// document may have been reloaded); its own row when there is none.
int heading_row(Session &s, const Heading &heading);
// Shows the list over the owner until one is chosen (Enter, double click):
// its index, or -1 when the list is closed (Escape). The document may be
// reloaded meanwhile: look the heading up in the session shown then.
int choose_heading(Fl_Window *owner, const std::vector<Heading> &headings);
