// Code blocks in the block parser: opening fenced and indented blocks, and
// every line inside one (continued, closed, or ending the block). The rows
// themselves come from wrap_code_line (document/code.h).
#include <cstring>

#include "document/blocks.h"
#include "document/code.h"
#include "text/ascii.h"

namespace {

const uint32 CODE_INDENT = 4;        // columns that make (and continue) an indented block
const uint32 FENCE_LENGTH_MAX = 255; // the block state keeps 8 bits of the run


// After the leading blanks of text[from, to) that fit in columns columns
// (a space 1, a tab to the next multiple of 4).
uint32 remove_columns(const char *t, uint32 from, uint32 to, uint32 columns) {
    uint32 col = 0;
    while (from < to && ascii_is_blank(t[from])) {
        uint32 w = t[from] == '\t' ? 4 - col % 4 : 1;
        if (col + w > columns)
            break;
        col += w;
        from++;
    }
    return from;
}

// The first line's indentation of an indented block: up to four spaces and,
// when fewer were taken, one tab directly after them.
uint32 remove_code_indent(const char *t, uint32 from, uint32 to) {
    uint32 spaces = 0;
    while (from < to && t[from] == ' ' && spaces < CODE_INDENT) {
        from++;
        spaces++;
    }
    if (spaces < CODE_INDENT && from < to && t[from] == '\t')
        from++;
    return from;
}

// Pushes the rows of text[from, to), the quote origin of the block restored.
void code_rows(BlockParser &p, uint32 from, uint32 to) {
    p.doc->context->quote_origin = p.bs->code_quote_origin;
    wrap_code_line(p.doc, p.message, p.text, from, to, p.bs);
}

// Where the code of a line of the open block starts: after the block's
// quote markers (those found again after a list's indentation included);
// NO_OFFSET when the line has fewer markers than the block.
uint32 code_content(const BlockParser &p, const BlockLine &bl) {
    const LineInfo &l = bl.line;
    uint32 depth = p.bs->code_quote_depth;
    if (l.quote_depth < depth)
        return NO_OFFSET;
    uint32 after;
    uint32 found = skip_quote_markers(p.text, l.line_start, l.line_end, depth, &after);
    if (found < depth) {
        // The rest follows the indentation of a list line.
        while (after < l.line_end && ascii_is_blank(p.text[after]))
            after++;
        skip_quote_markers(p.text, after, l.line_end, depth - found, &after);
    }
    return after;
}

// Whether the next non-blank line after the blank line at pos continues the
// indented block; one look-ahead serves a whole run of blank lines.
bool blank_continues(BlockParser &p, uint32 pos) {
    if (p.blank_ahead > pos && p.blank_ahead != NO_OFFSET)
        return p.blank_continues;
    LineInfo l;
    uint32 q = pos;
    for (;;) {
        scan_line(p.text, q, p.end, &l);
        if (!l.blank)
            break;
        if (l.next >= p.end) {
            p.blank_ahead = p.end;
            p.blank_continues = 0;
            return false;
        }
        q = l.next;
    }
    p.blank_ahead = l.line_start;
    p.blank_continues = l.quote_depth == p.bs->code_quote_depth && l.indentation >= CODE_INDENT;
    return p.blank_continues;
}

}  // namespace

uint32 fenced_block_open(BlockParser &p, const BlockLine &bl) {
    const LineInfo &l = bl.line;
    const char *t = p.text;
    char fence_char;
    uint32 run, info, info_length;
    uint32 c = l.content_start;
    if (!parse_fence(t + c, l.line_end - c, &fence_char, &run, &info, &info_length))
        return 0;
    BlockState *bs = p.bs;
    push_gap(p.doc, p.message, bs, l.quote_depth, 0);
    int8 language = (int8)(info_length ? detect_language(t + c + info, info_length) : (int)CODE_LANG_NONE);
    Row *row = push_row(p.doc, p.message, c + info, info_length, ROW_CODE_HEADER);
    if (row) {
        row->piece.line_start = l.line_start;
        row->code_language = language;
        row->quote_depth = l.quote_depth;
        row->indent = bl.indent;
        row->bar_colour = l.quote_depth ? bs->bar_colour : 0;
    }
    bs->in_code = 1;
    bs->indented_code = 0;
    bs->fence_char = (uint8)fence_char;
    bs->fence_length = (uint8)(run < FENCE_LENGTH_MAX ? run : FENCE_LENGTH_MAX);
    bs->code_quote_depth = l.quote_depth;
    bs->fence_indent = (int16)(l.indentation < 0x7FFF ? l.indentation : 0x7FFF);
    bs->code_indent = bl.indent;
    bs->code_quote_origin = p.doc->context->quote_origin;
    bs->code_language = language;
    bs->code_state = CODE_STATE_NORMAL;
    return l.next;
}

uint32 indented_block_open(BlockParser &p, const BlockLine &bl) {
    const LineInfo &l = bl.line;
    BlockState *bs = p.bs;
    push_gap(p.doc, p.message, bs, l.quote_depth, 0);
    bs->in_code = 1;
    bs->indented_code = 1;
    bs->code_language = CODE_LANG_NONE;
    bs->code_state = CODE_STATE_NORMAL;
    bs->code_quote_depth = l.quote_depth;
    bs->fence_indent = 0;
    bs->code_indent = bl.indent;
    bs->code_quote_origin = p.doc->context->quote_origin;
    p.blank_ahead = NO_OFFSET;
    uint32 first = p.doc->row_count;
    code_rows(p, remove_code_indent(p.text, l.after_markers, l.line_end), l.line_end);
    if (p.doc->row_count > first)
        p.doc->rows[first].flags |= RF_COPY;  // indented blocks have no header for the button
    return l.next;
}

void code_block_end(BlockParser &p) {
    p.bs->in_code = 0;
    p.bs->indented_code = 0;
    finish_block(p.bs, BLOCK_CODE, p.bs->code_quote_depth);
}

uint32 code_block_line(BlockParser &p, uint32 pos) {
    BlockState *bs = p.bs;
    const char *t = p.text;
    BlockLine bl;
    scan_block_line(p, pos, &bl);
    const LineInfo &l = bl.line;
    if (bs->indented_code) {
        if (l.blank) {
            if (!blank_continues(p, l.line_start)) {
                code_block_end(p);
                return 0;
            }
            code_rows(p, l.line_end, l.line_end);
            return l.next;
        }
        if (l.quote_depth != bs->code_quote_depth || l.indentation < CODE_INDENT) {
            code_block_end(p);
            return 0;
        }
        code_rows(p, remove_code_indent(t, l.after_markers, l.line_end), l.line_end);
        return l.next;
    }

    uint32 from = code_content(p, bl);
    if (from == NO_OFFSET) {
        code_block_end(p);
        return 0;
    }
    uint32 s = from;
    while (s < l.line_end && ascii_is_blank(t[s]))
        s++;
    char fence_char;
    uint32 run, info, info_length;
    if (parse_fence(t + s, l.line_end - s, &fence_char, &run, &info, &info_length) &&
        (uint8)fence_char == bs->fence_char && run >= bs->fence_length && info_length == 0) {
        code_block_end(p);
        return l.next;
    }
    code_rows(p, remove_columns(t, from, l.line_end, (uint32)bs->fence_indent), l.line_end);
    return l.next;
}
