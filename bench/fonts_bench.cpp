// TrueType text: measuring mixed text with emoji on warm caches, drawing a page
// into a 1024 x 768 true-colour bitmap, and how much of the colour emoji file
// the stream reads to lay out a page with a few emoji.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fonts/facechain.h"
#include "fonts/facefile.h"
#include "fonts/fontset.h"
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

}  // namespace
