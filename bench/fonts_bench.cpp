// TrueType text: measuring mixed text with emoji on warm caches, drawing a page
// into a 1024 x 768 true-colour bitmap, and how much of the colour emoji file
// the stream reads to lay out a page with a few emoji. A page in Arabic, Hebrew,
// Hindi, Thai and Chinese (shaped, from fallback faces) against a Latin page of
// the same bytes, and the growth of shaping with hostile runs.
#include <benchmark/benchmark.h>

#include <chrono>

#include <string>
#include <vector>

#include "fonts/facechain.h"
#include "fonts/facefile.h"
#include "fonts/fontset.h"
#include "fonts/shape.h"
#include "fonts/textcalls.h"
#include "host/headless.h"
#include "settings/settings.h"

namespace {

const char paragraph[] =
    "The quick brown fox \xF0\x9F\xA6\x8A jumps over the lazy dog; AVATAR, Wolf & Co. "
    "caf\xC3\xA9 na\xC3\xAFve \xC3\xBC" "ber \xE2\x80\x94 30 \xE2\x82\xAC, \xF0\x9F\x98\x80 smiles, "
    "flags \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7, thumbs "
    "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD, a keycap #\xEF\xB8\x8F\xE2\x83\xA3 and a heart "
    "\xE2\x9D\xA4\xEF\xB8\x8F in one line of Markdown text that wraps somewhere.";

std::vector<std::string> words_of(const char *text) {
    std::vector<std::string> words;
    std::string w;
    for (const char *p = text; *p; p++) {
        w += *p;
        if (*p == ' ') {
            words.push_back(w);
            w.clear();
        }
    }
    if (!w.empty())
        words.push_back(w);
    return words;
}

// A font set in TrueType mode on a headless true-colour screen.
struct TtfPage {
    Screen *screen = nullptr;
    Settings settings;
    FontSet fs;
    bool ok = false;
    TtfPage() {
        screen = host::open_headless_screen(1024, 768, 32);
        settings_defaults(&settings);
        settings.ttf = 1;
        settings.font_size = 15;
        if (screen) {
            fontset_open(&fs, &settings, screen, screen->Font);
            ok = fontset_has_ttf(&fs);
        }
    }
    ~TtfPage() {
        if (screen) {
            fontset_close(&fs);
            host::close_headless_screen(screen);
        }
    }
};

// Measures every word of one page of the paragraph, as layout does.
int64_t lay_out_page(FontSet *fs, const std::vector<std::string> &words, int lines) {
    int64_t total = 0;
    for (int line = 0; line < lines; line++)
        for (const std::string &w : words)
            total += fontset_measure(fs, w.data(), (uint32)w.size(), line % 7 == 0 ? FS_BOLD : 0);
    return total;
}

const FaceFile *emoji_face_file(const FontSet *fs) {
    const FaceChain *c = fs->text_chain;
    for (int k = 0; c && k < c->count; k++)
        if (c->is_emoji[k])
            return c->face_file[k];
    return nullptr;
}

void BM_MeasureWords(benchmark::State &state) {
    TtfPage page;
    if (!page.ok) {
        state.SkipWithError("no TrueType faces");
        return;
    }
    std::vector<std::string> words = words_of(paragraph);
    lay_out_page(&page.fs, words, 7);  // warm the caches
    for (auto _ : state)
        benchmark::DoNotOptimize(lay_out_page(&page.fs, words, 1));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(sizeof paragraph - 1));
}
BENCHMARK(BM_MeasureWords);

void BM_DrawPage(benchmark::State &state) {
    TtfPage page;
    if (!page.ok) {
        state.SkipWithError("no TrueType faces");
        return;
    }
    RastPort *rp = &page.screen->RastPort;
    int lines = 768 / page.fs.line_height;
    for (auto _ : state) {
        fontset_fill(&page.fs, rp, 0, 0, 0, 1023, 767);
        for (int i = 0; i < lines; i++)
            fontset_draw_text(&page.fs, rp, 8, i * page.fs.line_height + page.fs.baseline, paragraph,
                              sizeof paragraph - 1, 1, 0, i % 5 == 0 ? FS_BOLD : 0);
        fontset_flush(&page.fs);
    }
    state.counters["lines"] = lines;
}
BENCHMARK(BM_DrawPage)->Unit(benchmark::kMillisecond);

// Each iteration opens a fresh font set, lays out 40 lines and reports the
// bytes read from the colour emoji file against its size.
void BM_EmojiFileBytesRead(benchmark::State &state) {
    std::vector<std::string> words = words_of(paragraph);
    double bytes = 0, size = 0;
    for (auto _ : state) {
        TtfPage page;
        if (!page.ok) {
            state.SkipWithError("no TrueType faces");
            return;
        }
        lay_out_page(&page.fs, words, 40);
        const FontStream *s = face_file_stream(emoji_face_file(&page.fs));
        if (!s) {
            state.SkipWithError("no colour emoji face");
            return;
        }
        bytes = (double)s->bytes;
        size = (double)s->rec.size;
    }
    state.counters["emoji_bytes_read"] = bytes;
    state.counters["emoji_file_size"] = size;
}
BENCHMARK(BM_EmojiFileBytesRead)->Unit(benchmark::kMillisecond);

// Arabic, Hebrew with points, Hindi, Thai and Chinese, about as many bytes as
// the Latin paragraph.
const char scripts_paragraph[] =
    "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85 "
    "\xD7\xA9\xD6\xB8\xD7\x81\xD7\x9C\xD7\x95\xD6\xB9\xD7\x9D \xD7\xA2\xD7\x95\xD6\xB9\xD7\x9C\xD6\xB8\xD7\x9D "
    "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 "
    "\xE0\xA4\xA6\xE0\xA5\x81\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xAF\xE0\xA4\xBE "
    "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5 "
    "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C\xE4\xB8\xAD\xE6\x96\x87 "
    "\xD9\x83\xD9\x8A\xD9\x81 \xD8\xAD\xD8\xA7\xD9\x84\xD9\x83 \xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7"
    "\xE0\xA4\xA4\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA4\xBF\xE0\xA4\xAF \xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9"
    "\xE0\xB8\xB2\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2 \xE5\xAD\x97\xE4\xBD\x93";

// Seconds to draw a page of the text, every line in full.
double draw_page_seconds(TtfPage &page, const char *text, uint32 length) {
    RastPort *rp = &page.screen->RastPort;
    int lines = 768 / page.fs.line_height;
    auto start = std::chrono::steady_clock::now();
    fontset_fill(&page.fs, rp, 0, 0, 0, 1023, 767);
    for (int i = 0; i < lines; i++)
        fontset_draw_text(&page.fs, rp, 8, i * page.fs.line_height + page.fs.baseline, text, length,
                          1, 0, i % 5 == 0 ? FS_BOLD : 0);
    fontset_flush(&page.fs);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both pages in each iteration: ratio = scripts / Latin, per byte.
void BM_DrawScriptsVsLatin(benchmark::State &state) {
    TtfPage page;
    if (!page.ok) {
        state.SkipWithError("no TrueType faces");
        return;
    }
    const uint32 latin_len = sizeof paragraph - 1, scripts_len = sizeof scripts_paragraph - 1;
    draw_page_seconds(page, scripts_paragraph, scripts_len);  // the fallback faces come in
    double latin = 0, scripts = 0;
    for (auto _ : state) {
        latin += draw_page_seconds(page, paragraph, latin_len);
        scripts += draw_page_seconds(page, scripts_paragraph, scripts_len);
    }
    state.counters["latin_ms"] = latin * 1e3 / (double)state.iterations();
    state.counters["scripts_ms"] = scripts * 1e3 / (double)state.iterations();
    state.counters["ratio"] = (scripts / scripts_len) / (latin / latin_len);
}
BENCHMARK(BM_DrawScriptsVsLatin)->Unit(benchmark::kMillisecond);

// Seconds to shape a run made of prefix and n copies of unit on a fresh chain.
double shape_seconds(TtfPage &page, const std::string &prefix, const std::string &unit, int n) {
    std::string text = prefix;
    for (int i = 0; i < n; i++)
        text += unit;
    FaceChain *chain = page.fs.text_chain;
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(shape_run(chain, text.data(), text.data() + text.size(), nullptr, nullptr));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Shaping n and 2n combining marks on one base, or n and 2n code points no face
// has: time_growth near 2 is linear.
void BM_ShapeGrowth(benchmark::State &state, const char *prefix, const char *unit, int n) {
    TtfPage page;
    if (!page.ok) {
        state.SkipWithError("no TrueType faces");
        return;
    }
    shape_seconds(page, prefix, unit, n);
    double small = 0, large = 0;
    for (auto _ : state) {
        small += shape_seconds(page, prefix, unit, n);
        large += shape_seconds(page, prefix, unit, 2 * n);
    }
    state.counters["time_growth"] = large / small;
}
BENCHMARK_CAPTURE(BM_ShapeGrowth, marks-on-one-base, "a", "\xCC\x81\xCC\xA3", 20000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShapeGrowth, arabic-marks, "\xD8\xA8", "\xD9\x8B\xD9\x90", 20000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShapeGrowth, rtl-paragraph, "", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ", 50000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
