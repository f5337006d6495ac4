// The glyph engine: FreeType library, shared face files, batch and shaper.
#include "fonts/glyphengine.h"

#include <atomic>

#include "diskfont/diskfont.h"
#include "exec/exec.h"
#include "fonts/shape.h"

namespace {

// Engines alive in the process (several viewers each run their own worker).
std::atomic<int32> live_engines{0};
// Blocks the font code asked for and did not get, in the whole process.
std::atomic<uint32> memory_failures{0};

// Passes the block through and counts a null one. The counter is atomic because several workers
// may allocate at once.
void *counted(void *block) {
    if (!block)
        memory_failures++;
    return block;
}

}  // namespace

void *font_alloc(uint32 size) {
    return counted(IExec->AllocVecTags(size, AVT_Type, MEMF_PRIVATE,
                                   AVT_ClearWithValue, 0, TAG_END));
}

void *font_alloc_uncleared(uint32 size) {
    return counted(IExec->AllocVecTags(size, AVT_Type, MEMF_PRIVATE, TAG_END));
}

void font_memory_failed() {
    memory_failures++;
}

uint32 font_memory_failures() {
    return memory_failures.load();
}

void font_free(void *block) {
    IExec->FreeVec(block);
}

GlyphEngine *engine_create() {
    GlyphEngine *engine = static_cast<GlyphEngine *>(font_alloc(sizeof(GlyphEngine)));
    if (!engine)
        return nullptr;
    if (FT_Init_FreeType(&engine->library) != 0) {
        font_free(engine);
        return nullptr;
    }
    // Counted only once FreeType is up, so each increment has its decrement in engine_release and
    // failed creations leave the count alone.
    live_engines++;
    return engine;
}

void engine_release(GlyphEngine *engine) {
    if (!engine)
        return;
    // The shaper goes first, while the faces and FreeType are still there; the face files in turn
    // go before the library their faces belong to.
    shaper_release(engine);
    // The interface is dropped before the library it came from is closed.
    if (engine->idiskfont)
        IExec->DropInterface(&engine->idiskfont->Data);
    if (engine->diskfont_base)
        IExec->CloseLibrary(engine->diskfont_base);
    for (int i = 0; i < ENGINE_FACE_FILES; i++)
        if (engine->face_files[i].path)
            face_file_forget(&engine->face_files[i]);
    font_free(engine->batch.items);
    font_free(engine->batch.scratch);
    FT_Done_FreeType(engine->library);
    font_free(engine);
    live_engines--;
}

int32 engine_live_count() {
    return live_engines.load();
}

DiskfontIFace *engine_diskfont(GlyphEngine *engine) {
    // Marked before the attempt, so an absent library is asked for once per engine and later calls
    // answer null at once.
    if (!engine->diskfont_tried) {
        engine->diskfont_tried = 1;
        engine->diskfont_base = IExec->OpenLibrary("diskfont.library", 53);
        if (engine->diskfont_base) {
            engine->idiskfont = reinterpret_cast<DiskfontIFace *>(
                IExec->GetInterface(engine->diskfont_base, "main", 1, nullptr));
            // A base without its interface is of no use; nulling it keeps engine_release from
            // closing it a second time.
            if (!engine->idiskfont) {
                IExec->CloseLibrary(engine->diskfont_base);
                engine->diskfont_base = nullptr;
            }
        }
    }
    return engine->idiskfont;
}
