// The window mode lives in a module of its own, "mdview_window.so" beside the
// stand-in library, so that --png and --dump runs never load FLTK and X11.
// main calls run_window_module (winmodule.cpp); the module's one entry point
// is WINDOW_MODULE_ENTRY (winentry.cpp).
#pragma once

#include <cstddef>

#include "source.h"
#include "window.h"

struct DOSIFace;
struct UtilityIFace;
struct GraphicsIFace;
struct IntuitionIFace;
struct DataTypesIFace;

constexpr const char *WINDOW_MODULE_FILE = "mdview_window.so";
constexpr const char *WINDOW_MODULE_ENTRY = "mdview_window_entry";

// What the program hands the module: the document, the window's options and
// the interfaces its start-up code opened (the module has no start-up code).
struct WindowModuleArgs {
    size_t size;  // sizeof(WindowModuleArgs) of the program: a module of another build refuses
    DocumentSource *source;
    const WindowOptions *options;
    DOSIFace *dos;
    UtilityIFace *utility;
    GraphicsIFace *graphics;
    IntuitionIFace *intuition;
    DataTypesIFace *datatypes;
};

typedef int (*WindowModuleEntry)(const WindowModuleArgs *args);

// Loads the module and shows the document in its window: the exit code of
// show_window, or 1 with a message on standard error when the module does not load.
int run_window_module(DocumentSource &source, const WindowOptions &options);
