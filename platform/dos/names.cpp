// dos path-name helpers: AddPart, PathPart, FilePart.
#include "dos/dos_internal.h"

#include <cstring>

using namespace dos_host;

// A file name holding a colon is a full path and replaces dir; otherwise it
// is appended, with a "/" unless dir is empty or ends in ":" or "/". Fails
// (dir unchanged) when the result does not fit in size bytes.
int32 DOSIFace::AddPart(STRPTR dir, CONST_STRPTR file, uint32 size) {
    size_t dir_len = std::strlen(dir);
    size_t file_len = std::strlen(file);
    if (std::strchr(file, ':')) {
        if (file_len + 1 > size) {
            set_error(ERROR_LINE_TOO_LONG);
            return DOSFALSE;
        }
        std::memmove(dir, file, file_len + 1);
        return DOSTRUE;
    }
    bool sep = dir_len > 0 && dir[dir_len - 1] != ':' && dir[dir_len - 1] != '/' && file_len > 0;
    size_t total = dir_len + (sep ? 1 : 0) + file_len;
    if (total + 1 > size) {
        set_error(ERROR_LINE_TOO_LONG);
        return DOSFALSE;
    }
    if (sep)
        dir[dir_len++] = '/';
    std::memmove(dir + dir_len, file, file_len + 1);
    return DOSTRUE;
}

// Where the last component starts: after a ":", or at the "/" before it;
// leading "/"s (parents) belong to the path.
STRPTR DOSIFace::PathPart(CONST_STRPTR path) {
    const char *p = path;
    while (*p == '/')
        p++;
    const char *part = p;
    for (const char *q = p; *q; q++) {
        if (*q == '/')
            part = q;
        else if (*q == ':')
            part = q + 1;
    }
    return const_cast<STRPTR>(part);
}

// The last component: after the last ":" or "/".
STRPTR DOSIFace::FilePart(CONST_STRPTR path) {
    const char *part = path;
    for (const char *q = path; *q; q++)
        if (*q == '/' || *q == ':')
            part = q + 1;
    return const_cast<STRPTR>(part);
}
