// Dialogs on the main thread: a requester asked from another process becomes
// a job handed to the FLTK loop with Fl::awake; the asking process waits until
// the job ran or the dialogs were closed.
#include "host/window/dialogs.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/fl_utf8.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "intuition/intuition_internal.h"
#include "requester/requester.h"
#include "requester/requester_internal.h"

namespace host {

namespace {

struct Job {
    std::function<int()> show;
    bool done = false;
    bool cancelled = false;
    int answer = 0;
};

struct State {
    std::mutex lock;
    std::condition_variable changed;
    bool active = false;
    std::thread::id main;
};

State &state() {
    static auto *s = new State();
    return *s;
}

void run_job(void *data) {
    auto *holder = static_cast<std::shared_ptr<Job> *>(data);
    std::shared_ptr<Job> job = *holder;
    delete holder;
    {
        std::lock_guard<std::mutex> guard(state().lock);
        if (job->cancelled)
            return;
    }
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
    if (std::this_thread::get_id() == s.main) {
        guard.unlock();
        return show();
    }
    auto job = std::make_shared<Job>();
    job->show = std::move(show);
    Fl::awake(run_job, new std::shared_ptr<Job>(job));
    s.changed.wait(guard, [&] { return job->done || !s.active; });
    job->cancelled = !job->done;
    return job->done ? job->answer : 0;
}

std::string utf8_of(const std::string &latin1) {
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
    intuition_host::RequesterText copy = req;
    return on_main_thread([copy, n] {
        std::string title = utf8_of(copy.title), text = utf8_of(copy.text);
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
        return choice == 0 ? 0 : static_cast<int>(n) - choice;
    });
}

// A text field with the body above it; Return confirms, Escape cancels.
int string_dialog(requester_host::Request &req) {
    auto answer = std::make_shared<std::string>();
    requester_host::Request copy = req;
    int chosen = on_main_thread([copy, answer] {
        fl_message_title(utf8_of(copy.title).c_str());
        const char *typed = fl_input("%s", utf8_of(copy.text).c_str(), utf8_of(copy.body).c_str());
        if (!typed)
            return 0;
        *answer = latin1_of(typed).substr(0, copy.max_chars);
        return 1;
    });
    if (chosen == 1)
        req.text = *answer;
    return chosen;
}

}  // namespace

MainThreadDialogs::MainThreadDialogs() {
    {
        std::lock_guard<std::mutex> guard(state().lock);
        state().active = true;
        state().main = std::this_thread::get_id();
    }
    intuition_host::set_requester_provider(easy_dialog);
    requester_host::set_provider(string_dialog);
}

MainThreadDialogs::~MainThreadDialogs() {
    intuition_host::set_requester_provider(nullptr);
    requester_host::set_provider(nullptr);
    std::lock_guard<std::mutex> guard(state().lock);
    state().active = false;
    state().changed.notify_all();
}

}  // namespace host
