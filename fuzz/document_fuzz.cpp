// Document builder on arbitrary bytes: the first byte picks the layout width,
// the rest is the one message. Bitmap font set on a headless screen; an image
// provider that answers for some pictures, so both picture paths are taken.
// Every wrapped code row must colour from its resume point as its line does
// from the start.
#include "document/builder.h"
#include "document/code.h"
#include "document/model.h"
#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "host/headless.h"
#include "settings/settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Env {
    Screen *screen;
    FontSet fonts;
    Message message;
    Message *head;
    Document doc;
    int picture;
};

// Pictures whose address length is not a multiple of 3 exist, sized by it.
int32 provide(void *data, const char *url, uint32 length, int32 available, int32 requested,
              void **picture, int32 *width, int32 *height) {
    if (length % 3 == 0)
        return 0;
    *picture = data;
    *width = 1 + (int32)(length * 37 % 700);
    *height = 1 + (int32)(length * 53 % 5000);
    return 1;
}

Env *environment() {
    static Env *env = [] {
        Env *e = new Env();
        e->screen = host::open_headless_screen(320, 200, 32);
        Settings s;
        settings_defaults(&s);
        s.ttf = 0;
        fontset_open(&e->fonts, &s, e->screen, e->screen ? e->screen->Font : nullptr);
        e->message.next = nullptr;
        strbuf_init(&e->message.text);
        e->head = &e->message;
        doc_init(&e->doc, &e->head, &e->fonts);
        e->doc.image_provider = provide;
        e->doc.image_provider_data = &e->picture;
        return e;
    }();
    return env;
}

}  // namespace

// The pieces reported from offset from on, as text.
struct Pieces {
    uint32 from;
    std::string text;
};

void collect(void *data, uint32 start, uint32 end, int colour_class) {
    Pieces *p = static_cast<Pieces *>(data);
    if (end > p->from)
        p->text += std::to_string(start < p->from ? p->from : start) + "-" + std::to_string(end) +
                   ":" + std::to_string(colour_class) + " ";
}

void check_code_rows(const Document *doc) {
    for (uint32 i = 0; i < doc->row_count; i++) {
        const Row &r = doc->rows[i];
        if (r.kind != ROW_CODE || r.text_start == r.piece.line_start)
            continue;
        const char *line = row_source(doc, &r)->data + r.piece.line_start;
        uint32 from = r.text_start - r.piece.line_start, end = from + r.piece.length;
        Pieces whole = {from, ""}, resumed = {from, ""};
        colour_code_line(r.code_language, r.code_state, line, end, collect, &whole);
        colour_code_from(r.code_language, r.code_state, CodeResume{r.code_resume, r.piece.resume_at},
                         line, from, end, collect, &resumed);
        if (whole.text != resumed.text) {
            fprintf(stderr, "document_fuzz: row %u resumes as %s, not %s\n", i,
                    resumed.text.c_str(), whole.text.c_str());
            abort();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    Env *e = environment();
    strbuf_clear(&e->message.text);
    if (!strbuf_append(&e->message.text, data + 1, (uint32)(size - 1)))
        return 0;
    e->doc.left_margin = data[0] & 1 ? 0 : 12;
    e->doc.width = 8 + data[0] * 4;
    build_document(&e->doc);
    check_code_rows(&e->doc);
    return 0;
}
