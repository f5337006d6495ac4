// Shaping text of any script: the input, as UTF-8 (malformed or not), is
// measured and drawn in one face style of a TrueType font set on a true-colour
// screen, in pieces cut where the input says. A run must draw exactly as wide as
// it measures. Characters no face has bring in the system's fallback faces.
//
// Input: byte 0 picks the style (bits of FS_BOLD, FS_ITALIC, FS_MONO, a heading
// size, FS_SMALL and FS_RTL), byte 1 the piece length (0 = the whole text); the rest is
// the text.
#include <cstdint>
#include <cstdlib>

#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "graphics/graphics.h"
#include "host/headless.h"
#include "settings/settings.h"

namespace {

const int FRESH_SET_EVERY = 256;  // inputs between reopenings (the caches only grow)

struct Env {
    Screen *screen = nullptr;
    FontSet fonts;
    bool open = false;
    int uses = 0;
};

Env *environment() {
    static Env *env = [] {
        Env *e = new Env();
        e->screen = host::open_headless_screen(640, 64, 32);
        return e;
    }();
    if (env->screen && (!env->open || ++env->uses >= FRESH_SET_EVERY)) {
        if (env->open)
            fontset_close(&env->fonts);
        Settings s;
        settings_defaults(&s);
        s.ttf = 1;
        fontset_open(&env->fonts, &s, env->screen, env->screen->Font);
        env->open = true;
        env->uses = 0;
    }
    return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Env *e = environment();
    if (!e->screen || size < 2 || !fontset_has_ttf(&e->fonts))
        return 0;
    uint32 style = data[0] & 0x7F;  // FS_RTL (0x40) draws right to left
    size_t piece = data[1] ? data[1] : size;
    const char *text = reinterpret_cast<const char *>(data + 2);
    size_t length = size - 2;
    RastPort *rp = &e->screen->RastPort;
    for (size_t at = 0; at < length; at += piece) {
        uint32 n = (uint32)(length - at < piece ? length - at : piece);
        int32 width = fontset_measure(&e->fonts, text + at, n, style);
        int32 x = fontset_draw_text(&e->fonts, rp, 4, 40, text + at, n, 1, 0, style);
        if (x != 4 + width)
            abort();  // drawn otherwise than measured
    }
    fontset_flush(&e->fonts);
    return 0;
}
