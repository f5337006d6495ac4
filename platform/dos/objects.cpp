// dos's table of objects in use and its live handles: the conflict rule of
// shared and exclusive access, and the check that catches foreign handles.
#include "dos/dos_internal.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unordered_set>

namespace dos_host {

namespace {

struct Holders {
    int shared = 0;
    bool exclusive = false;
    std::string path;  // host path of the first claim
    uint64 token = 0;  // names this set of holders; stale handles carry another
};

// A claim whose file was removed behind dos's back (by a host program or a
// test's cleanup) must not block a new file that reuses the inode.
bool stale(const Holders &h, dev_t dev, ino_t ino) {
    struct stat st;
    return stat(h.path.c_str(), &st) != 0 || st.st_dev != dev || st.st_ino != ino;
}

struct Objects {
    std::mutex lock;
    uint64 next_token = 1;
    std::map<std::pair<dev_t, ino_t>, Holders> held;
    std::unordered_set<const void *> locks;
    std::unordered_set<const void *> files;
};

Objects &objects() {
    static auto *o = new Objects();
    return *o;
}

[[noreturn]] void foreign(const char *kind, const char *call, BPTR value) {
    std::fprintf(stderr, "dos: %s: 0x%lx is not a %s of dos (or was already released)\n", call,
                 static_cast<unsigned long>(value), kind);
    std::abort();
}

}  // namespace

uint64 claim(dev_t dev, ino_t ino, bool exclusive, const std::string &path) {
    Objects &o = objects();
    std::lock_guard<std::mutex> lock(o.lock);
    Holders &h = o.held[{dev, ino}];
    if ((h.exclusive || (exclusive && h.shared > 0)) && stale(h, dev, ino))
        h = Holders();
    if (h.exclusive || (exclusive && h.shared > 0))
        return 0;
    if (!h.token) {
        h.token = o.next_token++;
        h.path = path;
    }
    if (exclusive)
        h.exclusive = true;
    else
        h.shared++;
    return h.token;
}

void unclaim(dev_t dev, ino_t ino, bool exclusive, uint64 token) {
    Objects &o = objects();
    std::lock_guard<std::mutex> lock(o.lock);
    auto it = o.held.find({dev, ino});
    if (it == o.held.end() || it->second.token != token)
        return;
    if (exclusive)
        it->second.exclusive = false;
    else if (it->second.shared > 0)
        it->second.shared--;
    if (!it->second.exclusive && it->second.shared == 0)
        o.held.erase(it);
}

bool in_use(dev_t dev, ino_t ino) {
    Objects &o = objects();
    std::lock_guard<std::mutex> lock(o.lock);
    auto it = o.held.find({dev, ino});
    return it != o.held.end() && !stale(it->second, dev, ino);
}

BPTR add_lock(DosLock *l) {
    Objects &o = objects();
    std::lock_guard<std::mutex> lock(o.lock);
    o.locks.insert(l);
    return reinterpret_cast<BPTR>(l);
}

void remove_lock(DosLock *l) {
    Objects &o = objects();
    std::lock_guard<std::mutex> lock(o.lock);
    o.locks.erase(l);
}

BPTR add_file(DosFile *f) {
    Objects &o = objects();
    std::lock_guard<std::mutex> lock(o.lock);
    o.files.insert(f);
    return reinterpret_cast<BPTR>(f);
}

void remove_file(DosFile *f) {
    Objects &o = objects();
    std::lock_guard<std::mutex> lock(o.lock);
    o.files.erase(f);
}

DosLock *lock_of(BPTR value, const char *call) {
    if (!value)
        return nullptr;
    Objects &o = objects();
    std::lock_guard<std::mutex> lock(o.lock);
    auto *l = reinterpret_cast<DosLock *>(value);
    if (!o.locks.count(l))
        foreign("lock", call, value);
    return l;
}

DosFile *file_of(BPTR value, const char *call) {
    if (!value)
        return nullptr;
    Objects &o = objects();
    std::lock_guard<std::mutex> lock(o.lock);
    auto *f = reinterpret_cast<DosFile *>(value);
    if (!o.files.count(f))
        foreign("file handle", call, value);
    return f;
}

}  // namespace dos_host
