// iffparse: writing IFF forms to the clipboard. A handle is allocated, given a
// clipboard unit as its stream, opened for writing, and filled by pushing
// chunks, writing their bytes and popping them. Clipboard units are files
// "CLIPS:<unit>" holding one IFF form each; a form becomes visible to readers
// when its outermost chunk is popped.
#pragma once

#include "exec/exec.h"

// Also defined by datatypes/datatypes.h.
#ifndef MAKE_ID
#define MAKE_ID(a, b, c, d) \
    ((uint32)(uint8)(a) << 24 | (uint32)(uint8)(b) << 16 | (uint32)(uint8)(c) << 8 | (uint32)(uint8)(d))
#endif

#define ID_FORM MAKE_ID('F', 'O', 'R', 'M')
#define ID_LIST MAKE_ID('L', 'I', 'S', 'T')
#define ID_CAT MAKE_ID('C', 'A', 'T', ' ')

// OpenIFF modes.
#define IFFF_READ 0L
#define IFFF_WRITE 1L

// PushChunk size when the library is to fill it in at PopChunk.
#define IFFSIZE_UNKNOWN -1L

// Error codes (negative; 0 is success).
#define IFFERR_EOF -1L      // no chunk pushed
#define IFFERR_EOC -2L      // more bytes than the chunk's declared size
#define IFFERR_NOSCOPE -3L  // the handle is not open
#define IFFERR_NOMEM -4L
#define IFFERR_READ -5L
#define IFFERR_WRITE -6L    // the stream could not take the data
#define IFFERR_SEEK -7L
#define IFFERR_MANGLED -8L  // declared size and bytes written disagree
#define IFFERR_SYNTAX -9L   // a chunk that may not stand there
#define IFFERR_NOTIFF -10L  // the outermost chunk is not FORM, LIST or CAT
#define IFFERR_NOHOOK -11L  // no stream, or a mode the stream does not offer

struct ClipboardHandle;  // an open clipboard unit

struct IFFHandle {
    APTR iff_Stream;   // the ClipboardHandle, set by the caller
    uint32 iff_Flags;  // IFFF_READ or IFFF_WRITE while open
    int32 iff_Depth;   // chunks pushed
};

struct IFFParseIFace {
    Interface Data;

    // Null when memory ran out. FreeIFF closes a handle still open.
    IFFHandle *AllocIFF();
    void FreeIFF(IFFHandle *iff);

    // Units 0 to 255; null when clipboard.device is missing or the unit is out
    // of range.
    ClipboardHandle *OpenClipboard(int32 unit);
    void CloseClipboard(ClipboardHandle *clip);

    // Declares iff_Stream (set by the caller) a clipboard handle; OpenIFF
    // needs this first.
    void InitIFFasClip(IFFHandle *iff);
    // 0 or an IFFERR_ code. Only writing is offered on the clipboard stream.
    int32 OpenIFF(IFFHandle *iff, int32 mode);
    // A form left unfinished (chunks still pushed) is dropped.
    void CloseIFF(IFFHandle *iff);

    // type is the form type for FORM, LIST and CAT and ignored otherwise.
    int32 PushChunk(IFFHandle *iff, uint32 type, uint32 id, int32 size);
    // Fills in an unknown size, pads odd chunks; popping the outermost chunk
    // stores the form in the unit (IFFERR_WRITE when that fails).
    int32 PopChunk(IFFHandle *iff);
    // Bytes written, or an IFFERR_ code.
    int32 WriteChunkBytes(IFFHandle *iff, CONST_APTR buffer, int32 size);
    // Stand-in only: the UTF-8 text a clip written on this open handle was made
    // from, handed to the desktop's clipboard with it. 0, or IFFERR_NOSCOPE /
    // IFFERR_NOMEM.
    int32 SetDesktopText(IFFHandle *iff, CONST_STRPTR text, int32 len);
};
