// The message dialog and the pictures of its kinds, drawn with FLTK.
#include "host/window/message_dialog.h"

#include "requester/requester.h"

// Shows a modal message window and blocks until it is hidden, then returns the number of the
// chosen button. The window's size comes from the measured text and the widest label, and Picture
// draws the sign beside the text. The window's user_data points at a local answer in
// show_message_dialog; choose stores the button's number there and hides the window, which ends
// the wait loop. The renaming here keeps X11's Screen and Window apart from the platform's types
// of those names.
#define Screen XScreen
#define Window XWindow
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#undef Window
#undef Screen

#include <algorithm>
#include <cstdint>
#include <memory>

namespace host {

namespace {

const int MARGIN = 12, PICTURE = 40, BUTTON_HEIGHT = 25, BUTTON_PAD = 24, MIN_BUTTON = 80;

// A round sign with a mark, or a warning triangle.
class Picture : public Fl_Widget {
public:
    Picture(int x, int y, int kind) : Fl_Widget(x, y, PICTURE, PICTURE), kind_(kind) {}

    void draw() override {
        int cx = x() + w() / 2, cy = y() + h() / 2;
        if (kind_ == REQIMAGE_WARNING) {
            fl_color(fl_rgb_color(0xE8, 0xB0, 0x10));
            fl_polygon(cx, y() + 2, x() + w() - 2, y() + h() - 4, x() + 2, y() + h() - 4);
            mark("!", FL_BLACK, 4);
            return;
        }
        Fl_Color disc = kind_ == REQIMAGE_ERROR ? fl_rgb_color(0xC8, 0x1E, 0x1E) : fl_rgb_color(0x1E, 0x5A, 0xB4);
        fl_color(disc);
        fl_pie(x() + 1, y() + 1, w() - 2, h() - 2, 0, 360);
        if (kind_ == REQIMAGE_ERROR) {
            // A white cross.
            fl_color(FL_WHITE);
            fl_line_style(FL_SOLID | FL_CAP_ROUND, 5);
            int d = w() / 5;
            fl_line(cx - d, cy - d, cx + d, cy + d);
            fl_line(cx - d, cy + d, cx + d, cy - d);
            // The line style stays set for later drawing, so the thick round pen must be put back
            // to the default.
            fl_line_style(0);
            return;
        }
        mark(kind_ == REQIMAGE_QUESTION ? "?" : "i", FL_WHITE, 0);
    }

private:
    void mark(const char *text, Fl_Color colour, int down) {
        fl_color(colour);
        fl_font(FL_HELVETICA_BOLD, 26);
        fl_draw(text, x(), y() + down, w(), h(), FL_ALIGN_CENTER);
    }
    int kind_;
};

void choose(Fl_Widget *button, void *answer) {
    Fl_Window *win = button->window();
    *static_cast<int *>(win->user_data()) = static_cast<int>(reinterpret_cast<intptr_t>(answer));
    win->hide();
}

}  // namespace

int show_message_dialog(const std::string &title, const std::string &body,
                        const std::vector<std::string> &labels, int image) {
    size_t n = labels.size();
    // fl_measure and fl_width use the current font, so it is set before either is called.
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    int text_w = 0, text_h = 0;
    fl_measure(body.c_str(), text_w, text_h, 0);
    int button_w = MIN_BUTTON;
    for (const std::string &l : labels)
        button_w = std::max(button_w, static_cast<int>(fl_width(l.c_str())) + BUTTON_PAD);
    int buttons_w = static_cast<int>(n) * (button_w + MARGIN) - MARGIN;
    // With text 200 wide and two buttons of 80, the text row needs 40 + 36 + 200 = 276 and the
    // buttons 172 + 24 = 196, so the width is 276.
    int width = std::max(PICTURE + 3 * MARGIN + text_w, buttons_w + 2 * MARGIN);
    int top_h = std::max(PICTURE, text_h);
    int height = top_h + BUTTON_HEIGHT + 3 * MARGIN;

    // Stays 0 when the window is closed without a button, the same answer as the rightmost gives.
    int answer = 0;
    Fl_Window win(width, height, title.c_str());
    win.user_data(&answer);
    Picture picture(MARGIN, MARGIN, image);
    Fl_Box text(PICTURE + 2 * MARGIN, MARGIN, text_w, top_h, body.c_str());
    text.align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    // Declared after the window, so the buttons are destroyed first and take themselves out of it;
    // otherwise the window would delete them as its children too.
    std::vector<std::unique_ptr<Fl_Button>> buttons;
    int y = top_h + 2 * MARGIN;
    // For three buttons of 80 in a width of 300, x is 12, 110 and 208, the last ending one margin
    // from the edge. A single button is centred, which also avoids dividing by zero.
    for (size_t i = 0; i < n; i++) {
        // The leftmost at the left, the rightmost at the right, the others spread between.
        int x = n == 1 ? (width - button_w) / 2
                       : MARGIN + static_cast<int>(i) * (width - 2 * MARGIN - button_w) / static_cast<int>(n - 1);
        if (i == 0)
            buttons.emplace_back(new Fl_Return_Button(x, y, button_w, BUTTON_HEIGHT));
        else
            buttons.emplace_back(new Fl_Button(x, y, button_w, BUTTON_HEIGHT));
        buttons.back()->copy_label(labels[i].c_str());
        buttons.back()->callback(choose, reinterpret_cast<void *>(static_cast<intptr_t>(i + 1 == n ? 0 : i + 1)));
    }
    win.end();
    win.callback([](Fl_Widget *w, void *) { w->hide(); });  // Escape and the close button: the rightmost
    win.set_modal();
    win.show();
    while (win.shown())
        Fl::wait();
    return answer;
}

}  // namespace host
