// Putting text on clipboard unit 0: an IFF FTXT form with one CHRS chunk in
// the 8-bit character set of the settings. Used for DTM_COPY, the worker's copy
// commands and web links nothing could open. The UTF-8 text goes along for
// the desktop's clipboard; the clip itself is unchanged by it.
#pragma once

#include "exec/types.h"

// Converts len bytes of UTF-8 to the set (0 Latin-1, 1 Latin-5) and writes
// them. 1 when the whole text was written, else 0 (no memory, no iffparse
// library, no clipboard, a failed write).
int clipboard_put_text(int32 charset, const char *text, uint32 len);

// Writes len bytes as the clip's CHRS chunk. 1 when all of them were written
// and the form was stored, else 0.
int clipboard_write_bytes(const char *bytes, uint32 len);
