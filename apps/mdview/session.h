// mdview as a datatypes client: the document opened with NewDTObject inside a
// window record (the real window's, or an off-screen one for --png and --dump),
// laid out and drawn through the class's methods.
#pragma once

#include <string>

#include "datatypes/datatypes.h"

// What mdview says when the document did not fit in memory.
constexpr const char OUT_OF_MEMORY_MESSAGE[] =
    "out of memory: the document could not be laid out whole";

struct SessionOptions {
    bool bitmap = false;     // bitmap fonts only
    int font_size = 0;       // 0: from the settings
    std::string anchor;      // open at this anchor, "" for the top
    bool layout_ahead = true;  // false: one page is shown, the rest is never laid out ahead
    bool paint_in_place = false;  // true: the object paints into the screen, keeping no page of its own
};

struct Session {
    Object *object = nullptr;
    Window window{};         // the record the object is added to
    // The target of the object's notifications while session_layout_first
    // waits, and the signal it gives; kept until the object is gone.
    IClass *sync_class = nullptr;
    Object *sync_target = nullptr;
    int8 sync_signal = -1;
};

// Opens the file (an Amiga path) as a Markdown object of the given display box
// on a window record over the screen. On failure answers false with a message.
bool session_open(Session &s, const std::string &path, Screen *screen, int width, int height,
                  const SessionOptions &options, std::string &error);
// Removes the object from its window and disposes of it; harmless when closed.
void session_close(Session &s);

// A new display box in the window record (the window's resize, the page's margins).
void session_place(Session &s, int left, int top, int width, int height);
// Lays the object out now, on the calling process (DTM_PROCLAYOUT).
void session_layout(Session &s);
// Lays the object out on the datatypes layout process and returns once the
// object has published its first values: the rows of its display box are
// laid out, the rest of the document follows in the background.
void session_layout_first(Session &s);
// The last layout (a picture's arrival included) ran out of memory: what the
// object shows is incomplete or blank.
bool session_out_of_memory(const Session &s);
// Waits while pictures download, at most the given seconds.
void session_wait_pictures(Session &s, int seconds);
// Shows the page from the top row: the class draws it into the window's rastport.
void session_show(Session &s, int top);
// The value of one attribute, 0 when the object does not know it.
long session_attr(const Session &s, Tag attr);
