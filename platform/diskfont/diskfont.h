// diskfont.library: the faces installed on the system. The stand-in's own call
// answers which face file offers a character that the caller's faces lack, as
// the desktop's font configuration chooses it. Used by the face chains of
// fonts/ for their fallback faces.
#pragma once

#include "exec/exec.h"

// Families a fallback face is asked for in.
enum {
    FACEFAMILY_SANS = 0,  // proportional text (sans-serif)
    FACEFAMILY_MONO = 1,  // code (monospace)
};

struct DiskfontIFace {
    Interface Data;

    // The n-th face (0 = the preferred one) the system offers for the character
    // in the family, as an Amiga path copied into buffer, and its index in a
    // face collection. FALSE when there is no n-th face, or the path does not
    // fit the buffer.
    BOOL FindCharFace(uint32 code_point, uint32 family, uint32 n, STRPTR buffer, uint32 size,
                      int32 *face_index);
};
