// The desktop's opener behind openurl.library, the "URL:" device and Workbench
// projects: hands one address or file to xdg-open (found on PATH) as its only
// argument, without a shell. Internal to platform/.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace opener_host {

// Full path of a program found on PATH, "" when there is none.
std::string find_on_path(const std::string &name);

// Starts xdg-open with the address as its one argument and waits at most 1.5 s
// for it. False when there is no opener, the address is empty, begins with "-"
// (it would be read as an option) or holds a line feed, the start failed or
// xdg-open ended with a non-zero status; true when it succeeded or still runs.
bool desktop_open(const std::string &address);

// True when the "URL" device is mounted: an opener exists and no test declared
// "URL" absent (host::set_library_absent).
bool url_device_present();

// Starts a host program with exactly these arguments (argv[0] is the program),
// input and output on /dev/null unless descriptors are given. Answers 0 with
// the child in pid, or the errno of the failed start.
int spawn_program(const std::string &program, const std::vector<std::string> &arguments, int in_fd,
                  int out_fd, pid_t &pid);

// A started child that nobody waits for: a thread reaps it.
void reap_detached(pid_t pid);

// spawn_program without waiting; false when it could not be started.
bool spawn_detached(const std::string &program, const std::vector<std::string> &arguments,
                    int in_fd = -1, int out_fd = -1);

}  // namespace opener_host
