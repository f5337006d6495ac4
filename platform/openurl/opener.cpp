// The desktop opener: xdg-open from PATH, started with one argument and never
// through a shell. Its exit status is awaited briefly: a failure is reported,
// one still running has opened something and a thread reaps it.
#include "openurl/opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "host/registry.h"

// POSIX leaves this declaration to the program; spawned children inherit the environment through
// it.
extern char **environ;

namespace opener_host {

std::string find_on_path(const std::string &name) {
    const char *path = std::getenv("PATH");
    if (!path || name.empty() || name.find('/') != std::string::npos)
        return std::string();
    std::string all(path);
    size_t start = 0;
    // A last entry without a colon ends at all.size(), so start becomes size + 1 and the loop
    // stops. Empty entries are skipped, not taken as the current directory.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        std::string dir = all.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

int spawn_program(const std::string &program, const std::vector<std::string> &arguments, int in_fd,
                  int out_fd, pid_t &pid) {
    // posix_spawn takes non-const char pointers, so argv points into this copy. The copy must not
    // be resized after the pointers are collected.
    std::vector<std::string> args = arguments;
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid = 0;
    // No PATH search happens here, which is why callers resolve the program with find_on_path
    // first. The error comes back as the return value, not through errno.
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// Until someone waits for it, an exited child stays behind as a zombie. The thread takes over that
// wait, so the caller must not wait for the pid afterwards.
void reap_detached(pid_t pid) {
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

bool spawn_detached(const std::string &program, const std::vector<std::string> &arguments,
                    int in_fd, int out_fd) {
    pid_t pid = 0;
    if (spawn_program(program, arguments, in_fd, out_fd, pid) != 0)
        return false;
    reap_detached(pid);
    return true;
}

bool desktop_open(const std::string &address) {
    if (address.empty() || address[0] == '-' || address.find('\n') != std::string::npos)
        return false;
    std::string program = find_on_path("xdg-open");
    pid_t pid = 0;
    if (program.empty() || spawn_program(program, {program, address}, -1, -1, pid) != 0)
        return false;
    // Some browsers keep xdg-open in the foreground for as long as they run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    // Polls about every 10 ms, as a blocking waitpid could not give up at the deadline. The steady
    // clock keeps the limit unaffected by changes to the system time.
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        // A child ended by a signal has no exit status and counts as a failure.
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Still running at the deadline: the wait passes to a thread so that this call can return.
    reap_detached(pid);
    return true;
}

// Looked up anew on each call, so a change to PATH takes effect at once.
bool url_device_present() {
    return !host::library_absent("URL") && !find_on_path("xdg-open").empty();
}

}  // namespace opener_host
