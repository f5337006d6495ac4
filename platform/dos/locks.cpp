// dos locks: Lock/UnLock/DupLock/ParentDir/SameLock, Examine and ExNext, the Amiga name
// of a lock, the current directory, and the entry calls CreateDir, DeleteFile
// and Rename.
#include "dos/dos_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dos_host;

namespace {

BPTR fail(int32 code) {
    set_error(code);
    return ZERO;
}

int32 fail_false(int32 code) {
    set_error(code);
    return DOSFALSE;
}

void to_datestamp(const struct timespec &ts, ::DateStamp *ds) {
    struct tm local;
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &local);
    // Date stamps count in local time, so the zone's offset at that moment is added. Times before
    // the stamp's starting point become 0 below, which keeps the three fields from going negative.
    int64 t = static_cast<int64>(secs) + local.tm_gmtoff - 252460800;
    if (t < 0)
        t = 0;
    // A t of 90061 gives day 1, minute 61 and the ticks of 1 second.
    ds->ds_Days = static_cast<int32>(t / 86400);
    ds->ds_Minute = static_cast<int32>((t % 86400) / 60);
    ds->ds_Tick = static_cast<int32>((t % 60) * TICKS_PER_SECOND);
}

// A host file counts as a script when it is executable and starts with "#!".
bool is_script(const std::string &path, const struct stat &st) {
    // Testing the type first keeps folders and devices from being opened just to look for a script
    // header.
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
        return false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    char head[2] = {0, 0};
    // A file shorter than two bytes fails the length test and is no script.
    bool script = read(fd, head, 2) == 2 && head[0] == '#' && head[1] == '!';
    close(fd);
    return script;
}

}  // namespace

namespace dos_host {

BPTR lock_location(const Location &loc, int32 mode) {
    if (loc.nil)
        return fail(ERROR_ACTION_NOT_KNOWN);
    std::string path = host_path(loc);
    struct stat st;
    // stat follows links, so the lock is on the target. errno is consulted only when stat actually
    // ran.
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return fail(path.empty() ? ERROR_OBJECT_NOT_FOUND : error_from_errno(errno, false));
    // Any mode other than EXCLUSIVE_LOCK gives a shared lock.
    bool exclusive = mode == EXCLUSIVE_LOCK;
    // Claiming before the record is allocated means a conflict has nothing to free.
    uint64 token = claim(st.st_dev, st.st_ino, exclusive, path);
    if (!token)
        return fail(ERROR_OBJECT_IN_USE);
    auto *l = new DosLock{kLockMagic, loc, st.st_dev, st.st_ino, exclusive, token, {}, 0, false};
    return add_lock(l);
}

void process_cleanup(Process *proc) {
    free_local_vars(proc->pr_Task.tc_Impl);
    proc->pr_Local = nullptr;
    // The lock left as current directory belongs to the process, so it is released here in the
    // same way as by UnLock. lock_of answers null for ZERO, and then there is nothing to release.
    if (DosLock *l = lock_of(proc->pr_CurrentDir, "process end")) {
        proc->pr_CurrentDir = ZERO;
        remove_lock(l);
        unclaim(l->dev, l->ino, l->exclusive, l->token);
        delete l;
    }
}

}  // namespace dos_host

BPTR DOSIFace::Lock(CONST_STRPTR name, int32 mode) {
    Location loc;
    if (int32 err = resolve(name, loc))
        return fail(err);
    return lock_location(loc, mode);
}

void DOSIFace::UnLock(BPTR lock) {
    DosLock *l = lock_of(lock, "UnLock");
    if (!l)
        return;
    remove_lock(l);
    // The token ties the release to this lock's own set of holders. If claim has meanwhile
    // discarded that set as stale, the call does nothing and leaves the newer holders alone.
    unclaim(l->dev, l->ino, l->exclusive, l->token);
    l->magic = 0;
    delete l;
}

BPTR DOSIFace::DupLock(BPTR lock) {
    DosLock *l = lock_of(lock, "DupLock");
    if (!l)
        return ZERO;
    if (l->exclusive)
        return fail(ERROR_OBJECT_IN_USE);
    // The copy is made from the stored location, not the record: it has its own claim and starts
    // with no ExNext listing. It fails if the path no longer exists.
    return lock_location(l->loc, SHARED_LOCK);
}

BPTR DOSIFace::ParentDir(BPTR lock) {
    DosLock *l = lock_of(lock, "ParentDir");
    if (!l)
        return fail(ERROR_INVALID_LOCK);
    // ZERO is also the answer on failure, so IoErr 0 is what tells a caller climbing the tree that
    // it has reached the top.
    if (l->loc.parts.empty()) {
        set_error(0);  // the root has no parent
        return ZERO;
    }
    Location parent = l->loc;
    parent.parts.pop_back();
    return lock_location(parent, SHARED_LOCK);
}

int32 DOSIFace::SameLock(BPTR a, BPTR b) {
    DosLock *la = lock_of(a, "SameLock");
    DosLock *lb = lock_of(b, "SameLock");
    if (!la || !lb)
        return LOCK_DIFFERENT;
    // Device and inode decide, not names, so two paths that lead to one object through a link or
    // another assign are the same.
    if (la->dev == lb->dev && la->ino == lb->ino)
        return LOCK_SAME;
    // Same volume here means the same host device, even when the locks were made through different
    // assigns.
    return la->dev == lb->dev ? LOCK_SAME_VOLUME : LOCK_DIFFERENT;
}

namespace {

// Fills fib for the object at loc (host path and status given).
void fill_info(const Location &loc, const std::string &path, const struct stat &st,
               FileInfoBlock *fib) {
    std::memset(fib, 0, sizeof *fib);
    fib->fib_DiskKey = static_cast<int32>(st.st_ino);
    bool dir = S_ISDIR(st.st_mode);
    // A location without components is the assign's own folder, shown as a root under the volume's
    // name.
    int32 type = dir ? (loc.parts.empty() ? ST_ROOT : ST_USERDIR) : ST_FILE;
    fib->fib_DirEntryType = type;
    fib->fib_EntryType = type;
    const std::string &name = loc.parts.empty() ? loc.volume : loc.parts.back();
    std::snprintf(fib->fib_FileName, sizeof fib->fib_FileName, "%s", name.c_str());
    // The read, write, delete and execute bits are set when the access is denied, judged by the
    // owner's mode bits. Mode 0644 sets only FIBF_EXECUTE; 0444 sets write, delete and execute.
    // FIBF_SCRIPT works the other way and marks a script.
    int32 prot = 0;
    if (!(st.st_mode & S_IRUSR))
        prot |= FIBF_READ;
    if (!(st.st_mode & S_IWUSR))
        prot |= FIBF_WRITE | FIBF_DELETE;
    if (!(st.st_mode & S_IXUSR))
        prot |= FIBF_EXECUTE;
    if (is_script(path, st))
        prot |= FIBF_SCRIPT;
    fib->fib_Protection = prot;
    fib->fib_Size = dir ? 0 : static_cast<int64>(st.st_size);
    // Rounds up to blocks of 512 bytes: 512 gives 1 and 513 gives 2.
    fib->fib_NumBlocks = static_cast<int32>((st.st_size + 511) / 512);
    to_datestamp(st.st_mtim, &fib->fib_Date);
}

// The folder's entry names that an Amiga path can name again, in byte order.
bool list_folder(const std::string &path, std::vector<std::string> &names) {
    DIR *dir = opendir(path.c_str());
    if (!dir)
        return false;
    while (dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        // A colon would be taken for the end of a volume name, and a name that fills the field
        // would be cut by fill_info, so neither could be used to open the entry.
        if (name == "." || name == ".." || name.find(':') != std::string::npos ||
            name.size() >= sizeof(FileInfoBlock::fib_FileName))
            continue;
        names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes the listing repeatable.
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace

int32 DOSIFace::Examine(BPTR lock, FileInfoBlock *fib) {
    DosLock *l = lock_of(lock, "Examine");
    if (!l || !fib)
        return fail_false(ERROR_INVALID_LOCK);
    std::string path = host_path(l->loc);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return fail_false(ERROR_OBJECT_NOT_FOUND);
    fill_info(l->loc, path, st, fib);
    // Examine restarts the listing, so the next ExNext reads the folder afresh.
    l->entries.clear();
    l->next = 0;
    l->listed = false;
    return DOSTRUE;
}

int32 DOSIFace::ExNext(BPTR lock, FileInfoBlock *fib) {
    DosLock *l = lock_of(lock, "ExNext");
    if (!l || !fib)
        return fail_false(ERROR_INVALID_LOCK);
    // The names are read once and kept in the lock, so deleting entries between calls does not
    // upset the walk. Entries added later appear only after another Examine. A failed read leaves
    // listed false, and the next call tries again.
    if (!l->listed) {
        std::string path = host_path(l->loc);
        if (path.empty() || !list_folder(path, l->entries))
            return fail_false(ERROR_OBJECT_WRONG_TYPE);
        l->listed = true;
    }
    while (l->next < l->entries.size()) {
        Location child = l->loc;
        // The index moves on before the entry is checked, so one that has vanished, or a link
        // leading nowhere, is skipped once and not met again.
        child.parts.push_back(l->entries[l->next++]);
        std::string path = host_path(child);
        struct stat st;
        if (path.empty() || stat(path.c_str(), &st) != 0)
            continue;
        fill_info(child, path, st, fib);
        return DOSTRUE;
    }
    return fail_false(ERROR_NO_MORE_ENTRIES);
}

int32 DOSIFace::NameFromLock(BPTR lock, STRPTR buffer, int32 length) {
    DosLock *l = lock_of(lock, "NameFromLock");
    // ZERO stands for the default current directory, so it has a name too.
    Location loc = l ? l->loc : working_folder();
    std::string name = amiga_path(loc);
    if (length <= 0 || name.size() + 1 > static_cast<size_t>(length))
        return fail_false(ERROR_LINE_TOO_LONG);
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return DOSTRUE;
}

BPTR DOSIFace::CurrentDir(BPTR lock) {
    // Called only for its check: a foreign value aborts here, before it can become the current
    // directory. ZERO passes.
    lock_of(lock, "CurrentDir");
    auto *proc = reinterpret_cast<Process *>(IExec->FindTask(nullptr));
    BPTR old = proc->pr_CurrentDir;
    // The locks change hands without touching claims: the caller now holds the old one, and the
    // new one stays with the process until it is swapped out or process_cleanup releases it.
    proc->pr_CurrentDir = lock;
    return old;
}

BPTR DOSIFace::GetCurrentDir() { return reinterpret_cast<Process *>(IExec->FindTask(nullptr))->pr_CurrentDir; }

// ---- Directory entries ---------------------------------------------------------------------

BPTR DOSIFace::CreateDir(CONST_STRPTR name) {
    Location loc;
    if (int32 err = resolve(name, loc))
        return fail(err);
    // NIL: and an assign's own folder count as already there.
    if (loc.nil || loc.parts.empty())
        return fail(ERROR_OBJECT_EXISTS);
    if (!inside_assign(loc, true))
        return fail(ERROR_OBJECT_NOT_FOUND);
    if (mkdir(host_path(loc).c_str(), private_location(loc) ? 0700 : 0755) != 0)
        return fail(error_from_errno(errno, true));
    // The caller gets an exclusive lock and must release it before others can lock the folder. If
    // locking fails, the folder stays.
    return lock_location(loc, EXCLUSIVE_LOCK);
}

int32 DOSIFace::DeleteFile(CONST_STRPTR name) {
    Location loc;
    if (int32 err = resolve(name, loc))
        return fail_false(err);
    if (loc.nil || loc.parts.empty())
        return fail_false(ERROR_OBJECT_WRONG_TYPE);
    if (!inside_assign(loc, true))
        return fail_false(ERROR_OBJECT_NOT_FOUND);
    std::string path = host_path(loc);
    struct stat st;
    // lstat looks at the entry itself, so a link is removed and not what it points to.
    if (lstat(path.c_str(), &st) != 0)
        return fail_false(error_from_errno(errno, true));
    // Shared holders block the deletion as well as exclusive ones.
    if (in_use(st.st_dev, st.st_ino))
        return fail_false(ERROR_OBJECT_IN_USE);
    int rc = S_ISDIR(st.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str());
    // The host may report a folder that still has entries as EEXIST, which would mislead as
    // "object exists" when deleting.
    if (rc != 0)
        return fail_false(errno == EEXIST ? ERROR_DIRECTORY_NOT_EMPTY : error_from_errno(errno, true));
    return DOSTRUE;
}

int32 DOSIFace::Rename(CONST_STRPTR old_name, CONST_STRPTR new_name) {
    Location from, to;
    if (int32 err = resolve(old_name, from))
        return fail_false(err);
    if (int32 err = resolve(new_name, to))
        return fail_false(err);
    if (from.nil || to.nil || from.parts.empty() || to.parts.empty())
        return fail_false(ERROR_OBJECT_WRONG_TYPE);
    if (!inside_assign(from, true) || !inside_assign(to, true))
        return fail_false(ERROR_OBJECT_NOT_FOUND);
    std::string src = host_path(from), dst = host_path(to);
    struct stat st;
    if (lstat(src.c_str(), &st) != 0)
        return fail_false(error_from_errno(errno, true));
    // RENAME_NOREPLACE makes the test for an existing target and the rename one step, so a file
    // that appears in between is not overwritten.
    if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) != 0) {
        // EINVAL can also mean an impossible move, such as a folder into itself. The plain rename
        // then fails too, and its errno is the one reported below.
        if (errno == EINVAL || errno == ENOSYS) {
            // Filesystems without the no-replace flag: test first.
            struct stat target;
            if (lstat(dst.c_str(), &target) == 0)
                return fail_false(ERROR_OBJECT_EXISTS);
            if (rename(src.c_str(), dst.c_str()) == 0)
                return DOSTRUE;
        }
        return fail_false(error_from_errno(errno, true));
    }
    return DOSTRUE;
}
