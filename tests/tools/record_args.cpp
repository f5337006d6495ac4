// A recording program for link tests: appends its name and arguments to the
// file named by RECORD_ARGS_LOG, fields ended by 0x1F and the call by 0x1E,
// in one write so that concurrent calls never interleave. RECORD_ARGS_ACT
// "NAME=STATUS" makes the program of that name exit with STATUS afterwards,
// "NAME=stay" keeps it running for 5 s (as a browser keeps its opener).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    const char *log = std::getenv("RECORD_ARGS_LOG");
    if (!log)
        return 1;
    std::string record;
    const char *name = std::strrchr(argv[0], '/');
    record += name ? name + 1 : argv[0];
    record += '\x1f';
    for (int i = 1; i < argc; i++) {
        record += argv[i];
        record += '\x1f';
    }
    record += '\x1e';
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0)
        return 1;
    bool ok = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    close(fd);
    const char *act = std::getenv("RECORD_ARGS_ACT");
    std::string mine = std::string(name ? name + 1 : argv[0]) + "=";
    if (ok && act && std::strncmp(act, mine.c_str(), mine.size()) == 0) {
        std::string what = act + mine.size();
        if (what != "stay")
            return std::atoi(what.c_str());
        sleep(5);
    }
    return ok ? 0 : 1;
}
