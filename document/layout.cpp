// Paragraph layout: spans to words, words to line fragments, fragments to the
// runs of ROW_TEXT rows; pictures inline or as rows of block pictures.
#include "document/layout.h"

#include <cstring>

#include "document/bidi.h"
#include "document/builder.h"
#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "text/ascii.h"
#include "text/clamp.h"
#include "text/utf8.h"

namespace {

const int32 PICTURE_GAP = 4;  // between block pictures on one row

// Offsets in a span mean nothing without this choice: spans marked RUN_SOURCE_EXTRA index
// doc->extra_text, the others index the paragraph's text. Fetch the pointer again after anything
// is appended to extra_text, since its buffer may have moved.
const char *span_source(const Document *doc, const char *text, const Run *span) {
    return span->source == RUN_SOURCE_EXTRA ? doc->extra_text.data : text;
}


// ---- Words --------------------------------------------------------------------

bool push_piece(Document *doc, uint32 span, int32 fine) {
    Piece *p = doc_array_next(doc, &doc->context->pieces, &doc->context->piece_capacity, doc->context->piece_count);
    if (!p)
        return false;
    p->span = span;
    p->fine = fine;
    doc->context->piece_count++;
    return true;
}

// A new word of one piece (already pushed, the last one) after the blank
// pieces from blank_piece on.
bool push_word(Document *doc, uint32 span, uint32 start, uint32 end, uint32 blank_piece,
               int16 hard_break) {
    Word *w = doc_array_next(doc, &doc->context->words, &doc->context->word_capacity, doc->context->word_count);
    if (!w)
        return false;
    w->first_span = span;
    w->last_span = span;
    w->start = start;
    w->end = end;
    w->blank_piece = blank_piece;
    w->end_piece = doc->context->piece_count;
    // A hard break has no piece of its own, so its piece range is empty. For an ordinary word the
    // piece just pushed is the first one, and the pieces from blank_piece up to it are the blank
    // in front.
    w->first_piece = hard_break ? w->end_piece : w->end_piece - 1;
    w->hard_break = hard_break;
    doc->context->word_count++;
    return true;
}

// The last word goes on with the piece just pushed.
void extend_word(Document *doc, uint32 span, uint32 end) {
    // Needs an existing last word whose end is directly followed by the new piece. measure_words
    // keeps to this by calling it only while its open flag is set.
    Word *w = &doc->context->words[doc->context->word_count - 1];
    w->last_span = span;
    w->end = end;
    w->end_piece = doc->context->piece_count;
}

// ---- Line widths -----------------------------------------------------------------

// The width of a line as its runs will be placed: one run per span, each as
// wide as its rounded text (or picture) plus its box.
struct LineWidth {
    int64 closed;  // whole pixels of the runs before the open one
    int64 fine;    // the open run's text so far
    uint32 span;   // the open run's span
    bool open;

    // Reads the open run's span, so it is meaningful only while open is set. Pictures get no box,
    // whatever their style bits say.
    int32 box(const Document *doc) const {
        const Run *sp = &doc->context->spans[span];
        return sp->image ? 0 : run_box_extra(sp->style);
    }
    // Consecutive pieces of one span add up in fine units and are converted to pixels once,
    // because they end up in a single run. Converting each word separately would let rounding
    // differences pile up against the painted width.
    void add(const Document *doc, const Piece &p) {
        if (open && span == p.span) {
            fine += p.fine;
            return;
        }
        // A change of span closes the open run: its fine sum becomes whole pixels, its box is
        // added, and later pieces can no longer alter it.
        if (open)
            closed += fontset_width_of(fine) + box(doc);
        open = true;
        span = p.span;
        fine = p.fine;
    }
    void add(const Document *doc, uint32 from, uint32 to) {
        for (uint32 i = from; i < to && i < doc->context->piece_count; i++)
            add(doc, doc->context->pieces[i]);
    }
    // Leaves the state as it is, so a line can be asked for its width after each word and still
    // grow.
    int64 total(const Document *doc) const {
        return open ? closed + fontset_width_of(fine) + box(doc) : closed;
    }
};

// ---- Lines --------------------------------------------------------------------

struct LineMaker {
    Document *doc;
    int32 limit;       // width of the current line
    int32 next_limit;  // width of the lines after it
    LineFragment f;
    LineWidth lw;
    bool open;
    uint8 after_break;  // the next line starts after a hard line break

    // Opens a line with no width yet. The after_break mark is handed to this line and cleared at
    // once, so only the first line after a hard break carries it.
    void start(uint32 span, uint32 at) {
        f.first_span = f.last_span = span;
        f.start = f.end = at;
        f.width = 0;
        f.after_break = after_break;
        after_break = 0;
        lw = LineWidth{};
        open = true;
    }
    // Accepts a width tried out beforehand, together with the new end of the line. Callers work on
    // a copy of lw and call this only once the copy is settled, so a rejected attempt leaves the
    // line as it was.
    void take(const LineWidth &to, uint32 span, uint32 end) {
        lw = to;
        f.last_span = span;
        f.end = end;
        int64 w = lw.total(doc);
        // The cap keeps the value within int32 and leaves headroom for the later subtraction from
        // the available width.
        f.width = w > 0x3FFFFFFF ? 0x3FFFFFFF : (int32)w;
    }
    void emit() {
        LineFragment *slot = doc_array_next(doc, &doc->context->fragments,
            &doc->context->fragment_capacity, doc->context->fragment_count);
        // Without room for another fragment this line is dropped, but the line is still closed
        // below so that the caller can go on.
        if (slot) {
            *slot = f;
            doc->context->fragment_count++;
        }
        open = false;
        // The first line may have its own width; from the second line on the limit is next_limit.
        limit = next_limit;
    }
    // A word wider than a line: cut between characters, pictures kept whole.
    void cut(const Word &w, const char *text, uint32 paragraph) {
        // break_lines calls this with no line open. The last part is left open on return, so the
        // next word can still join it if it fits.
        start(w.first_span, w.start);
        for (uint32 s = w.first_span; s <= w.last_span; s++) {
            const Run *sp = &doc->context->spans[s];
            if (sp->source == RUN_SOURCE_BREAK)
                continue;
            uint32 a = s == w.first_span ? w.start : sp->start;
            uint32 b = s == w.last_span ? w.end : sp->end;
            if (sp->image) {
                // Piece widths are in 64ths of a pixel, hence the factor; image is a placement
                // number counted from 1, hence the minus one.
                Piece picture{s, doc->images[sp->image - 1].width * 64};
                LineWidth t = lw;
                t.add(doc, picture);
                // The width test keeps at least one item on each line: a picture wider than the
                // limit stays alone on its line instead of causing endless empty ones.
                if (f.width > 0 && t.total(doc) > limit) {
                    emit();
                    start(s, a);
                    t = LineWidth{};
                    t.add(doc, picture);
                }
                take(t, s, b);
                continue;
            }
            // The span's part on this line from `from`, measured whole, as painted.
            const char *src = span_source(doc, text, sp);
            uint32 style = run_face_style(paragraph, sp->style);
            // The width of the line without this span's part. Each trial starts again from it,
            // because the text from `from` is measured anew as a whole; adding to lw instead would
            // count the earlier characters twice.
            LineWidth before = lw;
            uint32 from = a;
            for (uint32 c = a; c < b;) {
                uint32 n = utf8_skip_char(src, c, b);
                LineWidth t = before;
                t.add(doc, Piece{s, fontset_measure_fine(doc->fonts, src + from, n - from, style)});
                // With a limit of 100 and characters 30 wide, the trials give 30, 60, 90 and 120.
                // The fourth fails, so the line is emitted at 90 and the fourth character opens
                // the next one. A single character wider than the limit is still taken, which
                // guarantees progress.
                if (f.width > 0 && t.total(doc) > limit) {
                    emit();
                    start(s, c);
                    before = LineWidth{};
                    from = c;
                    t = LineWidth{};
                    t.add(doc, Piece{s, fontset_measure_fine(doc->fonts, src + c, n - c, style)});
                }
                take(t, s, n);
                c = n;
            }
        }
    }
};

// ---- Pictures -------------------------------------------------------------------

bool picture_url(const Document *doc, const Run *span, const char **url, uint32 *length) {
    // Link numbers count from 1 and 0 means none. For a picture span the link holds the source
    // URL, given back as a pointer into the owning message's text with a length, not as a
    // terminated string.
    if (!span->link || span->link > doc->link_count)
        return false;
    const LinkTarget *t = &doc->links[span->link - 1];
    if (!t->message || !t->message->text.data)
        return false;
    *url = t->message->text.data + t->offset;
    *length = t->length;
    return true;
}

// Every span a picture, a hard break or blank text, and at least one picture.
bool only_pictures(const Document *doc, const char *text) {
    bool any = false;
    for (uint32 i = 0; i < doc->context->span_count; i++) {
        const Run *sp = &doc->context->spans[i];
        if (sp->style & RS_IMAGE) {
            any = true;
            continue;
        }
        // Hard breaks are allowed between the pictures but have no effect on the rows:
        // block_pictures skips them and wraps by width alone.
        if (sp->source == RUN_SOURCE_BREAK)
            continue;
        const char *src = span_source(doc, text, sp);
        for (uint32 p = sp->start; p < sp->end; p++)
            if (!ascii_is_space(src[p]))
                return false;
    }
    return any;
}

// A row taller than one unit is followed by height - 1 ROW_CONT rows, each storing in back its
// distance to the first. A height of 3 gives rows with back 1 and 2. The first row must be the
// newest one and have its quote depth and bar colour set, as they are copied from it.
void push_cont_rows(Document *doc, Message *message, uint32 row_index) {
    // Taken by value, and the height is written back by index, because push_row can move the row
    // array.
    Row r = doc->rows[row_index];
    uint32 made = 0;
    for (uint32 b = 1; b < r.height; b++) {
        Row *c = push_row(doc, message, r.text_start, 0, ROW_CONT);
        if (!c)
            break;
        c->back = (uint8)b;
        c->quote_depth = r.quote_depth;
        c->bar_colour = r.bar_colour;
        made++;
    }
    // If rows ran out, the height shrinks to the number of rows that really exist, so the height
    // and the continuation rows still agree.
    doc->rows[row_index].height = (uint8)(1 + made);
}

// State of the row being filled. Its pictures are the placements from first up to
// doc->image_count, so nothing else may add placements while it is open.
struct PictureRow {
    uint32 first;  // first placement of the open row
    int32 x;       // next x on the row
    int32 tallest;
};

void close_picture_row(Document *doc, Message *message, uint32 start, const BlockFrame *frame,
                       int32 available, PictureRow *pr) {
    // An empty row is not an error; it simply produces nothing.
    uint32 n = doc->image_count - pr->first;
    if (n == 0)
        return;
    // x already includes the gap after the last picture, so the gap is added back. With 300
    // available and pictures 140 and 150 wide, x is 298: right alignment shifts by 300 - 298 + 4 =
    // 6, so the last picture ends at 300, and centring shifts by 3.
    int32 shift = 0;
    if (frame->alignment == ALIGN_CENTRE)
        shift = (available - pr->x + PICTURE_GAP) / 2;
    else if (frame->alignment == ALIGN_RIGHT)
        shift = available - pr->x + PICTURE_GAP;
    if (shift > 0)
        for (uint32 i = pr->first; i < doc->image_count; i++) {
            int32 x = doc->images[i].x + shift;
            doc->images[i].x = (uint16)(x > 0xFFFF ? 0xFFFF : x);
        }
    int32 lh = fontset_line_height(doc->fonts);
    // Rounds the tallest picture plus 4 pixels up to whole lines: with a line height of 20 and a
    // picture of 50, (20 + 50 + 3) / 20 gives 3.
    int32 height = (lh + pr->tallest + 3) / lh;
    if (height > ROW_HEIGHT_MAX)
        height = ROW_HEIGHT_MAX;
    if (height < 1)
        height = 1;
    Row *row = push_row(doc, message, start, 0, ROW_IMAGES);
    if (row) {
        row->pictures.first = (uint16)pr->first;
        row->pictures.count = (uint16)n;
        row->height = (uint8)height;
        row->indent = frame->indent;
        row->quote_depth = frame->quote_depth;
        row->bar_colour = frame->bar_colour;
        push_cont_rows(doc, message, doc->row_count - 1);
    }
    // The next row starts empty behind the placements just used, even when no row could be pushed
    // for them.
    pr->first = doc->image_count;
    pr->x = 0;
    pr->tallest = 0;
}

// Rows of block pictures; false (everything undone) when a picture is missing.
bool block_pictures(Document *doc, Message *message, uint32 start, const BlockFrame *frame) {
    int32 available = doc_content_width(doc) - frame->indent;
    if (available < 1)
        available = 1;
    // Marks to return to if a picture fails halfway, since rows and placements may already have
    // been added by then.
    uint32 rows = doc->row_count, runs = doc->run_count, links = doc->link_count;
    uint32 images = doc->image_count, tables = doc->table_count, extra = doc->extra_text.len;
    int32 cap = BLOCK_PICTURE_MAX_LINES * fontset_line_height(doc->fonts);
    PictureRow pr{doc->image_count, 0, 0};
    bool ok = true;
    for (uint32 i = 0; i < doc->context->span_count && ok; i++) {
        Run sp = doc->context->spans[i];
        if (!(sp.style & RS_IMAGE))
            continue;
        const char *url;
        uint32 url_length;
        void *picture = nullptr;
        int32 w = 0, h = 0;
        // The order matters: the URL is set only if picture_url succeeds, and the size is examined
        // only after the provider has answered. One picture without a usable size, or a full
        // placement table, ends the attempt for the whole paragraph.
        ok = picture_url(doc, &sp, &url, &url_length) &&
             doc->image_provider(doc->image_provider_data, url, url_length, available,
                                 sp.x >= 0 ? sp.x : 0, &picture, &w, &h) &&
             picture && w > 0 && h > 0 && doc->image_count < IMAGE_PLACEMENT_MAX;
        if (!ok)
            break;
        if (h > cap)
            h = cap;
        // This has to come before the new placement is counted, because closing takes all
        // placements since first. A picture wider than the space still gets in when the row is
        // empty.
        if (pr.x > 0 && pr.x + w > available)
            close_picture_row(doc, message, start, frame, available, &pr);
        ImagePlacement *p = doc_array_next(doc, &doc->images,
            &doc->image_capacity, doc->image_count);
        if (!p) {
            ok = false;
            break;
        }
        p->picture = picture;
        p->width = w;
        p->height = h;
        p->x = (uint16)(pr.x > 0xFFFF ? 0xFFFF : pr.x);
        // The span's own link is the picture's source, so what the placement carries is the link
        // around the picture.
        p->link = sp.outer_link;
        doc->image_count++;
        pr.x += w + PICTURE_GAP;
        if (h > pr.tallest)
            pr.tallest = h;
    }
    // Rewinding the counts discards the partial rows, and layout_paragraph then lays the same
    // spans out as inline pictures and text.
    if (!ok) {
        doc->row_count = rows;
        doc->run_count = runs;
        doc->link_count = links;
        doc->image_count = images;
        doc->table_count = tables;
        strbuf_truncate(&doc->extra_text, extra);
        return false;
    }
    close_picture_row(doc, message, start, frame, available, &pr);
    return true;
}

// Gives each picture span it can resolve a placement and stores its number in the span. It must
// run before measure_words, which treats a span as a picture only when that number is set; a span
// without one is measured as its text, the alternative text.
void place_inline_pictures(Document *doc, int32 available) {
    int32 cap = INLINE_PICTURE_MAX_LINES * fontset_line_height(doc->fonts);
    for (uint32 i = 0; i < doc->context->span_count; i++) {
        Run *sp = &doc->context->spans[i];
        const char *url;
        uint32 url_length;
        if (!(sp->style & RS_IMAGE) || sp->image || !picture_url(doc, sp, &url, &url_length))
            continue;
        void *picture = nullptr;
        int32 w = 0, h = 0;
        if (!doc->image_provider(doc->image_provider_data, url, url_length, available,
                                 sp->x >= 0 ? sp->x : 0, &picture, &w, &h) ||
            !picture || w <= 0 || h <= 0 || doc->image_count >= IMAGE_PLACEMENT_MAX)
            continue;
        ImagePlacement *p = doc_array_next(doc, &doc->images,
            &doc->image_capacity, doc->image_count);
        if (!p)
            continue;
        p->picture = picture;
        p->width = w;
        // Only the height is limited here; the width stays as the provider gave it and is what the
        // line is measured with.
        p->height = h > cap ? cap : h;
        p->x = 0;
        p->link = 0;
        doc->image_count++;
        // Stored after the count was raised, so the first placement is number 1 and 0 keeps
        // meaning no picture.
        sp->image = (uint16)doc->image_count;
    }
}

// ---- Pending prefix and suffix ----------------------------------------------------

void add_extra_span(Document *doc, const char *text, uint16 style, uint16 link, bool in_front) {
    // Copies the text into extra_text and adds a span over the copy, at the front or the back. If
    // memory runs out the span is left out and the paragraph goes on without it.
    uint32 n = (uint32)strlen(text);
    uint32 at = doc->extra_text.len;
    if (!doc_append_extra(doc, text, n))
        return;
    Run *slot = doc_array_next(doc, &doc->context->spans, &doc->context->span_capacity, doc->context->span_count);
    if (!slot)
        return;
    Run run;
    memset(&run, 0, sizeof run);
    run.start = at;
    run.end = at + n;
    run.x = -1;
    run.style = style;
    run.link = link;
    run.source = RUN_SOURCE_EXTRA;
    if (in_front) {
        // Room for one more span was secured just above, so the shift stays inside the array. It
        // changes the index of every span, so it has to happen before words and pieces record
        // those indexes.
        memmove(doc->context->spans + 1, doc->context->spans, doc->context->span_count * sizeof(Run));
        doc->context->spans[0] = run;
    } else {
        *slot = run;
    }
    doc->context->span_count++;
}

}  // namespace

// ---- Words and lines ----------------------------------------------------------------

void measure_words(Document *doc, const char *text, uint32 first_span, uint32 paragraph) {
    // Cuts the spans into alternating blank and non-blank pieces and groups them into words. A
    // word stays open across span borders, so "un" followed by a bold "do" is one word of two
    // pieces; only a blank or a hard break ends it. Words and pieces are appended, so several
    // ranges can be measured one after another.
    bool open = false;
    uint32 blank = doc->context->piece_count;  // first piece of the blank before the next word
    for (uint32 i = first_span; i < doc->context->span_count; i++) {
        const Run *sp = &doc->context->spans[i];
        if (sp->source == RUN_SOURCE_BREAK) {
            // The word's blank starts at the current piece count, so blanks before a hard break
            // belong to no word and add no width.
            push_word(doc, i, 0, 0, doc->context->piece_count, 1);
            open = false;
            blank = doc->context->piece_count;
            continue;
        }
        if (sp->image) {
            int32 w = doc->images[sp->image - 1].width;
            if (!push_piece(doc, i, w * 64))
                continue;
            // A picture directly after text, with no blank between, sticks to that word and cannot
            // be separated from it by ordinary wrapping.
            if (open)
                extend_word(doc, i, sp->end);
            else
                open = push_word(doc, i, sp->start, sp->end, blank, 0);
            blank = doc->context->piece_count;
            continue;
        }
        const char *src = span_source(doc, text, sp);
        if (!src)
            continue;
        FineMeasure measure =
            fontset_fine_measure(doc->fonts, run_face_style(paragraph, sp->style));
        int32 space_fine = -1;  // of one " ", measured once per span
        const uint32 span_end = sp->end;
        for (uint32 p = sp->start; p < span_end;) {
            bool space = ascii_is_space(src[p]);
            uint32 q = p + 1;
            bool plain = src[p] == ' ';  // blanks that are only " " measure as that many " "
            if (space) {
                for (; q < span_end && ascii_is_space(src[q]); q++)
                    plain = plain && src[q] == ' ';
            } else {
                for (; q < span_end; q++) {
                    // The unsigned type matters: as a signed char, bytes of 0x80 and up would be
                    // negative and pass the cheap test that spares ordinary characters the call.
                    unsigned char c = (unsigned char)src[q];
                    if (c <= ' ' && ascii_is_space(c))
                        break;
                }
            }
            int32 fine;
            if (space && plain) {
                if (space_fine < 0)
                    space_fine = fontset_fine_measure_run(measure, " ", 1);
                // Three blanks at 256 units each make 768 without another measurement. The product
                // is formed in 64 bits and clamped, so a very long blank cannot overflow.
                fine = (int32)clamp32((int64)space_fine * (q - p));
            } else {
                fine = fontset_fine_measure_run(measure, src + p, q - p);
            }
            if (!push_piece(doc, i, fine)) {
                p = q;
                continue;
            }
            if (space)
                open = false;
            else if (open)
                extend_word(doc, i, q);
            else
                open = push_word(doc, i, p, q, blank, 0);
            // Blank pieces do not move the mark, so blanks from several neighbouring spans all
            // collect in front of the next word.
            if (!space)
                blank = doc->context->piece_count;
            p = q;
        }
    }
}

// Width of the words set on one line. The blank before the first word is left out, as it is at the
// start of a line in break_lines; hard breaks add nothing and do not split the sum.
int32 words_line_width(const Document *doc, uint32 first_word, uint32 end_word) {
    LineWidth lw{};
    for (uint32 i = first_word; i < end_word; i++) {
        const Word &w = doc->context->words[i];
        if (!w.hard_break)
            lw.add(doc, i == first_word ? w.first_piece : w.blank_piece, w.end_piece);
    }
    int64 total = lw.total(doc);
    return total > 0x3FFFFFFF ? 0x3FFFFFFF : (int32)total;
}

// Greedy filling: each word joins the open line if its blank and its pieces fit, otherwise it
// starts a new line. The blank at a line change is in neither fragment. Fragments are appended to
// those already in the context.
void break_lines(Document *doc, const char *text, uint32 first_word, uint32 end_word,
                 int32 first_width, int32 width, uint32 paragraph) {
    LineMaker lm;
    memset(&lm, 0, sizeof lm);
    lm.doc = doc;
    lm.limit = first_width;
    lm.next_limit = width;
    for (uint32 i = first_word; i < end_word; i++) {
        Word w = doc->context->words[i];
        if (w.hard_break) {
            // A break with no line open, such as the second of two in a row, gets an empty line of
            // its own. Its fragment names just the break span, which commit_fragment turns into no
            // runs.
            if (!lm.open)
                lm.start(w.first_span, 0);
            lm.emit();
            // Merely remembered: a break at the very end of the range does not open another line.
            lm.after_break = 1;
            continue;
        }
        if (lm.open) {
            LineWidth t = lm.lw;
            t.add(doc, w.blank_piece, w.end_piece);
            if (t.total(doc) <= lm.limit) {
                lm.take(t, w.last_span, w.end);
                continue;
            }
            lm.emit();
        }
        // Measured without the leading blank, and against the limit that emit may just have
        // changed.
        LineWidth alone{};
        alone.add(doc, w.first_piece, w.end_piece);
        if (alone.total(doc) <= lm.limit) {
            lm.start(w.first_span, w.start);
            lm.take(alone, w.last_span, w.end);
        } else {
            lm.cut(w, text, paragraph);
        }
    }
    if (lm.open)
        lm.emit();
}

// Copies a fragment's part of each span into doc->runs and returns how many runs were made. Hard
// breaks and empty ranges give none, and text beyond ROW_RUN_MAX runs is left out of the row.
uint32 commit_fragment(Document *doc, const LineFragment *fragment, int16 x) {
    uint32 n = 0;
    for (uint32 s = fragment->first_span; s <= fragment->last_span && s < doc->context->span_count; s++) {
        const Run *sp = &doc->context->spans[s];
        if (sp->source == RUN_SOURCE_BREAK)
            continue;
        uint32 a = s == fragment->first_span ? fragment->start : sp->start;
        uint32 b = s == fragment->last_span ? fragment->end : sp->end;
        if (a >= b)
            continue;
        if (n >= ROW_RUN_MAX)
            break;
        Run *run = doc_array_next(doc, &doc->runs, &doc->run_capacity, doc->run_count);
        if (!run)
            break;
        *run = *sp;
        // Only the first and last span are trimmed to the line; those in between go in whole, with
        // their style, link and picture number.
        run->start = a;
        run->end = b;
        run->x = n == 0 ? x : -1;
        doc->run_count++;
        n++;
    }
    return n;
}

// ---- Paragraphs ------------------------------------------------------------------------

int layout_paragraph(Document *doc, const ParagraphLayout *pl) {
    // Returns 1 when the paragraph was laid out and 0 when there was nothing to show. The scratch
    // arrays in doc->context are reused for each paragraph, so their contents last only until the
    // next call.
    Message *message = pl->message;
    const char *text = pl->text;
    uint32 start = pl->start, end = pl->end;
    const BlockFrame *frame = &pl->frame;
    int level = pl->level;
    uint8 flags = pl->flags;
    doc->context->word_count = 0;
    doc->context->piece_count = 0;
    doc->context->fragment_count = 0;
    doc->context->span_count = 0;
    // The prefix and suffix text is appended to extra_text behind this mark, which tells the bidi
    // step where the paragraph's own extra text begins.
    uint32 extra_from = doc->extra_text.len;
    if (end > start)
        parse_spans(doc, message, text, start, end, frame->quote_depth);
    uint16 heading_bold = level > 0 ? RS_BOLD : 0;
    for (uint32 i = 0; i < doc->context->span_count; i++)
        doc->context->spans[i].style |= heading_bold;
    if (pl->prefix)
        add_extra_span(doc, pl->prefix, heading_bold, 0, true);
    // Runs between prefix and suffix on purpose of order: the prefix takes the paragraph's link
    // like the rest, while the suffix added afterwards keeps its own suffix_link.
    if (pl->link)
        for (uint32 i = 0; i < doc->context->span_count; i++)
            doc->context->spans[i].link = pl->link;
    if (pl->suffix)
        add_extra_span(doc, pl->suffix, (uint16)(RS_LINK | heading_bold), pl->suffix_link, false);

    // Done once the span list is complete, so that prefix and suffix take part in the direction
    // too.
    bool rtl = bidi_assign_levels(doc, text, start, end, extra_from, 0) != 0;
    bool list_item = (flags & RF_MARKER) != 0;
    int32 available = doc_content_width(doc) - frame->indent;
    if (available < CONTENT_WIDTH_MIN)
        available = CONTENT_WIDTH_MIN;
    uint32 paragraph = paragraph_style(doc, level);

    // Only plain paragraphs qualify: headings and list items keep their pictures inline, as do
    // paragraphs for which block_pictures fails.
    if (doc->image_provider && level == 0 && !list_item && only_pictures(doc, text) &&
        block_pictures(doc, message, start, frame))
        return 1;
    if (doc->image_provider)
        place_inline_pictures(doc, available);

    measure_words(doc, text, 0, paragraph);
    // A list item without words still goes on, because its first row has to carry the marker.
    if (doc->context->word_count == 0 && !list_item)
        return 0;
    break_lines(doc, text, 0, doc->context->word_count, available, available, paragraph);
    if (doc->context->fragment_count == 0) {
        LineFragment *f = doc_array_next(doc, &doc->context->fragments, &doc->context->fragment_capacity, 0);
        if (f) {
            memset(f, 0, sizeof *f);
            f->first_span = 1;  // past last_span: an empty line
            doc->context->fragment_count = 1;
        }
    }

    int32 lh = fontset_line_height(doc->fonts);
    int32 heading_rows = fontset_heading_rows(doc->fonts, level);
    for (uint32 k = 0; k < doc->context->fragment_count; k++) {
        LineFragment frag = doc->context->fragments[k];
        uint32 first_run = doc->run_count;
        uint32 n = commit_fragment(doc, &frag, -1);
        Row *row = push_row(doc, message, n ? doc->runs[first_run].start : start, 0, ROW_TEXT);
        if (!row) {
            // Without a row the runs would belong to nothing, so they are taken back.
            doc->run_count = first_run;
            continue;
        }
        row->runs.first = first_run;
        row->runs.count = (uint16)n;
        uint8 row_flags = RF_RICH;
        int32 tallest = 0;
        for (uint32 r = first_run; r < first_run + n; r++) {
            uint16 image = doc->runs[r].image;
            if (!image)
                continue;
            row_flags |= RF_TALL;
            if (doc->images[image - 1].height > tallest)
                tallest = doc->images[image - 1].height;
        }
        int32 height = heading_rows;
        if (tallest > lh) {
            // The height beyond the baseline is rounded up to whole lines and one line is added:
            // with a line height of 20, a baseline of 15 and a picture of 50, (50 - 15 + 2 + 19) /
            // 20 is 2, so the row becomes 3 high. A taller heading height is kept.
            int32 k2 = (tallest - doc->fonts->baseline + 2 + lh - 1) / lh;
            if (k2 >= height)
                height = k2 + 1;
        }
        if (height > ROW_HEIGHT_MAX)
            height = ROW_HEIGHT_MAX;
        if (height < 1)
            height = 1;
        int32 indent = frame->indent;
        // available already excludes the frame's indent. With content 500, indent 40 and a line of
        // 200, room is 260: centring gives 40 + 130 = 170, right alignment 300, and right-to-left
        // text 260, which leaves the 40 free on the right. Centring wins over the text direction.
        int32 room = available - frag.width;
        if (room > 0 && frame->alignment == ALIGN_CENTRE)
            indent += room / 2;
        else if (rtl)
            indent = room > 0 ? room : 0;  // the frame's inset is on the right
        else if (room > 0 && frame->alignment == ALIGN_RIGHT)
            indent += room;
        row->height = (uint8)height;
        row->quote_depth = frame->quote_depth;
        row->bar_colour = frame->bar_colour;
        row->heading_level = (uint8)level;
        row->indent = (int16)clamp16(indent);
        row->width = (int16)clamp16(frag.width);
        // Number, marker and the caller's flags go on the first line only; wrapped lines must not
        // show the marker again.
        if (k == 0) {
            row->list_number = pl->list_number;
            row->marker_x = pl->marker_x;
            row->list_level = pl->list_level;
            row_flags |= flags;
        }
        row->flags = row_flags;
        row->line_flags = (uint8)((frag.after_break ? LF_AFTER_BREAK : 0) | (rtl ? LF_RTL : 0));
        // Last, because it copies fields set above and its pushes can leave the row pointer stale.
        push_cont_rows(doc, message, doc->row_count - 1);
    }
    return 1;
}
