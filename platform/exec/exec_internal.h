// exec's host side, shared by the stand-in's own libraries (dos creates
// processes, bsdsocket waits on descriptors): the task records, the exec-wide
// lock, the Forbid lock and the sleeps that release it. Internal to platform/.
#pragma once

#include "exec/exec.h"
#include "utility/tagwalk.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

// Host side of every task (Task::tc_Impl). Allocated with the Process record
// it belongs to.
struct TaskImpl {
    std::condition_variable wake;  // Wait sleeps on this, under exec_lock()
    int event_fd = -1;             // made on first descriptor wait
    bool fd_waiting = false;       // sleeping in wait_descriptors
    std::string name;
    void *local_vars = nullptr;    // dos's local variables (owned by dos)
};

namespace exec_host {

using host::tag_data;

// A Process and its host side in one allocation; Task is first, so a Task *
// is also a Process * and a ProcessRecord *.
struct ProcessRecord {
    Process proc;
    TaskImpl impl;
};

// The exec-wide lock guarding task records, signals, lists of ports and
// semaphores.
std::mutex &exec_lock();

// The calling thread's record, created on first use.
ProcessRecord *current();

// Makes a record (not yet linked into the task list) for a new process.
ProcessRecord *new_record(const char *name);
// Links a record into the task list; from then on Signal and FindTask see it.
void link_record(ProcessRecord *rec);
// Unlinks and frees a record whose thread never started.
void discard_record(ProcessRecord *rec);
// Marks the calling thread as running rec (the first thing a new process does).
void adopt_record(ProcessRecord *rec);
// Ends the calling thread's process: unlinks and frees the record (running
// the cleanup hook first), then releases a Forbid the process still held.
void end_current_process();

// dos frees what it keeps in a process (current dir lock, local variables).
void set_process_cleanup(void (*hook)(Process *proc));

// Signals with exec_lock() held by the caller.
void signal_locked(Task *task, uint32 signals);

// Forbid bookkeeping around sleeps: suspend answers the nest count the
// caller held (0 when none) and releases the lock; resume takes it back
// (or, with 0, waits until no other task is in a Forbid section, as a task
// woken on the platform runs only after Permit).
int forbid_suspend(Task *me);
void forbid_resume(Task *me, int count);

// Makes the shell's CTRL-C a SIGBREAKF_CTRL_C of the main task (a handler and
// a watcher thread), unless the host's SIGINT is handled already. Called by
// the start-up code of programs (host/autoinit.cpp), never by loading the
// stand-in; calls after the first do nothing. Answers false when it could not
// be installed for lack of memory (no thread or pipe to be had).
bool install_break_handler();

}  // namespace exec_host
