// The JSON dump of a laid-out document.
#include "dump.h"

#include <nlohmann/json.hpp>
#include <string>

#include "document/builder.h"
#include "document/model.h"
#include "fonts/fontset.h"
#include "host/headless.h"
#include "fonts/textcalls.h"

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
            {"mode", fontset_has_ttf(&fonts) ? "ttf" : "bitmap"},
            {"rows", rows},
            {"tables", tables},
            {"images", images}};
}

}  // namespace

int dump_document(DocumentSource &source, const DumpOptions &options, FILE *out)
{
    if (options.bitmap)
        source.settings.ttf = 0;
    if (options.font_size)
        source.settings.font_size = options.font_size;

    Screen *screen = host::open_headless_screen(options.width, DUMP_SCREEN_HEIGHT, 32);
    if (!screen) {
        fprintf(stderr, "mdview: cannot open a screen of width %d\n", options.width);
        return 1;
    }
    FontSet fonts;
    fontset_open(&fonts, &source.settings, screen, screen->Font);

    Message message = {nullptr, source.text};
    Message *head = &message;
    Document doc;
    doc_init(&doc, &head, &fonts);
    doc.left_margin = 0;
    set_layout_width(&doc, options.width);

    // Invalid UTF-8 in the document is written as U+FFFD.
    std::string text = document_json(doc, fonts).dump(-1, ' ', false, json::error_handler_t::replace);
    fputs(text.c_str(), out);
    fputc('\n', out);

    doc_free(&doc);
    fontset_close(&fonts);
    host::close_headless_screen(screen);
    return ferror(out) ? 1 : 0;
}
