// Start-up code linked into programs and tests: opens the standard libraries and
// their interfaces before main, as the platform's start-up code does.
#include "host/autoinit.h"

#include "dos/dos.h"
#include "utility/utility.h"

DOSIFace *IDOS;
UtilityIFace *IUtility;

namespace {

struct AutoOpen {
    Library *dos = nullptr;
    Library *utility = nullptr;

    AutoOpen() {
        dos = IExec->OpenLibrary("dos.library", 50);
        utility = IExec->OpenLibrary("utility.library", 50);
        IDOS = reinterpret_cast<DOSIFace *>(IExec->GetInterface(dos, "main", 1, nullptr));
        IUtility = reinterpret_cast<UtilityIFace *>(IExec->GetInterface(utility, "main", 1, nullptr));
    }
    ~AutoOpen() {
        IExec->DropInterface(reinterpret_cast<Interface *>(IUtility));
        IExec->DropInterface(reinterpret_cast<Interface *>(IDOS));
        IExec->CloseLibrary(utility);
        IExec->CloseLibrary(dos);
    }
};

AutoOpen auto_open;

}  // namespace
