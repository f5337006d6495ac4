// The stand-in's library list and exec's library calls: OpenLibrary by name and
// version, GetInterface by name and version (with a reference count), and the
// test control that declares a library absent.
#include "host/registry.h"
#include "host/host.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Entries of the libraries the core itself offers; constant-initialised in
// their own files, so they are usable before any constructor has run.
extern const host::LibraryEntry dos_library_entry;
extern const host::LibraryEntry utility_library_entry;
extern const host::LibraryEntry locale_library_entry;
extern const host::LibraryEntry exec_library_entry;

namespace {

// One lock guards all the members. Entries are appended or replaced in place, never removed, so
// the indexes kept in open_bases stay valid.
struct Registry {
    std::mutex lock;
    std::vector<host::LibraryEntry> entries;
    std::set<std::string> absent;
    std::map<const Library *, size_t> open_bases;  // per-process bases from open hooks
    std::map<const Library *, host::LibraryExpunger> expungers;
};

Registry &registry() {
    // Created on first use and never destroyed: libraries register from static
    // initialisers in any order and are used until the very end.
    static Registry *r = [] {
        auto *reg = new Registry();
        reg->entries.push_back(exec_library_entry);
        reg->entries.push_back(dos_library_entry);
        reg->entries.push_back(utility_library_entry);
        reg->entries.push_back(locale_library_entry);
        return reg;
    }();
    return *r;
}

// Index of the entry owning a base, or -1.
long entry_of(Registry &reg, const Library *base) {
    // Bases from open hooks are looked up first, as they need not equal the base in their entry.
    // The caller holds the lock.
    auto it = reg.open_bases.find(base);
    if (it != reg.open_bases.end())
        return static_cast<long>(it->second);
    for (size_t i = 0; i < reg.entries.size(); i++)
        if (reg.entries[i].base == base)
            return static_cast<long>(i);
    return -1;
}

}  // namespace

namespace host {

// A base has at most one expunger: a second call replaces the first, and null removes it.
void set_library_expunger(Library *base, LibraryExpunger expunger) {
    Registry &reg = registry();
    std::lock_guard<std::mutex> lock(reg.lock);
    if (expunger)
        reg.expungers[base] = expunger;
    else
        reg.expungers.erase(base);
}

// A known name is replaced in its slot, which keeps its index. A library can thus take the place
// of one of the four core entries.
void register_library(const LibraryEntry &entry) {
    Registry &reg = registry();
    std::lock_guard<std::mutex> lock(reg.lock);
    for (auto &e : reg.entries) {
        if (std::strcmp(e.name, entry.name) == 0) {
            e = entry;
            return;
        }
    }
    reg.entries.push_back(entry);
}

// Only later OpenLibrary calls are affected; bases already open go on working.
void set_library_absent(const std::string &name, bool absent) {
    Registry &reg = registry();
    std::lock_guard<std::mutex> lock(reg.lock);
    if (absent)
        reg.absent.insert(name);
    else
        reg.absent.erase(name);
}

bool library_absent(const std::string &name) {
    Registry &reg = registry();
    std::lock_guard<std::mutex> lock(reg.lock);
    return reg.absent.count(name) != 0;
}

}  // namespace host

// Answers null for an absent or unknown library, and for one older than asked. Names are unique in
// the list, so the first match decides.
Library *ExecIFace::OpenLibrary(CONST_STRPTR name, uint32 version) {
    if (!name)
        return nullptr;
    Registry &reg = registry();
    std::unique_lock<std::mutex> lock(reg.lock);
    if (reg.absent.count(name))
        return nullptr;
    for (size_t i = 0; i < reg.entries.size(); i++) {
        const host::LibraryEntry &e = reg.entries[i];
        if (std::strcmp(e.name, name) != 0)
            continue;
        if (e.version < version)
            return nullptr;
        Library *base = e.base;
        if (e.open_hook) {
            // The hook is called without the lock, since it may open libraries itself and the
            // mutex is not recursive. Meanwhile another registration may move the entries, so the
            // hook is copied out first and e is not used afterwards.
            auto hook = e.open_hook;
            lock.unlock();
            base = hook(version);
            lock.lock();
            if (!base)
                return nullptr;
            // Remembers which entry the base came from, so that GetInterface and CloseLibrary can
            // find it again.
            reg.open_bases[base] = i;
        }
        if (base)
            base->lib_OpenCnt++;
        return base;
    }
    return nullptr;
}

// Null and unknown bases are ignored. A base without an open hook just has its count lowered and
// stays in the list.
void ExecIFace::CloseLibrary(Library *library) {
    if (!library)
        return;
    Registry &reg = registry();
    std::unique_lock<std::mutex> lock(reg.lock);
    long i = entry_of(reg, library);
    if (i < 0)
        return;
    if (library->lib_OpenCnt > 0)
        library->lib_OpenCnt--;
    auto it = reg.open_bases.find(library);
    if (it != reg.open_bases.end()) {
        auto hook = reg.entries[static_cast<size_t>(i)].close_hook;
        // The base is forgotten before its close hook runs, because the hook may free it. The hook
        // runs unlocked, as in OpenLibrary.
        reg.open_bases.erase(it);
        lock.unlock();
        if (hook)
            hook(library);
    }
}

// The expunger is copied under the lock and called outside it, so it can call back into the
// registry, for example to unregister itself. A library without one is left alone.
void ExecIFace::RemLibrary(Library *library) {
    Registry &reg = registry();
    host::LibraryExpunger expunger = nullptr;
    {
        std::lock_guard<std::mutex> lock(reg.lock);
        auto it = reg.expungers.find(library);
        if (it != reg.expungers.end())
            expunger = it->second;
    }
    if (expunger)
        expunger(library);
}

Interface *ExecIFace::GetInterface(Library *library, CONST_STRPTR name, uint32 version,
                                   const TagItem *tags) {
    if (!library || !name)
        return nullptr;
    Registry &reg = registry();
    std::unique_lock<std::mutex> lock(reg.lock);
    long i = entry_of(reg, library);
    if (i < 0)
        return nullptr;
    // A copy, not a reference: the lock is released around the hook below, and the entries may
    // move in that time.
    host::LibraryEntry e = reg.entries[static_cast<size_t>(i)];
    Interface *iface = nullptr;
    if (e.interface_hook) {
        lock.unlock();
        iface = e.interface_hook(library, name, version);
        lock.lock();
    } else {
        for (int k = 0; k < e.interface_count; k++) {
            const host::InterfaceEntry &ie = e.interfaces[k];
            // A newer interface satisfies an older request: asking for version 1 accepts version
            // 2. The first match in the list wins.
            if (std::strcmp(ie.name, name) == 0 && ie.version >= version) {
                iface = ie.iface;
                break;
            }
        }
    }
    // Each successful call adds one reference, to be returned through DropInterface.
    if (iface)
        iface->Data.RefCount++;
    return iface;
}

// Lowers the count, stopping at zero. The interface is not freed, so it can be obtained again.
void ExecIFace::DropInterface(Interface *iface) {
    if (!iface)
        return;
    Registry &reg = registry();
    std::lock_guard<std::mutex> lock(reg.lock);
    if (iface->Data.RefCount > 0)
        iface->Data.RefCount--;
}
