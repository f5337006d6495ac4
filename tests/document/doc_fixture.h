// Test helper: builds a document from Markdown text on a headless screen in
// bitmap mode and renders its rows as compact text, one line per row:
//
//   kind [attributes]: runs
//
// kind: gap (ROW_TEXT without runs), text, header, code, rule, images, cont,
// table. Attributes, only when not 0: h<heading level> q<quote depth>
// bar<colour> in<indent> x<marker x> n<list number> ht<height> back<back>
// item<index>+<count>, ls<list style> qx<quote x>, and the flags beyond
// RF_RICH as letters: M marker, T task, C checked, B block start, I title,
// P copy, L tall. Table rows add t<table index> and their flags as letters
// (H header, S shaded, ^ top border, _ bottom border); code and header rows
// add L<language>, s<colouring state> when not 0 and ": " with their text.
// Runs are joined by "|"; each is {style letters}text<link target>, style
// letters b bold, i italic, c code, s strike, l link, m image, u underline,
// k mark, ^ sup, _ sub, K kbd; "@n" after a placed picture's text gives its
// 1-based index. A hard break run shows as "\n".
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "document/builder.h"
#include "document/details.h"
#include "document/layout.h"
#include "document/model.h"
#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "host/headless.h"
#include "host/host.h"
#include "settings/settings.h"

class DocFixture {
public:
    // ttf: TrueType mode (the system tree's faces) instead of bitmap fonts.
    explicit DocFixture(bool ttf = false) {
        screen_ = host::open_headless_screen(640, 200, 32);
        Settings s;
        settings_defaults(&s);
        s.ttf = ttf ? 1 : 0;
        fontset_open(&fonts, &s, screen_, screen_ ? screen_->Font : nullptr);
        message.next = nullptr;
        strbuf_init(&message.text);
        head_ = &message;
        doc_init(&doc, &head_, &fonts);
        doc.toggled = &toggled;
        doc.left_margin = 0;
    }
    ~DocFixture() {
        doc_free(&doc);
        details_set_free(&toggled);
        strbuf_free(&message.text);
        fontset_close(&fonts);
        host::close_headless_screen(screen_);
    }
    DocFixture(const DocFixture &) = delete;
    DocFixture &operator=(const DocFixture &) = delete;

    // Sets the text and builds at a width (0: keep the current one).
    void build(const std::string &markdown, int32 width = 400) {
        strbuf_clear(&message.text);
        strbuf_append(&message.text, markdown.data(), (uint32)markdown.size());
        if (width)
            doc.width = width;
        build_document(&doc);
    }

    // Sets the text for direct layout calls, as a build would for its message.
    void set_text(const std::string &markdown) {
        strbuf_clear(&message.text);
        strbuf_append(&message.text, markdown.data(), (uint32)markdown.size());
        ASSERT_NE(doc_context(&doc), nullptr);
        doc.context->current_text = message.text.data;
        doc.context->link_def_count = 0;
        doc.footnote_count = 0;
    }

    // The rows as text, one line each, joined with "\n".
    std::string rows() const {
        std::string out;
        for (uint32 i = 0; i < doc.row_count; i++) {
            if (i)
                out += "\n";
            out += row(i);
        }
        return out;
    }

    std::string row(uint32 index) const {
        const Row &r = doc.rows[index];
        std::string s;
        switch (r.kind) {
        case ROW_TEXT: s = (r.flags & RF_RICH) ? "text" : "gap"; break;
        case ROW_CODE_HEADER: s = "header"; break;
        case ROW_CODE: s = "code"; break;
        case ROW_RULE: s = "rule"; break;
        case ROW_IMAGES: s = "images"; break;
        case ROW_CONT: s = "cont"; break;
        case ROW_TABLE: s = "table"; break;
        default: s = "kind" + std::to_string(r.kind); break;
        }
        auto attr = [&s](const char *name, long v) {
            if (v)
                s += std::string(" ") + name + std::to_string(v);
        };
        attr("h", r.heading_level);
        attr("q", r.quote_depth);
        attr("bar", r.bar_colour);
        attr("in", r.indent);
        attr("x", r.marker_x);
        attr("n", r.list_number);
        if (r.height != 1)
            attr("ht", r.height);
        attr("back", r.back);
        if (r.kind == ROW_IMAGES)
            s += " item" + std::to_string(r.pictures.first) + "+" + std::to_string(r.pictures.count);
        attr("ls", r.list_style);
        attr("qx", r.quote_x);
        if (r.kind == ROW_TABLE) {
            s += " t" + std::to_string(r.runs.table) + " ";
            static const char table_letters[] = "HS^_";
            for (int b = 0; b < 4; b++)
                if (r.table_flags & (1 << b))
                    s += table_letters[b];
        }
        if (r.kind == ROW_CODE || r.kind == ROW_CODE_HEADER) {
            s += " L" + std::to_string(r.code_language);
            attr("s", r.code_state);
        }
        static const char flag_letters[] = "?MTCBIPL";
        std::string flags;
        for (int b = 1; b < 8; b++)
            if (r.flags & (1 << b))
                flags += flag_letters[b];
        if (!flags.empty())
            s += " " + flags;
        if (r.kind == ROW_CODE || r.kind == ROW_CODE_HEADER)
            s += ": " + std::string(message.text.data + r.text_start, r.piece.length);
        if (row_has_runs(&r)) {
            s += ":";
            for (uint32 k = 0; k < r.runs.count; k++) {
                s += k ? "|" : " ";
                s += run(doc.runs[r.runs.first + k]);
            }
        }
        return s;
    }

    std::string run(const Run &run) const {
        static const char style_letters[] = "bicslmuk^_K";
        std::string s;
        std::string st;
        for (int b = 0; b < 11; b++)
            if (run.style & (1 << b))
                st += style_letters[b];
        if (!st.empty())
            s += "{" + st + "}";
        s += run_text(run);
        if (run.image)
            s += "@" + std::to_string(run.image);
        if (run.link)
            s += "<" + link_text(run.link) + ">";
        return s;
    }

    std::string run_text(const Run &run) const {
        if (run.source == RUN_SOURCE_BREAK)
            return "\\n";
        const char *src = run.source == RUN_SOURCE_EXTRA ? doc.extra_text.data : message.text.data;
        return std::string(src + run.start, run.end - run.start);
    }

    std::string link_text(uint16 id) const {
        if (id == 0 || id > doc.link_count)
            return "?";
        const LinkTarget &t = doc.links[id - 1];
        return std::string(t.message->text.data + t.offset, t.length);
    }

    // All rows' run texts of rich rows, one line per row (no attributes).
    std::string texts() const {
        std::string out;
        for (uint32 i = 0; i < doc.row_count; i++) {
            const Row &r = doc.rows[i];
            if (r.kind != ROW_TEXT || !(r.flags & RF_RICH))
                continue;
            if (!out.empty())
                out += "\n";
            for (uint32 k = 0; k < r.runs.count; k++)
                out += run_text(doc.runs[r.runs.first + k]);
        }
        return out;
    }

    // Every index a row or run holds lies within its array, and every taller
    // record is followed by its continuation rows. Answers the first fault.
    std::string consistency() const {
        uint32 text_len = message.text.len;
        for (uint32 i = 0; i < doc.run_count; i++) {
            const Run &r = doc.runs[i];
            uint32 limit = r.source == RUN_SOURCE_EXTRA ? doc.extra_text.len : text_len;
            if (r.source != RUN_SOURCE_BREAK && (r.start > r.end || r.end > limit))
                return "run " + std::to_string(i) + " outside its text";
            if (r.link > doc.link_count || r.outer_link > doc.link_count || r.image > doc.image_count)
                return "run " + std::to_string(i) + " index out of range";
        }
        for (uint32 i = 0; i < doc.table_count; i++) {
            const TableGeometry &g = doc.tables[i];
            if (g.column_count < 1 || g.column_count > TABLE_COLUMN_MAX || g.bounds[0] != 0)
                return "table " + std::to_string(i) + ": bad column count";
            for (int k = 0; k < g.column_count; k++)
                if (g.bounds[k + 1] < g.bounds[k])
                    return "table " + std::to_string(i) + ": bounds out of order";
        }
        for (uint32 i = 0; i < doc.link_count; i++)
            if ((uint64_t)doc.links[i].offset + doc.links[i].length > doc.links[i].message->text.len)
                return "link " + std::to_string(i) + " outside its text";
        for (uint32 i = 0; i < doc.row_count; i++) {
            const Row &r = doc.rows[i];
            std::string at = "row " + std::to_string(i);
            if (row_has_runs(&r) && (uint64_t)r.runs.first + r.runs.count > doc.run_count)
                return at + ": runs out of range";
            if (r.kind == ROW_IMAGES && (uint32)r.pictures.first + r.pictures.count > doc.image_count)
                return at + ": pictures out of range";
            if (r.kind == ROW_TABLE && r.runs.table >= doc.table_count)
                return at + ": table out of range";
            if (row_has_piece(&r) &&
                (uint64_t)r.text_start + r.piece.length > text_len)
                return at + ": text outside the message";
            if (r.quote_depth > QUOTE_DEPTH_MAX || r.height < 1)
                return at + ": bad depth or height";
            if (r.kind == ROW_CONT && (r.back < 1 || r.back > i || doc.rows[i - r.back].kind == ROW_CONT ||
                                       doc.rows[i - r.back].height <= r.back))
                return at + ": stray continuation";
            for (uint32 b = 1; r.kind != ROW_CONT && b < r.height; b++)
                if (i + b >= doc.row_count || doc.rows[i + b].kind != ROW_CONT || doc.rows[i + b].back != b)
                    return at + ": continuation rows missing";
        }
        return "";
    }

    int32 measure(const std::string &text, uint32 style = 0) {
        return fontset_measure(&fonts, text.data(), (uint32)text.size(), style);
    }

    FontSet fonts;
    Message message;
    Document doc;
    DetailsSet toggled{};  // the document's toggled details

private:
    Screen *screen_ = nullptr;
    Message *head_ = nullptr;
};

// Builds text again with the Nth allocation failing, for N = 1 to attempts:
// every result must be consistent, no larger than the full build, marked out
// of memory when rows are missing, and some must be incomplete (so the
// failures were really hit).
inline void expect_consistent_under_allocation_failures(const std::string &text, long attempts) {
    DocFixture f;
    f.build(text, 400);
    uint32 full_rows = f.doc.row_count;
    EXPECT_EQ(f.doc.out_of_memory, 0);
    int incomplete = 0;
    for (long n = 1; n < attempts; n++) {
        SCOPED_TRACE(n);
        doc_free(&f.doc);
        host::fail_allocation_after(n);
        build_document(&f.doc);
        host::fail_allocation_after(0);
        EXPECT_EQ(f.consistency(), "");
        EXPECT_LE(f.doc.row_count, full_rows);
        if (f.doc.row_count < full_rows)
            EXPECT_EQ(f.doc.out_of_memory, 1) << "rows were dropped without a word";
        incomplete += f.doc.row_count < full_rows;
    }
    EXPECT_GT(incomplete, 0);
}
