// datatypes.library: objects of any file type through one interface. Recognises
// a file by the descriptors in SYS:Devs/DataTypes, creates an object of the
// descriptor's class (built in, or a class library loaded from
// SYS:Classes/DataTypes), and offers datatypesclass, the superclass of every
// datatype: attributes, the special-info record, layout (synchronous and on a
// layout process), and the picture class with its PDTA_* attributes and pixel
// reads. Used by the image decoder, the viewer class and the viewer program.
//
// Descriptor files (SYS:Devs/DataTypes/<anything>.dtd), one "key = value" per
// line, "#" starts a comment line:
//   name     = PNG                 descriptor name (DTA_DataType's dth_Name)
//   basename = png                 short name (dth_BaseName)
//   group    = picture             picture, text, document, sound, animation,
//                                  movie, instrument, music or system
//   class    = picture.datatype    public class, else SYS:Classes/DataTypes/<class>
//   pattern  = #?.png              name pattern (may be given several times;
//                                  #? any run, ? one character, case-insensitive)
//   mask     = 89 50 4E 47         bytes at the start of the file, "??" any byte
//   offset   = 0                   where the mask starts (default 0)
//   priority = 0                   higher first (default 0)
// A descriptor matches a file when its mask (if any) matches the file's first
// bytes and one of its patterns (if any) matches the file name; descriptors with
// a mask are tried before those without, then by priority.
//
// Class libraries (a shared object at SYS:Classes/DataTypes/<class>) export
//   extern "C" const DTClassLibrary amiga_class_library;
// The loader (first object of the class in the process) checks dtcl_Magic and
// dtcl_Name (equal to the descriptor's class), allocates a cleared library base
// of dtcl_BaseSize bytes (at least sizeof(Library)), calls dtcl_Init (base,
// segment list, IExec), which answers the base or null; then obtains the
// "__library" interface through dtcl_GetInterface and calls Open, then the
// "main" interface and its ObtainEngine for the class. Each object of the
// class holds one Open of the library (Close after its disposal). The library
// stays loaded until its Expunge answers the segment list: asked through
// IExec->RemLibrary (base: the class's cl_UserData), or from the last Close
// after a delayed expunge; the library frees its own base then, and the loader
// unloads the file. A class made by the library must
// use datatypesclass (DATATYPESCLASS) as superclass.
#pragma once

#include "dos/dos.h"
#include "intuition/intuition.h"

#ifndef MAKE_ID
#define MAKE_ID(a, b, c, d) \
    ((uint32)(a) << 24 | (uint32)(b) << 16 | (uint32)(c) << 8 | (uint32)(d))
#endif

#define DATATYPESCLASS "datatypesclass"
#define PICTUREDTCLASS "picture.datatype"

// ---- Groups and source types ----------------------------------------------------

#define GID_SYSTEM MAKE_ID('s', 'y', 's', 't')
#define GID_TEXT MAKE_ID('t', 'e', 'x', 't')
#define GID_DOCUMENT MAKE_ID('d', 'o', 'c', 'u')
#define GID_SOUND MAKE_ID('s', 'o', 'u', 'n')
#define GID_INSTRUMENT MAKE_ID('i', 'n', 's', 't')
#define GID_MUSIC MAKE_ID('m', 'u', 's', 'i')
#define GID_PICTURE MAKE_ID('p', 'i', 'c', 't')
#define GID_ANIMATION MAKE_ID('a', 'n', 'i', 'm')
#define GID_MOVIE MAKE_ID('m', 'o', 'v', 'i')

#define DTST_RAM 1        // no source: an empty object of DTA_BaseName's class
#define DTST_FILE 2       // the name is a file
#define DTST_CLIPBOARD 3
#define DTST_HOTLINK 4
#define DTST_MEMORY 5     // DTA_SourceAddress / DTA_SourceSize

// The recognised type of an object (DTA_DataType).
struct DataTypeHeader {
    CONST_STRPTR dth_Name;
    CONST_STRPTR dth_BaseName;
    CONST_STRPTR dth_Pattern;  // first pattern, "" when none
    uint32 dth_GroupID;
    uint32 dth_ID;             // MAKE_ID of the first four letters of basename
    int16 dth_Priority;
};

struct DataType {
    Node dtn_Node;
    DataTypeHeader *dtn_Header;
};

// ---- Attributes of datatypesclass ----------------------------------------------------

#define DTA_Dummy (TAG_USER + 0x1000)
#define DTA_TextAttr (DTA_Dummy + 10)
#define DTA_TopVert (DTA_Dummy + 11)
#define DTA_VisibleVert (DTA_Dummy + 12)
#define DTA_TotalVert (DTA_Dummy + 13)
#define DTA_VertUnit (DTA_Dummy + 14)
#define DTA_TopHoriz (DTA_Dummy + 15)
#define DTA_VisibleHoriz (DTA_Dummy + 16)
#define DTA_TotalHoriz (DTA_Dummy + 17)
#define DTA_HorizUnit (DTA_Dummy + 18)
#define DTA_NodeName (DTA_Dummy + 19)
#define DTA_Title (DTA_Dummy + 20)          // STRPTR
#define DTA_TriggerMethods (DTA_Dummy + 21) // const DTMethod *
#define DTA_Data (DTA_Dummy + 22)
#define DTA_TextFont (DTA_Dummy + 23)
#define DTA_Methods (DTA_Dummy + 24)        // const uint32 *, ends with ~0
#define DTA_LayoutProc (DTA_Dummy + 27)     // Process * while a layout runs
#define DTA_Busy (DTA_Dummy + 28)
#define DTA_Sync (DTA_Dummy + 29)
#define DTA_BaseName (DTA_Dummy + 30)
#define DTA_GroupID (DTA_Dummy + 31)
#define DTA_ErrorLevel (DTA_Dummy + 32)
#define DTA_ErrorNumber (DTA_Dummy + 33)
#define DTA_Name (DTA_Dummy + 100)          // the name given to NewDTObject
#define DTA_SourceType (DTA_Dummy + 101)
#define DTA_Handle (DTA_Dummy + 102)        // BPTR of the open source file
#define DTA_DataType (DTA_Dummy + 103)      // DataType *
#define DTA_Domain (DTA_Dummy + 104)        // IBox * (window coordinates)
#define DTA_ObjName (DTA_Dummy + 110)
#define DTA_ObjAuthor (DTA_Dummy + 111)
#define DTA_ObjAnnotation (DTA_Dummy + 112)
#define DTA_ObjCopyright (DTA_Dummy + 113)
#define DTA_ObjVersion (DTA_Dummy + 114)
#define DTA_UserData (DTA_Dummy + 116)
#define DTA_NominalVert (DTA_Dummy + 118)
#define DTA_NominalHoriz (DTA_Dummy + 119)
#define DTA_SourceAddress (DTA_Dummy + 130)
#define DTA_SourceSize (DTA_Dummy + 131)

// ---- Special-info record ----------------------------------------------------------------
// Every datatypes object's Gadget::SpecialInfo points at one; read and write the
// scroll values under si_Lock.

struct DTSpecialInfo {
    SignalSemaphore si_Lock;
    uint32 si_Flags;  // DTSIF_*
    int32 si_TopVert;
    int32 si_VisVert;
    int32 si_TotVert;
    int32 si_OTopVert;
    int32 si_VertUnit;
    int32 si_TopHoriz;
    int32 si_VisHoriz;
    int32 si_TotHoriz;
    int32 si_OTopHoriz;
    int32 si_HorizUnit;
};

#define DTSIF_LAYOUT (1 << 0)      // a layout is pending or running
#define DTSIF_NEWSIZE (1 << 1)
#define DTSIF_DRAGGING (1 << 2)
#define DTSIF_DRAGSELECT (1 << 3)
#define DTSIF_HIGHLIGHT (1 << 4)
#define DTSIF_PRINTING (1 << 5)
#define DTSIF_LAYOUTPROC (1 << 6)  // the layout process is running

// ---- Methods ----------------------------------------------------------------------------

#define DTM_Dummy 0x600
#define DTM_FRAMEBOX 0x601
#define DTM_PROCLAYOUT 0x602
#define DTM_ASYNCLAYOUT 0x603
#define DTM_REMOVEDTOBJECT 0x604
#define DTM_SELECT 0x605
#define DTM_CLEARSELECTED 0x606
#define DTM_COPY 0x607
#define DTM_PRINT 0x608
#define DTM_ABORTPRINT 0x609
#define DTM_GOTO 0x630
#define DTM_TRIGGER 0x631
#define DTM_WRITE 0x650

// DTM_PROCLAYOUT and DTM_ASYNCLAYOUT take a gpLayout.

// DTM_REMOVEDTOBJECT, DTM_CLEARSELECTED, DTM_COPY, DTM_ABORTPRINT.
struct dtGeneral {
    uint32 MethodID;
    GadgetInfo *dtg_GInfo;
};

struct dtSelect {
    uint32 MethodID;
    GadgetInfo *dts_GInfo;
    Rectangle dts_Select;
};

struct dtTrigger {
    uint32 MethodID;
    GadgetInfo *dtt_GInfo;
    alignas(void *) uint32 dtt_Function;  // STM_* in the low 16 bits, STMD_* data type
    APTR dtt_Data;
};

#define STMF_METHOD_MASK 0x0000FFFF
#define STMF_DATA_MASK 0x00FF0000
#define STMD_VOID 0x00010000
#define STMD_ULONG 0x00020000
#define STMD_STRPTR 0x00030000
#define STMD_TAGLIST 0x00040000

#define STM_PAUSE 1
#define STM_PLAY 2
#define STM_CONTENTS 3
#define STM_INDEX 4
#define STM_RETRACE 5
#define STM_BROWSE_PREV 6
#define STM_BROWSE_NEXT 7
#define STM_NEXT_FIELD 8
#define STM_PREV_FIELD 9
#define STM_ACTIVATE_FIELD 10
#define STM_COMMAND 11
#define STM_REWIND 12
#define STM_FASTFORWARD 13
#define STM_STOP 14
#define STM_RESUME 15
#define STM_LOCATE 16
#define STM_HELP 17
#define STM_SEARCH 18
#define STM_SEARCH_NEXT 19
#define STM_SEARCH_PREV 20
#define STM_USER 100

// One trigger method (DTA_TriggerMethods); a table ends with a null label.
struct DTMethod {
    CONST_STRPTR dtm_Label;
    CONST_STRPTR dtm_Command;
    uint32 dtm_Method;
};

struct dtWrite {
    uint32 MethodID;
    GadgetInfo *dtw_GInfo;
    BPTR dtw_FileHandle;
    alignas(void *) uint32 dtw_Mode;  // DTWM_*
    TagItem *dtw_AttrList;
};
#define DTWM_IFF 0
#define DTWM_RAW 1

// ---- Pictures -----------------------------------------------------------------------------

#define PDTA_Dummy (DTA_Dummy + 200)
#define PDTA_ModeID (PDTA_Dummy + 1)
#define PDTA_BitMapHeader (PDTA_Dummy + 2)   // BitMapHeader *
#define PDTA_BitMap (PDTA_Dummy + 5)
#define PDTA_ColorRegisters (PDTA_Dummy + 6) // ColorRegister * (PDTA_NumColors entries)
#define PDTA_CRegs (PDTA_Dummy + 7)
#define PDTA_GRegs (PDTA_Dummy + 8)
#define PDTA_NumColors (PDTA_Dummy + 13)
#define PDTA_NumAlloc (PDTA_Dummy + 14)
#define PDTA_Remap (PDTA_Dummy + 15)
#define PDTA_Screen (PDTA_Dummy + 16)
#define PDTA_SourceMode (PDTA_Dummy + 250)
#define PDTA_DestMode (PDTA_Dummy + 251)
#define PDTA_AlphaChannel (PDTA_Dummy + 256) // 1 when the pixels carry alpha

#define PMODE_V42 0
#define PMODE_V43 1

struct BitMapHeader {
    uint16 bmh_Width;
    uint16 bmh_Height;
    int16 bmh_Left;
    int16 bmh_Top;
    uint8 bmh_Depth;        // 1 to 8 for palette pictures, 24 or 32 otherwise
    uint8 bmh_Masking;      // msk*
    uint8 bmh_Compression;
    uint8 bmh_Pad;
    uint16 bmh_Transparent; // the transparent palette index (mskHasTransparentColor)
    uint8 bmh_XAspect;
    uint8 bmh_YAspect;
    int16 bmh_PageWidth;
    int16 bmh_PageHeight;
};

#define mskNone 0
#define mskHasMask 1
#define mskHasTransparentColor 2
#define mskLasso 3
#define mskHasAlpha 4

struct ColorRegister {
    uint8 red, green, blue;
};

#define PDTM_Dummy (DTM_Dummy + 0x60)
#define PDTM_WRITEPIXELARRAY (PDTM_Dummy + 0)
#define PDTM_READPIXELARRAY (PDTM_Dummy + 1)

// PDTM_READPIXELARRAY: copies the rectangle into the caller's array (bytes per
// row pbpa_PixelArrayMod); answers 1, or 0 for a rectangle outside the picture,
// a format the picture cannot give (LUT8 of a true-colour picture), or a
// modulo too small.
struct pdtBlitPixelArray {
    uint32 MethodID;
    APTR pbpa_PixelData;
    alignas(void *) uint32 pbpa_PixelFormat;  // PBPAFMT_*
    alignas(void *) uint32 pbpa_PixelArrayMod;
    alignas(void *) uint32 pbpa_Left;
    alignas(void *) uint32 pbpa_Top;
    alignas(void *) uint32 pbpa_Width;
    alignas(void *) uint32 pbpa_Height;
};

#define PBPAFMT_RGB 0   // R, G, B bytes
#define PBPAFMT_RGBA 1  // R, G, B, A bytes
#define PBPAFMT_ARGB 2  // A, R, G, B bytes
#define PBPAFMT_LUT8 3  // one palette index byte
#define PBPAFMT_GREY8 4

// Pictures larger than this in either direction, or with more pixels than
// DT_MAX_PICTURE_PIXELS, are refused.
#define DT_MAX_PICTURE_SIDE 16384
#define DT_MAX_PICTURE_PIXELS (64UL * 1024 * 1024)  // 256 MiB of ARGB

// ---- Class libraries ------------------------------------------------------------------------

#define DTCL_MAGIC MAKE_ID('D', 'T', 'C', 'L')

struct DTClassLibrary {
    uint32 dtcl_Magic;        // DTCL_MAGIC
    CONST_STRPTR dtcl_Name;   // "markdown.datatype"
    uint32 dtcl_BaseSize;     // bytes of the library base
    Library *(*dtcl_Init)(Library *base, APTR seg_list, ExecIFace *exec);
    Interface *(*dtcl_GetInterface)(Library *base, CONST_STRPTR name, uint32 version);
};

// The "__library" interface of a class library.
struct DTLibraryManagerIFace {
    Interface Data;
    uint32 (*Obtain)(DTLibraryManagerIFace *self);
    uint32 (*Release)(DTLibraryManagerIFace *self);
    APTR reserved1;
    APTR reserved2;
    Library *(*Open)(DTLibraryManagerIFace *self, uint32 version);
    APTR (*Close)(DTLibraryManagerIFace *self);
    APTR (*Expunge)(DTLibraryManagerIFace *self);  // answers the segment list or null
    APTR reserved3;
};

// The "main" interface of a class library.
struct DTClassIFace {
    Interface Data;
    uint32 (*Obtain)(DTClassIFace *self);
    uint32 (*Release)(DTClassIFace *self);
    APTR reserved1;
    APTR reserved2;
    IClass *(*ObtainEngine)(DTClassIFace *self);
};

// ---- The interface --------------------------------------------------------------------------

struct DataTypesIFace {
    Interface Data;

    // Creates an object: name is a file (DTST_FILE, the default) or ignored for
    // the other source types. DTA_GroupID limits recognition to one group,
    // DTA_BaseName names the class directly (basename of a descriptor or a
    // public class name). The other tags go to the class's OM_NEW. Answers null
    // with IoErr ERROR_OBJECT_NOT_FOUND (no file), ERROR_OBJECT_WRONG_TYPE (not
    // recognised or the class refused it) or ERROR_NO_FREE_STORE.
    Object *NewDTObjectA(CONST_APTR name, const TagItem *tags);
    template <typename... A>
    Object *NewDTObject(CONST_APTR name, A... tags) {
        platform_detail::TagPack<A...> p(tags...);
        return NewDTObjectA(name, p.items);
    }
    void DisposeDTObject(Object *o);  // waits for a running layout; null is harmless

    // GetDTAttrs answers the number of attributes the object knew; each tag's
    // data is a uintptr_t * to store into.
    uint32 GetDTAttrsA(Object *o, const TagItem *tags);
    template <typename... A>
    uint32 GetDTAttrs(Object *o, A... tags) {
        platform_detail::TagPack<A...> p(tags...);
        return GetDTAttrsA(o, p.items);
    }
    uintptr_t SetDTAttrsA(Object *o, Window *w, Requester *r, const TagItem *tags);
    template <typename... A>
    uintptr_t SetDTAttrs(Object *o, Window *w, Requester *r, A... tags) {
        platform_detail::TagPack<A...> p(tags...);
        return SetDTAttrsA(o, w, r, p.items);
    }

    // Adds the object to a window (answers its position, -1 when it could not),
    // RemoveDTObject waits for a running layout, then DTM_REMOVEDTOBJECT.
    int32 AddDTObject(Window *w, Requester *r, Object *o, int32 pos);
    int32 RemoveDTObject(Window *w, Object *o);
    // GM_LAYOUT for the window, then a render if the object is not busy.
    void RefreshDTObjectA(Object *o, Window *w, Requester *r, const TagItem *tags);

    // Starts DTM_ASYNCLAYOUT on the object's layout process with a copy of the
    // message and its gadget context. A layout already running is awaited first.
    // Answers 1 when the process started. When it ends the object notifies
    // DTA_Sync TRUE (and DTA_Busy FALSE).
    uint32 DoAsyncLayout(Object *o, gpLayout *msg);
    uintptr_t DoDTMethodA(Object *o, Window *w, Requester *r, Msg msg);

    const uint32 *GetDTMethods(Object *o);
    const DTMethod *GetDTTriggerMethods(Object *o);
};

extern DataTypesIFace *IDataTypes;
