// StrBuf: the one growable byte string of the system. Always zero-terminated
// once it has a block; capacity starts at 64 and doubles. Appends return 1, or 0
// when memory ran out, leaving the string exactly as it was.
#pragma once

#include "exec/types.h"

struct StrBuf {
    char *data;  // heap block, null while nothing was ever stored
    uint32 len;  // bytes stored, without the terminator
    uint32 cap;  // block size; 0 while data is null
};

void strbuf_init(StrBuf *sb);
void strbuf_free(StrBuf *sb);
void strbuf_clear(StrBuf *sb);
int strbuf_reserve(StrBuf *sb, uint32 n);
int strbuf_append(StrBuf *sb, const void *src, uint32 n);
int strbuf_append_cstr(StrBuf *sb, const char *src);
int strbuf_append_char(StrBuf *sb, char c);
// Formatted append through a 512-byte buffer: longer output is cut to 511 bytes.
int strbuf_appendf(StrBuf *sb, const char *format, ...) __attribute__((format(printf, 2, 3)));
void strbuf_truncate(StrBuf *sb, uint32 n);
const char *strbuf_cstr(const StrBuf *sb);
