// JSON text pieces for writers that stream into a buffer of their own: the
// escaped body of a string literal, written in pieces as room allows, and
// decimal numbers. Malformed UTF-8 becomes U+FFFD, one per maximal ill-formed
// subsequence. Used by mdview's dump.
#pragma once

#include "exec/types.h"

// Bytes one character can take escaped (\u00XX); a decimal number takes at most 20.
const uint32 JSON_ESCAPE_STEP = 6;
const uint32 JSON_NUMBER_MAX = 20;

// Writes the escaped form (without quotes) of the bytes from *text up to end
// into out, whole characters while they fit in room (at least one when room is
// JSON_ESCAPE_STEP or more), and moves *text past them. Answers the bytes written.
uint32 json_escape_some(char *out, uint32 room, const char **text, const char *end);

// Writes the decimal form of value; answers the end of it.
char *json_write_number(char *out, int64 value);
