// Reading a document file into the UTF-8 text the class lays out: the UTF-8
// byte-order mark skipped, UTF-16 with its byte-order mark converted, legacy
// 8-bit text converted from the settings' character set, carriage returns
// dropped from Unicode text. Used at object creation and by mdview.
#pragma once

#include "exec/types.h"
#include "text/strbuf.h"

// The longest file a document text can hold.
constexpr uint32 DOCUMENT_BYTES_MAX = 0x7FFFFFFEu;

// Reads the whole file from its start and appends the normalised text to text.
// 1 on success (an empty file gives an empty text); 0 on a read error, a file
// longer than DOCUMENT_BYTES_MAX (IoErr ERROR_OBJECT_TOO_LARGE) or when memory
// ran out (IoErr ERROR_NO_FREE_STORE), with text unchanged.
int read_document_text(BPTR file, int32 charset, StrBuf *text);
