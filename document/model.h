// The document model: the inputs of a layout (messages, fonts, width, the
// picture provider, the toggled details) and the display list the builder
// makes from the Markdown text (rows of one fixed grid height, the runs, link
// targets, pictures, table geometry and footnotes they point into). The
// builder alone writes the display list; painting, hit-testing, search, link
// activation and copying only read it (const). The builder's scratch is its
// own (document/context.h). Released by doc_free.
#pragma once

#include "exec/types.h"
#include "text/strbuf.h"

struct FontSet;
struct BuildContext;
struct DetailsSet;

// ---- Limits -----------------------------------------------------------------

#define ARRAY_FIRST_CAPACITY 64      // first block of every growable array
#define LINK_ID_MAX 65534            // link ids are 16-bit, 0 = none, 0xFFFF unused
#define IMAGE_PLACEMENT_MAX 65534    // picture indices are 16-bit, 1-based
#define INLINE_PICTURE_MAX_LINES 200 // inline picture height cap, in line heights
#define BLOCK_PICTURE_MAX_LINES 250  // block picture height cap, in line heights
#define ROW_HEIGHT_MAX 255           // grid rows one record may cover (8-bit height)
#define QUOTE_DEPTH_MAX 15           // block quote markers counted per line
#define LIST_LEVEL_MAX 8             // nested list levels
#define TABLE_COLUMN_MAX 24          // columns of one table
#define ROW_RUN_MAX 65535            // runs of one row (16-bit run count)
#define DOC_LEFT_MARGIN 12           // left margin of a newly initialised document
#define CONTENT_RIGHT_GAP 12         // kept free right of the content
#define CONTENT_WIDTH_MIN 40         // narrowest content width
#define QUOTE_INDENT 16              // pixels per block quote level

// ---- Source texts -------------------------------------------------------------

// One source text, owned by the viewer class; the builder only reads it.
struct Message {
    Message *next;  // next message in document order, null at the end
    StrBuf text;    // UTF-8, lines separated by LF (a CR before LF is tolerated)
};

// ---- Rows ---------------------------------------------------------------------

// Row kinds.
enum {
    ROW_TEXT = 1,         // rich text (RF_RICH), or without RF_RICH an empty gap row
    ROW_CODE_HEADER = 4,  // fenced code block header: language word, copy button
    ROW_CODE = 5,         // one wrapped piece of a code line
    ROW_RULE = 6,         // horizontal rule (thematic break, footnote separator)
    ROW_IMAGES = 7,       // a row of block pictures
    ROW_CONT = 8,         // continuation of the taller record `back` rows above
    ROW_TABLE = 9,        // one visual line of a table row
};

// Row flags.
enum {
    RF_RICH = 0x01,         // the row is made of runs
    RF_MARKER = 0x02,       // first row of a list item: shows a marker
    RF_TASK = 0x04,         // the marker is a task box
    RF_CHECKED = 0x08,      // the task box is ticked
    RF_BLOCK_START = 0x10,  // first row of a heading
    RF_TITLE = 0x20,        // alert title, drawn in the bar colour
    RF_COPY = 0x40,         // code row carrying the copy button (indented blocks)
    RF_TALL = 0x80,         // rich row holding an inline picture
};

// Table row flags (Row::table_flags).
enum {
    TF_HEADER = 0x01,         // header row
    TF_SHADED = 0x02,         // shaded data row
    TF_TOP_BORDER = 0x04,     // first visual line of a table row
    TF_BOTTOM_BORDER = 0x08,  // last visual line of the table
};

// What a row points at, by kind: the members of Row's union.
// ROW_CODE, ROW_CODE_HEADER and ROW_RULE: a piece of the source text as it stands.
struct RowPiece {
    uint32 length;      // bytes from the row's text start
    uint32 line_start;  // code rows: start of their source line; header: of the fence line
    uint32 resume_at;   // code rows: CodeResume::at of the piece start (document/code.h)
};

// Rich text (RF_RICH) and ROW_TABLE rows: their runs.
struct RowRuns {
    uint32 first;  // index of the first Run
    uint16 count;
    uint16 table;  // ROW_TABLE: table index
};

// ROW_IMAGES: its block pictures.
struct RowPictures {
    uint16 first;  // first ImagePlacement
    uint16 count;
};

// One band of the view. Row index times the line height is its y position.
struct Row {
    uint32 message_index;  // source of the row's text: its place in the message list (row_message)
    uint32 text_start;     // byte offset in the source; rich rows: start of the first run
    union {                // by kind (row_has_piece, row_has_runs, ROW_IMAGES); zero elsewhere
        RowPiece piece;
        RowRuns runs;
        RowPictures pictures;
    };
    uint16 list_number;  // first row of an item: 0 bullet, else the ordinal (0xFFFF = 0)
    int16 indent;        // content x offset from the left margin
    int16 marker_x;      // list marker column
    int16 quote_x;       // quote origin when the row was made
    int16 width;         // ROW_TEXT rows: the measured width of the line's runs
    uint8 kind;          // ROW_*
    int8 code_language;  // code rows and header: language (-2 none); -1 (0xFF) elsewhere
    uint8 code_state;    // code rows: colouring state at the start of the source line
    uint8 code_resume;   // code rows: CODE_RESUME_*, where the line's colouring stands at the piece
    uint8 flags;         // RF_*
    uint8 bar_colour;    // palette index of the innermost bar, 0 = the rule colour
    uint8 height;        // grid rows covered, 1 to 255
    uint8 back;          // ROW_CONT: distance back to the record it continues
    uint8 heading_level; // 1 to 6 for heading rows, 0 otherwise
    uint8 list_style;    // ordered items: 0 decimal, 1 lower roman, 2 lower letters
    // Four bits each, the union and a message index instead of a pointer keep
    // the record at 44 bytes (a heading takes four rows).
    uint8 quote_depth : 4;  // quote bars to draw, 0 to 15
    uint8 list_level : 4;   // first row of a list item or footnote: its nesting level, 1 to 8
    uint8 table_flags : 4;  // ROW_TABLE: TF_*
    uint8 line_flags : 4;   // LF_*
};
static_assert(sizeof(Row) == 44, "a row is 44 bytes");

// Rows whose union holds a piece of the source text.
inline bool row_has_piece(const Row *row) {
    return row->kind == ROW_CODE || row->kind == ROW_CODE_HEADER || row->kind == ROW_RULE;
}

// Rows whose union holds runs.
inline bool row_has_runs(const Row *row) { return row->kind == ROW_TABLE || (row->flags & RF_RICH); }

// Start of the row's source line: a piece's own, else the text start.
inline uint32 row_line_start(const Row *row) {
    return row_has_piece(row) ? row->piece.line_start : row->text_start;
}

// Row line flags (Row::line_flags), set by the paragraph layout.
enum {
    LF_AFTER_BREAK = 0x01,  // the row's line follows a hard line break of its paragraph
    LF_RTL = 0x02,          // the paragraph is right to left: the line is aligned to the right
};

// ---- Runs ---------------------------------------------------------------------

// Run styles.
enum {
    RS_BOLD = 0x0001,
    RS_ITALIC = 0x0002,
    RS_CODE = 0x0004,       // monospace on the code background
    RS_STRIKE = 0x0008,
    RS_LINK = 0x0010,
    RS_IMAGE = 0x0020,      // a picture, or its alternative text (italics)
    RS_UNDERLINE = 0x0040,
    RS_MARK = 0x0080,       // highlighted background
    RS_SUP = 0x0100,
    RS_SUB = 0x0200,
    RS_KBD = 0x0400,        // key cap box
};

// Where a run's bytes live (Run::source).
enum {
    RUN_SOURCE_MESSAGE = 0,  // the message text
    RUN_SOURCE_EXTRA = 1,    // the document's extra text
    RUN_SOURCE_BREAK = 2,    // a hard line break, no text
};

// A styled piece of text: the inline parser's output and, committed to a row,
// what the painter draws.
struct Run {
    uint32 start;      // byte offset of the text in its source
    uint32 end;        // exclusive
    int16 x;           // committed: x of the first run of a row or cell, -1 = after the previous;
                       // parser output: requested picture width, -1 for none
    uint16 link;       // link id, 0 none; for a picture the id of its source URL
    uint16 style;      // RS_*
    uint16 image;      // placed picture index (1-based), 0 none
    uint16 outer_link; // picture inside a link: the link's id
    uint8 source;      // RUN_SOURCE_*
    uint8 level;       // bidi embedding level: odd = right to left (0 in left-to-right text)
};

// ---- Side tables --------------------------------------------------------------

// Link id = index + 1. The target text is raw (backslash escapes included);
// link_kind says what it points at.
struct LinkTarget {
    Message *message;
    uint32 offset;  // of the target text in the message text
    uint32 length;
};

struct ImagePlacement {
    void *picture;  // opaque handle from the image provider (the bitmap to draw)
    int32 width;
    int32 height;
    uint16 x;       // offset on its ROW_IMAGES row; 0 for inline pictures
    uint16 link;    // id of the link around the picture, 0 none
};

struct TableGeometry {
    int16 column_count;                   // 1 to 24
    int16 bounds[TABLE_COLUMN_MAX + 1];   // column boundaries from the table's left edge
};

// Offsets in the message text.
struct FootnoteDef {
    uint32 label_start;   // text after the caret
    uint32 label_length;  // up to the closing bracket
    uint32 text_start;    // definition text
    uint32 text_end;
    uint32 line_start;    // start of the definition line
    uint32 after;         // where block parsing resumes after the definition
    uint32 first_ref;     // offset of the first reference's "["
    uint16 number;        // 0 = not referenced
    int32 row;            // first row of the laid-out footnote, -1 until laid out
};


// What paragraph and table layout copy into the rows they make.
struct BlockFrame {
    uint8 quote_depth;
    uint8 bar_colour;
    uint8 alignment;  // ALIGN_*
    int16 indent;     // pixels
};

enum {
    ALIGN_LEFT = 0,
    ALIGN_CENTRE = 1,
    ALIGN_RIGHT = 2,
};

// ---- The document ---------------------------------------------------------------

// Asked for each picture: answers non-zero with a handle and its size when the
// picture is available now (requested width 0: none).
typedef int32 (*ImageProvider)(void *data, const char *url, uint32 url_length,
                               int32 available_width, int32 requested_width, void **picture,
                               int32 *width, int32 *height);
// Called with 0 before and 1 after each full build.
typedef void (*LayoutBracket)(void *data, int32 phase);

struct Document {
    // Inputs of a layout, set by the owner before it builds.
    Message **messages;  // list head: the first Message
    FontSet *fonts;      // used for all measuring
    int32 width;         // layout width, pixels
    int32 left_margin;   // x offset of all content
    const char *copy_label;    // "Copy"
    const char *copied_label;  // "Copied ✓"
    const DetailsSet *toggled;  // the blocks the user flipped (the viewer's), null for none
    ImageProvider image_provider;
    void *image_provider_data;  // also the layout bracket's argument
    LayoutBracket layout_bracket;

    // The display list: written by the builder alone.
    uint32 generation;         // counts the layouts begun
    int32 copy_button_width;   // the wider copy label, measured by each build
    Row *rows;
    uint32 row_count;
    uint32 row_capacity;
    Run *runs;
    uint32 run_count;
    uint32 run_capacity;
    LinkTarget *links;
    uint32 link_count;
    uint32 link_capacity;
    ImagePlacement *images;
    uint32 image_count;
    uint32 image_capacity;
    TableGeometry *tables;
    uint32 table_count;
    uint32 table_capacity;
    StrBuf extra_text;  // shown text absent from the source; runs with source 1 point here
    FootnoteDef *footnotes;  // per message, in text order
    uint32 footnote_count;
    uint32 footnote_capacity;
    // Set when the build dropped something for lack of memory: the rows are
    // consistent but the document is incomplete. Cleared by each full build.
    int16 out_of_memory;

    BuildContext *context;  // the builder's own (document/context.h), null until the first build
};

// The Message a row's text comes from; null when the list is shorter.
inline Message *row_message(const Document *doc, const Row *row) {
    Message *m = doc->messages ? *doc->messages : nullptr;
    for (uint32 i = row->message_index; m && i; i--)
        m = m->next;
    return m;
}

// The text of the row's Message; null when the list is shorter.
inline const StrBuf *row_source(const Document *doc, const Row *row) {
    const Message *m = row_message(doc, row);
    return m ? &m->text : nullptr;
}

// ---- Operations -------------------------------------------------------------------

// Clears the record and gives it the message list, the font set, the left
// margin of 12, the copy labels and no copied row.
void doc_init(Document *doc, Message **messages, FontSet *fonts);

// Releases every array block of the document and its extra text (on quit of
// the render worker); the record can be built again afterwards.
void doc_free(Document *doc);

// Makes room for one more element: 1 at once when count < *capacity, else a
// block of 64 (first time) or the block made twice as long, its elements kept.
// 0 when memory ran out (the array is unchanged).
int grow_array(void **array, uint32 *capacity, uint32 count, uint32 element_size);

// Typed form: the address of the new last element (count not yet raised), or
// null when memory ran out.
template <typename T>
inline T *array_next(T **array, uint32 *capacity, uint32 count) {
    void *block = *array;
    if (!grow_array(&block, capacity, count, (uint32)sizeof(T)))
        return nullptr;
    *array = static_cast<T *>(block);
    return *array + count;
}

// array_next for the builder: a dropped element marks the document as out of
// memory.
template <typename T>
inline T *doc_array_next(Document *doc, T **array, uint32 *capacity, uint32 count) {
    T *slot = array_next(array, capacity, count);
    if (!slot)
        doc->out_of_memory = 1;
    return slot;
}

// Appends to the extra text; 0 when memory ran out (the document is marked).
int doc_append_extra(Document *doc, const char *text, uint32 length);

// Place of a message in the document's list; the list's length when it is
// not in it.
uint32 doc_message_index(const Document *doc, const Message *message);

// Appends a row: the given fields (the length only for rows with a piece),
// line start = text start, quote x = the document's quote origin, code
// language -1, height 1, everything else 0.
// Null when memory ran out (the document is marked out of memory). The pointer
// is valid until the next push.
Row *push_row(Document *doc, Message *message, uint32 text_start, uint32 text_length, uint8 kind);

// Link id (1 to 65534) of a target; the last entry is reused when equal.
// 0 when 65534 links exist already or memory ran out (which marks the
// document as out of memory).
uint16 add_link(Document *doc, Message *message, uint32 offset, uint32 length);

// What a link points at.
enum {
    LINK_NONE = 0,         // no such link, or its target lies outside its text
    LINK_IN_DOCUMENT = 1,  // "#name" (a section), "^label" (a footnote), "[^label" (back to a citation)
    LINK_DETAILS = 2,      // "<details" in any case: a details summary, which folds its block
    LINK_OUTSIDE = 3,      // anything else: a web page, a mail address, a file
};

// Kind of the link with id link (1 to the link count).
int link_kind(const Document *doc, uint32 link);

// Width for body text: width - left margin - 12, at least 40.
int32 doc_content_width(const Document *doc);
