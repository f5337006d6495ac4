// The JSON dump of the document as the Markdown object laid it out, read
// through the class's document view.
#include "dump.h"

#include <cstring>
#include <string>

#include "document/model.h"
#include "fonts/fontset.h"
#include "host/headless.h"
#include "session.h"
#include "text/json.h"
#include "viewer/class.h"

namespace {

// The object's height in the dump. Nothing is drawn: the headless screen the
// font set is opened on is one row high, as only its pens and fonts matter.
const int DUMP_SCREEN_HEIGHT = 600;
// Output is handed to the stream in pieces of at most this size.
const uint32 BUFFER_BYTES = 1 << 16;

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

// Compact JSON written as it is made, into a buffer handed to the stream when
// full. Members are written in the byte order of their keys, as the format has
// always listed them.
class JsonStream {
public:
    explicit JsonStream(FILE *out) : out_(out) {
        strbuf_init(&buf_);
        ok_ = strbuf_reserve(&buf_, BUFFER_BYTES) != 0;
    }
    ~JsonStream() { strbuf_free(&buf_); }

    void open(char bracket) { put(bracket), first_ = true; }
    void close(char bracket) { put(bracket), first_ = false; }
    // The separator before an array element or a member.
    void element() {
        if (!first_)
            put(',');
        first_ = false;
    }
    template <uint32 N>
    void key(const char (&name)[N]) {
        char *o = room(N + 3);
        if (!o)
            return;
        if (!first_)
            *o++ = ',';
        first_ = false;
        *o++ = '"';
        memcpy(o, name, N - 1);
        o += N - 1;
        *o++ = '"';
        *o++ = ':';
        end_at(o);
    }
    void number(int64 v) {
        if (char *o = room(JSON_NUMBER_MAX))
            end_at(json_write_number(o, v));
    }
    void text(const char *p, uint32 n) {
        put('"');
        for (const char *end = p + n; ok_ && p < end;) {
            if (!room(JSON_ESCAPE_STEP))
                return;
            buf_.len += json_escape_some(buf_.data + buf_.len, buf_.cap - 1 - buf_.len, &p, end);
        }
        put('"');
    }
    void text(const char *s) { text(s, uint32(strlen(s))); }
    void null() { raw("null", 4); }

    // Writes what is left; false when memory or the stream failed.
    bool finish() {
        put('\n');
        flush();
        return ok_ && !ferror(out_);
    }

private:
    // Room for n bytes at the end of the buffer (flushing first when needed);
    // null once writing failed.
    char *room(uint32 n) {
        if (ok_ && buf_.len + n >= buf_.cap)
            flush();
        return ok_ ? buf_.data + buf_.len : nullptr;
    }
    void end_at(char *o) { buf_.len = uint32(o - buf_.data); }
    void put(char c) {
        if (char *o = room(1))
            *o = c, buf_.len++;
    }
    void raw(const char *s, uint32 n) {
        if (char *o = room(n))
            end_at(static_cast<char *>(memcpy(o, s, n)) + n);
    }
    void flush() {
        if (ok_ && buf_.len && fwrite(buf_.data, 1, buf_.len, out_) != buf_.len)
            ok_ = false;
        buf_.len = 0;
    }

    FILE *out_;
    StrBuf buf_;
    bool first_ = true;
    bool ok_ = true;
};

void link_text(JsonStream &j, const Document &doc, uint16 id)
{
    if (id == 0 || id > doc.link_count) {
        j.null();
        return;
    }
    const LinkTarget &link = doc.links[id - 1];
    j.text(link.message->text.data + link.offset, link.length);
}

void run_text(JsonStream &j, const Document &doc, const Row &row, const Run &run)
{
    switch (run.source) {
    case RUN_SOURCE_MESSAGE:
        j.text(row.message->text.data + run.start, run.end - run.start);
        break;
    case RUN_SOURCE_EXTRA:
        j.text(doc.extra_text.data + run.start, run.end - run.start);
        break;
    default:
        j.text("", 0);
    }
}

void write_run(JsonStream &j, const Document &doc, const Row &row, const Run &run)
{
    j.open('{');
    j.key("image"), j.number(run.image);
    j.key("link"), link_text(j, doc, run.link);
    j.key("outer_link"), link_text(j, doc, run.outer_link);
    j.key("source"), j.number(run.source);
    j.key("style"), j.number(run.style);
    j.key("text"), run_text(j, doc, row, run);
    j.key("x"), j.number(run.x);
    j.close('}');
}

void write_row(JsonStream &j, const Document &doc, const Row &row)
{
    j.open('{');
    j.key("back"), j.number(row.back);
    j.key("bar_colour"), j.number(row.bar_colour);
    j.key("code_language"), j.number(row.code_language);
    j.key("code_state"), j.number(row.code_state);
    j.key("flags"), j.number(row.flags);
    j.key("heading_level"), j.number(row.heading_level);
    j.key("height"), j.number(row.height);
    j.key("indent"), j.number(row.indent);
    j.key("kind"), j.text(row_kind_name(row.kind));
    j.key("line_start"), j.number(row.line_start);
    j.key("list_number"), j.number(row.list_number);
    j.key("list_style"), j.number(row.list_style);
    j.key("marker_x"), j.number(row.marker_x);
    j.key("quote_depth"), j.number(row.quote_depth);
    j.key("quote_x"), j.number(row.quote_x);
    j.key("runs"), j.open('[');
    if (row.kind == ROW_TABLE || (row.flags & RF_RICH)) {
        for (uint32 i = 0; i < row.run_count; i++) {
            j.element();
            write_run(j, doc, row, doc.runs[row.first_run + i]);
        }
    }
    j.close(']');
    j.key("table"), j.number(row.kind == ROW_TABLE ? row.item_index : 0);
    j.key("table_flags"), j.number(row.table_flags);
    j.key("text");
    if (row.kind == ROW_CODE || row.kind == ROW_CODE_HEADER || row.kind == ROW_RULE)
        j.text(row.message->text.data + row.text_start, row.text_length);
    else
        j.text("", 0);
    j.close('}');
}

void write_document(JsonStream &j, const Document &doc, const FontSet &fonts)
{
    j.open('{');
    j.key("baseline"), j.number(fonts.baseline);
    j.key("char_width"), j.number(fonts.char_width);
    j.key("images"), j.open('[');
    for (uint32 i = 0; i < doc.image_count; i++) {
        const ImagePlacement &p = doc.images[i];
        j.element(), j.open('{');
        j.key("height"), j.number(p.height);
        j.key("link"), link_text(j, doc, p.link);
        j.key("width"), j.number(p.width);
        j.key("x"), j.number(p.x);
        j.close('}');
    }
    j.close(']');
    j.key("line_height"), j.number(fonts.line_height);
    j.key("mode"), j.text(fonts.text_chain ? "ttf" : "bitmap");
    j.key("rows"), j.open('[');
    for (uint32 i = 0; i < doc.row_count; i++) {
        j.element();
        write_row(j, doc, doc.rows[i]);
    }
    j.close(']');
    j.key("tables"), j.open('[');
    for (uint32 i = 0; i < doc.table_count; i++) {
        const TableGeometry &t = doc.tables[i];
        j.element(), j.open('{');
        j.key("bounds"), j.open('[');
        for (int k = 0; k <= t.column_count && k <= TABLE_COLUMN_MAX; k++)
            j.element(), j.number(t.bounds[k]);
        j.close(']');
        j.key("columns"), j.number(t.column_count);
        j.close('}');
    }
    j.close(']');
    j.key("width"), j.number(doc.width);
    j.close('}');
}

// The hook of the class's document view: the JSON written while the document
// is held.
struct DumpQuery {
    Hook hook;
    FILE *out;
    bool written;
};

uintptr_t dump_hook(Hook *hook, APTR document, APTR fonts)
{
    auto *q = reinterpret_cast<DumpQuery *>(hook);
    JsonStream j(q->out);
    write_document(j, *static_cast<const Document *>(document), *static_cast<const FontSet *>(fonts));
    q->written = j.finish();
    return 1;
}

}  // namespace

int dump_document(DocumentSource &source, const DumpOptions &options, FILE *out)
{
    Screen *screen = host::open_headless_screen(options.width, 1, 32);
    if (!screen) {
        fprintf(stderr, "mdview: cannot open a screen of width %d\n", options.width);
        return 1;
    }
    Session session;
    SessionOptions so;
    so.bitmap = options.bitmap;
    so.font_size = options.font_size;
    so.paint_in_place = true;  // nothing is drawn: the object needs no page bitmap
    std::string error;
    if (!session_open(session, source.path, screen, options.width, DUMP_SCREEN_HEIGHT, so, error)) {
        fprintf(stderr, "mdview: %s\n", error.c_str());
        host::close_headless_screen(screen);
        return 1;
    }
    session_layout(session);
    session_wait_pictures(session, options.wait);
    DumpQuery q = {{{nullptr, nullptr}, dump_hook, nullptr, nullptr}, out, false};
    // An incomplete document is not dumped at all: nothing is written before this.
    bool out_of_memory = session_out_of_memory(session);
    mdmViewDocument view = {MDM_VIEWDOCUMENT, nullptr, &q.hook};
    bool laid_out = !out_of_memory && IDataTypes->DoDTMethodA(session.object, &session.window, nullptr,
                                                              reinterpret_cast<Msg>(&view)) != 0;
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
    if (!q.written) {
        fputs("mdview: the dump could not be written\n", stderr);
        return 1;
    }
    return 0;
}
