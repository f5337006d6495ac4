// Speed of build_document (bytes per second) on generated documents that
// look like real Markdown: one of prose (headings, paragraphs with emphasis,
// links and code spans, quotes, rules), one rich in block constructs (nested
// and task lists, pipe and HTML tables, fenced and indented code, alerts,
// details blocks), each at 1x and 4x its size to show linear growth.
// Bitmap font set on a headless screen.
#include <benchmark/benchmark.h>

#include <string>

#include "corpus.h"
#include "document/builder.h"
#include "document/model.h"
#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "host/headless.h"
#include "settings/settings.h"

namespace {

const size_t BASE_SIZE = 512 * 1024;

struct Bench {
    Screen *screen = nullptr;
    FontSet fonts;
    Message message;
    Message *head = &message;
    Document doc;

    explicit Bench(const std::string &text) {
        screen = host::open_headless_screen(640, 200, 32);
        Settings s;
        settings_defaults(&s);
        s.ttf = 0;
        fontset_open(&fonts, &s, screen, screen ? screen->Font : nullptr);
        message.next = nullptr;
        strbuf_init(&message.text);
        strbuf_append(&message.text, text.data(), (uint32)text.size());
        doc_init(&doc, &head, &fonts);
        doc.left_margin = 0;
        doc.width = 600;
    }
    ~Bench() {
        doc_free(&doc);
        strbuf_free(&message.text);
        fontset_close(&fonts);
        host::close_headless_screen(screen);
    }
};

void BM_BuildDocument(benchmark::State &state) {
    std::string text = corpus_prose(BASE_SIZE * (size_t)state.range(0));
    Bench b(text);
    for (auto _ : state) {
        build_document(&b.doc);
        benchmark::DoNotOptimize(b.doc.row_count);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
    state.counters["rows"] = (double)b.doc.row_count;
}
BENCHMARK(BM_BuildDocument)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_BuildBlockDocument(benchmark::State &state) {
    std::string text = corpus_blocks(BASE_SIZE * (size_t)state.range(0));
    Bench b(text);
    for (auto _ : state) {
        build_document(&b.doc);
        benchmark::DoNotOptimize(b.doc.row_count);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
    state.counters["rows"] = (double)b.doc.row_count;
    state.counters["tables"] = (double)b.doc.table_count;
}
BENCHMARK(BM_BuildBlockDocument)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
