// Document model: initialisation and release, growable arrays, rows and link targets.
#include "document/model.h"

#include <cstring>

#include "document/context.h"
#include "document/details.h"
#include "exec/exec.h"
#include "text/ascii.h"

namespace {

const char COPY_LABEL[] = "Copy";
const char COPIED_LABEL[] = "Copied \xE2\x9C\x93";  // "Copied ✓"

// Pointer, count and capacity are reset together because grow_array reads capacity 0 as "no block
// yet". An array that was emptied here can therefore be filled again from its first block.
template <typename T>
void release(T **array, uint32 *count, uint32 *capacity) {
    IExec->FreeVec(*array);
    *array = nullptr;
    *count = 0;
    *capacity = 0;
}

}  // namespace

// The clear overwrites the array pointers without freeing them, so a document that already holds
// blocks must go through doc_free first.
void doc_init(Document *doc, Message **messages, FontSet *fonts) {
    memset(doc, 0, sizeof *doc);
    strbuf_init(&doc->extra_text);
    doc->messages = messages;
    doc->fonts = fonts;
    doc->copy_label = COPY_LABEL;
    doc->copied_label = COPIED_LABEL;
    doc->left_margin = DOC_LEFT_MARGIN;
}

// The inputs (messages, fonts, labels, margin, width) stay set, which is what lets the document be
// built again without doc_init.
void doc_free(Document *doc) {
    release(&doc->rows, &doc->row_count, &doc->row_capacity);
    release(&doc->runs, &doc->run_count, &doc->run_capacity);
    release(&doc->links, &doc->link_count, &doc->link_capacity);
    release(&doc->images, &doc->image_count, &doc->image_capacity);
    release(&doc->tables, &doc->table_count, &doc->table_capacity);
    release(&doc->footnotes, &doc->footnote_count, &doc->footnote_capacity);
    // Null when doc_context has not yet made one, for instance when nothing was built.
    BuildContext *cx = doc->context;
    if (cx) {
        release(&cx->spans, &cx->span_count, &cx->span_capacity);
        release(&cx->words, &cx->word_count, &cx->word_capacity);
        release(&cx->pieces, &cx->piece_count, &cx->piece_capacity);
        release(&cx->fragments, &cx->fragment_count, &cx->fragment_capacity);
        release(&cx->cell_ranges, &cx->cell_range_count, &cx->cell_range_capacity);
        // This block has a capacity but no element count, so it does not fit release.
        IExec->FreeVec(cx->bidi_scratch);
        cx->bidi_scratch = nullptr;
        cx->bidi_scratch_capacity = 0;
        release(&cx->link_defs, &cx->link_def_count, &cx->link_def_capacity);
        release(&cx->label_slots, &cx->label_slot_count, &cx->label_slot_capacity);
        release(&cx->footnote_order, &cx->footnote_order_count, &cx->footnote_order_capacity);
        release(&cx->details_tags, &cx->details_tag_count, &cx->details_tag_capacity);
        // The context goes last, after the blocks whose pointers it holds. The null then makes
        // doc_context allocate a fresh one.
        IExec->FreeVec(cx->build);
        IExec->FreeVec(cx);
        doc->context = nullptr;
    }
    strbuf_free(&doc->extra_text);
    doc->out_of_memory = 0;
}

// Capacities run 64, 128, 256 and so on. The pointer and capacity are stored after the resize has
// succeeded, so a failure leaves the caller's array usable.
int grow_array(void **array, uint32 *capacity, uint32 count, uint32 element_size) {
    if (count < *capacity)
        return 1;
    uint32 cap = *capacity ? *capacity : ARRAY_FIRST_CAPACITY;
    if (*capacity) {
        // Doubling anything above 2147483647 would wrap to a small capacity.
        if (cap > UINT32_MAX / 2)
            return 0;
        cap *= 2;
    }
    // The byte size must fit 32 bits as well. For 44-byte rows 67108864 elements still pass, and
    // the next doubling is refused.
    if (element_size == 0 || cap > UINT32_MAX / element_size)
        return 0;
    // Large blocks keep their pages when they grow, so nothing is copied or
    // cleared twice.
    void *block = IExec->ResizeVec(*array, cap * element_size);
    if (!block)
        return 0;
    *array = block;
    *capacity = cap;
    return 1;
}

int doc_append_extra(Document *doc, const char *text, uint32 length) {
    if (strbuf_append(&doc->extra_text, text, length))
        return 1;
    doc->out_of_memory = 1;
    return 0;
}

// A message that is not found, or null, gives the list length: 3 in a list of three. row_message
// then walks off the end and returns null for such a row.
uint32 doc_message_index(const Document *doc, const Message *message) {
    uint32 i = 0;
    for (const Message *m = doc->messages ? *doc->messages : nullptr; m && m != message; m = m->next)
        i++;
    return i;
}

Row *push_row(Document *doc, Message *message, uint32 text_start, uint32 text_length, uint8 kind) {
    Row *row = doc_array_next(doc, &doc->rows, &doc->row_capacity, doc->row_count);
    if (!row)
        return nullptr;
    // Clears the whole slot, since a resized or reused block may hold old bytes, and leaves the
    // union zero for kinds without a piece.
    memset(row, 0, sizeof *row);
    BuildContext *ctx = doc->context;
    // While the builder works on this message its index is already known, which saves a walk
    // through the list for each row.
    bool current = message && ctx && ctx->current_message == message;
    row->message_index = current ? ctx->current_message_index : doc_message_index(doc, message);
    row->text_start = text_start;
    row->kind = kind;
    // The test reads row->kind, so the kind has to be stored before it.
    if (row_has_piece(row)) {
        row->piece.length = text_length;
        row->piece.line_start = text_start;
    }
    row->quote_x = ctx ? ctx->quote_origin : 0;
    row->code_language = -1;
    row->height = 1;
    doc->row_count++;
    return row;
}

uint16 add_link(Document *doc, Message *message, uint32 offset, uint32 length) {
    if (doc->link_count) {
        // Equality is checked against the last entry alone. A target repeated after a different
        // one gets a second id.
        const LinkTarget *last = &doc->links[doc->link_count - 1];
        if (last->message == message && last->offset == offset && last->length == length)
            return (uint16)doc->link_count;
    }
    // Tested after the reuse above, so a full table can still hand out its last id.
    if (doc->link_count >= LINK_ID_MAX)
        return 0;
    LinkTarget *link = doc_array_next(doc, &doc->links, &doc->link_capacity, doc->link_count);
    if (!link)
        return 0;
    link->message = message;
    link->offset = offset;
    link->length = length;
    doc->link_count++;
    return (uint16)doc->link_count;
}

int32 doc_content_width(const Document *doc) {
    // A width of 300 with margin 12 leaves 276. A width of 50 would leave 26 and is raised to 40.
    int32 w = doc->width - doc->left_margin - CONTENT_RIGHT_GAP;
    return w < CONTENT_WIDTH_MIN ? CONTENT_WIDTH_MIN : w;
}

int link_kind(const Document *doc, uint32 link) {
    if (link < 1 || link > doc->link_count)
        return LINK_NONE;
    const LinkTarget *t = &doc->links[link - 1];
    // The sum is taken in 64 bits so that a large offset plus length cannot wrap and pass the
    // bounds test.
    if (!t->message || !t->message->text.data ||
        (uint64)t->offset + t->length > t->message->text.len)
        return LINK_NONE;
    const char *s = t->message->text.data + t->offset;
    uint32 n = t->length;
    // The length test guards the read of s[1] and also lets a lone "#" fall through to
    // LINK_OUTSIDE.
    if (n >= 2 && (s[0] == '#' || s[0] == '^' || (s[0] == '[' && s[1] == '^')))
        return LINK_IN_DOCUMENT;
    if (n == DETAILS_TAG_LENGTH) {
        uint32 i = 0;
        while (i < n && ascii_lower(s[i]) == DETAILS_TAG[i])
            i++;
        if (i == n)
            return LINK_DETAILS;
    }
    return LINK_OUTSIDE;
}

BuildContext *doc_context(Document *doc) {
    // The zeroed block gives the context's arrays the null pointer and zero capacity that
    // grow_array expects. After a failure the pointer stays null, so the next call tries again.
    if (!doc->context) {
        doc->context = static_cast<BuildContext *>(IExec->AllocVecTags(
            sizeof(BuildContext), AVT_Type, MEMF_PRIVATE, AVT_ClearWithValue, 0, TAG_END));
        if (!doc->context)
            doc->out_of_memory = 1;
    }
    return doc->context;
}
