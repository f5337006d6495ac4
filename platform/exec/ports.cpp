// exec system objects: message ports, messages and signal semaphores, with
// message passing and the semaphore calls. All of them are guarded by the
// exec-wide lock; the records hold no host objects.
#include "exec/exec_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>

using namespace exec_host;

namespace {

// A port with the note whether FreeSysObject must give its signal back.
struct PortBox {
    // Must stay the first member: callers get a MsgPort *, which FreeSysObject casts back to
    // PortBox * and hands to FreeVec as the block's address.
    MsgPort port;
    bool owns_signal;
};

// Shared holders per semaphore and task, so shared holds nest per task.
std::unordered_map<const SignalSemaphore *, std::unordered_map<const Task *, int>> &shared_holds() {
    // Never deleted, so it stays usable while static destructors run. Read and changed only under
    // exec_lock(). An entry exists only while its count is above zero, which lets holds_shared
    // test for presence alone.
    static auto *map = new std::unordered_map<const SignalSemaphore *,
                                              std::unordered_map<const Task *, int>>();
    return *map;
}

// Tasks waiting for an exclusive hold, per semaphore, first come first: a
// release hands the semaphore to the first of them, so that a task that
// obtains it again at once cannot overtake a waiting one.
std::unordered_map<const SignalSemaphore *, std::deque<Task *>> &exclusive_waiters() {
    static auto *map = new std::unordered_map<const SignalSemaphore *, std::deque<Task *>>();
    return *map;
}

// A free semaphore goes to its first exclusive waiter, if any.
void hand_over(SignalSemaphore *sem) {
    // The caller holds exec_lock() and has already cleared ss_Owner. The new owner is entered
    // here, before it wakes, so the semaphore never looks free to a third task in between.
    auto it = exclusive_waiters().find(sem);
    if (it != exclusive_waiters().end() && !sem->ss_SharedCount) {
        sem->ss_Owner = it->second.front();
        sem->ss_NestCount = 1;
        // An emptied queue leaves the map, so a queue that is found has a front to take.
        it->second.pop_front();
        if (it->second.empty())
            exclusive_waiters().erase(it);
    }
}

// One condition serves all semaphores. A wake-up may therefore concern another semaphore, and each
// sleeper tests its own condition again.
std::condition_variable &semaphore_changed() {
    static auto *cv = new std::condition_variable();
    return *cv;
}

[[noreturn]] void semaphore_fault(const char *call, const SignalSemaphore *sem, const char *what) {
    std::fprintf(stderr, "exec: %s(%p): %s\n", call, static_cast<const void *>(sem), what);
    std::abort();
}

// Needs exec_lock() held. The message is linked before the signal goes out, so a task woken by it
// finds the message in the list.
void put_locked(MsgPort *port, ExecMessage *message, uint8 type) {
    message->mn_Node.ln_Type = type;
    IExec->AddTail(&port->mp_MsgList, &message->mn_Node);
    if ((port->mp_Flags & 3) == PA_SIGNAL && port->mp_SigTask)
        signal_locked(port->mp_SigTask, 1UL << port->mp_SigBit);
}

// Sleeps on the semaphore condition until can_take() holds, releasing a
// Forbid section of the caller while it sleeps.
template <typename F>
void sleep_until(std::unique_lock<std::mutex> &lock, Task *me, F can_take) {
    while (!can_take()) {
        // Both Forbid calls run without exec_lock(): forbid_resume may wait for another task to
        // leave its Forbid section, and that task may need the lock to get there.
        lock.unlock();
        int nest = forbid_suspend(me);
        lock.lock();
        // Tested again before sleeping, because a release may have come and gone while the lock
        // was open.
        while (!can_take())
            semaphore_changed().wait(lock);
        lock.unlock();
        forbid_resume(me, nest);
        // The lock was open during forbid_resume, so the outer loop checks once more. On return
        // can_take() holds and the lock is still held, so the caller can act on the result at
        // once.
        lock.lock();
    }
}

// Needs exec_lock() held and never sleeps. ss_NestCount counts the owner's holds, or the sum of
// all shared holds when there is no owner.
bool take_exclusive(SignalSemaphore *sem, Task *me) {
    if (sem->ss_Owner == me) {
        sem->ss_NestCount++;
        return true;
    }
    if (sem->ss_Owner || sem->ss_SharedCount > 0)
        return false;
    sem->ss_Owner = me;
    sem->ss_NestCount = 1;
    return true;
}

bool take_shared(SignalSemaphore *sem, Task *me) {
    if (sem->ss_Owner == me) {
        // Counted as one more exclusive hold and not entered in shared_holds(), so
        // ReleaseSemaphore can undo the owner's holds in any order.
        sem->ss_NestCount++;  // the exclusive owner nests
        return true;
    }
    if (sem->ss_Owner)
        return false;
    sem->ss_SharedCount++;
    sem->ss_NestCount++;
    shared_holds()[sem][me]++;
    return true;
}

bool holds_shared(const SignalSemaphore *sem, const Task *me) {
    auto it = shared_holds().find(sem);
    return it != shared_holds().end() && it->second.count(me);
}

}  // namespace

// ---- System objects ---------------------------------------------------------------------

APTR ExecIFace::AllocSysObject(uint32 type, const TagItem *tags) {
    switch (type) {
    case ASOT_PORT: {
        // The zero fill also leaves owns_signal false until a signal has really been allocated.
        auto *box = static_cast<PortBox *>(AllocVecTags(sizeof(PortBox), AVT_ClearWithValue, 0, TAG_END));
        if (!box)
            return nullptr;
        MsgPort *port = &box->port;
        port->mp_Node.ln_Type = NT_MSGPORT;
        // Only the pointer is stored, so the name must outlive the port.
        port->mp_Node.ln_Name = reinterpret_cast<char *>(tag_data(tags, ASOPORT_Name, 0));
        port->mp_Node.ln_Pri = static_cast<int8>(tag_data(tags, ASOPORT_Pri, 0));
        port->mp_Flags = static_cast<uint8>(tag_data(tags, ASOPORT_Action, PA_SIGNAL));
        port->mp_SigTask = FindTask(nullptr);
        if (tag_data(tags, ASOPORT_Signal, TRUE)) {
            int8 bit = AllocSignal(-1);
            if (bit < 0) {
                FreeVec(box);
                return nullptr;
            }
            port->mp_SigBit = static_cast<uint8>(bit);
            box->owns_signal = true;
        } else {
            // Overrides whatever ASOPORT_Action asked for, as there is no signal to send.
            port->mp_Flags = PA_IGNORE;
        }
        NewList(&port->mp_MsgList);
        return port;
    }
    case ASOT_MESSAGE: {
        uintptr_t size = tag_data(tags, ASOMSG_Size, sizeof(ExecMessage));
        // mn_Length has 16 bits: a size of 65536 would be stored as 0, so it is refused.
        if (size < sizeof(ExecMessage) || size > 0xFFFF)
            return nullptr;
        auto *msg = static_cast<ExecMessage *>(AllocVecTags(static_cast<uint32>(size), AVT_ClearWithValue, 0, TAG_END));
        if (!msg)
            return nullptr;
        msg->mn_Node.ln_Type = NT_MESSAGE;
        msg->mn_Node.ln_Name = reinterpret_cast<char *>(tag_data(tags, ASOMSG_Name, 0));
        msg->mn_ReplyPort = reinterpret_cast<MsgPort *>(tag_data(tags, ASOMSG_ReplyPort, 0));
        msg->mn_Length = static_cast<uint16>(size);
        return msg;
    }
    case ASOT_SEMAPHORE: {
        auto *sem = static_cast<SignalSemaphore *>(AllocVecTags(sizeof(SignalSemaphore), TAG_END));
        if (!sem)
            return nullptr;
        InitSemaphore(sem);
        // Set after InitSemaphore, which clears the whole record.
        sem->ss_Link.ln_Name = reinterpret_cast<char *>(tag_data(tags, ASOSEM_Name, 0));
        return sem;
    }
    default:
        return nullptr;
    }
}

void ExecIFace::FreeSysObject(uint32 type, APTR object) {
    if (!object)
        return;
    switch (type) {
    case ASOT_PORT: {
        auto *box = reinterpret_cast<PortBox *>(object);
        if (box->owns_signal && box->port.mp_SigTask) {
            std::lock_guard<std::mutex> lock(exec_lock());
            // Cleared directly in the port's own task, since the caller may be a different one and
            // FreeSignal takes no task.
            box->port.mp_SigTask->tc_SigAlloc &= ~(1UL << box->port.mp_SigBit);
        }
        break;
    }
    case ASOT_SEMAPHORE: {
        auto *sem = static_cast<SignalSemaphore *>(object);
        std::lock_guard<std::mutex> lock(exec_lock());
        if (sem->ss_Owner || sem->ss_SharedCount)
            semaphore_fault("FreeSysObject", sem, "semaphore still held");
        // The map is keyed by address, and a later semaphore may get the same one.
        shared_holds().erase(sem);
        break;
    }
    default:
        break;
    }
    FreeVec(object);
}

// ---- Messages ------------------------------------------------------------------------------

void ExecIFace::PutMsg(MsgPort *port, ExecMessage *message) {
    std::lock_guard<std::mutex> lock(exec_lock());
    put_locked(port, message, NT_MESSAGE);
}

ExecMessage *ExecIFace::GetMsg(MsgPort *port) {
    std::lock_guard<std::mutex> lock(exec_lock());
    return reinterpret_cast<ExecMessage *>(RemHead(&port->mp_MsgList));
}

void ExecIFace::ReplyMsg(ExecMessage *message) {
    if (!message)
        return;
    std::lock_guard<std::mutex> lock(exec_lock());
    // Calls put_locked and not PutMsg, which would lock the non-recursive mutex a second time and
    // set the type to NT_MESSAGE.
    if (message->mn_ReplyPort)
        put_locked(message->mn_ReplyPort, message, NT_REPLYMSG);
    else
        message->mn_Node.ln_Type = NT_REPLYMSG;
}

ExecMessage *ExecIFace::WaitPort(MsgPort *port) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(exec_lock());
            Node *head = port->mp_MsgList.lh_Head;
            if (head->ln_Succ)
                return reinterpret_cast<ExecMessage *>(head);
        }
        // The signal can be left over from a message already taken, so waking proves nothing and
        // the loop looks at the list again. The lock is released first, or no sender could
        // deliver.
        Wait(1UL << port->mp_SigBit);
    }
}

// ---- Semaphores ----------------------------------------------------------------------------

void ExecIFace::InitSemaphore(SignalSemaphore *sem) {
    std::lock_guard<std::mutex> lock(exec_lock());
    std::memset(sem, 0, sizeof *sem);
    sem->ss_Link.ln_Type = NT_SEMAPHORE;
    shared_holds().erase(sem);
    exclusive_waiters().erase(sem);
}

void ExecIFace::ObtainSemaphore(SignalSemaphore *sem) {
    Task *me = FindTask(nullptr);
    std::unique_lock<std::mutex> lock(exec_lock());
    // Waiting here could not end: the semaphore is handed over only once ss_SharedCount is 0, and
    // this task's own hold keeps it above that.
    if (sem->ss_Owner != me && holds_shared(sem, me))
        semaphore_fault("ObtainSemaphore", sem, "the task holds it shared (would deadlock)");
    if (take_exclusive(sem, me))
        return;
    exclusive_waiters()[sem].push_back(me);
    // Waits for hand_over to name this task as owner. The nest count is then already 1, so calling
    // take_exclusive again would wrongly make it 2.
    sleep_until(lock, me, [&] { return sem->ss_Owner == me; });
}

void ExecIFace::ObtainSemaphoreShared(SignalSemaphore *sem) {
    Task *me = FindTask(nullptr);
    std::unique_lock<std::mutex> lock(exec_lock());
    // Covers the same two cases in which take_shared succeeds, and the lock stays held in between,
    // so its result needs no check.
    sleep_until(lock, me, [&] { return sem->ss_Owner == me || !sem->ss_Owner; });
    take_shared(sem, me);
}

uint32 ExecIFace::AttemptSemaphore(SignalSemaphore *sem) {
    Task *me = FindTask(nullptr);
    std::lock_guard<std::mutex> lock(exec_lock());
    return take_exclusive(sem, me) ? 1 : 0;
}

uint32 ExecIFace::AttemptSemaphoreShared(SignalSemaphore *sem) {
    Task *me = FindTask(nullptr);
    std::lock_guard<std::mutex> lock(exec_lock());
    return take_shared(sem, me) ? 1 : 0;
}

void ExecIFace::ReleaseSemaphore(SignalSemaphore *sem) {
    Task *me = FindTask(nullptr);
    std::lock_guard<std::mutex> lock(exec_lock());
    if (sem->ss_Owner == me) {
        // Obtaining exclusively and then shared gives a nest count of 2. The first release leaves
        // 1 and keeps the ownership, the second frees the semaphore.
        if (--sem->ss_NestCount == 0) {
            sem->ss_Owner = nullptr;
            hand_over(sem);
            semaphore_changed().notify_all();
        }
        return;
    }
    auto it = shared_holds().find(sem);
    if (it == shared_holds().end() || !it->second.count(me))
        semaphore_fault("ReleaseSemaphore", sem, "not held by this task");
    // If task A holds it shared twice and task B once, ss_SharedCount is 3. After two releases A's
    // entry is gone and the count is 1; B's release brings it to 0 and lets an exclusive waiter
    // in.
    if (--it->second[me] == 0)
        it->second.erase(me);
    if (it->second.empty())
        shared_holds().erase(it);
    sem->ss_SharedCount--;
    // Must come before hand_over, which sets this count to 1 for the new owner.
    sem->ss_NestCount--;
    if (sem->ss_SharedCount == 0) {
        hand_over(sem);
        semaphore_changed().notify_all();
    }
}
