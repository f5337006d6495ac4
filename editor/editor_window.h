// The settings editor's window: its ReAction gadgets and layout tree, the
// gadtools menus, the event loop and the actions of every gadget and menu
// item. Called by the program's start (main.cpp) with the classes it opened.
#pragma once

#include "editor/editor_settings.h"
#include "intuition/intuition.h"

// Gadget ids and menu user data.
enum {
    GID_TTF = 1,
    GID_FONT = 2,
    GID_MONO_FONT = 3,
    GID_EMOJI_FONT = 4,
    GID_SIZE = 5,
    GID_CHARSET = 6,
    GID_WEB_IMAGES = 7,
    GID_RUN_LINKS = 8,
    GID_URL_PREFS = 9,
    GID_SAVE = 10,
    GID_USE = 11,
    GID_CANCEL = 12,
    MID_ABOUT = 13,
    MID_QUIT = 14,
    MID_RESET = 15,
    MID_LAST_SAVED = 16,
    MID_RESTORE = 17,
};

// The classes the program opened, in the order it opens them.
enum {
    CLASS_WINDOW,
    CLASS_LAYOUT,
    CLASS_BUTTON,
    CLASS_CHECKBOX,
    CLASS_CHOOSER,
    CLASS_GETFILE,
    CLASS_INTEGER,
    CLASS_LABEL,
    CLASS_REQUESTER,
    CLASS_COUNT
};

struct GadToolsIFace;

// Builds the menus and the window on the locked screen, runs the event loop
// and cleans up. start_values are the settings loaded at start. Answers the
// program's return code: 0, or 20 when the window cannot be built or opened
// (after printing why).
int editor_window_run(IClass *const classes[CLASS_COUNT], GadToolsIFace *gadtools, Screen *screen,
                      const EditorSettings *start_values);
