// mdview's window: the document shown page by page by the Markdown object,
// with a scroller, the mouse wheel and the keyboard.
#pragma once

#include <string>

#include "page.h"
#include "source.h"

struct WindowOptions {
    int width = 800;   // initial size of the window
    int height = 600;
    bool bitmap = false;
    int font_size = 0;  // 0: from the settings
    std::string name;   // the document's name in the title, "" for the file's
    PageStyle page;     // margins and column around the object's box
};

// Opens the window titled "<name> - mdview" and runs until it is closed
// (Ctrl+Q, Escape or the window's close button). Answers an exit code;
// failures are reported on standard error.
int show_window(DocumentSource &source, const WindowOptions &options);
