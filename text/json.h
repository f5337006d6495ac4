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

// The decimal form of a value outside 0 to 99; answers the end of it.
char *json_write_long_number(char *out, int64 value);

// Writes the decimal form of value; answers the end of it. Most numbers of a
// dump are small: they take no call.
inline char *json_write_number(char *out, int64 value) {
    if (uint64(value) < 10) {
        *out = char('0' + value);
        return out + 1;
    }
    if (uint64(value) < 100) {
        out[0] = char('0' + value / 10);
        out[1] = char('0' + value % 10);
        return out + 2;
    }
    return json_write_long_number(out, value);
}
