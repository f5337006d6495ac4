// exec tasks: the record of every thread, signals, Wait, Forbid/Permit, and
// CTRL-C from the shell delivered to the main task.
#include "exec/exec_internal.h"
#include "host/tasks.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <atomic>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_set>

namespace exec_host {

namespace {

// Guards the task list, live_tasks() and the signal fields of the tasks. A task inside Forbid may
// take this lock, so code holding it must not block on g_forbid: Wait and wait_descriptors both
// let it go before forbid_resume. It is not recursive, so current(), which locks it to link a new
// record, has to be called first.
std::mutex g_exec;

// All live tasks, linked through tc_Node. Constant-initialised as an empty
// list so it is valid before any constructor runs.
List g_tasks = {reinterpret_cast<Node *>(&g_tasks.lh_Tail), nullptr,
                reinterpret_cast<Node *>(&g_tasks.lh_Head), 0, 0};

// Addresses of the linked tasks, read and changed under g_exec. It lets signal_locked test a
// pointer without following it. The set is never deleted, so threads that end during program exit
// can still use it.
std::unordered_set<const Task *> &live_tasks() {
    static auto *set = new std::unordered_set<const Task *>();
    return *set;
}

// Forbid: one lock owned by a task with a nest count.
std::mutex g_forbid;
// Atomic because Forbid, Permit and the sleeps compare it with the calling task without holding
// g_forbid. A task's address is stored here only by its own thread, so that comparison cannot
// change under the caller.
std::atomic<Task *> g_forbid_owner{nullptr};
// Touched only by the thread that holds g_forbid, so it needs no atomic.
int g_forbid_count = 0;

void (*g_cleanup)(Process *) = nullptr;
std::atomic<ProcessRecord *> g_main_task{nullptr};

thread_local ProcessRecord *t_self = nullptr;

bool on_main_thread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

// Frees the record of a thread the stand-in did not start when it ends: the
// destructor of a key, which unlike a thread_local object's needs no memory
// when first used (glibc aborts when it cannot register one).
void end_lazy_record(void *rec) {
    // Does nothing when t_self no longer names this record, so a record that has already ended is
    // not ended twice.
    if (rec && t_self == rec)
        end_current_process();
}

pthread_key_t lazy_key() {
    static const pthread_key_t key = [] {
        pthread_key_t k;
        pthread_key_create(&k, end_lazy_record);
        return k;
    }();
    return key;
}

void free_record(ProcessRecord *rec) {
    if (rec->impl.event_fd >= 0)
        close(rec->impl.event_fd);
    delete rec;
}

}  // namespace

std::mutex &exec_lock() { return g_exec; }

ProcessRecord *new_record(const char *name) {
    auto *rec = new ProcessRecord();
    std::memset(&rec->proc, 0, sizeof(rec->proc));
    rec->impl.name = name ? name : "";
    Task *t = &rec->proc.pr_Task;
    t->tc_Node.ln_Type = NT_PROCESS;
    // Points into impl.name, so that string must stay unchanged for as long as the record lives.
    t->tc_Node.ln_Name = const_cast<char *>(rec->impl.name.c_str());
    t->tc_SigAlloc = 0xFFFF;  // bits 0-15 belong to the system
    t->tc_Impl = &rec->impl;
    MsgPort *port = &rec->proc.pr_MsgPort;
    port->mp_Node.ln_Type = NT_MSGPORT;
    port->mp_Flags = PA_SIGNAL;
    port->mp_SigBit = SIGB_DOS;
    port->mp_SigTask = t;
    IExec->NewList(&port->mp_MsgList);
    return rec;
}

void link_record(ProcessRecord *rec) {
    std::lock_guard<std::mutex> lock(g_exec);
    IExec->AddTail(&g_tasks, &rec->proc.pr_Task.tc_Node);
    live_tasks().insert(&rec->proc.pr_Task);
}

// Sets no lazy_key() value, so nothing frees the record when the thread ends: the thread must call
// end_current_process itself. Without this call current() would make a second record.
void adopt_record(ProcessRecord *rec) { t_self = rec; }

// The record must have been linked, because Remove works on its list node. The cleanup hook does
// not run here.
void discard_record(ProcessRecord *rec) {
    {
        std::lock_guard<std::mutex> lock(g_exec);
        IExec->Remove(&rec->proc.pr_Task.tc_Node);
        live_tasks().erase(&rec->proc.pr_Task);
    }
    free_record(rec);
}

ProcessRecord *current() {
    if (t_self)
        return t_self;
    bool main = on_main_thread();
    ProcessRecord *rec = new_record(main ? program_invocation_short_name : "host thread");
    link_record(rec);
    t_self = rec;
    // The main record gets no key destructor, since the break watcher keeps using the pointer from
    // its own thread.
    if (main)
        g_main_task.store(rec);  // lives until the program ends
    else
        pthread_setspecific(lazy_key(), rec);  // without it the record stays when the thread ends
    return rec;
}

void set_process_cleanup(void (*hook)(Process *)) { g_cleanup = hook; }

void end_current_process() {
    ProcessRecord *rec = t_self;
    if (!rec)
        return;
    Task *me = &rec->proc.pr_Task;
    // Keep the Forbid lock but drop its owner first: a new record may reuse
    // this address and must not believe it already holds the lock.
    bool held = g_forbid_owner.load() == me;
    if (held) {
        g_forbid_owner.store(nullptr);
        g_forbid_count = 0;
    }
    // The hook runs while the record is still linked and still t_self, so a call to current()
    // inside it finds this process and makes no new record.
    if (g_cleanup)
        g_cleanup(&rec->proc);
    {
        std::lock_guard<std::mutex> lock(g_exec);
        IExec->Remove(&me->tc_Node);
        live_tasks().erase(me);
    }
    t_self = nullptr;
    // Clears the key so that end_lazy_record is not called later with a freed record.
    pthread_setspecific(lazy_key(), nullptr);
    free_record(rec);
    // Released last, so a task waiting in Forbid gets in only after this one has left the list.
    if (held)
        g_forbid.unlock();
}

void signal_locked(Task *task, uint32 signals) {
    if (!task)
        return;
    if (!live_tasks().count(task)) {
        std::fprintf(stderr, "exec: Signal(%p, 0x%x): no such task (it has ended)\n",
                     static_cast<void *>(task), signals);
        return;
    }
    task->tc_SigRecvd |= signals;
    TaskImpl *impl = task->tc_Impl;
    // tc_SigWait is 0 while a task is not sleeping, so the signal is then just recorded and its
    // next wait finds it.
    if (task->tc_SigRecvd & task->tc_SigWait) {
        impl->wake.notify_all();
        // A task in poll does not notice the condition variable; the write makes its event_fd
        // readable and so ends the poll.
        if (impl->fd_waiting && impl->event_fd >= 0) {
            uint64_t one = 1;
            ssize_t ignored = write(impl->event_fd, &one, sizeof one);
            (void)ignored;
        }
    }
}

int forbid_suspend(Task *me) {
    if (g_forbid_owner.load() != me)
        return 0;
    int count = g_forbid_count;
    // Count and owner are cleared before the unlock, because the next owner sets both as soon as
    // it has the lock.
    g_forbid_count = 0;
    g_forbid_owner.store(nullptr);
    g_forbid.unlock();
    return count;
}

void forbid_resume(Task *me, int count) {
    if (g_forbid_owner.load() == me)
        return;
    g_forbid.lock();
    // Restores the whole nest: a task that called Forbid twice gets 2 from forbid_suspend, and
    // after the sleep it still needs two Permit calls.
    if (count > 0) {
        g_forbid_owner.store(me);
        g_forbid_count = count;
    } else {
        g_forbid.unlock();
    }
}

// ---- CTRL-C ------------------------------------------------------------------
// The handler only writes to a pipe; a watcher thread turns each byte into
// SIGBREAKF_CTRL_C for the main task. A second CTRL-C while the first is still
// unread falls back to the host's default (ends the program).

std::atomic<void (*)()> g_break_exit_hook{nullptr};

namespace {

int g_break_pipe[2] = {-1, -1};
// The watcher only reads a pipe: a small stack, so that it starts where
// address space is short.
constexpr size_t kWatcherStack = 64 * 1024;

void on_sigint(int) {
    // The handler can interrupt code that is about to read errno, and write may change it.
    int saved = errno;
    char byte = 'c';
    ssize_t ignored = write(g_break_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

void *break_watcher(void *) {
    char byte;
    for (;;) {
        ssize_t n = read(g_break_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return nullptr;
        ProcessRecord *main = g_main_task.load();
        bool pending = false;
        if (main) {
            std::lock_guard<std::mutex> lock(g_exec);
            // Test and set happen under one lock. The bit stays set until the main task takes it
            // through Wait, wait_descriptors or SetSignal, so a bit found here means the previous
            // CTRL-C is still unread.
            pending = main->proc.pr_Task.tc_SigRecvd & SIGBREAKF_CTRL_C;
            if (!pending)
                signal_locked(&main->proc.pr_Task, SIGBREAKF_CTRL_C);
        }
        if (!main || pending) {
            // Runs on the watcher thread with its small stack, before the default action ends the
            // program.
            if (void (*hook)() = g_break_exit_hook.load())
                hook();
            std::signal(SIGINT, SIG_DFL);
            std::raise(SIGINT);
        }
    }
}

bool install_break_handler_once() {
    // Gives the main task its record now, so that the watcher finds g_main_task set at the first
    // CTRL-C.
    if (on_main_thread())
        current();
    struct sigaction old {};
    if (sigaction(SIGINT, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
        return true;  // someone else handles (or ignores) SIGINT
    if (pipe2(g_break_pipe, O_CLOEXEC) != 0)
        return false;
    pthread_attr_t attr;
    pthread_t thread;
    bool started = pthread_attr_init(&attr) == 0;
    if (started) {
        pthread_attr_setstacksize(&attr, kWatcherStack);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        started = pthread_create(&thread, &attr, break_watcher, nullptr) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!started) {
        close(g_break_pipe[0]);
        close(g_break_pipe[1]);
        return false;
    }
    // The handler goes in last, when the pipe and its reader exist. Up to here a failure leaves
    // the SIGINT setting untouched.
    struct sigaction sa {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    return true;
}

}  // namespace

}  // namespace exec_host

namespace host {

void set_break_exit_hook(void (*hook)()) { exec_host::g_break_exit_hook.store(hook); }

}  // namespace host

namespace exec_host {

bool install_break_handler() {
    // The static runs the installation once, even with several threads calling; later calls get
    // the first answer, a failure included.
    static const bool installed = install_break_handler_once();
    return installed;
}

}  // namespace exec_host

using namespace exec_host;

// ---- The interface calls -------------------------------------------------------------

Task *ExecIFace::FindTask(CONST_STRPTR name) {
    if (!name)
        return &current()->proc.pr_Task;
    std::lock_guard<std::mutex> lock(g_exec);
    // The list ends at the node without a successor, which is the list's own tail and not a task.
    // With equal names the task linked first is found.
    for (Node *n = g_tasks.lh_Head; n->ln_Succ; n = n->ln_Succ)
        if (n->ln_Name && std::strcmp(n->ln_Name, name) == 0)
            return reinterpret_cast<Task *>(n);
    return nullptr;
}

int8 ExecIFace::AllocSignal(int8 signal_num) {
    Task *me = &current()->proc.pr_Task;
    std::lock_guard<std::mutex> lock(g_exec);
    int bit = -1;
    if (signal_num < 0) {
        // Searches from the top down: with nothing allocated yet the answers are 31, then 30, and
        // -1 once 16 is taken too. A request for a bit from 0 to 15 fails, as new_record marks
        // those allocated.
        for (int b = 31; b >= 16 && bit < 0; b--)
            if (!(me->tc_SigAlloc & (1UL << b)))
                bit = b;
    } else if (signal_num < 32 && !(me->tc_SigAlloc & (1UL << signal_num))) {
        bit = signal_num;
    }
    if (bit < 0)
        return -1;
    me->tc_SigAlloc |= 1UL << bit;
    // Drops a signal left from the bit's earlier use, which would otherwise end the new owner's
    // first Wait at once.
    me->tc_SigRecvd &= ~(1UL << bit);
    return static_cast<int8>(bit);
}

void ExecIFace::FreeSignal(int8 signal_num) {
    if (signal_num < 16 || signal_num > 31)
        return;  // -1 (none) and the system's bits
    Task *me = &current()->proc.pr_Task;
    std::lock_guard<std::mutex> lock(g_exec);
    me->tc_SigAlloc &= ~(1UL << signal_num);
}

void ExecIFace::Signal(Task *task, uint32 signals) {
    std::lock_guard<std::mutex> lock(g_exec);
    signal_locked(task, signals);
}

uint32 ExecIFace::Wait(uint32 signals) {
    if (!signals)
        return 0;
    ProcessRecord *rec = current();
    Task *me = &rec->proc.pr_Task;
    std::unique_lock<std::mutex> lock(g_exec);
    // Signals already there are taken without sleeping, and a Forbid then stays unbroken. Only the
    // requested bits are consumed: with 0x5 received and 0x6 asked for, the answer is 0x4 and 0x1
    // stays.
    uint32 got = me->tc_SigRecvd & signals;
    if (!got) {
        lock.unlock();
        int nest = forbid_suspend(me);
        lock.lock();
        me->tc_SigWait = signals;
        // Checks before the first sleep, which catches a signal that came while the lock was
        // released for forbid_suspend, and again after each wake-up, which may be spurious.
        while (!(got = me->tc_SigRecvd & signals))
            rec->impl.wake.wait(lock);
        me->tc_SigWait = 0;
        me->tc_SigRecvd &= ~got;
        lock.unlock();
        forbid_resume(me, nest);
        return got;
    }
    me->tc_SigRecvd &= ~got;
    return got;
}

uint32 ExecIFace::SetSignal(uint32 new_signals, uint32 mask) {
    Task *me = &current()->proc.pr_Task;
    std::lock_guard<std::mutex> lock(g_exec);
    uint32 old = me->tc_SigRecvd;
    // Only bits in mask change: old 0x0F, mask 0x03 and new 0x01 give 0x0D. A mask of 0 just reads
    // the signals.
    me->tc_SigRecvd = (old & ~mask) | (new_signals & mask);
    return old;
}

// Suspends no thread; it keeps out other tasks that call Forbid, until the matching Permit or
// until this task sleeps in Wait or wait_descriptors.
void ExecIFace::Forbid() {
    Task *me = &current()->proc.pr_Task;
    if (g_forbid_owner.load() == me) {
        g_forbid_count++;
        return;
    }
    g_forbid.lock();
    g_forbid_owner.store(me);
    g_forbid_count = 1;
}

void ExecIFace::Permit() {
    Task *me = &current()->proc.pr_Task;
    if (g_forbid_owner.load() != me) {
        std::fprintf(stderr, "exec: Permit() without a matching Forbid() in task \"%s\"\n",
                     me->tc_Node.ln_Name ? me->tc_Node.ln_Name : "");
        std::abort();
    }
    if (--g_forbid_count == 0) {
        g_forbid_owner.store(nullptr);
        g_forbid.unlock();
    }
}

// ---- Waiting on host descriptors and signals together ----------------------------------

namespace host {

// Answers like poll for the caller's descriptors, with signals reported through received. A result
// of 0 can therefore mean a timeout or a signal, and -1 also covers a failed eventfd.
int wait_descriptors(struct pollfd *fds, unsigned count, int timeout_ms, uint32 mask,
                     uint32 *received) {
    ProcessRecord *rec = current();
    Task *me = &rec->proc.pr_Task;
    if (received)
        *received = 0;
    std::unique_lock<std::mutex> lock(g_exec);
    if (rec->impl.event_fd < 0) {
        rec->impl.event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (rec->impl.event_fd < 0)
            return -1;
    }
    uint32 got = me->tc_SigRecvd & mask;
    if (got) {
        me->tc_SigRecvd &= ~got;
        if (received)
            *received = got;
        for (unsigned i = 0; i < count; i++)
            fds[i].revents = 0;
        return 0;
    }
    // Set under the same lock as the check above, so a signal arriving from now on writes to
    // event_fd even if poll has not started yet.
    me->tc_SigWait = mask;
    rec->impl.fd_waiting = true;
    int efd = rec->impl.event_fd;
    lock.unlock();

    int nest = forbid_suspend(me);
    struct pollfd stack_fds[16];
    // The extra slot is for event_fd: up to 15 descriptors fit on the stack, 16 or more go to the
    // heap.
    struct pollfd *all = count + 1 <= 16 ? stack_fds : new struct pollfd[count + 1];
    for (unsigned i = 0; i < count; i++)
        all[i] = fds[i];
    all[count] = {efd, POLLIN, 0};
    int n = poll(all, count + 1, timeout_ms);
    int err = errno;
    for (unsigned i = 0; i < count; i++)
        fds[i].revents = all[i].revents;
    // The caller must not count the added event_fd: two ready descriptors plus a signal make poll
    // answer 3, and this returns 2.
    if (n > 0 && (all[count].revents & POLLIN))
        n--;
    if (all != stack_fds)
        delete[] all;

    lock.lock();
    uint64_t drain;
    // One read resets the counter and the next fails because the descriptor is non-blocking.
    // Draining under the lock leaves no old wake-up to cut the next poll short.
    while (read(efd, &drain, sizeof drain) > 0) {
    }
    rec->impl.fd_waiting = false;
    me->tc_SigWait = 0;
    got = me->tc_SigRecvd & mask;
    me->tc_SigRecvd &= ~got;
    lock.unlock();
    forbid_resume(me, nest);
    if (received)
        *received = got;
    // The unlocking, the reads and the delete since poll may have changed errno, which the caller
    // needs when n is -1.
    errno = err;
    return n;
}

}  // namespace host
