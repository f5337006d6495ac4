// Faces from the font folder: building the index of a folder of the system's
// faces (FONTS: pointed at /usr/share/fonts, or at BENCH_FONTS), and a question
// for a character some face covers and for one that none does. A paragraph of
// 100 KB of distinct unassigned characters measured on a fresh chain, which
// asks diskfont.library and the folder about each of them once.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "diskfont/diskfont.h"
#include "fonts/facechain.h"
#include "fonts/folderfaces.h"
#include "fonts/glyphengine.h"
#include "fonts/shape.h"
#include "host/host.h"
#include "text/utf8.h"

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

void BM_TofuParagraph(benchmark::State &state) {
    std::string text;
    for (uint32 c = 0x40000; text.size() < 100000; c++) {  // plane 4 has no characters
        char buf[4];
        text.append(buf, utf8_write_char(c, buf));
        if (c % 8 == 7)
            text += ' ';
    }
    GlyphEngine *engine = engine_create();
    for (auto _ : state) {
        FaceChain *chain = chain_open(engine, "FONTS:_ttf/DejaVuSans.ttf", nullptr,
                                      "FONTS:_ttf/NotoColorEmoji32.ttf", 15);
        benchmark::DoNotOptimize(shape_run(chain, text.data(), text.data() + text.size(), nullptr, nullptr));
        chain_free(chain);
    }
    engine_release(engine);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_TofuParagraph)->Unit(benchmark::kMillisecond);

}  // namespace
