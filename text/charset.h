// The two 8-bit character sets of the platform side, by index: 0 Latin-1
// (ISO-8859-1), 1 Latin-5 (ISO-8859-9). Text is UTF-8 inside; these convert at
// the edges (legacy documents, clipboard, requesters, file names, programs).
#pragma once

#include "exec/types.h"
#include "text/strbuf.h"

// "LATIN1" or "LATIN5"; any index but 1 is named "LATIN1".
const char *charset_name(int32 charset);

// 0 for "LATIN1"/"ISO-8859-1", 1 for "LATIN5"/"ISO-8859-9" (any case), else -1.
int32 charset_from_name(const char *name);

// 1 when the current locale's language name begins with t, u, ü, r or k (any
// case), else 0; also 0 when locale.library or the locale cannot be opened.
int32 charset_from_locale(void);

// Appends the 8-bit form of len bytes of UTF-8 to out: carriage returns dropped,
// characters the set lacks transliterated or "?". 1, or 0 when memory ran out
// (out then keeps its previous contents).
int utf8_to_legacy(int32 charset, const char *text, uint32 len, StrBuf *out);

// Appends the UTF-8 form of len bytes of 8-bit text to out. 1, or 0 when memory
// ran out (out then keeps its previous contents).
int legacy_to_utf8(int32 charset, const char *text, uint32 len, StrBuf *out);
