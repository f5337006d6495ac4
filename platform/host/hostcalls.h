// Calls of a host library that the stand-in loads at run time (dlopen): each is
// found by name into a pointer of the call's own type. Internal to platform/.
#pragma once

#include <dlfcn.h>

namespace host {

template <typename F>
bool find_call(void *library, const char *name, F &call) {
    call = reinterpret_cast<F>(dlsym(library, name));
    return call != nullptr;
}

}  // namespace host
