// The first page of the viewer window at start against the first page after a
// reload (a new object on the same file put in the old one's place, at the
// same row), on 900 KB of release notes laid out at the window's size.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "corpus.h"
#include "dosfile.h"
#include "datatypes/datatypes.h"
#include "host/headless.h"
#include "reopen.h"
#include "session.h"

namespace {

const int PAGE_WIDTH = 784;  // an 800 x 600 window less its scroller
const int PAGE_HEIGHT = 600;
const size_t DOCUMENT_SIZE = 900 * 1024;
const char PATH[] = "T:reload_bench.md";

bool write_document() {
    static bool written = write_dos_file(PATH, corpus_release_notes(DOCUMENT_SIZE));
    return written;
}

void render(Session &s) {
    gpRender msg = {GM_RENDER, nullptr, s.window.RPort, GREDRAW_REDRAW};
    IDataTypes->DoDTMethodA(s.object, &s.window, nullptr, reinterpret_cast<Msg>(&msg));
}

void BM_FirstPageAtStart(benchmark::State &state) {
    Screen *screen = host::open_headless_screen(PAGE_WIDTH, PAGE_HEIGHT, 32);
    if (!screen || !write_document()) {
        state.SkipWithError("no screen or no document");
        return;
    }
    for (auto _ : state) {
        Session s;
        std::string error;
        if (!session_open(s, PATH, screen, PAGE_WIDTH, PAGE_HEIGHT, SessionOptions{}, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        session_layout_first(s);  // as the window lays out
        render(s);
        state.PauseTiming();
        state.counters["rows"] = double(session_attr(s, DTA_TotalVert));
        session_close(s);
        state.ResumeTiming();
    }
    host::close_headless_screen(screen);
}

void BM_FirstPageAfterReload(benchmark::State &state) {
    Screen *screen = host::open_headless_screen(PAGE_WIDTH, PAGE_HEIGHT, 32);
    auto s = std::make_unique<Session>();
    std::string error;
    if (!screen || !write_document() ||
        !session_open(*s, PATH, screen, PAGE_WIDTH, PAGE_HEIGHT, SessionOptions{}, error)) {
        state.SkipWithError("no screen, document or object");
        return;
    }
    session_layout(*s);
    Reopen r;
    r.path = PATH;
    r.box = {0, 0, PAGE_WIDTH, PAGE_HEIGHT};
    r.top = 1000;
    r.keep = KEEP_ROW;
    for (auto _ : state) {
        if (!reopen_session(s, r, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        render(*s);
    }
    state.counters["rows"] = double(session_attr(*s, DTA_TotalVert));
    state.counters["top"] = double(session_attr(*s, DTA_TopVert));
    session_close(*s);
    host::close_headless_screen(screen);
}

BENCHMARK(BM_FirstPageAtStart)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FirstPageAfterReload)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
