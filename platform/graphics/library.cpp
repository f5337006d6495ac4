// graphics.library's base and "main" interface, registered with the stand-in's
// library list. The bitmap fonts are described when the interface is first
// obtained; their glyphs are rasterised on the first text call that needs them.
#include "graphics/graphics_internal.h"
#include "host/registry.h"

#include <cstring>

namespace {

GfxBase gfx_base = {{{nullptr, nullptr, NT_LIBRARY, 0, const_cast<char *>("graphics.library")},
                     0, 0, 0, 0, 54, 1, "graphics.library 54.1", 0, 0},
                    nullptr};

GraphicsIFace gfx_iface = {{{{nullptr, nullptr, NT_INTERFACE, 0, const_cast<char *>("main")},
                             &gfx_base.LibNode, 0, 1, 0, "main"}}};

Interface *gfx_interface(Library *base, const char *name, uint32 version) {
    if (base != &gfx_base.LibNode || std::strcmp(name, "main") != 0 || version > 1)
        return nullptr;
    static const bool fonts_made = (gfx_base.DefaultFont = gfx::default_font(), true);
    (void)fonts_made;
    return &gfx_iface.Data;
}

}  // namespace

GraphicsIFace *gfx::iface() { return &gfx_iface; }

namespace {

struct Registration {
    Registration() {
        host::register_library({"graphics.library", 54, &gfx_base.LibNode, nullptr, 0, nullptr,
                                nullptr, gfx_interface});
    }
} registration;

}  // namespace
