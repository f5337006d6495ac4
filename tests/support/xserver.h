// Test helper for window tests: a private Xvfb server on a display number it
// picks itself, and xdotool run against it. Every wait is bounded.
#pragma once

#include <string>
#include <sys/types.h>
#include <unistd.h>

class XServer {
public:
    // Starts Xvfb with a screen of that size and depth; name() is "" when it
    // did not start.
    explicit XServer(const char *screen = "1024x768x24");
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    const std::string &name() const { return name_; }

    // Runs "xdotool ARGS" on the display (ended after the wait limit);
    // answers its first output line without the line feed.
    std::string xdotool(const std::string &args) const;

private:
    std::string name_;
    pid_t pid_ = -1;
};

// Runs "xdotool ARGS" on a display (ended after the wait limit); answers its
// first output line without the line feed.
std::string xdotool_on(const std::string &display, const std::string &args);

// True when a program of that name is on the PATH.
bool have_program(const char *name);

// The step of every bounded wait for a window.
inline void pause_tenth() { usleep(100000); }

// The wait limit of every test that waits for a window, in seconds.
const int X_WAIT_SECONDS = 20;
