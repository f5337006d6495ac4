// Turns the local references a document makes (relative paths, percent escapes,
// "file://" URLs, "Volume:" paths) into file-system paths in the 8-bit set of
// file names, relative to the document's directory. Used by the image store for
// local pictures and by link activation for links to local files.
#pragma once

#include "exec/types.h"

struct ImageStore;

// Reads the store's charset and doc_dir (empty: relative to the current
// directory). 1 with a terminated path in out, or 0 when the reference gives no
// usable path (empty, only a query or fragment, nothing left after "..", a NUL
// byte in the name, no room, no memory); out is then undefined.
int resolve_local_path(const ImageStore *store, const char *ref, uint32 ref_len, char *out,
                       uint32 out_size);
