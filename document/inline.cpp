// Inline parser: one walk over a byte range that reports styled text,
// replacements, breaks and pictures to a sink. Styles are a bit set switched
// by delimiters whose closers are searched ahead; link text is parsed by one
// nested walk (links do not nest, so the recursion is one level deep).
//
// Searches ahead (emphasis closers, code span closers, matching brackets,
// title, quote and comment ends, e-mail words) are bounded or remember their
// last answer, so that no input makes the walk quadratic.
#include "document/inline.h"

#include <string.h>

#include "document/entities.h"
#include "document/model.h"
#include "text/ascii.h"
#include "text/utf8.h"

// ---- Limits ------------------------------------------------------------------

// Backtick runs longer than this are plain text; keeps one closer memo per
// run length (longer runs would need unbounded memo space to stay linear).
static const uint32 CODE_SPAN_RUN_MAX = 32;
// A bracket nested deeper than this inside link text is not matched: bounds
// how far each bracket search can run, so 100,000 "[" stay linear.
static const uint32 BRACKET_NESTING_MAX = 32;
// Parenthesis nesting inside a link destination, for the same reason.
static const uint32 DESTINATION_PAREN_MAX = 32;
// Longest bracket text of a footnote reference, and of a reference label.
static const uint32 FOOTNOTE_BRACKET_MAX = 62;
static const uint32 LINK_LABEL_MAX = 200;
// Largest picture width taken from an HTML width attribute.
static const int32 IMG_WIDTH_ATTR_MAX = 1000000;

static const uint32 NO_MATCH = 0xFFFFFFFFu;

// ---- Context -----------------------------------------------------------------

// The answer of the last search of one kind: a search from `from` found a
// match at `found` (NO_MATCH: none before the range end). A later search
// from p with from <= p <= found walks the same bytes and gets the same
// answer, so it is reused; from = NO_MATCH marks an empty memo.
struct ScanMemo {
    uint32 from;
    uint32 found;
};

enum {
    MEMO_GT = 0,       // next ">"
    MEMO_LF,           // next line end
    MEMO_DQUOTE,       // next '"' (attribute values)
    MEMO_SQUOTE,       // next "'"
    MEMO_AT,           // next "@" (no address without one)
    MEMO_BYTE_COUNT,
};

enum {
    TITLE_DQUOTE = 0,  // end of a '"' title, escapes skipped
    TITLE_SQUOTE,
    TITLE_PAREN,
    TITLE_COUNT,
};

struct InlineContext {
    const char *text;
    uint32 start, end;
    int quote_depth;
    SpanSink sink;
    void *sink_data;
    LinkDefinitionLookup find_link_definition;
    Document *doc;
    FootnoteLookup find_footnote;

    uint16 style;          // RS_* in force
    uint32 link_start;     // target of the text being reported
    uint32 link_length;    // 0: none
    int in_link_text;      // walking a link's text: no nested links
    int in_html_link;      // an <a href> is open
    uint32 pending;        // start of the text not yet reported
    uint32 line_start;     // first byte of the current line after blanks and markers
    uint32 escaped;        // position of the last backslash-escaped byte

    ScanMemo code_close[CODE_SPAN_RUN_MAX + 1];  // per backtick run length
    ScanMemo emphasis_close[3][3];               // per "*", "_", "~" and length 1 to 3
    ScanMemo next_byte[MEMO_BYTE_COUNT];
    ScanMemo title_close[TITLE_COUNT];
    uint32 run_start;       // the last delimiter run measured by a search:
    uint32 run_stop;        // [run_start, run_stop) holds only run_byte
    unsigned char run_byte; // 0: none yet
    uint32 bold_run;        // length of the run that switched RS_BOLD on
    uint32 italic_run;      // ... and RS_ITALIC
    ScanMemo comment_close; // next "-->"
    ScanMemo mail_word;     // end of the e-mail word that starts at or before `from`
    uint32 mail_at;         // "@" whose domain was checked last, NO_MATCH none
    uint32 mail_domain_end; // its domain end, NO_MATCH when it is no valid domain
};

static void memo_clear(ScanMemo *memo, uint32 count) {
    for (uint32 i = 0; i < count; i++) {
        memo[i].from = NO_MATCH;
        memo[i].found = NO_MATCH;
    }
}

static int memo_answers(const ScanMemo *memo, uint32 pos) {
    return memo->from != NO_MATCH && memo->from <= pos &&
           (memo->found == NO_MATCH || memo->found >= pos);
}

static void context_init(InlineContext *ctx, const InlineContext *parent, const char *text,
                         uint32 start, uint32 end, uint16 style) {
    if (parent) {
        *ctx = *parent;
    } else {
        memset(ctx, 0, sizeof(*ctx));
        ctx->text = text;
    }
    ctx->start = start;
    ctx->end = end;
    ctx->style = style;
    ctx->pending = start;
    ctx->line_start = start;
    ctx->escaped = NO_MATCH;
    ctx->in_html_link = 0;
    memo_clear(ctx->code_close, CODE_SPAN_RUN_MAX + 1);
    memo_clear(&ctx->emphasis_close[0][0], sizeof(ctx->emphasis_close) / sizeof(ScanMemo));
    memo_clear(ctx->next_byte, MEMO_BYTE_COUNT);
    memo_clear(ctx->title_close, TITLE_COUNT);
    ctx->bold_run = 2;
    ctx->italic_run = 1;
    memo_clear(&ctx->comment_close, 1);
    memo_clear(&ctx->mail_word, 1);
    ctx->mail_at = NO_MATCH;
    ctx->mail_domain_end = NO_MATCH;
    ctx->run_byte = 0;
}

// ---- Character classes -----------------------------------------------------------

// ASCII letters and digits and every byte from 0x80 up (UTF-8 letters count).
static int is_alnum(unsigned char c) {
    return ascii_is_alnum(c) || c >= 0x80;
}

static int is_punct(unsigned char c) {
    return c >= 0x21 && c <= 0x7E && !ascii_is_alnum(c);
}

// Equal ignoring ASCII case: text[0, length) and the zero-terminated word.
static int equals_nocase(const char *text, uint32 length, const char *word) {
    uint32 i = 0;
    for (; i < length && word[i]; i++)
        if (ascii_lower(static_cast<unsigned char>(text[i])) !=
            ascii_lower(static_cast<unsigned char>(word[i])))
            return 0;
    return i == length && word[i] == 0;
}

static unsigned char byte_at(const InlineContext *ctx, uint32 pos) {
    return static_cast<unsigned char>(ctx->text[pos]);
}

static uint32 run_length(const InlineContext *ctx, uint32 pos, unsigned char c) {
    uint32 q = pos;
    while (q < ctx->end && byte_at(ctx, q) == c)
        q++;
    return q - pos;
}

// End of the run of byte c that contains pos. Searches meet the rest of one
// long run again and again (a search may start inside it), so the last run
// measured is remembered.
static uint32 run_end(InlineContext *ctx, uint32 pos, unsigned char c) {
    if (ctx->run_byte == c && ctx->run_start <= pos && pos < ctx->run_stop)
        return ctx->run_stop;
    uint32 q = pos;
    while (q < ctx->end && byte_at(ctx, q) == c)
        q++;
    ctx->run_byte = c;
    ctx->run_start = pos;
    ctx->run_stop = q;
    return q;
}

// Position after the blanks from pos (before limit).
static uint32 skip_blanks(const InlineContext *ctx, uint32 pos, uint32 limit) {
    while (pos < limit && ascii_is_blank(byte_at(ctx, pos)))
        pos++;
    return pos;
}

// Start of a continuation line's content: blanks, then up to quote-depth
// times a ">" and its blanks.
static uint32 skip_line_start(const InlineContext *ctx, uint32 pos, uint32 limit) {
    pos = skip_blanks(ctx, pos, limit);
    for (int d = 0; d < ctx->quote_depth; d++) {
        if (pos >= limit || byte_at(ctx, pos) != '>')
            break;
        pos = skip_blanks(ctx, pos + 1, limit);
    }
    return pos;
}

// ---- Reporting -----------------------------------------------------------------

static void event_clear(SpanEvent *event, uint8 kind, uint16 style) {
    memset(event, 0, sizeof(*event));
    event->kind = kind;
    event->style = style;
}

static void report(InlineContext *ctx, SpanEvent *event) {
    ctx->sink(ctx->sink_data, event);
}

static void report_text_linked(InlineContext *ctx, uint32 from, uint32 to, uint16 style,
                               uint32 link_start, uint32 link_length) {
    if (to <= from)
        return;
    SpanEvent event;
    event_clear(&event, SPAN_TEXT, style);
    event.text_start = from;
    event.text_end = to;
    event.link_start = link_start;
    event.link_length = link_length;
    report(ctx, &event);
}

static void report_text(InlineContext *ctx, uint32 from, uint32 to, uint16 style) {
    report_text_linked(ctx, from, to, style, ctx->link_start, ctx->link_length);
}

// The pending text up to pos, in the current style.
static void flush(InlineContext *ctx, uint32 pos) {
    report_text(ctx, ctx->pending, pos, ctx->style);
}

// A replacement for the source bytes [from, to); nothing when it is empty.
static void report_replacement(InlineContext *ctx, uint32 from, uint32 to, const char *bytes,
                               uint32 length, uint16 style, uint32 link_start,
                               uint32 link_length) {
    if (length == 0)
        return;
    if (length > SPAN_REPLACEMENT_MAX)
        length = SPAN_REPLACEMENT_MAX;
    SpanEvent event;
    event_clear(&event, SPAN_REPLACEMENT, style);
    event.text_start = from;
    event.text_end = to;
    event.replacement_length = static_cast<uint8>(length);
    memcpy(event.replacement, bytes, length);
    event.link_start = link_start;
    event.link_length = link_length;
    report(ctx, &event);
}

static void report_space(InlineContext *ctx, uint32 from, uint32 to, uint16 style) {
    report_replacement(ctx, from, to, " ", 1, style, ctx->link_start, ctx->link_length);
}

static void report_break(InlineContext *ctx, uint32 pos) {
    SpanEvent event;
    event_clear(&event, SPAN_BREAK, ctx->style);
    event.text_start = pos;
    event.text_end = pos;
    event.link_start = ctx->link_start;
    event.link_length = ctx->link_length;
    report(ctx, &event);
}

// A picture: alternative text [alt_start, alt_end), source [src, src + src_length);
// inside a link, the link's target becomes the outer link.
static void report_picture(InlineContext *ctx, uint32 alt_start, uint32 alt_end, uint32 src,
                           uint32 src_length, int32 width) {
    SpanEvent event;
    event_clear(&event, SPAN_PICTURE, ctx->style);
    event.text_start = alt_start;
    event.text_end = alt_end > alt_start ? alt_end : alt_start;
    event.link_start = src;
    event.link_length = src_length;
    event.picture_width = width;
    if (ctx->link_length > 0) {
        event.outer_link_start = ctx->link_start;
        event.outer_link_length = ctx->link_length;
    }
    report(ctx, &event);
}

// ---- Searches ahead ----------------------------------------------------------------

// Start of the next run of exactly n backticks from pos, NO_MATCH for none.
// pos always follows a complete backtick run, so every search meets the same
// runs and the memo per length answers later searches.
static uint32 code_span_close(InlineContext *ctx, uint32 pos, uint32 n) {
    ScanMemo *memo = &ctx->code_close[n];
    if (memo_answers(memo, pos))
        return memo->found;
    uint32 q = pos, found = NO_MATCH;
    while (q < ctx->end) {
        const void *hit = memchr(ctx->text + q, '`', ctx->end - q);
        if (!hit)
            break;
        q = static_cast<uint32>(static_cast<const char *>(hit) - ctx->text);
        uint32 r = run_length(ctx, q, '`');
        if (r == n) {
            found = q;
            break;
        }
        q += r;
    }
    memo->from = pos;
    memo->found = found;
    return found;
}

// Position after the code span whose opening run starts at pos, or after the
// run itself when it opens none; used by searches that skip code spans.
static uint32 skip_code_span(InlineContext *ctx, uint32 pos) {
    uint32 r = run_end(ctx, pos, '`') - pos;
    if (r <= CODE_SPAN_RUN_MAX) {
        uint32 close = code_span_close(ctx, pos + r, r);
        if (close != NO_MATCH)
            return close + r;
    }
    return pos + r;
}

static int emphasis_index(unsigned char c) {
    return c == '*' ? 0 : c == '_' ? 1 : 2;
}

// True when a closer for delimiter c of at least `need` characters follows
// pos: a run not at the range start, not after whitespace and, for "_", not
// before an alphanumeric; escapes and code spans are skipped.
static int emphasis_closer_exists(InlineContext *ctx, unsigned char c, uint32 need, uint32 pos) {
    ScanMemo *memo = &ctx->emphasis_close[emphasis_index(c)][need - 1];
    if (memo_answers(memo, pos))
        return memo->found != NO_MATCH;
    uint32 q = pos, found = NO_MATCH;
    while (q < ctx->end) {
        unsigned char b = byte_at(ctx, q);
        if (b == '\\' && q + 1 < ctx->end && is_punct(byte_at(ctx, q + 1))) {
            q += 2;
        } else if (b == '`') {
            q = skip_code_span(ctx, q);
        } else if (b == c) {
            uint32 r = run_end(ctx, q, c) - q;
            if (r >= need && q > ctx->start && !ascii_is_space(byte_at(ctx, q - 1)) &&
                (c != '_' || q + r >= ctx->end || !is_alnum(byte_at(ctx, q + r)))) {
                found = q;
                break;
            }
            q += r;
        } else {
            q++;
        }
    }
    memo->from = pos;
    memo->found = found;
    return found != NO_MATCH;
}

// The "]" matching the "[" before pos, counting nested brackets and skipping
// escapes and code spans; NO_MATCH without one or when nesting gets too deep.
static uint32 bracket_close(InlineContext *ctx, uint32 pos) {
    uint32 depth = 1;
    uint32 q = pos;
    while (q < ctx->end) {
        unsigned char b = byte_at(ctx, q);
        if (b == '\\' && q + 1 < ctx->end && is_punct(byte_at(ctx, q + 1))) {
            q += 2;
            continue;
        }
        if (b == '`') {
            q = skip_code_span(ctx, q);
            continue;
        }
        if (b == '[') {
            if (++depth > BRACKET_NESTING_MAX)
                return NO_MATCH;
        } else if (b == ']') {
            if (--depth == 0)
                return q;
        }
        q++;
    }
    return NO_MATCH;
}

// Next occurrence of byte c from pos (memo slot per byte).
static uint32 next_byte(InlineContext *ctx, int slot, unsigned char c, uint32 pos) {
    ScanMemo *memo = &ctx->next_byte[slot];
    if (memo_answers(memo, pos))
        return memo->found;
    uint32 found = NO_MATCH;
    if (pos < ctx->end) {
        const void *hit = memchr(ctx->text + pos, c, ctx->end - pos);
        if (hit)
            found = static_cast<uint32>(static_cast<const char *>(hit) - ctx->text);
    }
    memo->from = pos;
    memo->found = found;
    return found;
}

// End of a link title opened just before pos: the next closing byte, with
// backslash escapes skipped.
static uint32 title_close(InlineContext *ctx, unsigned char opener, uint32 pos) {
    int slot = opener == '"' ? TITLE_DQUOTE : opener == '\'' ? TITLE_SQUOTE : TITLE_PAREN;
    unsigned char closer = opener == '(' ? ')' : opener;
    ScanMemo *memo = &ctx->title_close[slot];
    if (memo_answers(memo, pos))
        return memo->found;
    uint32 q = pos, found = NO_MATCH;
    while (q < ctx->end) {
        unsigned char b = byte_at(ctx, q);
        if (b == closer) {
            found = q;
            break;
        }
        q += (b == '\\' && q + 1 < ctx->end) ? 2 : 1;
    }
    memo->from = pos;
    memo->found = found;
    return found;
}

// ---- Line ends and escapes -----------------------------------------------------------

// pos is a LF: a hard break (two spaces or a backslash before it) or a soft
// break reported as one space. A line end with nothing after it is dropped.
static uint32 line_end(InlineContext *ctx, uint32 pos) {
    uint32 m = pos;
    if (m > ctx->pending && byte_at(ctx, m - 1) == '\r')
        m--;
    uint32 k = m, spaces = 0;
    while (k > ctx->pending && byte_at(ctx, k - 1) == ' ') {
        k--;
        spaces++;
    }
    uint32 next = skip_line_start(ctx, pos + 1, ctx->end);
    int last = next >= ctx->end;
    if (spaces >= 2) {
        flush(ctx, k);
        if (!last)
            report_break(ctx, pos);
    } else if (m > ctx->pending && byte_at(ctx, m - 1) == '\\' && m - 1 != ctx->escaped) {
        flush(ctx, m - 1);
        if (!last)
            report_break(ctx, pos);
    } else {
        flush(ctx, k);
        if (!last)
            report_space(ctx, pos, pos + 1, ctx->style);
    }
    ctx->pending = next;
    ctx->line_start = next;
    return next;
}

// ---- Code spans ---------------------------------------------------------------------

static int code_blank(unsigned char c) {
    return c == ' ' || c == '\n' || c == '\r';
}

static uint32 code_span(InlineContext *ctx, uint32 pos) {
    uint32 n = run_length(ctx, pos, '`');
    if (n > CODE_SPAN_RUN_MAX)
        return pos + n;
    uint32 close = code_span_close(ctx, pos + n, n);
    if (close == NO_MATCH)
        return pos + n;
    flush(ctx, pos);

    uint16 style = ctx->style | RS_CODE;
    uint32 cs = pos + n, ce = close;
    if (ce - cs > 1 && code_blank(byte_at(ctx, cs)) && code_blank(byte_at(ctx, ce - 1))) {
        int all_blank = 1;
        for (uint32 q = cs; q < ce && all_blank; q++)
            all_blank = code_blank(byte_at(ctx, q));
        if (!all_blank) {
            // One space off each end; a line end counts as a space.
            if (byte_at(ctx, cs) == '\r' && byte_at(ctx, cs + 1) == '\n')
                cs++;
            if (byte_at(ctx, cs) == '\n')
                cs = skip_line_start(ctx, cs + 1, ce);
            else
                cs++;
            if (ce > cs && byte_at(ctx, ce - 1) == '\n' && ce - 1 > cs && byte_at(ctx, ce - 2) == '\r')
                ce--;
            if (ce > cs)
                ce--;
        }
    }
    uint32 piece = cs;
    for (uint32 q = cs; q < ce;) {
        if (byte_at(ctx, q) != '\n') {
            q++;
            continue;
        }
        uint32 piece_end = (q > piece && byte_at(ctx, q - 1) == '\r') ? q - 1 : q;
        report_text(ctx, piece, piece_end, style);
        report_space(ctx, q, q + 1, style);
        q = skip_line_start(ctx, q + 1, ce);
        piece = q;
    }
    report_text(ctx, piece, ce, style);
    ctx->pending = close + n;
    return close + n;
}

// ---- Emphasis and strikethrough -------------------------------------------------------

// Styles switched on by an opening run remember its length: a long closing
// run uses up as many characters.
static void note_openers(InlineContext *ctx, uint16 style, uint32 bold, uint32 italic) {
    uint16 gained = style & ~ctx->style;
    if (gained & RS_BOLD)
        ctx->bold_run = bold;
    if (gained & RS_ITALIC)
        ctx->italic_run = italic;
}

// A run of more than three "*" or "_" [pos, stop) acts as one; the rest of
// the run never closes it. As a closer it ends the bold and italic in force,
// using as many characters as their openers did. As an opener (a closer
// follows the whole run) it starts bold, and italic too for an odd length,
// using every character, or, when only single closers follow, italic with
// one. The characters it does not use are text, and so is a run that neither
// closes nor opens.
static uint32 long_run(InlineContext *ctx, unsigned char c, uint32 pos, uint32 stop) {
    uint32 length = stop - pos;
    unsigned char before = pos > ctx->start ? byte_at(ctx, pos - 1) : ' ';
    unsigned char after = stop < ctx->end ? byte_at(ctx, stop) : ' ';
    int can_open = !ascii_is_space(after);
    int can_close = !ascii_is_space(before);
    if (c == '_') {
        can_open = can_open && !is_alnum(before);
        can_close = can_close && !is_alnum(after);
    }
    uint16 on = ctx->style & (RS_BOLD | RS_ITALIC);
    if (can_close && on) {
        uint32 used = ((on & RS_BOLD) ? ctx->bold_run : 0) + ((on & RS_ITALIC) ? ctx->italic_run : 0);
        flush(ctx, pos);
        ctx->style &= ~(RS_BOLD | RS_ITALIC);
        ctx->pending = pos + (used < length ? used : length);
        return stop;
    }
    if (!can_open || !emphasis_closer_exists(ctx, c, 1, stop))
        return stop;
    uint32 used = 1;
    uint16 opens = RS_ITALIC;
    if (emphasis_closer_exists(ctx, c, 2, stop)) {
        used = length;
        opens = length % 2 ? RS_BOLD | RS_ITALIC : RS_BOLD;
    }
    flush(ctx, stop - used);
    note_openers(ctx, ctx->style | opens, opens & RS_ITALIC ? used - 1 : used, 1);
    ctx->style |= opens;
    ctx->pending = stop;
    return stop;
}

static uint32 emphasis(InlineContext *ctx, uint32 pos) {
    unsigned char c = byte_at(ctx, pos);
    uint32 n = 1;  // a longer run is taken three at a time
    while (n < 3 && pos + n < ctx->end && byte_at(ctx, pos + n) == c)
        n++;
    unsigned char before = pos > ctx->start ? byte_at(ctx, pos - 1) : ' ';
    unsigned char after = pos + n < ctx->end ? byte_at(ctx, pos + n) : ' ';
    int can_open = !ascii_is_space(after);
    int can_close = !ascii_is_space(before);
    if (c == '_') {
        can_open = can_open && !is_alnum(before);
        can_close = can_close && !is_alnum(after);
    }
    if (c != '~') {
        uint32 stop = run_end(ctx, pos, c);
        if (stop - pos > 3)
            return long_run(ctx, c, pos, stop);
    }
    uint16 style = ctx->style;
    int switched = 0;

    if (c == '~') {
        if (n == 3) {
            // three tildes are text
        } else if (style & RS_STRIKE) {
            if (can_close) {
                style &= ~RS_STRIKE;
                switched = 1;
            }
        } else if (!ascii_is_space(after) && emphasis_closer_exists(ctx, c, n, pos + n)) {
            style |= RS_STRIKE;
            switched = 1;
        }
    } else if (n == 1) {
        if (!(style & RS_ITALIC)) {
            if (can_open && emphasis_closer_exists(ctx, c, 1, pos + n)) {
                style |= RS_ITALIC;
                switched = 1;
            }
        } else if (can_close) {
            style &= ~RS_ITALIC;
            switched = 1;
        }
    } else if (style & RS_BOLD) {
        if (can_close) {
            if (n == 2) {
                style &= ~RS_BOLD;
                switched = 1;
            } else if (style & RS_ITALIC) {
                style &= ~(RS_BOLD | RS_ITALIC);
                switched = 1;
            } else if (can_open && emphasis_closer_exists(ctx, c, 1, pos + n)) {
                style = (style & ~RS_BOLD) | RS_ITALIC;
                switched = 1;
            }
        }
    } else if (can_open && emphasis_closer_exists(ctx, c, 2, pos + n)) {
        if (n == 2) {
            style |= RS_BOLD;
            switched = 1;
        } else if (!(style & RS_ITALIC)) {
            style |= RS_BOLD | RS_ITALIC;
            switched = 1;
        } else if (can_close) {
            style = (style | RS_BOLD) & ~RS_ITALIC;
            switched = 1;
        }
    }
    if (switched) {
        flush(ctx, pos);
        note_openers(ctx, style, 2, 1);
        ctx->style = style;
        ctx->pending = pos + n;
    }
    return pos + n;
}

// ---- Entities and shortcodes ------------------------------------------------------------

static uint32 entity(InlineContext *ctx, uint32 pos) {
    uint32 name = pos + 1, q = name;
    while (q < ctx->end && q - name < ENTITY_NAME_MAX &&
           (is_alnum(byte_at(ctx, q)) || byte_at(ctx, q) == '#'))
        q++;
    if (q == name || q >= ctx->end || byte_at(ctx, q) != ';')
        return pos + 1;
    char out[ENTITY_REPLACEMENT_MAX + 1];
    int length;
    if (byte_at(ctx, name) == '#') {
        uint32 k = name + 1;
        int hex = k < q && (byte_at(ctx, k) == 'x' || byte_at(ctx, k) == 'X');
        if (hex)
            k++;
        if (k == q)
            return pos + 1;
        uint32 code = 0;
        for (; k < q; k++) {
            unsigned char d = byte_at(ctx, k);
            if (hex ? !ascii_is_hex(d) : !ascii_is_digit(d))
                return pos + 1;
            uint32 v = ascii_is_digit(d) ? d - '0' : (ascii_lower(d) - 'a' + 10);
            if (code <= 0x10FFFF)  // beyond that the value only has to stay too big
                code = code * (hex ? 16 : 10) + v;
        }
        if (code < 1 || code > 0x10FFFF)
            return pos + 1;
        if (code >= 0xD800 && code <= 0xDFFF)
            code = 0xFFFD;  // a surrogate has no UTF-8 form
        length = utf8_write_char(code, out);
    } else {
        length = entity_lookup(ctx->text + name, q - name, out);
        if (length < 0)
            return pos + 1;
    }
    flush(ctx, pos);
    report_replacement(ctx, pos, q + 1, out, static_cast<uint32>(length), ctx->style,
                       ctx->link_start, ctx->link_length);
    ctx->pending = q + 1;
    return q + 1;
}

static uint32 shortcode(InlineContext *ctx, uint32 pos) {
    if (ctx->style & RS_CODE)
        return pos + 1;
    if (pos > ctx->start && is_alnum(byte_at(ctx, pos - 1)))
        return pos + 1;
    uint32 name = pos + 1, q = name;
    while (q < ctx->end && q - name < SHORTCODE_NAME_MAX &&
           (is_alnum(byte_at(ctx, q)) || ascii_in_set(byte_at(ctx, q), "_+-")))
        q++;
    if (q == name || q >= ctx->end || byte_at(ctx, q) != ':')
        return pos + 1;
    char out[ENTITY_REPLACEMENT_MAX + 1];
    int length = shortcode_lookup(ctx->text + name, q - name, out);
    if (length < 0)
        return pos + 1;
    flush(ctx, pos);
    report_replacement(ctx, pos, q + 1, out, static_cast<uint32>(length), ctx->style,
                       ctx->link_start, ctx->link_length);
    ctx->pending = q + 1;
    return q + 1;
}

// ---- Angle brackets: comments, autolinks, HTML tags ---------------------------------------

struct TagStyle {
    const char *name;
    uint16 style;
};

static const TagStyle tag_styles[] = {
    {"b", RS_BOLD},         {"strong", RS_BOLD},     {"i", RS_ITALIC},
    {"em", RS_ITALIC},      {"cite", RS_ITALIC},     {"kbd", RS_KBD | RS_CODE},
    {"code", RS_CODE},      {"tt", RS_CODE},         {"samp", RS_CODE},
    {"s", RS_STRIKE},       {"del", RS_STRIKE},      {"strike", RS_STRIKE},
    {"ins", RS_UNDERLINE},  {"u", RS_UNDERLINE},     {"mark", RS_MARK},
    {"sup", RS_SUP},        {"sub", RS_SUB},
};

static int in_link(const InlineContext *ctx) {
    return ctx->in_link_text || ctx->in_html_link;
}

// "<!--" at pos: the comment up to and including the next "-->" is dropped.
// Without a "-->" it is no comment (NO_MATCH); the answer of the last search
// is kept, so that many unclosed openers stay linear.
static uint32 comment(InlineContext *ctx, uint32 pos) {
    ScanMemo *memo = &ctx->comment_close;
    uint32 from = pos + 4, close;
    if (memo_answers(memo, from)) {
        close = memo->found;
    } else {
        close = NO_MATCH;
        for (uint32 q = from; q + 2 < ctx->end;) {
            const void *hit = memchr(ctx->text + q, '-', ctx->end - q - 2);
            if (!hit)
                break;
            q = static_cast<uint32>(static_cast<const char *>(hit) - ctx->text);
            if (byte_at(ctx, q + 1) == '-' && byte_at(ctx, q + 2) == '>') {
                close = q;
                break;
            }
            q++;
        }
        memo->from = from;
        memo->found = close;
    }
    if (close == NO_MATCH)
        return NO_MATCH;
    flush(ctx, pos);
    ctx->pending = close + 3;
    return close + 3;
}

// "<" inner ">" without "<" or whitespace inside, with a scheme or an "@".
static uint32 autolink(InlineContext *ctx, uint32 pos) {
    uint32 q = pos + 1;
    while (q < ctx->end) {
        unsigned char b = byte_at(ctx, q);
        if (b == '>' || b == '<' || ascii_is_space(b))
            break;
        q++;
    }
    if (q >= ctx->end || byte_at(ctx, q) != '>' || q == pos + 1)
        return NO_MATCH;
    uint32 s = pos + 1;
    while (s < q && (ascii_is_alnum(byte_at(ctx, s)) || ascii_in_set(byte_at(ctx, s), "+-.")))
        s++;
    int scheme = s < q && byte_at(ctx, s) == ':' && s - (pos + 1) >= 2;
    if (!scheme && !memchr(ctx->text + pos + 1, '@', q - (pos + 1)))
        return NO_MATCH;
    flush(ctx, pos);
    report_text_linked(ctx, pos + 1, q, ctx->style | RS_LINK, pos + 1, q - (pos + 1));
    ctx->pending = q + 1;
    return q + 1;
}

static int attribute_name_start(unsigned char c) {
    return ascii_is_letter(c) || c == '_' || c == ':';
}

static int attribute_name_byte(unsigned char c) {
    return ascii_is_alnum(c) || ascii_in_set(c, "_.:-");
}

// An unquoted attribute value: anything but whitespace and "\"'=<>`".
static int unquoted_value_byte(unsigned char c) {
    return !ascii_is_space(c) && !ascii_in_set(c, "\"'=<>`");
}

static uint32 skip_space(const InlineContext *ctx, uint32 pos) {
    while (pos < ctx->end && ascii_is_space(byte_at(ctx, pos)))
        pos++;
    return pos;
}

// End (after ">") of the well-formed HTML tag at pos, NO_MATCH when there is
// none. An opening tag is a name, attributes (name, name=value, name='...'
// or name="...", each after whitespace), an optional "/" and ">"; a closing
// tag is "</", the name, optional whitespace and ">". Gives the name's range
// and whether it is a closing tag. Outside quoted values no "<" can occur, so
// failing attempts stay short.
static uint32 tag_end(InlineContext *ctx, uint32 pos, uint32 *name, uint32 *name_length,
                      int *closing) {
    uint32 q = pos + 1;
    *closing = q < ctx->end && byte_at(ctx, q) == '/';
    if (*closing)
        q++;
    if (q >= ctx->end || !ascii_is_letter(byte_at(ctx, q)))
        return NO_MATCH;
    *name = q;
    while (q < ctx->end && (ascii_is_alnum(byte_at(ctx, q)) || byte_at(ctx, q) == '-'))
        q++;
    *name_length = q - *name;
    if (*closing) {
        q = skip_space(ctx, q);
        return q < ctx->end && byte_at(ctx, q) == '>' ? q + 1 : NO_MATCH;
    }
    for (;;) {
        uint32 s = skip_space(ctx, q);
        if (s >= ctx->end)
            return NO_MATCH;
        unsigned char b = byte_at(ctx, s);
        if (b == '>')
            return s + 1;
        if (b == '/')
            return s + 1 < ctx->end && byte_at(ctx, s + 1) == '>' ? s + 2 : NO_MATCH;
        if (s == q || !attribute_name_start(b))
            return NO_MATCH;
        q = s + 1;
        while (q < ctx->end && attribute_name_byte(byte_at(ctx, q)))
            q++;
        s = skip_space(ctx, q);
        if (s >= ctx->end || byte_at(ctx, s) != '=')
            continue;  // no value
        s = skip_space(ctx, s + 1);
        if (s >= ctx->end)
            return NO_MATCH;
        b = byte_at(ctx, s);
        if (b == '"' || b == '\'') {
            uint32 close = next_byte(ctx, b == '"' ? MEMO_DQUOTE : MEMO_SQUOTE, b, s + 1);
            if (close == NO_MATCH)
                return NO_MATCH;
            q = close + 1;
        } else {
            q = s;
            while (q < ctx->end && unquoted_value_byte(byte_at(ctx, q)))
                q++;
            if (q == s)
                return NO_MATCH;
        }
    }
}

// Leading decimal digits of the tag's width attribute, 0 for none.
static int32 tag_width(const char *tag, uint32 length) {
    uint32 offset, value_length;
    if (!find_attribute(tag, length, "width", &offset, &value_length))
        return 0;
    int32 width = 0;
    for (uint32 k = 0; k < value_length && ascii_is_digit(static_cast<unsigned char>(tag[offset + k])); k++) {
        width = width * 10 + (tag[offset + k] - '0');
        if (width > IMG_WIDTH_ATTR_MAX)
            return IMG_WIDTH_ATTR_MAX;
    }
    return width;
}

static uint32 html_tag(InlineContext *ctx, uint32 pos) {
    uint32 name, name_length;
    int closing;
    uint32 end = tag_end(ctx, pos, &name, &name_length, &closing);
    if (end == NO_MATCH)
        return NO_MATCH;
    flush(ctx, pos);
    ctx->pending = end;
    const char *tag = ctx->text + pos;
    uint32 tag_length = end - pos;
    const char *tag_name = ctx->text + name;

    for (const TagStyle &entry : tag_styles) {
        if (equals_nocase(tag_name, name_length, entry.name)) {
            if (closing) {
                ctx->style &= ~entry.style;
            } else {
                note_openers(ctx, ctx->style | entry.style, 2, 1);
                ctx->style |= entry.style;
            }
            return end;
        }
    }
    if (equals_nocase(tag_name, name_length, "br")) {
        if (!closing)
            report_break(ctx, pos);
    } else if (equals_nocase(tag_name, name_length, "a")) {
        uint32 offset, length;
        if (closing) {
            if (ctx->in_html_link) {
                ctx->style &= ~RS_LINK;
                ctx->link_start = 0;
                ctx->link_length = 0;
                ctx->in_html_link = 0;
            }
        } else if (!in_link(ctx) && find_attribute(tag, tag_length, "href", &offset, &length)) {
            ctx->style |= RS_LINK;
            ctx->link_start = pos + offset;
            ctx->link_length = length;
            ctx->in_html_link = 1;
        }
    } else if (equals_nocase(tag_name, name_length, "img") && !closing) {
        uint32 src, src_length, alt = 0, alt_length = 0;
        if (find_attribute(tag, tag_length, "src", &src, &src_length) && src_length > 0) {
            find_attribute(tag, tag_length, "alt", &alt, &alt_length);
            report_picture(ctx, pos + alt, pos + alt + alt_length, pos + src, src_length,
                           tag_width(tag, tag_length));
        }
    }
    return end;
}

static uint32 angle(InlineContext *ctx, uint32 pos) {
    if (pos + 3 < ctx->end && memcmp(ctx->text + pos, "<!--", 4) == 0) {
        uint32 next = comment(ctx, pos);
        return next != NO_MATCH ? next : pos + 1;
    }
    if (!in_link(ctx)) {
        uint32 next = autolink(ctx, pos);
        if (next != NO_MATCH)
            return next;
    }
    uint32 next = html_tag(ctx, pos);
    return next != NO_MATCH ? next : pos + 1;
}

// ---- Links, pictures and footnote references -----------------------------------------

static void parse_range(InlineContext *ctx);

// Blanks with at most one line end among them (the next line's quote
// markers skipped too), as around a link's destination and title.
static uint32 skip_link_blanks(const InlineContext *ctx, uint32 pos) {
    pos = skip_blanks(ctx, pos, ctx->end);
    if (pos < ctx->end && byte_at(ctx, pos) == '\r')
        pos++;
    if (pos < ctx->end && byte_at(ctx, pos) == '\n')
        pos = skip_line_start(ctx, pos + 1, ctx->end);
    return pos;
}

// Inline form after "(" at pos - 1: destination, optional title, ")".
// Gives the destination and the position after the ")".
static int inline_destination(InlineContext *ctx, uint32 pos, uint32 *dest, uint32 *dest_length,
                              uint32 *after) {
    uint32 q = skip_link_blanks(ctx, pos);
    if (q < ctx->end && byte_at(ctx, q) == '<') {
        uint32 gt = next_byte(ctx, MEMO_GT, '>', q + 1);
        uint32 lf = next_byte(ctx, MEMO_LF, '\n', q + 1);
        if (gt == NO_MATCH || (lf != NO_MATCH && lf < gt))
            return 0;
        *dest = q + 1;
        *dest_length = gt - (q + 1);
        q = gt + 1;
    } else {
        uint32 start = q, depth = 0;
        while (q < ctx->end) {
            unsigned char b = byte_at(ctx, q);
            if (ascii_is_space(b))
                break;
            if (b == '\\' && q + 1 < ctx->end && is_punct(byte_at(ctx, q + 1))) {
                q += 2;
                continue;
            }
            if (b == '(') {
                if (++depth > DESTINATION_PAREN_MAX)
                    return 0;
            } else if (b == ')') {
                if (depth == 0)
                    break;
                depth--;
            }
            q++;
        }
        if (depth != 0)
            return 0;
        *dest = start;
        *dest_length = q - start;
    }
    q = skip_link_blanks(ctx, q);
    if (q < ctx->end && ascii_in_set(byte_at(ctx, q), "\"'(")) {
        uint32 close = title_close(ctx, byte_at(ctx, q), q + 1);
        if (close == NO_MATCH)
            return 0;
        q = skip_link_blanks(ctx, close + 1);
    }
    if (q >= ctx->end || byte_at(ctx, q) != ')')
        return 0;
    *after = q + 1;
    return 1;
}

// The "]" of a reference label starting at pos: 1 to LINK_LABEL_MAX bytes
// without brackets. NO_MATCH when there is no such label.
static uint32 label_close(InlineContext *ctx, uint32 pos) {
    uint32 q = pos;
    while (q < ctx->end && q - pos <= LINK_LABEL_MAX) {
        unsigned char b = byte_at(ctx, q);
        if (b == ']')
            return (q > pos && q - pos <= LINK_LABEL_MAX) ? q : NO_MATCH;
        if (b == '[')
            return NO_MATCH;
        q += (b == '\\' && q + 1 < ctx->end) ? 2 : 1;
    }
    return NO_MATCH;
}

static uint32 footnote_reference(InlineContext *ctx, uint32 pos, uint32 open, uint32 close) {
    uint16 number = ctx->find_footnote(ctx->doc, ctx->text + open + 1, close - open - 1);
    if (number == 0)
        return pos + 1;
    char digits[6];
    uint32 n = 0;
    char reversed[6];
    for (uint32 v = number; v > 0; v /= 10)
        reversed[n++] = static_cast<char>('0' + v % 10);
    for (uint32 k = 0; k < n; k++)
        digits[k] = reversed[n - 1 - k];
    flush(ctx, pos);
    report_replacement(ctx, pos, close + 1, digits, n, ctx->style | RS_LINK | RS_SUP, open,
                       close - open);
    ctx->pending = close + 1;
    return close + 1;
}

// "[" (or "![" when picture) at pos.
static uint32 bracket(InlineContext *ctx, uint32 pos, int picture) {
    if (ctx->style & RS_CODE)
        return pos + 1;
    if (!picture && in_link(ctx))
        return pos + 1;  // links do not nest
    uint32 open = pos + (picture ? 2 : 1);
    uint32 close = bracket_close(ctx, open);
    if (close == NO_MATCH)
        return pos + 1;

    if (!picture && ctx->find_footnote && byte_at(ctx, open) == '^' && close - open > 1 &&
        close - open <= FOOTNOTE_BRACKET_MAX)
        return footnote_reference(ctx, pos, open, close);

    uint32 dest = 0, dest_length = 0, after = 0;
    int found = close + 1 < ctx->end && byte_at(ctx, close + 1) == '(' &&
                inline_destination(ctx, close + 2, &dest, &dest_length, &after);
    if (!found) {
        if (!ctx->find_link_definition)
            return pos + 1;
        uint32 label = open, label_length = close - open;
        after = close + 1;
        if (close + 1 < ctx->end && byte_at(ctx, close + 1) == '[') {
            if (close + 2 < ctx->end && byte_at(ctx, close + 2) == ']') {
                after = close + 3;
            } else {
                uint32 second = label_close(ctx, close + 2);
                if (second != NO_MATCH) {
                    label = close + 2;
                    label_length = second - label;
                    after = second + 1;
                }
            }
        }
        if (label_length == 0 || label_length > LINK_LABEL_MAX)
            return pos + 1;
        if (!ctx->find_link_definition(ctx->doc, ctx->text + label, label_length, &dest,
                                       &dest_length))
            return pos + 1;
    }

    flush(ctx, pos);
    if (picture) {
        report_picture(ctx, open, close, dest, dest_length, 0);
    } else {
        InlineContext inner;
        context_init(&inner, ctx, ctx->text, open, close, ctx->style | RS_LINK);
        inner.link_start = dest;
        inner.link_length = dest_length;
        inner.in_link_text = 1;
        parse_range(&inner);
    }
    ctx->pending = after;
    return after;
}

// ---- Bare URLs and e-mail addresses ------------------------------------------------------

static uint32 bare_url(InlineContext *ctx, uint32 pos) {
    uint32 rest = ctx->end - pos, prefix;
    const char *p = ctx->text + pos;
    if (rest > 8 && memcmp(p, "https://", 8) == 0)
        prefix = 8;
    else if (rest > 7 && memcmp(p, "http://", 7) == 0)
        prefix = 7;
    else if (rest > 4 && memcmp(p, "www.", 4) == 0 && is_alnum(byte_at(ctx, pos + 4)))
        prefix = 4;
    else
        return NO_MATCH;
    uint32 q = pos + prefix, depth = 0;
    while (q < ctx->end) {
        unsigned char b = byte_at(ctx, q);
        if (ascii_is_space(b) || b == '<')
            break;
        if (b == '(') {
            depth++;
        } else if (b == ')') {
            if (depth == 0)
                break;
            depth--;
        }
        q++;
    }
    while (q > pos + prefix && ascii_in_set(byte_at(ctx, q - 1), ".,:;!?\"'*_~"))
        q--;
    if (q == pos + prefix)
        return NO_MATCH;
    flush(ctx, pos);
    report_text_linked(ctx, pos, q, ctx->style | RS_LINK, pos, q - pos);
    ctx->pending = q;
    return q;
}

static int mail_word_byte(unsigned char c) {
    return is_alnum(c) || ascii_in_set(c, "._%+-");
}

// End of the domain after the "@" at `at`, trailing "-" and "." removed;
// NO_MATCH when it is no valid domain. Remembered for the last "@", since
// every start inside one word reaches the same "@".
static uint32 mail_domain(InlineContext *ctx, uint32 at) {
    if (ctx->mail_at == at)
        return ctx->mail_domain_end;
    uint32 q = at + 1;
    while (q < ctx->end && (is_alnum(byte_at(ctx, q)) || ascii_in_set(byte_at(ctx, q), "-.")))
        q++;
    while (q > at + 1 && ascii_in_set(byte_at(ctx, q - 1), "-."))
        q--;
    uint32 result = NO_MATCH;
    uint32 dot = q;
    while (dot > at + 1 && byte_at(ctx, dot - 1) != '.')
        dot--;
    // dot is after the last "."; that "." must not be the domain's first byte.
    if (dot > at + 2) {
        uint32 letters = 0;
        for (uint32 k = dot; k < q && ascii_is_letter(byte_at(ctx, k)); k++)
            letters++;
        if (letters >= 2 && dot + letters == q)
            result = q;
    }
    ctx->mail_at = at;
    ctx->mail_domain_end = result;
    return result;
}

static uint32 bare_mail(InlineContext *ctx, uint32 pos) {
    ScanMemo *memo = &ctx->mail_word;
    uint32 word_end;
    if (memo_answers(memo, pos)) {
        word_end = memo->found;
    } else {
        word_end = pos;
        while (word_end < ctx->end && mail_word_byte(byte_at(ctx, word_end)))
            word_end++;
        memo->from = pos;
        memo->found = word_end;
    }
    if (word_end == pos || word_end >= ctx->end || byte_at(ctx, word_end) != '@')
        return NO_MATCH;
    uint32 domain_end = mail_domain(ctx, word_end);
    if (domain_end == NO_MATCH || domain_end - pos <= 3)
        return NO_MATCH;
    flush(ctx, pos);
    report_text_linked(ctx, pos, domain_end, ctx->style | RS_LINK, pos, domain_end - pos);
    ctx->pending = domain_end;
    return domain_end;
}

static uint32 bare_link(InlineContext *ctx, uint32 pos) {
    if (in_link(ctx) || (ctx->style & RS_CODE))
        return pos + 1;
    unsigned char c = byte_at(ctx, pos);
    unsigned char prev = pos > ctx->start ? byte_at(ctx, pos - 1) : ' ';
    int at_start = pos == ctx->start || pos == ctx->line_start;
    // Mostly a letter or digit comes before, which never starts an address.
    int url_start = at_start || (!ascii_is_alnum(prev) && ascii_in_set(prev, " \t\n(*_~"));
    if (url_start && (c == 'h' || c == 'w')) {
        uint32 next = bare_url(ctx, pos);
        if (next != NO_MATCH)
            return next;
    }
    if ((url_start || prev == '<') && mail_word_byte(c) &&
        next_byte(ctx, MEMO_AT, '@', pos) != NO_MATCH) {
        uint32 next = bare_mail(ctx, pos);
        if (next != NO_MATCH)
            return next;
    }
    return pos + 1;
}

// ---- The walk ---------------------------------------------------------------------------

// Classes of bytes for the walk's run of plain text: the bytes parse_range
// handles by themselves, and ASCII letters and digits, after which no address
// starts.
constexpr uint8 WALK_OWN = 1;
constexpr uint8 WALK_ALNUM = 2;
struct ByteClasses {
    uint8 of[256];
};
constexpr ByteClasses walk_classes(const char *own) {
    ByteClasses classes{};
    for (; *own; own++)
        classes.of[static_cast<unsigned char>(*own)] = WALK_OWN;
    for (int c = 0; c < 128; c++)
        if (ascii_is_alnum(c))
            classes.of[c] = WALK_ALNUM;
    return classes;
}
constexpr ByteClasses WALK_CLASSES = walk_classes("\n\\`*_~&:<[!");

// The end of the plain run from pos: the next byte the walk handles itself,
// the line's start, or a byte after one that is not a letter or digit.
static uint32 plain_run_end(const InlineContext *ctx, uint32 pos) {
    const unsigned char *text = reinterpret_cast<const unsigned char *>(ctx->text);
    const uint32 end = ctx->end;
    const uint32 line_start = ctx->line_start;
    if (pos >= end || pos == line_start)
        return pos;
    uint8 prev = WALK_CLASSES.of[text[pos - 1]];
    while (pos < end && (prev & WALK_ALNUM) && pos != line_start) {
        uint8 cls = WALK_CLASSES.of[text[pos]];
        if (cls & WALK_OWN)
            break;
        prev = cls;
        pos++;
    }
    return pos;
}

static void parse_range(InlineContext *ctx) {
    uint32 pos = ctx->start;
    while (pos < ctx->end) {
        unsigned char c = byte_at(ctx, pos);
        switch (c) {
        case '\n':
            pos = line_end(ctx, pos);
            break;
        case '\\':
            if (pos + 1 < ctx->end && is_punct(byte_at(ctx, pos + 1))) {
                flush(ctx, pos);
                ctx->pending = pos + 1;
                ctx->escaped = pos + 1;
                pos += 2;
            } else {
                pos++;
            }
            break;
        case '`':
            pos = code_span(ctx, pos);
            break;
        case '*':
        case '_':
        case '~':
            pos = emphasis(ctx, pos);
            break;
        case '&':
            pos = entity(ctx, pos);
            break;
        case ':':
            pos = shortcode(ctx, pos);
            break;
        case '<':
            pos = angle(ctx, pos);
            break;
        case '[':
            pos = bracket(ctx, pos, 0);
            break;
        case '!':
            if (pos + 1 < ctx->end && byte_at(ctx, pos + 1) == '[')
                pos = bracket(ctx, pos, 1);
            else
                pos++;
            break;
        default:
            pos = plain_run_end(ctx, bare_link(ctx, pos));
            break;
        }
    }
    flush(ctx, ctx->end);
}

void parse_inline(const InlineParser *parser, const char *text, uint32 start, uint32 end,
                  uint16 style, int quote_depth) {
    if (!text || !parser->sink || start >= end)
        return;
    InlineContext ctx;
    context_init(&ctx, nullptr, text, start, end, style);
    ctx.quote_depth = quote_depth;
    ctx.sink = parser->sink;
    ctx.sink_data = parser->sink_data;
    ctx.find_link_definition = parser->find_link_definition;
    ctx.doc = parser->doc;
    ctx.find_footnote = parser->find_footnote;
    parse_range(&ctx);
}

// ---- Attributes ---------------------------------------------------------------------------

int find_attribute(const char *tag, uint32 length, const char *name, uint32 *value_offset,
                   uint32 *value_length) {
    if (!tag || !name)
        return 0;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(tag);
    uint32 q = 0;
    if (length > 0 && t[0] == '<') {
        q = 1;
        if (q < length && t[q] == '/')
            q++;
        while (q < length && (ascii_is_alnum(t[q]) || t[q] == '-'))
            q++;
    }
    while (q < length) {
        while (q < length && (ascii_is_space(t[q]) || t[q] == '/'))
            q++;
        if (q >= length || t[q] == '>')
            break;
        uint32 attr = q;
        while (q < length && !ascii_is_space(t[q]) && t[q] != '=' && t[q] != '>' && t[q] != '/')
            q++;
        uint32 attr_end = q;
        if (attr_end == attr) {
            q++;  // a stray "=" or quote
            continue;
        }
        while (q < length && ascii_is_space(t[q]))
            q++;
        if (q >= length || t[q] != '=')
            continue;  // an attribute without a value
        q++;
        while (q < length && ascii_is_space(t[q]))
            q++;
        uint32 value, value_end;
        if (q < length && (t[q] == '"' || t[q] == '\'')) {
            unsigned char quote = t[q];
            value = q + 1;
            value_end = value;
            while (value_end < length && t[value_end] != quote)
                value_end++;
            if (value_end >= length)
                return 0;  // unclosed quote
            q = value_end + 1;
        } else {
            value = q;
            while (q < length && !ascii_is_space(t[q]) && t[q] != '>')
                q++;
            value_end = q;
        }
        if (equals_nocase(tag + attr, attr_end - attr, name)) {
            if (value_offset)
                *value_offset = value;
            if (value_length)
                *value_length = value_end - value;
            return 1;
        }
    }
    return 0;
}
