// Our work as a ratio to md4c's on the same input, both timed in the same
// iteration: building the document (TrueType, 800 pixels wide, as mdview lays
// out), and mdview's --png first page and --dump as processes, against md4c
// reading the file and writing HTML (what md2html --github does). Inputs: the
// generated release notes, and every file in MD_BENCH_INPUTS (colon-separated).
// Counters: md4c_ms and ours_ms per iteration, ratio = ours / md4c.
#include <benchmark/benchmark.h>
#include <md4c-html.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "corpus.h"
#include "document/builder.h"
#include "document/model.h"
#include "fonts/fontset.h"
#include "host/headless.h"
#include "settings/settings.h"
#include "text/strbuf.h"

namespace {

const size_t RELEASE_NOTES_SIZE = 895 * 1024;
const int LAYOUT_WIDTH = 800;  // mdview's default width
const char MDVIEW[] = MD_BINARY_DIR "/apps/mdview/mdview";
const char GENERATED_PATH[] = MD_BINARY_DIR "/bench/release-notes.md";

using Clock = std::chrono::steady_clock;

struct Input {
    std::string name;
    std::string path;
};

void count_html(const MD_CHAR *text, MD_SIZE size, void *data) {
    *static_cast<size_t *>(data) += size;
}

// md4c's whole work on the file: reading it and converting it to HTML.
double md4c_seconds(const std::string &path) {
    Clock::time_point t0 = Clock::now();
    std::string text;
    corpus_read_file(path, text);
    size_t html = 0;
    md_html(text.data(), (MD_SIZE)text.size(), count_html, &html, MD_DIALECT_GITHUB, 0);
    benchmark::DoNotOptimize(html);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs mdview with the arguments (already quoted) and answers its wall time,
// or a negative value when it failed.
double mdview_seconds(const std::string &args) {
    std::string command = std::string("DISPLAY= '") + MDVIEW + "' " + args + " >/dev/null";
    Clock::time_point t0 = Clock::now();
    int status = std::system(command.c_str());
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return status == 0 ? s : -1;
}

void report(benchmark::State &state, double md4c, double ours) {
    double n = (double)state.iterations();
    state.counters["md4c_ms"] = md4c * 1000 / n;
    state.counters["ours_ms"] = ours * 1000 / n;
    state.counters["ratio"] = md4c > 0 ? ours / md4c : 0;
}

void BM_BuildVsMd4c(benchmark::State &state, Input input) {
    std::string text;
    if (!corpus_read_file(input.path, text)) {
        state.SkipWithError("cannot read the input");
        return;
    }
    Screen *screen = host::open_headless_screen(LAYOUT_WIDTH, 600, 32);
    Settings settings;
    settings_defaults(&settings);
    FontSet fonts;
    fontset_open(&fonts, &settings, screen, screen->Font);
    Message message;
    Message *head = &message;
    message.next = nullptr;
    strbuf_init(&message.text);
    strbuf_append(&message.text, text.data(), (uint32)text.size());
    Document doc;
    doc_init(&doc, &head, &fonts);
    set_layout_width(&doc, LAYOUT_WIDTH);
    double md4c = 0, ours = 0;
    for (auto _ : state) {
        md4c += md4c_seconds(input.path);
        Clock::time_point t0 = Clock::now();
        build_document(&doc);
        ours += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    report(state, md4c, ours);
    state.counters["rows"] = (double)doc.row_count;
    doc_free(&doc);
    strbuf_free(&message.text);
    fontset_close(&fonts);
    host::close_headless_screen(screen);
}

void BM_ProcessVsMd4c(benchmark::State &state, Input input, std::string args) {
    double md4c = 0, ours = 0;
    for (auto _ : state) {
        md4c += md4c_seconds(input.path);
        double s = mdview_seconds(args + " '" + input.path + "'");
        if (s < 0) {
            state.SkipWithError("mdview failed");
            return;
        }
        ours += s;
    }
    report(state, md4c, ours);
}

std::vector<Input> inputs() {
    std::vector<Input> list;
    std::string generated = corpus_release_notes(RELEASE_NOTES_SIZE);
    FILE *f = fopen(GENERATED_PATH, "wb");
    if (f) {
        bool ok = fwrite(generated.data(), 1, generated.size(), f) == generated.size();
        if (fclose(f) == 0 && ok)
            list.push_back({"release-notes", GENERATED_PATH});
    }
    const char *extra = std::getenv("MD_BENCH_INPUTS");
    std::string paths = extra ? extra : "";
    for (size_t start = 0; start < paths.size();) {
        size_t end = paths.find(':', start);
        if (end == std::string::npos)
            end = paths.size();
        std::string path = paths.substr(start, end - start);
        if (!path.empty())
            list.push_back({path.substr(path.rfind('/') + 1), path});
        start = end + 1;
    }
    return list;
}

// Registers the benchmarks of every input before the benchmark main runs.
const bool registered = [] {
    std::string png = std::string("--png '") + MD_BINARY_DIR + "/bench/first-page.png'";
    for (const Input &in : inputs()) {
        benchmark::RegisterBenchmark(("BM_BuildVsMd4c/" + in.name).c_str(), BM_BuildVsMd4c, in)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_FirstPngPageVsMd4c/" + in.name).c_str(),
                                     BM_ProcessVsMd4c, in, png)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_DumpVsMd4c/" + in.name).c_str(), BM_ProcessVsMd4c, in,
                                     std::string("--dump"))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
