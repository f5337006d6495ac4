// The settings editor's record, how it is loaded from the settings files and
// saved to the viewer's two copies, and its mapping to and from gadget values.
// Used by the editor's window (editor_window.cpp); builds without a window.
#pragma once

#include "exec/types.h"

// The part of the viewer's settings that the editor edits (and carries).
struct EditorSettings {
    int32 ttf;            // TrueType rendering, truth value
    char font[256];       // text font file
    char mono_font[256];  // code font file
    char emoji_font[256]; // emoji font file
    int32 font_size;      // 6 to 64
    int32 charset;        // -1 follow the system's language, 0 Latin-1, 1 Latin-5
    int32 web_images;     // truth value
    int32 run_links;      // 0 never, 1 ask, 2 always
    char browser[256];    // fallback web browser; no gadget edits it
    char mailer[256];     // fallback e-mail program; no gadget edits it
};

// The state of the six editable gadgets, as the window shows them.
struct GadgetValues {
    int32 ttf_checked;
    char font[256];
    char mono_font[256];
    char emoji_font[256];
    int32 size;
    int32 charset_choice;  // 0 as the system's language, 1 Latin-1, 2 Latin-5
    int32 web_checked;
    int32 links_choice;    // 0 ask, 1 never, 2 always
};

// Reads one settings file over the viewer's defaults into the record; charset
// is -1 unless a line starts with "CHARSET=". 0 when the file cannot be opened.
int editor_read_file(EditorSettings *e, const char *path);

// The viewer's defaults with charset -1.
void editor_defaults(EditorSettings *e);

// The first file of the chain that reads (last_saved 0: ENV: and ENVARC: copies
// of the viewer's and the chat client's files; 1: only the ENVARC: ones), else
// the defaults.
void editor_load(EditorSettings *e, int last_saved);

// Creates the drawer when no lock on it can be had.
void ensure_drawer(const char *path);

// Writes the record to one file with the viewer's writer; 1 on success.
int editor_write(const EditorSettings *e, const char *path);

// Save: the ENVARC: copy, then (only when that worked) the ENV: copy. Use: only
// the ENV: copy. 1 on success; on failure 0 and *failed_path names the file
// that could not be written.
int editor_save(const EditorSettings *e, const char **failed_path);
int editor_use(const EditorSettings *e, const char **failed_path);

// Field to gadget state, and back. From gadgets, browser and mailer come from
// kept; the size is limited to 6 to 64 and the paths to 255 bytes.
void editor_values_from_settings(const EditorSettings *e, GadgetValues *v);
void editor_settings_from_values(const GadgetValues *v, const EditorSettings *kept,
                                 EditorSettings *e);
