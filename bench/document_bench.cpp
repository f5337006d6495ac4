// Speed of build_document (bytes per second) on a generated document that
// looks like real Markdown (headings, paragraphs with emphasis, links and code
// spans, quotes, rules), at 1x and 4x its size to show linear growth.
// Bitmap font set on a headless screen.
#include <benchmark/benchmark.h>

#include <string>

#include "document/builder.h"
#include "document/model.h"
#include "fonts/fontset.h"
#include "host/headless.h"
#include "settings/settings.h"
#include "view/textcalls.h"

namespace {

const size_t BASE_SIZE = 512 * 1024;

// A deterministic document of at least size bytes.
std::string generate(size_t size) {
    static const char *const words[] = {
        "the", "render", "worker", "lays", "out", "every", "paragraph", "of", "this",
        "document", "again", "when", "width", "changes", "and", "pictures", "arrive", "from",
        "web", "cache", "rows", "runs", "glyphs", "Amiga", "datatype", "scroller", "selection"};
    const size_t n_words = sizeof words / sizeof words[0];
    std::string out;
    out.reserve(size + 4096);
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    int section = 0;
    while (out.size() < size) {
        out += "## Section " + std::to_string(++section) + " of the tour\n\n";
        for (int para = 0; para < 4; para++) {
            if (para == 2)
                out += "> ";
            for (int w = 0; w < 60; w++) {
                const char *word = words[next() % n_words];
                switch (next() % 16) {
                case 0: out += std::string("*") + word + "*"; break;
                case 1: out += std::string("**") + word + "**"; break;
                case 2: out += std::string("`") + word + "()`"; break;
                case 3: out += std::string("[") + word + "](https://example.org/" + word + ")"; break;
                default: out += word; break;
                }
                out += (w % 12 == 11) ? (para == 2 ? "\n> " : "\n") : " ";
            }
            out += "end.\n\n";
        }
        if (section % 5 == 0)
            out += "***\n\n";
    }
    return out;
}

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
    std::string text = generate(BASE_SIZE * (size_t)state.range(0));
    Bench b(text);
    for (auto _ : state) {
        build_document(&b.doc);
        benchmark::DoNotOptimize(b.doc.row_count);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
    state.counters["rows"] = (double)b.doc.row_count;
}
BENCHMARK(BM_BuildDocument)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
