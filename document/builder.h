// Document builder and block parser: turns the Message list of a Document into
// display rows. Entry points for the render worker (set_layout_width,
// build_document), the per-message flow (definition pre-scans, body, footnote
// section) and the line-by-line block parser; paragraph text goes to
// layout_paragraph (document/layout.h). The line helpers below are shared by
// the block constructs (lists, quotes, tables, code blocks).
#pragma once

#include "exec/types.h"
#include "document/inline.h"
#include "document/model.h"

struct LinkRefDef;

// ---- Entry points ----------------------------------------------------------------

// Lays the document out again when the width changed.
void set_layout_width(Document *doc, int32 width);
// Full rebuild: resets rows, runs, links, pictures, tables and the
// extra text, then builds every message between the layout bracket's calls.
void build_document(Document *doc);

// The same rebuild in steps, so that the first rows can be shown before the
// rest exist: build_start resets the document and opens the bracket,
// build_until goes on until at least `rows` rows exist (pausing only where the
// rows so far are final) and answers 1 once the document is complete (the
// bracket closed). build_stop drops an unfinished build; doc_free does too.
constexpr uint32 BUILD_ALL = 0xFFFFFFFFu;
void build_start(Document *doc);
int build_until(Document *doc, uint32 rows);
void build_stop(Document *doc);
// The document is being built in steps and is not complete yet.
bool build_open(const Document *doc);
// Rows of one message: pre-scans, body, footnote section.
void build_message(Document *doc, Message *message);

// ---- Block state ------------------------------------------------------------------

// Kinds of the last block (BlockState::last_block).
enum {
    BLOCK_NONE = 0,
    BLOCK_PARAGRAPH = 1,    // paragraph or details summary
    BLOCK_LIST_ITEM = 2,    // list item or footnote
    BLOCK_HEADING = 3,
    BLOCK_CODE = 4,
    BLOCK_RULE = 5,         // thematic break
    BLOCK_TABLE = 6,
    BLOCK_ALERT_TITLE = 8,
};

// Tags of an open HTML wrapper (BlockState::alignment_tag): a div ends with
// "</div", a p with "</p", any other with either.
enum {
    WRAPPER_OTHER = 0,
    WRAPPER_DIV = 1,
    WRAPPER_P = 2,
};

// The block parser's state from line to line, one per message.
struct BlockState {
    int16 in_code;           // a code block is open
    int16 in_comment;        // inside a multi-line HTML comment
    int16 indented_code;     // the open code block is an indented one
    int8 code_language;      // of the open code block, -2 none
    uint8 code_state;        // colouring state carried to the next code line
    uint8 fence_char;        // backtick or tilde
    uint8 fence_length;      // opening fence run, capped at 255
    uint8 code_quote_depth;  // quote depth at which the code block opened
    uint8 bar_colour;        // alert colour of the current quote (13 to 17), 0 none
    uint8 list_depth;        // open list levels, 0 to 8
    uint8 blank_seen;        // a blank line came after the last block
    uint8 last_block;        // BLOCK_*
    uint8 last_depth;        // quote depth of the last block
    uint8 blank_depth;       // smallest quote depth of the blank lines since the last block
    uint8 alignment;         // set by an open HTML wrapper: ALIGN_*
    uint8 alignment_tag;     // the wrapper's tag: WRAPPER_* (which closer ends it)
    int16 code_indent;       // pixel indent of the open code block's rows
    int16 code_quote_origin; // quote origin restored on each code line
    int16 fence_indent;      // columns of the opening fence, removed from content lines
    uint8 list_quote_depth;  // quote depth at which the outermost list started
    uint8 list_bullet[LIST_LEVEL_MAX];      // per level: bullet character, 0 ordered
    uint16 marker_column[LIST_LEVEL_MAX];   // per level: column of the item marker
    uint16 content_column[LIST_LEVEL_MAX];  // per level: column of the item content
    uint16 next_number[LIST_LEVEL_MAX];     // per level: next ordinal, 0 none yet
};

// ---- Lines --------------------------------------------------------------------------

// One line as scan_line sees it; offsets are into the message text.
struct LineInfo {
    uint32 line_start;     // first byte
    uint32 line_end;       // the LF or the end of the text, a CR before it excluded
    uint32 next;           // start of the next line (after the LF)
    uint32 after_markers;  // after the quote markers and one space after each ">"
    uint32 content_start;  // first byte that is neither space nor tab
    uint32 indentation;    // columns of blanks before the content (tabs to multiples of 4)
    uint8 leading_spaces;  // spaces before the first ">" (0 to 3)
    uint8 quote_depth;     // ">" markers, 0 to 15
    uint8 blank;           // nothing but blanks after the markers
};

// Scans the line starting at start (before end).
void scan_line(const char *text, uint32 start, uint32 end, LineInfo *line);

// Columns of the blanks in text[from, to) counted from column `column`
// (a space 1, a tab to the next multiple of 4).
uint32 blank_columns(const char *text, uint32 from, uint32 to, uint32 column);

// A thematic break: one of "*", "-", "_" at least 3 times in text[from, to),
// with spaces, tabs or CR anywhere in between and nothing else.
int is_thematic_break(const char *text, uint32 from, uint32 to);

// An ATX heading opener at from: 1 to 6 "#" then a space, a tab or the end.
// Gives the level and the content range (closing hashes and blanks removed).
int parse_atx_heading(const char *text, uint32 from, uint32 to, int *level,
                      uint32 *content_start, uint32 *content_end);

// A setext underline in text[from, to): "=" (level 1) or "-" (level 2)
// repeated, then only spaces and CR. 0 when not.
int setext_level(const char *text, uint32 from, uint32 to);

// A list item marker at from (before to): bullet "-", "*", "+" or 1 to 9
// digits and "." or ")", then a space, a tab or the end. Gives the bullet
// character (0 for ordered), the number (0 bullets; 0 and values above 65535
// as 0xFFFF), the content start and the task state (0 none, 1 open, 2 ticked).
int parse_list_marker(const char *text, uint32 from, uint32 to, uint8 *bullet, uint16 *number,
                      uint32 *content_start, int *task);

// A link reference definition at from (at most 3 spaces before "[" already
// allowed for by the caller): "[" label "]:" with a non-empty label that does
// not begin with "^" and holds no "[", then a destination. Gives the offsets.
int parse_link_definition(const char *text, uint32 from, uint32 to, LinkRefDef *def);

// A footnote definition line at from: "[^" label "]:" with a non-empty label
// without "[". Gives the label and the start of the definition text.
int parse_footnote_line(const char *text, uint32 from, uint32 to, uint32 *label_start,
                        uint32 *label_length, uint32 *text_start);

// Tag matching: "<" (or "</") then name in any case, then ">", a tab, LF, CR,
// space, "/" or the end of text[at, end).
int match_open_tag(const char *text, uint32 at, uint32 end, const char *name);
int match_close_tag(const char *text, uint32 at, uint32 end, const char *name);
// An opening or closing tag at at of an HTML block the dialect knows (p, h1
// to h6, div, details, summary, table, hr).
int starts_block_tag(const char *text, uint32 at, uint32 end);
// Case-insensitive search for needle in text[from, to); the offset or to.
uint32 find_nocase(const char *text, uint32 from, uint32 to, const char *needle);

// ---- Shared by the block constructs ----------------------------------------------

// The separator row before a block of the given quote depth (see builder.cpp).
void push_gap(Document *doc, Message *message, BlockState *block, int depth, int next_is_list_item);
// Rows of the Markdown text in [start, end).
void parse_blocks(Document *doc, Message *message, const char *text, uint32 start, uint32 end,
                  BlockState *block);

// ---- Inline parser hookup --------------------------------------------------------------

// Sink data of add_span.
struct SpanTarget {
    Document *doc;
    Message *message;
};

// The builder's sink: appends one Run per event to the document's spans.
int add_span(void *data, const SpanEvent *event);
// Resets nothing: runs the inline parser over text[start, end) into the
// document's spans, with the definition lookups when the message has any.
void parse_spans(Document *doc, Message *message, const char *text, uint32 start, uint32 end,
                 int quote_depth);
// The same walk into another sink (one that passes events on to add_span).
void parse_spans_to(Document *doc, const char *text, uint32 start, uint32 end, int quote_depth,
                    SpanSink sink, void *sink_data);
// Destination of the first definition with an equal label (ASCII case
// ignored, whitespace runs counting as one space).
int find_link_definition(Document *doc, const char *label, uint32 length, uint32 *dest_start,
                         uint32 *dest_length);
// Number of the first footnote with an equal label, numbering it on its first
// reference; 0 when there is none.
uint16 find_footnote(Document *doc, const char *label, uint32 length);
