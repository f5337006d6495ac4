// openurl.library's base, interface and registration.
#include "openurl/openurl.h"

#include "host/registry.h"
#include "openurl/opener.h"

namespace {

// Sets up the static library base with its one interface, registers both during static
// initialisation, and passes addresses on to the desktop opener.
Library url_base = {{nullptr, nullptr, NT_LIBRARY, 0, const_cast<char *>("openurl.library")},
                    0, 0, 0, 0, 7, 2, "openurl.library 7.2", 0, 0};

OpenURLIFace url_iface = {{{{nullptr, nullptr, NT_INTERFACE, 0, const_cast<char *>("main")},
                            &url_base, 0, 1, 0, "main"}}};

const host::InterfaceEntry url_interfaces[] = {{"main", 1, &url_iface.Data}};

struct Registration {
    Registration() {
        host::register_library({"openurl.library", 7, &url_base, url_interfaces, 1, nullptr,
                                nullptr, nullptr});
    }
} registration;

}  // namespace

// The null test comes first because desktop_open takes a std::string, which must not be built from
// a null pointer.
BOOL OpenURLIFace::URL_OpenA(CONST_STRPTR url, const TagItem *) {
    return url && opener_host::desktop_open(url) ? TRUE : FALSE;
}
