// workbench.library's base, interface and OpenWorkbenchObject.
#include "workbench/workbench.h"

#include <sys/stat.h>
#include <unistd.h>

#include "dos/dos_internal.h"
#include "host/registry.h"
#include "openurl/opener.h"

namespace {

// Registers workbench.library at program start and opens objects by name. A name is resolved to a
// host path, which is then either run as a program or given to the desktop's opener.
Library wb_base = {{nullptr, nullptr, NT_LIBRARY, 0, const_cast<char *>("workbench.library")},
                   0, 0, 0, 0, 53, 1, "workbench.library 53.1", 0, 0};

WorkbenchIFace wb_iface = {{{{nullptr, nullptr, NT_INTERFACE, 0, const_cast<char *>("main")},
                             &wb_base, 0, 1, 0, "main"}}};

const host::InterfaceEntry wb_interfaces[] = {{"main", 1, &wb_iface.Data}};

struct Registration {
    Registration() {
        host::register_library({"workbench.library", 53, &wb_base, wb_interfaces, 1, nullptr,
                                nullptr, nullptr});
    }
} registration;

}  // namespace

BOOL WorkbenchIFace::OpenWorkbenchObjectA(CONST_STRPTR name, const TagItem *) {
    if (!name)
        return FALSE;
    dos_host::Location loc;
    // A name that resolves to the nil location has nothing to open.
    if (dos_host::resolve(name, loc) != 0 || loc.nil)
        return FALSE;
    std::string path = dos_host::host_path(loc);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return FALSE;
    // The regular-file test matters because directories usually carry the execute bit too; they
    // belong to the desktop's opener.
    if (S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0)
        return opener_host::spawn_detached(path, {path}) ? TRUE : FALSE;
    return opener_host::desktop_open(path) ? TRUE : FALSE;
}
