// The window's keys and pointer actions.
#include "keys.h"

// Holds the help text for keys and pointer actions as plain data, in the order it is listed;
// nothing here acts on a key. An entry must be kept in step by hand with the code that does, such
// as Comforts::key for F5 and Ctrl+O or shortcut_of for Ctrl+F and F3.
const KeyHelp MDVIEW_KEYS[] = {
    {"Up, Down", "scroll one row"},
    {"Page Up, Page Down", "scroll one page, keeping one row in sight"},
    {"Space, Shift+Space", "scroll one page down or up"},
    {"Home, End", "go to the start or the end"},
    {"Alt+Left, Backspace", "go back to where a link, search, heading or Home/End jumped from"},
    {"Alt+Right", "go forward again"},
    {"Back, forward button", "go back or forward"},
    {"Mouse wheel", "scroll"},
    {"Ctrl+plus, Ctrl+minus", "larger or smaller text"},
    {"Ctrl+0", "text at its first size"},
    {"Ctrl+wheel", "larger or smaller text"},
    {"F5", "read the file again (also when it changes)"},
    {"Ctrl+O", "open another file"},
    {"Drop a file", "open it"},
    {"Ctrl+G", "go to a heading"},
    {"Ctrl+F", "search"},
    {"F3, Shift+F3", "next or previous match"},
    {"Drag", "select text"},
    {"Double click", "select a word"},
    {"Ctrl+C", "copy the selection"},
    {"Ctrl+A", "select the whole document"},
    {"Pointer on a link", "its target in the status line"},
    {"Click on a link", "follow it"},
    {"Right button", "menu: search, go to a heading, back, forward, copy, select all"},
    {"F1", "this list"},
    {"Escape", "close this list, or the window"},
    {"Ctrl+Q", "close the window"},
};

// Counted here because the header declares the array without a size, so sizeof needs this
// initialiser in view.
const size_t MDVIEW_KEY_COUNT = sizeof MDVIEW_KEYS / sizeof MDVIEW_KEYS[0];
