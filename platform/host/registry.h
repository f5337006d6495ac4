// The stand-in's library list: each stand-in library registers its base and its
// interfaces here (from a static initialiser in its own .cpp), and exec's
// OpenLibrary/GetInterface search it. A library declared absent by a test is
// skipped. Internal to platform/.
#pragma once

#include "exec/exec.h"

#include <string>

namespace host {

struct InterfaceEntry {
    const char *name;  // "main"
    uint32 version;
    Interface *iface;  // a static object filled by the library
};

// Per-process libraries (bsdsocket) answer a new base per OpenLibrary through
// open_hook when it is set; close_hook then releases it.
struct LibraryEntry {
    const char *name;  // "dos.library"
    uint32 version;
    Library *base;
    const InterfaceEntry *interfaces;
    int interface_count;
    Library *(*open_hook)(uint32 version);
    void (*close_hook)(Library *base);
    Interface *(*interface_hook)(Library *base, const char *name, uint32 version);
};

// Libraries loaded at run time (class libraries) name the call that RemLibrary
// makes for their base: it answers the segment list when the library went away.
// A null expunger forgets the base.
typedef APTR (*LibraryExpunger)(Library *base);
void set_library_expunger(Library *base, LibraryExpunger expunger);

// Safe to call from any static initialiser (the list is created on first use).
void register_library(const LibraryEntry &entry);

// True when a test declared the name absent (set_library_absent); also used
// for devices that are not libraries, such as "URL".
bool library_absent(const std::string &name);

}  // namespace host
