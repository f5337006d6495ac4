// graphics: screens as the hosts make them (headless, window): a bitmap with its
// drawing context, a size and depth, a colour map whose pens are shared and
// allocated through ObtainBestPen/ReleasePen, and the screen's font.
#pragma once

#include "graphics/rastport.h"

struct ColorMap;  // pens and their colours; read through GetRGB32

struct ViewPort {
    struct ColorMap *ColorMap;
    int16 DWidth, DHeight;
};

struct Screen {
    Screen *NextScreen;
    CONST_STRPTR Title;
    int16 LeftEdge, TopEdge;
    int16 Width, Height;
    uint8 Depth;       // 8: palette screen; 32: true colour
    uint8 pad;
    TextFont *Font;    // the screen's font (also RastPort.Font)
    struct ViewPort ViewPort;
    struct RastPort RastPort;  // drawing context of the whole screen; RastPort.BitMap is its bitmap
    APTR UserData;
};
