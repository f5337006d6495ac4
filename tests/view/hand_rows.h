// Test helper: the document fixture (bitmap fonts on a headless screen) plus
// rows, runs, tables and links pushed by hand, for constructs the builder does
// not make yet (code blocks, list items, tables, tall records) and for rows
// the builder never makes (bad indices).
#pragma once

#include <string>
#include <vector>

#include "document/doc_fixture.h"
#include "view/hittest.h"
#include "view/viewstate.h"

class HandRows : public DocFixture {
public:
    // ttf: TrueType mode (the system tree's faces) instead of bitmap fonts.
    explicit HandRows(bool ttf = false) : DocFixture(ttf) {
        doc.width = 400;
        view_state_init(&view);
    }
    ~HandRows() { view_state_free(&view); }
    HandRows(const HandRows &) = delete;
    HandRows &operator=(const HandRows &) = delete;

    ViewState view;  // what painting leaves for hit-testing

    // Appends text to the message; answers its offset.
    uint32 text(const std::string &s) {
        uint32 at = message.text.len;
        strbuf_append(&message.text, s.data(), (uint32)s.size());
        return at;
    }

    // Pushes a row whose runs follow; answers its index.
    uint32 row(uint8 kind, uint8 flags = 0) {
        Row *r = push_row(&doc, &message, message.text.len, 0, kind);
        r->flags = flags;
        if (row_has_runs(r))
            r->runs.first = doc.run_count;
        return doc.row_count - 1;
    }
    uint32 rich(uint8 flags = 0) { return row(ROW_TEXT, (uint8)(flags | RF_RICH)); }

    // A code row holding piece; `continues` makes it the next wrapped piece
    // of the previous code row's source line.
    uint32 code(const std::string &piece, bool continues = false, uint8 flags = 0) {
        uint32 line = continues ? doc.rows[doc.row_count - 1].piece.line_start : 0;
        if (!continues)
            text("\n");
        uint32 at = text(piece);
        uint32 i = row(ROW_CODE, flags);
        doc.rows[i].text_start = at;
        doc.rows[i].piece.length = (uint32)piece.size();
        doc.rows[i].piece.line_start = continues ? line : at;
        return i;
    }

    Row &at(uint32 index) { return doc.rows[index]; }

    // Appends a run of new message text to the last row.
    Run &run(const std::string &s, uint16 style = 0, int16 x = -1, uint16 link = 0) {
        text(" ");  // runs of one row are apart in the source, as after a soft break
        uint32 start = text(s);
        return push_run(Run{start, start + (uint32)s.size(), x, link, style, 0, 0,
                            RUN_SOURCE_MESSAGE, 0});
    }
    // A run of extra text.
    Run &extra(const std::string &s) {
        uint32 start = doc.extra_text.len;
        strbuf_append(&doc.extra_text, s.data(), (uint32)s.size());
        return push_run(Run{start, start + (uint32)s.size(), -1, 0, 0, 0, 0, RUN_SOURCE_EXTRA, 0});
    }
    Run &hard_break() { return push_run(Run{0, 0, -1, 0, 0, 0, 0, RUN_SOURCE_BREAK, 0}); }

    // The last record covers height grid rows: continuation rows follow.
    void tall(uint8 height) {
        uint32 s = doc.row_count - 1;
        doc.rows[s].height = height;
        for (uint8 k = 1; k < height; k++)
            doc.rows[row(ROW_CONT)].back = k;
    }

    uint16 table(const std::vector<int16> &bounds) {
        TableGeometry *t = array_next(&doc.tables, &doc.table_capacity, doc.table_count);
        *t = TableGeometry{};
        t->column_count = (int16)(bounds.size() - 1);
        for (size_t i = 0; i < bounds.size(); i++)
            t->bounds[i] = bounds[i];
        return (uint16)doc.table_count++;
    }

    // A link whose target is new message text; answers its id.
    uint16 link(const std::string &target) {
        text(" ");
        return add_link(&doc, &message, text(target), (uint32)target.size());
    }

    TextPos hit(uint32 r, int32 x, int mode) {
        TextPos p;
        hit_test(&doc, r, x, mode, &p);
        return p;
    }

    // The selected text between two positions ("" when none was produced).
    std::string selection(const TextPos &s, const TextPos &e) {
        StrBuf out;
        strbuf_init(&out);
        int grew = selected_text(&doc, &s, &e, &out);
        std::string t = out.data ? std::string(out.data, out.len) : "";
        strbuf_free(&out);
        EXPECT_EQ(grew != 0, !t.empty());
        return t;
    }
    // From the start of the first row to the end of the last.
    std::string all() {
        return selection(hit(0, 0, HIT_START), hit(doc.row_count, 32767, HIT_END));
    }

private:
    Run &push_run(const Run &r) {
        Run *slot = array_next(&doc.runs, &doc.run_capacity, doc.run_count);
        *slot = r;
        doc.run_count++;
        doc.rows[doc.row_count - 1].runs.count++;
        return *slot;
    }
};
