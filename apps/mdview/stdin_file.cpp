// Standard input copied into T: through dos, as any program hands a file to the class.
#include "stdin_file.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "host/host.h"
#include "viewer/docread.h"

namespace {

const int CLEANUP_SIGNALS[] = {SIGTERM, SIGHUP};

// The copy's host path for the signal handler; empty when there is none.
char copy_path[PATH_MAX];

void remove_and_end(int signal_number)
{
    if (copy_path[0])
        unlink(copy_path);
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// While the copy exists a signal that ends mdview removes it first.
void remove_on_signals(const std::string &host_path)
{
    if (host_path.size() >= sizeof copy_path)
        return;
    memcpy(copy_path, host_path.c_str(), host_path.size() + 1);
    struct sigaction action = {};
    action.sa_handler = remove_and_end;
    sigemptyset(&action.sa_mask);
    for (int s : CLEANUP_SIGNALS)
        sigaction(s, &action, nullptr);
}

void keep_on_signals()
{
    for (int s : CLEANUP_SIGNALS)
        ::signal(s, SIG_DFL);
    copy_path[0] = 0;
}

}  // namespace

std::string copy_stdin_to_t(std::string &error)
{
    // The pid keeps two viewers on standard input apart; .md lets the
    // descriptors recognise the file as Markdown.
    std::string amiga = "T:mdview-stdin-" + std::to_string(getpid()) + ".md";
    std::string host_path;
    if (!host::to_host_path(amiga, host_path)) {
        error = "cannot keep standard input in T:";
        return "";
    }
    BPTR file = IDOS->Open(amiga.c_str(), MODE_NEWFILE);
    if (!file) {
        error = "cannot keep standard input in T: (error " + std::to_string(IDOS->IoErr()) + ")";
        return "";
    }
    remove_on_signals(host_path);
    char buf[65536];
    bool ok = true;
    size_t n;
    uint64 total = 0;
    bool too_large = false;
    while (ok && (n = fread(buf, 1, sizeof buf, stdin)) > 0) {
        total += n;
        // An endless input (/dev/zero) ends here, not when T: is full.
        if (total > DOCUMENT_BYTES_MAX) {
            too_large = true;
            ok = false;
            break;
        }
        ok = IDOS->Write(file, buf, (int32)n) == (int32)n;
    }
    if (too_large) {
        error = "standard input is too large (more than " + std::to_string(DOCUMENT_BYTES_MAX) +
                " bytes; a document holds at most that)";
    } else if (ferror(stdin)) {
        error = "cannot read standard input";
        ok = false;
    } else if (!ok) {
        error = "cannot keep standard input in T: (error " + std::to_string(IDOS->IoErr()) + ")";
    }
    IDOS->Close(file);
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
