// Dialogs on the main thread: a requester asked from another process becomes
// a job handed to the FLTK loop with Fl::awake; the asking process waits until
// the job ran or the dialogs were closed.
#include "host/window/dialogs.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_utf8.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/host.h"
#include "intuition/intuition_internal.h"
#include "requester/requester.h"
#include "requester/requester_internal.h"

namespace host {

namespace {

// Carries requesters from whichever process asks to the thread that constructed MainThreadDialogs.
// The two installed providers, easy_dialog and string_dialog, copy the request into a closure and
// hand it to on_main_thread, which runs it at once on the main thread or else queues a Job and
// sleeps. One process-wide State holds the mutex that guards its own fields and the flags of every
// Job. Nothing is shown before the constructor sets active; after the destructor clears it,
// callers whose dialog has not finished get 0.
struct Job {
    std::function<int()> show;
    bool done = false;
    bool cancelled = false;
    int answer = 0;
};

// changed is notified both when a job finishes and when the dialogs close, so a waiter has to test
// its own job and active after each wake.
struct State {
    std::mutex lock;
    std::condition_variable changed;
    bool active = false;
    std::thread::id main;
};

// Allocated once and not freed, so the mutex outlives any thread or queued job that still uses it
// during exit.
State &state() {
    static auto *s = new State();
    return *s;
}

// The holder is a heap copy of the shared pointer; taking a reference before deleting it keeps the
// Job alive even when the asking process has already returned.
void run_job(void *data) {
    auto *holder = static_cast<std::shared_ptr<Job> *>(data);
    std::shared_ptr<Job> job = *holder;
    delete holder;
    {
        std::lock_guard<std::mutex> guard(state().lock);
        if (job->cancelled)
            return;
    }
    // Runs without the lock: the dialog loops until the user answers, and other askers and the
    // destructor need the lock meanwhile.
    int answer = job->show();
    std::lock_guard<std::mutex> guard(state().lock);
    job->answer = answer;
    job->done = true;
    state().changed.notify_all();
}

// Runs show on the main thread and answers its result, 0 once closed.
int on_main_thread(std::function<int()> show) {
    State &s = state();
    std::unique_lock<std::mutex> guard(s.lock);
    if (!s.active)
        return 0;
    // The main thread must not wait for its own loop, which could then not run the job, so it
    // shows the dialog directly.
    if (std::this_thread::get_id() == s.main) {
        guard.unlock();
        return show();
    }
    auto job = std::make_shared<Job>();
    job->show = std::move(show);
    Fl::awake(run_job, new std::shared_ptr<Job>(job));
    s.changed.wait(guard, [&] { return job->done || !s.active; });
    // A job still queued sees this flag and shows nothing; one already on screen runs on, but its
    // answer is dropped.
    job->cancelled = !job->done;
    return job->done ? job->answer : 0;
}

std::string utf8_of(const std::string &latin1) {
    // A Latin-1 character takes at most two UTF-8 bytes, plus the terminator: 3 characters get a
    // buffer of 7.
    std::string out(latin1.size() * 2 + 1, '\0');
    unsigned n = fl_utf8froma(out.data(), static_cast<unsigned>(out.size()), latin1.data(),
                              static_cast<unsigned>(latin1.size()));
    out.resize(n);
    return out;
}

std::string latin1_of(const char *utf8) {
    std::string in(utf8);
    std::string out(in.size() + 1, '\0');
    unsigned n = fl_utf8toa(in.data(), static_cast<unsigned>(in.size()), out.data(),
                            static_cast<unsigned>(out.size()));
    out.resize(n);
    return out;
}

// fl_choice puts its first button at the right; Escape answers that one.
int easy_dialog(Window *, const intuition_host::RequesterText &req) {
    size_t n = req.gadgets.size();
    if (n == 0 || n > 3)
        return 0;
    // The closure owns a copy because a dialog on screen can outlive the caller's wait.
    intuition_host::RequesterText copy = req;
    return on_main_thread([copy, n] {
        std::string title = utf8_of(copy.title), text = utf8_of(with_host_paths(copy.text));
        std::vector<std::string> labels;
        for (const std::string &g : copy.gadgets)
            labels.push_back(utf8_of(g));
        fl_message_title(title.c_str());
        if (n == 1) {
            fl_choice("%s", nullptr, labels[0].c_str(), nullptr, text.c_str());
            return 0;
        }
        int choice = fl_choice("%s", labels[n - 1].c_str(), labels[n - 2].c_str(),
                               n >= 3 ? labels[0].c_str() : nullptr, text.c_str());
        // Gadgets are handed over in reverse. With three, choice 1 is labels[1] and gives 3 - 1 =
        // 2, choice 2 is labels[0] and gives 1, and the last gadget gives 0.
        return choice == 0 ? 0 : static_cast<int>(n) - choice;
    });
}

// A requester's label for FLTK: "_" marks the key letter as FLTK's '&'.
std::string fltk_label(const std::string &marked) {
    std::string out;
    for (char c : utf8_of(marked)) {
        if (c == '&')
            out += "&&";
        else
            out += c == '_' ? '&' : c;
    }
    return out;
}

const int STRING_WIDTH = 420, STRING_MARGIN = 10, FIELD_HEIGHT = 25, BUTTON_WIDTH = 90;

// A text field with the body above it and the gadgets below, from the left;
// Return confirms when asked, Escape cancels.
int show_string_dialog(const requester_host::Request &req, std::string &typed) {
    size_t n = req.marked.size();
    std::string title = utf8_of(req.title), body = utf8_of(with_host_paths(req.body));
    // Four buttons need 410 pixels and fit in the default 420; five widen the window to 510.
    int width = std::max(STRING_WIDTH, int(n) * (BUTTON_WIDTH + STRING_MARGIN) + STRING_MARGIN);
    Fl_Window win(width, 1, title.c_str());
    win.resizable(nullptr);
    Fl_Box text(STRING_MARGIN, STRING_MARGIN, width - 2 * STRING_MARGIN, 1, body.c_str());
    text.align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_WRAP);
    // body_w goes in as the wrapping width, and the measured height then sizes the box and the
    // window.
    int body_w = text.w(), body_h = 0;
    text.measure_label(body_w, body_h);
    text.size(text.w(), body_h);
    win.size(width, body_h + FIELD_HEIGHT * 2 + STRING_MARGIN * 4);
    int y = body_h + 2 * STRING_MARGIN;
    Fl_Input field(STRING_MARGIN, y, width - 2 * STRING_MARGIN, FIELD_HEIGHT);
    field.value(utf8_of(req.text).c_str());
    y += FIELD_HEIGHT + STRING_MARGIN;
    int answer = 0;
    std::vector<std::string> labels;
    for (const std::string &g : req.marked)
        labels.push_back(fltk_label(g));
    // Declared after win, so the buttons are destroyed first and take themselves out of the group
    // before it goes.
    std::vector<std::unique_ptr<Fl_Button>> buttons;
    for (size_t i = 0; i < n; i++) {
        int x = width - int(n - i) * (BUTTON_WIDTH + STRING_MARGIN);
        if (i == 0 && req.return_confirms)
            buttons.emplace_back(new Fl_Return_Button(x, y, BUTTON_WIDTH, FIELD_HEIGHT));
        else
            buttons.emplace_back(new Fl_Button(x, y, BUTTON_WIDTH, FIELD_HEIGHT));
        buttons.back()->copy_label(labels[i].c_str());
        // Gadgets answer 1, 2 and so on from the left, the last one 0; the number travels in the
        // pointer itself.
        buttons.back()->user_data(reinterpret_cast<void *>(i + 1 == n ? 0 : i + 1));
        buttons.back()->callback([](Fl_Widget *b, void *chosen) {
            *static_cast<int *>(b->window()->user_data()) = static_cast<int>(reinterpret_cast<intptr_t>(chosen));
            b->window()->hide();
        });
    }
    win.end();
    win.user_data(&answer);
    win.callback([](Fl_Widget *w, void *) { w->hide(); });  // Escape and the close button: cancel
    win.set_modal();
    win.show();
    field.take_focus();
    if (req.select_text)
        field.position(field.size(), 0);
    while (win.shown())
        Fl::wait();
    // Cutting after the conversion makes max_chars count characters, not UTF-8 bytes. On cancel
    // typed is left alone.
    if (answer != 0)
        typed = latin1_of(field.value()).substr(0, req.max_chars);
    return answer;
}

int string_dialog(requester_host::Request &req) {
    // Shared with the closure, so a dialog that ends after the caller gave up still has a string
    // to write to.
    auto answer = std::make_shared<std::string>();
    requester_host::Request copy = req;
    int chosen = on_main_thread([copy, answer] { return show_string_dialog(copy, *answer); });
    if (chosen != 0)
        req.text = *answer;
    return chosen;
}

}  // namespace

MainThreadDialogs::MainThreadDialogs() {
    {
        std::lock_guard<std::mutex> guard(state().lock);
        // Set before the providers are installed, so the first request already finds the main
        // thread's id.
        state().active = true;
        state().main = std::this_thread::get_id();
    }
    intuition_host::set_requester_provider(easy_dialog);
    requester_host::set_provider(string_dialog);
}

MainThreadDialogs::~MainThreadDialogs() {
    // The providers go first, so no new request arrives here while the waiting ones are being
    // released.
    intuition_host::set_requester_provider(nullptr);
    requester_host::set_provider(nullptr);
    std::lock_guard<std::mutex> guard(state().lock);
    state().active = false;
    state().changed.notify_all();
}

}  // namespace host
