/*
 * Reads the command's whole output through a pipe first and only then collects the status with
 * pclose.
 */
#include "support/command.h"

#include <cstdio>

CommandOutput run_command(const std::string &command) {
    CommandOutput r{"", -1};
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    r.status = pclose(p);
    return r;
}
