// Our work as a ratio to an anchor's on the same input, both timed in the same
// iteration: building the document (TrueType, 800 pixels wide, as mdview lays
// out), and mdview's --png first page, --png --full and --dump as processes,
// against md4c reading the file and writing HTML (what md2html --github does)
// and, for the dump's time and peak memory, cmark-gfm with its extensions as a
// process (and pulldown-cmark's for the time). Inputs: the generated release
// notes, a small README, and every file in MD_BENCH_INPUTS (colon-separated). MD_BENCH_BASELINE names another mdview
// (an older build) to time beside ours. Counters: anchor and our times per
// iteration, ratio = ours / anchor; growth benchmarks give the cost of the
// larger input over the smaller one; a small README's first page with a web
// picture that cannot arrive over the same without it, and against md4c as a
// process (md4c_html).
#include <benchmark/benchmark.h>
#include <md4c-html.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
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
const size_t README_SIZE = 4700;  // a small project's README
const char UNREACHABLE_PICTURE[] = "https://127.0.0.1:1/badge.svg";  // refused at once
const int LAYOUT_WIDTH = 800;  // mdview's default width
const char MDVIEW[] = MD_BINARY_DIR "/apps/mdview/mdview";
const char CMARK_GFM[] = MD_BINARY_DIR "/bench/cmark_gfm_html";
const char PULLDOWN[] = "/usr/bin/pulldown-cmark";
const char MD4C_HTML[] = MD_BINARY_DIR "/bench/md4c_html";
const char GENERATED_PATH[] = MD_BINARY_DIR "/bench/release-notes.md";
const char BENCH_DIR[] = MD_BINARY_DIR "/bench/";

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

// One run of a program: wall time and peak resident memory.
struct Run {
    double seconds = -1;  // negative when it failed
    double peak_mib = 0;
};

extern "C" char **environ;

const char TIME[] = "/usr/bin/time";
const char PEAK_PATH[] = MD_BINARY_DIR "/bench/peak.txt";

// Runs the program with its arguments, standard output to /dev/null and
// without a display, standard input from the file input when one is named. With peak, through GNU time, which reports the program's
// peak memory: a program started straight from this large process would count
// this process's pages as its own until it execs.
Run run_process(const std::vector<std::string> &program, bool peak = false, const std::string &input = "") {
    std::vector<std::string> args;
    if (peak)
        args = {TIME, "-q", "-f", "%M", "-o", PEAK_PATH};
    args.insert(args.end(), program.begin(), program.end());
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> env;
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "DISPLAY=", 8) != 0)
            env.push_back(*e);
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!input.empty())
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    Run run;
    Clock::time_point t0 = Clock::now();
    pid_t pid;
    int status = 0;
    bool ok = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) == 0 &&
              waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    posix_spawn_file_actions_destroy(&actions);
    if (ok) {
        run.seconds = s;
        std::string kib;
        if (peak && corpus_read_file(PEAK_PATH, kib))
            run.peak_mib = atof(kib.c_str()) / 1024.0;
    }
    return run;
}

std::vector<std::string> mdview_args(const std::string &program, const std::vector<std::string> &options,
                                     const std::string &path) {
    std::vector<std::string> args = {program};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(path);
    return args;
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

// An older mdview to time beside ours, "" when none is given.
std::string baseline() {
    const char *b = std::getenv("MD_BENCH_BASELINE");
    return b ? b : "";
}

void BM_ProcessVsMd4c(benchmark::State &state, Input input, std::vector<std::string> options) {
    double md4c = 0, ours = 0, base = 0;
    std::string old = baseline();
    for (auto _ : state) {
        md4c += md4c_seconds(input.path);
        Run r = run_process(mdview_args(MDVIEW, options, input.path));
        Run b = old.empty() ? Run{} : run_process(mdview_args(old, options, input.path));
        if (r.seconds < 0) {
            state.SkipWithError("mdview failed");
            return;
        }
        ours += r.seconds;
        base += b.seconds;
    }
    report(state, md4c, ours);
    if (base > 0)
        state.counters["vs_baseline"] = ours / base;
}

// mdview's fixed cost: a run with nothing to show (--version, an empty
// document dumped or painted) against md4c's work on the input, and
// against a process that does nothing (/bin/true: vs_true).
void BM_StartupVsMd4c(benchmark::State &state, Input input, std::vector<std::string> args) {
    double md4c = 0, ours = 0, floor = 0, base = 0;
    std::vector<std::string> old_args = args;
    args.insert(args.begin(), MDVIEW);
    old_args.insert(old_args.begin(), baseline());
    for (auto _ : state) {
        md4c += md4c_seconds(input.path);
        Run r = run_process(args);
        Run t = run_process({"/bin/true"});
        Run b = old_args[0].empty() ? Run{} : run_process(old_args);
        if (r.seconds < 0 || t.seconds < 0) {
            state.SkipWithError("mdview failed");
            return;
        }
        ours += r.seconds;
        floor += t.seconds;
        base += b.seconds;
    }
    report(state, md4c, ours);
    state.counters["vs_true"] = floor > 0 ? ours / floor : 0;
    if (base > 0)
        state.counters["vs_baseline"] = ours / base;
}

// The dump's time and peak memory against cmark-gfm's HTML, both processes.
void BM_DumpVsCmarkGfm(benchmark::State &state, Input input) {
    double cmark = 0, ours = 0, cmark_mib = 0, ours_mib = 0;
    for (auto _ : state) {
        Run c = run_process({CMARK_GFM, input.path}, true);
        Run r = run_process(mdview_args(MDVIEW, {"--dump"}, input.path), true);
        if (c.seconds < 0 || r.seconds < 0) {
            state.SkipWithError("mdview or cmark_gfm_html failed");
            return;
        }
        cmark += c.seconds, ours += r.seconds;
        cmark_mib = std::max(cmark_mib, c.peak_mib), ours_mib = std::max(ours_mib, r.peak_mib);
    }
    double n = (double)state.iterations();
    state.counters["cmark_ms"] = cmark * 1000 / n;
    state.counters["ours_ms"] = ours * 1000 / n;
    state.counters["ratio"] = ours / cmark;
    state.counters["cmark_mib"] = cmark_mib;
    state.counters["ours_mib"] = ours_mib;
    state.counters["mem_ratio"] = ours_mib / cmark_mib;
}

// The dump's time against pulldown-cmark's HTML (Debian's pulldown-cmark 0.9
// with tables, footnotes, strikethrough and task lists, reading standard
// input), both processes.
void BM_DumpVsPulldown(benchmark::State &state, Input input) {
    double pulldown = 0, ours = 0;
    for (auto _ : state) {
        Run p = run_process({PULLDOWN, "-T", "-F", "-S", "-L"}, false, input.path);
        Run r = run_process(mdview_args(MDVIEW, {"--dump"}, input.path));
        if (p.seconds < 0 || r.seconds < 0) {
            state.SkipWithError("mdview or pulldown-cmark failed");
            return;
        }
        pulldown += p.seconds, ours += r.seconds;
    }
    double n = (double)state.iterations();
    state.counters["pulldown_ms"] = pulldown * 1000 / n;
    state.counters["ours_ms"] = ours * 1000 / n;
    state.counters["ratio"] = ours / pulldown;
}

// Writes text to a file of the benchmark folder; "" when it cannot.
std::string write_input(const std::string &name, const std::string &text) {
    std::string path = BENCH_DIR + name;
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && fclose(f) != 0)
        ok = false;
    return ok ? path : "";
}

// mdview's run with the options (the dump, --png --full) of the larger input
// over that of the smaller: time and peak memory (linear growth gives the
// ratio of the sizes).
void BM_DumpGrowth(benchmark::State &state, std::string small, std::string large,
                   std::vector<std::string> options) {
    double t_small = 0, t_large = 0, m_small = 0, m_large = 0;
    for (auto _ : state) {
        Run a = run_process(mdview_args(MDVIEW, options, small), true);
        Run b = run_process(mdview_args(MDVIEW, options, large), true);
        if (a.seconds < 0 || b.seconds < 0) {
            state.SkipWithError("mdview failed");
            return;
        }
        t_small += a.seconds, t_large += b.seconds;
        m_small = std::max(m_small, a.peak_mib), m_large = std::max(m_large, b.peak_mib);
    }
    double n = (double)state.iterations();
    state.counters["small_ms"] = t_small * 1000 / n;
    state.counters["large_ms"] = t_large * 1000 / n;
    state.counters["time_growth"] = t_large / t_small;
    state.counters["mem_growth"] = m_large / m_small;
}

// The first page of a document with a web picture that cannot be fetched (its
// server refuses at once) against the same document without it: picture_ratio.
void BM_UnreachablePicture(benchmark::State &state, std::string plain, std::string badge) {
    std::vector<std::string> png = {"--png", std::string(BENCH_DIR) + "badge.png"};
    double t_plain = 0, t_badge = 0, base = 0;
    std::string old = baseline();
    for (auto _ : state) {
        Run a = run_process(mdview_args(MDVIEW, png, plain));
        Run b = run_process(mdview_args(MDVIEW, png, badge));
        Run c = old.empty() ? Run{} : run_process(mdview_args(old, png, badge));
        if (a.seconds < 0 || b.seconds < 0) {
            state.SkipWithError("mdview failed");
            return;
        }
        t_plain += a.seconds, t_badge += b.seconds, base += c.seconds;
    }
    double n = (double)state.iterations();
    state.counters["plain_ms"] = t_plain * 1000 / n;
    state.counters["badge_ms"] = t_badge * 1000 / n;
    state.counters["picture_ratio"] = t_badge / t_plain;
    if (base > 0)
        state.counters["vs_baseline"] = t_badge / base;
}

// A small page's start: mdview's --png first page against md4c as a process
// (md4c_html, what md2html does), with mdview's peak memory (ours_mib).
void BM_SmallPageVsMd4cProcess(benchmark::State &state, std::string path) {
    std::vector<std::string> png = {"--png", std::string(BENCH_DIR) + "small.png"};
    double md4c = 0, ours = 0, mib = 0;
    for (auto _ : state) {
        Run m = run_process({MD4C_HTML, path});
        Run r = run_process(mdview_args(MDVIEW, png, path));
        Run peak = run_process(mdview_args(MDVIEW, png, path), true);  // GNU time's start not timed
        if (m.seconds < 0 || r.seconds < 0 || peak.seconds < 0) {
            state.SkipWithError("mdview or md4c_html failed");
            return;
        }
        md4c += m.seconds, ours += r.seconds, mib = std::max(mib, peak.peak_mib);
    }
    report(state, md4c, ours);
    state.counters["ours_mib"] = mib;
}

// The first lines of the release notes, up to README_SIZE bytes.
std::string small_readme() {
    std::string notes = corpus_release_notes(README_SIZE);
    return notes.substr(0, notes.rfind('\n', README_SIZE - 1) + 1);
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
    std::string readme = write_input("readme.md", small_readme());
    if (!readme.empty())
        list.push_back({"readme", readme});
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

// The release notes repeated: the 8.9 MB and 89 MB inputs of the growth check.
void register_dump_growth(const std::string &notes) {
    std::string x10;
    for (int i = 0; i < 10; i++)
        x10 += notes;
    std::string x100;
    for (int i = 0; i < 10; i++)
        x100 += x10;
    std::string small = write_input("release-notes-x10.md", x10);
    std::string large = write_input("release-notes-x100.md", x100);
    if (small.empty() || large.empty())
        return;
    benchmark::RegisterBenchmark("BM_DumpGrowth/release-notes-x10-x100", BM_DumpGrowth, small, large,
                                 std::vector<std::string>{"--dump"})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
}

// Hostile inputs at n and 2n.
void register_bad_inputs() {
    const struct {
        const char *kind;
        size_t n;
    } inputs[] = {{"table-columns", 5000}, {"code-line", 512 * 1024}, {"nested-quotes", 50000},
                  {"long-line", 25 << 20}, {"rtl-paragraph", 1 << 20}};
    for (const auto &in : inputs) {
        std::string kind = in.kind;
        std::string small = write_input(kind + "-1.md", corpus_bad_input(kind, in.n));
        std::string large = write_input(kind + "-2.md", corpus_bad_input(kind, 2 * in.n));
        if (small.empty() || large.empty())
            continue;
        benchmark::RegisterBenchmark(("BM_DumpGrowth/" + kind).c_str(), BM_DumpGrowth, small, large,
                                     std::vector<std::string>{"--dump"})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(kind == "long-line" ? 1 : 5);
    }
    // Painting every row of one coloured code line of 300 and 600 KB.
    std::string small = write_input("code-line-300k.md", corpus_bad_input("code-line", 300 * 1024));
    std::string large = write_input("code-line-600k.md", corpus_bad_input("code-line", 600 * 1024));
    std::vector<std::string> full = {"--png", std::string(BENCH_DIR) + "code-line.png", "--full"};
    if (!small.empty() && !large.empty())
        benchmark::RegisterBenchmark("BM_FullPngGrowth/code-line", BM_DumpGrowth, small, large, full)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
}

// Registers the benchmarks of every input before the benchmark main runs.
const bool registered = [] {
    std::vector<std::string> png = {"--png", std::string(MD_BINARY_DIR) + "/bench/first-page.png"};
    std::vector<std::string> full = {"--png", std::string(MD_BINARY_DIR) + "/bench/full.png", "--full"};
    for (const Input &in : inputs()) {
        benchmark::RegisterBenchmark(("BM_BuildVsMd4c/" + in.name).c_str(), BM_BuildVsMd4c, in)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_FirstPngPageVsMd4c/" + in.name).c_str(),
                                     BM_ProcessVsMd4c, in, png)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_DumpVsMd4c/" + in.name).c_str(), BM_ProcessVsMd4c, in,
                                     std::vector<std::string>{"--dump"})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_DumpVsCmarkGfm/" + in.name).c_str(), BM_DumpVsCmarkGfm, in)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        if (access(PULLDOWN, X_OK) == 0)
            benchmark::RegisterBenchmark(("BM_DumpVsPulldown/" + in.name).c_str(), BM_DumpVsPulldown, in)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        if (in.path == GENERATED_PATH)
            benchmark::RegisterBenchmark(("BM_FullPngVsMd4c/" + in.name).c_str(), BM_ProcessVsMd4c, in,
                                         full)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(3);
    }
    std::string empty = std::string(BENCH_DIR) + "empty.md";
    if (FILE *f = fopen(empty.c_str(), "wb"))
        fclose(f);
    const std::pair<const char *, std::vector<std::string>> starts[] = {
        {"version", {"--version"}},
        {"dump-empty", {"--dump", empty}},
        {"png-empty", {"--png", std::string(BENCH_DIR) + "empty.png", empty}},
    };
    for (const auto &[name, args] : starts)
        benchmark::RegisterBenchmark((std::string("BM_StartupVsMd4c/") + name).c_str(), BM_StartupVsMd4c,
                                     Input{"release-notes", GENERATED_PATH}, args)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    // inputs() wrote the README.
    std::string badge = write_input("readme-badge.md", "[![build](" + std::string(UNREACHABLE_PICTURE) +
                                                           ")](https://example.org/)\n\n" +
                                                           small_readme());
    for (const char *name : {"readme.md", "empty.md"})
        benchmark::RegisterBenchmark((std::string("BM_SmallPageVsMd4cProcess/") + name).c_str(),
                                     BM_SmallPageVsMd4cProcess, std::string(BENCH_DIR) + name)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    if (!badge.empty())
        benchmark::RegisterBenchmark("BM_UnreachablePicture/readme", BM_UnreachablePicture,
                                     std::string(BENCH_DIR) + "readme.md", badge)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    register_dump_growth(corpus_release_notes(RELEASE_NOTES_SIZE));
    register_bad_inputs();
    return true;
}();

}  // namespace
