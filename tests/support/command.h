// Test helper: runs a shell command and collects its standard output and wait
// status; used by the tests that run programs (mdview, xdotool, xclip, ls).
#pragma once

#include <string>

struct CommandOutput {
    std::string out;
    int status;  // as waitpid gives it; -1 when the command could not be started
};

CommandOutput run_command(const std::string &command);
