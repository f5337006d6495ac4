// Faces from the font folder: building the index of a folder of the system's
// faces (FONTS: pointed at /usr/share/fonts, or at BENCH_FONTS), and a question
// for a character some face covers and for one that none does.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "diskfont/diskfont.h"
#include "fonts/folderfaces.h"
#include "fonts/glyphengine.h"
#include "host/host.h"

namespace {

// FONTS: on the folder of the system's faces while it lives.
struct SystemFonts {
    std::string old = host::assign_path("FONTS");
    GlyphEngine *engine = engine_create();
    SystemFonts() {
        const char *folder = std::getenv("BENCH_FONTS");
        host::set_assign("FONTS", folder ? folder : "/usr/share/fonts");
        folder_faces_release();
    }
    ~SystemFonts() {
        folder_faces_release();
        host::set_assign("FONTS", old);
        engine_release(engine);
    }
};

void BM_FolderIndexBuild(benchmark::State &state) {
    SystemFonts fonts;
    uint32 faces = 0;
    for (auto _ : state) {
        folder_faces_release();
        faces = folder_face_count(fonts.engine->library);
    }
    state.counters["faces"] = faces;
}
BENCHMARK(BM_FolderIndexBuild)->Unit(benchmark::kMillisecond);

void lookup(benchmark::State &state, uint32 code_point) {
    SystemFonts fonts;
    folder_face_count(fonts.engine->library);
    char path[512];
    int32 index = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(folder_face_find(fonts.engine->library, code_point,
                                                  FACEFAMILY_SANS, 0, path, sizeof path, &index));
}

void BM_FolderLookupCovered(benchmark::State &state) { lookup(state, 0x4E2D); }
void BM_FolderLookupUnassigned(benchmark::State &state) { lookup(state, 0x0378); }
BENCHMARK(BM_FolderLookupCovered);
BENCHMARK(BM_FolderLookupUnassigned);

}  // namespace
