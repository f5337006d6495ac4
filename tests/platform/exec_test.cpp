// exec stand-in: memory, libraries, lists, signals, processes, Forbid,
// semaphores and message ports.
#include "dos/dos.h"
#include "exec/exec.h"
#include "host/host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- Helpers: run a body on a new process ------------------------------------------------

struct ChildBody {
    // Usually a lambda that captures the locals of a test by reference. Those must stay alive
    // until the process has finished with them, so the tests wait for a signal, for the process to
    // be gone, or both.
    std::function<void()> body;
};

// Finds the ChildBody through the task's own tc_UserData, since the entry arguments are not used
// to pass it.
int32 child_entry(STRPTR, int32, APTR) {
    auto *c = static_cast<ChildBody *>(IExec->FindTask(nullptr)->tc_UserData);
    c->body();
    return 0;
}

// Starts body on a process; the caller keeps `holder` alive until it ends.
Process *start(ChildBody &holder, const char *name, uint32 stack = 65536) {
    // The address of holder travels as user data, not a copy, so the process works on the caller's
    // object.
    return IDOS->CreateNewProcTags(NP_Entry, child_entry, NP_Name, name, NP_StackSize, stack,
                                   NP_UserData, &holder, TAG_END);
}

// Waits (bounded) until no task has this name any more.
bool gone(const char *name) {
    // A signal from a process tells that its body got that far, not that the process has ended.
    // Polling by name closes this gap before captured locals go out of scope or the name is used
    // again. It gives up after 250 ticks so that a stuck process fails the test instead of hanging
    // it.
    for (int i = 0; i < 250; i++) {
        if (!IExec->FindTask(name))
            return true;
        IDOS->Delay(1);
    }
    return false;
}

// A signal bit of the main task for the duration of a test.
struct SignalBit {
    // Signal bits belong to the task that allocates them, so this object has to be created and
    // destroyed on the same task. Another process may use mask() to signal that task.
    int8 bit = IExec->AllocSignal(-1);
    ~SignalBit() { IExec->FreeSignal(bit); }
    uint32 mask() const { return 1UL << bit; }
};

// ---- Memory ---------------------------------------------------------------------------------

TEST(ExecMemory, FillsAndCountsBlocks) {
    // Counts are compared with this starting value, since other blocks may be live already when
    // the test begins.
    long before = host::live_allocations();
    auto *filled = static_cast<uint8 *>(IExec->AllocVecTags(64, AVT_Type, MEMF_PRIVATE, AVT_ClearWithValue, 0x5A, TAG_END));
    auto *cleared = static_cast<uint8 *>(IExec->AllocVecTags(64, AVT_Type, MEMF_SHARED | MEMF_CLEAR, TAG_END));
    ASSERT_NE(filled, nullptr);
    ASSERT_NE(cleared, nullptr);
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(filled[i], 0x5A);
        EXPECT_EQ(cleared[i], 0);
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(filled) % 16, 0u);
    EXPECT_EQ(host::live_allocations(), before + 2);
    IExec->FreeVec(filled);
    IExec->FreeVec(cleared);
    // Freeing null is allowed and must not change the count. Cleanup loops further down rely on
    // it.
    IExec->FreeVec(nullptr);
    EXPECT_EQ(host::live_allocations(), before);
    // A request for 0 bytes answers null instead of an empty block, so callers cannot treat null
    // as plain shortage of memory.
    EXPECT_EQ(IExec->AllocVecTags(0, TAG_END), nullptr);
}

TEST(ExecMemory, ClearedBlocksAreZeroEvenOnReusedMemoryAndOthersAreMarked) {
    // Covers both ways to ask for zeroed memory at sizes from 48 bytes to 4 MiB, because an
    // allocator may serve large blocks differently from small ones and leave out the clearing for
    // some.
    struct Case {
        uint32 size;
        bool by_value;  // AVT_ClearWithValue 0 rather than MEMF_CLEAR
    } cases[] = {{48, true}, {48, false}, {64 << 10, true}, {64 << 10, false}, {4 << 20, true}};
    for (const Case &c : cases) {
        // Dirty memory of the same size first, so that a reused block shows.
        auto *dirty = static_cast<uint8 *>(IExec->AllocVecTags(c.size, AVT_Type, MEMF_PRIVATE, TAG_END));
        ASSERT_NE(dirty, nullptr);
        memset(dirty, 0xEE, c.size);
        IExec->FreeVec(dirty);
        auto *block = static_cast<uint8 *>(
            c.by_value ? IExec->AllocVecTags(c.size, AVT_Type, MEMF_PRIVATE, AVT_ClearWithValue, 0, TAG_END)
                       : IExec->AllocVecTags(c.size, AVT_Type, MEMF_PRIVATE | MEMF_CLEAR, TAG_END));
        ASSERT_NE(block, nullptr);
        uint32 i = 0;
        // Stops at the first byte that is not zero, so i reaches the size just when the whole
        // block is clear; otherwise the failure message shows where the dirt begins.
        while (i < c.size && block[i] == 0)
            i++;
        EXPECT_EQ(i, c.size) << c.size << (c.by_value ? " by value" : " MEMF_CLEAR");
        IExec->FreeVec(block);
    }
    auto *fresh = static_cast<uint8 *>(IExec->AllocVecTags(1 << 20, AVT_Type, MEMF_PRIVATE, TAG_END));
    ASSERT_NE(fresh, nullptr);
    // A block allocated without a clear request must not look zeroed. Code that forgets to
    // initialise its memory then goes wrong visibly instead of working by luck. The first 256
    // bytes are taken as a sample.
    for (int i = 0; i < 256; i++)
        ASSERT_NE(fresh[i], 0) << "byte " << i;
    IExec->FreeVec(fresh);
}

TEST(ExecMemory, FailureHookHitsTheNthCallOnly) {
    // Counts allocations from here: with 3, the calls at i = 0 and 1 succeed, i = 2 gets null, and
    // the later ones succeed again.
    host::fail_allocation_after(3);
    std::vector<APTR> got;
    for (int i = 0; i < 5; i++)
        got.push_back(IExec->AllocVecTags(16, AVT_Type, MEMF_PRIVATE, TAG_END));
    // Turns the hook off before anything else allocates. It is global state and would otherwise
    // reach into later tests.
    host::fail_allocation_after(0);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(got[i] == nullptr, i == 2) << "call " << i + 1;
    for (APTR p : got)
        IExec->FreeVec(p);
}

TEST(ExecMemory, ResizeKeepsContentsAcrossEverySizeClass) {
    // Small to small, small to mapped, mapped to a larger mapped block (in
    // place or moved), mapped to smaller, mapped to small.
    const uint32 sizes[] = {100, 5000, 2 << 20, 9 << 20, 3 << 20, 4000};
    long before = host::live_allocations();
    // With a null block ResizeVec works as a plain allocation, so the loop can start from its
    // result.
    uint8 *block = static_cast<uint8 *>(IExec->ResizeVec(nullptr, 64));
    ASSERT_NE(block, nullptr);
    uint32 size = 64;
    // The pattern i * 7 cut to 8 bits repeats after 256 bytes, because 7 is odd. Contents moved by
    // a smaller distance would therefore not match.
    for (uint32 i = 0; i < size; i++)
        block[i] = static_cast<uint8>(i * 7);
    for (uint32 next : sizes) {
        // Another mapped block right after it keeps the next growth from
        // happening in place.
        APTR neighbour = IExec->AllocVecTags(2 << 20, TAG_END);
        block = static_cast<uint8 *>(IExec->ResizeVec(block, next));
        ASSERT_NE(block, nullptr) << next;
        // The smaller of the two sizes must survive: from 64 to 100 that is 64 bytes, from 9 MiB
        // down to 3 MiB it is 3 MiB.
        uint32 kept = size < next ? size : next;
        uint32 i = 0;
        while (i < kept && block[i] == static_cast<uint8>(i * 7))
            i++;
        EXPECT_EQ(i, kept) << size << " -> " << next;
        // Extends the pattern over the new tail alone. The older bytes are not rewritten, so they
        // are tested again through each later resize.
        for (i = kept; i < next; i++)
            block[i] = static_cast<uint8>(i * 7);
        size = next;
        IExec->FreeVec(neighbour);
    }
    // However often the block moved, it still counts as one. A leaked old copy would show up here.
    EXPECT_EQ(host::live_allocations(), before + 1);
    IExec->FreeVec(block);
    EXPECT_EQ(host::live_allocations(), before);
}

TEST(ExecMemory, FailedResizeKeepsTheBlock) {
    // A small and a large block, because the two sizes may be resized by different means.
    for (uint32 size : {200u, 4u << 20}) {
        auto *block = static_cast<uint8 *>(IExec->AllocVecTags(size, TAG_END));
        ASSERT_NE(block, nullptr);
        memset(block, 0x3C, size);
        host::fail_allocation_after(1);
        EXPECT_EQ(IExec->ResizeVec(block, size * 2), nullptr);
        host::fail_allocation_after(0);
        // A new size of 0 is refused as well and does not free the block. After either failure the
        // old pointer stays valid and still belongs to the caller.
        EXPECT_EQ(IExec->ResizeVec(block, 0), nullptr);
        EXPECT_EQ(block[0], 0x3C);
        EXPECT_EQ(block[size - 1], 0x3C);
        IExec->FreeVec(block);
    }
}

TEST(ExecMemoryDeathTest, FreeingAForeignPointerAborts) {
    // The threadsafe style runs the test binary again for the dying statement instead of
    // continuing in a bare fork, which matters when other threads may exist in the process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static char foreign[64];
    // The pointer lies 32 bytes into the array, so a check that looks at up to 32 bytes in front
    // of it still reads memory of the array. Death alone is not enough: the message must match
    // too.
    EXPECT_DEATH(IExec->FreeVec(foreign + 32), "not a block from AllocVecTags");
}

// ---- Libraries ---------------------------------------------------------------------------------

TEST(ExecLibraries, OpenByNameAndVersion) {
    // The requested version is a minimum: dos.library answers to 53 but not to 54, and 0 accepts
    // whatever is there. Library names are case-sensitive, unlike the variable names in dos.
    struct Case {
        const char *name;
        uint32 version;
        bool opens;
    } cases[] = {
        {"dos.library", 50, true},     {"dos.library", 53, true},    {"dos.library", 54, false},
        {"utility.library", 0, true},  {"locale.library", 38, true}, {"DOS.library", 0, false},
        {"nonesuch.library", 0, false},
    };
    for (const auto &c : cases) {
        Library *base = IExec->OpenLibrary(c.name, c.version);
        EXPECT_EQ(base != nullptr, c.opens) << c.name << " " << c.version;
        // Also runs for the rows that did not open, so CloseLibrary has to accept null.
        IExec->CloseLibrary(base);
    }
}

TEST(ExecLibraries, InterfacesCountReferences) {
    Library *base = IExec->OpenLibrary("utility.library", 50);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(IExec->GetInterface(base, "main", 2, nullptr), nullptr);
    EXPECT_EQ(IExec->GetInterface(base, "other", 1, nullptr), nullptr);
    Interface *a = IExec->GetInterface(base, "main", 1, nullptr);
    ASSERT_NE(a, nullptr);
    // Compared relative to this value, because the interface may already be in use elsewhere in
    // the process.
    uint32 refs = a->Data.RefCount;
    Interface *b = IExec->GetInterface(base, "main", 1, nullptr);
    // A second request answers the same interface and raises its count, so each GetInterface needs
    // one DropInterface, and both drops come before the library is closed.
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->Data.RefCount, refs + 1);
    IExec->DropInterface(b);
    EXPECT_EQ(a->Data.RefCount, refs);
    IExec->DropInterface(a);
    IExec->CloseLibrary(base);
}

TEST(ExecLibraries, AbsentLibraryDoesNotOpen) {
    host::set_library_absent("locale.library", true);
    EXPECT_EQ(IExec->OpenLibrary("locale.library", 0), nullptr);
    // The switch is global, so it is reset here. The open that follows shows that the library
    // becomes available again.
    host::set_library_absent("locale.library", false);
    Library *base = IExec->OpenLibrary("locale.library", 0);
    EXPECT_NE(base, nullptr);
    IExec->CloseLibrary(base);
}

// ---- Lists ----------------------------------------------------------------------------------------

TEST(ExecLists, KeepOrderThroughSentinels) {
    List list;
    IExec->NewList(&list);
    EXPECT_EQ(IExec->RemHead(&list), nullptr);
    EXPECT_EQ(IExec->RemTail(&list), nullptr);
    Node n[4] = {};
    IExec->AddTail(&list, &n[1]);
    IExec->AddTail(&list, &n[2]);
    IExec->AddHead(&list, &n[0]);
    IExec->AddTail(&list, &n[3]);
    // Remove gets no list, just the node: it links the two neighbours to each other. The order
    // goes from 0, 1, 2, 3 to 0, 1, 3.
    IExec->Remove(&n[2]);
    std::vector<Node *> order;
    // The last real node is followed by the sentinel inside the list header, whose ln_Succ is
    // null. Testing ln_Succ rather than p ends the walk before the sentinel is taken for an entry.
    for (Node *p = list.lh_Head; p->ln_Succ; p = p->ln_Succ)
        order.push_back(p);
    EXPECT_EQ(order, (std::vector<Node *>{&n[0], &n[1], &n[3]}));
    EXPECT_EQ(IExec->RemTail(&list), &n[3]);
    EXPECT_EQ(IExec->RemHead(&list), &n[0]);
    EXPECT_EQ(IExec->RemHead(&list), &n[1]);
    // An empty list is not marked by null pointers: the head points at the tail sentinel and
    // lh_TailPred back at the head sentinel. These are the values NewList has to set up, and
    // removing the last node must restore them.
    EXPECT_EQ(list.lh_Head, reinterpret_cast<Node *>(&list.lh_Tail));
    EXPECT_EQ(list.lh_TailPred, reinterpret_cast<Node *>(&list.lh_Head));
}

// ---- Tasks and signals ---------------------------------------------------------------------------

TEST(ExecTasks, MainThreadHasAProcess) {
    Task *me = IExec->FindTask(nullptr);
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me, IExec->FindTask(nullptr));
    EXPECT_EQ(me->tc_Node.ln_Type, NT_PROCESS);
    EXPECT_EQ(IExec->FindTask(me->tc_Node.ln_Name), me);
    // The system's bits are allocated already; AllocSignal hands out the top.
    EXPECT_EQ(IExec->AllocSignal(SIGBREAKB_CTRL_C), -1);
    int8 a = IExec->AllocSignal(-1);
    int8 b = IExec->AllocSignal(-1);
    // Bits 0 to 15 are taken by the system, so free ones start at 16. They are handed out from the
    // highest downwards, hence b is one below a.
    EXPECT_GE(a, 16);
    EXPECT_EQ(b, a - 1);
    IExec->FreeSignal(b);
    IExec->FreeSignal(a);
    // A freed bit can be asked for by number. A bit still in use answers -1, as seen with CTRL_C
    // above.
    EXPECT_EQ(IExec->AllocSignal(a), a);
    IExec->FreeSignal(a);
}

TEST(ExecTasks, WaitAnswersOnlyTheMaskAndKeepsTheRest) {
    SignalBit x, y;
    Task *me = IExec->FindTask(nullptr);
    // Clears both bits first, since a freed bit may carry a signal left by an earlier user.
    IExec->SetSignal(0, x.mask() | y.mask());
    IExec->Signal(me, x.mask() | y.mask());
    EXPECT_EQ(IExec->Wait(x.mask()), x.mask());
    // SetSignal with two zeros changes nothing and answers the pending signals. Wait took x and
    // left y, so the following Wait on both returns at once with y alone.
    EXPECT_EQ(IExec->SetSignal(0, 0) & (x.mask() | y.mask()), y.mask());
    EXPECT_EQ(IExec->Wait(x.mask() | y.mask()), y.mask());
    EXPECT_EQ(IExec->SetSignal(0, 0) & (x.mask() | y.mask()), 0u);
}

TEST(ExecTasks, WaitSleepsUntilAnotherProcessSignals) {
    SignalBit bit;
    Task *me = IExec->FindTask(nullptr);
    std::atomic<bool> sent{false};
    ChildBody child{[&] {
        // The pause gives the parent time to fall asleep in Wait. sent is set before the signal,
        // so it must be true once Wait returns.
        IDOS->Delay(2);
        sent = true;
        IExec->Signal(me, bit.mask());
    }};
    ASSERT_NE(start(child, "signaller"), nullptr);
    EXPECT_EQ(IExec->Wait(bit.mask()), bit.mask());
    EXPECT_TRUE(sent);
    EXPECT_TRUE(gone("signaller"));
}

TEST(ExecTasks, CreateNewProcGivesNameStackAndUserData) {
    SignalBit bit;
    Task *me = IExec->FindTask(nullptr);
    std::string seen_name;
    size_t stack = 0;
    ChildBody child;
    // The body is assigned after child exists because it compares its user data with the address
    // of child.
    child.body = [&] {
        Task *self = IExec->FindTask(nullptr);
        seen_name = self->tc_Node.ln_Name;
        EXPECT_EQ(self->tc_UserData, &child);
        pthread_attr_t attr;
        // Asks the thread library for the real stack of the running thread, so the test sees what
        // the process was given and not just what was requested.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        IExec->Signal(me, bit.mask());
        IExec->Wait(SIGBREAKF_CTRL_F);  // stay until the parent looked
    };
    Process *proc = start(child, "stack test", 8u << 20);
    ASSERT_NE(proc, nullptr);
    IExec->Wait(bit.mask());
    // The process is still waiting for CTRL_F here, so its record can be found by name and proc
    // may be read. After the signal below, proc must not be used any more.
    EXPECT_EQ(IExec->FindTask("stack test"), &proc->pr_Task);
    EXPECT_EQ(proc->pr_Task.tc_Node.ln_Type, NT_PROCESS);
    EXPECT_EQ(seen_name, "stack test");
    EXPECT_GE(stack, 8u << 20);
    IExec->Signal(&proc->pr_Task, SIGBREAKF_CTRL_F);
    EXPECT_TRUE(gone("stack test"));
}

TEST(ExecTasks, HostThreadsGetARecordForTheirLifetime) {
    Task *seen = nullptr;
    uint32 alloc = 0;
    std::thread([&] {
        seen = IExec->FindTask(nullptr);
        // Copied while the thread is running. Its task record goes away with the thread, so after
        // the join seen is merely compared with null and not followed.
        alloc = seen->tc_SigAlloc;
        EXPECT_EQ(IExec->FindTask(nullptr), seen);
        EXPECT_EQ(IExec->FindTask("host thread"), seen);
    }).join();
    EXPECT_NE(seen, nullptr);
    // 0xFFFF stands for bits 0 to 15, the same ones that AllocSignal treats as taken.
    EXPECT_EQ(alloc, 0xFFFFu);  // only the system's bits
    EXPECT_EQ(IExec->FindTask("host thread"), nullptr);
}

TEST(ExecTasks, ShellBreakReachesTheMainTask) {
    struct sigaction current {};
    // With a null new action the call just reports the present handler. Under the default action
    // the raise below would end the test program, hence the skip.
    sigaction(SIGINT, nullptr, &current);
    if (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN)
        GTEST_SKIP() << "SIGINT is not the stand-in's here";
    IExec->SetSignal(0, SIGBREAKF_CTRL_C);
    raise(SIGINT);
    EXPECT_EQ(IExec->Wait(SIGBREAKF_CTRL_C), SIGBREAKF_CTRL_C);
}

// ---- Forbid ------------------------------------------------------------------------------------------

TEST(ExecForbid, ExcludesOtherProcessesAndWaitReleasesIt) {
    SignalBit bit;
    Task *me = IExec->FindTask(nullptr);
    std::atomic<bool> inside{false};
    ChildBody child{[&] {
        IExec->Forbid();
        inside = true;
        IExec->Signal(me, bit.mask());
        IExec->Permit();
    }};
    IExec->Forbid();
    IExec->Forbid();
    ASSERT_NE(start(child, "forbidder"), nullptr);
    // A host sleep does not give up Forbid the way Wait does. The child has 30 ms to reach its own
    // Forbid and must be stuck there.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // busy, not waiting
    EXPECT_FALSE(inside);
    // Wait gives up the two levels for as long as it sleeps, which lets the child in. Before it
    // returns it has to take both again, so the two Permit calls below match.
    IExec->Wait(bit.mask());  // releases both levels while sleeping
    EXPECT_TRUE(inside);
    IExec->Permit();
    IExec->Permit();  // the nest count came back whole
    EXPECT_TRUE(gone("forbidder"));
}

TEST(ExecForbid, ProcessEndingForbiddenReleasesItAfterItsRecordIsGone) {
    SignalBit bit;
    Task *me = IExec->FindTask(nullptr);
    ChildBody child{[&] {
        IExec->Forbid();
        IExec->Forbid();
        IExec->Signal(me, bit.mask());
        // returns with task switching forbidden
    }};
    ASSERT_NE(start(child, "ends forbidden"), nullptr);
    // The body ends with two levels of Forbid still held, so the end of the process must release
    // them. A single look by name follows instead of gone(), because polling would hide a record
    // that is removed too late.
    IExec->Wait(bit.mask());
    // Woken only once the process has left: its record is gone already.
    EXPECT_EQ(IExec->FindTask("ends forbidden"), nullptr);
    // Would block for ever if the ended process had left Forbid taken.
    IExec->Forbid();
    IExec->Permit();
}

// ---- Semaphores ----------------------------------------------------------------------------------------

// Runs a body on another process and waits for it.
void on_other_process(const std::function<void()> &body) {
    SignalBit bit;
    Task *me = IExec->FindTask(nullptr);
    ChildBody child{[&] {
        body();
        IExec->Signal(me, bit.mask());
    }};
    ASSERT_NE(start(child, "other"), nullptr);
    IExec->Wait(bit.mask());
    // Waiting for the end frees the name other for the next call and makes sure that nothing uses
    // bit or child after the return. A failed ASSERT leaves just this helper, not the calling
    // test.
    ASSERT_TRUE(gone("other"));
}

TEST(ExecSemaphores, AttemptNeverBlocksAndObtainNestsPerTask) {
    auto *sem = static_cast<SignalSemaphore *>(IExec->AllocSysObjectTags(ASOT_SEMAPHORE, TAG_END));
    ASSERT_NE(sem, nullptr);
    IExec->ObtainSemaphore(sem);
    IExec->ObtainSemaphore(sem);
    // The owner may take its semaphore again, even as shared. With the two obtains above this
    // makes four holds, which is why four releases follow before another process can have it.
    EXPECT_EQ(IExec->AttemptSemaphore(sem), 1u);
    EXPECT_EQ(IExec->AttemptSemaphoreShared(sem), 1u);  // the owner nests
    // 9 is neither success nor failure, so a body that did not run cannot pass for either answer.
    uint32 other_excl = 9, other_shared = 9;
    on_other_process([&] {
        other_excl = IExec->AttemptSemaphore(sem);
        other_shared = IExec->AttemptSemaphoreShared(sem);
    });
    EXPECT_EQ(other_excl, 0u);
    EXPECT_EQ(other_shared, 0u);
    for (int i = 0; i < 4; i++)
        IExec->ReleaseSemaphore(sem);
    on_other_process([&] {
        other_excl = IExec->AttemptSemaphore(sem);
        if (other_excl)
            IExec->ReleaseSemaphore(sem);
    });
    EXPECT_EQ(other_excl, 1u);
    IExec->FreeSysObject(ASOT_SEMAPHORE, sem);
}

TEST(ExecSemaphores, SharedHoldersExcludeOnlyExclusive) {
    SignalSemaphore sem;
    IExec->InitSemaphore(&sem);
    IExec->ObtainSemaphoreShared(&sem);
    IExec->ObtainSemaphoreShared(&sem);  // nests
    uint32 shared = 9, excl = 9;
    on_other_process([&] {
        shared = IExec->AttemptSemaphoreShared(&sem);
        excl = IExec->AttemptSemaphore(&sem);
        // The hold belongs to the process that took it, so it is released there and not by the
        // main task.
        if (shared)
            IExec->ReleaseSemaphore(&sem);
    });
    EXPECT_EQ(shared, 1u);
    EXPECT_EQ(excl, 0u);
    IExec->ReleaseSemaphore(&sem);
    IExec->ReleaseSemaphore(&sem);
    // Two nested obtains need two releases; after them no shared hold is left and an exclusive
    // attempt succeeds.
    EXPECT_EQ(sem.ss_SharedCount, 0);
    EXPECT_EQ(IExec->AttemptSemaphore(&sem), 1u);
    IExec->ReleaseSemaphore(&sem);
}

// A release hands the semaphore to the task waiting for it: the releasing
// task cannot take it back before the waiter had its turn.
TEST(ExecSemaphores, ObtainWaitsForTheReleaseAndGetsItsTurn) {
    SignalSemaphore sem;
    IExec->InitSemaphore(&sem);
    SignalBit done, go;
    Task *me = IExec->FindTask(nullptr);
    std::atomic<bool> got{false};
    std::atomic<Task *> waiter{nullptr};
    ChildBody child{[&] {
        waiter = IExec->FindTask(nullptr);
        IExec->ObtainSemaphore(&sem);
        got = true;
        IExec->Wait(go.mask());
        IExec->ReleaseSemaphore(&sem);
        IExec->Signal(me, done.mask());
    }};
    IExec->ObtainSemaphore(&sem);
    ASSERT_NE(start(child, "waiter"), nullptr);
    // Gives the child time to queue up for the semaphore. The hand-over can be seen only if
    // somebody is already waiting at the release.
    IDOS->Delay(2);
    EXPECT_FALSE(got);
    IExec->ReleaseSemaphore(&sem);
    // Fails although the main task has just released, because ownership passed to the waiter
    // within the release, whether or not the waiter has run yet. The child holds on until go
    // arrives, so the two checks do not race with its own release.
    EXPECT_EQ(IExec->AttemptSemaphore(&sem), 0u);
    EXPECT_EQ(sem.ss_Owner, waiter.load());
    IExec->Signal(waiter, go.mask());
    IExec->Wait(done.mask());
    EXPECT_TRUE(got);
    EXPECT_TRUE(gone("waiter"));
    EXPECT_EQ(IExec->AttemptSemaphore(&sem), 1u);
    IExec->ReleaseSemaphore(&sem);
}

// ---- Message ports ---------------------------------------------------------------------------------------

struct TestMessage {
    // Must stay the first member: the receiver gets an ExecMessage pointer and casts it back to
    // TestMessage.
    ExecMessage msg;
    int value;
};

TEST(ExecPorts, DeliverInOrderAndReplyToTheReplyPort) {
    long before = host::live_allocations();
    auto *port = static_cast<MsgPort *>(IExec->AllocSysObjectTags(ASOT_PORT, TAG_END));
    auto *reply = static_cast<MsgPort *>(IExec->AllocSysObjectTags(ASOT_PORT, TAG_END));
    ASSERT_NE(port, nullptr);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(port->mp_SigTask, IExec->FindTask(nullptr));
    // The ports have separate signal bits, so waiting on one is not woken by a message at the
    // other.
    EXPECT_NE(port->mp_SigBit, reply->mp_SigBit);
    EXPECT_EQ(IExec->GetMsg(port), nullptr);

    TestMessage msgs[3];
    for (int i = 0; i < 3; i++) {
        msgs[i] = {};
        msgs[i].value = i;
        msgs[i].msg.mn_ReplyPort = reply;
        msgs[i].msg.mn_Length = sizeof(TestMessage);
    }
    // The child sends three, then answers the first one that comes back.
    MsgPort *child_port = nullptr;
    SignalBit ready;
    Task *me = IExec->FindTask(nullptr);
    ChildBody child{[&] {
        // The cast relies on the task record being the first part of Process. The port used here
        // is the process's own and lives as long as the process.
        auto *own = &reinterpret_cast<Process *>(IExec->FindTask(nullptr))->pr_MsgPort;
        child_port = own;
        for (auto &m : msgs)
            IExec->PutMsg(port, &m.msg);
        IExec->Signal(me, ready.mask());
        ExecMessage *back = IExec->WaitPort(own);
        // WaitPort answers the first message but leaves it in the queue; GetMsg then takes out the
        // same one. Without this step the message would still be linked in the port when it is
        // replied to.
        EXPECT_EQ(IExec->GetMsg(own), back);
        IExec->ReplyMsg(back);
    }};
    ASSERT_NE(start(child, "sender"), nullptr);
    // Once this returns, the three messages are queued and child_port is set, so the loop can use
    // GetMsg without waiting.
    IExec->Wait(ready.mask());
    ExecMessage *first = IExec->WaitPort(port);
    for (int i = 0; i < 3; i++) {
        auto *m = reinterpret_cast<TestMessage *>(IExec->GetMsg(port));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->value, i);
        if (i == 0) {
            EXPECT_EQ(&m->msg, first);
        }
    }
    EXPECT_EQ(IExec->GetMsg(port), nullptr);

    // Messages are passed by address, not copied. The child sends this one back through
    // mn_ReplyPort, so the same pointer arrives at reply, now marked as a reply. It may be sent
    // again here because it was taken from port before.
    IExec->PutMsg(child_port, &msgs[1].msg);
    ExecMessage *answered = IExec->WaitPort(reply);
    EXPECT_EQ(answered, &msgs[1].msg);
    EXPECT_EQ(answered->mn_Node.ln_Type, NT_REPLYMSG);
    EXPECT_EQ(IExec->GetMsg(reply), answered);
    EXPECT_TRUE(gone("sender"));

    auto *lone = static_cast<ExecMessage *>(IExec->AllocSysObjectTags(ASOT_MESSAGE, ASOMSG_Size, sizeof(ExecMessage) + 8, TAG_END));
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(lone->mn_Length, sizeof(ExecMessage) + 8);
    IExec->ReplyMsg(lone);  // no reply port: only marked
    EXPECT_EQ(lone->mn_Node.ln_Type, NT_REPLYMSG);
    IExec->FreeSysObject(ASOT_MESSAGE, lone);

    // Read before the port is freed, as the record cannot be touched afterwards.
    int8 freed_bit = static_cast<int8>(port->mp_SigBit);
    IExec->FreeSysObject(ASOT_PORT, port);
    IExec->FreeSysObject(ASOT_PORT, reply);
    EXPECT_EQ(IExec->AllocSignal(freed_bit), freed_bit);  // the port gave its signal back
    IExec->FreeSignal(freed_bit);
    // Two ports and one message were allocated and freed, so the count must be back where it
    // began.
    EXPECT_EQ(host::live_allocations(), before);
}

TEST(ExecPorts, PortWithoutSignalAndFailedAllocation) {
    auto *quiet = static_cast<MsgPort *>(IExec->AllocSysObjectTags(ASOT_PORT, ASOPORT_Signal, FALSE, TAG_END));
    ASSERT_NE(quiet, nullptr);
    // Such a port collects messages without signalling its owner, so it has to be polled with
    // GetMsg instead of waited on.
    EXPECT_EQ(quiet->mp_Flags, PA_IGNORE);
    IExec->FreeSysObject(ASOT_PORT, quiet);
    host::fail_allocation_after(1);
    EXPECT_EQ(IExec->AllocSysObjectTags(ASOT_PORT, TAG_END), nullptr);
    // The hook is switched off so that allocations in later tests are not affected.
    host::fail_allocation_after(0);
}

}  // namespace
