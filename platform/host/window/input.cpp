// The window host's input handler: a process that owns the active gadget and
// feeds it the queued pointer events and, while it is active, timer ticks.
#include "host/window/input.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

#include "dos/dos.h"
#include "host/tasks.h"

namespace {

// Passes pointer events from any thread to one gadget, whose methods are called from a single
// process. Producers append an Item to the queue under the lock and then signal; the Handler loop
// wakes, drains the queue in order and turns events into hit-test, activate, input and deactivate
// messages. PointerInput is shared by both sides: its lock guards queue, quit and ended.
// stop_pointer_input must be the last use of a PointerInput, as it waits for the handler to end
// and then frees it.
constexpr int TICK_MS = 100;  // timer events ten times a second while a gadget is active
constexpr int32 HANDLER_STACK = 65536;
constexpr uint32 SIG_QUEUE = SIGBREAKF_CTRL_F;
constexpr uint32 SIG_QUIT = SIGBREAKF_CTRL_C;

// Calls share the queue with events so that a call runs after the events queued before it; call
// tells which of the fields count.
struct Item {
    bool call;
    InputEvent event;
    void (*fn)(void *);
    void *data;
};

}  // namespace

namespace host {

struct PointerInput {
    Object *gadget = nullptr;
    ::Window *window = nullptr;
    void (*changed)(void *) = nullptr;
    void *data = nullptr;
    Library *dos_base = nullptr, *intuition_base = nullptr;
    DOSIFace *dos = nullptr;
    IntuitionIFace *intuition = nullptr;
    Process *process = nullptr;
    std::mutex lock;
    std::condition_variable ended_cv;
    std::deque<Item> queue;
    bool quit = false, ended = false;
};

}  // namespace host

namespace {

using host::PointerInput;

void time_stamp(InputEvent *ev) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // 1500000 microseconds become 1 second and 500000 microseconds.
    ev->ie_TimeStamp.Seconds = (uint32)(us / 1000000);
    ev->ie_TimeStamp.Microseconds = (uint32)(us % 1000000);
}

class Handler {
public:
    explicit Handler(PointerInput *in) : in_(in), g_(reinterpret_cast<Gadget *>(in->gadget)) {}

    void run() {
        auto last_tick = std::chrono::steady_clock::now();
        for (;;) {
            uint32 got = 0;
            // An active gadget needs ticks, so the wait is limited to 100 ms; an idle one sleeps
            // until signalled.
            if (active_)
                host::wait_descriptors(nullptr, 0, TICK_MS, SIG_QUEUE | SIG_QUIT, &got);
            else
                got = IExec->Wait(SIG_QUEUE | SIG_QUIT);
            // Tested before the queue is drained, so events still queued when the handler is
            // stopped are not delivered.
            if (quitting())
                break;
            Item item;
            // Several signals can merge into one wake, so the queue is emptied each time.
            while (next(&item)) {
                if (item.call)
                    item.fn(item.data);
                else
                    deliver(&item.event);
            }
            auto now = std::chrono::steady_clock::now();
            // Events can end the wait early, so the elapsed time decides whether a tick is due,
            // not the wake itself.
            if (active_ && now - last_tick >= std::chrono::milliseconds(TICK_MS)) {
                // The copy keeps the last pointer position, which the gadget reads from a tick
                // too.
                InputEvent tick = last_;
                tick.ie_Class = IECLASS_TIMER;
                tick.ie_Code = IECODE_NOBUTTON;
                time_stamp(&tick);
                deliver(&tick);
                last_tick = now;
            }
            (void)got;
        }
        // 1 marks an abort, as the gadget did not end its activity itself.
        if (active_)
            go_inactive(1);
    }

private:
    bool quitting() {
        std::lock_guard<std::mutex> hold(in_->lock);
        return in_->quit;
    }

    bool next(Item *item) {
        std::lock_guard<std::mutex> hold(in_->lock);
        if (in_->queue.empty())
            return false;
        *item = in_->queue.front();
        // The item is copied out and the lock released before it is used, so a callback may queue
        // more.
        in_->queue.pop_front();
        return true;
    }

    uintptr_t gadget_method(gpInput *msg) {
        return in_->intuition->DoGadgetMethodA(g_, in_->window, nullptr, reinterpret_cast<Msg>(msg));
    }

    void go_inactive(uint32 abort) {
        gpGoInactive msg = {GM_GOINACTIVE, nullptr, abort};
        in_->intuition->DoGadgetMethodA(g_, in_->window, nullptr, reinterpret_cast<Msg>(&msg));
        active_ = false;
    }

    void deliver(InputEvent *ev) {
        // Recorded even when the event is then ignored, so ticks start from the newest position.
        last_ = *ev;
        int32 termination = 0;
        // Gadget methods expect a point relative to the gadget: x 30 with LeftEdge 10 becomes 20.
        gpInput msg = {GM_HANDLEINPUT, nullptr, ev, &termination,
                       {(int16)(ev->ie_X - g_->LeftEdge), (int16)(ev->ie_Y - g_->TopEdge)}, nullptr};
        if (!active_) {
            // An idle gadget reacts only to a select press within its box, and the hit test below
            // may still refuse it.
            if (ev->ie_Class != IECLASS_RAWMOUSE || ev->ie_Code != SELECTDOWN || !inside(ev))
                return;
            gpHitTest hit = {GM_HITTEST, nullptr, {msg.gpi_Mouse.X, msg.gpi_Mouse.Y}};
            if (in_->intuition->DoGadgetMethodA(g_, in_->window, nullptr,
                                                reinterpret_cast<Msg>(&hit)) != GMR_GADGETHIT)
                return;
            // The same message serves for activation; only the method differs, and the check of
            // the answer below covers both cases.
            msg.MethodID = GM_GOACTIVE;
            active_ = true;
        }
        // Any answer but GMR_MEACTIVE means the gadget is done. It is told so before changed runs.
        if (gadget_method(&msg) != GMR_MEACTIVE)
            go_inactive(0);
        if (in_->changed)
            in_->changed(in_->data);
    }

    bool inside(const InputEvent *ev) const {
        // The far edges are outside: LeftEdge 10 and Width 20 accept x from 10 to 29.
        return ev->ie_X >= g_->LeftEdge && ev->ie_X < g_->LeftEdge + g_->Width &&
               ev->ie_Y >= g_->TopEdge && ev->ie_Y < g_->TopEdge + g_->Height;
    }

    PointerInput *in_;
    Gadget *g_;
    bool active_ = false;
    InputEvent last_{};
};

int32 handler_main(STRPTR, int32, APTR) {
    // NP_UserData placed the PointerInput in the task when it was created.
    auto *in = static_cast<PointerInput *>(IExec->FindTask(nullptr)->tc_UserData);
    Handler(in).run();
    // Notifying with the lock held keeps the stopper from freeing the structure before the
    // notification is out.
    std::lock_guard<std::mutex> hold(in->lock);
    in->ended = true;
    in->ended_cv.notify_all();
    return 0;
}

void enqueue(PointerInput *in, const Item &item) {
    if (!in)
        return;
    {
        std::lock_guard<std::mutex> hold(in->lock);
        in->queue.push_back(item);
    }
    // Sent after the push, so the woken handler finds the item.
    IExec->Signal(&in->process->pr_Task, SIG_QUEUE);
}

// Interfaces are dropped before the libraries they came from. A failed start also comes here, with
// some of them null.
void close_interfaces(PointerInput *in) {
    if (in->intuition)
        IExec->DropInterface(&in->intuition->Data);
    if (in->dos)
        IExec->DropInterface(&in->dos->Data);
    IExec->CloseLibrary(in->intuition_base);
    IExec->CloseLibrary(in->dos_base);
}

}  // namespace

namespace host {

PointerInput *start_pointer_input(Object *gadget, ::Window *window, void (*changed)(void *),
                                  void *data) {
    if (!gadget)
        return nullptr;
    auto *in = new (std::nothrow) PointerInput;
    if (!in)
        return nullptr;
    in->gadget = gadget;
    in->window = window;
    in->changed = changed;
    in->data = data;
    in->dos_base = IExec->OpenLibrary("dos.library", 50);
    in->intuition_base = IExec->OpenLibrary("intuition.library", 50);
    if (in->dos_base)
        in->dos = reinterpret_cast<DOSIFace *>(IExec->GetInterface(in->dos_base, "main", 1, nullptr));
    if (in->intuition_base)
        in->intuition = reinterpret_cast<IntuitionIFace *>(
            IExec->GetInterface(in->intuition_base, "main", 1, nullptr));
    if (in->dos && in->intuition)
        in->process = in->dos->CreateNewProcTags(NP_Entry, handler_main, NP_Name, "input.device",
                                                 NP_StackSize, HANDLER_STACK, NP_UserData, in,
                                                 TAG_END);
    // Each failure above leaves process null, so this one branch undoes whatever was opened.
    if (!in->process) {
        close_interfaces(in);
        delete in;
        return nullptr;
    }
    return in;
}

void stop_pointer_input(PointerInput *in) {
    if (!in)
        return;
    {
        std::unique_lock<std::mutex> hold(in->lock);
        in->quit = true;
        IExec->Signal(&in->process->pr_Task, SIG_QUIT);
        // Waiting releases the lock, which the handler needs to read quit and to set ended.
        in->ended_cv.wait(hold, [in] { return in->ended; });
    }
    // Only now, as the handler uses the intuition interface until it ends.
    close_interfaces(in);
    delete in;
}

void pointer_event(PointerInput *in, uint16 code, int x, int y) {
    // Zeroed, so call is false and the handler takes it as an event.
    Item item{};
    item.event.ie_Class = IECLASS_RAWMOUSE;
    item.event.ie_Code = code;
    item.event.ie_X = (int16)x;
    item.event.ie_Y = (int16)y;
    time_stamp(&item.event);
    enqueue(in, item);
}

void pointer_input_call(PointerInput *in, void (*fn)(void *), void *data) {
    Item item{};
    item.call = true;
    item.fn = fn;
    item.data = data;
    enqueue(in, item);
}

}  // namespace host
