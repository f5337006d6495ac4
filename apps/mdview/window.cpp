// mdview's window, a datatypes client: the Markdown object lives in a window
// record over the screen the window shows, its box inset by the page's
// margins. Layouts run on the datatypes layout process; the object's
// notifications (through its ICA_TARGET) keep the scroller in step, ask for
// the page to be drawn again and tell of the object's own jumps for the jump
// list. The pointer over a link shows its target in the status line.
#include "window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scrollbar.H>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "comforts.h"
#include "host/window/dialogs.h"
#include "host/host.h"
#include "host/window/window.h"
#include "jumps.h"
#include "menu.h"
#include "pointer.h"
#include "session.h"
#include "status.h"
#include "utility/utility.h"
#include "viewer/class.h"
#include "winsize.h"

namespace {

const int SCROLLBAR_WIDTH = 16;
const int MIN_THUMB = 24;  // pixels: the scroller's thumb of a long document
const int WHEEL_ROWS = 3;  // rows per wheel step
const int BACK_BUTTON = 8, FORWARD_BUTTON = 9;  // X's side buttons of a mouse
const int STATUS_PAD = 4;  // pixels around the status line's text

// The scroll values the object last notified, written on whichever process
// sent the notification.
struct ScrollValues {
    std::atomic<int> top{0}, total{0}, visible{0};
    std::atomic<int> jumped_from{-1};  // the object's last jump not yet recorded
};

class DocumentWindow;

// Instance data of the notification target's class.
struct TargetData {
    ScrollValues *values;
    DocumentWindow *window;
};

void synced(void *window);

uintptr_t target_dispatch(Hook *hook, APTR object, APTR message) {
    auto *cl = reinterpret_cast<IClass *>(hook);
    auto *msg = static_cast<Msg>(message);
    if (msg->MethodID != OM_UPDATE)
        return DoSuperMethodA(cl, static_cast<Object *>(object), msg);
    auto *d = static_cast<TargetData *>(INST_DATA(cl, static_cast<Object *>(object)));
    const TagItem *state = reinterpret_cast<opUpdate *>(msg)->opu_AttrList;
    bool sync = false;
    while (const TagItem *t = IUtility->NextTagItem(&state)) {
        int v = int(intptr_t(t->ti_Data));
        switch (t->ti_Tag) {
        case DTA_TopVert: d->values->top = v; break;
        case DTA_TotalVert: d->values->total = v; break;
        case DTA_VisibleVert: d->values->visible = v; break;
        case MDA_JumpFrom: d->values->jumped_from = v; break;
        case DTA_Sync: sync = sync || v; break;
        default: break;
        }
    }
    if (sync && d->window)
        Fl::awake(synced, d->window);
    return 0;
}

class DocumentWindow : public Fl_Double_Window, public ComfortsHost {
public:
    DocumentWindow(std::unique_ptr<Session> &session, Screen *screen, int w, int h, const PageStyle &style)
        : Fl_Double_Window(w, h), session_(session), screen_(screen), menu_(session), style_(style) {
        view_ = new host::BitmapView(0, 0, w - SCROLLBAR_WIDTH, h);
        scrollbar_ = new Fl_Scrollbar(w - SCROLLBAR_WIDTH, 0, SCROLLBAR_WIDTH, h);
        scrollbar_->clear_visible_focus();  // the keys belong to the window
        scrollbar_->linesize(1);
        scrollbar_->callback(scrolled, this);
        status_box_ = new Fl_Box(0, 0, 0, 0);
        status_box_->box(FL_BORDER_BOX);
        status_box_->color(fl_rgb_color(0xEE, 0xF0, 0xF3));
        status_box_->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP);
        status_box_->hide();
        end();
        resizable(view_);
        size_range(SCROLLBAR_WIDTH + 1, 1);
        view_->bitmap(screen->RastPort.BitMap);
    }

    ScrollValues values;
    WindowPointer pointer;
    Comforts *comforts = nullptr;
    void add_command(const char *label, int shortcut, std::function<void()> run,
                     std::function<bool()> active = nullptr, bool divider = false) {
        menu_.add_command(label, shortcut, std::move(run), std::move(active), divider);
    }
    void go_back() {
        int row;
        if (jumps_.back(top_, row))
            scroll_to(row);
    }
    void go_forward() {
        int row;
        if (jumps_.forward(top_, row))
            scroll_to(row);
    }
    bool can_back() const { return jumps_.can_back(); }
    bool can_forward() const { return jumps_.can_forward(); }

    // On the input handler after each pointer event, or on whichever process drew into
    // the window through a gadget rastport: the page in the screen changed.
    static void page_changed(void *data) { Fl::awake(redraw_view, data); }

    Fl_Window *window() override { return this; }
    PageBox page_box(int font_size) override { return ::page_box(view_->w(), view_->h(), font_size, style_); }
    int top_row() override { return top_; }
    void jump_to(int row) override {
        if (row != top_)
            jumps_.jumped(top_);
        scroll_to(row);
    }
    // Pointer input goes to one object: stopped while the document is replaced.
    void replacing() override {
        pointer.stop();
        show_status(false);
    }
    void replaced(Session &session, const PageBox &box, bool rows_renumbered) override {
        if (rows_renumbered)
            jumps_.clear();
        place(box);
        pointer.start(session, page_changed, this);
    }

    // Starts a layout for the view's size; the object notifies when it is done.
    void lay_out() {
        show_status(false);
        PageBox box = page_box(comforts->font_size());
        place(box);
        session_place(*session_, box.left, box.top, box.width, box.height);
        gpLayout msg = {GM_LAYOUT, nullptr, 0};
        IDataTypes->DoDTMethodA(session_->object, &session_->window, nullptr, reinterpret_cast<Msg>(&msg));
    }

    // After a layout or a scroll from the object: the scroller follows, the page is drawn.
    void show_synced() {
        bool grew = values.total > shown_total_;
        shown_total_ = values.total;
        if (follow_end_ && grew) {  // End while the rest was laid out: the end of the whole
            scroll_to(values.total);
            follow_end_ = true;
            return;
        }
        int top = values.top;
        int from = values.jumped_from.exchange(-1);
        if (from >= 0 && from != top)
            jumps_.jumped(from);
        set_scroller(top, values.visible, values.total);
        top_ = top;
        draw_page();
        show_status(true);  // the rows under the pointer may have changed
    }

    // The status line lies over the page: drawn again whenever the page is.
    void draw() override {
        Fl_Double_Window::draw();
        if (status_box_->visible())
            draw_child(*status_box_);
    }

    void resize(int x, int y, int w, int h) override {
        bool sized = w != this->w() || h != this->h();
        Fl_Double_Window::resize(x, y, w, h);
        if (sized)
            lay_out();
    }

    int handle(int event) override {
        if (event == FL_PUSH && (Fl::event_button() == BACK_BUTTON || Fl::event_button() == FORWARD_BUTTON)) {
            Fl::event_button() == BACK_BUTTON ? go_back() : go_forward();
            return 1;
        }
        if (menu_.handle(event))
            return 1;
        switch (event) {
        case FL_ENTER:
        case FL_MOVE:
            pointer_x_ = Fl::event_x();
            pointer_y_ = Fl::event_y();
            show_status(true);
            Fl_Double_Window::handle(event);
            return 1;  // the moves keep coming to the window
        case FL_LEAVE:
            pointer_x_ = -1;
            show_status(false);
            break;
        case FL_KEYBOARD:
        case FL_SHORTCUT:
            if (comforts->key(Fl::event_key(), Fl::event_state()) || key(Fl::event_key()))
                return 1;
            break;
        case FL_MOUSEWHEEL:
            if (!comforts->wheel(Fl::event_dy(), Fl::event_state()))
                scroll_to(top_ + Fl::event_dy() * WHEEL_ROWS);
            return 1;
        case FL_DND_ENTER:
        case FL_DND_DRAG:
            return 1;  // files may be dropped anywhere on the window
        case FL_DND_RELEASE:
            dropping_ = true;  // the drop's text follows as FL_PASTE
            return 1;
        case FL_PASTE:
            if (!dropping_)
                break;
            dropping_ = false;
            comforts->dropped(std::string(Fl::event_text(), size_t(Fl::event_length())));
            return 1;
        case FL_PUSH:
            if (!Fl::event_inside(view_))
                break;
            [[fallthrough]];
        case FL_DRAG:
        case FL_RELEASE:
            if (pointer.handle(event, Fl::event_x(), Fl::event_y()))
                return 1;
            break;
        }
        return Fl_Double_Window::handle(event);
    }

private:
    static void redraw_view(void *data) {
        auto *self = static_cast<DocumentWindow *>(data);
        self->view_->redraw();
        if (self->hover_waits_ && self->pointer.settled())
            self->show_status(true);
    }

    static void scrolled(Fl_Widget *, void *data) {
        auto *self = static_cast<DocumentWindow *>(data);
        self->scroll_to(self->scrollbar_->value());
    }

    bool key(int k) {
        int page = std::max(1, int(values.visible) - 1);  // the last row stays in sight
        bool alt = Fl::event_state(FL_ALT), shift = Fl::event_state(FL_SHIFT);
        if (k == FL_Escape || (k == 'q' && Fl::event_state(FL_CTRL)))
            hide();
        else if (k == 'c' && Fl::event_state(FL_CTRL))
            pointer.copy();
        else if ((alt && k == FL_Left) || k == FL_BackSpace)
            go_back();
        else if (alt && k == FL_Right)
            go_forward();
        else if (k == FL_Up)
            scroll_to(top_ - 1);
        else if (k == FL_Down)
            scroll_to(top_ + 1);
        else if (k == FL_Page_Up || (k == ' ' && shift))
            scroll_to(top_ - page);
        else if (k == FL_Page_Down || k == ' ')
            scroll_to(top_ + page);
        else if (k == FL_Home)
            jump_to(0);
        else if (k == FL_End) {
            int end = std::max(0, values.total - values.visible);
            if (end != top_)
                jumps_.jumped(top_);
            scroll_to(values.total);
            follow_end_ = true;
        } else
            return false;
        return true;
    }

    // The status text at the bottom left of the view, as wide as it needs.
    void show_status_line() {
        view_->redraw();
        if (status_.text().empty()) {
            status_box_->hide();
            return;
        }
        std::string label;  // "@" would start one of FLTK's symbols
        for (char c : status_.text())
            label += c == '@' ? std::string("@@") : std::string(1, c);
        status_box_->copy_label(label.c_str());
        int w = 0, h = 0;
        status_box_->measure_label(w, h);
        w = std::min(w + 2 * STATUS_PAD, view_->w());
        h += 2 * STATUS_PAD;
        status_box_->resize(view_->x(), view_->y() + view_->h() - h, w, h);
        status_box_->show();
    }

    // The box in the view, the rest of the view in the page's colour.
    void place(const PageBox &box) {
        box_ = box;
        fill_margins(screen_, &screen_->RastPort, view_->w(), view_->h(), box,
                     uint32(session_attr(*session_, MDA_PageColour)));
        view_->redraw();
    }

    // The status line and the pointer's shape for the link under the pointer,
    // or none (hover false: a layout or another document is coming). While
    // the pointer's events are still on their way to the object the question
    // waits for them, and is asked when the handler has taken them.
    void show_status(bool hover) {
        hover_waits_ = hover && !pointer.settled();
        if (hover_waits_)
            return;
        bool inside = hover && pointer_x_ >= 0 &&
                      pointer_x_ < view_->x() + view_->w() && pointer_y_ < view_->y() + view_->h();
        bool changed = inside && session_->object ? status_.hover(*session_, pointer_x_ - box_.left, pointer_y_ - box_.top)
                                                  : status_.clear();
        if (changed)
            show_status_line();
        if (status_.over_link() != hand_) {
            hand_ = status_.over_link();
            cursor(hand_ ? FL_CURSOR_HAND : FL_CURSOR_DEFAULT);
        }
    }

    // Limits the top row to the document as a scroller does; the object draws
    // the page from there into the window's rastport.
    void scroll_to(int top) {
        follow_end_ = false;
        int rows = values.total, visible = values.visible;
        top = std::max(0, std::min(top, visible < rows ? rows - visible : 0));
        set_scroller(top, visible, rows);
        if (top == top_)
            return;
        top_ = top;
        values.top = top;
        session_show(*session_, top);
        view_->redraw();
        show_status(true);
    }

    // FLTK would shrink the thumb to half the scroller's width, into the arrows' look.
    void set_scroller(int top, int visible, int total) {
        scrollbar_->value(top, visible, 0, total);
        int track = scrollbar_->h() - 2 * scrollbar_->w();  // less the two arrows
        if (track > 2 * MIN_THUMB && scrollbar_->slider_size() * track < MIN_THUMB)
            scrollbar_->slider_size(double(MIN_THUMB) / track);
    }

    void draw_page() {
        RastPort *rp = session_->window.RPort;
        gpRender msg = {GM_RENDER, nullptr, rp, GREDRAW_REDRAW};
        IDataTypes->DoDTMethodA(session_->object, &session_->window, nullptr, reinterpret_cast<Msg>(&msg));
        view_->redraw();
    }

    std::unique_ptr<Session> &session_;
    Screen *screen_;
    host::BitmapView *view_;
    Fl_Scrollbar *scrollbar_;
    TriggerMenu menu_;
    PageStyle style_;
    PageBox box_;
    JumpList jumps_;
    LinkStatus status_;
    Fl_Box *status_box_;
    int pointer_x_ = -1, pointer_y_ = -1;  // in the window, x -1 when outside
    bool hand_ = false;
    bool hover_waits_ = false;  // the link under the pointer is asked once the pointer settles
    int top_ = 0;
    int shown_total_ = 0;      // the document's rows when last synced
    bool follow_end_ = false;  // End was the last scroll: stay at the end as rows come
    bool dropping_ = false;
};

void synced(void *window) { static_cast<DocumentWindow *>(window)->show_synced(); }

}  // namespace

int show_window(DocumentSource &source, const WindowOptions &o) {
    Fl::lock();  // notifications arrive from the layout and download processes
    int screen_w = std::max(o.width, Fl::w()), screen_h = std::max(o.height, Fl::h());
    Screen *screen = host::open_window_screen(screen_w, screen_h);
    if (!screen) {
        fputs("mdview: not enough memory for the window's screen\n", stderr);
        return 1;
    }
    auto session = std::make_unique<Session>();
    SessionOptions so;
    so.bitmap = o.bitmap;
    so.font_size = o.font_size;
    so.anchor = source.anchor;
    std::string error;
    if (!session_open(*session, source.path, screen, std::max(1, o.width - SCROLLBAR_WIDTH), o.height, so, error)) {
        fprintf(stderr, "mdview: %s\n", error.c_str());
        host::close_window_screen(screen);
        return 1;
    }
    IClass *target_class = IIntuition->MakeClass(nullptr, "rootclass", nullptr, sizeof(TargetData), 0);
    Object *target = nullptr;
    if (target_class) {
        target_class->cl_Dispatcher.h_Entry = target_dispatch;
        target = IIntuition->NewObject(target_class, nullptr, TAG_END);
    }
    if (!target) {
        fputs("mdview: not enough memory for the window\n", stderr);
        session_close(*session);
        IIntuition->FreeClass(target_class);
        host::close_window_screen(screen);
        return 1;
    }
    {
        DocumentWindow window(session, screen, o.width, o.height, o.page);
        Comforts comforts(window, session, source, o.name, so, target);
        window.comforts = &comforts;
        window.add_command("Go to heading...", FL_CTRL + 'g', [&comforts] { comforts.outline(); }, nullptr, true);
        window.add_command("Back", FL_ALT + FL_Left, [&window] { window.go_back(); },
                           [&window] { return window.can_back(); });
        window.add_command("Forward", FL_ALT + FL_Right, [&window] { window.go_forward(); },
                           [&window] { return window.can_forward(); }, true);
        window.add_command("Copy", FL_CTRL + 'c', [&window] { window.pointer.copy(); },
                           [&window] { return window.pointer.has_selection(); });
        window.add_command("Select all", FL_CTRL + 'a', [&window] { window.pointer.select_all(); });
        window.copy_label(comforts.title().c_str());
        auto *data = static_cast<TargetData *>(INST_DATA(target_class, target));
        data->values = &window.values;
        data->window = &window;
        IIntuition->SetAttrs(session->object, ICA_TARGET, target, TAG_END);
        window.pointer.start(*session, DocumentWindow::page_changed, &window);
        // The object also draws from its own processes (a search hit, a Copy
        // button's label) through a gadget rastport: show that too.
        host::set_window_drawn_hook([](void *, void *w) { DocumentWindow::page_changed(w); }, &window);
        window.lay_out();
        {
            // Requesters as dialogs while the window runs; none left waiting after.
            host::MainThreadDialogs dialogs;
            window.show();
            while (window.shown())  // not Fl::run: the key list may still be open
                Fl::wait();
        }
        window.pointer.stop();
        host::set_window_drawn_hook(nullptr, nullptr);
        save_window_size(window.w(), window.h());
        // No more notifications into the window once it is gone.
        IIntuition->SetAttrs(session->object, ICA_TARGET, 0, TAG_END);
        session_close(*session);
    }
    IIntuition->DisposeObject(target);
    IIntuition->FreeClass(target_class);
    host::close_window_screen(screen);
    return 0;
}
