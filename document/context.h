// The build context: what the builder keeps while it turns messages into the
// display list (the message being built, the quote origin) and its scratch
// arrays, which only grow and are reused per block.
// Private to document/: nothing above it includes this header.
#pragma once

#include "document/model.h"
#include "exec/types.h"

struct BuildState;

// ---- Scratch records ------------------------------------------------------------

// The text of one word or one blank inside one span, or an inline picture,
// measured in 1/64 pixels so that the pieces of a run add up to the run.
struct Piece {
    uint32 span;
    int32 fine;
};

// Span indices are 32-bit: a paragraph may hold more than 65535 spans.
struct Word {
    uint32 first_span;
    uint32 last_span;
    uint32 start;        // offset in the first span's source
    uint32 end;          // end offset in the last span's source
    uint32 blank_piece;  // the pieces of the blank before it, up to first_piece
    uint32 first_piece;  // its own pieces, up to end_piece
    uint32 end_piece;
    int16 hard_break;    // a hard line break, not a word
};

struct LineFragment {
    uint32 first_span;
    uint32 last_span;
    uint32 start;  // offset in the first span's source
    uint32 end;    // end offset in the last span's source
    int32 width;
    uint8 after_break;  // the line follows a hard line break
};

// A "<details" tag of the message being built, paired with its closing tag
// and its summary once per message (offsets in the message text).
struct DetailsTag {
    uint32 open;     // the "<" of the opening tag
    uint32 tag_end;  // after the opening tag's ">" (the text end without one)
    uint32 close;    // the matching closing tag, 0xFFFFFFFF when unmatched
    uint32 summary;  // the first summary tag at nesting depth 0, 0xFFFFFFFF none
    uint32 parent;   // while pairing: the enclosing open tag, 0xFFFFFFFF none
};

// Offsets in the message text.
struct LinkRefDef {
    uint32 label_start;
    uint32 label_length;
    uint32 dest_start;
    uint32 dest_length;
};

struct BuildContext {
    int16 quote_origin;  // x where the bars of the current quote start

    // The message being built.
    const Message *current_message;
    uint32 current_message_index;  // its place in the list (Row::message_index)
    const char *current_text;      // its text
    uint16 footnote_counter;   // footnotes referenced so far
    LinkRefDef *link_defs;     // its link reference definitions
    uint32 link_def_count;
    uint32 link_def_capacity;

    // Scratch of the paragraph or table being laid out.
    Run *spans;  // inline parser output
    uint32 span_count;
    uint32 span_capacity;
    Word *words;
    uint32 word_count;
    uint32 word_capacity;
    Piece *pieces;  // of the words
    uint32 piece_count;
    uint32 piece_capacity;
    LineFragment *fragments;
    uint32 fragment_count;
    uint32 fragment_capacity;
    uint32 *cell_ranges;  // pairs (first word, end word) per table cell
    uint32 cell_range_count;
    uint32 cell_range_capacity;
    uint8 *bidi_scratch;  // bidi.cpp: code points, their types and levels
    uint32 bidi_scratch_capacity;

    // Behind the label lookups, so that documents with many definitions and
    // references stay linear: an open-addressing table over the first
    // definition of each label (entry: index + 1, top bit set for a footnote)
    // and the footnote indices in order of their numbers.
    uint32 *label_slots;
    uint32 label_slot_count;  // slots in use by the table (a power of two), 0 = none
    uint32 label_slot_capacity;
    uint32 *footnote_order;
    uint32 footnote_order_count;
    uint32 footnote_order_capacity;

    // The details tags of the current message in text order, paired on the
    // first details block met, so that nested and unclosed blocks cost one
    // pass over the text.
    DetailsTag *details_tags;
    uint32 details_tag_count;
    uint32 details_tag_capacity;

    BuildState *build;  // a build in steps that is not complete yet (builder.cpp), else null
};

// The document's build context, made on first use; null when memory ran out
// (which marks the document as out of memory).
BuildContext *doc_context(Document *doc);
