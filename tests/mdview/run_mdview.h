// Runs the built (or an installed) mdview as a user would, with its assigns relocated to a
// temporary folder and no display unless one is given, and collects its exit
// code and output.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

#include "support/command.h"
#include "support/temproot.h"

// Skips a test of the window mode in a build without windows (MD_WITH_FLTK=OFF).
#ifdef MD_WITHOUT_WINDOWS
#define SKIP_WITHOUT_WINDOWS() GTEST_SKIP() << "built without windows (MD_WITH_FLTK=OFF)"
#else
#define SKIP_WITHOUT_WINDOWS() static_cast<void>(0)
#endif

struct MdviewResult {
    int code;
    std::string out;
    std::string err;
};

// args are already quoted for the shell (and may redirect standard input);
// program is another mdview to run (an installed one), env more variables
// ("NAME=value ...", DISPLAY=:n among them).
inline MdviewResult run_mdview(const TempRoot &root, const std::string &args,
                               const std::string &program = MDVIEW_PATH, const std::string &env = "")
{
    std::string err_path = root.path() + "/stderr";
    std::string command = "AMIGA_ROOT='" + root.path() + "' DISPLAY= " + env + " '" + program + "' " +
                          args + " 2>'" + err_path + "'";
    MdviewResult r;
    CommandOutput run = run_command(command);
    r.out = run.out;
    r.code = run.status >= 0 && WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
    std::ifstream err(err_path);
    r.err.assign(std::istreambuf_iterator<char>(err), {});
    return r;
}
