// The key list in an Fl_Browser of two columns.
#include "keyhelp.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>

#include "keys.h"

namespace {

// Shows the key table in a small window that is built at the first call and afterwards only hidden
// and shown again. Its size is worked out from the table's texts and row count. Both public
// functions share the one help pointer, which is null until then.
const int ROW_HEIGHT = 17;
const int MARGIN = 8;
const int COLUMN_GAP = 16;
const int LIST_PADDING = 16;  // the list's frame and the room it leaves at each side of a line

// The widths of the bold key column and of the longest action.
void measure_columns(int &keys, int &actions) {
    keys = actions = 0;
    // fl_width measures in the current font, so each column's font is set before its loop; the
    // keys are drawn bold.
    fl_font(FL_HELVETICA_BOLD, FL_NORMAL_SIZE);
    for (size_t i = 0; i < MDVIEW_KEY_COUNT; i++)
        keys = std::max(keys, int(fl_width(MDVIEW_KEYS[i].keys)));
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    for (size_t i = 0; i < MDVIEW_KEY_COUNT; i++)
        actions = std::max(actions, int(fl_width(MDVIEW_KEYS[i].action)));
}

class KeyHelpWindow : public Fl_Double_Window {
public:
    KeyHelpWindow(int w, int h, int key_column) : Fl_Double_Window(w, h, "Keys - mdview") {
        list_ = new Fl_Browser(MARGIN, MARGIN, w - 2 * MARGIN, h - 2 * MARGIN);
        // FLTK keeps the pointer to this array, so it must live as long as the list. The 0 ends
        // it.
        columns_[0] = key_column;
        columns_[1] = 0;
        list_->column_widths(columns_);
        list_->column_char('\t');
        list_->has_scrollbar(Fl_Browser_::VERTICAL);
        for (size_t i = 0; i < MDVIEW_KEY_COUNT; i++)
            list_->add(("@b" + std::string(MDVIEW_KEYS[i].keys) + "\t" + MDVIEW_KEYS[i].action).c_str());
        end();
        // Non-modal keeps it above the document's window, which still takes input.
        set_non_modal();
    }

    int handle(int event) override {
        // Taken here: unused keys would go on to the document's window.
        int k = Fl::event_key();
        if (event == FL_KEYBOARD && (k == FL_F + 1 || k == FL_Escape)) {
            hide();
            return 1;
        }
        return Fl_Double_Window::handle(event);
    }

private:
    Fl_Browser *list_;
    int columns_[2];
};

KeyHelpWindow *help = nullptr;

}  // namespace

void toggle_key_help(Fl_Window *owner) {
    if (!help) {
        int sx, sy, sw, sh;
        Fl::screen_work_area(sx, sy, sw, sh, owner->x(), owner->y());
        int keys, actions;
        measure_columns(keys, actions);
        // Never wider than the screen's work area.
        int w = std::min(keys + COLUMN_GAP + actions + LIST_PADDING + 2 * MARGIN, sw);
        // 21 keys give 21 * 17 + 16 + 4 = 377 pixels of height.
        help = new KeyHelpWindow(w, int(MDVIEW_KEY_COUNT) * ROW_HEIGHT + 2 * MARGIN + 4, keys + COLUMN_GAP);
    }
    if (help->shown() && help->visible()) {
        help->hide();
        return;
    }
    // Centred across the owner, with a third of the spare height above.
    help->position(owner->x() + (owner->w() - help->w()) / 2, owner->y() + (owner->h() - help->h()) / 3);
    help->show();
}

bool close_key_help() {
    if (!help || !help->shown())
        return false;
    help->hide();
    return true;
}
