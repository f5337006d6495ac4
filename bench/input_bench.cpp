// Pointer input while the rest of a long document is laid out: the first
// drag step (press and first move), a click on a link to the last heading and
// 100 drags a second for a second, on 90 MB of release notes, the object's
// input methods timed on the calling task as the input handler would see
// them. The `rows` counter is the row count published when the steps had
// answered: the rest was still coming.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "corpus.h"
#include "dosfile.h"
#include "datatypes/datatypes.h"
#include "dos/dos.h"
#include "host/headless.h"
#include "session.h"

namespace {

const int PAGE_WIDTH = 784;
const int PAGE_HEIGHT = 600;
const size_t DOCUMENT_SIZE = 90u << 20;
const char PATH[] = "T:input_bench.md";

bool write_document() {
    static bool written = write_dos_file(
        PATH, "[to the end](#the-end)\n\n" + corpus_release_notes(DOCUMENT_SIZE) + "\n# The end\n");
    return written;
}

uintptr_t pointer(Session &s, uint32 method, uint16 code, int x, int y) {
    InputEvent ev{};
    ev.ie_Class = IECLASS_RAWMOUSE;
    ev.ie_Code = code;
    gpInput msg = {method, nullptr, &ev, nullptr, {int16(x), int16(y)}, nullptr};
    return IDataTypes->DoDTMethodA(s.object, &s.window, nullptr, reinterpret_cast<Msg>(&msg));
}

// Opens the object and waits for its first page; null when that fails.
bool open_first_page(benchmark::State &state, Session &s, Screen *screen) {
    std::string error;
    if (!session_open(s, PATH, screen, PAGE_WIDTH, PAGE_HEIGHT, SessionOptions{}, error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    session_layout_first(s);
    gpRender render = {GM_RENDER, nullptr, s.window.RPort, GREDRAW_REDRAW};
    IDataTypes->DoDTMethodA(s.object, &s.window, nullptr, reinterpret_cast<Msg>(&render));
    return true;
}

// Seconds that pointer(...) took.
template <typename Call>
double timed(Call call) {
    auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename Step>
void during_the_rest(benchmark::State &state, Step step) {
    Screen *screen = host::open_headless_screen(PAGE_WIDTH, PAGE_HEIGHT, 32);
    if (!screen || !write_document()) {
        state.SkipWithError("no screen or no document");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Session s;
        if (!open_first_page(state, s, screen))
            break;
        state.ResumeTiming();
        state.SetIterationTime(step(s));
        state.PauseTiming();
        state.counters["rows"] = double(session_attr(s, DTA_TotalVert));
        pointer(s, GM_HANDLEINPUT, SELECTUP, 300, 300);
        session_close(s);
        state.ResumeTiming();
    }
    host::close_headless_screen(screen);
}

void BM_FirstDragStepDuringTheRest(benchmark::State &state) {
    during_the_rest(state, [](Session &s) {
        return timed([&] { pointer(s, GM_GOACTIVE, SELECTDOWN, 5, 40); }) +
               timed([&] { pointer(s, GM_HANDLEINPUT, IECODE_NOBUTTON, 300, 300); });
    });
}

// The press and the release on the link (the jump comes once the rows are there).
void BM_LinkClickDuringTheRest(benchmark::State &state) {
    during_the_rest(state, [](Session &s) {
        double press = timed([&] { pointer(s, GM_GOACTIVE, SELECTDOWN, 10, 5); });
        IDOS->Delay(1);  // a click's length, not counted
        return press + timed([&] { pointer(s, GM_HANDLEINPUT, SELECTUP, 10, 5); });
    });
}

// 100 drags (press, two moves, release) 10 ms apart: the time is the sum of
// the handler calls, `worst_ms` the longest one.
void BM_HundredDragsASecondDuringTheRest(benchmark::State &state) {
    double worst = 0;
    during_the_rest(state, [&](Session &s) {
        double sum = 0;
        auto call = [&](uint32 method, uint16 code, int x, int y) {
            double t = timed([&] { pointer(s, method, code, x, y); });
            sum += t;
            worst = t > worst ? t : worst;
        };
        for (int i = 0; i < 100; i++) {
            int y = 20 + (i % 20) * 25;
            call(GM_GOACTIVE, SELECTDOWN, 5, y);
            call(GM_HANDLEINPUT, IECODE_NOBUTTON, 200, y + 10);
            call(GM_HANDLEINPUT, IECODE_NOBUTTON, 400, y + 30);
            call(GM_HANDLEINPUT, SELECTUP, 400, y + 30);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return sum;
    });
    state.counters["worst_ms"] = worst * 1000;
}

BENCHMARK(BM_FirstDragStepDuringTheRest)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_LinkClickDuringTheRest)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_HundredDragsASecondDuringTheRest)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
