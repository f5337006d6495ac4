// mdview's window. The page is painted by CMD_RENDER into the worker's bitmap
// and shown as it is; a resize lays the document out again at the new size.
#include "window.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scrollbar.H>

#include <algorithm>
#include <cstdio>
#include <string>

#include "dos/dos.h"
#include "host/window/window.h"
#include "session.h"

namespace {

const int SCROLLBAR_WIDTH = 16;
const int WHEEL_ROWS = 3;  // rows per wheel step

class DocumentWindow : public Fl_Double_Window {
public:
    DocumentWindow(ViewerInstance *vi, Screen *screen, int w, int h, const char *title)
        : Fl_Double_Window(w, h, title), vi_(vi), screen_(screen) {
        view_ = new host::BitmapView(0, 0, w - SCROLLBAR_WIDTH, h);
        scrollbar_ = new Fl_Scrollbar(w - SCROLLBAR_WIDTH, 0, SCROLLBAR_WIDTH, h);
        scrollbar_->clear_visible_focus();  // the keys belong to the window
        scrollbar_->linesize(1);
        scrollbar_->callback(scrolled, this);
        end();
        resizable(view_);
        size_range(SCROLLBAR_WIDTH + 1, 1);
        lay_out();
    }

    void resize(int x, int y, int w, int h) override {
        bool sized = w != this->w() || h != this->h();
        Fl_Double_Window::resize(x, y, w, h);
        if (sized)
            lay_out();
    }

    int handle(int event) override {
        switch (event) {
        case FL_KEYBOARD:
        case FL_SHORTCUT:
            if (key(Fl::event_key()))
                return 1;
            break;
        case FL_MOUSEWHEEL:
            scroll_to(top_ + Fl::event_dy() * WHEEL_ROWS);
            return 1;
        }
        return Fl_Double_Window::handle(event);
    }

private:
    static void scrolled(Fl_Widget *, void *data) {
        auto *self = static_cast<DocumentWindow *>(data);
        self->scroll_to(self->scrollbar_->value());
    }

    int line_height() const { return vi_->fonts.line_height > 0 ? vi_->fonts.line_height : 8; }
    int visible_rows() const { return view_->h() / line_height(); }
    int total_rows() const { return (int)vi_->doc.row_count; }

    bool key(int k) {
        int page = std::max(1, visible_rows());
        if (k == FL_Escape || (k == 'q' && Fl::event_state(FL_CTRL)))
            hide();
        else if (k == FL_Up)
            scroll_to(top_ - 1);
        else if (k == FL_Down)
            scroll_to(top_ + 1);
        else if (k == FL_Page_Up)
            scroll_to(top_ - page);
        else if (k == FL_Page_Down || k == ' ')
            scroll_to(top_ + page);
        else if (k == FL_Home)
            scroll_to(0);
        else if (k == FL_End)
            scroll_to(total_rows());
        else
            return false;
        return true;
    }

    // Lays the document out for the page's size, then shows the page.
    void lay_out() {
        worker_call(vi_, CMD_LAYOUT, view_->w(), view_->h(), (intptr_t)screen_);
        scroll_to(top_, true);
    }

    // Limits the top row to the document as a scroller does, paints the page
    // from there and shows it.
    void scroll_to(int top, bool repaint = false) {
        int rows = total_rows();
        int visible = visible_rows();
        top = std::max(0, std::min(top, visible < rows ? rows - visible : 0));
        scrollbar_->value(top, visible, 0, rows);
        if (top == top_ && !repaint && vi_->rendered)
            return;
        top_ = top;
        worker_call(vi_, CMD_RENDER, top);
        view_->bitmap(vi_->rendered ? vi_->bitmap : nullptr);
        view_->redraw();
    }

    ViewerInstance *vi_;
    Screen *screen_;
    host::BitmapView *view_;
    Fl_Scrollbar *scrollbar_;
    int top_ = 0;
};

}  // namespace

int show_window(DocumentSource &source, const WindowOptions &o) {
    if (o.bitmap)
        source.settings.ttf = 0;
    if (o.font_size)
        source.settings.font_size = o.font_size;

    Screen *screen = host::open_window_screen(o.width, o.height);
    if (!screen) {
        fputs("mdview: not enough memory for the window's screen\n", stderr);
        return 1;
    }
    ViewerInstance *vi = start_viewer(source);
    if (!vi) {
        host::close_window_screen(screen);
        return 1;
    }
    std::string title = std::string(IDOS->FilePart(source.path.c_str())) + " - mdview";
    {
        DocumentWindow window(vi, screen, o.width, o.height, title.c_str());
        window.show();
        Fl::run();
    }
    stop_viewer(vi);
    host::close_window_screen(screen);
    return 0;
}
