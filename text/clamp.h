// Saturating conversions into the 16- and 32-bit ranges of the records' fields
// (widths, positions, pen positions), for layout, glyphs and painting.
#pragma once

#include "exec/types.h"

inline int16 clamp16(int64 v)
{
    return v > 32767 ? 32767 : v < -32768 ? -32768 : (int16)v;
}

inline int32 clamp32(int64 v)
{
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x7FFFFFFF - 1 ? -0x7FFFFFFF - 1 : (int32)v;
}
