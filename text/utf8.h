// UTF-8 primitives: strict decoding of one character, encoding of one code point
// and stepping to the next character start. Used wherever text is walked.
#pragma once

#include "exec/types.h"

// Decodes the character at *pos (before end) and advances *pos past it. Any
// malformed sequence answers U+FFFD: a bad lead byte is consumed alone, a sequence
// cut short leaves *pos on the byte that cut it. At or past end: U+FFFD, no move.
uint32 utf8_read_char(const char **pos, const char *end);

// Encodes a valid code point into out (room for 4 bytes); answers the bytes written.
int utf8_write_char(uint32 code, char *out);

// Position of the character start after the one at pos (skips the continuation
// bytes behind it); a pos at or past len is answered unchanged.
uint32 utf8_skip_char(const char *text, uint32 pos, uint32 len);
