// Picture files into the image store's decoded form (through the system's
// picture datatypes), box-filter scaling onto white, and screen bitmaps for
// true-colour and palette screens.
#pragma once

#include "exec/types.h"

struct BitMap;
struct ImageRecord;
struct ImageStore;

#define PICTURE_MAX_SIDE 8192  // pictures wider or taller are refused
#define PEN_TABLE_SIZE 4096    // one entry per 12-bit colour key
#define PEN_NONE -1            // no pen asked for yet
#define PEN_FAILED -2          // the last request for the colour failed

// Fills width, height and pixels of the record; pixels stays null when the
// file does not decode (width and height are set once the header was accepted).
void decode_picture_file(ImageRecord *record, const char *path);

// A new block of target_width x target_height opaque 0xFFRRGGBB words: box
// filter over the source, composited over white. Null when memory runs out or
// a size is not positive.
uint32 *scale_picture(const uint32 *pixels, int32 width, int32 height, int32 target_width,
                      int32 target_height);

// A bitmap for the store's screen holding the scaled words, or null. The
// scaled block is freed in every case.
BitMap *make_screen_bitmap(ImageStore *store, uint32 *scaled, int32 target_width,
                           int32 target_height);

// Gives the pens of the pen table back to pen_screen's colour map and frees
// the table.
void release_pens(ImageStore *store);
