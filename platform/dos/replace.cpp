// Host files written by replacement and opened for reading without blocking.
// A replacement writes a hidden file beside its target, flushes it and renames
// it over the target only when complete, so a failed write leaves the old file
// as it was. Used by dos's MODE_NEWFILE, the variables and the clipboard, and
// through host.h by programs that write host files (mdview's pictures).
#include "dos/dos_internal.h"
#include "host/host.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longest part of the target's name kept in the hidden file's name.
constexpr size_t kNameKept = 200;
constexpr int kNameTries = 100;

std::atomic<unsigned> g_serial{0};

// The file a replacement renames over: a symbolic link's target, so that the
// link itself stays.
std::string final_target(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char buf[PATH_MAX];
        if (realpath(path.c_str(), buf))
            return buf;
    }
    return path;
}

}  // namespace

namespace host {

int replace_begin(const std::string &path, bool private_data, Replacement &r) {
    r = Replacement();
    r.target = final_target(path);
    struct stat old;
    bool exists = stat(r.target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
    if (exists && access(r.target.c_str(), W_OK) != 0)
        return errno;
    size_t slash = r.target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : r.target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? r.target : r.target.substr(slash + 1);
    if (name.size() > kNameKept)
        name.resize(kNameKept);
    mode_t mode = private_data ? 0600 : 0644;
    for (int i = 0; i < kNameTries; i++) {
        char tail[48];
        std::snprintf(tail, sizeof tail, ".%ld.%u.new", static_cast<long>(getpid()), g_serial++);
        std::string temp = folder + "." + name + tail;
        int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return errno;
        // The replacement keeps the old file's permissions (a private one stays private).
        if (exists && fchmod(fd, private_data ? 0600 : old.st_mode & 07777) != 0) {
            int err = errno;
            close(fd);
            unlink(temp.c_str());
            return err;
        }
        r.temp = temp;
        r.fd = fd;
        return 0;
    }
    return EEXIST;
}

int replace_commit(Replacement &r) {
    int err = 0;
    if (r.fd >= 0 && fsync(r.fd) != 0)
        err = errno;
    if (r.fd >= 0 && close(r.fd) != 0 && !err)
        err = errno;
    r.fd = -1;
    if (!err && rename(r.temp.c_str(), r.target.c_str()) != 0)
        err = errno;
    if (err)
        unlink(r.temp.c_str());
    r.temp.clear();
    return err;
}

void replace_abandon(Replacement &r) {
    if (r.fd >= 0)
        close(r.fd);
    r.fd = -1;
    if (!r.temp.empty())
        unlink(r.temp.c_str());
    r.temp.clear();
}

int replace_file(const std::string &path, const void *data, size_t size, bool private_data) {
    Replacement r;
    if (int err = replace_begin(path, private_data, r))
        return err;
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = write(r.fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int err = n < 0 ? errno : EIO;
            replace_abandon(r);
            return err;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return replace_commit(r);
}

}  // namespace host

namespace dos_host {

int open_regular(const std::string &path, int flags, int32 &error) {
    int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = error_from_errno(errno, (flags & O_ACCMODE) != O_RDONLY);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = ERROR_OBJECT_WRONG_TYPE;
        return -1;
    }
    // A regular file never blocks; the flag only matters to what it is not.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int32 read_regular(const std::string &path, std::string &out) {
    out.clear();
    int32 error = 0;
    int fd = open_regular(path, O_RDONLY, error);
    if (fd < 0)
        return error;
    char buf[4096];
    ssize_t n;
    for (;;) {
        n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        try {
            out.append(buf, static_cast<size_t>(n));
        } catch (const std::bad_alloc &) {
            close(fd);
            return ERROR_NO_FREE_STORE;
        }
    }
    int err = errno;
    close(fd);
    return n == 0 ? 0 : error_from_errno(err, false);
}

}  // namespace dos_host

bool host::read_regular_file(const std::string &path, std::string &out) {
    return dos_host::read_regular(path, out) == 0;
}
