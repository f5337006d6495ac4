// dos's host side, shared by its files and the assign table: resolved Amiga
// locations, lock and file-handle records, and the mapping of host errors to
// IoErr codes. Internal to platform/.
#pragma once

#include "dos/dos.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace dos_host {

// An Amiga path after resolution: a volume or assign of the table and the
// components below its folder ("." and ".." never appear).
struct Location {
    std::string volume;  // canonical name from the table, without the colon
    std::vector<std::string> parts;
    bool nil = false;    // NIL:
};

// Resolves an Amiga path against the calling process's current directory.
// Answers 0 or the IoErr code of the failure.
int32 resolve(const char *amiga_path, Location &out);
// Host path of a location ("/dev/null" for NIL:); "" when its assign is gone.
std::string host_path(const Location &loc);
// "NAME:dir/file".
std::string amiga_path(const Location &loc);
// True when the host object lies inside the location's assign folder once
// symbolic links are followed; with folder_only, the folder holding it (for
// calls that act on the entry itself and never follow it: create, delete,
// rename). Every write passes this test first.
bool inside_assign(const Location &loc, bool folder_only);
// True inside a writable assign (ENVARC:, ENV:, T:, CLIPS:, RAM:), whose files
// hold the user's data and are made 0600.
bool private_location(const Location &loc);
// Names of the table's entries, in table order (HOST included).
std::vector<std::string> assign_names();
// Location of the host's working folder (the default current directory).
Location working_folder();
// Opens a host file (flags O_RDONLY or O_RDWR) without ever blocking: anything
// but a regular file (a FIFO, a device) fails with ERROR_OBJECT_WRONG_TYPE.
// -1 with *error set on failure.
int open_regular(const std::string &path, int flags, int32 &error);
// A whole regular file's bytes; 0 or the IoErr code.
int32 read_regular(const std::string &path, std::string &out);

constexpr uint32 kLockMagic = 0x4C4F434B;  // "LOCK"
constexpr uint32 kFileMagic = 0x46494C45;  // "FILE"

struct DosLock {
    uint32 magic;
    Location loc;
    dev_t dev;
    ino_t ino;
    bool exclusive;
    uint64 token;
    // ExNext: the folder's entry names, read on its first call after Examine.
    std::vector<std::string> entries;
    size_t next = 0;
    bool listed = false;
};

struct DosFile {
    uint32 magic;
    Location loc;
    int fd;  // -1 for NIL:
    dev_t dev;
    ino_t ino;
    bool exclusive;
    uint64 token;
    std::string temp;     // MODE_NEWFILE: the replacement written, renamed at Close
    std::string target;   // the host file it replaces
    int32 failed = 0;     // IoErr of a failed Write: Close then keeps the old file
};

// The lock record behind a BPTR; aborts with a message for a foreign value.
// Null for ZERO.
DosLock *lock_of(BPTR lock, const char *call);
DosFile *file_of(BPTR file, const char *call);

// The table of objects in use (locks and open files) with the conflict rule:
// an exclusive claim needs the object free, a shared one needs no exclusive
// holder. claim answers the token the handle keeps for unclaim, or 0
// (nothing changed) on a conflict.
uint64 claim(dev_t dev, ino_t ino, bool exclusive, const std::string &host_path);
void unclaim(dev_t dev, ino_t ino, bool exclusive, uint64 token);
bool in_use(dev_t dev, ino_t ino);

// Record keeping of live handles, so a foreign BPTR is caught.
BPTR add_lock(DosLock *lock);
void remove_lock(DosLock *lock);
BPTR add_file(DosFile *file);
void remove_file(DosFile *file);

// Makes a lock on a location (0 and IoErr set on failure).
BPTR lock_location(const Location &loc, int32 mode);

// Sets IoErr on the calling process.
void set_error(int32 code);
// IoErr code for a host errno.
int32 error_from_errno(int err, bool writing);

// Blank-separated words of a command line; "quoted" parts (also after
// KEY=) may hold blanks, and \" inside them a quote. Used by ReadArgs and
// SystemTags.
std::vector<std::string> split_words(const std::string &line);

// Releases what dos keeps in a process that ends.
void process_cleanup(Process *proc);
void free_local_vars(struct ::TaskImpl *impl);

}  // namespace dos_host
