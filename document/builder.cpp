// Document builder: entry points, the per-message flow and the block parser
// (front matter, paragraphs, headings, thematic breaks, HTML comments and
// alignment wrappers, gap rows, the footnote section). Containers, list
// items, alerts, details blocks, tables and code blocks live in lists.cpp,
// tables.cpp and codeblock.cpp.
#include "document/builder.h"

#include <cstring>

#include "document/blocks.h"
#include "document/code.h"
#include "document/definitions.h"
#include "document/layout.h"
#include "exec/exec.h"
#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "text/ascii.h"

namespace {

// UTF-8 bytes of a space and the arrow. footnote_section hands them to layout as the note's
// suffix, linked back to the first reference.
const char FOOTNOTE_BACKREF[] = " \xE2\x86\xA9";  // " ↩"
const uint32 FOOTNOTE_REF_EXTRA = 3;               // "[^" and "]" around the label
const uint32 MAX_BLOCK_INDENT = 3;                 // columns before a block opener
const uint32 CODE_INDENT = 4;                      // columns that make indented code

// Tests at <= end first, because end - at is unsigned and would wrap to a huge length for an
// offset past the end. The length test then keeps memcmp inside the text.
inline bool starts_with(const char *text, uint32 at, uint32 end, const char *s) {
    uint32 n = (uint32)strlen(s);
    return at <= end && end - at >= n && memcmp(text + at, s, n) == 0;
}

// ---- Containers ------------------------------------------------------------------

// Resolves the containers of a line: block quotes give its quote depth and
// the bar colour in force, the open lists its level, relative indentation
// and content indent.
void resolve_containers(BlockParser &p, BlockLine &bl) {
    // The origin is cleared for each line before resolve_list_levels runs, since that call sets it
    // again where the line needs one. Clearing it afterwards would lose the line's value.
    p.doc->context->quote_origin = 0;
    if (bl.line.quote_depth == 0)
        p.bs->bar_colour = 0;
    resolve_list_levels(p, bl);
}

// ---- Front matter ----------------------------------------------------------------

// Offset where parsing starts: after a front matter block, else 0.
uint32 skip_front_matter(const char *text, uint32 end) {
    // The length test comes first, so that text[3] can be read. Nothing but a line end may follow
    // the three dashes: "--- x" opens no front matter.
    if (end < 5 || memcmp(text, "---", 3) != 0 || (text[3] != '\n' && text[3] != '\r'))
        return 0;
    LineInfo li;
    scan_line(text, 0, end, &li);
    // The search starts on the line after the opening one and compares the first three bytes of
    // each line, so a longer row of dashes closes the block too.
    for (uint32 p = li.next; p < end; p = li.next) {
        scan_line(text, p, end, &li);
        if (starts_with(text, p, end, "---") || starts_with(text, p, end, "..."))
            return li.next;
    }
    // Without a closing line nothing is skipped, and the opening dashes are parsed as ordinary
    // text from offset 0.
    return 0;
}

// ---- Line tests shared by paragraphs ----------------------------------------------

// A line at the paragraph's depth that ends it.
bool interrupts_paragraph(const BlockParser &p, const BlockLine &bl) {
    const LineInfo &line = bl.line;
    uint32 rel = line_relative_indent(p, bl);
    if (is_fence_line(p, line, rel) || is_atx_line(p, line, rel) || is_break_line(p, line, rel) ||
        is_comment_line(p, line) || is_block_tag_line(p, line, rel) || is_footnote_line(p, line))
        return true;
    uint8 bullet;
    uint16 number;
    // The marker rules come last because they depend on the list state. With a list open, any
    // marker ends the paragraph. Outside a list it takes a bullet or the number 1, indented by
    // less than 4 columns, so a wrapped line that begins with "14. " stays text while "1. " starts
    // a list.
    if (!parse_list_marker(p.text, line.content_start, line.line_end, &bullet, &number, nullptr,
                           nullptr))
        return false;
    if (p.bs->list_depth)
        return true;
    return rel < CODE_INDENT && (bullet || number == 1);
}

// A line at a smaller depth than the paragraph's that does not continue it lazily.
bool ends_lazy_continuation(const BlockParser &p, const BlockLine &bl) {
    const LineInfo &line = bl.line;
    uint32 rel = line_relative_indent(p, bl);
    if (is_fence_line(p, line, rel) || is_atx_line(p, line, rel) || is_break_line(p, line, rel) ||
        is_footnote_line(p, line))
        return true;
    // Stricter than interrupts_paragraph: any list marker ends the paragraph here, whatever its
    // number or indentation.
    if (parse_list_marker(p.text, line.content_start, line.line_end, nullptr, nullptr, nullptr,
                          nullptr))
        return true;
    // Any "<" at the content start ends it, which covers comments and block tags without testing
    // for them separately.
    if (line.content_start < line.line_end && p.text[line.content_start] == '<')
        return true;
    // A "|" anywhere in the line is taken as a possible table row, so such a line is examined as a
    // block of its own instead of joining the quoted paragraph.
    return memchr(p.text + line.line_start, '|', line.line_end - line.line_start) != nullptr;
}

// ---- HTML wrappers -----------------------------------------------------------------

uint8 tag_alignment(const char *text, uint32 from, uint32 to) {
    // Matching ignores case but allows no blanks around "=". find_nocase answers a position below
    // to for a hit. The centre forms are tried first and win if a tag holds both.
    static const char *const centre[] = {"align=center", "align='center'", "align=\"center\""};
    static const char *const right[] = {"align=right", "align='right'", "align=\"right\""};
    for (const char *s : centre)
        if (find_nocase(text, from, to, s) < to)
            return ALIGN_CENTRE;
    for (const char *s : right)
        if (find_nocase(text, from, to, s) < to)
            return ALIGN_RIGHT;
    return ALIGN_LEFT;
}

// Applies the wrapper rules to the paragraph text[from, to): answers the
// paragraph's alignment and sets *html_level for an h1 to h6 tag; updates
// the block state's open alignment. A paragraph holding "</div" or "</p"
// keeps its own alignment to itself and ends an open wrapper whose tag that
// closer belongs to, so that paragraphs inside a div keep its alignment.
uint8 apply_wrappers(const BlockParser &p, uint32 from, uint32 to, int *html_level) {
    const char *t = p.text;
    BlockState *bs = p.bs;
    // Taken before the wrapper is changed below, so a paragraph that holds the closing tag is
    // itself still aligned by the wrapper it ends.
    uint8 align = bs->alignment;
    bool closes_div = find_nocase(t, from, to, "</div") < to;
    bool closes_p = find_nocase(t, from, to, "</p") < to;
    // An open div is ended by "</div" alone and an open p by "</p" alone, so "<p>text</p>" inside
    // a centred div leaves the div in force. For any other wrapper tag either closer will do.
    bool ends_open = bs->alignment_tag == WRAPPER_DIV ? closes_div
                     : bs->alignment_tag == WRAPPER_P ? closes_p
                                                      : closes_div || closes_p;
    *html_level = 0;
    if (to - from >= 2 && t[from] == '<' && ascii_is_letter(t[from + 1])) {
        const void *gt = memchr(t + from, '>', to - from);
        // The attribute search stops at the tag's first ">", so that "align=center" in the text
        // behind it has no effect. A tag without ">" is searched to the paragraph's end.
        uint32 tag_end = gt ? (uint32)((const char *)gt - t) + 1 : to;
        // Setting bit 0x20 makes "H" and "h" equal. The byte after the digit must be a space or
        // ">", so "<h2>" gives level 2 while "<hr>" and "<h2x>" give none.
        if (to - from >= 4 && (t[from + 1] | 0x20) == 'h' && t[from + 2] >= '1' &&
            t[from + 2] <= '6' && (t[from + 3] == ' ' || t[from + 3] == '>'))
            *html_level = t[from + 2] - '0';
        uint8 tag_align = tag_alignment(t, from, tag_end);
        if (tag_align != ALIGN_LEFT) {
            align = tag_align;
            // The alignment stays open for later paragraphs only if the tag is not closed in this
            // one and is no heading. The tag is remembered so that a later paragraph can tell
            // which closer ends it.
            if (!closes_div && !closes_p && *html_level == 0) {
                bs->alignment = tag_align;
                bs->alignment_tag = match_open_tag(t, from, tag_end, "div") ? WRAPPER_DIV
                                    : match_open_tag(t, from, tag_end, "p") ? WRAPPER_P
                                                                            : WRAPPER_OTHER;
                return align;
            }
        }
    }
    if (ends_open)
        bs->alignment = ALIGN_LEFT;
    return align;
}

// ---- Blocks -------------------------------------------------------------------------

// "<!--" at the content start: answers 1 when the line is consumed.
int comment_block(BlockParser &p, const BlockLine &bl) {
    const LineInfo &l = bl.line;
    uint32 from = l.content_start + 4;
    uint32 at = from;
    for (; at + 3 <= l.line_end; at++)
        if (memcmp(p.text + at, "-->", 3) == 0)
            break;
    // No "-->" on this line: parse_line swallows the following lines until one holds it. The
    // search began behind the "<!--", so the opener's own dashes cannot serve as the closer.
    if (at + 3 > l.line_end) {
        p.bs->in_comment = 1;
        return 1;
    }
    for (uint32 i = at + 3; i < l.line_end; i++)
        if (p.text[i] != ' ' && p.text[i] != '\t')
            return 0;  // text after the comment: an ordinary line
    return 1;
}

void atx_heading(BlockParser &p, const BlockLine &bl) {
    int level;
    uint32 cs, ce;
    parse_atx_heading(p.text, bl.line.content_start, bl.line.line_end, &level, &cs, &ce);
    // The gap row goes in before the heading's rows, and finish_block comes after them: push_gap
    // reads the previous block's kind and depth, which finish_block overwrites. The other block
    // makers in this file keep the same order.
    push_gap(p.doc, p.message, p.bs, bl.line.quote_depth, 0);
    // An open HTML wrapper aligns paragraphs only; ATX headings stay left.
    BlockFrame frame = block_frame(p, bl, ALIGN_LEFT);
    ParagraphLayout heading{.message = p.message, .text = p.text, .start = cs, .end = ce,
                            .frame = frame, .level = level, .flags = RF_BLOCK_START};
    layout_paragraph(p.doc, &heading);
    finish_block(p.bs, BLOCK_HEADING, bl.line.quote_depth);
}

void thematic_break(BlockParser &p, const BlockLine &bl) {
    const LineInfo &l = bl.line;
    push_gap(p.doc, p.message, p.bs, l.quote_depth, 0);
    // push_row can answer null, in which case the rule is left out but the block is still recorded
    // as finished.
    Row *row = push_row(p.doc, p.message, l.line_start, l.line_end - l.line_start, ROW_RULE);
    if (row) {
        row->quote_depth = l.quote_depth;
        row->bar_colour = l.quote_depth ? p.bs->bar_colour : 0;
        row->indent = bl.indent;
    }
    finish_block(p.bs, BLOCK_RULE, l.quote_depth);
}

// A paragraph starting at the line; answers where parsing resumes.
uint32 paragraph(BlockParser &p, const BlockLine &bl) {
    // Collects lines until one is blank, lies in a deeper quote, underlines a heading or starts
    // another block. Only then does it apply the HTML wrappers and lay the text out as one
    // paragraph.
    const LineInfo &first = bl.line;
    uint8 depth = first.quote_depth;
    uint32 last_end = first.line_end;
    uint32 next = first.next;
    int level = 0;
    BlockLine nb;
    const LineInfo &l = nb.line;
    while (next < p.end) {
        scan_block_line(p, next, &nb);
        if (l.blank || l.quote_depth > depth)
            break;
        bool same = l.quote_depth == depth;
        if ((same || l.quote_depth == 0) && line_relative_indent(p, nb) <= MAX_BLOCK_INDENT) {
            // Tested before the interrupting constructs, because "---" under a paragraph would
            // otherwise count as a thematic break. The underline moves next but not last_end: for
            // "Title" above "---" the heading's text is "Title" alone and parsing resumes below
            // the dashes.
            int setext = setext_level(p.text, l.content_start, l.line_end);
            if (setext) {
                level = setext;
                next = l.next;
                break;
            }
        }
        // A line of the same depth continues the paragraph unless it opens a block. A line of
        // smaller depth has left the quote and must pass the stricter lazy test.
        if (same ? interrupts_paragraph(p, nb) : ends_lazy_continuation(p, nb))
            break;
        last_end = l.line_end;
        next = l.next;
    }

    uint32 start = first.content_start;
    int html_level;
    uint8 align = apply_wrappers(p, start, last_end, &html_level);
    // A setext underline takes precedence over the level of an HTML heading tag.
    if (!level)
        level = html_level;

    // Saved after apply_wrappers and before push_gap, so that a paragraph for which layout answers
    // false can be taken back together with its gap row.
    BlockState saved = *p.bs;
    uint32 rows = p.doc->row_count;
    push_gap(p.doc, p.message, p.bs, depth, 0);
    BlockFrame frame = block_frame(p, bl, align);
    ParagraphLayout paragraph{.message = p.message, .text = p.text, .start = start,
                              .end = last_end, .frame = frame, .level = level,
                              .flags = (uint8)(level ? RF_BLOCK_START : 0)};
    if (layout_paragraph(p.doc, &paragraph)) {
        finish_block(p.bs, level ? BLOCK_HEADING : BLOCK_PARAGRAPH, depth);
    } else {
        // Restoring the state brings back the pending blank line and the last block, so the next
        // block gets its gap as if this paragraph had not been there. The alignment is carried
        // over explicitly, since a paragraph that leaves no rows may still open or close a
        // wrapper.
        uint8 alignment = p.bs->alignment, alignment_tag = p.bs->alignment_tag;
        *p.bs = saved;
        p.bs->alignment = alignment;
        p.bs->alignment_tag = alignment_tag;
        p.doc->row_count = rows;
    }
    return next;
}

// Recognises the line's block and makes it; answers where parsing resumes
// (0 lets the caller step to the next line).
uint32 block_at_line(BlockParser &p, const BlockLine &bl) {
    // The order of the tests decides between constructs that share a first character. A construct
    // function that answers 0 has declined the line, which then falls through to the next test and
    // in the end to paragraph().
    const LineInfo &l = bl.line;
    const char *t = p.text;
    const BlockState *bs = p.bs;
    uint32 c = l.content_start;
    uint32 rel = bl.relative_indent;
    uint32 next;
    if (is_fence_line(p, l, rel) && (next = fenced_block_open(p, bl)))
        return next;
    if (is_comment_line(p, l) && comment_block(p, bl))
        return l.next;
    LinkRefDef def;
    // The definition makes no row; the parsed result is dropped and the line skipped. Indented by
    // 4 or more columns, the same text is not a definition.
    if (rel <= MAX_BLOCK_INDENT && t[c] == '[' && parse_link_definition(t, c, l.line_end, &def))
        return l.next;
    if (l.quote_depth && t[c] == '[' && (next = alert_block(p, bl)))
        return next;
    if (t[c] == '#' && is_atx_line(p, l, rel)) {
        atx_heading(p, bl);
        return l.next;
    }
    if (is_break_line(p, l, rel)) {
        thematic_break(p, bl);
        return l.next;
    }
    if (t[c] == '<' && ((next = details_block(p, bl)) || (next = html_table_block(p, bl))))
        return next;
    if ((next = pipe_table_block(p, bl)))
        return next;
    // Indented code needs a line outside any list, and it cannot follow directly on a paragraph:
    // without a blank line between them the indented line counts as text.
    if (bs->list_depth == 0 && l.indentation >= CODE_INDENT &&
        !(bs->last_block == BLOCK_PARAGRAPH && !bs->blank_seen) && (next = indented_block_open(p, bl)))
        return next;
    if (bl.item_level != LIST_ITEM_NONE && (next = list_item_block(p, bl)))
        return next;
    return paragraph(p, bl);
}

// ---- Footnote section ---------------------------------------------------------------

void footnote_section(Document *doc, Message *message, BlockState *bs) {
    const char *text = message->text.data;
    // Footnote definitions are skipped where they stand in the text; their notes are laid out
    // here, below a rule at the end of the message.
    push_gap(doc, message, bs, 0, 0);
    Row *rule = push_row(doc, message, message->text.len, 0, ROW_RULE);
    if (rule)
        rule->indent = 0;
    finish_block(bs, BLOCK_RULE, 0);
    int32 unit = list_unit(doc);
    for (uint32 n = 1; n <= doc->context->footnote_counter; n++) {  // the counter grows as footnotes refer on
        // A number without a definition is passed over, and the notes after it keep their numbers.
        FootnoteDef *def = footnote_numbered(doc, (uint16)n);
        if (!def)
            continue;
        // The link target covers the whole first reference: for "[^note]" the label's 4 bytes and
        // 3 more make 7.
        uint16 back = add_link(doc, message, def->first_ref, def->label_length + FOOTNOTE_REF_EXTRA);
        // Asking for a list item keeps the notes tight. The first still gets a gap, because a rule
        // precedes it; later ones follow a list item with no blank line seen and get none.
        push_gap(doc, message, bs, 0, 1);
        uint32 first_row = doc->row_count;
        BlockFrame frame = {0, 0, ALIGN_LEFT, (int16)unit};
        // Kept as an index so that the write after layout goes through doc->footnotes afresh and
        // does not rely on def still pointing into the array.
        uint32 def_index = (uint32)(def - doc->footnotes);
        ParagraphLayout note{.message = message, .text = text, .start = def->text_start,
                             .end = def->text_end, .frame = frame, .flags = RF_MARKER,
                             .list_number = (uint16)n, .marker_x = (int16)(unit / 2),
                             .list_level = 1, .suffix = FOOTNOTE_BACKREF, .suffix_link = back};
        layout_paragraph(doc, &note);
        // first_row was read after the gap was pushed, so it names the note's first own row. It
        // becomes -1 when layout added no row.
        doc->footnotes[def_index].row = first_row < doc->row_count ? (int32)first_row : -1;
        finish_block(bs, BLOCK_LIST_ITEM, 0);
    }
}

}  // namespace

// ---- Shared by the block constructs -------------------------------------------------

void finish_block(BlockState *bs, uint8 kind, uint8 depth) {
    bs->last_block = kind;
    bs->last_depth = depth;
}

// Remembers the smallest quote depth in a run of blank lines, which push_gap uses to decide how
// many quote bars cross the gap. Blank lines before the first block are ignored, so a message does
// not start with a gap.
void note_blank(BlockState *bs, uint8 depth) {
    if (bs->last_block == BLOCK_NONE)
        return;
    if (!bs->blank_seen || depth < bs->blank_depth)
        bs->blank_depth = depth;
    bs->blank_seen = 1;
}

BlockFrame block_frame(const BlockParser &p, const BlockLine &bl, uint8 alignment) {
    BlockFrame frame;
    frame.quote_depth = bl.line.quote_depth;
    frame.bar_colour = bl.line.quote_depth ? p.bs->bar_colour : 0;
    frame.alignment = alignment;
    frame.indent = bl.indent;
    return frame;
}

uint32 line_after(const BlockParser &p, uint32 at) {
    if (at >= p.end)
        return p.end;
    const void *lf = memchr(p.text + at, '\n', p.end - at);
    return lf ? (uint32)((const char *)lf - p.text) + 1 : p.end;
}

// The null arguments ask parse_fence for the verdict alone; opening the block is left to
// fenced_block_open.
bool is_fence_line(const BlockParser &p, const LineInfo &line, uint32 rel) {
    return rel < CODE_INDENT &&
           parse_fence(p.text + line.content_start, line.line_end - line.content_start, nullptr,
                       nullptr, nullptr, nullptr);
}

bool is_atx_line(const BlockParser &p, const LineInfo &line, uint32 rel) {
    int level;
    uint32 cs, ce;
    return rel < CODE_INDENT && line.content_start < line.line_end &&
           p.text[line.content_start] == '#' &&
           parse_atx_heading(p.text, line.content_start, line.line_end, &level, &cs, &ce);
}

bool is_break_line(const BlockParser &p, const LineInfo &line, uint32 rel) {
    return rel <= MAX_BLOCK_INDENT && is_thematic_break(p.text, line.content_start, line.line_end);
}

bool is_comment_line(const BlockParser &p, const LineInfo &line) {
    return starts_with(p.text, line.content_start, line.line_end, "<!--");
}

bool is_block_tag_line(const BlockParser &p, const LineInfo &line, uint32 rel) {
    return rel <= MAX_BLOCK_INDENT && starts_block_tag(p.text, line.content_start, line.line_end);
}

// The prefix is tested first to spare most lines the lookup. The lookup goes by line start, so it
// relies on scan_definitions having run for this message.
bool is_footnote_line(const BlockParser &p, const LineInfo &line) {
    return line.quote_depth == 0 && starts_with(p.text, line.content_start, line.line_end, "[^") &&
           footnote_at_line(p.doc, line.line_start) != nullptr;
}

// ---- Block parser -------------------------------------------------------------------

void push_gap(Document *doc, Message *message, BlockState *bs, int depth, int next_is_list_item) {
    if (bs->last_block == BLOCK_NONE)
        return;
    int gap;
    if (bs->blank_seen) {
        // Without a blank line there is no gap below an alert title or between two list items;
        // other blocks are still set apart.
        gap = bs->last_depth < bs->blank_depth ? bs->last_depth : bs->blank_depth;
    } else if (bs->last_block == BLOCK_ALERT_TITLE ||
               (next_is_list_item && bs->last_block == BLOCK_LIST_ITEM)) {
        bs->blank_seen = 0;
        return;
    } else {
        gap = bs->last_depth;
    }
    if (depth < gap)
        gap = depth;
    Row *row = push_row(doc, message, 0, 0, ROW_TEXT);
    if (row) {
        row->quote_depth = (uint8)gap;
        row->bar_colour = gap ? bs->bar_colour : 0;
        // Quote bars after a right-to-left row stay on its side.
        const Row *before = doc->row_count >= 2 ? row - 1 : nullptr;
        if (gap && before && before->kind == ROW_TEXT && before->quote_depth >= gap)
            row->line_flags = before->line_flags & LF_RTL;
    }
    bs->blank_seen = 0;
}

namespace {

void init_parser(BlockParser &p, Document *doc, Message *message, const char *text, uint32 end,
                 BlockState *bs) {
    // Zeroing marks the remembered tag searches as invalid and the details tags as not yet paired.
    // Those answers are offsets into one text and must not outlive it.
    memset(&p, 0, sizeof p);
    p.doc = doc;
    p.message = message;
    p.text = text;
    p.end = end;
    p.bs = bs;
    p.list_unit = list_unit(doc);
}

// One step of the block parser from the line at pos: answers where it goes on.
uint32 parse_line(BlockParser &p, uint32 pos) {
    Document *doc = p.doc;
    const char *text = p.text;
    BlockState *bs = p.bs;
    // An open comment or code block takes the line before its containers are resolved, so quote or
    // list markers inside it do not disturb the parser's state.
    if (bs->in_comment) {
        LineInfo l;
        scan_line(text, pos, p.end, &l);
        for (uint32 i = l.line_start; i + 3 <= l.line_end; i++)
            if (memcmp(text + i, "-->", 3) == 0) {
                // Anything behind the "-->" on this line is dropped with it, since parsing resumes
                // at the next line.
                bs->in_comment = 0;
                break;
            }
        return l.next;
    }
    if (bs->in_code) {
        // An answer of 0 means that the code block ended before this line, which is then parsed
        // below like any other.
        uint32 next = code_block_line(p, pos);
        if (next)
            return next;
    }
    BlockLine bl;
    scan_block_line(p, pos, &bl);
    const LineInfo &l = bl.line;
    resolve_containers(p, bl);
    if (l.blank) {
        note_blank(bs, l.quote_depth);
        return l.next;
    }
    if (l.quote_depth == 0 && starts_with(text, l.content_start, l.line_end, "[^")) {
        const FootnoteDef *def = footnote_at_line(doc, l.line_start);
        // Jumps over the whole definition, which footnote_section lays out if it is numbered. The
        // comparison with pos makes sure that the jump goes forward.
        if (def && def->after > pos)
            return def->after;
    }
    uint32 next = block_at_line(p, bl);
    // Guarantees progress: a block that answers 0, or a position not past this line, moves on to
    // the next line, so the callers' loops end.
    return next > pos ? next : l.next;
}

}  // namespace

// Parses a range without the pre-scans and without the footnote section, which begin_message and
// end_message add. Front matter is looked for only when the range starts at offset 0. The caller
// owns bs, and after the call it shows the state at the end of the range.
void parse_blocks(Document *doc, Message *message, const char *text, uint32 start, uint32 end,
                  BlockState *bs) {
    BlockParser p;
    init_parser(p, doc, message, text, end, bs);
    uint32 pos = start == 0 ? skip_front_matter(text, end) : start;
    while (pos < end)
        pos = parse_line(p, pos);
    if (bs->in_code)
        code_block_end(p);
}

// ---- Entry points -------------------------------------------------------------------

// A build in steps: the message being built and the block parser's place in it.
struct BuildState {
    Message *message;  // null once every message is built
    uint8 started;     // the message's pre-scans are done and its parser set up
    uint32 pos;        // next line of its text
    BlockState bs;
    BlockParser parser;
};

namespace {

// Pre-scans of the message and its parser at the first line; 0 for an empty message.
int begin_message(Document *doc, BuildState *b) {
    Message *message = b->message;
    const char *text = message->text.data;
    uint32 len = message->text.len;
    if (!text || len == 0)
        return 0;
    doc->context->link_def_count = 0;
    doc->footnote_count = 0;
    doc->context->footnote_counter = 0;
    doc->context->details_tag_count = 0;
    doc->context->current_message = message;
    doc->context->current_message_index = doc_message_index(doc, message);
    doc->context->current_text = text;
    // The definitions are collected before any line is parsed, so a reference can stand above the
    // definition it names.
    scan_definitions(doc, text, len);
    index_labels(doc);
    memset(&b->bs, 0, sizeof b->bs);
    doc->context->quote_origin = 0;
    // The parser keeps a pointer to b->bs, so a BuildState must stay at its address once begun; a
    // copy would still work on the original's state.
    init_parser(b->parser, doc, message, text, len, &b->bs);
    b->pos = skip_front_matter(text, len);
    return 1;
}

void end_message(Document *doc, BuildState *b) {
    // Code left open at the end of the text is closed first, so that its rows come before the
    // footnote section.
    if (b->bs.in_code)
        code_block_end(b->parser);
    if (doc->context->footnote_counter)
        footnote_section(doc, b->message, &b->bs);
}

// A place where a build may pause: no code block, comment or list is open, so
// the rows so far look as they will when the rest is built.
bool may_pause(const BlockState &bs) { return !bs.in_code && !bs.in_comment && bs.list_depth == 0; }

// Empties the document by resetting its counts. The arrays are not freed here, so their memory can
// serve the next build.
void reset_document(Document *doc) {
    doc->generation++;
    doc->copy_button_width = doc->fonts ? copy_button_width(doc) : 0;
    doc->row_count = 0;
    doc->run_count = 0;
    doc->link_count = 0;
    doc->image_count = 0;
    doc->table_count = 0;
    strbuf_clear(&doc->extra_text);
    doc->out_of_memory = 0;
    if (doc->context) {
        doc->context->quote_origin = 0;
        doc->context->current_message = nullptr;
    }
}

}  // namespace

void build_message(Document *doc, Message *message) {
    BuildState b;
    b.message = message;
    if (!begin_message(doc, &b))
        return;
    while (b.pos < b.parser.end)
        b.pos = parse_line(b.parser, b.pos);
    end_message(doc, &b);
}

// Drops a build still in progress, empties the document and prepares a new one, normally without
// parsing anything yet. build_until does the work.
void build_start(Document *doc) {
    build_stop(doc);
    reset_document(doc);
    if (doc->layout_bracket)
        doc->layout_bracket(doc->image_provider_data, 0);
    // With nothing to build, the bracket opened above is closed at once and no build stays open,
    // so build_until answers 1 straight away.
    if (!doc->fonts || !doc->messages || !*doc->messages || !doc_context(doc)) {
        if (doc->layout_bracket)
            doc->layout_bracket(doc->image_provider_data, 1);
        return;
    }
    // The memory is not cleared. Only message and started are set here; begin_message fills pos,
    // bs and parser before build_until reads them.
    auto *b = static_cast<BuildState *>(
        IExec->AllocVecTags(sizeof(BuildState), AVT_Type, MEMF_PRIVATE, TAG_END));
    if (!b) {
        // No room to pause: the whole build at once.
        for (Message *m = *doc->messages; m; m = m->next)
            build_message(doc, m);
        if (doc->layout_bracket)
            doc->layout_bracket(doc->image_provider_data, 1);
        return;
    }
    b->message = *doc->messages;
    b->started = 0;
    doc->context->build = b;
}

bool build_open(const Document *doc) { return doc->context && doc->context->build; }

// Builds until the document has at least the given number of rows and answers 0 if it paused, 1
// once nothing is left. Rows can overshoot the request, because a pause is possible only between
// lines and where may_pause allows it: a long list is built to its end.
int build_until(Document *doc, uint32 rows) {
    BuildState *b = doc->context ? doc->context->build : nullptr;
    if (!b)
        return 1;
    while (b->message) {
        if (!b->started) {
            if (!begin_message(doc, b)) {
                b->message = b->message->next;
                continue;
            }
            // Set so that a call after a pause goes on at pos; running begin_message again would
            // reset the counts and start the message over.
            b->started = 1;
        }
        while (b->pos < b->parser.end) {
            if (doc->row_count >= rows && may_pause(b->bs))
                return 0;
            b->pos = parse_line(b->parser, b->pos);
        }
        end_message(doc, b);
        b->message = b->message->next;
        b->started = 0;
    }
    // Frees b, which must not be used after this. The closing bracket call comes last, when
    // build_open already answers false.
    build_stop(doc);
    if (doc->layout_bracket)
        doc->layout_bracket(doc->image_provider_data, 1);
    return 1;
}

// Abandons the build but keeps the rows made so far. With no build open it changes nothing, since
// FreeVec accepts null.
void build_stop(Document *doc) {
    if (!doc->context)
        return;
    IExec->FreeVec(doc->context->build);
    doc->context->build = nullptr;
}

void build_document(Document *doc) {
    build_start(doc);
    build_until(doc, BUILD_ALL);
}

// An unchanged width costs nothing. A new one rebuilds the whole document before returning and
// discards a paused build, so row numbers from before the call no longer hold.
void set_layout_width(Document *doc, int32 width) {
    if (width == doc->width)
        return;
    doc->width = width;
    build_document(doc);
}
