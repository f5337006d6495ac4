// OwnPath and own_child_environment: a PATH and desktop environment of the test's own.
#include "support/ownpath.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Swaps the process-wide PATH on construction and puts the saved one back on destruction, so
// overlapping objects must end in reverse order; own_child_environment changes the variables for
// good.
OwnPath::OwnPath(const std::string &folder) : dir_(folder) {
    fs::create_directories(dir_);
    const char *old = std::getenv("PATH");
    // An unset PATH and an empty one both leave old_ empty; this flag lets the destructor tell
    // them apart.
    had_old_ = old != nullptr;
    old_ = old ? old : "";
    setenv("PATH", dir_.c_str(), 1);
}

OwnPath::~OwnPath() {
    if (had_old_)
        setenv("PATH", old_.c_str(), 1);
    else
        unsetenv("PATH");
}

std::string OwnPath::script(const std::string &name, const std::string &body) const {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // The stream above is a temporary, already closed here; a new file gets no execute bits until
    // this call.
    chmod(path.c_str(), 0755);
    return path;
}

void own_child_environment(const std::string &root) {
    std::string home = root + "/home", bin = root + "/bin";
    mkdir(home.c_str(), 0700);
    mkdir(bin.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("PATH", bin.c_str(), 1);
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_DIRS",
                             "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP", "DBUS_SESSION_BUS_ADDRESS", "BROWSER"})
        unsetenv(name);
}
