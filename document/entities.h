// Named character references ("&name;") and emoji shortcodes (":name:"): the
// four constant tables and their lookups. Used by the inline parser; the tables
// are searched linearly in their order, names compared case-sensitively.
#pragma once

#include "exec/types.h"

// Longest replacement text of any row, in bytes (without the terminator).
#define ENTITY_REPLACEMENT_MAX 12
// Longest name the lookups are asked for: entities 11 bytes, shortcodes 31.
#define ENTITY_NAME_MAX 11
#define SHORTCODE_NAME_MAX 31

// A name with its UTF-8 replacement (common entities, emoji shortcodes).
struct EntityText {
    const char *name;
    const char *text;  // may be empty: the reference then vanishes
};

// A name with the code point it stands for (further entities).
struct EntityCode {
    const char *name;
    uint16 code;
};

extern const EntityText entity_common[];  // frequent names, searched first
extern const uint32 entity_common_count;  // 48
extern const char *const entity_latin1[]; // row i names U+00A0 + i
extern const uint32 entity_latin1_count;  // 96
extern const EntityCode entity_further[]; // typographic, Greek, mathematical
extern const uint32 entity_further_count; // 57
extern const EntityText emoji_shortcodes[];
extern const uint32 emoji_shortcode_count; // 82

// Replacement of the entity name [name, name + length): common, Latin-1, then
// further table. Writes up to ENTITY_REPLACEMENT_MAX bytes and a terminator to
// out; answers the bytes written, or -1 when no table knows the name.
int entity_lookup(const char *name, uint32 length, char *out);

// Replacement of the shortcode name between the colons, as entity_lookup.
int shortcode_lookup(const char *name, uint32 length, char *out);
