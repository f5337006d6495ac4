// Containers of the block parser and the blocks they open: block quote
// markers inside list items, list levels and list items, alert titles and
// details blocks.
#include <cstring>

#include "document/blocks.h"
#include "document/details.h"
#include "document/layout.h"
#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "text/ascii.h"
#include "text/clamp.h"

namespace {

const uint32 RESCAN_INDENT = 4;       // a list line indented this far may still hold quote markers
const uint32 MAX_MARKER_SPACES = 3;   // spaces allowed before each ">"
const uint32 TASK_BOX_COLUMNS = 4;    // "[ ] " is not part of the content column
const uint8 LIST_STYLE_DEEPEST = 2;   // lower-case letters from the third level on
const uint32 ORDINAL_MAX = 65535;     // ordinals are 16-bit
const uint16 ORDINAL_ZERO = 0xFFFF;   // how a row stores the ordinal 0

const char OPEN_MARKER[] = "\xE2\x96\xBC ";     // "▼ "
const char CLOSED_MARKER[] = "\xE2\x96\xB6 ";   // "▶ "
const char OPEN_DETAILS[] = "\xE2\x96\xBC Details";
const char CLOSED_DETAILS[] = "\xE2\x96\xB6 Details";


// The label needs a space after its symbol: alert_block skips to the text behind that space when
// the fonts cannot show the symbol.
struct AlertKind {
    const char *name;   // upper case
    const char *label;  // symbol, a space, the word
    uint8 bar_colour;
};

const AlertKind ALERTS[] = {
    {"NOTE", "\xE2\x84\xB9 Note", 13},             // "ℹ Note"
    {"TIP", "\xF0\x9F\x92\xA1 Tip", 14},           // "💡 Tip"
    {"IMPORTANT", "\xE2\x9D\x95 Important", 15},   // "❕ Important"
    {"WARNING", "\xE2\x9A\xA0 Warning", 16},       // "⚠ Warning"
    {"CAUTION", "\xE2\x9B\x94 Caution", 17},       // "⛔ Caution"
};

// Closes the list levels from keep on, clearing their data.
void close_levels(BlockState *bs, int keep) {
    // resolve_list_levels passes level + 1 and 0, so a keep of 0 closes the whole list.
    if (keep < 0)
        keep = 0;
    for (int i = keep; i < bs->list_depth && i < LIST_LEVEL_MAX; i++) {
        bs->list_bullet[i] = 0;
        bs->marker_column[i] = 0;
        bs->content_column[i] = 0;
        bs->next_number[i] = 0;
    }
    // The depth is lowered after the loop, which still needs the old depth as its bound. A keep
    // above the depth changes nothing.
    if (bs->list_depth > keep)
        bs->list_depth = (uint8)keep;
}

// Deepest open level whose column (content or marker) is at most indent; -1 for none.
int deepest_level(const BlockState *bs, const uint16 *columns, uint32 indent) {
    // Searching from the innermost level outwards gives the deepest match: with columns 2 and 4,
    // an indent of 3 answers level 0 and an indent of 4 answers level 1.
    for (int i = bs->list_depth - 1; i >= 0; i--)
        if (columns[i] <= indent)
            return i;
    return -1;
}

// End of the line holding at, a CR before the LF excluded.
uint32 line_end_at(const BlockParser &p, uint32 at) {
    const void *lf = at < p.end ? memchr(p.text + at, '\n', p.end - at) : nullptr;
    uint32 e = lf ? (uint32)((const char *)lf - p.text) : p.end;
    if (e > at && p.text[e - 1] == '\r')
        e--;
    return e;
}

bool only_blanks(const char *text, uint32 from, uint32 to) {
    for (uint32 i = from; i < to; i++)
        if (!ascii_is_blank(text[i]))
            return false;
    return true;
}

// ---- Details tags ------------------------------------------------------------------

// Pairs every details tag of the message with its closing tag and its first
// summary at nesting depth 0, in one pass: a stack of open tags (linked
// through their parent fields) takes the closing tags and summaries.
void index_details(BlockParser &p) {
    Document *doc = p.doc;
    const char *t = p.text;
    doc->context->details_tag_count = 0;
    // Set before the pass, so that a pass that runs out of memory is not tried again for each
    // block.
    p.details_indexed = 1;
    // top is the index of the innermost open tag, NO_OFFSET while none is open. Each entry's
    // parent leads to the tag around it, so the stack needs no storage of its own.
    uint32 top = NO_OFFSET;
    uint32 pos = 0;
    while (pos < p.end) {
        const void *lt = memchr(t + pos, '<', p.end - pos);
        if (!lt)
            break;
        uint32 at = (uint32)((const char *)lt - t);
        if (match_open_tag(t, at, p.end, "details")) {
            DetailsTag *tag =
                doc_array_next(doc, &doc->context->details_tags,
                    &doc->context->details_tag_capacity, doc->context->details_tag_count);
            if (!tag) {
                // A partial index would hold tags whose closing tag was not reached yet. With a
                // count of 0, details_tag_at finds nothing and falls back to scan_details.
                doc->context->details_tag_count = 0;  // every block scans for itself
                return;
            }
            tag->open = at;
            tag->tag_end = tag_end(t, at, p.end);
            tag->close = NO_OFFSET;
            tag->summary = NO_OFFSET;
            tag->parent = top;
            // Entries are appended in text order and stay in place when closed, which keeps open
            // ascending for the binary search in details_tag_at.
            top = doc->context->details_tag_count++;
            // Going on behind the tag keeps a "<" inside its quoted attributes from being taken
            // for another tag.
            pos = tag->tag_end;
            continue;
        }
        // With no tag open, closing tags and summaries are passed over. Otherwise they belong to
        // the innermost open tag, and the first summary wins.
        if (top != NO_OFFSET) {
            DetailsTag *tag = &doc->context->details_tags[top];
            if (match_close_tag(t, at, p.end, "details")) {
                tag->close = at;
                top = tag->parent;
            } else if (tag->summary == NO_OFFSET && match_open_tag(t, at, p.end, "summary")) {
                tag->summary = at;
            }
        }
        pos = at + 1;
    }
}

// Pairs the tag opening at at by scanning the text after it.
DetailsTag scan_details(const BlockParser &p, uint32 at) {
    // Gives the same pairing as index_details for a single tag, with a counter in place of the
    // stack. The parent stays NO_OFFSET.
    const char *t = p.text;
    DetailsTag tag = {at, tag_end(t, at, p.end), NO_OFFSET, NO_OFFSET, NO_OFFSET};
    uint32 depth = 0;
    for (uint32 pos = tag.tag_end; pos < p.end;) {
        const void *lt = memchr(t + pos, '<', p.end - pos);
        if (!lt)
            break;
        uint32 q = (uint32)((const char *)lt - t);
        if (match_open_tag(t, q, p.end, "details")) {
            depth++;
            pos = tag_end(t, q, p.end);
            continue;
        }
        if (match_close_tag(t, q, p.end, "details")) {
            // In "<details><details></details></details>" scanned from the first tag, the inner
            // tag raises depth to 1, the first closing tag lowers it to 0 and the second one is
            // the match.
            if (depth == 0) {
                tag.close = q;
                break;
            }
            // A summary counts at depth 0 alone, so one that belongs to a nested block is not
            // taken for this one.
            depth--;
        } else if (depth == 0 && tag.summary == NO_OFFSET && match_open_tag(t, q, p.end, "summary")) {
            tag.summary = q;
        }
        pos = q + 1;
    }
    return tag;
}

// The paired tag opening at at, from the index; a tag the pass did not see
// (inside another tag's text, or when memory ran out) is paired on its own.
DetailsTag details_tag_at(BlockParser &p, uint32 at) {
    // The index is built on the first request, so a message without details blocks does not pay
    // for the pass.
    if (!p.details_indexed)
        index_details(p);
    const DetailsTag *tags = p.doc->context->details_tags;
    uint32 lo = 0, hi = p.doc->context->details_tag_count;
    // Finds the first entry whose open is not below at. It is the wanted tag only if its open
    // equals at, hence the check after the loop.
    while (lo < hi) {
        uint32 mid = lo + (hi - lo) / 2;
        if (tags[mid].open < at)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < p.doc->context->details_tag_count && tags[lo].open == at)
        return tags[lo];
    return scan_details(p, at);
}

// Lays text[from, line end) out as a paragraph when it holds anything to
// show; leaves no gap row behind when it does not.
void trailing_paragraph(BlockParser &p, const BlockLine &bl, uint32 from) {
    uint32 to = line_end_at(p, from);
    if (from >= to || only_blanks(p.text, from, to))
        return;
    // The state and the row count are saved before push_gap because both may change there. If the
    // layout then makes no row, restoring the two takes the gap back.
    BlockState saved = *p.bs;
    uint32 rows = p.doc->row_count;
    push_gap(p.doc, p.message, p.bs, bl.line.quote_depth, 0);
    BlockFrame frame = block_frame(p, bl, ALIGN_LEFT);
    ParagraphLayout paragraph{.message = p.message, .text = p.text, .start = from, .end = to,
                              .frame = frame};
    if (layout_paragraph(p.doc, &paragraph)) {
        finish_block(p.bs, BLOCK_PARAGRAPH, bl.line.quote_depth);
    } else {
        *p.bs = saved;
        p.doc->row_count = rows;
    }
}

}  // namespace

// ---- Quote markers and list levels ----------------------------------------------------

uint32 skip_quote_markers(const char *text, uint32 from, uint32 to, uint32 count, uint32 *after) {
    // Follows the same marker rule as scan_line, but stops after count markers. *after is set even
    // when none is found, and is then from. With count 1, "> > x" leaves *after at 2, in front of
    // the second marker.
    uint32 q = from;
    uint32 found = 0;
    while (found < count) {
        uint32 s = q;
        uint32 spaces = 0;
        while (s < to && text[s] == ' ' && spaces < MAX_MARKER_SPACES) {
            s++;
            spaces++;
        }
        if (s >= to || text[s] != '>')
            break;
        found++;
        q = s + 1;
        if (q < to && text[q] == ' ')
            q++;
    }
    *after = q;
    return found;
}

// Reads the line against the open list levels without changing them, so first_paragraph can use it
// to look ahead. item_level, relative_indent and indent get provisional values here;
// resolve_list_levels settles them.
void scan_block_line(const BlockParser &p, uint32 pos, BlockLine *bl) {
    LineInfo &l = bl->line;
    scan_line(p.text, pos, p.end, &l);
    bl->list_indent = l.indentation;
    bl->relative_indent = l.indentation;
    bl->indent = (int16)(l.quote_depth * QUOTE_INDENT);
    bl->item_level = LIST_ITEM_NONE;
    bl->rescanned = 0;
    const BlockState *bs = p.bs;
    if (bs->list_depth == 0 || l.blank)
        return;
    const char *t = p.text;
    if (l.quote_depth > bs->list_quote_depth) {
        // A quote inside a list item: its first marker's spaces count.
        uint32 at;
        // scan_line has already counted all markers, and its indentation is that behind the last
        // one. The list needs the spaces in front of the first extra marker: in a list outside any
        // quote, "  > a" has list_indent 2, which puts it inside an item whose content column is
        // 2.
        skip_quote_markers(t, l.line_start, l.line_end, bs->list_quote_depth, &at);
        uint32 s = at;
        while (s < l.line_end && t[s] == ' ')
            s++;
        bl->list_indent = s - at;
        return;
    }
    // scan_line accepts at most three spaces before a marker, so one further in still looks like
    // indented text. Inside a deeply indented item it may be a quote, so its markers are read from
    // the content on.
    if (l.quote_depth != bs->list_quote_depth || l.indentation < RESCAN_INDENT ||
        t[l.content_start] != '>')
        return;
    uint32 after;
    uint32 extra = skip_quote_markers(t, l.content_start, l.line_end,
                                      QUOTE_DEPTH_MAX - l.quote_depth, &after);
    // content_start holds a ">", so no marker found means that the depth limit is already reached.
    if (extra == 0)
        return;
    uint32 c = after;
    while (c < l.line_end && ascii_is_blank(t[c]))
        c++;
    // These fields now describe the text behind the extra markers, while list_indent keeps the
    // indentation in front of them. For "    > q" in a list outside any quote, list_indent stays
    // 4, quote_depth becomes 1 and indentation 0.
    l.quote_depth = (uint8)(l.quote_depth + extra);
    l.after_markers = after;
    l.content_start = c;
    l.indentation = blank_columns(t, after, c, 0);
    l.blank = c == l.line_end;
    bl->rescanned = 1;
}

// The indentation that remains once the item holding the line is taken off: with a content column
// of 2, a line indented by 6 has a relative indent of 4. Inside a quote deeper than the list's,
// the indentation behind the markers is used as it is.
uint32 line_relative_indent(const BlockParser &p, const BlockLine &bl) {
    const BlockState *bs = p.bs;
    if (bs->list_depth == 0 || bl.rescanned || bl.line.quote_depth != bs->list_quote_depth)
        return bl.line.indentation;
    int level = deepest_level(bs, bs->content_column, bl.list_indent);
    return level >= 0 ? bl.list_indent - bs->content_column[level] : bl.line.indentation;
}

// A line such as "* * *" reads as a bullet with content, so the test for a break has to overrule
// the marker.
bool is_list_item_line(const BlockParser &p, const LineInfo &line) {
    return parse_list_marker(p.text, line.content_start, line.line_end, nullptr, nullptr, nullptr,
                             nullptr) &&
           !is_thematic_break(p.text, line.content_start, line.line_end);
}

// Updates the open levels for a line that starts a block and must run before list_item_block,
// which depends on item_level. A blank line closes nothing, so a list can go on after it.
void resolve_list_levels(BlockParser &p, BlockLine &bl) {
    BlockState *bs = p.bs;
    const LineInfo &l = bl.line;
    bl.item_level = LIST_ITEM_NONE;
    if (!l.blank) {
        bool item = is_list_item_line(p, l);
        if (bs->list_depth) {
            int level = deepest_level(bs, bs->content_column, bl.list_indent);
            // Text stays in the deepest level whose content column it reaches. With no such level,
            // level is -1 and every level is closed.
            if (!item) {
                close_levels(bs, level + 1);
            } else {
                int own;
                if (level >= 0) {
                    // An item that reaches a level's content column is its child. With "- a" open
                    // at column 0 and content column 2, "  - b" reaches 2 and becomes level 1. At
                    // the deepest level allowed, further nesting stays on that level.
                    own = level + 1 < LIST_LEVEL_MAX ? level + 1 : LIST_LEVEL_MAX - 1;
                } else {
                    // An item short of every content column is a sibling, matched by the marker
                    // columns: after "- a", both "- b" and " - b" find level 0.
                    own = deepest_level(bs, bs->marker_column, bl.list_indent);
                    if (own < 0) {
                        own = 0;
                        close_levels(bs, 0);  // a new outermost list
                    }
                }
                // The item's own level stays open, so that open_item_level can compare bullets and
                // the numbering goes on.
                close_levels(bs, own + 1);
                bl.item_level = (int8)own;
            }
        } else if (item) {
            bl.item_level = 0;
        }
    }
    // Computed after the levels are closed, since the content columns that remain decide it.
    bl.relative_indent = line_relative_indent(p, bl);
    // An item lies inside item_level levels, other lines inside all the open ones.
    int32 levels = bl.item_level != LIST_ITEM_NONE ? bl.item_level : bs->list_depth;
    if (levels > bs->list_depth)
        levels = bs->list_depth;
    bl.indent = clamp16(l.quote_depth * QUOTE_INDENT + bs->list_depth * p.list_unit);
    // A quote within a list item starts at the item's text, one list unit in for each enclosing
    // level, and not at the margin.
    if (levels > 0 && l.quote_depth > bs->list_quote_depth)
        p.doc->context->quote_origin = clamp16(bs->list_quote_depth * QUOTE_INDENT + levels * p.list_unit);
}

// ---- List items -------------------------------------------------------------------------

namespace {

// Records the item's level: its bullet (a different bullet, or bullet against
// ordered, starts a new list), marker and content columns, and the depth.
void open_item_level(BlockParser &p, const BlockLine &bl, uint8 bullet, uint32 content,
                     int task) {
    const LineInfo &l = bl.line;
    BlockState *bs = p.bs;
    int level = bl.item_level;
    if (level < bs->list_depth) {
        // Ordered items have bullet 0 whether written with "." or ")", so switching between the
        // two continues the list, while switching from "-" to "*" or to numbers starts another.
        if (bs->list_bullet[level] != bullet) {
            bs->next_number[level] = 0;
            if (bs->last_block == BLOCK_LIST_ITEM && !bs->blank_seen)
                note_blank(bs, l.quote_depth);
        }
    } else {
        // A level opened afresh has not counted yet, so its first item's written number is used.
        bs->next_number[level] = 0;
    }
    // Starting from the line's own indentation keeps the tab stops aligned. "  1. a" has
    // list_indent 2 and three bytes up to its content, so its content column is 5.
    uint32 column = bl.list_indent;
    for (uint32 i = l.content_start; i < content; i++)
        column += p.text[i] == '\t' ? 4 - column % 4 : 1;
    // "- [ ] a" has its content at column 6, but 2 is stored, so a nested item lines up as it
    // would under a plain "- a".
    if (task)
        column = column > TASK_BOX_COLUMNS ? column - TASK_BOX_COLUMNS : 0;
    bs->list_bullet[level] = bullet;
    bs->marker_column[level] = (uint16)(bl.list_indent > 0xFFFF ? 0xFFFF : bl.list_indent);
    bs->content_column[level] = (uint16)(column > 0xFFFF ? 0xFFFF : column);
    // The outermost item fixes the quote depth that scan_block_line and line_relative_indent
    // compare lines with. Deeper items leave it alone.
    if (level == 0)
        bs->list_quote_depth = l.quote_depth;
    bs->list_depth = (uint8)(level + 1);
}

// The ordinal an ordered item shows (ORDINAL_ZERO for 0), counting on from
// the level's last one; 0 for a bullet item.
uint16 item_ordinal(BlockState *bs, int level, uint8 bullet, uint16 number) {
    if (bullet != 0)
        return 0;
    // A next_number of 0 means that nothing was counted yet, and then the written number starts
    // the list. Later numbers are ignored: items written 5, 5, 9 show 5, 6, 7.
    uint32 used = bs->next_number[level] ? bs->next_number[level]
                                          : (number == ORDINAL_ZERO ? 0 : number);
    // The counter stops at the 16-bit limit, as wrapping to 0 would make the list look unstarted.
    bs->next_number[level] = (uint16)(used < ORDINAL_MAX ? used + 1 : ORDINAL_MAX);
    // 0 already stands for a bullet item, so an ordinal 0 is returned as ORDINAL_ZERO. The counter
    // is then 1, and the next item shows 1.
    return used == 0 ? ORDINAL_ZERO : (uint16)used;
}

// The item's first paragraph: the following lines of the same depth up to a
// blank line or the start of another block; indentation does not matter.
// Answers the start of the line after it; *last_end gets the end of its last line.
uint32 first_paragraph(BlockParser &p, const LineInfo &l, uint32 *last_end) {
    *last_end = l.line_end;
    // Expects open_item_level to have run, because the relative indents of the lines below are
    // measured from the new item's content column.
    uint32 next = l.next;
    BlockLine nb;
    while (next < p.end) {
        scan_block_line(p, next, &nb);
        const LineInfo &n = nb.line;
        if (n.blank || n.quote_depth != l.quote_depth)
            break;
        uint32 rel = line_relative_indent(p, nb);
        // The bare marker test is used here and not is_list_item_line, since a break ends the
        // paragraph just as an item does.
        if (parse_list_marker(p.text, n.content_start, n.line_end, nullptr, nullptr, nullptr,
                              nullptr) ||
            is_fence_line(p, n, rel) || is_atx_line(p, n, rel) || is_break_line(p, n, rel) ||
            is_comment_line(p, n) || is_block_tag_line(p, n, rel) || is_footnote_line(p, n))
            break;
        *last_end = n.line_end;
        next = n.next;
    }
    // The line that ended the paragraph is not consumed; the caller gets its start, or p.end.
    return next;
}

}  // namespace

// Answers 0 when the line is no list item, otherwise where parsing goes on. Blocks nested in the
// item are left for later lines.
uint32 list_item_block(BlockParser &p, const BlockLine &bl) {
    const LineInfo &l = bl.line;
    uint8 bullet;
    uint16 number;
    uint32 content;
    int task;
    if (bl.item_level == LIST_ITEM_NONE ||
        !parse_list_marker(p.text, l.content_start, l.line_end, &bullet, &number, &content, &task))
        return 0;
    int level = bl.item_level;
    uint8 depth = l.quote_depth;
    // Must come before item_ordinal, which needs the counter reset for a new list, and before
    // first_paragraph, which needs the content column.
    open_item_level(p, bl, bullet, content, task);
    uint16 shown = item_ordinal(p.bs, level, bullet, number);

    int32 unit = p.list_unit;
    int32 indent = depth * QUOTE_INDENT + (level + 1) * unit;
    // An ordered task shows both a number and a box and gets more room. With a list_unit of 24 at
    // level 0 outside quotes, a bullet item has its text at 24 and its marker at 12; an ordered
    // task has them at 42 and 30.
    if (bullet == 0 && task)
        indent += unit * 3 / 4;
    int32 marker_x = indent - unit / 2;
    uint8 flags = RF_MARKER;
    if (task)
        flags |= RF_TASK;
    if (task == 2)
        flags |= RF_CHECKED;

    uint32 last_end;
    uint32 next = first_paragraph(p, l, &last_end);
    push_gap(p.doc, p.message, p.bs, depth, 1);
    BlockFrame frame = {depth, (uint8)(depth ? p.bs->bar_colour : 0), ALIGN_LEFT, clamp16(indent)};
    // Read after push_gap, so that first_row is the item's first row and not the gap's.
    uint32 first_row = p.doc->row_count;
    ParagraphLayout item{.message = p.message, .text = p.text, .start = content, .end = last_end,
                         .frame = frame, .flags = flags, .list_number = shown,
                         .marker_x = clamp16(marker_x), .list_level = (uint8)(level + 1)};
    layout_paragraph(p.doc, &item);
    // The layout may add no row, and rows[first_row] would then lie past the end.
    if (p.doc->row_count > first_row)
        p.doc->rows[first_row].list_style =
            (uint8)(level < LIST_STYLE_DEEPEST ? level : LIST_STYLE_DEEPEST);
    finish_block(p.bs, BLOCK_LIST_ITEM, depth);
    return next;
}

// ---- Alerts -------------------------------------------------------------------------------

uint32 alert_block(BlockParser &p, const BlockLine &bl) {
    const LineInfo &l = bl.line;
    const char *t = p.text;
    uint32 s = l.content_start;
    uint32 e = l.line_end;
    // Trailing blanks go first, as the closing bracket must be the last byte. Any other text on
    // the line makes it an ordinary quote line.
    while (e > s && (t[e - 1] == ' ' || t[e - 1] == '\t' || t[e - 1] == '\r'))
        e--;
    if (l.quote_depth == 0 || e - s <= 3 || t[s] != '[' || t[s + 1] != '!' || t[e - 1] != ']')
        return 0;
    // Three bytes are "[!" and "]": "[!NOTE]" has 7, so n is 4. The check above guarantees at
    // least 1.
    uint32 n = e - s - 3;
    const AlertKind *kind = nullptr;
    for (const AlertKind &a : ALERTS) {
        // Equal lengths make the comparison below cover the whole name and keep it inside a.name.
        if (strlen(a.name) != n)
            continue;
        uint32 i = 0;
        while (i < n && ascii_lower(t[s + 2 + i]) == ascii_lower(a.name[i]))
            i++;
        if (i == n) {
            kind = &a;
            break;
        }
    }
    if (!kind)
        return 0;

    Document *doc = p.doc;
    uint8 depth = l.quote_depth;
    push_gap(doc, p.message, p.bs, depth, 0);
    // Kept in the block state as well as in the title row, so that later blocks of the quote, such
    // as list items, take the same colour.
    p.bs->bar_colour = kind->bar_colour;
    const char *label = kind->label;
    if (!fontset_has_ttf(doc->fonts))
        label = strchr(label, ' ') + 1;  // the bitmap faces have no symbols
    // Both positions are taken before anything is appended: they are where the new run and its
    // text will begin.
    uint32 first_run = doc->run_count;
    uint32 at = doc->extra_text.len;
    uint32 length = (uint32)strlen(label);
    uint16 runs = 0;
    Run *run = nullptr;
    // The run is made once its text is stored. If either step fails, runs stays 0 and the title
    // row is pushed without text and with width 0.
    if (doc_append_extra(doc, label, length) &&
        (run = doc_array_next(doc, &doc->runs, &doc->run_capacity, doc->run_count))) {
        memset(run, 0, sizeof *run);
        run->start = at;
        run->end = at + length;
        run->x = -1;
        run->style = RS_BOLD;
        run->source = RUN_SOURCE_EXTRA;
        doc->run_count++;
        runs = 1;
    }
    Row *row = push_row(doc, p.message, at, 0, ROW_TEXT);
    if (row) {
        row->runs.first = first_run;
        row->runs.count = runs;
        row->flags = RF_RICH | RF_TITLE;
        row->width = (int16)(runs ? fontset_measure(doc->fonts, label, length,
                                                    run_face_style(paragraph_style(doc, 0), RS_BOLD))
                                  : 0);
        row->quote_depth = depth;
        row->indent = bl.indent;
        row->bar_colour = kind->bar_colour;
    } else {
        // No row refers to the run, so it is taken off again.
        doc->run_count = first_run;
    }
    finish_block(p.bs, BLOCK_ALERT_TITLE, depth);
    return l.next;
}

// ---- Details blocks -------------------------------------------------------------------------

uint32 tag_end(const char *text, uint32 at, uint32 to) {
    char quote = 0;
    for (uint32 i = at + 1; i < to; i++) {
        char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return to;
}

// Remembers the last search, so that repeated calls do not scan the same text again. The name is
// not stored, so each TagSearch must serve one name and one text.
uint32 find_close_tag(const BlockParser &p, TagSearch *search, uint32 from, const char *name) {
    // A search from 10 that found 50 also answers every start from 10 to 50. One that found
    // nothing answers every later start.
    if (search->valid && from >= search->from && (search->at == NO_OFFSET || from <= search->at))
        return search->at;
    uint32 found = NO_OFFSET;
    for (uint32 pos = from; pos < p.end;) {
        const void *lt = memchr(p.text + pos, '<', p.end - pos);
        if (!lt)
            break;
        uint32 at = (uint32)((const char *)lt - p.text);
        if (match_close_tag(p.text, at, p.end, name)) {
            found = at;
            break;
        }
        pos = at + 1;
    }
    search->from = from;
    search->at = found;
    search->valid = 1;
    return found;
}

uint32 details_block(BlockParser &p, const BlockLine &bl) {
    const LineInfo &l = bl.line;
    const char *t = p.text;
    Document *doc = p.doc;
    // The range reaches to p.end and not to the line end, since a tag may span several lines.
    if (!match_open_tag(t, l.content_start, p.end, "details"))
        return 0;
    DetailsTag tag = details_tag_at(p, l.content_start);
    // The open attribute gives the initial state and a toggle reverses it: a block marked open is
    // shown closed once toggled, and one without the attribute is shown open.
    bool open = (find_nocase(t, tag.open, tag.tag_end, " open") < tag.tag_end) !=
                (details_toggled(doc, p.message, tag.open) != 0);
    uint8 depth = l.quote_depth;
    push_gap(doc, p.message, p.bs, depth, 0);
    ParagraphLayout summary{.message = p.message, .text = t, .frame = block_frame(p, bl, ALIGN_LEFT),
                            .link = add_link(doc, p.message, tag.open, DETAILS_TAG_LENGTH)};
    // A block without a closing tag runs to the end of the message.
    uint32 block_end = tag.close != NO_OFFSET ? tag.close : p.end;
    uint32 rest;    // text after the summary (or the opening tag) on its line
    uint32 resume;  // the line after them
    if (tag.summary != NO_OFFSET && tag.summary < block_end) {
        const void *gt = memchr(t + tag.summary, '>', block_end - tag.summary);
        uint32 s_start = gt ? (uint32)((const char *)gt - t) + 1 : block_end;
        // Kept for the case without a closing summary tag, where the step to the next line is
        // undone.
        uint32 after_tag = s_start;
        if (only_blanks(t, s_start, line_end_at(p, s_start))) {
            // The summary text starts on the next line.
            BlockLine nb;
            // Scanning the line skips its quote markers and indentation, which would otherwise
            // show up in the summary.
            scan_block_line(p, line_after(p, s_start), &nb);
            if (nb.line.line_start < block_end)
                s_start = nb.line.content_start < block_end ? nb.line.content_start : block_end;
        }
        uint32 s_end;
        uint32 close = find_close_tag(p, &p.summary_close, s_start, "summary");
        // A closing tag beyond the block belongs to another summary, so this one is treated as
        // unclosed.
        if (close != NO_OFFSET && close < block_end) {
            s_end = close;
            uint32 le = line_end_at(p, close);
            const void *cgt = memchr(t + close, '>', le - close);
            // If the closing tag's ">" is not on this line, rest becomes the line end and
            // trailing_paragraph finds nothing to show.
            rest = cgt ? (uint32)((const char *)cgt - t) + 1 : le;
            resume = line_after(p, close);
        } else {
            // No closing summary tag: the summary is the rest of its line.
            s_end = line_end_at(p, after_tag);
            s_start = after_tag;
            rest = s_end;
            resume = line_after(p, after_tag);
        }
        summary.start = s_start;
        summary.end = s_end;
        summary.prefix = open ? OPEN_MARKER : CLOSED_MARKER;
    } else {
        // The text range is empty, so the row's words come from the prefix alone.
        summary.start = summary.end = l.content_start;
        summary.prefix = open ? OPEN_DETAILS : CLOSED_DETAILS;
        rest = tag.tag_end;
        // Steps from the tag's last byte and not from the offset behind it, which could already
        // lie on the next line.
        resume = line_after(p, tag.tag_end > tag.open ? tag.tag_end - 1 : tag.open);
    }
    layout_paragraph(doc, &summary);
    finish_block(p.bs, BLOCK_PARAGRAPH, depth);
    // A closed block skips its body and whatever follows the summary on its line. Without a
    // closing tag, that is the rest of the message.
    if (!open)
        return tag.close == NO_OFFSET ? p.end : line_after(p, tag.close);
    trailing_paragraph(p, bl, rest);
    // The body of an open block is not laid out here: parsing goes on at resume and takes its
    // lines as ordinary blocks. The comparison makes sure that the answer lies beyond this line's
    // start.
    return resume > l.line_start ? resume : l.next;
}
