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

// These strings are part of the output format, so renaming one breaks its readers. A kind without
// a case is still dumped, as "unknown".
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

    // A cursor with room for n bytes, for writers that put many pieces in a
    // row (null once writing failed); wrote() ends them, first telling
    // whether the next member or element is the first of its object or array.
    char *cursor(uint32 n) { return room(n); }
    void wrote(char *o, bool first) { end_at(o), first_ = first; }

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
    // Link ids count from 1: id 1 is links[0], and 0 means no link. An id past the end also
    // becomes null.
    if (id == 0 || id > doc.link_count) {
        j.null();
        return;
    }
    const LinkTarget &link = doc.links[id - 1];
    // The offset counts in the link's own message, which need not be the message of the row that
    // uses it.
    j.text(link.message->text.data + link.offset, link.length);
}

void run_text(JsonStream &j, const Document &doc, const Row &row, const Run &run)
{
    switch (run.source) {
    case RUN_SOURCE_MESSAGE:
        j.text(row_message(&doc, &row)->text.data + run.start, run.end - run.start);
        break;
    case RUN_SOURCE_EXTRA:
        j.text(doc.extra_text.data + run.start, run.end - run.start);
        break;
    default:
        j.text("", 0);
    }
}

// Room for the members of a run between its texts: keys and up to 20 digits each.
const uint32 RUN_PART_MAX = 64;

template <uint32 N>
char *literal(char *o, const char (&s)[N])
{
    memcpy(o, s, N - 1);
    return o + N - 1;
}

void write_run(JsonStream &j, const Document &doc, const Row &row, const Run &run)
{
    char *o = j.cursor(RUN_PART_MAX);
    if (!o)
        return;
    o = json_write_number(literal(o, "{\"image\":"), run.image);
    j.wrote(literal(o, ",\"link\":"), false);
    link_text(j, doc, run.link);
    j.key("outer_link"), link_text(j, doc, run.outer_link);
    if (!(o = j.cursor(RUN_PART_MAX)))
        return;
    o = json_write_number(literal(o, ",\"source\":"), run.source);
    o = json_write_number(literal(o, ",\"style\":"), run.style);
    j.wrote(literal(o, ",\"text\":"), false);
    run_text(j, doc, row, run);
    if (!(o = j.cursor(RUN_PART_MAX)))
        return;
    o = json_write_number(literal(o, ",\"x\":"), run.x);
    j.wrote(literal(o, "}"), false);
}

// Room for a row's members before its runs: their keys and up to 20 digits each.
const uint32 ROW_HEAD_MAX = 640;
// Room for the members between its runs and its text.
const uint32 ROW_TAIL_MAX = 96;

// The members are written through one cursor: nothing is kept in the stream
// between them, so the bytes go out as fast as they are made.
void write_row(JsonStream &j, const Document &doc, const Row &row)
{
    char *o = j.cursor(ROW_HEAD_MAX);
    if (!o)
        return;
    o = json_write_number(literal(o, "{\"back\":"), row.back);
    o = json_write_number(literal(o, ",\"bar_colour\":"), row.bar_colour);
    o = json_write_number(literal(o, ",\"code_language\":"), row.code_language);
    o = json_write_number(literal(o, ",\"code_state\":"), row.code_state);
    o = json_write_number(literal(o, ",\"flags\":"), row.flags);
    o = json_write_number(literal(o, ",\"heading_level\":"), row.heading_level);
    o = json_write_number(literal(o, ",\"height\":"), row.height);
    o = json_write_number(literal(o, ",\"indent\":"), row.indent);
    o = literal(o, ",\"kind\":\"");
    const char *kind = row_kind_name(row.kind);
    size_t kind_length = strlen(kind);
    o = static_cast<char *>(memcpy(o, kind, kind_length)) + kind_length;
    o = json_write_number(literal(o, "\",\"line_start\":"), row_line_start(&row));
    o = json_write_number(literal(o, ",\"list_number\":"), row.list_number);
    o = json_write_number(literal(o, ",\"list_style\":"), row.list_style);
    o = json_write_number(literal(o, ",\"marker_x\":"), row.marker_x);
    o = json_write_number(literal(o, ",\"quote_depth\":"), row.quote_depth);
    o = json_write_number(literal(o, ",\"quote_x\":"), row.quote_x);
    j.wrote(literal(o, ",\"runs\":["), true);
    if (row_has_runs(&row)) {
        for (uint32 i = 0; i < row.runs.count; i++) {
            j.element();
            write_run(j, doc, row, doc.runs[row.runs.first + i]);
        }
    }
    if (!(o = j.cursor(ROW_TAIL_MAX)))
        return;
    o = json_write_number(literal(o, "],\"table\":"), row.kind == ROW_TABLE ? row.runs.table : 0);
    o = json_write_number(literal(o, ",\"table_flags\":"), row.table_flags);
    j.wrote(literal(o, ",\"text\":"), false);
    if (row_has_piece(&row))
        j.text(row_message(&doc, &row)->text.data + row.text_start, row.piece.length);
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
    // A font set without a text chain is reported as bitmap.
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
        // n columns have n + 1 bounds: 3 columns write bounds[0] to bounds[3]. The second test
        // stops at index TABLE_COLUMN_MAX whatever the column count says.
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
    // Must stay the first member: dump_hook casts the Hook pointer it is given to a DumpQuery.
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
