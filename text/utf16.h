// UTF-16 text (either byte order) decoded to UTF-8: unpaired surrogates and a
// trailing odd byte become U+FFFD. Used when a document starts with a UTF-16
// byte-order mark.
#pragma once

#include "exec/types.h"
#include "text/strbuf.h"

// Appends the UTF-8 form of len bytes of UTF-16 (big-endian when big_endian) to
// out. 1, or 0 when memory ran out (out then keeps its previous contents).
int utf16_to_utf8(const char *data, uint32 len, bool big_endian, StrBuf *out);
