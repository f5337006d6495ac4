// Reading a document file into the UTF-8 text the class lays out: the byte-order
// mark skipped, legacy 8-bit text converted from the settings' character set,
// carriage returns dropped from UTF-8 text. Used at object creation and by mdview.
#pragma once

#include "exec/types.h"
#include "text/strbuf.h"

// Reads the whole file from its start and appends the normalised text to text.
// 1 on success (an empty file gives an empty text); 0 on a read error or when
// memory ran out, with text unchanged.
int read_document_text(BPTR file, int32 charset, StrBuf *text);
