// The settings record shared by the viewer class and the settings editor, its
// defaults, and the settings file (lines "KEY=value"). The record also carries
// the chat client Tolvek's keys, whose file the viewer falls back on.
#pragma once

#include "exec/types.h"

// The range of FONTSIZE; values outside are brought to the nearer end.
constexpr int32 FONT_SIZE_MIN = 6;
constexpr int32 FONT_SIZE_MAX = 64;

// The settings files. The viewer reads the first of SETTINGS_CHAIN that opens;
// the editor saves both of its own and goes back to the first of
// SETTINGS_SAVED_CHAIN for "Last Saved".
#define SETTINGS_ENV_FILE "ENV:DataTypes/markdown.prefs"
#define SETTINGS_ENVARC_FILE "ENVARC:DataTypes/markdown.prefs"
#define SETTINGS_CHAT_ENV_FILE "ENV:Tolvek.prefs"
#define SETTINGS_CHAT_ENVARC_FILE "ENVARC:Tolvek.prefs"
constexpr const char *SETTINGS_CHAIN[] = {SETTINGS_ENV_FILE, SETTINGS_ENVARC_FILE,
                                          SETTINGS_CHAT_ENV_FILE, SETTINGS_CHAT_ENVARC_FILE};
constexpr const char *SETTINGS_SAVED_CHAIN[] = {SETTINGS_ENVARC_FILE, SETTINGS_CHAT_ENVARC_FILE};

// Text fields hold at most their size less one byte, zero-terminated.
struct Settings {
    char host[128];        // HOST, chat client
    int32 port;            // PORT, chat client, 1 to 65535
    char model[128];       // MODEL, chat client
    char system[1024];     // SYSTEM, chat client
    int32 temperature;     // TEMPERATURE, chat client, 0 to 200
    int32 max_tokens;      // MAXTOKENS, chat client
    int32 timeout;         // TIMEOUT, chat client, not negative
    int32 show_reasoning;  // SHOWREASONING, chat client, truth value
    int32 ttf;             // TTF: TrueType rendering on (1) or off (0)
    char font[256];        // FONT: text face file
    char emoji_font[256];  // EMOJIFONT: colour emoji face file
    char mono_font[256];   // MONOFONT: code face file
    int32 font_size;       // FONTSIZE: base size, 6 to 64
    int32 charset;         // CHARSET: 0 Latin-1, 1 Latin-5
    int32 charset_named;   // the file read had a CHARSET line (else charset follows the language)
    char chat_dir[256];    // CHATDIR, chat client
    char language[64];     // LANGUAGE, chat client
    int32 web_images;      // WEBIMAGES: fetch pictures from the web, truth value
    int32 run_links;       // RUNLINKS: links that start programs, 0 never, 1 ask, 2 always
    char browser[256];     // BROWSER: fallback web browser, may be empty
    char mailer[256];      // MAILER: fallback e-mail program, may be empty
};

// Zeroes the record and applies the defaults: font paths by which files exist
// under FONTS:, the character set by the locale's language.
void settings_defaults(Settings *s);

// Reads a settings file over the record's current contents, then corrects the
// ranges. Lines end at a LF, or at a CR right before one. 0 when the file cannot be opened (record untouched), else 1.
int settings_read(Settings *s, const char *path);

// Writes the editor's file: 1 only when every byte reached a newly created file.
// A charset below 0 ("as the system's language") writes no CHARSET line; empty
// BROWSER and MAILER are left out.
int settings_write(const Settings *s, const char *path);

// The viewer's settings: defaults, then the first file of SETTINGS_CHAIN
// that opens (only that one is read). 1 when a file was read, 0 when the defaults stand.
int settings_load_chain(Settings *s);
