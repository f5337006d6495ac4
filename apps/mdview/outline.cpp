// The headings the object lists, and the list window.
#include "outline.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>

#include <algorithm>

#include "viewer/class.h"

namespace {

const int LIST_WIDTH = 420;
const int LIST_ROW_HEIGHT = 18;
const int LIST_ROWS_MAX = 24;
const int MARGIN = 8;
const char INDENT[] = "    ";  // per level below the first

// Called once for each heading, with the vector from list_headings in h_Data. The texts are copied
// into strings, so the list stays valid when the object is disposed of.
uintptr_t add_heading(Hook *hook, APTR heading, APTR) {
    auto *list = static_cast<std::vector<Heading> *>(hook->h_Data);
    auto *h = static_cast<const mdHeading *>(heading);
    list->push_back({int(h->mdh_Level), h->mdh_Text, h->mdh_Anchor, int(h->mdh_Row)});
    return 0;
}

// Enter chooses as a double click does; Escape closes the list (taken here so
// that it does not go on to the document's window).
class HeadingList : public Fl_Hold_Browser {
public:
    using Fl_Hold_Browser::Fl_Hold_Browser;
    // Hiding the window is what ends the wait loop in choose_heading, so chosen must be set first.
    // Other keys, such as the arrows, go on to the browser.
    int handle(int event) override {
        int k = Fl::event_key();
        if (event == FL_KEYBOARD && (k == FL_Enter || k == FL_KP_Enter || k == FL_Escape)) {
            chosen = k == FL_Escape ? 0 : value();
            window()->hide();
            return 1;
        }
        return Fl_Hold_Browser::handle(event);
    }
    // A browser line, counted from 1; 0 means nothing was chosen, which choose_heading turns into
    // -1.
    int chosen = 0;
};

void list_clicked(Fl_Widget *w, void *) {
    auto *list = static_cast<HeadingList *>(w);
    if (Fl::event_clicks() && list->value()) {
        list->chosen = list->value();
        list->window()->hide();
    }
}

}  // namespace

// The hook points at a vector on this stack frame, which holds only because the headings are
// gathered before the method call returns.
std::vector<Heading> list_headings(Session &s) {
    std::vector<Heading> headings;
    Hook hook = {{nullptr, nullptr}, add_heading, nullptr, &headings};
    mdmHeadings msg = {MDM_HEADINGS, nullptr, &hook};
    IDataTypes->DoDTMethodA(s.object, &s.window, nullptr, reinterpret_cast<Msg>(&msg));
    return headings;
}

// Where several headings share a slug, the first one's row is returned.
int heading_row(Session &s, const Heading &heading) {
    for (const Heading &now : list_headings(s))
        if (now.slug == heading.slug)
            return now.row;
    return heading.row;
}

int choose_heading(Fl_Window *owner, const std::vector<Heading> &headings) {
    if (headings.empty())
        return -1;
    int rows = std::min(int(headings.size()), LIST_ROWS_MAX);
    // Ten headings give 10 * 18 + 16 + 4 = 200 pixels; beyond 24 the height stays at 452 and the
    // list scrolls.
    int h = rows * LIST_ROW_HEIGHT + 2 * MARGIN + 4;
    Fl_Double_Window window(LIST_WIDTH, h, "Go to - mdview");
    // Created while the window is the current group, so the window owns it and deletes it on
    // return.
    auto &list = *new HeadingList(MARGIN, MARGIN, LIST_WIDTH - 2 * MARGIN, h - 2 * MARGIN);  // the window's
    list.callback(list_clicked);
    // Without FL_WHEN_NOT_CHANGED a double click on the line already selected would not reach
    // list_clicked.
    list.when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
    list.format_char(0);  // heading texts are shown as they are
    for (const Heading &heading : headings) {
        std::string line;
        // Starts at 1 so that a level 1 heading gets no indent and level 3 gets two.
        for (int l = 1; l < heading.level; l++)
            line += INDENT;
        list.add((line + heading.text).c_str());
    }
    list.value(1);
    window.end();
    window.set_modal();
    window.position(owner->x() + (owner->w() - LIST_WIDTH) / 2, owner->y() + MARGIN * 4);
    window.show();
    list.take_focus();
    while (window.shown())
        Fl::wait();
    return list.chosen - 1;
}
