// JSON text pieces for writers that stream: a string literal with its escapes,
// and decimal numbers, appended to a StrBuf. Malformed UTF-8 becomes U+FFFD, one
// per maximal ill-formed subsequence. Used by mdview's dump.
#pragma once

#include "exec/types.h"
#include "text/strbuf.h"

// Appends the quoted, escaped form of len bytes. 1, or 0 when memory ran out
// (out then keeps its previous contents).
int json_append_string(StrBuf *out, const char *text, uint32 len);

// Appends the decimal form of value. 1, or 0 when memory ran out.
int json_append_number(StrBuf *out, int64 value);
