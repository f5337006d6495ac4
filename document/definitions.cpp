// Link reference definitions and footnotes of one message: the pre-scans that
// collect them, the label lookups the inline parser calls, and the span sink
// (add_span) that turns the parser's events into the document's spans.
#include "document/builder.h"
#include "document/definitions.h"
#include "document/inline.h"

#include <cstring>

#include "exec/exec.h"
#include "text/ascii.h"

namespace {

// The low 31 bits hold index + 1, so no entry equals 0, the mark of an empty slot: link definition
// 0 is stored as 1, footnote 0 as 0x80000001.
const uint32 FOOTNOTE_SLOT = 0x80000000u;  // label slot entry of a footnote
const uint32 MIN_LABEL_SLOTS = 16;
// Footnote numbers are 16-bit and 0 means not yet referenced; stopping here keeps the counter from
// wrapping round to 0.
const uint16 FOOTNOTE_NUMBER_MAX = 0xFFFF;
const char IMAGE_WORD[] = "image";
const int16 PICTURE_WIDTH_MAX = 32766;


// Walks a label as compared: ASCII letters lowered, each whitespace run one space.
struct LabelReader {
    const char *p;
    const char *e;

    int next() {
        if (p >= e)
            return -1;
        if (ascii_is_space(*p)) {
            while (p < e && ascii_is_space(*p))
                p++;
            return ' ';
        }
        // The cast keeps bytes from 0x80 up in 128 to 255, so none is taken for the -1 that ends
        // the label.
        return (uint8)ascii_lower(*p++);
    }
};

// FNV-1a over the label as LabelReader gives it, so labels that labels_equal accepts also hash
// alike: "Foo  Bar" and "foo bar" start at the same slot.
uint32 label_hash(const char *label, uint32 length) {
    LabelReader r{label, label + length};
    uint32 h = 2166136261u;
    for (int c; (c = r.next()) >= 0;) {
        h ^= (uint32)c;
        h *= 16777619u;
    }
    return h;
}

// Both readers advance in step, and a label that ends first yields -1 against a character.
// Whitespace at the ends is not trimmed: " a" and "a" differ.
bool labels_equal(const char *a, uint32 alen, const char *b, uint32 blen) {
    LabelReader ra{a, a + alen};
    LabelReader rb{b, b + blen};
    for (;;) {
        int ca = ra.next();
        int cb = rb.next();
        if (ca != cb)
            return false;
        if (ca < 0)
            return true;
    }
}

// Bounds of the line starting at start: its end without a CR before the LF,
// and the start of the next line.
void line_bounds(const char *text, uint32 start, uint32 len, uint32 *end, uint32 *next) {
    const void *lf = memchr(text + start, '\n', len - start);
    uint32 e = lf ? (uint32)((const char *)lf - text) : len;
    *next = lf ? e + 1 : len;
    // A CR at the very end of the text goes too. The test against start keeps an empty line from
    // looking at the byte before it. For "ab\r\ncd" from 0 the end is 2 and the next line starts
    // at 4.
    if (e > start && text[e - 1] == '\r')
        e--;
    *end = e;
}

// The entry must not be 0, which would give an index far outside both tables. The label points
// into the message text and has no terminator, hence the length.
const char *entry_label(const Document *doc, uint32 entry, uint32 *length) {
    uint32 i = (entry & ~FOOTNOTE_SLOT) - 1;
    if (entry & FOOTNOTE_SLOT) {
        *length = doc->footnotes[i].label_length;
        return doc->context->current_text + doc->footnotes[i].label_start;
    }
    *length = doc->context->link_defs[i].label_length;
    return doc->context->current_text + doc->context->link_defs[i].label_start;
}

// Slot entry of the first definition of a label (links or footnotes), 0 for none.
uint32 lookup_label(const Document *doc, const char *label, uint32 length, bool footnote) {
    uint32 kind = footnote ? FOOTNOTE_SLOT : 0;
    if (doc->context->label_slot_count) {
        uint32 mask = doc->context->label_slot_count - 1;
        // Linear probing. It ends because index_labels makes the table at least twice as large as
        // the number of definitions, so an empty slot always comes.
        for (uint32 s = label_hash(label, length) & mask;; s = (s + 1) & mask) {
            uint32 e = doc->context->label_slots[s];
            if (e == 0)
                return 0;
            // Links and footnotes share the table, so an entry of the other kind may sit in the
            // middle of this label's chain: step over it, do not stop.
            if ((e & FOOTNOTE_SLOT) != kind)
                continue;
            uint32 n;
            const char *l = entry_label(doc, e, &n);
            if (labels_equal(label, length, l, n))
                return e;
        }
    }
    // No index (it could not be allocated): search in order.
    uint32 count = footnote ? doc->footnote_count : doc->context->link_def_count;
    // Going up from index 0 finds the first definition of a label, the same answer the table
    // gives.
    for (uint32 i = 0; i < count; i++) {
        uint32 e = (i + 1) | kind;
        uint32 n;
        const char *l = entry_label(doc, e, &n);
        if (labels_equal(label, length, l, n))
            return e;
    }
    return 0;
}

// Needs a cleared table with a free slot, and calls in rising index order within a kind, since an
// entry already present is kept.
void insert_label(Document *doc, uint32 entry) {
    uint32 n;
    const char *l = entry_label(doc, entry, &n);
    uint32 mask = doc->context->label_slot_count - 1;
    for (uint32 s = label_hash(l, n) & mask;; s = (s + 1) & mask) {
        uint32 e = doc->context->label_slots[s];
        if (e == 0) {
            doc->context->label_slots[s] = entry;
            return;
        }
        if ((e & FOOTNOTE_SLOT) != (entry & FOOTNOTE_SLOT))
            continue;
        uint32 m;
        const char *k = entry_label(doc, e, &m);
        if (labels_equal(l, n, k, m))
            return;  // the first definition of a label wins
    }
}

}  // namespace

// ---- Pre-scans --------------------------------------------------------------------

void scan_definitions(Document *doc, const char *text, uint32 len) {
    // Both kinds begin with '[' after at most three spaces at a line's start:
    // only such brackets are looked at.
    for (uint32 from = 0; from < len;) {
        const void *bracket = memchr(text + from, '[', len - from);
        if (!bracket)
            break;
        uint32 p = (uint32)((const char *)bracket - text);
        uint32 start = p;
        // Steps back over at most three spaces. With four, start stops at the second one, the byte
        // before it is a space and not a LF, and the bracket is rejected below.
        while (start > 0 && p - start < 3 && text[start - 1] == ' ')
            start--;
        if (start > 0 && text[start - 1] != '\n') {
            from = p + 1;
            continue;
        }
        uint32 end, next;
        line_bounds(text, start, len, &end, &next);
        LinkRefDef def;
        if (parse_link_definition(text, p, end, &def)) {
            // The count goes up only after the record is written; when no slot is given, this
            // definition is left out and the scan goes on.
            LinkRefDef *slot = doc_array_next(doc, &doc->context->link_defs,
                &doc->context->link_def_capacity, doc->context->link_def_count);
            if (slot) {
                *slot = def;
                doc->context->link_def_count++;
            }
        }
        uint32 label_start, label_length, text_start;
        if (parse_footnote_line(text, p, end, &label_start, &label_length, &text_start)) {
            uint32 text_end = end;
            // Lines beginning with four spaces or a tab continue the definition.
            while (next < len && (text[next] == '\t' ||
                                  (len - next >= 4 && memcmp(text + next, "    ", 4) == 0))) {
                // Each continuation line moves both the text end and the resume point. An empty
                // line has no indent and so ends the definition.
                uint32 e, n;
                line_bounds(text, next, len, &e, &n);
                text_end = e;
                next = n;
            }
            FootnoteDef *fn = doc_array_next(doc, &doc->footnotes,
                &doc->footnote_capacity, doc->footnote_count);
            if (fn) {
                fn->label_start = label_start;
                fn->label_length = label_length;
                fn->text_start = text_start;
                // Keeps text_end from falling below text_start, so that an unsigned length taken
                // from the two cannot wrap.
                fn->text_end = text_end < text_start ? text_start : text_end;
                fn->line_start = start;
                fn->after = next;
                fn->first_ref = 0;
                fn->number = 0;
                fn->row = -1;
                doc->footnote_count++;
            }
        }
        // Resumes after the whole definition, so brackets in continuation lines are not taken for
        // definitions of their own. It also keeps line_start rising, which footnote_at_line relies
        // on.
        from = next;
    }
}

void index_labels(Document *doc) {
    // Cleared before any early return, so that lookup_label falls back to its ordered search
    // instead of probing slots left from earlier labels.
    doc->context->label_slot_count = 0;
    doc->context->footnote_order_count = 0;
    uint32 total = doc->context->link_def_count + doc->footnote_count;
    if (total == 0)
        return;
    uint32 slots = MIN_LABEL_SLOTS;
    // At most half the slots get filled, which keeps chains short: 8 definitions fit in 16 slots,
    // 10 need 32.
    while (slots < total * 2 && slots < 0x40000000u)
        slots *= 2;
    if (slots < total * 2)
        return;  // beyond any text that fits in memory: lookups search in order
    if (doc->context->label_slot_capacity < slots) {
        // The new block is obtained before the old one is freed, so a failure leaves pointer and
        // capacity valid. Nothing is copied, as the table is refilled below.
        uint32 *block = static_cast<uint32 *>(
            IExec->AllocVecTags(slots * (uint32)sizeof(uint32), AVT_Type, MEMF_PRIVATE, TAG_END));
        if (!block)
            return;  // lookups search in order
        IExec->FreeVec(doc->context->label_slots);
        doc->context->label_slots = block;
        doc->context->label_slot_capacity = slots;
    }
    // Needed for a reused block as well as a new one: a stale entry would look like a label of
    // this message.
    memset(doc->context->label_slots, 0, slots * sizeof(uint32));
    doc->context->label_slot_count = slots;
    for (uint32 i = 0; i < doc->context->link_def_count; i++)
        insert_label(doc, i + 1);
    for (uint32 i = 0; i < doc->footnote_count; i++)
        insert_label(doc, (i + 1) | FOOTNOTE_SLOT);
}

FootnoteDef *footnote_numbered(Document *doc, uint16 number) {
    if (number == 0)
        return nullptr;
    // The fast way: footnote_order[number - 1] holds the index. The scan below serves numbers that
    // find_footnote gave out without being able to record them.
    if (number <= doc->context->footnote_order_count) {
        FootnoteDef *def = &doc->footnotes[doc->context->footnote_order[number - 1]];
        if (def->number == number)
            return def;
    }
    for (uint32 i = 0; i < doc->footnote_count; i++)
        if (doc->footnotes[i].number == number)
            return &doc->footnotes[i];
    return nullptr;
}

// Binary search for the first line_start not below the one asked for. With starts 0, 40, 90 and 40
// asked, hi drops to 1, lo rises to 1, and footnote 1 matches.
FootnoteDef *footnote_at_line(Document *doc, uint32 line_start) {
    uint32 lo = 0, hi = doc->footnote_count;
    while (lo < hi) {
        uint32 mid = lo + (hi - lo) / 2;
        if (doc->footnotes[mid].line_start < line_start)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < doc->footnote_count && doc->footnotes[lo].line_start == line_start)
        return &doc->footnotes[lo];
    return nullptr;
}

// ---- Lookups ------------------------------------------------------------------------

int find_link_definition(Document *doc, const char *label, uint32 length, uint32 *dest_start,
                         uint32 *dest_length) {
    if (!doc->context->link_def_count)
        return 0;
    uint32 e = lookup_label(doc, label, length, false);
    if (!e)
        return 0;
    // A link entry has no top bit, so e - 1 is the index. On a miss the outputs stay untouched.
    const LinkRefDef *def = &doc->context->link_defs[e - 1];
    if (dest_start)
        *dest_start = def->dest_start;
    if (dest_length)
        *dest_length = def->dest_length;
    return 1;
}

// More than a lookup: the first reference to a footnote gives it the next number, so numbers
// follow the order in which text is parsed. The label must point into current_text, because its
// offset is taken from there.
uint16 find_footnote(Document *doc, const char *label, uint32 length) {
    if (!doc->footnote_count || !doc->context->current_text || label < doc->context->current_text)
        return 0;
    uint32 offset = (uint32)(label - doc->context->current_text);
    uint32 ref;
    // Steps back to the "[" of the reference: in "See [^a]" the label is at 6 and ref becomes 4.
    if (offset >= 2 && label[-1] == '^' && label[-2] == '[') {
        ref = offset - 2;
    } else if (length && label[0] == '^' && offset >= 1 && label[-1] == '[') {
        ref = offset - 1;  // the caller handed the caret too
        label++;
        length--;
    } else {
        ref = offset;
    }
    uint32 e = lookup_label(doc, label, length, true);
    if (!e)
        return 0;
    uint32 index = (e & ~FOOTNOTE_SLOT) - 1;
    FootnoteDef *def = &doc->footnotes[index];
    // Later references reuse the number and leave first_ref at the first one.
    if (def->number == 0) {
        if (doc->context->footnote_counter >= FOOTNOTE_NUMBER_MAX)
            return 0;
        doc->context->footnote_counter++;
        def->number = doc->context->footnote_counter;
        def->first_ref = ref;
        uint32 *slot = doc_array_next(doc, &doc->context->footnote_order, &doc->context->footnote_order_capacity,
                                  doc->context->footnote_order_count);
        // Entry k must belong to number k + 1. If growing fails at number 3, the count stays 2 and
        // number 4 is not recorded either, so no entry lands in a wrong place.
        if (slot && doc->context->footnote_order_count + 1 == def->number) {
            *slot = index;
            doc->context->footnote_order_count++;
        }
    }
    return def->number;
}

// ---- Span sink -----------------------------------------------------------------------

int add_span(void *data, const SpanEvent *event) {
    SpanTarget *target = static_cast<SpanTarget *>(data);
    Document *doc = target->doc;
    Run run;
    memset(&run, 0, sizeof run);
    // For a picture x carries the width; -1 stays when none in range was given.
    run.x = -1;
    run.style = event->style;
    run.source = RUN_SOURCE_MESSAGE;
    switch (event->kind) {
    case SPAN_REPLACEMENT: {
        uint32 n = event->replacement_length;
        if (n > SPAN_REPLACEMENT_MAX)
            n = SPAN_REPLACEMENT_MAX;
        // The offset is taken before the append, which moves the end of the extra text.
        uint32 at = doc->extra_text.len;
        if (n && !doc_append_extra(doc, event->replacement, n))
            return 0;
        run.start = at;
        run.end = at + n;
        run.source = RUN_SOURCE_EXTRA;
        break;
    }
    case SPAN_BREAK:
        run.source = RUN_SOURCE_BREAK;
        break;
    case SPAN_PICTURE:
        run.style |= RS_IMAGE;
        // A picture without alternative text shows the word "image" instead, stored in the extra
        // text without its terminator.
        if (event->text_end > event->text_start) {
            run.start = event->text_start;
            run.end = event->text_end;
        } else {
            uint32 at = doc->extra_text.len;
            if (!doc_append_extra(doc, IMAGE_WORD, sizeof IMAGE_WORD - 1))
                return 0;
            run.start = at;
            run.end = at + (uint32)(sizeof IMAGE_WORD - 1);
            run.source = RUN_SOURCE_EXTRA;
        }
        if (event->picture_width >= 1 && event->picture_width <= PICTURE_WIDTH_MAX)
            run.x = (int16)event->picture_width;
        // A picture inside a link has two targets: its source goes to run.link below, the
        // surrounding link's target to outer_link.
        if (event->outer_link_length)
            run.outer_link = add_link(doc, target->message, event->outer_link_start,
                                      event->outer_link_length);
        break;
    default:
        run.start = event->text_start;
        run.end = event->text_end;
        break;
    }
    if (event->link_length)
        run.link = add_link(doc, target->message, event->link_start, event->link_length);
    // The span is stored last, so a failed step above adds no partial one. The inline parser
    // ignores the result and walks on.
    Run *slot = doc_array_next(doc, &doc->context->spans, &doc->context->span_capacity, doc->context->span_count);
    if (!slot)
        return 0;
    *slot = run;
    doc->context->span_count++;
    return 1;
}

// Appends to the context's spans without resetting their count. The target can live on the stack,
// as the parse is over on return.
void parse_spans(Document *doc, Message *message, const char *text, uint32 start, uint32 end,
                 int quote_depth) {
    SpanTarget target{doc, message};
    parse_spans_to(doc, text, start, end, quote_depth, add_span, &target);
}

void parse_spans_to(Document *doc, const char *text, uint32 start, uint32 end, int quote_depth,
                    SpanSink sink, void *sink_data) {
    // The definition counts decide which lookups the parser gets, so scan_definitions has to run
    // first; without a lookup the parser skips that kind of reference.
    InlineParser parser{sink, sink_data, doc->context->link_def_count ? find_link_definition : nullptr,
                        doc->footnote_count ? find_footnote : nullptr, doc};
    parse_inline(&parser, text, start, end, 0, quote_depth);
}
