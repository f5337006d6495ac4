// Speed of build_document (bytes per second) on generated documents that
// look like real Markdown: one of prose (headings, paragraphs with emphasis,
// links and code spans, quotes, rules), one rich in block constructs (nested
// and task lists, pipe and HTML tables, fenced and indented code, alerts,
// details blocks), each at 1x and 4x its size to show linear growth.
// Bitmap font set on a headless screen. And with TrueType fonts, a document in
// Arabic, Hebrew, Hindi, Chinese and Japanese against the same document made
// of English words, both of one size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>

#include "corpus.h"
#include "document/builder.h"
#include "document/model.h"
#include "fonts/fontset.h"
#include "fonts/glyphengine.h"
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

    explicit Bench(const std::string &text, bool ttf = false) {
        screen = host::open_headless_screen(640, 200, 32);
        Settings s;
        settings_defaults(&s);
        s.ttf = ttf;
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

// Both documents built in each iteration, in turns first; ratio = the mixed
// scripts' time over the Latin one's; faces = the face files the mixed
// document's font set opened (the fallbacks among them).
void BM_BuildScriptsVsLatin(benchmark::State &state) {
    using Clock = std::chrono::steady_clock;
    const std::string latin_text = corpus_scripts(BASE_SIZE, true);
    const std::string scripts_text = corpus_scripts(BASE_SIZE, false);
    Bench latin(latin_text, true), scripts(scripts_text, true);
    if (!scripts.fonts.engine) {
        state.SkipWithError("no TrueType faces");
        return;
    }
    double latin_s = 0, scripts_s = 0;
    Bench *order[2] = {&latin, &scripts};
    for (auto _ : state) {
        for (Bench *b : order) {
            Clock::time_point t0 = Clock::now();
            build_document(&b->doc);
            (b == &latin ? latin_s : scripts_s) += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        std::swap(order[0], order[1]);
    }
    const double n = (double)state.iterations();
    state.counters["latin_ms"] = latin_s * 1000 / n;
    state.counters["scripts_ms"] = scripts_s * 1000 / n;
    state.counters["ratio"] = latin_s > 0 ? scripts_s / latin_s : 0;
    state.counters["latin_rows"] = (double)latin.doc.row_count;
    state.counters["scripts_rows"] = (double)scripts.doc.row_count;
    int faces = 0;
    for (const FaceFile &f : scripts.fonts.engine->face_files)
        faces += f.path != nullptr;
    state.counters["faces"] = faces;
}
BENCHMARK(BM_BuildScriptsVsLatin)->Unit(benchmark::kMillisecond);

}  // namespace
