// graphics: the drawing records (bitmaps, layers, drawing contexts, bitmap fonts)
// shared by the graphics stand-in and every caller that draws. The calls that
// work on them are in graphics/graphics.h.
#pragma once

#include "exec/types.h"
#include "utility/tagitem.h"

// Inclusive rectangle.
struct Rectangle {
    int16 MinX, MinY;
    int16 MaxX, MaxY;
};

struct ColorMap;

// Pixel store. Depth 1 to 8: one byte per pixel, a pen index (colours from the
// screen's colour map); depth above 8: one uint32 per pixel, 0xAARRGGBB.
struct BitMap {
    uint32 BytesPerRow;  // of one row of Planes
    uint32 Rows;         // pixel rows
    uint32 Width;        // pixels per row
    uint8 Flags;         // BMF_* given to AllocBitMap
    uint8 Depth;         // 1 to 8, or 32
    uint16 pad;
    uint8 *Planes;       // Rows * BytesPerRow bytes
    struct ColorMap *ColorMap;  // pen colours (the friend's or the screen's); null: the system pens
};

// A window's part of a screen bitmap: drawing coordinates of a RastPort with a
// layer are relative to bounds' top left, and drawing is clipped to bounds.
struct Layer {
    Rectangle bounds;
};

// Bitmap font: a 1-bit strip holding glyphs tf_LoChar to tf_HiChar side by side.
struct TextFont {
    const char *tf_Name;
    uint16 tf_YSize;     // line height in pixels
    uint8 tf_Style;
    uint8 tf_Flags;      // FPF_PROPORTIONAL ...
    uint16 tf_XSize;     // nominal width (every glyph's advance in a fixed font)
    uint16 tf_Baseline;  // rows from the top to the baseline row
    uint16 tf_BoldSmear; // pixels bold adds to the right
    uint16 tf_Accessors;
    uint8 tf_LoChar;
    uint8 tf_HiChar;
    // Glyph tables; null in the stand-in's own fonts, whose tables the text
    // calls make on first use.
    uint8 *tf_CharData;  // tf_YSize rows of tf_Modulo bytes, msb first
    uint16 tf_Modulo;    // bytes per row of tf_CharData
    uint16 pad;
    uint32 *tf_CharLoc;  // per glyph: (bit offset << 16) | bit width
    int16 *tf_CharSpace; // per glyph: advance in pixels
    int16 *tf_CharKern;  // per glyph: pixels from the pen position to the image
};

// What OpenFont is asked for. With FSF_TAGGED in ta_Style the record is a
// TTextAttr whose tags may hold TA_CharSet, the IANA number of the character
// set the text is in (4 ISO-8859-1, 12 ISO-8859-9).
struct TextAttr {
    CONST_STRPTR ta_Name;
    uint16 ta_YSize;
    uint8 ta_Style;
    uint8 ta_Flags;
};

struct TTextAttr {
    CONST_STRPTR tta_Name;
    uint16 tta_YSize;
    uint8 tta_Style;
    uint8 tta_Flags;
    TagItem *tta_Tags;
};

#define FSF_TAGGED 0x80
#define TA_CharSet (TAG_USER | 3)

// tf_Flags
#define FPF_ROMFONT 0x01
#define FPF_DISKFONT 0x02
#define FPF_PROPORTIONAL 0x20
#define FPF_DESIGNED 0x40

// Soft styles (tf_Style, AlgoStyle, SetSoftStyle)
#define FS_NORMAL 0x00
#define FSF_UNDERLINED 0x01
#define FSF_BOLD 0x02
#define FSF_ITALIC 0x04
#define FSF_EXTENDED 0x08

// Draw modes
#define JAM1 0        // pen where set, background left alone
#define JAM2 1        // pen where set, background pen elsewhere
#define COMPLEMENT 2  // inverts the pixels touched
#define INVERSVID 4

// Drawing context.
struct RastPort {
    struct Layer *Layer;    // null: the whole bitmap
    struct BitMap *BitMap;
    int32 FgPen;            // pen index; on a true-colour bitmap a colour-map pen too
    int32 BgPen;
    uint8 DrawMode;
    uint8 AlgoStyle;        // soft style in effect
    uint16 TxHeight;        // of Font
    uint16 TxWidth;
    uint16 TxBaseline;
    int32 cp_x, cp_y;       // pen position (Move, advanced by Text)
    TextFont *Font;
    int32 TxSpacing;
};
