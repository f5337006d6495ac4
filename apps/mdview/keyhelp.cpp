// The key list in an Fl_Browser of two columns.
#include "keyhelp.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Double_Window.H>

#include <string>

#include "keys.h"

namespace {

const int HELP_WIDTH = 600;
const int ROW_HEIGHT = 17;
const int MARGIN = 8;
const int KEY_COLUMN = 240;

class KeyHelpWindow : public Fl_Double_Window {
public:
    explicit KeyHelpWindow(int h) : Fl_Double_Window(HELP_WIDTH, h, "Keys - mdview") {
        list_ = new Fl_Browser(MARGIN, MARGIN, HELP_WIDTH - 2 * MARGIN, h - 2 * MARGIN);
        columns_[0] = KEY_COLUMN;
        columns_[1] = 0;
        list_->column_widths(columns_);
        list_->column_char('\t');
        list_->has_scrollbar(Fl_Browser_::VERTICAL);
        for (size_t i = 0; i < MDVIEW_KEY_COUNT; i++)
            list_->add(("@b" + std::string(MDVIEW_KEYS[i].keys) + "\t" + MDVIEW_KEYS[i].action).c_str());
        end();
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
    if (!help)
        help = new KeyHelpWindow(int(MDVIEW_KEY_COUNT) * ROW_HEIGHT + 2 * MARGIN + 4);
    if (help->shown() && help->visible()) {
        help->hide();
        return;
    }
    help->position(owner->x() + (owner->w() - help->w()) / 2, owner->y() + (owner->h() - help->h()) / 3);
    help->show();
}

bool close_key_help() {
    if (!help || !help->shown())
        return false;
    help->hide();
    return true;
}
