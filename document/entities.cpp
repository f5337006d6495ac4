// Entity and emoji-shortcode tables and their linear lookups.
#include "document/entities.h"

#include <string.h>

#include "text/utf8.h"

// ---- Common entities (searched first) -----------------------------------------

const EntityText entity_common[] = {
    {"amp", "&"},
    {"lt", "<"},
    {"gt", ">"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", "\u00A0"},
    {"copy", "\u00A9"},
    {"reg", "\u00AE"},
    {"trade", "\u2122"},
    {"hellip", "\u2026"},
    {"mdash", "\u2014"},
    {"ndash", "\u2013"},
    {"laquo", "\u00AB"},
    {"raquo", "\u00BB"},
    {"deg", "\u00B0"},
    {"times", "\u00D7"},
    {"divide", "\u00F7"},
    {"plusmn", "\u00B1"},
    {"middot", "\u00B7"},
    {"bull", "\u2022"},
    {"rarr", "\u2192"},
    {"larr", "\u2190"},
    {"uarr", "\u2191"},
    {"darr", "\u2193"},
    {"harr", "\u2194"},
    {"rArr", "\u21D2"},
    {"euro", "\u20AC"},
    {"pound", "\u00A3"},
    {"yen", "\u00A5"},
    {"cent", "\u00A2"},
    {"sect", "\u00A7"},
    {"para", "\u00B6"},
    {"frac12", "\u00BD"},
    {"frac14", "\u00BC"},
    {"frac34", "\u00BE"},
    {"ensp", " "},    // an ordinary space, not U+2002
    {"emsp", " "},    // not U+2003
    {"thinsp", " "},  // not U+2009
    {"zwj", "\u200D"},
    {"lsquo", "\u2018"},
    {"rsquo", "\u2019"},
    {"ldquo", "\u201C"},
    {"rdquo", "\u201D"},
    {"hearts", "\u2665"},
    {"check", "\u2713"},
    {"shy", ""},
    {"iexcl", "\u00A1"},
    {"iquest", "\u00BF"},
};
// Taken from the array, so a new row needs no change here, though the count noted in the header
// does. Several names also stand in the Latin-1 table, where the row here wins: "shy" yields empty
// text from this table, not U+00AD.
const uint32 entity_common_count = sizeof(entity_common) / sizeof(entity_common[0]);

// ---- Latin-1 entities: row index + 160 is the code point ----------------------

const char *const entity_latin1[] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
    "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
    "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
    "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};
// The position of a row is its value, so rows must not be inserted, removed or reordered: "eacute"
// is row 73, and 160 + 73 is 233, U+00E9. The 96 rows end at 255 with "yuml".
const uint32 entity_latin1_count = sizeof(entity_latin1) / sizeof(entity_latin1[0]);

// ---- Further entities ------------------------------------------------------------

const EntityCode entity_further[] = {
    {"OElig", 0x0152},  {"oelig", 0x0153},  {"Scaron", 0x0160}, {"scaron", 0x0161},
    {"Yuml", 0x0178},   {"fnof", 0x0192},   {"circ", 0x02C6},   {"tilde", 0x02DC},
    {"Gamma", 0x0393},  {"Delta", 0x0394},  {"Theta", 0x0398},  {"Lambda", 0x039B},
    {"Pi", 0x03A0},     {"Sigma", 0x03A3},  {"Phi", 0x03A6},    {"Psi", 0x03A8},
    {"Omega", 0x03A9},  {"alpha", 0x03B1},  {"beta", 0x03B2},   {"gamma", 0x03B3},
    {"delta", 0x03B4},  {"epsilon", 0x03B5}, {"theta", 0x03B8}, {"lambda", 0x03BB},
    {"mu", 0x03BC},     {"pi", 0x03C0},     {"rho", 0x03C1},    {"sigma", 0x03C3},
    {"tau", 0x03C4},    {"phi", 0x03C6},    {"omega", 0x03C9},  {"sbquo", 0x201A},
    {"bdquo", 0x201E},  {"dagger", 0x2020}, {"Dagger", 0x2021}, {"permil", 0x2030},
    {"prime", 0x2032},  {"Prime", 0x2033},  {"lsaquo", 0x2039}, {"rsaquo", 0x203A},
    {"crarr", 0x21B5},  {"lArr", 0x21D0},   {"hArr", 0x21D4},   {"part", 0x2202},
    {"sum", 0x2211},    {"minus", 0x2212},  {"radic", 0x221A},  {"infin", 0x221E},
    {"asymp", 0x2248},  {"ne", 0x2260},     {"equiv", 0x2261},  {"le", 0x2264},
    {"ge", 0x2265},     {"loz", 0x25CA},    {"spades", 0x2660}, {"clubs", 0x2663},
    {"diams", 0x2666},
};
// The code field is a uint16, so a character above U+FFFF needs a table with text rows instead.
// Names differing only in case are separate entries, such as "dagger" and "Dagger".
const uint32 entity_further_count = sizeof(entity_further) / sizeof(entity_further[0]);

// ---- Emoji shortcodes ------------------------------------------------------------

const EntityText emoji_shortcodes[] = {
    {"smile", "\U0001F604"},
    {"smiley", "\U0001F603"},
    {"grin", "\U0001F601"},
    {"joy", "\U0001F602"},
    {"wink", "\U0001F609"},
    {"blush", "\U0001F60A"},
    {"heart_eyes", "\U0001F60D"},
    {"thinking", "\U0001F914"},
    {"sunglasses", "\U0001F60E"},
    {"cry", "\U0001F622"},
    {"sob", "\U0001F62D"},
    {"laughing", "\U0001F606"},
    {"slightly_smiling_face", "\U0001F642"},
    {"+1", "\U0001F44D"},
    {"thumbsup", "\U0001F44D"},
    {"-1", "\U0001F44E"},
    {"thumbsdown", "\U0001F44E"},
    {"clap", "\U0001F44F"},
    {"wave", "\U0001F44B"},
    {"pray", "\U0001F64F"},
    {"muscle", "\U0001F4AA"},
    {"eyes", "\U0001F440"},
    {"point_right", "\U0001F449"},
    {"ok_hand", "\U0001F44C"},
    {"heart", "\u2764\uFE0F"},
    {"star", "\u2B50"},
    {"sparkles", "\u2728"},
    {"fire", "\U0001F525"},
    {"rocket", "\U0001F680"},
    {"tada", "\U0001F389"},
    {"boom", "\U0001F4A5"},
    {"zap", "\u26A1"},
    {"bulb", "\U0001F4A1"},
    {"warning", "\u26A0\uFE0F"},
    {"x", "\u274C"},
    {"white_check_mark", "\u2705"},
    {"heavy_check_mark", "\u2714\uFE0F"},
    {"question", "\u2753"},
    {"exclamation", "\u2757"},
    {"no_entry", "\u26D4"},
    {"construction", "\U0001F6A7"},
    {"bug", "\U0001F41B"},
    {"wrench", "\U0001F527"},
    {"hammer", "\U0001F528"},
    {"gear", "\u2699\uFE0F"},
    {"lock", "\U0001F512"},
    {"key", "\U0001F511"},
    {"memo", "\U0001F4DD"},
    {"book", "\U0001F4D6"},
    {"books", "\U0001F4DA"},
    {"package", "\U0001F4E6"},
    {"computer", "\U0001F4BB"},
    {"floppy_disk", "\U0001F4BE"},
    {"cd", "\U0001F4BF"},
    {"joystick", "\U0001F579\uFE0F"},
    {"video_game", "\U0001F3AE"},
    {"art", "\U0001F3A8"},
    {"link", "\U0001F517"},
    {"email", "\U0001F4E7"},
    {"calendar", "\U0001F4C5"},
    {"chart_with_upwards_trend", "\U0001F4C8"},
    {"mag", "\U0001F50D"},
    {"globe_with_meridians", "\U0001F310"},
    {"earth_africa", "\U0001F30D"},
    {"frog", "\U0001F438"},
    {"cat", "\U0001F431"},
    {"dog", "\U0001F436"},
    {"coffee", "\u2615"},
    {"beer", "\U0001F37A"},
    {"pizza", "\U0001F355"},
    {"100", "\U0001F4AF"},
    {"arrow_right", "\u27A1\uFE0F"},
    {"arrow_left", "\u2B05\uFE0F"},
    {"arrow_up", "\u2B06\uFE0F"},
    {"arrow_down", "\u2B07\uFE0F"},
    {"information_source", "\u2139\uFE0F"},
    {"robot", "\U0001F916"},
    {"brain", "\U0001F9E0"},
    {"tr", "\U0001F1F9\U0001F1F7"},
    {"smiling_imp", "\U0001F608"},
    {"skull", "\U0001F480"},
    {"ghost", "\U0001F47B"},
};
// Aliases are rows of their own with the same text, such as "+1" and "thumbsup". A new row has to
// keep its text within ENTITY_REPLACEMENT_MAX, or copy_text cuts it; the flag "tr", two characters
// of four bytes, takes 8 of the 12.
const uint32 emoji_shortcode_count = sizeof(emoji_shortcodes) / sizeof(emoji_shortcodes[0]);

// ---- Lookups -----------------------------------------------------------------------

static int name_equals(const char *row, const char *name, uint32 length) {
    // The name is a slice of text without a terminator, so its length is compared first. That also
    // keeps memcmp inside the row and stops a prefix from matching: "the" with length 3 is not
    // "theta". No row has an empty name, so length 0 finds nothing.
    return strlen(row) == length && memcmp(row, name, length) == 0;
}

static int copy_text(const char *text, char *out) {
    uint32 n = static_cast<uint32>(strlen(text));
    // Bounds the write for callers whose buffer holds ENTITY_REPLACEMENT_MAX bytes and the
    // terminator, 13 in all. A cut here counts bytes and could split a UTF-8 character, so rows
    // should stay below the limit.
    if (n > ENTITY_REPLACEMENT_MAX)
        n = ENTITY_REPLACEMENT_MAX;  // cannot happen with the rows above
    // For an empty text nothing is copied; out becomes an empty string and the answer is 0, which
    // callers must tell apart from the -1 for an unknown name.
    memcpy(out, text, n);
    out[n] = 0;
    return static_cast<int>(n);
}

static int write_code(uint32 code, char *out) {
    // The codes passed in are at least 160 and at most 0xFFFF, so they take two or three bytes in
    // UTF-8: U+00E9 takes two, U+2211 three. The length is also the place of the terminator.
    int n = utf8_write_char(code, out);
    out[n] = 0;
    return n;
}

// The first table that knows the name decides, so the order of the three loops is part of the
// result. On a match out is terminated; on -1 it is left untouched.
int entity_lookup(const char *name, uint32 length, char *out) {
    for (uint32 i = 0; i < entity_common_count; i++)
        if (name_equals(entity_common[i].name, name, length))
            return copy_text(entity_common[i].text, out);
    // Reached only by names the common table lacks. The index is turned into the code point here,
    // so this loop must count from the first row.
    for (uint32 i = 0; i < entity_latin1_count; i++)
        if (name_equals(entity_latin1[i], name, length))
            return write_code(160 + i, out);
    // These rows store their code point, so unlike the Latin-1 rows they may stand in any order.
    for (uint32 i = 0; i < entity_further_count; i++)
        if (name_equals(entity_further[i].name, name, length))
            return write_code(entity_further[i].code, out);
    return -1;
}

// Takes the name without its colons and searches only the emoji table, so an entity name such as
// "amp" answers -1 here. Some names exist in both worlds with different results: "copy" is an
// entity only, while "hearts" is an entity and "heart" a shortcode.
int shortcode_lookup(const char *name, uint32 length, char *out) {
    for (uint32 i = 0; i < emoji_shortcode_count; i++)
        if (name_equals(emoji_shortcodes[i].name, name, length))
            return copy_text(emoji_shortcodes[i].text, out);
    return -1;
}
