// Standard input copied into T: through dos, as any program hands a file to the class.
#include "stdin_file.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "dos/dos.h"
#include "exec/exec.h"
#include "host/host.h"
#include "viewer/docread.h"

namespace {

// The signals whose default action ends the process (SIGINT is the break
// signal's; a second one reaches break_exit).
const int CLEANUP_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,
                               SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
constexpr int SIGNAL_COUNT = sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0];
// How often the read looks for CTRL-C while standard input is silent.
constexpr int BREAK_POLL_MS = 100;

// The copy's host path for the signal handler; empty when there is none.
char copy_path[PATH_MAX];
// Which of CLEANUP_SIGNALS had the default action (and now the handler).
bool handled[SIGNAL_COUNT];

void break_exit()
{
    if (copy_path[0])
        unlink(copy_path);
}

void remove_and_end(int signal_number)
{
    break_exit();
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// While the copy exists a signal that ends mdview removes it first. A signal
// that is ignored (nohup) stays ignored.
void remove_on_signals(const std::string &host_path)
{
    if (host_path.size() >= sizeof copy_path)
        return;
    memcpy(copy_path, host_path.c_str(), host_path.size() + 1);
    struct sigaction action = {};
    action.sa_handler = remove_and_end;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < SIGNAL_COUNT; i++) {
        struct sigaction old;
        handled[i] = sigaction(CLEANUP_SIGNALS[i], nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
                     sigaction(CLEANUP_SIGNALS[i], &action, nullptr) == 0;
    }
    host::set_break_exit_hook(break_exit);
}

void keep_on_signals()
{
    for (int i = 0; i < SIGNAL_COUNT; i++)
        if (handled[i])
            ::signal(CLEANUP_SIGNALS[i], SIG_DFL);
    host::set_break_exit_hook(nullptr);
    copy_path[0] = 0;
}

enum ReadResult { READ_DATA, READ_END, READ_BREAK, READ_ERROR };

// Waits for standard input or CTRL-C, then reads what there is.
ReadResult read_some(char *buf, size_t size, size_t &got)
{
    for (;;) {
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&p, 1, BREAK_POLL_MS);
        if (IExec->SetSignal(0, SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C)
            return READ_BREAK;
        if (ready < 0 && errno != EINTR)
            return READ_ERROR;
        if (ready <= 0)
            continue;
        ssize_t n = read(STDIN_FILENO, buf, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return READ_ERROR;
        got = static_cast<size_t>(n);
        return n == 0 ? READ_END : READ_DATA;
    }
}

// The message for a failed open or write of the copy, with dos's reason.
std::string t_failure()
{
    char reason[128];
    IDOS->Fault(IDOS->IoErr(), nullptr, reason, sizeof reason);
    return std::string("cannot keep standard input in T: ") + reason;
}

}  // namespace

std::string copy_stdin_to_t(std::string &error)
{
    // The pid keeps two viewers on standard input apart; .md lets the
    // descriptors recognise the file as Markdown. Written in place (a stale
    // copy of an earlier process of the same pid removed first), so that the
    // signal handler knows the one file to remove.
    std::string amiga = "T:mdview-stdin-" + std::to_string(getpid()) + ".md";
    std::string host_path;
    if (!host::to_host_path(amiga, host_path)) {
        error = "cannot keep standard input in T:";
        return "";
    }
    IDOS->DeleteFile(amiga.c_str());
    // The handlers come first: a signal as soon as the copy exists removes it.
    remove_on_signals(host_path);
    BPTR file = IDOS->Open(amiga.c_str(), MODE_READWRITE);
    if (!file) {
        error = t_failure();
        keep_on_signals();
        return "";
    }
    char buf[65536];
    bool ok = true;
    size_t n = 0;
    uint64 total = 0;
    ReadResult r;
    while ((r = read_some(buf, sizeof buf, n)) == READ_DATA) {
        total += n;
        // An endless input (/dev/zero) ends here, not when T: is full.
        if (total > DOCUMENT_BYTES_MAX) {
            error = "standard input is too large (more than " + std::to_string(DOCUMENT_BYTES_MAX) +
                    " bytes; a document holds at most that)";
            ok = false;
            break;
        }
        if (IDOS->Write(file, buf, (int32)n) != (int32)n) {
            error = t_failure();
            ok = false;
            break;
        }
    }
    if (r == READ_BREAK) {
        error = "***Break";
        ok = false;
    } else if (r == READ_ERROR) {
        error = std::string("cannot read standard input: ") + strerror(errno);
        ok = false;
    }
    if (!IDOS->Close(file) && ok) {
        error = t_failure();
        ok = false;
    }
    if (!ok) {
        IDOS->DeleteFile(amiga.c_str());
        keep_on_signals();
        return "";
    }
    return host_path;
}

void remove_stdin_copy(const std::string &host_path)
{
    if (host_path.empty())
        return;
    IDOS->DeleteFile(host::from_host_path(host_path).c_str());
    keep_on_signals();
}
