// The editor's string table: 43 built-in English texts (UTF-8) by id, which a
// catalog "Sorvanet.catalog" can replace, converted to the display's character
// set. Loaded once at start by the program; read by the window through ui_text.
#pragma once

#include "exec/types.h"

struct LocaleIFace;
struct Catalog;

#define TEXT_COUNT 43

// Ids of the texts the program uses.
enum {
    TXT_TITLE = 0,
    TXT_GROUP_TEXT = 2,
    TXT_TTF = 3,
    TXT_TEXT_FONT = 4,
    TXT_CODE_FONT = 5,
    TXT_EMOJI_FONT = 6,
    TXT_SIZE = 7,
    TXT_CHARSET = 8,
    TXT_CHARSET_SYSTEM = 9,
    TXT_CHARSET_LATIN1 = 10,
    TXT_CHARSET_LATIN5 = 11,
    TXT_GROUP_LINKS = 12,
    TXT_WEB_IMAGES = 13,
    TXT_RUN_LINKS = 14,
    TXT_LINKS_ASK = 15,
    TXT_LINKS_NEVER = 16,
    TXT_LINKS_ALWAYS = 17,
    TXT_FONT_REQUEST = 21,
    TXT_APPLY_NOTE = 23,
    TXT_SAVE = 24,
    TXT_USE = 25,
    TXT_CANCEL = 26,
    TXT_MENU_PROJECT = 27,
    TXT_MENU_ABOUT = 28,
    TXT_MENU_QUIT = 29,
    TXT_MENU_EDIT = 30,
    TXT_MENU_RESET = 31,
    TXT_MENU_LAST_SAVED = 32,
    TXT_MENU_RESTORE = 33,
    TXT_ABOUT_TITLE = 36,
    TXT_ABOUT = 37,
    TXT_OK = 38,
    TXT_CANNOT_WRITE = 39,
    TXT_URL_NOTE = 40,
    TXT_URL_PREFS = 41,
    TXT_CANNOT_START = 42,
};

// The built-in text of an id (UTF-8), "" outside the table.
const char *builtin_text(int32 id);

// Fills the table for the display's character set (0 Latin-1, 1 Latin-5): with
// a locale interface, from the catalog in the given language (null or "" for
// the user's), asking for any code set, then Latin-5, then Latin-1; without a
// catalog (or without locale) from the built-in texts. The catalog stays open
// until texts_free.
void texts_load(LocaleIFace *ilocale, const char *language, int32 charset);
void texts_free(void);

// The localised text of an id, else its built-in text.
const char *ui_text(int32 id);
