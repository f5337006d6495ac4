// How soon Sorvanet and mdview end once their window is closed (as a window
// manager's close button asks) or SIGTERM arrives: from the request to the
// end of the process as its parent's waitpid sees it, on a private Xvfb.
// Counter max_ms: the slowest end of the run.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/xclose.h"
#include "support/xserver.h"

namespace {

struct Program {
    std::string path;
    std::vector<std::string> args;
    std::string title;  // xdotool's pattern for the window name
};

enum Ending { CLOSE_WINDOW, SIGTERM_SIGNAL };

// Ended with the program, so that no X server outlives the run.
const XServer &server() {
    static XServer x;
    return x;
}

std::string temp_root() {
    char folder[] = "/tmp/ending_bench.XXXXXX";
    return mkdtemp(folder) ? folder : "";
}

pid_t start(const Program &p, const std::string &root) {
    pid_t pid = fork();
    if (pid == 0) {
        std::string home = root + "/home";
        mkdir(home.c_str(), 0700);
        setenv("DISPLAY", server().name().c_str(), 1);
        setenv("AMIGA_ROOT", root.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(127);
        std::vector<char *> argv{const_cast<char *>(p.path.c_str())};
        for (const std::string &a : p.args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(p.path.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

void BM_End(benchmark::State &state, Program program, Ending ending) {
    if (server().name().empty() || !have_program("xdotool")) {
        state.SkipWithError("Xvfb and xdotool are needed");
        return;
    }
    Display *x = XOpenDisplay(server().name().c_str());
    std::string root = temp_root();
    double slowest = 0;
    for (auto _ : state) {
        pid_t pid = start(program, root);
        std::string w = server().xdotool("search --sync --onlyvisible --name '" + program.title + "'");
        if (w.empty()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            state.SkipWithError("no window");
            break;
        }
        usleep(300000);  // the window settled, as a user would close it
        auto t0 = std::chrono::steady_clock::now();
        if (ending == CLOSE_WINDOW)
            ask_window_to_close(x, std::stoul(w));
        else
            kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds);
    }
    state.counters["max_ms"] = slowest * 1000;
    XCloseDisplay(x);
    std::system(("rm -rf '" + root + "'").c_str());
}

const Program SORVANET = {MD_BINARY_DIR "/System/Prefs/Sorvanet", {}, "^Markdown preferences$"};
const Program MDVIEW = {MD_BINARY_DIR "/apps/mdview/mdview", {MD_SOURCE_DIR "/examples/tour.md"},
                        "tour\\.md - mdview"};

BENCHMARK_CAPTURE(BM_End, sorvanet_close, SORVANET, CLOSE_WINDOW)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_End, sorvanet_sigterm, SORVANET, SIGTERM_SIGNAL)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_End, mdview_close, MDVIEW, CLOSE_WINDOW)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_End, mdview_sigterm, MDVIEW, SIGTERM_SIGNAL)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
