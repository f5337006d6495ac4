// Paragraph layout: the text of one paragraph, heading, list item, details
// summary or footnote to ROW_TEXT rows (or rows of block pictures). Spans
// from the inline parser are cut into measured words, the words broken into
// lines of the available width, and each line committed as the runs of a row.
// Table layout uses the word and line machinery for its cells.
#pragma once

#include "exec/types.h"
#include "document/context.h"
#include "document/model.h"
#include "document/placement.h"

// One paragraph, heading, list item, details summary or footnote to lay out.
struct ParagraphLayout {
    Message *message = nullptr;
    const char *text = nullptr;  // the message text
    uint32 start = 0;            // text[start, end) is laid out
    uint32 end = 0;
    BlockFrame frame = {};
    int level = 0;               // heading level 0 to 6
    uint8 flags = 0;             // RF_* for the first row
    uint16 list_number = 0;      // first row of a list item or footnote: its ordinal
    int16 marker_x = 0;          // and its marker column
    uint8 list_level = 0;        // and its nesting level, 1 outermost
    const char *prefix = nullptr;  // shown in front of the text (a details marker), null none
    uint16 link = 0;               // given to every run (a details summary), 0 none
    const char *suffix = nullptr;  // shown after the text as a link to suffix_link, null none
    uint16 suffix_link = 0;
};

// Lays the paragraph out in its frame. Answers 0 when no row was made (no
// words, and not a list item).
int layout_paragraph(Document *doc, const ParagraphLayout *p);

// Cuts the spans from first_span to the end into words appended to the
// document's words, their blanks and text measured as pieces (text: the
// message text).
void measure_words(Document *doc, const char *text, uint32 first_span, uint32 paragraph);
// Width of the words [first_word, end_word) on one line, the blanks between
// them included. Line widths count as the runs are placed: a span's pieces on
// one line are one run, rounded once, with one box (run_box_extra).
int32 words_line_width(const Document *doc, uint32 first_word, uint32 end_word);
// Breaks the words [first_word, end_word) into fragments appended to the
// document's fragments: first_width for the first line, width for the rest.
void break_lines(Document *doc, const char *text, uint32 first_word, uint32 end_word,
                 int32 first_width, int32 width, uint32 paragraph);
// Appends the runs of a fragment (x for the first, -1 for the others);
// answers how many.
uint32 commit_fragment(Document *doc, const LineFragment *fragment, int16 x);
