// Xvfb and xdotool for window tests.
#include "support/xserver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs Xvfb as a child process that reports its display number through a pipe; the number becomes
// the name that xdotool commands are sent to, and the destructor ends the child. A failed start
// leaves the name empty.
bool have_program(const char *name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

XServer::XServer(const char *screen) {
    if (!have_program("Xvfb"))
        return;
    int fds[2];
    if (pipe(fds) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        if (!freopen("/dev/null", "w", stderr))
            _exit(127);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
               (char *)nullptr);
        _exit(127);
    }
    // Without this close, the parent's own write end would keep read from seeing end of file when
    // the child exits early.
    close(fds[1]);
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    char c;
    // The limit restarts for each byte; "99" and a line feed give ":99".
    while (pid_ > 0 && poll(&p, 1, X_WAIT_SECONDS * 1000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (!number.empty())
        name_ = ":" + number;
}

XServer::~XServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Reaps the child, so that no zombie stays behind.
        waitpid(pid_, nullptr, 0);
    }
}

std::string xdotool_on(const std::string &display, const std::string &args) {
    std::string command = "DISPLAY=" + display + " timeout " + std::to_string(X_WAIT_SECONDS) + " xdotool " +
                          args + " 2>/dev/null";
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return "";
    char line[256] = "";
    // No output, or a timeout before any, gives an empty string.
    if (!fgets(line, sizeof line, p))
        line[0] = 0;
    pclose(p);
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::string XServer::xdotool(const std::string &args) const { return xdotool_on(name_, args); }
