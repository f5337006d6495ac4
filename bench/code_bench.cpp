// Speed of the code colouriser over long lines (bytes per second), with and
// without a reporter, and of cutting long lines into rows.
#include <benchmark/benchmark.h>

#include <string>

#include "document/code.h"

namespace {

struct Sample {
    int language;
    const char *snippet;
};

// The benchmarks pick a sample by its index here, and their ranges 0 to 3 are written out by hand.
// When adding or removing an entry, change those ranges too; BM_CutLine relies on entry 0 being
// there.
const Sample samples[] = {
    {CODE_LANG_C, "static int count_words(const char *s, size_t n) { int w = 0; /* scan */ "
                  "for (size_t i = 0; i < n; i++) if (s[i] == ' ') w++; return w + 0x1F; } "},
    {CODE_LANG_PYTHON, "def parse(text, limit=10): return [int(x) for x in text.split(',') "
                       "if x and len(x) < limit] "},
    {CODE_LANG_SQL, "SELECT u.name, COUNT(o.id) FROM users u LEFT JOIN orders o ON o.uid = u.id "
                    "WHERE u.active = 'yes' GROUP BY u.name ORDER BY 2 DESC; "},
    {CODE_LANG_ASM, "loop: move.l (a0)+,d0 cmp.l #$1000,d0 bne.s loop moveq #0,d1 "},
};

// Repeats the snippet until the line is long enough, then cuts it to exactly size bytes, so the
// last copy may end inside a token. The snippet must not be empty, or the loop would not end for a
// size above 0.
std::string long_line(const char *snippet, size_t size) {
    std::string line;
    while (line.size() < size)
        line += snippet;
    line.resize(size);
    return line;
}

// Adds up the classes so that the reporter does a little real work whose result is used. The sum
// is unsigned and may wrap round, which does no harm as its value is never checked.
void count_piece(void *data, uint32 start, uint32 end, int colour_class) {
    *static_cast<uint32 *>(data) += colour_class;
}

void BM_ColourLine(benchmark::State &state) {
    const Sample &sample = samples[state.range(0)];
    std::string line = long_line(sample.snippet, (size_t)state.range(1));
    uint32 sum = 0;
    for (auto _ : state) {
        // Each pass starts from state 0 rather than the state returned by the pass before, so
        // every iteration colours the same input in the same way.
        int out = colour_code_line(sample.language, 0, line.data(), (uint32)line.size(),
                                   count_piece, &sum);
        benchmark::DoNotOptimize(out);
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)line.size());
}
// Eight runs: each of the four samples at 4 KiB and at 1 MiB. Equal bytes per second at both
// lengths mean that the cost grows linearly with the line.
BENCHMARK(BM_ColourLine)->ArgsProduct({{0, 1, 2, 3}, {4096, 1 << 20}});

// The builder's pass: only the state at the end of the line.
void BM_ColourLineStateOnly(benchmark::State &state) {
    const Sample &sample = samples[state.range(0)];
    std::string line = long_line(sample.snippet, 1 << 20);
    for (auto _ : state) {
        int out = colour_code_line(sample.language, 0, line.data(), (uint32)line.size(), nullptr,
                                   nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)line.size());
}
BENCHMARK(BM_ColourLineStateOnly)->DenseRange(0, 3);

// Adds up the row lengths, again only to give the callback a result that is used.
void count_row(void *data, uint32 start, uint32 end) {
    *static_cast<uint32 *>(data) += end - start;
}

void BM_CutLine(benchmark::State &state) {
    std::string line = long_line(samples[0].snippet, 1 << 20);
    uint32 sum = 0;
    for (auto _ : state) {
        uint32 rows = code_split_line(line.data(), 0, (uint32)line.size(), (int32)state.range(0),
                                      count_row, &sum);
        benchmark::DoNotOptimize(rows);
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)line.size());
}
// The argument is passed to code_split_line as its int32 limit, so the same 1 MiB line is cut with
// a small limit and with a larger one.
BENCHMARK(BM_CutLine)->Arg(9)->Arg(80);

}  // namespace
