// The library shell: the loader's record, the base and its interfaces, the
// system libraries, and the creation and removal of the public class.
#include "viewer/library.h"

#include <cstring>

#include "dos/dos.h"
#include "fonts/folderfaces.h"
#include "graphics/graphics.h"
#include "intuition/intuition.h"
#include "utility/utility.h"
#include "viewer/dispatch.h"

// The library's own system interfaces, used by every part of it.
DOSIFace *IDOS;
GraphicsIFace *IGraphics;
IntuitionIFace *IIntuition;
UtilityIFace *IUtility;
DataTypesIFace *IDataTypes;

// Unused by this code: extern "C" gives the constant external linkage, without which the array
// could be dropped from the file and the Version command would find no $VER: string.
extern "C" const char classlib_version_string[] = "$VER: markdown.datatype 1.3.1 (15.12.2026)";

namespace {

// The iface field points at one of the globals above, so opening a row is what fills the pointer
// that the rest of the library calls through.
struct SystemLibrary {
    const char *name;
    uint32 version;
    Library *base;
    Interface **iface;
};

SystemLibrary system_libraries[] = {
    {"dos.library", 50, nullptr, reinterpret_cast<Interface **>(&IDOS)},
    {"graphics.library", 54, nullptr, reinterpret_cast<Interface **>(&IGraphics)},
    {"intuition.library", 50, nullptr, reinterpret_cast<Interface **>(&IIntuition)},
    {"utility.library", 50, nullptr, reinterpret_cast<Interface **>(&IUtility)},
    {"datatypes.library", 50, nullptr, reinterpret_cast<Interface **>(&IDataTypes)},
};

// Also runs on a table opened only in part: rows not reached hold null, which both exec calls
// accept. An interface is dropped before its library is closed, and the nulls left behind let the
// table be opened or closed again.
void close_system_libraries() {
    for (SystemLibrary &s : system_libraries) {
        IExec->DropInterface(*s.iface);
        *s.iface = nullptr;
        IExec->CloseLibrary(s.base);
        s.base = nullptr;
    }
}

// All or nothing: each version is the lowest accepted, and one failure closes the rows already
// opened, so the caller has nothing to undo after false.
bool open_system_libraries() {
    for (SystemLibrary &s : system_libraries) {
        s.base = IExec->OpenLibrary(s.name, s.version);
        *s.iface = s.base ? IExec->GetInterface(s.base, "main", 1, nullptr) : nullptr;
        if (!*s.iface) {
            close_system_libraries();
            return false;
        }
    }
    return true;
}

ClassLibraryBase *base_of(Interface *iface) {
    return reinterpret_cast<ClassLibraryBase *>(iface->Data.LibBase);
}

// ---- Interfaces -------------------------------------------------------------------------

uint32 manager_obtain(DTLibraryManagerIFace *self) { return ++self->Data.Data.RefCount; }
uint32 manager_release(DTLibraryManagerIFace *self) { return --self->Data.Data.RefCount; }

// Returns the seg list once the library is gone, null while it has to stay. A refusal leaves
// LIBF_DELEXP set, which makes manager_close try again when the open count reaches 0.
APTR expunge(DTLibraryManagerIFace *self) {
    ClassLibraryBase *base = base_of(&self->Data);
    if (base->lib.lib_OpenCnt > 0) {
        base->lib.lib_Flags |= LIBF_DELEXP;
        return nullptr;
    }
    if (base->cl) {
        if (!viewer_class_free(base->cl)) {
            base->lib.lib_Flags |= LIBF_DELEXP;  // objects remain: the last close retries
            return nullptr;
        }
        base->cl = nullptr;
    }
    // Read out now because FreeVec takes the base away. The class and the folder faces go before
    // the system libraries, so that their cleanup still has the global interfaces.
    APTR seg_list = base->seg_list;
    folder_faces_release();
    close_system_libraries();
    IExec->FreeVec(base);
    return seg_list;
}

Library *manager_open(DTLibraryManagerIFace *self, uint32) {
    ClassLibraryBase *base = base_of(&self->Data);
    base->lib.lib_OpenCnt++;
    // A new user cancels an expunge that was put off; the last close then leaves the library
    // loaded unless another expunge is asked for.
    base->lib.lib_Flags &= ~LIBF_DELEXP;
    return &base->lib;
}

APTR manager_close(DTLibraryManagerIFace *self) {
    ClassLibraryBase *base = base_of(&self->Data);
    // The count is unsigned: going below 0 would wrap to its maximum and make expunge refuse from
    // then on.
    if (base->lib.lib_OpenCnt > 0)
        base->lib.lib_OpenCnt--;
    if (base->lib.lib_OpenCnt == 0 && (base->lib.lib_Flags & LIBF_DELEXP))
        return expunge(self);
    return nullptr;
}

uint32 main_obtain(DTClassIFace *self) { return ++self->Data.Data.RefCount; }
uint32 main_release(DTClassIFace *self) { return --self->Data.Data.RefCount; }
IClass *obtain_engine(DTClassIFace *self) {
    return reinterpret_cast<ClassLibraryBase *>(self->Data.Data.LibBase)->cl;
}

// Filled by position, so the order must match the struct; null entries hold the places of methods
// not provided.
DTLibraryManagerIFace manager_iface = {
    {{{nullptr, nullptr, NT_INTERFACE, 0, const_cast<char *>("__library")}, nullptr, 0, 1, 0,
      "__library"}},
    manager_obtain, manager_release, nullptr, nullptr, manager_open, manager_close, expunge,
    nullptr};

DTClassIFace main_iface = {
    {{{nullptr, nullptr, NT_INTERFACE, 0, const_cast<char *>("main")}, nullptr, 0, 1, 0, "main"}},
    main_obtain, main_release, nullptr, nullptr, obtain_engine};

// ---- Initialisation ------------------------------------------------------------------------

Library *library_init(Library *lib, APTR seg_list, ExecIFace *) {
    auto *base = reinterpret_cast<ClassLibraryBase *>(lib);
    base->lib.lib_Node.ln_Type = NT_LIBRARY;
    base->lib.lib_Node.ln_Pri = 0;
    base->lib.lib_Node.ln_Name = const_cast<char *>(CLASSLIB_NAME);
    base->lib.lib_Flags = LIBF_SUMUSED | LIBF_CHANGED;
    base->lib.lib_Version = CLASSLIB_VERSION;
    base->lib.lib_Revision = CLASSLIB_REVISION;
    base->lib.lib_IdString = CLASSLIB_IDSTRING;
    base->seg_list = seg_list;
    if (!open_system_libraries())
        return nullptr;
    base->cl = viewer_class_make(&base->lib);
    if (!base->cl) {
        close_system_libraries();
        return nullptr;
    }
    // Both interfaces are static and start without a base. base_of and obtain_engine depend on
    // these two lines, reached only when the class exists.
    manager_iface.Data.Data.LibBase = &base->lib;
    main_iface.Data.Data.LibBase = &base->lib;
    return &base->lib;
}

Interface *library_interface(Library *lib, CONST_STRPTR name, uint32 version) {
    if (version > 1 || !name)
        return nullptr;
    if (std::strcmp(name, "__library") == 0)
        return &manager_iface.Data;
    if (std::strcmp(name, "main") == 0)
        return &main_iface.Data;
    return nullptr;
}

}  // namespace

// The size must cover the whole ClassLibraryBase: library_init allocates nothing and writes
// seg_list and cl behind the standard header.
extern "C" const DTClassLibrary amiga_class_library = {
    DTCL_MAGIC, CLASSLIB_NAME, sizeof(ClassLibraryBase), library_init, library_interface};
