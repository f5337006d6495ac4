// Start-up code linked into programs and tests: opens the standard libraries and
// their interfaces before main, as the platform's start-up code does.
#include "host/autoinit.h"

#include "datatypes/datatypes.h"
#include "dos/dos.h"
#include "exec/exec_internal.h"
#include "graphics/graphics.h"
#include "intuition/intuition.h"
#include "utility/utility.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

// Fills the global interface pointers from the constructor of one static object and gives
// everything back in its destructor. Control runs from signal set-up to opening the libraries,
// then to fetching an interface from each base. Static initialisers in other source files have no
// guaranteed order against this one, so they must not count on the pointers being set.
DOSIFace *IDOS;
UtilityIFace *IUtility;
GraphicsIFace *IGraphics;
IntuitionIFace *IIntuition;
DataTypesIFace *IDataTypes;

namespace {

struct AutoOpen {
    Library *dos = nullptr;
    Library *utility = nullptr;
    Library *graphics = nullptr;
    Library *intuition = nullptr;
    Library *datatypes = nullptr;

    AutoOpen() {
        // A write past the file size limit fails with EFBIG, as a full disk does,
        // instead of ending the program.
        std::signal(SIGXFSZ, SIG_IGN);
        // _Exit skips static destructors and exit handlers, so the half-built object is not torn
        // down; no library has been opened by this point.
        if (!exec_host::install_break_handler()) {
            std::fprintf(stderr, "%s: out of memory\n", program_invocation_short_name);
            std::_Exit(1);
        }
        dos = IExec->OpenLibrary("dos.library", 50);
        utility = IExec->OpenLibrary("utility.library", 50);
        graphics = IExec->OpenLibrary("graphics.library", 54);
        intuition = IExec->OpenLibrary("intuition.library", 50);
        datatypes = IExec->OpenLibrary("datatypes.library", 50);
        IDOS = reinterpret_cast<DOSIFace *>(IExec->GetInterface(dos, "main", 1, nullptr));
        IUtility = reinterpret_cast<UtilityIFace *>(IExec->GetInterface(utility, "main", 1, nullptr));
        IGraphics = reinterpret_cast<GraphicsIFace *>(IExec->GetInterface(graphics, "main", 1, nullptr));
        IIntuition = reinterpret_cast<IntuitionIFace *>(IExec->GetInterface(intuition, "main", 1, nullptr));
        IDataTypes = reinterpret_cast<DataTypesIFace *>(IExec->GetInterface(datatypes, "main", 1, nullptr));
    }
    // Runs after main returns or on exit(). Interfaces are dropped before the library bases they
    // came from are closed, in the reverse of the opening order; a library added to the
    // constructor needs both steps here.
    ~AutoOpen() {
        IExec->DropInterface(reinterpret_cast<Interface *>(IDataTypes));
        IExec->DropInterface(reinterpret_cast<Interface *>(IIntuition));
        IExec->DropInterface(reinterpret_cast<Interface *>(IGraphics));
        IExec->DropInterface(reinterpret_cast<Interface *>(IUtility));
        IExec->DropInterface(reinterpret_cast<Interface *>(IDOS));
        IExec->CloseLibrary(datatypes);
        IExec->CloseLibrary(intuition);
        IExec->CloseLibrary(graphics);
        IExec->CloseLibrary(utility);
        IExec->CloseLibrary(dos);
    }
};

AutoOpen auto_open;

}  // namespace
