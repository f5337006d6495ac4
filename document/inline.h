// Inline parser: turns the text of one paragraph, heading or table cell into a
// flat sequence of span events (styled source text, replacement texts, hard
// breaks, pictures) handed to a sink in text order. It builds no tree and
// allocates nothing; the builder's sink (add_span) makes the runs.
#pragma once

#include "exec/types.h"

struct Document;

// Event kinds (SpanEvent::kind).
enum {
    SPAN_TEXT = 0,         // source text [text_start, text_end) in a style
    SPAN_REPLACEMENT = 1,  // replacement text carried in the event (entity, emoji, space, footnote number)
    SPAN_BREAK = 2,        // hard line break
    SPAN_PICTURE = 3,      // picture; text range = alternative text (may be empty), link = source URL
};

#define SPAN_REPLACEMENT_MAX 12

// One event. Offsets are into the parsed text. For replacements and breaks
// the text range is the source construct they stand for (informative only).
struct SpanEvent {
    uint32 text_start;
    uint32 text_end;
    uint16 style;  // RS_* bits in force
    uint8 kind;    // SPAN_*
    uint8 replacement_length;  // 1 to SPAN_REPLACEMENT_MAX
    char replacement[SPAN_REPLACEMENT_MAX + 1];
    uint32 link_start;   // target of the link the span belongs to (raw text)
    uint32 link_length;  // 0: none
    int32 picture_width; // width asked by an HTML image tag, 0 for none
    uint32 outer_link_start;   // picture inside a link: the link's target
    uint32 outer_link_length;
};

// The sink's answer is ignored.
typedef int (*SpanSink)(void *data, const SpanEvent *event);
// True when a definition with an equal label exists; gives its destination
// (offsets into the text). The label is passed raw: the lookup compares.
typedef int (*LinkDefinitionLookup)(Document *doc, const char *label, uint32 length,
                                    uint32 *dest_start, uint32 *dest_length);
// Number of the footnote with an equal label (numbering it on first use), 0
// for none. The label is the bracket text after the caret.
typedef uint16 (*FootnoteLookup)(Document *doc, const char *label, uint32 length);

// Where the parser's events go and whom it asks about labels.
struct InlineParser {
    SpanSink sink;
    void *sink_data;
    LinkDefinitionLookup find_link_definition;  // null: the message defines no links
    FootnoteLookup find_footnote;               // null: the message defines no footnotes
    Document *doc;                              // only handed to the lookups
};

// Parses text[start, end) with the initial style. quote_depth: ">" markers to
// skip at the start of continuation lines. Any bytes are accepted; the walk
// stays linear in the range length.
void parse_inline(const InlineParser *parser, const char *text, uint32 start, uint32 end,
                  uint16 style, int quote_depth);

// Finds an attribute's value in an HTML tag text [tag, tag + length) (with or
// without the "<" and tag name): the name (any case) followed by "=" with
// optional blanks, then a double-quoted, single-quoted or unquoted value.
// Gives the value's offset from tag and length; 0 when there is none.
int find_attribute(const char *tag, uint32 length, const char *name, uint32 *value_offset,
                   uint32 *value_length);
