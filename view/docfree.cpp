// Release of a document's tables (on quit of the render worker).
#include "view/textcalls.h"

#include "document/model.h"
#include "exec/exec.h"

namespace {

// Takes the addresses of the document's own fields, so the pointer, count and capacity are reset
// together and no stale count can index a freed array. FreeVec accepts null, so a table that was
// never allocated needs no test.
template <typename T>
void release(T **array, uint32 *count, uint32 *capacity) {
    IExec->FreeVec(*array);
    *array = nullptr;
    *count = 0;
    *capacity = 0;
}

}  // namespace

// Leaves an empty document, not a freed one: the Document itself, and the messages its rows and
// links point to, are not released here.
void doc_free(Document *doc) {
    release(&doc->rows, &doc->row_count, &doc->row_capacity);
    release(&doc->runs, &doc->run_count, &doc->run_capacity);
    release(&doc->links, &doc->link_count, &doc->link_capacity);
    release(&doc->images, &doc->image_count, &doc->image_capacity);
    release(&doc->tables, &doc->table_count, &doc->table_capacity);
    release(&doc->hotspots, &doc->hotspot_count, &doc->hotspot_capacity);
    // This drops the reader's open and closed choices, which rebuilds otherwise keep.
    release(&doc->toggled, &doc->toggled_count, &doc->toggled_capacity);
    release(&doc->footnotes, &doc->footnote_count, &doc->footnote_capacity);
    release(&doc->spans, &doc->span_count, &doc->span_capacity);
    release(&doc->words, &doc->word_count, &doc->word_capacity);
    release(&doc->fragments, &doc->fragment_count, &doc->fragment_capacity);
    release(&doc->cell_ranges, &doc->cell_range_count, &doc->cell_range_capacity);
    release(&doc->link_defs, &doc->link_def_count, &doc->link_def_capacity);
    release(&doc->label_slots, &doc->label_slot_count, &doc->label_slot_capacity);
    release(&doc->footnote_order, &doc->footnote_order_count, &doc->footnote_order_capacity);
    release(&doc->details_tags, &doc->details_tag_count, &doc->details_tag_capacity);
    strbuf_free(&doc->extra_text);
    doc->footnote_counter = 0;
}
