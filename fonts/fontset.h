// FontSet: everything a viewer needs to measure and draw text on one screen: the
// TrueType face chains with their fallbacks, or the screen's bitmap fonts; the
// line metrics of the document grid; the pens of the 27-colour palette.
// Opened and closed by the render worker; layout and painting only read it.
#pragma once

#include "exec/types.h"
#include "text/strbuf.h"
#include "graphics/rastport.h"

struct Settings;
struct Screen;
struct TextFont;
struct FaceChain;
struct GlyphEngine;

// Face style word.
enum {
    FS_BOLD = 0x01,    // synthesised bold
    FS_ITALIC = 0x02,  // synthesised oblique
    FS_MONO = 0x04,    // code face
    FS_SIZE = 0x18,    // heading size index 1 to 3 (0x08, 0x10, 0x18); 0 = body
    FS_SMALL = 0x20,   // small face (seven eighths of the body size)
    FS_RTL = 0x40,     // drawing only: the run is right to left (an odd bidi level)
};

// Face slots keying the per-slot caches.
enum {
    SLOT_TEXT = 0,
    SLOT_MONO = 1,
    SLOT_HEADING = 2,       // 2 to 4: heading sizes 1 to 3
    SLOT_HEADING_MONO = 5,  // 5 to 7: code at heading sizes 1 to 3
    SLOT_SMALL = 8,
    SLOT_COUNT = 9,
};

#define PALETTE_SIZE 27

struct FontSet {
    Screen *screen;
    TextFont *text_bitmap_font;  // the screen's font (bitmap mode: text)
    TextFont *code_bitmap_font;  // the system default font (bitmap mode: code)
    // Bitmap mode: those two opened again in the settings' character set (null
    // when the system has them in no other); they replace them while open.
    TextFont *opened_bitmap_fonts[2];
    FaceChain *text_chain;       // null in bitmap mode
    FaceChain *mono_chain;
    FaceChain *heading_chains[3];
    FaceChain *heading_mono_chains[3];  // opened on first use
    FaceChain *small_chain;
    GlyphEngine *engine;  // null in bitmap mode
    int16 heading_mono_tried[3];
    char mono_path[256];
    char emoji_path[256];
    int32 font_size;
    int16 heading_line_heights[3];
    int16 heading_baselines[3];
    int32 charset;
    int16 line_height;
    int16 baseline;
    int16 char_width;
    int32 char_width16;
    int32 pens[PALETTE_SIZE];
    int16 pen_owned[PALETTE_SIZE];
    int32 slot_fg[SLOT_COUNT];
    int32 slot_bg[SLOT_COUNT];
    int32 slot_style[SLOT_COUNT];
    StrBuf convert;       // bitmap mode: a run converted to the 8-bit set
    RastPort measure_rp;  // bitmap mode: text-length queries
    int32 measure_style;  // -1: measure context not initialised
};

// The palette, 0x00RRGGBB by index.
extern const uint32 fontset_palette[PALETTE_SIZE];

// Opens the set for a screen: palette pens from its colour map (light entries
// fall back on pen 0, the others on pen 1), the TrueType chains when the
// settings ask for them and the text face opens (else the bitmap fonts), then
// the line metrics. It cannot fail: without TrueType faces (or memory for
// them) the set uses the bitmap fonts. A null screen font means the system
// default font.
void fontset_open(FontSet *fs, const Settings *settings, Screen *screen, TextFont *screen_font);
// Releases chains, engine, owned pens and the convert buffer; a set whose
// screen is null is ignored.
void fontset_close(FontSet *fs);
// TrueType mode: the chain for a face style word and its slot id (SLOT_*);
// opens a heading code chain on its first use.
FaceChain *fontset_pick_face(FontSet *fs, uint32 style, int *slot);
// 1 when the text chain exists (TrueType mode).
int fontset_has_ttf(const FontSet *fs);
// The grid row height: the line height, at least 1.
int32 fontset_line_height(const FontSet *fs);
// Grid rows a heading of level 1 to 3 occupies; 1 for any other level.
int fontset_heading_rows(const FontSet *fs, int level);
// 0x00RRGGBB of a pen of the screen's colour map (0 without one).
uint32 pen_rgb(Screen *screen, int32 pen);
