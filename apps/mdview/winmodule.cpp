// Loading the window module from the folder of the loaded stand-in library:
// the build's platform folder, or lib/markdown-datatype of an installation.
#include "winmodule.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "datatypes/datatypes.h"
#include "dos/dos.h"
#include "graphics/graphics.h"
#include "intuition/intuition.h"
#include "utility/utility.h"

namespace {

// The folder the dynamic loader took libamiga.so from, "" when not found.
std::string stand_in_folder() {
    void *h = dlopen("libamiga.so", RTLD_LAZY | RTLD_NOLOAD);
    if (!h)
        return "";
    link_map *map = nullptr;
    std::string folder;
    char *real = dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map ? realpath(map->l_name, nullptr) : nullptr;
    if (real) {
        folder = real;
        folder.erase(folder.rfind('/'));
        free(real);
    }
    dlclose(h);
    return folder;
}

}  // namespace

int run_window_module(DocumentSource &source, const WindowOptions &options) {
    std::string folder = stand_in_folder();
    if (folder.empty()) {
        fputs("mdview: cannot find the folder of libamiga.so for the window module\n", stderr);
        return 1;
    }
    std::string path = folder + "/" + WINDOW_MODULE_FILE;
    // Kept loaded until exit: FLTK leaves handlers and caches behind.
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = module ? reinterpret_cast<WindowModuleEntry>(dlsym(module, WINDOW_MODULE_ENTRY)) : nullptr;
    if (!entry) {
        fprintf(stderr, "mdview: cannot load the window module: %s\n", dlerror());
        return 1;
    }
    WindowModuleArgs args{sizeof args, &source, &options, IDOS, IUtility, IGraphics, IIntuition, IDataTypes};
    return entry(&args);
}
