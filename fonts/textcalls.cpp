// Measuring and drawing runs, filling rectangles and flushing glyphs on a font
// set. TrueType mode shapes and draws through the face chain of the style;
// bitmap mode goes through the platform's text calls with the run converted to
// the settings' 8-bit character set.
#include "fonts/textcalls.h"

#include "fonts/composite.h"
#include "fonts/facechain.h"
#include "fonts/fontset.h"
#include "fonts/shape.h"
#include "graphics/graphics.h"
#include "text/charset.h"
#include "text/clamp.h"
#include "text/strbuf.h"

namespace {


uint32 pen_of(const FontSet *fs, int32 colour) {
    if (colour < 0 || colour >= PALETTE_SIZE)
        colour = 1;
    return static_cast<uint32>(fs->pens[colour]);
}

// Font and soft style of a face style word's bold, italic and mono bits.
void set_bitmap_style(FontSet *fs, RastPort *rp, uint32 bits) {
    IGraphics->SetFont(rp, bits & FS_MONO ? fs->code_bitmap_font : fs->text_bitmap_font);
    uint32 soft = (bits & FS_BOLD ? FSF_BOLD : 0) | (bits & FS_ITALIC ? FSF_ITALIC : 0);
    IGraphics->SetSoftStyle(rp, soft, FSF_BOLD | FSF_ITALIC);
}

// The run in the settings' character set, in the convert buffer; the bytes as
// they are when memory runs out.
void convert_run(FontSet *fs, const char *text, uint32 length, const char **out, uint32 *out_len) {
    strbuf_clear(&fs->convert);
    if (utf8_to_legacy(fs->charset, text, length, &fs->convert) && fs->convert.data) {
        *out = fs->convert.data;
        *out_len = fs->convert.len;
    } else {
        *out = text;
        *out_len = length;
    }
}

// TrueType mode: gives the chain of a slot the style's bold and italic bits
// unless it already has them.
void sync_style(FontSet *fs, FaceChain *chain, int slot, uint32 style) {
    int32 bits = static_cast<int32>(style & (FS_BOLD | FS_ITALIC));
    if (fs->slot_style[slot] != bits) {
        chain_set_style(chain, static_cast<uint32>(bits));
        fs->slot_style[slot] = bits;
    }
}

// Bitmap mode: the width from the bitmap face's TextLength.
int32 bitmap_measure(FontSet *fs, const char *text, uint32 length, uint32 style) {
    if (length == 0)
        return 0;
    if (fs->measure_style < 0)
        IGraphics->InitRastPort(&fs->measure_rp);
    int32 bits = static_cast<int32>(style & 7);
    if (bits != fs->measure_style) {
        set_bitmap_style(fs, &fs->measure_rp, static_cast<uint32>(bits));
        fs->measure_style = bits;
    }
    uint32 i = 0;
    while (i < length && static_cast<uint8>(text[i]) < 0x80 && text[i] != '\r')
        i++;
    if (i == length)
        return clamp16(IGraphics->TextLength(&fs->measure_rp, text, length));
    const char *bytes;
    uint32 n;
    convert_run(fs, text, length, &bytes, &n);
    return clamp16(IGraphics->TextLength(&fs->measure_rp, bytes, n));
}

}  // namespace

int32 fontset_measure(FontSet *fs, const char *text, uint32 length, uint32 style) {
    if (fs->text_chain)
        return fontset_width_of(fontset_measure_fine(fs, text, length, style));
    return bitmap_measure(fs, text, length, style);
}

int32 fontset_measure_fine(FontSet *fs, const char *text, uint32 length, uint32 style) {
    if (length == 0)
        return 0;
    return fontset_fine_measure_run(fontset_fine_measure(fs, style), text, length);
}

FineMeasure fontset_fine_measure(FontSet *fs, uint32 style) {
    FineMeasure m = {fs, nullptr, SLOT_TEXT, style};
    if (fs->text_chain)
        m.chain = fontset_pick_face(fs, style, &m.slot);
    return m;
}

int32 fontset_fine_measure_run(const FineMeasure &m, const char *text, uint32 length) {
    if (length == 0)
        return 0;
    if (!m.fs->text_chain)
        return bitmap_measure(m.fs, text, length, m.style) * 64;
    if (!m.chain)
        return 0;
    sync_style(m.fs, m.chain, m.slot, m.style);
    return chain_measure_fine(m.chain, text, length);
}

int32 fontset_draw_text(FontSet *fs, RastPort *rp, int32 x, int32 y, const char *text,
                        uint32 length, int32 fg, int32 bg, uint32 style) {
    if (length == 0)
        return x;
    IGraphics->SetAPen(rp, pen_of(fs, fg));
    IGraphics->SetDrMd(rp, JAM1);
    if (fs->text_chain) {
        int slot = SLOT_TEXT;
        FaceChain *chain = fontset_pick_face(fs, style, &slot);
        if (!chain)
            return x;
        if (fs->slot_fg[slot] != fg || fs->slot_bg[slot] != bg) {
            uint32 pen = pen_of(fs, fg);
            chain_set_colours(chain, pen_rgb(fs->screen, static_cast<int32>(pen)),
                              static_cast<int32>(pen),
                              pen_rgb(fs->screen, static_cast<int32>(pen_of(fs, bg))));
            fs->slot_fg[slot] = fg;
            fs->slot_bg[slot] = bg;
        }
        sync_style(fs, chain, slot, style);
        return clamp16(chain_draw_run(chain, rp, x, y, text, length, (style & FS_RTL) != 0));
    }

    const char *bytes;
    uint32 n;
    convert_run(fs, text, length, &bytes, &n);
    set_bitmap_style(fs, rp, style & 7);
    IGraphics->Move(rp, x, y);
    IGraphics->Text(rp, bytes, n);
    return clamp16(rp->cp_x);
}

void fontset_fill(FontSet *fs, RastPort *rp, int32 colour, int32 x0, int32 y0, int32 x1, int32 y1) {
    if (x1 < x0 || y1 < y0)
        return;
    fontset_flush(fs);
    IGraphics->SetAPen(rp, pen_of(fs, colour));
    IGraphics->SetDrMd(rp, JAM1);
    IGraphics->RectFill(rp, x0, y0, x1, y1);
}

void fontset_flush(FontSet *fs) {
    if (fs->engine)
        batch_flush(fs->engine);
}
