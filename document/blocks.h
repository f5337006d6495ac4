// The block parser's working record and the constructs its main loop hands
// lines to: containers (block quotes, list levels), list items, alerts and
// details blocks (lists.cpp), pipe and HTML tables (tables.cpp), fenced and
// indented code blocks (codeblock.cpp). Internal to document/: only
// builder.cpp and those three files include it.
#pragma once

#include "exec/types.h"
#include "document/builder.h"
#include "document/context.h"
#include "document/model.h"

#define NO_OFFSET 0xFFFFFFFFu
#define LIST_ITEM_NONE -1  // BlockLine::item_level of a line that opens no item

// The answer of the last search for a closing tag, so that searches from
// further on in the text reuse it instead of scanning the same bytes again.
struct TagSearch {
    uint32 from;  // where the last search started
    uint32 at;    // its answer: the first tag at or after from, NO_OFFSET for none
    uint8 valid;
};

// One message's parse: parse_blocks makes it, every construct works on it.
struct BlockParser {
    Document *doc;
    Message *message;
    const char *text;
    uint32 end;
    BlockState *bs;
    int32 list_unit;          // pixels per list level
    uint8 details_indexed;    // the message's details tags are paired (lists.cpp)
    TagSearch table_close;    // "</table"
    TagSearch summary_close;  // "</summary"
    uint32 blank_ahead;       // indented code: the first non-blank line after a blank run
    uint8 blank_continues;    // ... and whether it continues the block
};

// A line of the message with its containers resolved.
struct BlockLine {
    LineInfo line;            // quote depth, content and indentation after every marker
    uint32 list_indent;       // indentation compared against the list columns
    uint32 relative_indent;   // indentation beyond the content column of its list level
    int16 indent;             // content indent of a block made from this line
    int8 item_level;          // list item line: its level once resolved, else LIST_ITEM_NONE
    uint8 rescanned;          // quote markers found after the indentation of a list line
};

// ---- Shared by the constructs (builder.cpp) ------------------------------------------

void finish_block(BlockState *bs, uint8 kind, uint8 depth);
void note_blank(BlockState *bs, uint8 depth);
BlockFrame block_frame(const BlockParser &p, const BlockLine &bl, uint8 alignment);
// Start of the line after the one holding offset at (the text end when none).
uint32 line_after(const BlockParser &p, uint32 at);

// Line tests with a relative indentation.
bool is_fence_line(const BlockParser &p, const LineInfo &line, uint32 rel);
bool is_atx_line(const BlockParser &p, const LineInfo &line, uint32 rel);
bool is_break_line(const BlockParser &p, const LineInfo &line, uint32 rel);
bool is_comment_line(const BlockParser &p, const LineInfo &line);
// An HTML block tag at the content start, indented at most 3 columns.
bool is_block_tag_line(const BlockParser &p, const LineInfo &line, uint32 rel);
// A footnote definition line (the pre-scan found one starting there).
bool is_footnote_line(const BlockParser &p, const LineInfo &line);

// ---- Containers and list items, alerts, details (lists.cpp) ----------------------------

// scan_line, then the quote markers of a list line indented by 4 or more
// columns, and the indentation the list columns are compared against.
// Reads the list state, changes nothing.
void scan_block_line(const BlockParser &p, uint32 pos, BlockLine *bl);
// Position after count quote markers from from (each after at most 3
// spaces, one space after each eaten); answers how many were found.
uint32 skip_quote_markers(const char *text, uint32 from, uint32 to, uint32 count, uint32 *after);
// Relative indentation of a line against the open lists, without changing them.
uint32 line_relative_indent(const BlockParser &p, const BlockLine &bl);
// A list item marker at the line's content start that is not a thematic break.
bool is_list_item_line(const BlockParser &p, const LineInfo &line);
// Closes the list levels the line leaves and, for a list item line, picks
// its level; sets the line's relative indentation, content indent and the
// document's quote origin.
void resolve_list_levels(BlockParser &p, BlockLine &bl);

// Each answers where parsing resumes, or 0 when the line is not its construct.
uint32 alert_block(BlockParser &p, const BlockLine &bl);
uint32 details_block(BlockParser &p, const BlockLine &bl);
uint32 list_item_block(BlockParser &p, const BlockLine &bl);

// First closing tag of name at or after from (before the text end), reusing
// the last answer of the same search; NO_OFFSET when there is none.
uint32 find_close_tag(const BlockParser &p, TagSearch *search, uint32 from, const char *name);
// End of the tag opening at at: after the first ">" outside quotes, or to.
uint32 tag_end(const char *text, uint32 at, uint32 to);

// ---- Tables (tables.cpp) ----------------------------------------------------------------

uint32 html_table_block(BlockParser &p, const BlockLine &bl);
uint32 pipe_table_block(BlockParser &p, const BlockLine &bl);

// ---- Code blocks (codeblock.cpp) -------------------------------------------------------

uint32 fenced_block_open(BlockParser &p, const BlockLine &bl);
uint32 indented_block_open(BlockParser &p, const BlockLine &bl);
// A line inside the open code block: where parsing resumes, or 0 when the
// block ended before the line, which is then examined as a new line.
uint32 code_block_line(BlockParser &p, uint32 pos);
// Ends the open code block (last block becomes a code block).
void code_block_end(BlockParser &p);
