// dos's SystemTags: starts a host program from an Amiga path with its words
// as arguments, verbatim (no shell), its input and output on dos file handles.
#include "dos/dos_internal.h"
#include "exec/exec_internal.h"
#include "openurl/opener.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

using namespace dos_host;

namespace {

// The descriptor behind a handle; NIL: and no handle give /dev/null.
int stream_fd(BPTR handle, const char *call) {
    DosFile *f = handle ? file_of(handle, call) : nullptr;
    return f ? f->fd : -1;
}

}  // namespace

int32 DOSIFace::SystemTagList(CONST_STRPTR command, const TagItem *tags) {
    const auto *given = reinterpret_cast<CONST_STRPTR *>(exec_host::tag_data(tags, SYS_Arguments, 0));
    std::vector<std::string> words;
    if (given) {
        if (command && *command) {
            words.push_back(command);
            for (; *given; given++)
                words.push_back(*given);
        }
    } else {
        words = split_words(command ? command : "");
    }
    if (words.empty()) {
        set_error(ERROR_REQUIRED_ARG_MISSING);
        return -1;
    }
    Location loc;
    int32 err = resolve(words[0].c_str(), loc);
    std::string program = err == 0 && !loc.nil ? host_path(loc) : "";
    if ((program.empty() || access(program.c_str(), X_OK) != 0) &&
        words[0].find_first_of(":/") == std::string::npos) {
        // A bare name: the host's command path, as the shell's path would be.
        program = opener_host::find_on_path(words[0]);
        err = 0;
    }
    if (program.empty() || access(program.c_str(), X_OK) != 0) {
        set_error(err ? err : ERROR_OBJECT_NOT_FOUND);
        return -1;
    }
    BPTR input = static_cast<BPTR>(exec_host::tag_data(tags, SYS_Input, 0));
    BPTR output = static_cast<BPTR>(exec_host::tag_data(tags, SYS_Output, 0));
    bool asynch = exec_host::tag_data(tags, SYS_Asynch, 0) != 0;
    int in_fd = stream_fd(input, "SystemTags");
    int out_fd = stream_fd(output, "SystemTags");

    // Only the program's own path is the host's: the arguments are the
    // caller's words as given (a link's text, an address), never read as paths.
    std::vector<std::string> args = {program};
    args.insert(args.end(), words.begin() + 1, words.end());
    pid_t pid = 0;
    int rc = opener_host::spawn_program(program, args, in_fd, out_fd, pid);
    if (rc != 0) {
        set_error(error_from_errno(rc, false));
        return -1;
    }
    if (asynch) {
        // The program owns its streams now; nobody waits for it but this.
        Close(input);
        Close(output);
        opener_host::reap_detached(pid);
        return 0;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
