// Document model: growable arrays, rows, link ids, initialisation and release.
#include <gtest/gtest.h>

#include "document/context.h"
#include "document/model.h"
#include "exec/exec.h"
#include "fonts/textcalls.h"
#include "host/host.h"

namespace {

TEST(DocumentModel, InitGivesLabelsMarginAndNoCopiedRow) {
    Message *head = nullptr;
    Document doc;
    doc_init(&doc, &head, nullptr);
    EXPECT_EQ(doc.messages, &head);
    EXPECT_STREQ(doc.copy_label, "Copy");
    EXPECT_STREQ(doc.copied_label, "Copied \xE2\x9C\x93");
    EXPECT_EQ(doc.left_margin, 12);
    EXPECT_EQ(doc.row_count, 0u);
    doc.width = 100;
    EXPECT_EQ(doc_content_width(&doc), 76);
    doc.width = 50;
    EXPECT_EQ(doc_content_width(&doc), 40);  // never narrower
    doc_free(&doc);
}

TEST(DocumentModel, GrowArrayDoublesFrom64AndFailsWithoutChange) {
    uint32 *array = nullptr;
    uint32 cap = 0;
    ASSERT_TRUE(grow_array((void **)&array, &cap, 0, sizeof(uint32)));
    EXPECT_EQ(cap, 64u);
    for (uint32 i = 0; i < 64; i++)
        array[i] = i;
    EXPECT_TRUE(grow_array((void **)&array, &cap, 63, sizeof(uint32)));  // room left: no new block
    EXPECT_EQ(cap, 64u);
    uint32 *before = array;
    // A failed growth must change neither pointer nor capacity, because the caller still owns the
    // old block and its 64 elements.
    host::fail_allocation_after(1);
    EXPECT_FALSE(grow_array((void **)&array, &cap, 64, sizeof(uint32)));
    host::fail_allocation_after(0);
    EXPECT_EQ(array, before);
    EXPECT_EQ(cap, 64u);
    ASSERT_TRUE(grow_array((void **)&array, &cap, 64, sizeof(uint32)));
    EXPECT_EQ(cap, 128u);
    // Growing moves to a larger block, so the old elements must have come along.
    for (uint32 i = 0; i < 64; i++)
        ASSERT_EQ(array[i], i);
    // No document owns this array, so the test releases it itself.
    IExec->FreeVec(array);
}

TEST(DocumentModel, PushRowDefaults) {
    Message second{};
    Message m{&second, {}};
    Message *head = &m;
    Document doc;
    doc_init(&doc, &head, nullptr);
    ASSERT_NE(doc_context(&doc), nullptr);
    doc.context->quote_origin = 24;
    // A row without a piece keeps no length: its union holds zero runs.
    Row *rich = push_row(&doc, &second, 5, 9, ROW_TEXT);
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(row_message(&doc, rich), &second);
    EXPECT_EQ(rich->runs.first | rich->runs.count | rich->runs.table, 0u);
    EXPECT_EQ(row_line_start(rich), 5u);
    Row *row = push_row(&doc, &m, 7, 3, ROW_RULE);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row_message(&doc, row), &m);
    EXPECT_EQ(row->text_start, 7u);
    EXPECT_EQ(row->piece.length, 3u);
    EXPECT_EQ(row->piece.line_start, 7u);
    EXPECT_EQ(row->quote_x, 24);
    EXPECT_EQ(row->code_language, -1);
    EXPECT_EQ(row->height, 1);
    EXPECT_EQ(row->kind, ROW_RULE);
    EXPECT_EQ(row->piece.resume_at, 0u);
    EXPECT_EQ(row->flags | row->quote_depth | row->indent | row->back, 0);
    EXPECT_EQ(doc.row_count, 2u);
    doc_free(&doc);
    EXPECT_EQ(doc.rows, nullptr);
    EXPECT_EQ(doc.row_count, 0u);
    EXPECT_EQ(doc.row_capacity, 0u);
}

TEST(DocumentModel, LinkIdsReuseTheLastEntryAndRunOutAt65534) {
    Message a{}, b{};
    Message *head = &a;
    Document doc;
    doc_init(&doc, &head, nullptr);
    EXPECT_EQ(add_link(&doc, &a, 10, 4), 1);
    EXPECT_EQ(add_link(&doc, &a, 10, 4), 1);  // same as the last: reused
    EXPECT_EQ(add_link(&doc, &b, 10, 4), 2);  // other message
    EXPECT_EQ(add_link(&doc, &a, 10, 4), 3);  // only the last entry is compared
    EXPECT_EQ(add_link(&doc, &a, 10, 5), 4);
    // An id is the entry's index plus one, which leaves 0 free to mean failure. Four links exist
    // here, so i starts at 4 and expects id 5; the last round, i = 65533, expects 65534.
    for (uint32 i = doc.link_count; i < LINK_ID_MAX; i++)
        ASSERT_EQ(add_link(&doc, &a, 100 + i, 1), i + 1);
    EXPECT_EQ(doc.link_count, 65534u);
    EXPECT_EQ(add_link(&doc, &a, 5, 1), 0);  // the 65535th distinct link
    EXPECT_EQ(doc.out_of_memory, 0);         // a limit, not a lack of memory
    // The refused link left the table alone, so the entry at offset 100 + 65533 is still the last
    // one and matches even though the table is full.
    EXPECT_EQ(add_link(&doc, &a, 100 + 65533, 1), 65534);  // the last one still reused
    doc_free(&doc);
    EXPECT_EQ(doc.link_count, 0u);
}

// Whatever the builder drops for lack of memory marks the document: rows,
// links, other arrays and the extra text alike; doc_free clears the mark.
TEST(DocumentModel, ADroppedElementMarksTheDocumentOutOfMemory) {
    Message a{};
    Message *head = &a;
    Document doc;
    struct Case {
        const char *what;
        // Returns true when the element was not added, whichever failure value the called function
        // has.
        bool (*drop)(Document *doc);
    } cases[] = {
        {"row", [](Document *d) { return push_row(d, *d->messages, 0, 0, ROW_TEXT) == nullptr; }},
        {"link", [](Document *d) { return add_link(d, *d->messages, 1, 2) == 0; }},
        {"run", [](Document *d) { return doc_array_next(d, &d->runs, &d->run_capacity, 0) == nullptr; }},
        {"extra text", [](Document *d) { return doc_append_extra(d, "label", 5) == 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One Document serves all cases, so it is set up again here after the previous round's
        // doc_free.
        doc_init(&doc, &head, nullptr);
        host::fail_allocation_after(1);
        bool dropped = c.drop(&doc);
        host::fail_allocation_after(0);
        EXPECT_TRUE(dropped);
        EXPECT_EQ(doc.out_of_memory, 1);
        EXPECT_FALSE(c.drop(&doc));  // memory again: added, the mark stays
        EXPECT_EQ(doc.out_of_memory, 1);
        doc_free(&doc);
        EXPECT_EQ(doc.out_of_memory, 0);
    }
}

}  // namespace
