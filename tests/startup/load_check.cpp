// A program linked with the stand-in but not with its start-up code: loading
// the stand-in, as a client loads a class library, must leave the host's
// signal handling alone and start no thread. Exits 0 when it does.
#include "exec/exec.h"

#include <csignal>
#include <cstdio>
#include <filesystem>

namespace {

#ifdef MD_EMULATED
const int EMULATOR_THREADS = 1;  // qemu-user runs a thread of its own in every program
#else
const int EMULATOR_THREADS = 0;
#endif

int thread_count() {
    int n = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        n++;
    }
    return n;
}

}  // namespace

int main() {
    int faults = 0;
    struct sigaction sigint {};
    if (sigaction(SIGINT, nullptr, &sigint) != 0 || sigint.sa_handler != SIG_DFL) {
        std::fputs("load_check: loading the stand-in changed SIGINT's handler\n", stderr);
        faults++;
    }
    int threads = thread_count() - EMULATOR_THREADS;
    if (threads != 1) {
        std::fprintf(stderr, "load_check: loading the stand-in started threads (%d running)\n",
                     threads);
        faults++;
    }
    // The stand-in is in use, not only loaded.
    if (!IExec->FindTask(nullptr)) {
        std::fputs("load_check: no task record for the main thread\n", stderr);
        faults++;
    }
    return faults ? 1 : 0;
}
