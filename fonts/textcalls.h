// The measuring and drawing calls that layout, painting, hit-testing and search
// use on a FontSet, in both modes (TrueType chains or bitmap fonts). Called by
// document/ (measuring) and view/ (painting).
#pragma once

#include "exec/types.h"
#include "text/clamp.h"

struct FaceChain;
struct FontSet;
struct RastPort;

// Width in pixels of a UTF-8 run in a face style; 0 for length 0.
int32 fontset_measure(FontSet *fs, const char *text, uint32 length, uint32 style);
// The same in 1/64 pixels before rounding, so that pieces of one run add up
// to the run: fontset_measure is fontset_width_of(the sum of its pieces).
int32 fontset_measure_fine(FontSet *fs, const char *text, uint32 length, uint32 style);
// Many runs of one face style measured with the face picked once: what
// fontset_fine_measure_run answers is what fontset_measure_fine answers for the
// same text and style. Made afresh for each span; no face opens in between.
struct FineMeasure {
    FontSet *fs;
    FaceChain *chain;  // TrueType mode: the style's chain (null when none)
    int slot;          // its slot in the set
    uint32 style;
};
FineMeasure fontset_fine_measure(FontSet *fs, uint32 style);
int32 fontset_fine_measure_run(const FineMeasure &m, const char *text, uint32 length);
// Whole pixels of a fine width, rounded as fontset_measure rounds.
inline int32 fontset_width_of(int64 fine) { return clamp16((fine + 32) >> 6); }
// Draws a run with its baseline at y; answers the x after it.
int32 fontset_draw_text(FontSet *fs, RastPort *rp, int32 x, int32 y, const char *text,
                        uint32 length, int32 fg, int32 bg, uint32 style);
// Fills the inclusive rectangle with a palette colour; nothing when inverted.
void fontset_fill(FontSet *fs, RastPort *rp, int32 colour, int32 x0, int32 y0, int32 x1, int32 y1);
void fontset_flush(FontSet *fs);
