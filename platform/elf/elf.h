// elf.library: shared objects opened at run time and the addresses of their
// symbols. The stand-in opens the host's shared libraries by file name (their
// soname), once per process, and keeps them until the process ends. Used by
// fonts/ for the text shaper, which only pages of complex scripts need.
#pragma once

#include "exec/exec.h"

struct ElfIFace {
    Interface Data;

    // The shared object of that file name, loaded on the first call and kept;
    // null when it cannot be loaded.
    APTR DLOpen(CONST_STRPTR name);
    // The address of a symbol of an opened object, null when it has none.
    APTR DLSym(APTR handle, CONST_STRPTR symbol);
};
