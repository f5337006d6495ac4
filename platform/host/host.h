// Host side of the stand-in: the assign table, conversion between host and Amiga
// paths for programs, and the controls that only tests use. Never included by
// the system's own folders.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace host {

// ---- Assigns ---------------------------------------------------------------------
// Defaults (XDG), relocated as a whole when AMIGA_ROOT is set in the environment:
//   SYS:    the system tree (build/System in a checkout)   <root>/System if it exists
//           or, for an installed program, <prefix>/share/markdown-datatype/System
//           beside its <prefix>/bin
//   ENVARC: $XDG_CONFIG_HOME/markdown-datatype/ENVARC       <root>/ENVARC
//   ENV:    $XDG_RUNTIME_DIR/markdown-datatype/ENV          <root>/ENV
//   T:      $XDG_CACHE_HOME/markdown-datatype/T             <root>/T
//   FONTS:, LIBS:, LOCALE:, DEVS:, C: inside SYS:; PROGDIR: the program's folder
//   CLIPS:, RAM: beside ENV:                                <root>/Clips, <root>/RAM
//   NIL:    discards writes, reads as empty
//   HOST:   the host's root folder (host files outside the assigns)
// Under AMIGA_ROOT, SYS: stays the system tree unless <root>/System exists.
// XDG_RUNTIME_DIR counts only when it is a folder of this user closed to others.
// Without it ENV:, CLIPS: and RAM: (and without a home ENVARC: and T:) live in
// $TMPDIR/markdown-datatype-<uid> (/tmp without TMPDIR), made 0700 by an
// exclusive mkdir; when that folder is another user's or open to others, those
// assigns are refused with a message and nothing is read or written there. The
// writable assigns (ENVARC:, ENV:, T:, CLIPS:, RAM:) are created 0700 on first
// use; the files dos makes in them are 0600.
// Volume and assign names are compared without regard to case.

// Points an assign at a host folder ("" removes it). The name has no colon.
void set_assign(const std::string &name, const std::string &host_path);
// Host folder of an assign, "" when unknown.
std::string assign_path(const std::string &name);
// Re-reads the defaults (and AMIGA_ROOT) from the environment.
void reset_assigns();

// Maps an Amiga path to a host path relative to the calling process's current
// directory. Answers false (and no path) for an unknown volume, a component the
// host would treat specially ("." or ".."), or a "/" that leaves the assign.
bool to_host_path(const std::string &amiga_path, std::string &host_path);
// Converts a host path (absolute, or relative to the host's working folder) into
// the Amiga path programs hand to the system: inside an assign as "NAME:...",
// else "HOST:...".
std::string from_host_path(const std::string &host_path);
// A text for a host user: each word that starts with "HOST:" becomes its host
// path; other words, and words the host cannot map, stay as they are.
std::string with_host_paths(const std::string &text);
// The same, and each other word that is a path in an assign gets the host
// folder it lies in beside it: "ENV:a/b." gives "ENV:a/b (/home/u/ENV/a)."
std::string with_host_folders(const std::string &text);

// ---- Host files written by replacement -------------------------------------------
// The new content goes to a hidden file beside the target (a symbolic link's
// target), which commit flushes and renames over it; a failed or abandoned
// replacement leaves the old file byte for byte and removes the hidden file.
// A new file is made 0644 (less the umask), or 0600 for private data; an old
// one keeps its permissions. The calls answer 0 or an errno value (EINVAL
// for a target that is not a regular file).
struct Replacement {
    std::string target;
    std::string temp;
    int fd = -1;  // where to write, until commit or abandon; -1 once the
                  // caller closed it (flushed) itself, as a stdio stream does
};
int replace_begin(const std::string &path, bool private_data, Replacement &r);
int replace_commit(Replacement &r);
void replace_abandon(Replacement &r);
// All of data at once.
int replace_file(const std::string &path, const void *data, size_t size, bool private_data);
// A regular file's bytes, read without ever waiting on what is not one (a
// FIFO, a device): false for those, and for a file that cannot be read.
bool read_regular_file(const std::string &path, std::string &out);

// ---- CTRL-C ----------------------------------------------------------------------------

// Called just before a CTRL-C ends the process (one the main task did not take
// in time, as a second one while the first is unread), on the thread that
// watches for them: for removing a file that must not outlive the process.
// Null removes it.
void set_break_exit_hook(void (*hook)());

// ---- Test controls ------------------------------------------------------------------

// Makes the Nth allocation from now fail (1 = the next one); 0 turns it off.
void fail_allocation_after(long n);
// Number of blocks currently allocated through AllocVecTags.
long live_allocations();
// Number of AllocVecTags calls so far, failed ones included: the bound of a
// sweep that fails each allocation of an operation in turn.
long allocation_requests();

// Declares a library absent (OpenLibrary answers null) or present again.
void set_library_absent(const std::string &name, bool absent);

// Face files (host paths) diskfont.library offers before the system's faces for
// every character, whether or not they have it; empty turns it off.
void set_first_char_faces(const std::vector<std::string> &host_paths);
// Makes diskfont.library answer as where fontconfig cannot be loaded (only the
// faces of set_first_char_faces), or as usual again. AMIGA_NO_FONTCONFIG=1 in
// the environment makes a whole program start so.
void set_fontconfig_absent(bool absent);

// ---- Easy requesters (headless provider) -----------------------------------------------

// One requester the headless provider showed: title, formatted text, the gadget
// labels as given ("Yes|No") and the answer EasyRequest returned.
struct RequesterRecord {
    std::string title;
    std::string text;
    std::string gadgets;
    int answer = 0;
};

// Answers the next requesters return, in order (1, 2, ... from the left, 0 the
// rightmost); a requester without a scripted answer returns 0.
void script_requester_answers(const std::vector<int> &answers);
// Requesters shown so far; clear also drops unused scripted answers.
std::vector<RequesterRecord> recorded_requesters();
void clear_recorded_requesters();

// ---- String requesters of requester.class (headless provider) ----------------------------

// One answer: the gadget (1, 2, ... from the left, 0 the rightmost) and, for a
// confirmation, the text typed.
struct StringAnswer {
    int answer = 0;
    std::string text;
};

// A string requester shown: title, body, the initial text and the answer.
struct StringRequestRecord {
    std::string title;
    std::string body;
    std::string initial;
    int answer = 0;
};

// Answers the next string requesters take, in order; without one they are
// cancelled (0).
void script_string_answers(const std::vector<StringAnswer> &answers);
std::vector<StringRequestRecord> recorded_string_requests();
void clear_recorded_string_requests();

// ---- Clipboard -------------------------------------------------------------------------

// The text of clipboard unit "CLIPS:<unit>": the CHRS chunks of its FTXT form,
// joined. False when the unit holds no well-formed FTXT form.
bool read_clipboard(int unit, std::string &text);
// The UTF-8 text the writer of the unit's clip handed over with it
// (IFFParseIFace::SetDesktopText); false when the clip came without one or the
// unit was written since.
bool desktop_clipboard_text(int unit, std::string &text);
// Called with the unit after a clip was stored in it, on the writing process
// (the window host mirrors unit 0 to the desktop); null removes it.
void set_clipboard_observer(void (*observer)(int unit));

// ---- Windows ---------------------------------------------------------------------------

// Called, on the drawing process, after something drew into a window through
// a gadget rastport (ObtainGIRPort ... ReleaseGIRPort), so that the window host
// shows it; window is the record the gadget context named. Null removes it.
void set_window_drawn_hook(void (*hook)(void *window, void *data), void *data);

}  // namespace host
