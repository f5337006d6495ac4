// Entity and emoji-shortcode tables: sizes, reachable names, precedence and
// the lookups' answers.
#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>

#include <string>

#include "document/entities.h"
#include "text/utf8.h"

namespace {

std::string entity(const char *name) {
    char out[ENTITY_REPLACEMENT_MAX + 1];
    int n = entity_lookup(name, static_cast<uint32>(strlen(name)), out);
    return n < 0 ? "<none>" : std::string(out, n);
}

// Shares the buffer limit of the entity wrapper; the row scan checks that the emoji texts keep to
// ENTITY_REPLACEMENT_MAX.
std::string shortcode(const char *name) {
    char out[ENTITY_REPLACEMENT_MAX + 1];
    int n = shortcode_lookup(name, static_cast<uint32>(strlen(name)), out);
    return n < 0 ? "<none>" : std::string(out, n);
}

// Every byte of text decodes as a valid character.
bool valid_utf8(const std::string &text) {
    const char *p = text.data(), *end = p + text.size();
    while (p < end) {
        // Kept because the read moves p on, and the check below needs the character's first byte.
        const char *at = p;
        uint32 c = utf8_read_char(&p, end);
        // U+FFFD counts as the decoder's sign for bad bytes, except where the text really spells
        // that character as EF BF BD. The length is tested first so that memcmp stays inside the
        // text.
        if (c == 0xFFFD && !(end - at >= 3 && memcmp(at, "\xEF\xBF\xBD", 3) == 0))
            return false;
    }
    return true;
}

bool name_chars(const char *name, const char *extra) {
    for (const char *p = name; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // strchr would also match the terminator of extra, but the loop ends before c can be 0.
        if (!alnum && !strchr(extra, c))
            return false;
    }
    // An empty name passes the loop untouched and is rejected here.
    return *name != 0;
}

TEST(EntityTables, SizesAndReachableRows) {
    // Exact counts make a lost or added row fail at once. For Latin-1 the count also fixes the
    // range: 96 rows starting at U+00A0 end at U+00FF.
    EXPECT_EQ(entity_common_count, 48u);
    EXPECT_EQ(entity_latin1_count, 96u);
    EXPECT_EQ(entity_further_count, 57u);
    EXPECT_EQ(emoji_shortcode_count, 82u);
    // Names the parser can deliver (1 to 11 alphanumerics, 1 to 31 shortcode
    // characters) and replacements that fit an event.
    for (uint32 i = 0; i < entity_common_count; i++) {
        const EntityText &row = entity_common[i];
        EXPECT_TRUE(name_chars(row.name, "") && strlen(row.name) <= ENTITY_NAME_MAX) << row.name;
        EXPECT_LE(strlen(row.text), (size_t)ENTITY_REPLACEMENT_MAX) << row.name;
        EXPECT_TRUE(valid_utf8(row.text)) << row.name;
    }
    // These rows are bare names without a text to check, since the character follows from the row:
    // "curren" in row 4 is U+00A0 + 4 = U+00A4.
    for (uint32 i = 0; i < entity_latin1_count; i++)
        EXPECT_TRUE(name_chars(entity_latin1[i], "") && strlen(entity_latin1[i]) <= ENTITY_NAME_MAX);
    for (uint32 i = 0; i < entity_further_count; i++)
        EXPECT_TRUE(name_chars(entity_further[i].name, "") && strlen(entity_further[i].name) <= ENTITY_NAME_MAX);
    for (uint32 i = 0; i < emoji_shortcode_count; i++) {
        const EntityText &row = emoji_shortcodes[i];
        EXPECT_TRUE(name_chars(row.name, "_+-") && strlen(row.name) <= SHORTCODE_NAME_MAX) << row.name;
        // An emoji row must have a text, while an entity row may be empty, as "shy" is.
        EXPECT_GT(strlen(row.text), 0u) << row.name;
        EXPECT_LE(strlen(row.text), (size_t)ENTITY_REPLACEMENT_MAX) << row.name;
        EXPECT_TRUE(valid_utf8(row.text)) << row.name;
    }
}

TEST(EntityTables, Latin1LettersPairUpperAndLowerCase) {
    // U+00C0 to U+00DF and U+00E0 to U+00FF hold the same letters in two
    // cases, apart from times/divide and szlig/yuml.
    for (uint32 i = 32; i < 64; i++) {
        // Row 32 is U+00C0 and row 64 is U+00E0, so adding 32 moves from a capital to its small
        // letter.
        std::string upper = entity_latin1[i], lower = entity_latin1[i + 32];
        if (upper == "times" || upper == "szlig")
            continue;
        // The whole name is lowered, not just its first letter, because "ETH" pairs with "eth".
        // The cast keeps a negative char from reaching tolower.
        for (char &c : upper)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(upper, lower) << "row " << i;
    }
}

TEST(EntityTables, NamedEntityLookup) {
    struct Case {
        const char *name;
        const char *text;
    };
    // Pairs such as "rArr" and "rarr" differ only in case and must give different arrows. "am" and
    // "ampx" surround "amp" and show that neither a prefix nor a longer name matches.
    const Case cases[] = {
        {"amp", "&"},
        {"copy", "\u00A9"},
        {"nbsp", "\u00A0"},
        {"ensp", " "},  // the space entities are ordinary spaces
        {"emsp", " "},
        {"thinsp", " "},
        {"shy", ""},    // the common table wins over Latin-1's U+00AD
        {"rArr", "\u21D2"},
        {"rarr", "\u2192"},
        {"lArr", "\u21D0"},
        {"larr", "\u2190"},
        {"hArr", "\u21D4"},
        {"harr", "\u2194"},
        {"iquest", "\u00BF"},
        {"curren", "\u00A4"},   // Latin-1 row 4
        {"Agrave", "\u00C0"},
        {"times", "\u00D7"},
        {"szlig", "\u00DF"},
        {"divide", "\u00F7"},
        {"yuml", "\u00FF"},     // last Latin-1 row
        {"not", "\u00AC"},
        {"macr", "\u00AF"},
        {"micro", "\u00B5"},
        {"sup1", "\u00B9"},
        {"ordm", "\u00BA"},
        {"ETH", "\u00D0"},
        {"Yuml", "\u0178"},     // further entities are case-sensitive too
        {"circ", "\u02C6"},
        {"Lambda", "\u039B"},
        {"Psi", "\u03A8"},
        {"sigma", "\u03C3"},
        {"omega", "\u03C9"},
        {"bdquo", "\u201E"},
        {"Dagger", "\u2021"},
        {"Prime", "\u2033"},
        {"lsaquo", "\u2039"},
        {"rsaquo", "\u203A"},
        {"crarr", "\u21B5"},
        {"radic", "\u221A"},
        {"equiv", "\u2261"},
        {"OElig", "\u0152"},
        {"epsilon", "\u03B5"},
        {"ne", "\u2260"},
        {"diams", "\u2666"},    // last further row
        {"AMP", "<none>"},
        {"Copy", "<none>"},
        {"am", "<none>"},
        {"ampx", "<none>"},
        {"", "<none>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(entity(c.name), c.text) << c.name;
}

TEST(EntityTables, ShortcodeLookup) {
    struct Case {
        const char *name;
        const char *text;
    };
    // Two names may share one text, as "+1" and "thumbsup" do. Names match in full and by case, so
    // "smil", "smiles" and "Smile" all miss.
    const Case cases[] = {
        {"smile", "\U0001F604"},
        {"+1", "\U0001F44D"},
        {"thumbsup", "\U0001F44D"},
        {"-1", "\U0001F44E"},
        {"thumbsdown", "\U0001F44E"},
        {"heart", "\u2764\uFE0F"},  // variation selectors
        {"warning", "\u26A0\uFE0F"},
        {"gear", "\u2699\uFE0F"},
        {"arrow_down", "\u2B07\uFE0F"},
        {"tr", "\U0001F1F9\U0001F1F7"},  // a pair of regional indicators
        {"chart_with_upwards_trend", "\U0001F4C8"},
        {"100", "\U0001F4AF"},
        {"ghost", "\U0001F47B"},
        {"Smile", "<none>"},
        {"smil", "<none>"},
        {"smiles", "<none>"},
        {"", "<none>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shortcode(c.name), c.text) << c.name;
}

}  // namespace
