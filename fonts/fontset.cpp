// The font set: palette pens of the screen, the TrueType face chains or the
// bitmap fonts, and the line metrics of the document grid, opened once per
// screen by the render worker.
#include "fonts/fontset.h"
#include "text/clamp.h"

#include "fonts/facechain.h"
#include "fonts/glyphengine.h"
#include "fonts/shape.h"
#include "fonts/textcalls.h"
#include "graphics/graphics.h"
#include "settings/settings.h"

#include <cstring>

// An entry's index is also its place in pens and pen_owned and its bit in PALETTE_LIGHT_MASK, so
// inserting or moving a colour means renumbering the mask. Equal colours, such as entries 9 and
// 13, still get a pen each.
const uint32 fontset_palette[PALETTE_SIZE] = {
    0xFFFFFF, 0x101010, 0x1E5AA8, 0x1F7A3A, 0x7A7A7A, 0x8A6D00, 0xC0392B, 0xF0F2F5, 0xE1E5EA,
    0x0969DA, 0x59636E, 0xD1D9E0, 0xF6F8FA, 0x0969DA, 0x1A7F37, 0x8250DF, 0x9A6700, 0xD1242F,
    0xFFF8C5, 0x383A42, 0xA626A4, 0xC18401, 0x50A14F, 0xA0A1A7, 0x986801, 0xE45649, 0x4078F2,
};

// Palette entries that fall back on pen 0 (light) rather than pen 1 when the
// screen has no pen for them: 0, 7, 8, 12 and 18.
#define PALETTE_LIGHT_MASK 0x41181u

namespace {

// dst must hold 256 bytes. A null source gives an empty string, and a longer one is cut to 255
// bytes plus the terminator.
void copy_path(char *dst, const char *src) {
    size_t n = src ? std::strlen(src) : 0;
    if (n > 255)
        n = 255;
    if (n)
        std::memcpy(dst, src, n);
    dst[n] = 0;
}

ColorMap *screen_colormap(Screen *screen) { return screen ? screen->ViewPort.ColorMap : nullptr; }

void open_pens(FontSet *fs) {
    ColorMap *cm = screen_colormap(fs->screen);
    for (int i = 0; i < PALETTE_SIZE; i++) {
        uint32 rgb = fontset_palette[i];
        int32 pen = -1;
        // ObtainBestPen takes 32-bit components, so each byte is repeated four times: 0x5A becomes
        // 0x5A5A5A5A. Without a colour map the pen stays -1 and the fallback below applies.
        if (cm)
            pen = IGraphics->ObtainBestPen(cm, ((rgb >> 16) & 0xFF) * 0x01010101u,
                                           ((rgb >> 8) & 0xFF) * 0x01010101u,
                                           (rgb & 0xFF) * 0x01010101u, OBP_Precision,
                                           PRECISION_GUI, TAG_END);
        // Pens 0 and 1 are used here without being obtained, so they are marked as not owned and
        // fontset_close leaves them alone.
        if (pen < 0) {
            fs->pens[i] = (PALETTE_LIGHT_MASK >> i) & 1 ? 0 : 1;
            fs->pen_owned[i] = 0;
        } else {
            fs->pens[i] = pen;
            fs->pen_owned[i] = 1;
        }
    }
}

// Bitmap mode: rows fit the taller ascent and the deeper descent of the two
// fonts; code characters are the default font's nominal width.
void bitmap_metrics(FontSet *fs) {
    const TextFont *t = fs->text_bitmap_font;
    const TextFont *c = fs->code_bitmap_font;
    int32 tb = t->tf_Baseline, cb = c->tf_Baseline;
    // Rows from the baseline down. Taking the maximum above and below separately lets both fonts
    // share one baseline: 16 rows with baseline 12 and 13 rows with baseline 10 give baseline 12
    // and a line height of 12 + 1 + 4 = 17.
    int32 below_t = int32(t->tf_YSize) - tb, below_c = int32(c->tf_YSize) - cb;
    fs->baseline = static_cast<int16>(tb > cb ? tb : cb);
    fs->line_height = static_cast<int16>(fs->baseline + 1 + (below_t > below_c ? below_t : below_c));
    fs->char_width = c->tf_XSize > 0 ? static_cast<int16>(c->tf_XSize) : 8;
    fs->char_width16 = int32(fs->char_width) * 16;
}

// IANA numbers of the character sets, as OpenFont is asked for them.
const uint32 CHARSET_NUMBERS[2] = {4, 12};  // ISO-8859-1, ISO-8859-9

// Bitmap mode: the text and code fonts in the character set the text is
// converted to, where the system has them so.
void open_bitmap_charset(FontSet *fs) {
    // Pointers to the fields, so that a font opened below replaces the set's own pointer in place.
    TextFont **fonts[2] = {&fs->text_bitmap_font, &fs->code_bitmap_font};
    TagItem tags[] = {{TA_CharSet, CHARSET_NUMBERS[fs->charset == 1 ? 1 : 0]}, {TAG_END, 0}};
    for (int i = 0; i < 2; i++) {
        TextFont *f = *fonts[i];
        // FSF_TAGGED tells OpenFont that a tag list follows the usual attributes; without it the
        // character set would go unread.
        TTextAttr attr = {f->tf_Name, f->tf_YSize, static_cast<uint8>(f->tf_Style | FSF_TAGGED), f->tf_Flags,
                          tags};
        TextFont *opened = IGraphics->OpenFont(reinterpret_cast<TextAttr *>(&attr));
        // When the open fails, the font already in the field stays in use.
        if (opened) {
            fs->opened_bitmap_fonts[i] = opened;
            *fonts[i] = opened;
        }
    }
}

// Heading sizes in tenths of the body size, levels 1 to 3.
const int32 heading_factors[3] = {20, 15, 13};

// Rounds to the nearest pixel; level must be 1 to 3, as it indexes the table unchecked. Body 16
// gives 32, 24 and 21; body 15 at level 2 gives 230 / 10 = 23, which becomes 24.
int32 heading_size(int32 body, int level) {
    int32 px = (heading_factors[level - 1] * body + 5) / 10;
    return px == 23 ? 24 : px;  // headings are never drawn at 23 pixels
}


// TrueType mode: the engine and every chain of the set, the line metrics and
// the code character width. 0 (with nothing left open) when no text face opens.
int open_ttf(FontSet *fs, const Settings *settings) {
    char font[256];
    copy_path(font, settings->font);
    fs->engine = engine_create();
    if (!fs->engine)
        return 0;
    int32 ascent = 0, height = 0;
    fs->text_chain = chain_open(fs->engine, font, font_text_fallbacks, fs->emoji_path, fs->font_size);
    if (fs->text_chain)
        chain_metrics(fs->text_chain, &ascent, &height);
    // A chain without a positive height counts as a failure too. The pointers go back to null
    // because a null text chain is what marks bitmap mode.
    if (!fs->text_chain || height <= 0) {
        chain_free(fs->text_chain);
        fs->text_chain = nullptr;
        engine_release(fs->engine);
        fs->engine = nullptr;
        return 0;
    }
    int32 descent = height - ascent;
    fs->mono_chain =
        chain_open(fs->engine, fs->mono_path, font_mono_fallbacks, fs->emoji_path, fs->font_size);
    // The code face is optional. Ascent and descent grow separately: text 12 + 4 with code 11 + 6
    // needs 12 + 6 = 18 pixels, more than either face alone.
    if (fs->mono_chain) {
        int32 a, h;
        chain_metrics(fs->mono_chain, &a, &h);
        if (a > ascent)
            ascent = a;
        if (h - a > descent)
            descent = h - a;
    }
    // The 2 extra pixels are one row above the ascent, hence the baseline at ascent + 1, and one
    // below the descent.
    fs->line_height = clamp16(ascent + descent + 2);
    fs->baseline = clamp16(ascent + 1);
    fs->char_width = clamp16(chain_measure(fs->mono_chain ? fs->mono_chain : fs->text_chain, "M", 1));
    fs->char_width16 = 0;

    // A heading size that does not open is no failure: its chain stays null, and fontset_pick_face
    // and fontset_heading_rows check for that.
    for (int k = 0; k < 3; k++) {
        FaceChain *chain = chain_open(fs->engine, font, font_text_fallbacks, fs->emoji_path,
                                      heading_size(fs->font_size, k + 1));
        fs->heading_chains[k] = chain;
        if (chain) {
            int32 a, h;
            chain_metrics(chain, &a, &h);
            fs->heading_line_heights[k] = clamp16(h + 2);
            fs->heading_baselines[k] = clamp16(a + 1);
        }
    }
    // Seven eighths of the body size, rounded to nearest: 15 gives 109 / 8 = 13.
    fs->small_chain = chain_open(fs->engine, font, font_text_fallbacks, fs->emoji_path,
                                 (7 * fs->font_size + 4) / 8);

    if (fs->mono_chain) {
        // The average advance of 32 code letters, in sixteenths of a pixel.
        static const char letters[] = "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM";
        int32 w = fontset_measure(fs, letters, 32, FS_MONO);
        if (w > 0) {
            // w pixels over 32 letters are w / 2 sixteenths per letter. A width of 307 gives 154
            // sixteenths, and the whole-pixel width rounds up to 10.
            fs->char_width16 = (w + 1) / 2;
            fs->char_width = clamp16((fs->char_width16 + 15) / 16);
        }
    }
    if (fs->char_width <= 0)
        fs->char_width = 8;
    // Reached when there is no code face or its measurement came to nothing; the fine width then
    // follows the whole-pixel one.
    if (fs->char_width16 <= 0)
        fs->char_width16 = int32(fs->char_width) * 16;
    return 1;
}

}  // namespace

void fontset_open(FontSet *fs, const Settings *settings, Screen *screen, TextFont *screen_font) {
    TextFont *default_font =
        reinterpret_cast<GfxBase *>(IGraphics->Data.Data.LibBase)->DefaultFont;
    // Wipes every pointer without releasing anything, so a set that is still open has to go
    // through fontset_close first.
    std::memset(fs, 0, sizeof(*fs));
    fs->screen = screen;
    fs->text_bitmap_font = screen_font ? screen_font : default_font;
    fs->code_bitmap_font = default_font;
    // Null settings leave the size at 0 and the paths empty, and lead to bitmap mode below.
    if (settings) {
        fs->font_size = settings->font_size;
        fs->charset = settings->charset;
        copy_path(fs->mono_path, settings->mono_font);
        copy_path(fs->emoji_path, settings->emoji_font);
    }
    for (int i = 0; i < SLOT_COUNT; i++) {
        fs->slot_fg[i] = -1;
        fs->slot_bg[i] = -1;
        fs->slot_style[i] = -1;
    }
    strbuf_init(&fs->convert);
    fs->measure_style = -1;

    open_pens(fs);

    // The order of the tests matters: open_ttf reads the settings, and it runs only when TrueType
    // is asked for. Its failure ends in the same bitmap branch, which replaces any metrics.
    if (!settings || !settings->ttf || !open_ttf(fs, settings)) {
        open_bitmap_charset(fs);
        bitmap_metrics(fs);
    }
}

void fontset_close(FontSet *fs) {
    // The screen doubles as the open mark; it is cleared last, so closing a set twice does nothing
    // the second time.
    if (!fs->screen)
        return;
    for (int i = 0; i < 3; i++) {
        chain_free(fs->heading_mono_chains[i]);
        fs->heading_mono_chains[i] = nullptr;
    }
    for (int i = 0; i < 3; i++) {
        chain_free(fs->heading_chains[i]);
        fs->heading_chains[i] = nullptr;
    }
    chain_free(fs->small_chain);
    chain_free(fs->mono_chain);
    chain_free(fs->text_chain);
    fs->small_chain = fs->mono_chain = fs->text_chain = nullptr;
    // The engine owns the FreeType library and the face files that the chains share, so it goes
    // after all of them.
    engine_release(fs->engine);
    fs->engine = nullptr;
    ColorMap *cm = screen_colormap(fs->screen);
    for (int i = 0; i < PALETTE_SIZE; i++) {
        if (fs->pen_owned[i] && cm)
            IGraphics->ReleasePen(cm, static_cast<uint32>(fs->pens[i]));
        fs->pen_owned[i] = 0;
    }
    // Lists only what open_bitmap_charset opened; the screen's font and the system default font
    // are not the set's to close.
    for (TextFont *&f : fs->opened_bitmap_fonts) {
        IGraphics->CloseFont(f);
        f = nullptr;
    }
    strbuf_free(&fs->convert);
    fs->screen = nullptr;
}

// Starts from the body text chain and replaces it with the closest face that is open, so a missing
// face degrades the look but still gives a chain in TrueType mode. The size index is bits 3 and 4
// of the style: 0x10 gives heading size 2.
FaceChain *fontset_pick_face(FontSet *fs, uint32 style, int *slot) {
    int h = static_cast<int>((style >> 3) & 3);
    bool mono = (style & FS_MONO) != 0;
    // Code wins over small: with both bits set the small face is not considered.
    bool small = (style & FS_SMALL) && !mono;
    FaceChain *chain = fs->text_chain;
    int id = SLOT_TEXT;
    auto take = [&](FaceChain *c, int s) {
        chain = c;
        id = s;
    };
    if (h == 0) {
        if (small && fs->small_chain)
            take(fs->small_chain, SLOT_SMALL);
        else if (mono && fs->mono_chain)
            take(fs->mono_chain, SLOT_MONO);
    } else if (!mono) {
        // A heading size wins over the small bit, which counts only when the heading chain is
        // missing.
        if (fs->heading_chains[h - 1])
            take(fs->heading_chains[h - 1], SLOT_HEADING + h - 1);
        else if (small && fs->small_chain)
            take(fs->small_chain, SLOT_SMALL);
    } else if (!fs->heading_chains[h - 1]) {
        if (small && fs->small_chain)
            take(fs->small_chain, SLOT_SMALL);
        else if (fs->mono_chain)
            take(fs->mono_chain, SLOT_MONO);
    } else if (!fs->mono_chain) {
        if (small && fs->small_chain)
            take(fs->small_chain, SLOT_SMALL);
    } else {
        // The tried mark is set before opening, so a size that fails is not opened again on each
        // call. This step writes to the set, unlike the rest of the function.
        if (!fs->heading_mono_chains[h - 1] && !fs->heading_mono_tried[h - 1]) {
            fs->heading_mono_tried[h - 1] = 1;
            fs->heading_mono_chains[h - 1] =
                chain_open(fs->engine, fs->mono_path, font_mono_fallbacks, fs->emoji_path,
                           heading_size(fs->font_size, h));
        }
        // If the sized code face is missing, the body-size code face stands in.
        if (fs->heading_mono_chains[h - 1])
            take(fs->heading_mono_chains[h - 1], SLOT_HEADING_MONO + h - 1);
        else if (small && fs->small_chain)
            take(fs->small_chain, SLOT_SMALL);
        else
            take(fs->mono_chain, SLOT_MONO);
    }
    if (slot)
        *slot = id;
    return chain;
}

int fontset_has_ttf(const FontSet *fs) { return fs->text_chain != nullptr; }

int32 fontset_line_height(const FontSet *fs) {
    return fs && fs->line_height > 0 ? fs->line_height : 1;
}

int fontset_heading_rows(const FontSet *fs, int level) {
    // In bitmap mode the heading chains are null, so headings take one row there.
    if (level < 1 || level > 3 || !fs->heading_chains[level - 1] || fs->line_height <= 0)
        return 1;
    // Equals the heading's height plus 6 pixels, rounded up to whole rows. With rows of 20, a
    // heading of 34 gives 59 / 20 = 2 and one of 36 gives 61 / 20 = 3.
    return (fs->line_height + fs->heading_line_heights[level - 1] + 5) / fs->line_height;
}

uint32 pen_rgb(Screen *screen, int32 pen) {
    ColorMap *cm = screen_colormap(screen);
    if (!cm || pen < 0)
        return 0;
    uint32 t[3] = {0, 0, 0};
    IGraphics->GetRGB32(cm, static_cast<uint32>(pen), 1, t);
    // GetRGB32 answers 32-bit components, of which the top byte is kept: 0x1E1E1E1E becomes 0x1E.
    return ((t[0] >> 24) << 16) | ((t[1] >> 24) << 8) | (t[2] >> 24);
}
