// elf.library over the host's dynamic loader (elf.h).
#include "elf/elf.h"
#include "host/registry.h"

#include <dlfcn.h>

namespace {

Library elf_base = {{nullptr, nullptr, NT_LIBRARY, 0, const_cast<char *>("elf.library")},
                    0, 0, 0, 0, 53, 1, "elf.library 53.1", 0, 0};

ElfIFace elf_iface = {{{{nullptr, nullptr, NT_INTERFACE, 0, const_cast<char *>("main")},
                        &elf_base, 0, 1, 0, "main"}}};

const host::InterfaceEntry elf_interfaces[] = {{"main", 1, &elf_iface.Data}};

// The constructor registers the library during static initialisation; the entry points at the
// static records above, which outlive it.
struct Registration {
    Registration() {
        host::register_library({"elf.library", 53, &elf_base, elf_interfaces, 1, nullptr, nullptr, nullptr});
    }
} registration;

}  // namespace

APTR ElfIFace::DLOpen(CONST_STRPTR name) {
    // RTLD_NOW makes an unresolved function fail here with null instead of at its first call. A
    // null name is stopped because dlopen would answer the main program's handle.
    return name ? dlopen(name, RTLD_NOW | RTLD_LOCAL) : nullptr;
}

APTR ElfIFace::DLSym(APTR handle, CONST_STRPTR symbol) {
    return handle && symbol ? dlsym(handle, symbol) : nullptr;
}
