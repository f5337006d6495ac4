// Loading HarfBuzz on first use (harfbuzz.h).
#include "fonts/harfbuzz.h"

#include <atomic>
#include <mutex>

#include "elf/elf.h"
#include "exec/exec.h"

namespace {

const char HARFBUZZ_FILE[] = "libharfbuzz.so.0";

// F is deduced from the table field, so the address takes that field's type. The compiler cannot
// check that the name matches the field; a wrong pair would call one function with another's
// signature.
template <typename F>
bool find(ElfIFace *elf, APTR library, const char *name, F &call) {
    call = reinterpret_cast<F>(elf->DLSym(library, name));
    return call != nullptr;
}

// Every call of the table, or false.
bool load(ElfIFace *elf, HarfBuzz *hb) {
    // The chain stops at the first missing name and leaves the rest of the table unset, so a table
    // is usable only when this answers true.
    APTR l = elf->DLOpen(HARFBUZZ_FILE);
    return l &&
           find(elf, l, "hb_blob_create", hb->blob_create) &&
           find(elf, l, "hb_blob_destroy", hb->blob_destroy) &&
           find(elf, l, "hb_blob_get_empty", hb->blob_get_empty) &&
           find(elf, l, "hb_buffer_add_utf8", hb->buffer_add_utf8) &&
           find(elf, l, "hb_buffer_allocation_successful", hb->buffer_allocation_successful) &&
           find(elf, l, "hb_buffer_clear_contents", hb->buffer_clear_contents) &&
           find(elf, l, "hb_buffer_create", hb->buffer_create) &&
           find(elf, l, "hb_buffer_destroy", hb->buffer_destroy) &&
           find(elf, l, "hb_buffer_get_glyph_infos", hb->buffer_get_glyph_infos) &&
           find(elf, l, "hb_buffer_get_glyph_positions", hb->buffer_get_glyph_positions) &&
           find(elf, l, "hb_buffer_guess_segment_properties", hb->buffer_guess_segment_properties) &&
           find(elf, l, "hb_buffer_set_direction", hb->buffer_set_direction) &&
           find(elf, l, "hb_buffer_set_script", hb->buffer_set_script) &&
           find(elf, l, "hb_face_create", hb->face_create) &&
           find(elf, l, "hb_face_create_for_tables", hb->face_create_for_tables) &&
           find(elf, l, "hb_face_destroy", hb->face_destroy) &&
           find(elf, l, "hb_face_get_empty", hb->face_get_empty) &&
           find(elf, l, "hb_face_get_upem", hb->face_get_upem) &&
           find(elf, l, "hb_face_set_glyph_count", hb->face_set_glyph_count) &&
           find(elf, l, "hb_face_set_index", hb->face_set_index) &&
           find(elf, l, "hb_face_set_upem", hb->face_set_upem) &&
           find(elf, l, "hb_font_create", hb->font_create) &&
           find(elf, l, "hb_font_destroy", hb->font_destroy) &&
           find(elf, l, "hb_font_get_empty", hb->font_get_empty) &&
           find(elf, l, "hb_font_set_ppem", hb->font_set_ppem) &&
           find(elf, l, "hb_font_set_scale", hb->font_set_scale) &&
           find(elf, l, "hb_script_get_horizontal_direction", hb->script_get_horizontal_direction) &&
           find(elf, l, "hb_shape", hb->shape) &&
           find(elf, l, "hb_unicode_funcs_get_default", hb->unicode_funcs_get_default) &&
           find(elf, l, "hb_unicode_general_category", hb->unicode_general_category) &&
           find(elf, l, "hb_unicode_mirroring", hb->unicode_mirroring) &&
           find(elf, l, "hb_unicode_script", hb->unicode_script);
}

// Written once, under the lock and before loaded becomes true, and not changed afterwards; callers
// may therefore keep the pointer and read it without locking.
HarfBuzz calls;
std::atomic<bool> loaded{false};
std::mutex lock;

}  // namespace

const HarfBuzz *harfbuzz_if_loaded() {
    // The acquire pairs with the release store in harfbuzz(): a thread that sees true also sees
    // the filled table.
    return loaded.load(std::memory_order_acquire) ? &calls : nullptr;
}

const HarfBuzz *harfbuzz() {
    // The usual path once loading has succeeded, without taking the lock.
    if (loaded.load(std::memory_order_acquire))
        return &calls;
    std::lock_guard<std::mutex> guard(lock);
    // Another thread may have finished loading while this one waited. Relaxed order is enough
    // here, as the mutex already orders the two.
    if (loaded.load(std::memory_order_relaxed))
        return &calls;
    // Only the host library stays: the table holds its calls, not the interface.
    Library *base = IExec->OpenLibrary("elf.library", 53);
    auto *elf = base ? reinterpret_cast<ElfIFace *>(IExec->GetInterface(base, "main", 1, nullptr)) : nullptr;
    // Filled locally, so a load that fails halfway leaves the shared table untouched.
    HarfBuzz hb;
    if (elf && load(elf, &hb)) {
        // The copy has to come before the store, or a thread on the lock-free path could call
        // through empty pointers.
        calls = hb;
        loaded.store(true, std::memory_order_release);
    }
    // Runs after success and failure alike, the interface before its library.
    if (elf)
        IExec->DropInterface(reinterpret_cast<Interface *>(elf));
    if (base)
        IExec->CloseLibrary(base);
    // A failure is not remembered: the next call tries the whole load again, so callers have to
    // check for null each time.
    return loaded.load(std::memory_order_relaxed) ? &calls : nullptr;
}
