// The stand-in's bitmap fonts (rasterised from DejaVu with FreeType, one bit per
// pixel, in Latin-1 and Latin-5), OpenFont and CloseFont, and the text calls:
// SetFont, SetSoftStyle, Text and TextLength with algorithmic bold, italic and
// underline.
#include "graphics/graphics_internal.h"
#include "host/host.h"
#include "utility/tagwalk.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <new>
#include <vector>

namespace gfx {

namespace {

// Turns font files into 1-bit glyph strips and draws strings from them. A font's record exists as
// soon as it is asked for, while its strip is built once, on the first measuring or drawing call
// that reaches tables_of. Measuring adds up glyph advances; drawing collects the whole string in
// one byte mask, hands that to stamp_mask and then moves the pen by the measured length. SetFont
// clears the soft style, so a style has to be set after the font.
constexpr int kLoChar = 0x20;
constexpr int kHiChar = 0xFF;
// 224 characters plus the box make 225 glyphs, and the box has index 224.
constexpr int kGlyphs = kHiChar - kLoChar + 2;  // the last one is the box for other bytes

constexpr uint32 CHARSET_LATIN5 = 12;  // IANA number of ISO-8859-9

struct FontSpec {
    const char *name;  // tells the font's store (a distinct array per font)
    const char *file;  // Amiga path
    int pixel_size;
    bool fixed;
    int ysize, baseline, xsize;
    bool latin5;
};

// The names of the Latin-5 fonts are separate arrays with the same text, so
// the name pointer tells the two apart.
const char sans_name[] = "DejaVuSans.font", sans5_name[] = "DejaVuSans.font";
const char mono_name[] = "DejaVuSansMono.font", mono5_name[] = "DejaVuSansMono.font";

constexpr int kFonts = 4;
const FontSpec font_specs[kFonts] = {
    {sans_name, "FONTS:_ttf/DejaVuSans.ttf", 12, false, 15, 11, 8, false},
    {mono_name, "FONTS:_ttf/DejaVuSansMono.ttf", 13, true, 15, 11, 8, false},
    {sans5_name, "FONTS:_ttf/DejaVuSans.ttf", 12, false, 15, 11, 8, true},
    {mono5_name, "FONTS:_ttf/DejaVuSansMono.ttf", 13, true, 15, 11, 8, true},
};

// The character a byte stands for in the font's set; 0 for none.
int code_of(uint8 byte, bool latin5) {
    if (byte < kLoChar || (byte > 0x7E && byte < 0xA0))
        return 0;
    if (latin5) {
        switch (byte) {
        case 0xD0: return 0x11E;  // G breve
        case 0xDD: return 0x130;  // I dot
        case 0xDE: return 0x15E;  // S cedilla
        case 0xF0: return 0x11F;
        case 0xFD: return 0x131;  // dotless i
        case 0xFE: return 0x15F;
        default: break;
        }
    }
    return byte;
}

// A font record and its glyph tables; lives until the process ends. The record
// is made at once from its FontSpec, the tables on the first text call that needs
// them (rasterising takes longer than many programs' whole run).
struct FontStore {
    TextFont tf{};
    // Guards the vectors below: they are filled under this flag and not changed afterwards, so the
    // pointers that tables_of gives out stay valid.
    std::once_flag made;
    std::vector<uint8> data;
    uint16 modulo = 0;
    std::vector<uint32> loc;
    std::vector<int16> space, kern;
};

// What the text calls read of a font: the record's tables, or for the
// stand-in's own fonts those of their store.
struct GlyphTables {
    const uint8 *data;
    uint16 modulo;
    const uint32 *loc;
    const int16 *space, *kern;
};

struct GlyphImage {
    int width = 0;
    int kern = 0;
    int space = 0;
    std::vector<uint8> bits;  // ysize rows of width bytes, 0 or 1
};

GlyphImage box_glyph(const FontSpec &spec) {
    GlyphImage g;
    g.width = std::max(spec.xsize - 2, 2);
    g.kern = 1;
    g.space = spec.xsize;
    g.bits.assign(static_cast<size_t>(g.width) * spec.ysize, 0);
    // With a baseline of 11 the frame covers rows 4 to 11, so the box stands on the baseline like
    // a capital letter.
    int top = std::max(spec.baseline - 7, 0);
    for (int r = top; r <= spec.baseline; r++)
        for (int c = 0; c < g.width; c++)
            if (r == top || r == spec.baseline || c == 0 || c == g.width - 1)
                g.bits[static_cast<size_t>(r) * g.width + c] = 1;
    return g;
}

GlyphImage rasterise(FT_Face face, int code, const FontSpec &spec) {
    GlyphImage g;
    // The nominal advance is set first, so a character that cannot be loaded still takes up room
    // although it has no image.
    g.space = spec.xsize;
    if (!face || FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO))
        return g;
    FT_GlyphSlot slot = face->glyph;
    // FreeType gives the advance in 1/64 pixel; adding 32 rounds to the nearest pixel, so 480 (7.5
    // pixels) becomes 8. This comes before the test for an empty image because a space has an
    // advance but no pixels.
    if (!spec.fixed)
        g.space = static_cast<int>((slot->advance.x + 32) >> 6);
    const FT_Bitmap &bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO || bm.width == 0 || bm.rows == 0)
        return g;
    g.width = static_cast<int>(bm.width);
    g.kern = slot->bitmap_left;
    g.bits.assign(static_cast<size_t>(g.width) * spec.ysize, 0);
    // bitmap_top counts rows upwards from the baseline, and the baseline row is itself the first
    // of them, hence the 1. With baseline 11 and bitmap_top 9 the image starts at row 3, and its
    // ninth row is row 11.
    int first_row = spec.baseline + 1 - slot->bitmap_top;  // font row of the image's top row
    for (int r = 0; r < static_cast<int>(bm.rows); r++) {
        int fr = first_row + r;
        // Parts of a glyph taller than the line are cut off, since bits has room for ysize rows
        // only.
        if (fr < 0 || fr >= spec.ysize)
            continue;
        const uint8 *src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
        for (int c = 0; c < g.width; c++)
            if (src[c >> 3] & (0x80 >> (c & 7)))
                g.bits[static_cast<size_t>(fr) * g.width + c] = 1;
    }
    return g;
}

void build_glyphs(FontStore &store, const FontSpec &spec) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string path;
    if (host::to_host_path(spec.file, path) && FT_Init_FreeType(&library) == 0) {
        if (FT_New_Face(library, path.c_str(), 0, &face) != 0 ||
            FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(spec.pixel_size)) != 0) {
            if (face)
                FT_Done_Face(face);
            face = nullptr;
        }
    }
    std::vector<GlyphImage> glyphs(kGlyphs);
    GlyphImage box = box_glyph(spec);
    for (int i = 0; i < kGlyphs; i++) {
        int code = i < kGlyphs - 1 ? code_of(static_cast<uint8>(kLoChar + i), spec.latin5) : 0;
        glyphs[i] = code ? rasterise(face, code, spec) : box;
    }
    if (face)
        FT_Done_Face(face);
    if (library)
        FT_Done_FreeType(library);

    int total = 0;
    for (const GlyphImage &g : glyphs)
        total += g.width;
    int modulo = ((total + 15) / 16) * 2;
    store.data.assign(static_cast<size_t>(modulo) * spec.ysize + 2, 0);
    store.loc.resize(kGlyphs);
    store.space.resize(kGlyphs);
    store.kern.resize(kGlyphs);
    int offset = 0;
    for (int i = 0; i < kGlyphs; i++) {
        const GlyphImage &g = glyphs[i];
        store.loc[i] = (static_cast<uint32>(offset) << 16) | static_cast<uint32>(g.width);
        store.space[i] = static_cast<int16>(g.space);
        store.kern[i] = static_cast<int16>(g.kern);
        for (int r = 0; r < spec.ysize; r++)
            for (int c = 0; c < g.width; c++)
                if (g.bits[static_cast<size_t>(r) * g.width + c]) {
                    int bit = offset + c;
                    store.data[static_cast<size_t>(r) * modulo + (bit >> 3)] |=
                        static_cast<uint8>(0x80 >> (bit & 7));
                }
        offset += g.width;
    }
    store.modulo = static_cast<uint16>(modulo);
}

void describe(TextFont &tf, const FontSpec &spec) {
    tf.tf_Name = spec.name;
    tf.tf_YSize = static_cast<uint16>(spec.ysize);
    tf.tf_Style = FS_NORMAL;
    tf.tf_Flags = FPF_DISKFONT | FPF_DESIGNED | (spec.fixed ? 0 : FPF_PROPORTIONAL);
    tf.tf_XSize = static_cast<uint16>(spec.xsize);
    tf.tf_Baseline = static_cast<uint16>(spec.baseline);
    tf.tf_BoldSmear = 1;
    tf.tf_LoChar = kLoChar;
    tf.tf_HiChar = kHiChar;
}

FontStore *stores() {
    static FontStore *made = [] {
        auto *s = new FontStore[kFonts];
        for (int i = 0; i < kFonts; i++)
            describe(s[i].tf, font_specs[i]);
        return s;
    }();
    return made;
}

// A stand-in font is told by its name pointer, so that a copy of its record
// (with other metrics) still finds the tables.
GlyphTables tables_of(const TextFont *f) {
    for (int i = 0; i < kFonts; i++) {
        if (f->tf_Name != font_specs[i].name)
            continue;
        FontStore &store = stores()[i];
        std::call_once(store.made, [&] {
            // No exception may leave through call_once's C frames: without
            // memory the font keeps no glyph images (text is measured by its
            // nominal width and drawn as nothing).
            try {
                build_glyphs(store, font_specs[i]);
            } catch (const std::bad_alloc &) {
                std::vector<uint8>().swap(store.data);
                std::vector<uint32>().swap(store.loc);
                std::vector<int16>().swap(store.space);
                std::vector<int16>().swap(store.kern);
                store.modulo = 0;
            }
        });
        return {store.data.data(), store.modulo, store.loc.data(), store.space.data(), store.kern.data()};
    }
    return {f->tf_CharData, f->tf_Modulo, f->tf_CharLoc, f->tf_CharSpace, f->tf_CharKern};
}

int glyph_index(const TextFont *f, uint8 c) {
    if (c >= f->tf_LoChar && c <= f->tf_HiChar)
        return c - f->tf_LoChar;
    // The slot after the last character stands for every byte outside the range, so a caller's own
    // font needs one extra entry in its tables.
    return f->tf_HiChar - f->tf_LoChar + 1;
}

int glyph_advance(const TextFont *f, const GlyphTables &t, int index, bool bold) {
    // Fixed fonts, and proportional ones without a spacing table, advance by the nominal width.
    int a = (f->tf_Flags & FPF_PROPORTIONAL) && t.space ? t.space[index] : f->tf_XSize;
    return a + (bold ? f->tf_BoldSmear : 0);
}

int64_t text_length(const RastPort *rp, const uint8 *text, uint32 count) {
    const TextFont *f = rp->Font;
    if (!f || !text)
        return 0;
    bool bold = rp->AlgoStyle & FSF_BOLD;
    GlyphTables t = tables_of(f);
    int64_t total = 0;
    for (uint32 i = 0; i < count; i++)
        total += glyph_advance(f, t, glyph_index(f, text[i]), bold);
    return total;
}

// Horizontal shear of a font row in italic.
int italic_shift(const TextFont *f, int row) { return (f->tf_Baseline - row) >> 1; }

// Guards tf_Accessors of the stand-in's fonts.
std::mutex &accessors_lock() {
    static auto *m = new std::mutex();
    return *m;
}

}  // namespace

TextFont *screen_font() { return &stores()[0].tf; }
TextFont *default_font() { return &stores()[1].tf; }

}  // namespace gfx

using namespace gfx;

TextFont *GraphicsIFace::OpenFont(const TextAttr *attr) {
    if (!attr || !attr->ta_Name)
        return nullptr;
    bool latin5 = false;
    if (attr->ta_Style & FSF_TAGGED) {
        const auto *tagged = reinterpret_cast<const TTextAttr *>(attr);
        latin5 = host::tag_data(tagged->tta_Tags, TA_CharSet, 0) == CHARSET_LATIN5;
    }
    for (int i = 0; i < kFonts; i++) {
        const FontSpec &spec = font_specs[i];
        if (spec.latin5 == latin5 && spec.ysize == attr->ta_YSize && std::strcmp(spec.name, attr->ta_Name) == 0) {
            TextFont *f = &stores()[i].tf;
            std::lock_guard<std::mutex> guard(accessors_lock());
            f->tf_Accessors++;
            return f;
        }
    }
    return nullptr;
}

void GraphicsIFace::CloseFont(TextFont *font) {
    if (!font)
        return;
    std::lock_guard<std::mutex> guard(accessors_lock());
    if (font->tf_Accessors > 0)
        font->tf_Accessors--;
}

void GraphicsIFace::SetFont(RastPort *rp, TextFont *font) {
    if (!rp || !font)
        return;
    rp->Font = font;
    rp->TxHeight = font->tf_YSize;
    rp->TxWidth = font->tf_XSize;
    rp->TxBaseline = font->tf_Baseline;
    rp->AlgoStyle = 0;
}

uint32 GraphicsIFace::SetSoftStyle(RastPort *rp, uint32 style, uint32 enable) {
    if (!rp)
        return 0;
    uint32 font_style = rp->Font ? rp->Font->tf_Style : 0;
    // Only these three styles can be changed, and not one the font already has by design. With
    // bold in effect, style FSF_ITALIC and enable FSF_ITALIC give bold and italic; enabling both
    // bits gives italic alone.
    enable &= (FSF_BOLD | FSF_ITALIC | FSF_UNDERLINED) & ~font_style;
    rp->AlgoStyle = static_cast<uint8>((rp->AlgoStyle & ~enable) | (style & enable));
    return font_style | rp->AlgoStyle;
}

int32 GraphicsIFace::TextLength(RastPort *rp, CONST_STRPTR text, uint32 count) {
    if (!rp)
        return 0;
    int64_t n = text_length(rp, reinterpret_cast<const uint8 *>(text), count);
    // The sum is kept in 64 bits, so a huge count ends at INT32_MAX instead of wrapping to a
    // negative length.
    return static_cast<int32>(std::min<int64_t>(n, INT32_MAX));
}

void GraphicsIFace::Text(RastPort *rp, CONST_STRPTR text, uint32 count) {
    if (!rp || !rp->Font || !text || count == 0)
        return;
    const TextFont *f = rp->Font;
    const auto *bytes = reinterpret_cast<const uint8 *>(text);
    bool bold = rp->AlgoStyle & FSF_BOLD;
    bool italic = rp->AlgoStyle & FSF_ITALIC;
    int smear = bold ? f->tf_BoldSmear : 0;
    int rows = f->tf_YSize;
    int64_t start = rp->cp_x;
    int64_t total = text_length(rp, bytes, count);

    // Columns of the mask: the visible columns of the context, cut to where the
    // text can reach (kerning and shear stay within a font height either side).
    Clip c = clip_of(rp);
    int64_t reach = rows + 64;
    // The clip is in bitmap coordinates and the pen in drawing coordinates; subtracting dx brings
    // both to the latter. Cutting here bounds the mask by the visible width, however long the
    // string is.
    int64_t mx0 = std::max(c.x0 - c.dx, start - reach);
    int64_t mx1 = std::min(c.x1 - c.dx, start + total + reach);
    int64_t top = int64_t(rp->cp_y) - f->tf_Baseline;
    GlyphTables t = tables_of(f);
    // Without glyph tables nothing is drawn, but the pen still moves at the end.
    if (!c.empty() && mx0 <= mx1 && t.loc && t.data) {
        int64_t mw = mx1 - mx0 + 1;
        std::vector<uint8> mask(static_cast<size_t>(mw * rows), 0);
        int64_t pen = start;
        for (uint32 i = 0; i < count; i++) {
            int index = glyph_index(f, bytes[i]);
            int advance = glyph_advance(f, t, index, bold);
            uint32 loc = t.loc[index];
            int64_t offset = loc >> 16, width = loc & 0xFFFF;
            int64_t x = pen + (t.kern ? t.kern[index] : 0);
            // Has to come before the skip below, or the glyphs after a hidden one would move left.
            pen += advance;
            if (x + width + smear + reach < mx0 || x - reach > mx1)
                continue;
            for (int r = 0; r < rows; r++) {
                const uint8 *src = t.data + static_cast<size_t>(r) * t.modulo;
                // The right shift rounds down: with baseline 11, row 0 moves 5 pixels right, row
                // 11 stays, and row 12 moves 1 left, where a division would give 0.
                int64_t shift = italic ? italic_shift(f, r) : 0;
                for (int64_t b = 0; b < width; b++) {
                    int64_t bit = offset + b;
                    if (!(src[bit >> 3] & (0x80 >> (bit & 7))))
                        continue;
                    // Bold repeats each pixel smear columns to the right. Overlaps merely set the
                    // same mask byte again, so in COMPLEMENT mode a pixel is not inverted twice.
                    for (int s = 0; s <= smear; s++) {
                        int64_t mx = x + b + shift + s - mx0;
                        // Glyphs at the edge of the visible columns are cut pixel by pixel;
                        // without this test they would write into a neighbouring row or outside
                        // the mask.
                        if (mx >= 0 && mx < mw)
                            mask[static_cast<size_t>(r * mw + mx)] = 1;
                    }
                }
            }
        }
        // The line lies one row below the baseline and spans the advances, spaces included. A font
        // with no row there gets none.
        if ((rp->AlgoStyle & FSF_UNDERLINED) && f->tf_Baseline + 1 < rows) {
            for (int64_t x = std::max(start, mx0); x <= std::min(start + total - 1, mx1); x++)
                mask[static_cast<size_t>((f->tf_Baseline + 1) * mw + (x - mx0))] = 1;
        }
        stamp_mask(rp, mask.data(), mw, rows, mx0, top);
    }
    // The pen moves even when the text lies wholly outside the clip, so the next call continues in
    // the right place.
    rp->cp_x = static_cast<int32>(std::clamp<int64_t>(start + total, INT32_MIN, INT32_MAX));
}
