// Checking the file mdview is to show.
#include "source.h"

#include <sys/stat.h>

#include "dos/dos.h"
#include "host/host.h"
#include "viewer/docread.h"

namespace {

std::string describe_error(int32 code)
{
    switch (code) {
    case ERROR_OBJECT_NOT_FOUND:
    case ERROR_DIR_NOT_FOUND:
    case ERROR_DEVICE_NOT_MOUNTED:
        return "no such file";
    case ERROR_OBJECT_WRONG_TYPE:
        return "not a file";
    case ERROR_READ_PROTECTED:
        return "permission denied";
    case ERROR_OBJECT_IN_USE:
        return "file is in use";
    case ERROR_NO_FREE_STORE:
        return "out of memory";
    default:
        return "cannot be read (error " + std::to_string(code) + ")";
    }
}

// Opens the file and reads one byte: 0 when it can be read, else the error
// (opened tells which step failed).
int32 check_readable(const std::string &path, bool &opened)
{
    BPTR file = IDOS->Open(path.c_str(), MODE_OLDFILE);
    opened = file != ZERO;
    if (!file)
        return IDOS->IoErr();
    char byte;
    int32 code = IDOS->Read(file, &byte, 1) < 0 ? IDOS->IoErr() : 0;
    IDOS->Close(file);
    return code;
}

// Refuses what is not a regular file (a FIFO, device or socket would block or
// never end) and a file longer than a document can hold, before any byte is
// read. Anything stat cannot see is left to the opening, which names it.
bool check_kind(const std::string &host_path, std::string &error)
{
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return true;
    if (!S_ISREG(st.st_mode)) {
        error = "cannot open '" + host_path + "': not a regular file";
        return false;
    }
    if (uint64(st.st_size) > DOCUMENT_BYTES_MAX) {
        error = "cannot open '" + host_path + "': too large (" + std::to_string(st.st_size) +
                " bytes; a document holds at most " + std::to_string(DOCUMENT_BYTES_MAX) + ")";
        return false;
    }
    return true;
}

}  // namespace

bool load_source(const std::string &host_path, DocumentSource &source, std::string &error)
{
    std::string file = host_path;
    if (!check_kind(host_path, error))
        return false;
    source.path = host::from_host_path(file);
    source.anchor.clear();
    bool opened;
    int32 code = check_readable(source.path, opened);
    size_t hash = host_path.rfind('#');
    if (code == ERROR_OBJECT_NOT_FOUND && hash != std::string::npos && hash > 0) {
        std::string path = host::from_host_path(host_path.substr(0, hash));
        bool whole_opened;
        if (!check_kind(host_path.substr(0, hash), error))
            return false;
        if (check_readable(path, whole_opened) == 0) {
            file = host_path.substr(0, hash);
            source.path = path;
            source.anchor = host_path.substr(hash + 1);
            code = 0;
        }
    }
    if (code) {
        error = std::string(opened ? "cannot read '" : "cannot open '") + file + "': " +
                describe_error(code);
        return false;
    }
    source.host_path = file;
    return true;
}
