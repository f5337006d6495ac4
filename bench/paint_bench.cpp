// Speed of painting: one 1024 x 768 page of a text-heavy and of a code-heavy
// document with warm caches, and the road of a 900 KB document from reading
// its file through the render worker's layout to the first painted page.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "document/builder.h"
#include "document/code.h"
#include "document/model.h"
#include "dos/dos.h"
#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "graphics/graphics.h"
#include "view/viewstate.h"
#include "host/headless.h"
#include "settings/settings.h"
#include "view/paint.h"
#include "viewer/docread.h"
#include "viewer/worker.h"

namespace {

// The screen, the bitmap, the layout width and the painted area all take their size from these two
// values, so changing one keeps the benchmarks consistent.
const int PAGE_WIDTH = 1024;
const int PAGE_HEIGHT = 768;
const size_t LARGE_DOCUMENT = 900 * 1024;
const char LARGE_PATH[] = "T:paint_bench.md";

// Appends whole copies of the sample until the text holds at least size bytes, so it overshoots by
// less than one copy and never cuts Markdown in half. The blank line at the end of each copy keeps
// its quote apart from the next heading.
std::string text_document(size_t size) {
    const char *para =
        "## A section heading\n\n"
        "Plain text with *emphasis*, **strong words**, `inline code`, ~~struck~~ text and a "
        "[link to somewhere](https://example.com/page) that wraps over several lines of the "
        "page, with <kbd>Ctrl</kbd> keys, <mark>marked text</mark> and an &copy; entity.\n\n"
        "> A quoted paragraph with a [second link](https://example.org) inside it, long enough "
        "to wrap at least once at the width of a page.\n\n";
    std::string s;
    while (s.size() < size)
        s += para;
    return s;
}

// The empty last entry gives a blank row between repeats.
const char *CODE_LINES[] = {
    "static int count_words(const char *s, size_t n)",
    "{",
    "    int words = 0;  /* words seen so far */",
    "    for (size_t i = 0; i < n; i++)",
    "        if (s[i] == ' ' && i + 1 < n && s[i + 1] != ' ')",
    "            words++;",
    "    printf(\"%d words in %zu bytes\\n\", words, n);  // report",
    "    return words + 0x1F;",
    "}",
    "",
};

// A screen, a TrueType font set and a page bitmap.
struct Page {
    // The order matters: the font set needs the settings and the screen's font, and InitRastPort
    // resets the structure, so the bitmap is attached after it. The document reaches the text and
    // fonts through addresses of members, so a Page must stay where it was built and not be
    // copied.
    Page() {
        screen = host::open_headless_screen(PAGE_WIDTH, PAGE_HEIGHT, 32);
        settings_defaults(&settings);
        fontset_open(&fonts, &settings, screen, screen->Font);
        strbuf_init(&message.text);
        message.next = nullptr;
        head = &message;
        doc_init(&doc, &head, &fonts);
        view_state_init(&view);
        doc.left_margin = 0;
        bitmap = IGraphics->AllocBitMap(PAGE_WIDTH, PAGE_HEIGHT, 32, 0, screen->RastPort.BitMap);
        IGraphics->InitRastPort(&rp);
        rp.BitMap = bitmap;
    }
    // The document goes before the text and fonts it was built on, and the screen last, since the
    // fonts and the bitmap were set up from it.
    ~Page() {
        IGraphics->FreeBitMap(bitmap);
        doc_free(&doc);
        view_state_free(&view);
        strbuf_free(&message.text);
        fontset_close(&fonts);
        host::close_headless_screen(screen);
    }
    void paint() { paint_document(&doc, &view, &rp, 0, 0, PAGE_WIDTH, PAGE_HEIGHT, 0, 0); }

    Screen *screen;
    Settings settings;
    FontSet fonts;
    Message message;
    Message *head;
    Document doc;
    ViewState view;
    BitMap *bitmap;
    RastPort rp;
};

void BM_PaintTextPage(benchmark::State &state) {
    Page page;
    std::string text = text_document(20000);
    strbuf_append(&page.message.text, text.data(), (uint32)text.size());
    // The text must be in the message by now, because no separate build call follows. Layout stays
    // outside the timed loop.
    set_layout_width(&page.doc, PAGE_WIDTH);
    page.paint();  // warm the glyph caches
    for (auto _ : state)
        page.paint();
    // Nominal rows from the base line height, not a count of what was painted: a height of 20
    // gives 768 / 20 = 38, dropping the partial row.
    state.counters["rows"] = PAGE_HEIGHT / page.fonts.line_height;
}
BENCHMARK(BM_PaintTextPage)->Unit(benchmark::kMicrosecond);

// Code rows as the block parser makes them for a fenced C block.
void BM_PaintCodePage(benchmark::State &state) {
    Page page;
    for (int i = 0; i < 60; i++)
        for (const char *line : CODE_LINES) {
            // The offset is taken before appending, and the row's length leaves out the newline:
            // the first line is 47 bytes, so its row is 0 + 47 and the next starts at 48.
            uint32 start = page.message.text.len;
            strbuf_append_cstr(&page.message.text, line);
            strbuf_append_char(&page.message.text, '\n');
            Row *row = push_row(&page.doc, &page.message, start, (uint32)strlen(line), ROW_CODE);
            row->code_language = CODE_LANG_C;
        }
    // Set directly, not through set_layout_width: the rows are pushed by hand, and the text has no
    // fence to mark it as code.
    page.doc.width = PAGE_WIDTH;
    page.paint();
    for (auto _ : state)
        page.paint();
    state.counters["rows"] = PAGE_HEIGHT / page.fonts.line_height;
}
BENCHMARK(BM_PaintCodePage)->Unit(benchmark::kMicrosecond);

// Reading the file, a viewer instance and its worker, the layout and the
// first page, as a viewer does when a document is opened.
void BM_OpenLargeDocument(benchmark::State &state) {
    std::string text = text_document(LARGE_DOCUMENT);
    BPTR out = IDOS->Open(LARGE_PATH, MODE_NEWFILE);
    IDOS->Write(out, text.data(), (int32)text.size());
    IDOS->Close(out);
    Screen *screen = host::open_headless_screen(PAGE_WIDTH, PAGE_HEIGHT, 32);
    Settings settings;
    settings_defaults(&settings);
    // One block serves all iterations; instance_init and instance_free must pair up within each.
    auto *vi = static_cast<ViewerInstance *>(
        IExec->AllocVecTags(sizeof(ViewerInstance), AVT_Type, MEMF_PRIVATE, TAG_END));
    uint32 rows = 0;
    for (auto _ : state) {
        StrBuf source;
        strbuf_init(&source);
        BPTR file = IDOS->Open(LARGE_PATH, MODE_OLDFILE);
        read_document_text(file, settings.charset, &source);
        IDOS->Close(file);
        instance_init(vi, &settings, source.data, source.len);
        // Nothing after instance_init may use source.
        strbuf_free(&source);
        worker_start(vi);
        worker_call(vi, CMD_LAYOUT, PAGE_WIDTH, PAGE_HEIGHT, (intptr_t)screen);
        worker_call(vi, CMD_RENDER, 0);
        // Read before instance_free, while the document still exists.
        rows = vi->doc.row_count;
        instance_free(vi);
    }
    state.counters["rows"] = rows;
    // Widened first because the product can pass 32 bits: 3000 iterations of 900 KB are about 2.8
    // billion bytes.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
    IExec->FreeVec(vi);
    host::close_headless_screen(screen);
    IDOS->DeleteFile(LARGE_PATH);
}
// Wall time, since the main thread's CPU time would leave out the worker's share.
BENCHMARK(BM_OpenLargeDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
