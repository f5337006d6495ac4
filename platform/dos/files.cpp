// dos files: Open in the three modes with the shared/exclusive rule, Read,
// Write, Seek, Close and the Amiga name of a handle. NIL: reads as empty and
// discards writes.
#include "dos/dos_internal.h"
#include "openurl/opener.h"

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dos_host;

namespace {

// Opens without blocking on special files, then makes the descriptor blocking.
int open_host(const std::string &path, int flags) {
    // Without O_NONBLOCK, opening a FIFO could wait for its other end. O_CLOEXEC keeps the
    // descriptor from programs started later, and 0644 matters only when O_CREAT is among the
    // flags.
    int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd >= 0) {
        // Read and Write expect to wait for data; a descriptor left non-blocking would make them
        // fail with EAGAIN.
        int fl = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    return fd;
}

BPTR fail(int32 code) {
    set_error(code);
    return ZERO;
}

}  // namespace

BPTR DOSIFace::Open(CONST_STRPTR name, int32 mode) {
    if (mode != MODE_OLDFILE && mode != MODE_NEWFILE && mode != MODE_READWRITE)
        return fail(ERROR_ACTION_NOT_KNOWN);
    // The prefix is matched without regard to case and before resolve sees the name; name + 4 is
    // the address, so "url:abc" passes on "abc".
    if (name && strncasecmp(name, "URL:", 4) == 0 && opener_host::url_device_present()) {
        if (mode != MODE_OLDFILE || !opener_host::desktop_open(name + 4))
            return fail(ERROR_OBJECT_NOT_FOUND);
        Location nil;
        nil.nil = true;
        // A descriptor of -1 marks a handle with no host file: Read answers 0, Write accepts and
        // drops the bytes, and Close has no claim to give back.
        return add_file(new DosFile{kFileMagic, nil, -1, 0, 0, false, 0});
    }
    Location loc;
    if (int32 err = resolve(name, loc))
        return fail(err);
    if (loc.nil) {
        auto *f = new DosFile{kFileMagic, loc, -1, 0, 0, false, 0};
        return add_file(f);
    }
    std::string path = host_path(loc);
    if (path.empty())
        return fail(ERROR_OBJECT_NOT_FOUND);

    // A second round only when another opener created the file meanwhile.
    for (int round = 0;; round++) {
        struct stat st;
        // lstat sees a link itself. For a link, the stat below then replaces st with the target's
        // data, so the claim is made on the real file and conflicts with openers using its other
        // names.
        bool exists = lstat(path.c_str(), &st) == 0;
        if (exists && S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) {
            // A dangling link: creating through it would write wherever it points.
            return fail(mode == MODE_OLDFILE ? ERROR_OBJECT_NOT_FOUND : ERROR_WRITE_PROTECTED);
        }
        if (exists && S_ISDIR(st.st_mode))
            return fail(ERROR_OBJECT_WRONG_TYPE);
        if (!exists && mode == MODE_OLDFILE)
            return fail(ERROR_OBJECT_NOT_FOUND);

        if (!exists) {
            struct stat folder;
            // The parent is what precedes the last "/": "/a/b" gives "/a", while "/b" gives an
            // empty string, which stands for the root.
            std::string parent = path.substr(0, path.rfind('/'));
            if (stat(parent.empty() ? "/" : parent.c_str(), &folder) != 0)
                return fail(error_from_errno(errno, false));
            if (!S_ISDIR(folder.st_mode))
                return fail(ERROR_OBJECT_NOT_FOUND);
        }
        bool exclusive = mode == MODE_NEWFILE;
        // A file yet to be created has no object to follow links to, so only its folder is tested.
        bool may_write = exists ? inside_assign(loc, false) : inside_assign(loc, true);
        if (mode != MODE_OLDFILE && !may_write)
            return fail(ERROR_WRITE_PROTECTED);
        uint64 token = 0;
        // The claim comes before the open, so a MODE_NEWFILE that meets a conflict leaves the
        // contents untouched.
        if (exists && !(token = claim(st.st_dev, st.st_ino, exclusive, path)))
            return fail(ERROR_OBJECT_IN_USE);

        int fd;
        if (mode == MODE_OLDFILE) {
            // MODE_OLDFILE prefers read and write but settles for read only when the file may not
            // be written or that open fails. A later Write on such a handle then gets EBADF.
            fd = may_write ? open_host(path, O_RDWR) : -1;
            if (fd < 0)
                fd = open_host(path, O_RDONLY);
        } else {
            // An existing file is truncated only after the claim succeeded; a
            // new one is made exclusively, so two openers never both create it.
            fd = exists ? open_host(path, O_RDWR | (mode == MODE_NEWFILE ? O_TRUNC : 0))
                        : open_host(path, O_RDWR | O_CREAT | O_EXCL);
        }
        if (fd < 0) {
            // errno is saved first because the calls that follow may change it.
            int err = errno;
            // The next round finds the file with lstat and claims it like any existing one. A
            // second EEXIST is reported as ERROR_OBJECT_EXISTS.
            if (!exists && err == EEXIST && round == 0)
                continue;
            if (exists)
                unclaim(st.st_dev, st.st_ino, exclusive, token);
            return fail(error_from_errno(err, mode != MODE_OLDFILE));
        }
        // A new file's inode number is known only after creation, so its claim comes late, and
        // another opener may have taken the file in between.
        if (!exists) {
            fstat(fd, &st);
            if (!(token = claim(st.st_dev, st.st_ino, exclusive, path))) {
                close(fd);
                return fail(ERROR_OBJECT_IN_USE);
            }
        }
        auto *f = new DosFile{kFileMagic, loc, fd, st.st_dev, st.st_ino, exclusive, token};
        return add_file(f);
    }
}

// Closing ZERO succeeds. For any other handle the record is gone afterwards even when DOSFALSE is
// returned, so it must not be closed again.
int32 DOSIFace::Close(BPTR file) {
    DosFile *f = file_of(file, "Close");
    if (!f)
        return DOSTRUE;
    remove_file(f);
    int32 result = DOSTRUE;
    if (f->fd >= 0) {
        // Released while the descriptor is still open: once closed, a deleted file's inode number
        // could be reused by a new file and meet the stale claim.
        unclaim(f->dev, f->ino, f->exclusive, f->token);
        if (close(f->fd) != 0) {
            set_error(error_from_errno(errno, true));
            result = DOSFALSE;
        }
    }
    f->magic = 0;
    delete f;
    return result;
}

// Repeats until length bytes have arrived, so a short count means end of file or an error. If the
// host delivers 60 of 100 bytes and then 0, the answer is 60.
int32 DOSIFace::Read(BPTR file, APTR buffer, int32 length) {
    DosFile *f = file_of(file, "Read");
    if (!f || length < 0) {
        set_error(f ? ERROR_BAD_NUMBER : ERROR_INVALID_LOCK);
        return -1;
    }
    if (f->fd < 0)
        return 0;
    int32 done = 0;
    while (done < length) {
        ssize_t n = read(f->fd, static_cast<char *>(buffer) + done, static_cast<size_t>(length - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            set_error(error_from_errno(errno, false));
            // Bytes already read are still reported, with IoErr set; only a failure before the
            // first byte answers -1.
            return done > 0 ? done : -1;
        }
        if (n == 0)
            break;
        done += static_cast<int32>(n);
    }
    return done;
}

// Short host writes are continued until everything is out. Unlike Read, an error midway answers -1
// even though earlier bytes have reached the file.
int32 DOSIFace::Write(BPTR file, CONST_APTR buffer, int32 length) {
    DosFile *f = file_of(file, "Write");
    if (!f || length < 0) {
        set_error(f ? ERROR_BAD_NUMBER : ERROR_INVALID_LOCK);
        return -1;
    }
    if (f->fd < 0)
        return length;
    int32 done = 0;
    while (done < length) {
        ssize_t n = write(f->fd, static_cast<const char *>(buffer) + done, static_cast<size_t>(length - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // EBADF is how the host refuses a write on a descriptor that Open could get only for
            // reading.
            set_error(errno == EBADF ? ERROR_WRITE_PROTECTED : error_from_errno(errno, true));
            return -1;
        }
        done += static_cast<int32>(n);
    }
    return done;
}

int64 DOSIFace::Seek(BPTR file, int64 position, int32 mode) {
    DosFile *f = file_of(file, "Seek");
    if (!f) {
        set_error(ERROR_INVALID_LOCK);
        return -1;
    }
    if (f->fd < 0)
        return 0;
    // The position before the move is the answer on success. This call also fails on pipes, which
    // have no position.
    off_t old = lseek(f->fd, 0, SEEK_CUR);
    struct stat st;
    if (old < 0 || fstat(f->fd, &st) != 0) {
        set_error(ERROR_SEEK_ERROR);
        return -1;
    }
    int64 target;
    switch (mode) {
    case OFFSET_BEGINNING:
        target = position;
        break;
    case OFFSET_CURRENT:
        target = old + position;
        break;
    case OFFSET_END:
        target = st.st_size + position;
        break;
    default:
        set_error(ERROR_SEEK_ERROR);
        return -1;
    }
    // The target may lie from 0 to the file size inclusive, so Seek never goes past the end. In a
    // 100-byte file, OFFSET_END with -10 goes to 90, while +1 gives 101 and is refused.
    if (target < 0 || target > st.st_size || lseek(f->fd, target, SEEK_SET) < 0) {
        set_error(ERROR_SEEK_ERROR);
        return -1;
    }
    return old;
}

int32 DOSIFace::NameFromFH(BPTR file, STRPTR buffer, int32 length) {
    DosFile *f = file_of(file, "NameFromFH");
    if (!f) {
        set_error(ERROR_INVALID_LOCK);
        return DOSFALSE;
    }
    std::string name = amiga_path(f->loc);
    // length counts the terminating zero: "HOST:a" needs 7 bytes. A name that does not fit leaves
    // the buffer untouched instead of being cut short.
    if (length <= 0 || name.size() + 1 > static_cast<size_t>(length)) {
        set_error(ERROR_LINE_TOO_LONG);
        return DOSFALSE;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return DOSTRUE;
}
