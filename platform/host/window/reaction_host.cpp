// The window host's ReAction provider. FLTK runs on a thread of its own while
// a ReAction window is open; the program's task hands it work and waits for
// the answer, and the widgets' callbacks post input events back to the task.
#include "host/window/reaction_host.h"

#include "host/host.h"
#include "host/window/kept_size.h"
#include "host/window/message_dialog.h"
#include "host/window/reaction_layout.h"
#include "intuition/intuition_internal.h"
#include "reaction/reaction_internal.h"
#include "requester/requester_internal.h"

#define Screen XScreen
#define Window XWindow
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Spinner.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#undef Window
#undef Screen

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace host {

using reaction_host::Child;
using reaction_host::Node;

namespace {

const int MENU_HEIGHT = 25;

// ---- The FLTK thread -------------------------------------------------------------

class UiThread {
public:
    // Runs f on the FLTK thread, starting it when needed, and waits for it;
    // false when the thread cannot be started (out of memory).
    bool run(const std::function<void()> &f) {
        if (std::this_thread::get_id() == id_) {
            f();
            return true;
        }
        if (!start())
            return false;
        auto *job = new Job{f, {}};
        std::future<void> done = job->done.get_future();
        Fl::awake(run_job, job);
        done.wait();
        return true;
    }
    // Ends the thread once no window needs it.
    void stop() {
        if (!thread_.joinable())
            return;
        quit_ = true;
        Fl::awake(static_cast<void *>(nullptr));
        thread_.join();
        id_ = std::thread::id();
    }

private:
    struct Job {
        std::function<void()> f;
        std::promise<void> done;
    };
    static void run_job(void *data) {
        auto *job = static_cast<Job *>(data);
        job->f();
        job->done.set_value();
        delete job;
    }
    bool start() {
        if (thread_.joinable())
            return true;
        quit_ = false;
        std::promise<void> ready;
        std::future<void> started = ready.get_future();
        try {
            thread_ = std::thread([this, &ready] {
                id_ = std::this_thread::get_id();
                Fl::lock();
                ready.set_value();
                while (!quit_)
                    Fl::wait(0.25);
                Fl::unlock();
            });
        } catch (const std::system_error &) {
            return false;
        }
        started.wait();
        return true;
    }

    std::thread thread_;
    // Atomic because run reads it on the callers' threads.
    std::atomic<std::thread::id> id_{};
    std::atomic<bool> quit_{false};
};

// Not freed: destroying a std::thread that is still running would terminate the program at exit.
UiThread &ui() {
    static auto *t = new UiThread();
    return *t;
}

// ---- Texts -------------------------------------------------------------------------

// Texts of gadgets are in the display's 8-bit set: Latin-5 under a Turkish
// host locale, else Latin-1.
bool display_latin5() {
    // The first variable that is set and not empty decides, even against the later ones: LC_ALL=C
    // with LANG=tr_TR gives Latin-1.
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = std::getenv(var);
        if (v && *v)
            return std::strncmp(v, "tr", 2) == 0;
    }
    return false;
}

std::string to_utf8(const std::string &text) {
    // Read once; a later change of the environment has no effect.
    static const bool latin5 = display_latin5();
    std::string out;
    for (unsigned char c : text) {
        unsigned code = c;
        if (latin5) {
            // These six codes are where Latin-5 differs from Latin-1; the others already equal
            // their Unicode number.
            switch (c) {
            case 0xD0: code = 0x11E; break;
            case 0xDD: code = 0x130; break;
            case 0xDE: code = 0x15E; break;
            case 0xF0: code = 0x11F; break;
            case 0xFD: code = 0x131; break;
            case 0xFE: code = 0x15F; break;
            default: break;
            }
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            // Two bytes are enough, as the largest code here is 0x15F. 0xFD under Latin-5 is 0x131
            // and becomes C4 B1.
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// A gadget label for FLTK: "_" marks the key letter, "&" is literal.
std::string gadget_label(const std::string &text) {
    // The marks can be replaced after the conversion because bytes of multi-byte characters are
    // 0x80 or above. "_Save & Quit" becomes "&Save && Quit".
    std::string out;
    for (char c : to_utf8(text)) {
        if (c == '&')
            out += "&&";
        else if (c == '_')
            out += '&';
        else
            out += c;
    }
    return out;
}

// For texts without a key letter: "_" stays as it is, and "@" is doubled because FLTK starts a
// symbol with it.
std::string plain_label(const std::string &text) {
    std::string out;
    for (char c : to_utf8(text)) {
        if (c == '&')
            out += "&&";
        else if (c == '@')
            out += "@@";
        else
            out += c;
    }
    return out;
}

// "#?.(ttf|otf|ttc)" as FLTK's filter "*.{ttf,otf,ttc}".
std::string fltk_filter(const std::string &pattern) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); i++) {
        char c = pattern[i];
        // Has to come before the test for a lone "?", and takes both characters; a "#" not
        // followed by "?" is copied.
        if (c == '#' && i + 1 < pattern.size() && pattern[i + 1] == '?') {
            out += '*';
            i++;
        } else if (c == '?') {
            out += '?';
        } else if (c == '(') {
            out += '{';
        } else if (c == ')') {
            out += '}';
        } else if (c == '|') {
            out += ',';
        } else {
            out += c;
        }
    }
    return out;
}

// ---- Widgets -------------------------------------------------------------------------

// Every widget keeps its label text alive here.
struct Labels {
    // Each string has its own allocation, so the pointers handed out stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<std::string>> texts;
    const char *keep(const std::string &s) {
        texts.push_back(std::make_unique<std::string>(s));
        return texts.back()->c_str();
    }
};

struct WindowState;

// Tab and Shift+Tab belong to the window, which cycles through the gadgets;
// the groups inside pass them up.
bool is_tab(int event) { return event == FL_KEYBOARD && Fl::event_key() == FL_Tab; }

// A layout's group.
class LayoutGroup : public Fl_Group {
public:
    LayoutGroup() : Fl_Group(0, 0, 10, 10) {}
    int handle(int event) override { return is_tab(event) ? 0 : Fl_Group::handle(event); }
};

// A group with a bevelled frame that carries its label in the top line.
class FrameGroup : public LayoutGroup {
public:
    FrameGroup(Node *n) : node_(n) {}

protected:
    void draw() override {
        // The children come first, so the frame and its label are painted over them.
        Fl_Group::draw_children();
        int top = frame_top(node_);
        // The upper edge runs through the middle of the label line: with a top of 20 it lies 10
        // pixels down.
        int line = y() + top / 2;
        fl_color(FL_DARK3);
        fl_rect(x() + 2, line, w() - 4, h() - (line - y()) - 2);
        fl_color(FL_LIGHT3);
        // A light rectangle one pixel right of and below the dark one makes the line look
        // engraved.
        fl_rect(x() + 3, line + 1, w() - 4, h() - (line - y()) - 2);
        if (label() && *label()) {
            fl_font(labelfont(), labelsize());
            int tw = 0, th = 0;
            measure_label(tw, th);
            fl_color(color());
            // Clears the line behind the label with 4 pixels to spare on either side, so it does
            // not cross the text.
            fl_rectf(x() + FRAME_SIDE, y(), tw + 8, top);
            fl_color(labelcolor());
            fl_draw(label(), x() + FRAME_SIDE + 4, y(), tw, top, FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr, 0);
        }
    }

private:
    Node *node_;
};

// An integer field whose text field takes at most max characters. Its arrows
// step from the number shown and stop at the limits; a number typed outside
// them is corrected when the field is left.
class IntegerField : public Fl_Spinner {
public:
    IntegerField(int max_chars) : Fl_Spinner(0, 0, 10, 10) {
        for (int i = 0; i < children(); i++) {
            if (auto *in = dynamic_cast<Fl_Input *>(child(i)))
                in->maximum_size(max_chars);
            else
                child(i)->callback(arrow_pressed, this);
        }
    }

    int handle(int event) override { return is_tab(event) ? 0 : Fl_Spinner::handle(event); }
    Fl_Widget *field() { return child(0); }

private:
    // The children are the text field, the up arrow and the down arrow.
    static void arrow_pressed(Fl_Widget *arrow, void *data) {
        auto *f = static_cast<IntegerField *>(data);
        double shown = std::atof(static_cast<Fl_Input *>(f->field())->value());
        double next = shown + (arrow == f->child(1) ? f->step() : -f->step());
        f->value(std::min(std::max(next, f->minimum()), f->maximum()));
        f->set_changed();
        f->do_callback();
    }
};

// A file chooser: the path and a button that asks for the requester. The
// path is read-only, and drawn on the window's colour as such a field is.
class FileField : public Fl_Group {
public:
    FileField() : Fl_Group(0, 0, 10, 10), path(0, 0, 10, 10), pick(0, 0, 10, 10, "...") {
        path.color(FL_BACKGROUND_COLOR);
        path.clear_visible_focus();  // Tab stops at the button only
        end();
    }
    void resize(int X, int Y, int W, int H) override {
        Fl_Widget::resize(X, Y, W, H);
        path.resize(X, Y, W - H - 4, H);
        pick.resize(X + W - H - 2, Y, H + 2, H);
    }
    int handle(int event) override { return is_tab(event) ? 0 : Fl_Group::handle(event); }
    Fl_Output path;
    Fl_Button pick;
};

class ProgramWindow : public Fl_Double_Window {
public:
    ProgramWindow(WindowState *state) : Fl_Double_Window(100, 100), state_(state) {}
    void resize(int X, int Y, int W, int H) override;
    int handle(int event) override {
        // Escape does not close a ReAction window. (Key letters alone reach
        // the buttons only when the focused widget does not use the key, so
        // a text field keeps its letters, as on the platform.)
        if (event == FL_SHORTCUT && Fl::event_key() == FL_Escape)
            return 1;
        if (is_tab(event) && !Fl::event_state(FL_CTRL | FL_ALT | FL_META)) {
            move_focus(Fl::event_shift() ? -1 : 1);
            return 1;
        }
        return Fl_Double_Window::handle(event);
    }
    // Gives the keyboard to the next (or, by -1, the previous) gadget in the
    // layout's order, round from the last to the first; 0 gives it to the
    // first.
    void move_focus(int by);

private:
    // Not owned. resize reads it, so it has to outlive the window.
    WindowState *state_;
};

// A menu callback receives one pointer, so each item has a record of its own holding the window
// and the menu number.
struct MenuPick {
    WindowState *state;
    uint16 number;
};

struct WindowState {
    Node *node = nullptr;
    ProgramWindow *window = nullptr;
    Fl_Menu_Bar *menu_bar = nullptr;
    // The menu bar points into this array, so it must not grow after it was given to the bar.
    std::vector<Fl_Menu_Item> menu_items;
    std::vector<std::unique_ptr<MenuPick>> picks;
    std::vector<std::unique_ptr<std::vector<Fl_Menu_Item>>> choices;
    Labels labels;
    int top = 0;  // below the menu bar
};

// The widgets Tab stops at, in the layout's order: every gadget that takes
// the keyboard (the caller leaves out the disabled ones).
void keyboard_stops(Node *n, std::vector<Fl_Widget *> &out) {
    if (!n)
        return;
    if (auto *w = static_cast<Fl_Widget *>(n->widget)) {
        switch (n->kind) {
        case reaction_host::RA_BUTTON:
        case reaction_host::RA_CHECKBOX:
        case reaction_host::RA_CHOOSER:
            out.push_back(w);
            break;
        case reaction_host::RA_GETFILE:
            out.push_back(&static_cast<FileField *>(w)->pick);
            break;
        case reaction_host::RA_INTEGER:
            out.push_back(static_cast<IntegerField *>(w)->field());
            break;
        default:
            break;
        }
    }
    for (Child &c : n->children)
        keyboard_stops(c.node, out);
}

void ProgramWindow::move_focus(int by) {
    std::vector<Fl_Widget *> all, stops;
    keyboard_stops(state_->node->layout, all);
    for (Fl_Widget *w : all)
        if (w->active_r() && w->visible_r())
            stops.push_back(w);
    if (stops.empty())
        return;
    int n = static_cast<int>(stops.size()), at = -1;
    for (int i = 0; i < n && at < 0; i++)
        if (stops[size_t(i)] == Fl::focus())
            at = i;
    int next = at < 0 || by == 0 ? (by < 0 ? n - 1 : 0) : ((at + by) % n + n) % n;
    stops[size_t(next)]->take_focus();
}

void dump_gadget_boxes(const Node *window);

void ProgramWindow::resize(int X, int Y, int W, int H) {
    Fl_Double_Window::resize(X, Y, W, H);
    if (state_->menu_bar)
        state_->menu_bar->resize(0, 0, W, MENU_HEIGHT);
    place_node(state_->node->layout, 0, state_->top, W, H - state_->top);
    if (shown())
        dump_gadget_boxes(state_->node);
}

// Runs on the FLTK thread. The value is stored before the event is posted, so a program answering
// the event reads the new state.
void post_gadget(Fl_Widget *w, void *data) {
    auto *n = static_cast<Node *>(data);
    {
        std::lock_guard<std::recursive_mutex> guard(reaction_host::state_lock());
        switch (n->kind) {
        case reaction_host::RA_CHECKBOX:
            n->selected = static_cast<Fl_Check_Button *>(w)->value() != 0;
            break;
        case reaction_host::RA_CHOOSER:
            n->active = static_cast<Fl_Choice *>(w)->value();
            break;
        case reaction_host::RA_INTEGER:
            n->number = static_cast<int32>(static_cast<Fl_Spinner *>(w)->value());
            break;
        default:
            break;
        }
    }
    // Events belong to the window node, so the parents are followed up to it; a node without one
    // posts nothing.
    Node *win = n;
    while (win && win->kind != reaction_host::RA_WINDOW)
        win = win->parent;
    if (win)
        reaction_host::post_event(win, WMHI_GADGETUP, static_cast<uint16>(n->id));
}

void post_file_pick(Fl_Widget *, void *data) {
    auto *n = static_cast<Node *>(data);
    // The callback comes from the inner button, so the whole field is passed instead. Only the
    // event is posted; the chooser opens when request_file is called.
    post_gadget(static_cast<Fl_Widget *>(n->widget), n);
}

void post_menu(Fl_Widget *, void *data) {
    auto *pick = static_cast<MenuPick *>(data);
    reaction_host::post_event(pick->state->node, WMHI_MENUPICK, pick->number);
}

void post_close(Fl_Widget *w, void *data) {
    auto *state = static_cast<WindowState *>(data);
    // Replaces FLTK's default of hiding the window: it stays open until the program closes it.
    reaction_host::post_event(state->node, WMHI_CLOSEWINDOW, 0);
}

// Shows a node's values in its widget (state_lock held by the caller).
void show_values(WindowState *state, Node *n) {
    auto *w = static_cast<Fl_Widget *>(n->widget);
    if (!w)
        return;
    switch (n->kind) {
    case reaction_host::RA_CHECKBOX:
        static_cast<Fl_Check_Button *>(w)->value(n->selected ? 1 : 0);
        break;
    case reaction_host::RA_CHOOSER:
        static_cast<Fl_Choice *>(w)->value(n->active);
        break;
    case reaction_host::RA_INTEGER:
        static_cast<Fl_Spinner *>(w)->value(n->number);
        break;
    case reaction_host::RA_GETFILE:
        static_cast<FileField *>(w)->path.value(n->full_file.c_str());
        // The whole path, however narrow the field.
        static_cast<FileField *>(w)->path.copy_tooltip(n->full_file.empty() ? nullptr
                                                                           : to_utf8(n->full_file).c_str());
        break;
    case reaction_host::RA_LABEL:
    case reaction_host::RA_BUTTON:
        break;
    default:
        break;
    }
    if (n->kind != reaction_host::RA_LAYOUT) {
        if (n->disabled)
            w->deactivate();
        else
            w->activate();
    }
    w->redraw();
}

// Makes the widget of a node and those below it, inside the current group.
void build(WindowState *state, Node *n) {
    Fl_Widget *w = nullptr;
    switch (n->kind) {
    case reaction_host::RA_LAYOUT: {
        Fl_Group *g = n->bevel == BVS_GROUP ? new FrameGroup(n) : new LayoutGroup();
        g->box(FL_NO_BOX);
        if (n->bevel == BVS_GROUP)
            g->copy_label(plain_label(n->text).c_str());
        g->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
        n->widget = g;
        for (Child &c : n->children) {
            if (c.label)
                build(state, c.label);
            build(state, c.node);
        }
        g->end();
        g->resizable(nullptr);
        return;
    }
    case reaction_host::RA_BUTTON: {
        auto *b = new Fl_Button(0, 0, 10, 10);
        b->copy_label(gadget_label(n->text).c_str());
        b->callback(post_gadget, n);
        w = b;
        break;
    }
    case reaction_host::RA_CHECKBOX: {
        auto *b = new Fl_Check_Button(0, 0, 10, 10);
        b->copy_label(gadget_label(n->text).c_str());
        b->callback(post_gadget, n);
        w = b;
        break;
    }
    case reaction_host::RA_CHOOSER: {
        auto *c = new Fl_Choice(0, 0, 10, 10);
        auto items = std::make_unique<std::vector<Fl_Menu_Item>>();
        for (const std::string &l : n->labels) {
            Fl_Menu_Item item = {};
            item.text = state->labels.keep(plain_label(l));
            items->push_back(item);
        }
        items->push_back(Fl_Menu_Item{});
        c->menu(items->data());
        state->choices.push_back(std::move(items));
        c->callback(post_gadget, n);
        w = c;
        break;
    }
    case reaction_host::RA_GETFILE: {
        auto *f = new FileField();
        f->pick.callback(post_file_pick, n);
        f->pick.tooltip(state->labels.keep(to_utf8(n->title)));
        w = f;
        break;
    }
    case reaction_host::RA_INTEGER: {
        auto *s = new IntegerField(n->max_chars);
        s->type(FL_INT_INPUT);
        s->range(n->minimum, n->maximum);
        s->step(1);
        s->callback(post_gadget, n);
        s->when(FL_WHEN_RELEASE | FL_WHEN_ENTER_KEY);
        w = s;
        break;
    }
    case reaction_host::RA_LABEL: {
        auto *b = new Fl_Box(0, 0, 10, 10);
        b->copy_label(plain_label(n->text).c_str());
        Fl_Align align = FL_ALIGN_INSIDE | (n->justification == LJ_CENTER ? FL_ALIGN_CENTER
                                            : n->justification == LJ_RIGHT ? FL_ALIGN_RIGHT
                                                                           : FL_ALIGN_LEFT);
        b->align(align);
        w = b;
        break;
    }
    default:
        return;
    }
    n->widget = w;
    // Labels beside gadgets are right-aligned against them.
    if (n->kind == reaction_host::RA_LABEL && n->parent) {
        for (const Child &c : n->parent->children)
            if (c.label == n)
                w->align(FL_ALIGN_INSIDE | FL_ALIGN_RIGHT);
    }
    show_values(state, n);
}

void forget_widgets(Node *n) {
    if (!n)
        return;
    n->widget = nullptr;
    // Labels hang beside the nodes, not below them, so both are visited; a child without a label
    // ends at the null test.
    for (Child &c : n->children) {
        forget_widgets(c.node);
        forget_widgets(c.label);
    }
}

// Menu item texts measured this much wider: FLTK puts the key right after the
// widest text, which would leave "About...Ctrl+?" without a gap.
const int MENU_KEY_GAP = 16;

void draw_item_text(const Fl_Label *label, int x, int y, int w, int h, Fl_Align align) {
    fl_font(label->font, label->size);
    fl_color(static_cast<Fl_Color>(label->color));
    fl_draw(label->value, x, y, w, h, align, label->image);
}

void measure_item_text(const Fl_Label *label, int &w, int &h) {
    fl_font(label->font, label->size);
    fl_measure(label->value, w, h);
    // Only the measured width grows, 80 to 96 for example; the drawing stays at the left, so the
    // gap appears before the key. Empty texts keep 0.
    if (w > 0)
        w += MENU_KEY_GAP;
}

Fl_Labeltype item_text_type() {
    // Registered once, on first use, as the label type is shared by all menus.
    static const Fl_Labeltype type = [] {
        Fl::set_labeltype(FL_FREE_LABELTYPE, draw_item_text, measure_item_text);
        return FL_FREE_LABELTYPE;
    }();
    return type;
}

// Makes the flat array FLTK wants: a title that opens a submenu, its items, a zeroed item that
// closes it, and one more at the very end.
void build_menus(WindowState *state, const Menu *strip) {
    uint16 menu_index = 0;
    for (const Menu *m = strip; m; m = m->NextMenu, menu_index++) {
        Fl_Menu_Item title = {};
        title.text = state->labels.keep(plain_label(m->MenuName ? m->MenuName : ""));
        title.flags = FL_SUBMENU;
        state->menu_items.push_back(title);
        uint16 item_index = 0;
        for (const MenuItem *it = m->FirstItem; it; it = it->NextItem, item_index++) {
            // An item without text becomes a line under the entry before it but still uses up an
            // index: in Open, bar, Quit the number of Quit is built from 2.
            if (!(it->Flags & ITEMTEXT)) {
                if (!state->menu_items.empty() && state->menu_items.back().text)
                    state->menu_items.back().flags |= FL_MENU_DIVIDER;
                continue;
            }
            Fl_Menu_Item item = {};
            auto *text = static_cast<const IntuiText *>(it->ItemFill);
            item.text = state->labels.keep(plain_label(text && text->IText ? text->IText : ""));
            if (it->Flags & COMMSEQ) {
                item.labeltype_ = item_text_type();
                char key = it->Command;
                // FLTK names letter keys in lower case; an upper-case letter would ask for Shift
                // too. "S" becomes Ctrl+s.
                if (key >= 'A' && key <= 'Z')
                    key = static_cast<char>(key - 'A' + 'a');
                item.shortcut_ = FL_CTRL + static_cast<unsigned char>(key);
            }
            if (!(it->Flags & ITEMENABLED))
                item.flags |= FL_MENU_INACTIVE;
            state->picks.push_back(std::make_unique<MenuPick>(
                MenuPick{state, FULLMENUNUM(menu_index, item_index, NOSUB)}));
            item.callback_ = post_menu;
            item.user_data_ = state->picks.back().get();
            state->menu_items.push_back(item);
        }
        state->menu_items.push_back(Fl_Menu_Item{});
    }
    state->menu_items.push_back(Fl_Menu_Item{});
}

// Test control: with AMIGA_GADGET_BOXES set to a host file, the boxes of the
// gadgets with ids are written there ("id x y w h", window-relative) when a
// window opens or changes size, so tests can click the real gadgets.
void write_gadget_boxes(const Node *n, FILE *out) {
    if (!n)
        return;
    // Nodes with id 0 cannot be told apart by a test and are left out.
    if (n->id && n->widget) {
        auto *w = static_cast<const Fl_Widget *>(n->widget);
        std::fprintf(out, "%u %d %d %d %d\n", static_cast<unsigned>(n->id), w->x(), w->y(), w->w(), w->h());
    }
    for (const Child &c : n->children)
        write_gadget_boxes(c.node, out);
}

void dump_gadget_boxes(const Node *window) {
    const char *path = std::getenv("AMIGA_GADGET_BOXES");
    if (!path || !*path)
        return;
    // Opened for writing from the start, so the file describes the window opened last; a file that
    // cannot be opened is ignored.
    if (FILE *out = std::fopen(path, "w")) {
        write_gadget_boxes(window->layout, out);
        std::fclose(out);
    }
}

// ---- Requesters while a window is open -------------------------------------------------

int dialog_requester(Window *, const intuition_host::RequesterText &req) {
    size_t n = req.gadgets.size();
    if (n == 0 || n > 3)
        return 0;
    int choice = 0;
    // The captures are references, which holds because run returns only after the dialog was
    // answered.
    ui().run([&] {
        std::string title = to_utf8(req.title), text = to_utf8(req.text);
        std::vector<std::string> labels;
        for (const std::string &g : req.gadgets)
            labels.push_back(to_utf8(g));
        fl_message_title(title.c_str());
        // fl_choice puts its first button at the right and answers Escape
        // with it; Return presses its second one. A single gadget is that one.
        if (n == 1) {
            fl_choice("%s", nullptr, labels[0].c_str(), nullptr, text.c_str());
            choice = 0;
            return;
        }
        const char *b0 = labels[n - 1].c_str();
        const char *b1 = labels[n - 2].c_str();
        const char *b2 = n >= 3 ? labels[0].c_str() : nullptr;
        choice = fl_choice("%s", b0, b1, b2, text.c_str());
    });
    // With two gadgets choice 1 is labels[0] and gives 2 - 1 = 1; the last gadget and Escape give
    // 0.
    return choice == 0 ? 0 : static_cast<int>(n) - choice;
}

// ---- Message requesters of requester.class while a window is open -------------------------

// Test control: with AMIGA_REQUESTER_TEXTS set to a host file, the title and
// text of each message requester are added to it as they are shown, followed
// by an empty line.
void note_requester(const std::string &title, const std::string &body) {
    const char *path = std::getenv("AMIGA_REQUESTER_TEXTS");
    if (!path || !*path)
        return;
    if (FILE *out = std::fopen(path, "a")) {
        std::fprintf(out, "%s\n%s\n\n", title.c_str(), body.c_str());
        std::fclose(out);
    }
}

// Platform paths in the text come with their folders on the host disk. A
// string requester is not shown: it answers as cancelled.
int message_requester(requester_host::Request &req) {
    if (req.type != REQTYPE_INFO || req.marked.empty())
        return 0;
    int answer = 0;
    ui().run([&] {
        std::string title = to_utf8(req.title), body = with_host_folders(to_utf8(req.body));
        std::vector<std::string> labels;
        for (const std::string &g : req.marked)
            labels.push_back(gadget_label(g));
        note_requester(title, body);
        answer = show_message_dialog(title, body, labels, req.image);
    });
    return answer;
}

// ---- The provider ------------------------------------------------------------------------

class FltkProvider : public reaction_host::Provider {
public:
    bool open(Node *node) override {
        if (!reaction_display_available())
            return false;
        auto *state = new WindowState();
        state->node = node;
        bool shown = ui().run([&] {
            Fl::option(Fl::OPTION_VISIBLE_FOCUS, true);
            std::lock_guard<std::recursive_mutex> guard(reaction_host::state_lock());
            auto *win = new ProgramWindow(state);
            state->window = win;
            win->copy_label(to_utf8(node->text).c_str());
            win->callback(post_close, state);
            if (node->menu_strip) {
                build_menus(state, node->menu_strip);
                state->menu_bar = new Fl_Menu_Bar(0, 0, 100, MENU_HEIGHT);
                state->menu_bar->clear_visible_focus();  // not a stop of Tab
                state->menu_bar->menu(state->menu_items.data());
                state->top = MENU_HEIGHT;
            }
            build(state, node->layout);
            win->end();
            // The layout's size is the least; a sizeable window opens at the
            // size it was left at.
            LayoutSize s = preferred_size(node->layout);
            int min_w = s.w, min_h = s.h + state->top, w = min_w, h = min_h;
            if (node->size_gadget) {
                win->resizable(win);
                win->size_range(min_w, min_h);
                if (load_kept_size(node->unique_id, w, h)) {
                    w = std::max(w, min_w);
                    h = std::max(h, min_h);
                }
            } else {
                win->size_range(min_w, min_h, min_w, min_h);
            }
            int x = (Fl::w() - w) / 2, y = (Fl::h() - h) / 2;
            if (node->position != WPOS_CENTERSCREEN)
                x = y = 0;
            win->resize(x, y, w, h);
            win->show();
            win->move_focus(0);
            Fl::flush();
            dump_gadget_boxes(node);
        });
        if (!shown) {
            delete state;
            return false;
        }
        node->widget = state;
        open_windows_++;
        intuition_host::set_requester_provider(dialog_requester);
        requester_host::set_provider(message_requester);
        return true;
    }

    void close(Node *node) override {
        auto *state = static_cast<WindowState *>(node->widget);
        if (!state)
            return;
        ui().run([&] {
            if (node->size_gadget)
                save_kept_size(node->unique_id, state->window->w(), state->window->h());
            state->window->hide();
            delete state->window;
            Fl::flush();
        });
        {
            std::lock_guard<std::recursive_mutex> guard(reaction_host::state_lock());
            forget_widgets(node->layout);
            node->widget = nullptr;
        }
        delete state;
        if (--open_windows_ == 0) {
            intuition_host::set_requester_provider(nullptr);
            requester_host::set_provider(nullptr);
            ui().stop();
        }
    }

    void refresh(Node *window, Node *gadget) override {
        auto *state = static_cast<WindowState *>(window->widget);
        if (!state)
            return;
        ui().run([&] {
            std::lock_guard<std::recursive_mutex> guard(reaction_host::state_lock());
            show_values(state, gadget);
        });
    }

    bool request_file(Node *window, Node *getfile) override {
        if (!window->widget)
            return false;
        bool chosen = false;
        ui().run([&] {
            std::string title, start, filter;
            {
                // Held only to copy the fields: the chooser stays open as long as the user likes,
                // and the program may need the lock.
                std::lock_guard<std::recursive_mutex> guard(reaction_host::state_lock());
                title = to_utf8(getfile->title);
                to_host_path(getfile->full_file, start);
                if (getfile->do_patterns && !getfile->pattern.empty())
                    filter = fltk_filter(getfile->pattern);
            }
            Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_FILE);
            chooser.title(title.c_str());
            if (!filter.empty())
                chooser.filter(filter.c_str());
            if (!start.empty()) {
                size_t slash = start.rfind('/');
                // The folder is what comes before the last slash: "/a/b/c.ttf" opens "/a/b" with
                // the file preset.
                if (slash != std::string::npos)
                    chooser.directory(start.substr(0, slash).c_str());
                chooser.preset_file(start.c_str());
            }
            // 0 means a file was picked; cancel and errors give other values and leave the node as
            // it was.
            if (chooser.show() == 0 && chooser.filename() && *chooser.filename()) {
                std::lock_guard<std::recursive_mutex> guard(reaction_host::state_lock());
                // Keeps at most 1023 characters of the converted path.
                getfile->full_file = from_host_path(chooser.filename()).substr(0, 1023);
                show_values(static_cast<WindowState *>(window->widget), getfile);
                chosen = true;
            }
        });
        return chosen;
    }

private:
    int open_windows_ = 0;
};

// Its constructor runs at program start, so linking this code in is enough to install the
// provider; the static inside it is built before its address is passed on.
struct Installation {
    Installation() {
        static FltkProvider provider;
        reaction_host::set_provider(&provider);
    }
} installation;

}  // namespace

}  // namespace host
