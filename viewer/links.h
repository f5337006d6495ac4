// Link activation on the RenderWorker: web and mail addresses to the URL
// device, openurl.library or the browser and mailer of the settings; local
// files brought to front, started as programs (as RUNLINKS allows) or shown in
// the file viewer, with the anchor handed over. Called by the worker for
// CMD_OPEN_LINK. Programs are started from argument vectors, never through a
// shell, and no link text is ever passed where it could be read as an option.
#pragma once

#include "document/model.h"
#include "text/strbuf.h"
#include "viewer/worker.h"

#define LINK_PATH_SIZE 512       // resolved local paths
#define LINK_FULL_NAME_SIZE 300  // the full name compared with window titles
#define LINK_SHOWN_ADDRESS 71    // bytes of an address the requester shows whole
#define LINK_SHOWN_CUT 68        // what is left of a longer one, before "..."
#define LINK_ANCHOR_PATH_MAX 560 // the anchor hand-over: bytes of the path
#define LINK_ANCHOR_NAME_MAX 120 // and of the anchor name
#define LINK_PROGRAM_STACK 32768
#define LINK_FILE_VIEWER "SYS:Utilities/MultiView"

// The whole activation of the 1-based link index.
void open_link(ViewerInstance *vi, uint32 link_index);

// What following the target would do, for a client's status line: an MDLINK_
// kind (viewer/class.h) with the address, the resolved path or the program's
// path appended to out; 0 for an in-document target, an empty one or no memory.
int describe_link(ViewerInstance *vi, const StrBuf *target, StrBuf *out);

// Appends the link's target without its backslash escapes; 0 when the index
// is not between 1 and the number of links.
int link_target_text(const Document *doc, uint32 link_index, StrBuf *out);

// True for an e-mail address or a text starting with a web-link prefix.
bool is_web_link(const char *text, uint32 length);
// "@" after the first byte, a "." after it, no space, "/" or ":", and no
// leading "-" (which a mail program would read as an option).
bool is_email_address(const char *text, uint32 length);

// The address (in the settings' character set) to the system, else to the
// browser or mailer; 1 when something took it.
int open_url(const char *address, const char *browser, const char *mailer);
// The URL device or openurl.library; 1 when one accepted the address.
int open_with_system(const char *address);
// Starts the program with the argument as its one argument, asynchronously on
// NIL: streams. 0 when not started, or when the argument is empty or begins
// with "-".
int run_program(const char *program, const char *argument);
