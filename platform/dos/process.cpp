// dos process creation: CreateNewProc starts a host thread with its own
// Process record; the stand-in ends the process when the entry returns.
#include "dos/dos_internal.h"
#include "exec/exec_internal.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <new>

using namespace dos_host;

namespace {

// Host code (FreeType, HarfBuzz, sanitizers) needs more stack than the
// platform's figures; a process never gets less than it asked for.
constexpr size_t kMinStack = 1u << 20;

struct StartInfo {
    exec_host::ProcessRecord *rec;
    ProcessEntry entry;
};

char g_no_args[1] = {0};

void *process_main(void *arg) {
    auto *start = static_cast<StartInfo *>(arg);
    exec_host::ProcessRecord *rec = start->rec;
    ProcessEntry entry = start->entry;
    delete start;
    exec_host::adopt_record(rec);
    Library *exec_base = IExec->OpenLibrary("exec.library", 0);
    // The host's allocator throws where the platform's answers null: a process
    // it reaches cannot go on, and must not take the program down unexplained.
    try {
        entry(g_no_args, 0, exec_base);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: out of memory\n", rec->proc.pr_Task.tc_Node.ln_Name
                                                         ? rec->proc.pr_Task.tc_Node.ln_Name
                                                         : "process");
        std::_Exit(1);
    }
    IExec->CloseLibrary(exec_base);
    exec_host::end_current_process();
    return nullptr;
}

// dos's share of ending a process.
const bool g_cleanup_set = (exec_host::set_process_cleanup(process_cleanup), true);

}  // namespace

Process *DOSIFace::CreateNewProc(const TagItem *tags) {
    auto entry = reinterpret_cast<ProcessEntry>(exec_host::tag_data(tags, NP_Entry, 0));
    if (!entry) {
        set_error(ERROR_REQUIRED_ARG_MISSING);
        return nullptr;
    }
    auto *parent = reinterpret_cast<Process *>(IExec->FindTask(nullptr));
    auto *name = reinterpret_cast<const char *>(
        exec_host::tag_data(tags, NP_Name, reinterpret_cast<uintptr_t>("New Process")));
    size_t stack = static_cast<size_t>(exec_host::tag_data(tags, NP_StackSize, 0));

    exec_host::ProcessRecord *rec = exec_host::new_record(name);
    Process *proc = &rec->proc;
    proc->pr_Task.tc_Node.ln_Pri = static_cast<int8>(exec_host::tag_data(tags, NP_Priority, 0));
    proc->pr_Task.tc_UserData = reinterpret_cast<APTR>(exec_host::tag_data(tags, NP_UserData, 0));
    proc->pr_WindowPtr = reinterpret_cast<APTR>(
        exec_host::tag_data(tags, NP_WindowPtr, reinterpret_cast<uintptr_t>(parent->pr_WindowPtr)));
    bool has_dir = false;
    BPTR dir = static_cast<BPTR>(exec_host::tag_data(tags, NP_CurrentDir, 0, &has_dir));
    if (has_dir) {
        lock_of(dir, "CreateNewProc");
        proc->pr_CurrentDir = dir;  // the process owns it now
    } else if (parent->pr_CurrentDir) {
        proc->pr_CurrentDir = DupLock(parent->pr_CurrentDir);
    }

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, stack > kMinStack ? stack : kMinStack);
    auto *start = new StartInfo{rec, entry};
    exec_host::link_record(rec);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, process_main, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        if (has_dir)
            proc->pr_CurrentDir = ZERO;  // stays the caller's
        process_cleanup(proc);
        exec_host::discard_record(rec);
        set_error(ERROR_NO_FREE_STORE);
        return nullptr;
    }
    return proc;
}
