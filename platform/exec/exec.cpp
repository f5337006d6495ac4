// exec's library record and interface. IExec points at a constant-initialised
// object, so it is valid in every static initialiser.
#include "exec/exec.h"
#include "host/registry.h"

namespace {

Library exec_base = {{nullptr, nullptr, NT_LIBRARY, 0, const_cast<char *>("exec.library")},
                     0, 0, 0, 0, 53, 1, "exec.library 53.1", 0, 0};

ExecIFace exec_iface = {{{{nullptr, nullptr, NT_INTERFACE, 0, const_cast<char *>("main")},
                          &exec_base, 0, 1, 0, "main"}}};

const host::InterfaceEntry exec_interfaces[] = {{"main", 1, &exec_iface.Data}};

}  // namespace

ExecIFace *IExec = &exec_iface;

extern const host::LibraryEntry exec_library_entry = {"exec.library", 53, &exec_base, exec_interfaces, 1,
                                                      nullptr, nullptr, nullptr};
