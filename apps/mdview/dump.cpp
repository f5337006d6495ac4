// The JSON dump of the document as the Markdown object laid it out, read
// through the class's document view.
#include "dump.h"

#include <nlohmann/json.hpp>
#include <new>
#include <string>

#include "document/model.h"
#include "fonts/fontset.h"
#include "host/headless.h"
#include "session.h"
#include "viewer/class.h"

using nlohmann::json;

namespace {

// Height of the headless screen the font set is opened on; only its pens and
// fonts matter for layout.
const int DUMP_SCREEN_HEIGHT = 600;

const char *row_kind_name(uint8 kind)
{
    switch (kind) {
    case ROW_TEXT: return "text";
    case ROW_CODE_HEADER: return "code_header";
    case ROW_CODE: return "code";
    case ROW_RULE: return "rule";
    case ROW_IMAGES: return "images";
    case ROW_CONT: return "cont";
    case ROW_TABLE: return "table";
    default: return "unknown";
    }
}

json link_text(const Document &doc, uint16 id)
{
    if (id == 0 || id > doc.link_count)
        return nullptr;
    const LinkTarget &link = doc.links[id - 1];
    return std::string(link.message->text.data + link.offset, link.length);
}

std::string run_text(const Document &doc, const Row &row, const Run &run)
{
    switch (run.source) {
    case RUN_SOURCE_MESSAGE:
        return std::string(row.message->text.data + run.start, run.end - run.start);
    case RUN_SOURCE_EXTRA:
        return std::string(doc.extra_text.data + run.start, run.end - run.start);
    default:
        return "";
    }
}

json row_json(const Document &doc, const Row &row)
{
    json runs = json::array();
    if (row.kind == ROW_TABLE || (row.flags & RF_RICH)) {
        for (uint32 i = 0; i < row.run_count; i++) {
            const Run &run = doc.runs[row.first_run + i];
            runs.push_back({{"text", run_text(doc, row, run)},
                            {"style", run.style},
                            {"x", run.x},
                            {"source", run.source},
                            {"link", link_text(doc, run.link)},
                            {"outer_link", link_text(doc, run.outer_link)},
                            {"image", run.image}});
        }
    }
    std::string text;
    if (row.kind == ROW_CODE || row.kind == ROW_CODE_HEADER || row.kind == ROW_RULE)
        text.assign(row.message->text.data + row.text_start, row.text_length);
    return {{"kind", row_kind_name(row.kind)},
            {"flags", row.flags},
            {"indent", row.indent},
            {"marker_x", row.marker_x},
            {"quote_depth", row.quote_depth},
            {"quote_x", row.quote_x},
            {"bar_colour", row.bar_colour},
            {"height", row.height},
            {"back", row.back},
            {"heading_level", row.heading_level},
            {"list_number", row.list_number},
            {"list_style", row.list_style},
            {"table", row.kind == ROW_TABLE ? row.item_index : 0},
            {"table_flags", row.table_flags},
            {"code_language", row.code_language},
            {"code_state", row.code_state},
            {"line_start", row.line_start},
            {"text", text},
            {"runs", runs}};
}

json document_json(const Document &doc, const FontSet &fonts)
{
    json rows = json::array();
    for (uint32 i = 0; i < doc.row_count; i++)
        rows.push_back(row_json(doc, doc.rows[i]));
    json tables = json::array();
    for (uint32 i = 0; i < doc.table_count; i++) {
        const TableGeometry &t = doc.tables[i];
        json bounds = json::array();
        for (int k = 0; k <= t.column_count && k <= TABLE_COLUMN_MAX; k++)
            bounds.push_back(t.bounds[k]);
        tables.push_back({{"columns", t.column_count}, {"bounds", bounds}});
    }
    json images = json::array();
    for (uint32 i = 0; i < doc.image_count; i++) {
        const ImagePlacement &p = doc.images[i];
        images.push_back({{"width", p.width}, {"height", p.height}, {"x", p.x},
                          {"link", link_text(doc, p.link)}});
    }
    return {{"width", doc.width},
            {"line_height", fonts.line_height},
            {"baseline", fonts.baseline},
            {"char_width", fonts.char_width},
            {"mode", fonts.text_chain ? "ttf" : "bitmap"},
            {"rows", rows},
            {"tables", tables},
            {"images", images}};
}

// The hook of the class's document view: the JSON text of the document.
struct DumpQuery {
    Hook hook;
    std::string text;
    bool out_of_memory;
};

uintptr_t dump_hook(Hook *hook, APTR document, APTR fonts)
{
    auto *q = reinterpret_cast<DumpQuery *>(hook);
    // Invalid UTF-8 in the document is written as U+FFFD.
    // No exception may unwind through the class (it holds its layout lock here).
    try {
        q->text = document_json(*static_cast<const Document *>(document),
                                *static_cast<const FontSet *>(fonts))
                      .dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const std::bad_alloc &) {
        q->out_of_memory = true;
        return 0;
    }
    return 1;
}

}  // namespace

int dump_document(DocumentSource &source, const DumpOptions &options, FILE *out)
{
    Screen *screen = host::open_headless_screen(options.width, DUMP_SCREEN_HEIGHT, 32);
    if (!screen) {
        fprintf(stderr, "mdview: cannot open a screen of width %d\n", options.width);
        return 1;
    }
    Session session;
    SessionOptions so;
    so.bitmap = options.bitmap;
    so.font_size = options.font_size;
    std::string error;
    if (!session_open(session, source.path, screen, options.width, DUMP_SCREEN_HEIGHT, so, error)) {
        fprintf(stderr, "mdview: %s\n", error.c_str());
        host::close_headless_screen(screen);
        return 1;
    }
    session_layout(session);
    session_wait_pictures(session, options.wait);
    DumpQuery q = {{{nullptr, nullptr}, dump_hook, nullptr, nullptr}, {}, false};
    mdmViewDocument view = {MDM_VIEWDOCUMENT, nullptr, &q.hook};
    bool laid_out = IDataTypes->DoDTMethodA(session.object, &session.window, nullptr,
                                            reinterpret_cast<Msg>(&view)) != 0;
    bool out_of_memory = q.out_of_memory || session_out_of_memory(session);
    session_close(session);
    host::close_headless_screen(screen);
    if (out_of_memory) {
        fprintf(stderr, "mdview: %s\n", OUT_OF_MEMORY_MESSAGE);
        return 1;
    }
    if (!laid_out) {
        fputs("mdview: the document could not be laid out\n", stderr);
        return 1;
    }
    fputs(q.text.c_str(), out);
    fputc('\n', out);
    return ferror(out) ? 1 : 0;
}
