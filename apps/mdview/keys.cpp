// The window's keys and pointer actions.
#include "keys.h"

// Holds the texts of the key list in the order they are shown. Nothing is dispatched from it, so a
// changed key binding needs its row here edited by hand.
const KeyHelp MDVIEW_KEYS[] = {
    {"Up, Down", "scroll one row"},
    {"Page Up, Page Down, Space", "scroll one page"},
    {"Home, End", "go to the start or the end"},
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
    {"Click on a link", "follow it"},
    {"Right button", "menu: search, search next and previous, go to a heading"},
    {"F1", "this list"},
    {"Escape", "close this list, or the window"},
    {"Ctrl+Q", "close the window"},
};

// Counted by the compiler, so rows can be added freely. It must stand beside the array, whose size
// the header does not give.
const size_t MDVIEW_KEY_COUNT = sizeof MDVIEW_KEYS / sizeof MDVIEW_KEYS[0];
