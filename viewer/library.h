// The class library frame of markdown.datatype: the library base, its two
// interfaces, initialisation and expunge, and the system interfaces the whole
// library uses. Only the shared object links it; the datatypes loader calls it.
#pragma once

#include "datatypes/datatypes.h"

#define CLASSLIB_NAME "markdown.datatype"
#define CLASSLIB_VERSION 1
#define CLASSLIB_REVISION 1
#define CLASSLIB_IDSTRING "markdown.datatype 1.3.1 (15.12.2026) Tolvek project"

// The library base: the standard header, the loaded file and the class.
struct ClassLibraryBase {
    Library lib;
    APTR seg_list;
    IClass *cl;
};
#if UINTPTR_MAX == UINT32_MAX
static_assert(sizeof(ClassLibraryBase) == 44, "the platform's size of the library base");
#endif
