// dos files: Open in the three modes with the shared/exclusive rule, Read,
// Write, Seek, Close and the Amiga name of a handle. NIL: reads as empty and
// discards writes.
#include "dos/dos_internal.h"
#include "host/host.h"
#include "openurl/opener.h"

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dos_host;

namespace {

// Makes a file for MODE_READWRITE; a private assign's files are 0600.
int create_host(const std::string &path, const Location &loc) {
    // O_EXCL turns a file that appeared after the caller's lstat into EEXIST, which Open answers
    // with a second round instead of using a file it has not claimed.
    return open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                private_location(loc) ? 0600 : 0644);
}

BPTR fail(int32 code) {
    set_error(code);
    return ZERO;
}

}  // namespace

BPTR DOSIFace::Open(CONST_STRPTR name, int32 mode) {
    if (mode != MODE_OLDFILE && mode != MODE_NEWFILE && mode != MODE_READWRITE)
        return fail(ERROR_ACTION_NOT_KNOWN);
    // The prefix matches in upper or lower case, and name + 4 passes on what follows it. Without
    // the URL device the name goes through resolve like other paths.
    if (name && strncasecmp(name, "URL:", 4) == 0 && opener_host::url_device_present()) {
        if (mode != MODE_OLDFILE || !opener_host::desktop_open(name + 4))
            return fail(ERROR_OBJECT_NOT_FOUND);
        Location nil;
        nil.nil = true;
        // The descriptor -1 makes this handle act like NIL:, so Read answers 0, Write accepts the
        // full length and Close has no claim to release.
        return add_file(new DosFile{kFileMagic, nil, -1, 0, 0, false, 0, {}, {}, 0});
    }
    Location loc;
    if (int32 err = resolve(name, loc))
        return fail(err);
    if (loc.nil) {
        auto *f = new DosFile{kFileMagic, loc, -1, 0, 0, false, 0, {}, {}, 0};
        return add_file(f);
    }
    std::string path = host_path(loc);
    if (path.empty())
        return fail(ERROR_OBJECT_NOT_FOUND);

    // A second round only when another opener created the file meanwhile.
    for (int round = 0;; round++) {
        // For a working link, stat overwrites what lstat found, so st describes the target. The
        // claim below is then keyed on the target's inode, and opening a link conflicts with
        // opening its target directly.
        struct stat st;
        bool exists = lstat(path.c_str(), &st) == 0;
        if (exists && S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) {
            // A dangling link: creating through it would write wherever it points.
            return fail(mode == MODE_OLDFILE ? ERROR_OBJECT_NOT_FOUND : ERROR_WRITE_PROTECTED);
        }
        // A FIFO or a device would block or never end: only files are opened.
        if (exists && !S_ISREG(st.st_mode))
            return fail(ERROR_OBJECT_WRONG_TYPE);
        if (!exists && mode == MODE_OLDFILE)
            return fail(ERROR_OBJECT_NOT_FOUND);

        if (!exists) {
            struct stat folder;
            // A path such as "/x" has its last slash at 0, which leaves an empty parent; that case
            // stands for "/".
            std::string parent = path.substr(0, path.rfind('/'));
            if (stat(parent.empty() ? "/" : parent.c_str(), &folder) != 0)
                return fail(error_from_errno(errno, false));
            if (!S_ISDIR(folder.st_mode))
                return fail(ERROR_OBJECT_NOT_FOUND);
        }
        bool exclusive = mode == MODE_NEWFILE;
        // An existing file is judged by where its links lead, a missing one by the folder that
        // will hold it.
        bool may_write = exists ? inside_assign(loc, false) : inside_assign(loc, true);
        if (mode != MODE_OLDFILE && !may_write)
            return fail(ERROR_WRITE_PROTECTED);
        uint64 token = 0;
        // The claim comes before the open, so a conflict is found before a replacement file is
        // started. Token 0 means conflict, and nothing needs undoing then.
        if (exists && !(token = claim(st.st_dev, st.st_ino, exclusive, path)))
            return fail(ERROR_OBJECT_IN_USE);

        int fd;
        int32 error = 0;
        host::Replacement replacement;
        if (mode == MODE_OLDFILE) {
            // An old file is opened for writing where possible, otherwise read-only. MODE_OLDFILE
            // therefore succeeds on a protected file, and only a later Write fails.
            fd = may_write ? open_regular(path, O_RDWR, error) : -1;
            if (fd < 0)
                fd = open_regular(path, O_RDONLY, error);
        } else if (mode == MODE_NEWFILE) {
            // Written beside the old file and renamed over it at Close: a write
            // that fails part-way never leaves a fragment.
            int err = host::replace_begin(path, private_location(loc), replacement);
            fd = err ? -1 : replacement.fd;
            if (err)
                error = err == EINVAL ? ERROR_OBJECT_WRONG_TYPE : error_from_errno(err, true);
        } else if (exists) {
            fd = open_regular(path, O_RDWR, error);
        } else {
            // Made exclusively, so two openers never both create it.
            fd = create_host(path, loc);
            // The next round's lstat should find the new file and take the path for existing ones,
            // with a claim. A second EEXIST is reported as an error, so the loop cannot spin.
            if (fd < 0 && errno == EEXIST && round == 0)
                continue;
            if (fd < 0)
                error = error_from_errno(errno, true);
        }
        // Only an existing file was claimed before the open; keeping that claim would leave the
        // object in use with no handle to release it.
        if (fd < 0) {
            if (exists)
                unclaim(st.st_dev, st.st_ino, exclusive, token);
            return fail(error);
        }
        // A new file has no inode to claim until it is made. For MODE_NEWFILE that is the
        // temporary file, and its path is passed along because the stale test looks up the inode
        // by path.
        if (!exists) {
            fstat(fd, &st);
            const std::string &made = replacement.temp.empty() ? path : replacement.temp;
            if (!(token = claim(st.st_dev, st.st_ino, exclusive, made))) {
                if (replacement.temp.empty())
                    close(fd);
                host::replace_abandon(replacement);
                return fail(ERROR_OBJECT_IN_USE);
            }
        }
        return add_file(new DosFile{kFileMagic, loc, fd, st.st_dev, st.st_ino, exclusive, token,
                                    replacement.temp, replacement.target, 0});
    }
}

int32 DOSIFace::Close(BPTR file) {
    DosFile *f = file_of(file, "Close");
    if (!f)
        return DOSTRUE;
    // The handle leaves the live table before it is freed, so file_of no longer accepts its value.
    remove_file(f);
    int32 result = DOSTRUE;
    if (f->fd >= 0) {
        unclaim(f->dev, f->ino, f->exclusive, f->token);
        if (!f->temp.empty()) {
            // The handle kept the parts of the replacement since Open. Commit puts the new file in
            // place; abandon drops it and leaves the old one as it was.
            host::Replacement r{f->target, f->temp, f->fd};
            int err = 0;
            if (f->failed)
                host::replace_abandon(r);
            else
                err = host::replace_commit(r);
            // An earlier Write error takes precedence over a commit error, so the caller sees the
            // original cause.
            if (f->failed || err) {
                set_error(f->failed ? f->failed : error_from_errno(err, true));
                result = DOSFALSE;
            }
        } else if (close(f->fd) != 0) {
            set_error(error_from_errno(errno, true));
            result = DOSFALSE;
        }
    }
    f->magic = 0;
    delete f;
    return result;
}

int32 DOSIFace::Read(BPTR file, APTR buffer, int32 length) {
    DosFile *f = file_of(file, "Read");
    if (!f || length < 0) {
        set_error(f ? ERROR_BAD_NUMBER : ERROR_INVALID_LOCK);
        return -1;
    }
    if (f->fd < 0)
        return 0;
    int32 done = 0;
    // A host read may deliver less than asked, so the loop goes on until length or end of file. If
    // 6 of 10 bytes arrive and the next read fails, the answer is 6 with IoErr set; -1 means that
    // nothing was read.
    while (done < length) {
        ssize_t n = read(f->fd, static_cast<char *>(buffer) + done, static_cast<size_t>(length - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            set_error(error_from_errno(errno, false));
            return done > 0 ? done : -1;
        }
        if (n == 0)
            break;
        done += static_cast<int32>(n);
    }
    return done;
}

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
            // EBADF is what the host gives for a write to a read-only descriptor, as left by
            // Open's fallback. The code stays in the handle even if later writes succeed, and
            // makes Close abandon a replacement. Unlike Read, a partial transfer still answers -1.
            f->failed = errno == EBADF ? ERROR_WRITE_PROTECTED : error_from_errno(errno, true);
            set_error(f->failed);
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
    // The old position is the result on success and the base for OFFSET_CURRENT, so it is read
    // before anything moves.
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
        // From 100 with position -30 the target is 70, and the call answers 100.
        target = old + position;
        break;
    case OFFSET_END:
        // Positions from the end must be zero or negative to pass the range test: size 200 and -50
        // give 150.
        target = st.st_size + position;
        break;
    default:
        set_error(ERROR_SEEK_ERROR);
        return -1;
    }
    // The end itself is a valid target, but a seek cannot go past it or extend the file. A target
    // out of range leaves the position unchanged.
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
    // The extra byte is the terminator: "T:a" needs a length of 4. Testing length <= 0 first keeps
    // a negative value from becoming a huge size_t.
    if (length <= 0 || name.size() + 1 > static_cast<size_t>(length)) {
        set_error(ERROR_LINE_TOO_LONG);
        return DOSFALSE;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return DOSTRUE;
}
