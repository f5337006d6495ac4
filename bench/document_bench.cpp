// Speed of build_document (bytes per second) on generated documents that
// look like real Markdown: one of prose (headings, paragraphs with emphasis,
// links and code spans, quotes, rules), one rich in block constructs (nested
// and task lists, pipe and HTML tables, fenced and indented code, alerts,
// details blocks), each at 1x and 4x its size to show linear growth.
// Bitmap font set on a headless screen.
#include <benchmark/benchmark.h>

#include <string>

#include "document/builder.h"
#include "document/model.h"
#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "host/headless.h"
#include "settings/settings.h"

namespace {

const size_t BASE_SIZE = 512 * 1024;

// The small linear congruential generator both documents are drawn with.
struct Lcg {
    unsigned seed;
    unsigned operator()() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    }
};

// A deterministic document of at least size bytes.
std::string generate(size_t size) {
    static const char *const words[] = {
        "the", "render", "worker", "lays", "out", "every", "paragraph", "of", "this",
        "document", "again", "when", "width", "changes", "and", "pictures", "arrive", "from",
        "web", "cache", "rows", "runs", "glyphs", "Amiga", "datatype", "scroller", "selection"};
    const size_t n_words = sizeof words / sizeof words[0];
    std::string out;
    out.reserve(size + 4096);
    Lcg next{12345};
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

// A deterministic document of at least size bytes made mostly of lists,
// tables and code blocks.
std::string generate_blocks(size_t size) {
    static const char *const cells[] = {"render", "`worker`", "**bold**", "12.5", "cache hit",
                                        "pictures from the web", "rows", "a \\| b", "glyphs"};
    static const char *const code[] = {
        "static int count_rows(const Document *doc, int kind) /* rows of a kind */",
        "    for (uint32 i = 0; i < doc->row_count; i++) if (doc->rows[i].kind == kind) n++;",
        "def layout(width, rows):  # the same in Python",
        "    return [r for r in rows if r.width <= width and r.kind != \"cont\"]",
        "SELECT title, author FROM documents WHERE format = 'markdown' ORDER BY title;",
    };
    const size_t n_cells = sizeof cells / sizeof cells[0];
    const size_t n_code = sizeof code / sizeof code[0];
    std::string out;
    out.reserve(size + 4096);
    Lcg next{54321};
    int section = 0;
    while (out.size() < size) {
        out += "## Part " + std::to_string(++section) + "\n\n";
        for (int i = 0; i < 6; i++) {
            out += std::string((size_t)(i % 3) * 2, ' ') + (i % 2 ? "1. " : "- ");
            if (i == 4)
                out += "[x] ";
            out += std::string(cells[next() % n_cells]) + " and " + cells[next() % n_cells] + "\n";
        }
        out += "\n| Name | Size | Notes |\n|:-----|-----:|:-----:|\n";
        for (int r = 0; r < 8; r++)
            out += "| " + std::string(cells[next() % n_cells]) + " | " + std::to_string(next()) +
                   " | " + cells[next() % n_cells] + " " + cells[next() % n_cells] + " |\n";
        out += "\n```c\n";
        for (int l = 0; l < 8; l++)
            out += std::string(code[next() % n_code]) + "\n";
        out += "```\n\n    indented code line\n    and another\n\n";
        if (section % 3 == 0)
            out += "> [!NOTE]\n> " + std::string(cells[next() % n_cells]) + "\n\n";
        if (section % 4 == 0)
            out += "<details>\n<summary>More</summary>\n\nhidden\n\n</details>\n\n"
                   "<table><tr><th>k</th><th align=right>v</th></tr><tr><td>a</td><td>1</td></tr></table>\n\n";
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

void BM_BuildBlockDocument(benchmark::State &state) {
    std::string text = generate_blocks(BASE_SIZE * (size_t)state.range(0));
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
