// dos variables: local ones per process, global ones as files in ENV: (and
// ENVARC: when saved).
#include "dos/dos_internal.h"
#include "exec/exec_internal.h"
#include "host/host.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace dos_host;

namespace {

// Local variables of one process, names compared without regard to case.
struct NoCase {
    // Keys are equal when neither sorts before the other, so "Path" and "PATH" reach one entry,
    // and a later SetVar replaces its value but keeps the first spelling.
    bool operator()(const std::string &a, const std::string &b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};
using LocalVars = std::map<std::string, std::string, NoCase>;

// Passing false lets lookups and deletions leave a process without variables as it is; they must
// then handle null. Only a local SetVar allocates the map, which free_local_vars releases.
LocalVars *locals(bool create) {
    exec_host::ProcessRecord *rec = exec_host::current();
    if (!rec->impl.local_vars && create) {
        rec->impl.local_vars = new LocalVars();
        rec->proc.pr_Local = rec->impl.local_vars;
    }
    return static_cast<LocalVars *>(rec->impl.local_vars);
}

// Location of a global variable in an assign; false for a name that is not a
// plain relative path.
bool var_location(const char *volume, const char *name, Location &loc) {
    if (!*name || std::strchr(name, ':') || name[0] == '/')
        return false;
    std::string path = std::string(volume) + ":" + name;
    if (resolve(path.c_str(), loc) != 0 || loc.parts.empty())
        return false;
    // "a//b" would climb: a variable name names exactly its own components.
    size_t slashes = 0;
    // A plain name has one component more than it has slashes, less one for a trailing slash:
    // "a/b" and "a/b/" both need 2 parts. "a//b" needs 3, so it is refused once resolving has
    // climbed. The name is not empty here, so reading its last character is valid.
    for (const char *p = name; *p; p++)
        slashes += *p == '/';
    size_t trailing = name[std::strlen(name) - 1] == '/';
    return loc.parts.size() == slashes + 1 - trailing;
}

bool read_global(const char *volume, const char *name, std::string &value) {
    Location loc;
    if (!var_location(volume, name, loc))
        return false;
    return read_regular(host_path(loc), value) == 0;
}

int32 write_global(const char *volume, const char *name, const char *data, size_t size) {
    Location loc;
    if (!var_location(volume, name, loc))
        return ERROR_INVALID_COMPONENT_NAME;
    // Intermediate folders of a name such as "DataTypes/x" are made as needed.
    Location dir = loc;
    dir.parts.clear();
    // The bound leaves out the last component, which is the file itself: for "DataTypes/x" only
    // "DataTypes" is created. Each level is checked against the assign before its mkdir, and a
    // folder that already exists is no error.
    for (size_t i = 0; i + 1 < loc.parts.size(); i++) {
        dir.parts.push_back(loc.parts[i]);
        if (!inside_assign(dir, true))
            return ERROR_OBJECT_NOT_FOUND;
        if (mkdir(host_path(dir).c_str(), 0700) != 0 && errno != EEXIST)
            return error_from_errno(errno, true);
    }
    if (!inside_assign(loc, true))
        return ERROR_OBJECT_NOT_FOUND;
    std::string path = host_path(loc);
    struct stat st;
    // This uses lstat because replace_file would follow a symbolic link and overwrite its target,
    // which may lie outside the assign.
    if (lstat(path.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)))
        return ERROR_OBJECT_WRONG_TYPE;
    // The private flag gives the file mode 0600 even when it replaces a more open one. EINVAL is
    // how replace_begin reports a target that is not a regular file.
    if (int err = host::replace_file(path, data, size, true))
        return err == EINVAL ? ERROR_OBJECT_WRONG_TYPE : error_from_errno(err, true);
    return 0;
}

int32 delete_global(const char *volume, const char *name) {
    Location loc;
    if (!var_location(volume, name, loc))
        return ERROR_OBJECT_NOT_FOUND;
    if (!inside_assign(loc, true))
        return ERROR_OBJECT_NOT_FOUND;
    std::string path = host_path(loc);
    struct stat st;
    // A folder counts as no variable. A symbolic link passes, and unlink then removes the link,
    // not its target.
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return ERROR_OBJECT_NOT_FOUND;
    return unlink(path.c_str()) == 0 ? 0 : error_from_errno(errno, true);
}

}  // namespace

namespace dos_host {

void free_local_vars(TaskImpl *impl) {
    // The map's type is known only in this file, so its destructor has to run from here. Deleting
    // null does nothing, and clearing the pointer makes a second call harmless.
    delete static_cast<LocalVars *>(impl->local_vars);
    impl->local_vars = nullptr;
}

}  // namespace dos_host

// A local variable hides the global one of the same name. The result is the number of bytes copied
// without the terminator, or -1 on failure.
int32 DOSIFace::GetVar(CONST_STRPTR name, STRPTR buffer, int32 size, uint32 flags) {
    if (!name || !buffer || size <= 0) {
        set_error(ERROR_BAD_NUMBER);
        return -1;
    }
    std::string value;
    bool found = false;
    if (!(flags & GVF_GLOBAL_ONLY)) {
        if (LocalVars *vars = locals(false)) {
            auto it = vars->find(name);
            if (it != vars->end()) {
                value = it->second;
                found = true;
            }
        }
    }
    if (!found && !(flags & GVF_LOCAL_ONLY))
        found = read_global("ENV", name, value);
    if (!found) {
        set_error(ERROR_OBJECT_NOT_FOUND);
        return -1;
    }
    // Text values end at their first newline, and the length reported below is counted after this
    // cut.
    if (!(flags & GVF_BINARY_VAR)) {
        size_t nl = value.find('\n');
        if (nl != std::string::npos)
            value.resize(nl);
    }
    bool terminate = !(flags & GVF_DONT_NULL_TERM);
    // With "hello" and size 4, room is 3: the buffer gets "hel" and a null, the result is 3 and
    // the secondary code is 5. Size 1 leaves room for the terminator alone.
    size_t room = static_cast<size_t>(size) - (terminate ? 1 : 0);
    size_t n = value.size() < room ? value.size() : room;
    std::memcpy(buffer, value.data(), n);
    if (terminate)
        buffer[n] = 0;
    set_error(static_cast<int32>(value.size()));  // the whole length, also when cut
    return static_cast<int32>(n);
}

int32 DOSIFace::SetVar(CONST_STRPTR name, CONST_STRPTR buffer, int32 size, uint32 flags) {
    if (!name || !*name) {
        set_error(ERROR_REQUIRED_ARG_MISSING);
        return DOSFALSE;
    }
    if (!buffer)
        return DeleteVar(name, flags);
    // A negative size means a null-terminated string; zero stores an empty value and does not
    // delete.
    size_t length = size < 0 ? std::strlen(buffer) : static_cast<size_t>(size);
    // Without GVF_GLOBAL_ONLY the variable is local, and GVF_SAVE_VAR has no effect.
    if (!(flags & GVF_GLOBAL_ONLY)) {
        if (std::strchr(name, '/') || std::strchr(name, ':')) {
            set_error(ERROR_INVALID_COMPONENT_NAME);
            return DOSFALSE;
        }
        (*locals(true))[name] = std::string(buffer, length);
        return DOSTRUE;
    }
    if (int32 err = write_global("ENV", name, buffer, length)) {
        set_error(err);
        return DOSFALSE;
    }
    // ENV: is already written by now, so a failure here reports an error while the new global
    // value stays in place.
    if (flags & GVF_SAVE_VAR) {
        if (int32 err = write_global("ENVARC", name, buffer, length)) {
            set_error(err);
            return DOSFALSE;
        }
    }
    return DOSTRUE;
}

int32 DOSIFace::DeleteVar(CONST_STRPTR name, uint32 flags) {
    if (!name || !*name) {
        set_error(ERROR_REQUIRED_ARG_MISSING);
        return DOSFALSE;
    }
    // Unlike GetVar, this does not fall back to ENV: when no local variable matches.
    if (!(flags & GVF_GLOBAL_ONLY)) {
        LocalVars *vars = locals(false);
        if (!vars || !vars->erase(name)) {
            set_error(ERROR_OBJECT_NOT_FOUND);
            return DOSFALSE;
        }
        return DOSTRUE;
    }
    int32 err = delete_global("ENV", name);
    if (flags & GVF_SAVE_VAR) {
        int32 arc = delete_global("ENVARC", name);
        // With both copies asked for, removing either one is success; when both fail, the error
        // from ENV: is reported.
        if (err && !arc)
            err = 0;  // gone from the saved copy at least
    }
    if (err) {
        set_error(err);
        return DOSFALSE;
    }
    return DOSTRUE;
}
