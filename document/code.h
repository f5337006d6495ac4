// Code blocks: fence recognition, the info word's language, cutting a code line
// into rows and the syntax colouriser the painter runs over each code row.
// The block parser calls parse_fence, detect_language and wrap_code_line, which
// notes in each row where the colouring of its line stands at the row's start;
// the painter colours each painted code row from there (colour_code_from).
// Only wrap_code_line allocates (the document's rows); nothing keeps state.
#pragma once

#include "exec/types.h"

struct Document;
struct Message;
struct BlockState;
struct Row;

// Language numbers (the row's code language).
enum {
    CODE_LANG_NONE = -2,     // no info word, or an indented block: not coloured
    CODE_LANG_GENERIC = -1,  // info word matching no alias: the generic rules
    CODE_LANG_C = 0,         // C, C++, Objective-C, Arduino
    CODE_LANG_PYTHON = 1,    // Python
    CODE_LANG_JS = 2,        // JavaScript, TypeScript, JSON
    CODE_LANG_JAVA = 3,      // Java, Kotlin, C#, Scala, Dart, Swift
    CODE_LANG_RUST = 4,      // Rust
    CODE_LANG_GO = 5,        // Go
    CODE_LANG_SHELL = 6,     // shells, AmigaDOS, ARexx
    CODE_LANG_SQL = 7,       // SQL dialects (keywords in any case)
    CODE_LANG_LUA = 8,       // Lua
    CODE_LANG_PHP = 9,       // PHP
    CODE_LANG_ASM = 10,      // 68k and x86 assembler (keywords in any case)
    CODE_LANG_COUNT = 11,    // number of built-in languages
};

// Colouring state carried from one code line to the next.
enum {
    CODE_STATE_NORMAL = 0,          // nothing open
    CODE_STATE_BLOCK_COMMENT = 1,   // inside a block comment
    CODE_STATE_TRIPLE_DOUBLE = 2,   // inside a string opened by three double quotes
    CODE_STATE_TRIPLE_SINGLE = 3,   // inside a string opened by three single quotes
};

// Colour classes reported to the painter (palette colour 19 + class).
enum {
    CODE_CLASS_PLAIN = 0,         // anything else
    CODE_CLASS_KEYWORD = 1,       // a word of the language's keyword list
    CODE_CLASS_TYPE = 2,          // a word of the language's type list
    CODE_CLASS_STRING = 3,        // string literal, quotes included
    CODE_CLASS_COMMENT = 4,       // line or block comment, markers included
    CODE_CLASS_NUMBER = 5,        // numeric literal
    CODE_CLASS_PREPROCESSOR = 6,  // preprocessor directive
    CODE_CLASS_FUNCTION = 7,      // identifier followed by "("
};

// ---- Fences and languages (code.cpp) ----------------------------------------

// Recognises a fence line: leading spaces, then a run of at least three
// backticks or three tildes. Answers 0 when the line is no fence (a backtick
// fence must not contain another backtick after its run); otherwise 1 with
// the fence character, the whole run's length, the offset of the info string
// from line (spaces after the run skipped) and the length of its first word
// (up to a space or a "{" that does not open it; trailing spaces and CR are
// not part of the info string). The info word length is 0 exactly when the
// info string is empty. Any out-parameter may be null.
int parse_fence(const char *line, uint32 length, char *fence_char, uint32 *run_length,
                uint32 *info_start, uint32 *info_length);

// Language of an info word ("C++", "{.python}", ...): 0 to CODE_LANG_COUNT - 1
// by the first matching alias in table order, compared without ASCII case;
// CODE_LANG_GENERIC when none matches.
int detect_language(const char *word, uint32 length);

// ---- Colouring (code_colour.cpp) --------------------------------------------

// Receives one coloured piece [start, end) of a line (offsets into the line).
typedef void (*CodeTokenReporter)(void *data, uint32 start, uint32 end, int colour_class);

// Colours line[0, length) of language (CODE_LANG_*; other values outside the
// built-in range use the generic rules) starting in state (CODE_STATE_*).
// A state the language cannot produce (a block comment in Python, a triple
// quote in C) counts as CODE_STATE_NORMAL. The reporter, when not null,
// receives non-empty pieces that cover the line in order without gaps;
// neighbouring pieces of one class are joined. Answers the state at the end
// of the line. Linear in the line, no allocation.
int colour_code_line(int language, int state, const char *line, uint32 length,
                     CodeTokenReporter reporter, void *data);

// Where the colouring of a line stands at the first byte of one of its
// wrapped pieces (Row::code_resume), so that painting a piece colours only
// the piece: what colour_code_line is inside of there.
enum {
    CODE_RESUME_LINE = 0,             // colour from the line start (first pieces, hand-made rows)
    CODE_RESUME_TOKEN = 1,            // between two tokens
    CODE_RESUME_CARRIED = 2,          // in the comment or string carried into the line
    CODE_RESUME_PREPROCESSOR = 3,     // in the blanks before a directive's "#"
    CODE_RESUME_DIRECTIVE = 4,        // in a directive's words
    CODE_RESUME_AFTER_DIRECTIVE = 5,  // between a directive and its <header>
    CODE_RESUME_HEADER = 6,           // in a directive's <header>
    CODE_RESUME_LINE_COMMENT = 7,     // in a line comment
    CODE_RESUME_BLOCK_COMMENT = 8,    // in a block comment; at: its opener
    CODE_RESUME_TRIPLE = 9,           // in a triple-quoted string; at: its first quote
    CODE_RESUME_STRING = 10,          // in a one-line string; at: its quote
    CODE_RESUME_STRING_ESCAPED = 11,  // the same, on a byte that a backslash escapes
    CODE_RESUME_NUMBER = 12,          // in a number
    CODE_RESUME_WORD = 13,            // in an identifier; at: its first byte
};

struct CodeResume {
    uint8 mode;  // CODE_RESUME_*
    uint32 at;   // offset from the line start of the token the piece starts in
};

// Colours line[0, length) as colour_code_line does, but only from offset
// from on, given where that colouring stands at from (code_resume_rows):
// reports exactly the pieces colour_code_line(language, state, line, length)
// reports, cut to start at from. Linear in length - from, for every length
// beyond from. CODE_RESUME_LINE colours from the line start.
void colour_code_from(int language, int state, CodeResume resume, const char *line, uint32 from,
                      uint32 length, CodeTokenReporter reporter, void *data);

// Colours line[0, length) like colour_code_line without a reporter and sets
// code_resume and code_resume_at of each of rows[0, count), pieces of this
// line in order whose text_start - line_start is the piece's offset in it.
// Answers the state for the next line.
int code_resume_rows(int language, int state, const char *line, uint32 length, Row *rows,
                     uint32 count, uint32 line_start);

// ---- Cutting lines into rows (code.cpp) -------------------------------------

// Monospace columns per code row for a layout width, the document's left
// margin, the block's pixel indent and the font set's character width
// (at least 9).
int32 code_row_columns(int32 width, int32 left_margin, int32 indent, int32 char_width);

// Receives one row of a code line: the piece text[start, end).
typedef void (*CodeRowSink)(void *data, uint32 start, uint32 end);

// Cuts the code line text[line_start, line_end) into rows of at most columns
// columns, a tab counting 4 and every other character 1 (characters stepped
// as utf8_skip_char does), and hands the rows to sink in order; an empty line
// gives one empty row. A row that would overflow ends after its last blank
// lying beyond half the row, or, without one, before the overflowing
// character; every row holds at least one character. Answers the row count.
uint32 code_split_line(const char *text, uint32 line_start, uint32 line_end, int32 columns,
                       CodeRowSink sink, void *data);

// Pushes the ROW_CODE rows of one line of the open code block,
// text[line_start, line_end) of message with the fence indentation already
// removed (line_start is the rows' line start): rows as wide as the layout
// width, margin, block indent and character width allow, carrying the
// block's language, colouring state, quote depth, bar colour and indent, and
// the document's quote origin (which the caller has restored). Then carries
// the block's colouring state past the line. Rows that cannot be stored are
// dropped.
void wrap_code_line(Document *doc, Message *message, const char *text, uint32 line_start,
                    uint32 line_end, BlockState *block);

// ---- Language table (code_languages.cpp) ------------------------------------

// Flags of a language entry.
enum {
    CODE_LF_TRIPLE_QUOTES = 0x01,  // three equal quotes open a string that may span lines
    CODE_LF_PREPROCESSOR = 0x02,   // a line whose first non-blank is "#" is a directive
    CODE_LF_NOCASE = 0x04,         // keywords and types match in any ASCII case
    CODE_LF_ASSEMBLER = 0x08,      // "*" in column one comments the line; "#"/"$" start hex numbers
};

// Longest vocabulary word; longer identifiers are never looked up.
#define CODE_WORD_MAX 24

// One slot of a vocabulary hash table (open addressing, linear probing).
struct CodeWord {
    const char *text;    // null for an empty slot
    uint8 length;        // bytes of text
    uint8 colour_class;  // CODE_CLASS_KEYWORD or CODE_CLASS_TYPE
};

struct CodeLanguage {
    const char *aliases;           // "|" between aliases, all lower case; "" for the generic entry
    const char *line_comments[2];  // line comment markers, tried in order; null when absent
    const char *block_start;       // block comment opener, null when the language has none
    const char *block_end;         // block comment closer
    const char *quotes;            // characters that open and close a one-line string
    uint32 flags;                  // CODE_LF_*
    const CodeWord *words;         // keywords and types (keywords win); lower case with NOCASE
    uint32 word_mask;              // slot count - 1 (slot counts are powers of two)
};

// Entries CODE_LANG_C to CODE_LANG_ASM in order, then the generic entry.
extern const CodeLanguage code_languages[CODE_LANG_COUNT + 1];

// FNV-1a hash of a word, the key of the vocabulary tables.
constexpr uint32 code_word_hash(const char *s, uint32 n) {
    uint32 h = 2166136261u;
    for (uint32 i = 0; i < n; i++) {
        h ^= (uint8)s[i];
        h *= 16777619u;
    }
    return h;
}
