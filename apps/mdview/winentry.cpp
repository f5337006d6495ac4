// The window module's entry point: takes the program's interfaces, names the
// program on the desktop and runs the window.
#include "winmodule.h"

#include <cstdio>

#include "host/window/window.h"
#include "icon.h"

DOSIFace *IDOS;
UtilityIFace *IUtility;
GraphicsIFace *IGraphics;
IntuitionIFace *IIntuition;
DataTypesIFace *IDataTypes;

extern "C" int mdview_window_entry(const WindowModuleArgs *args) {
    if (args->size != sizeof(WindowModuleArgs)) {
        fputs("mdview: the window module belongs to another build of mdview\n", stderr);
        return 1;
    }
    IDOS = args->dos;
    IUtility = args->utility;
    IGraphics = args->graphics;
    IIntuition = args->intuition;
    IDataTypes = args->datatypes;
    host::set_window_identity("mdview", mdview_icon_png, mdview_icon_png_size);
    return show_window(*args->source, *args->options);
}
