// Sorvanet, the settings editor of markdown.datatype: start-up (arguments,
// libraries, classes, settings, texts, screen) and the end of the program.
#include "dos/dos.h"
#include "editor/editor_settings.h"
#include "editor/editor_window.h"
#include "editor/texts.h"
#include "gadtools/gadtools.h"
#include "locale/locale.h"
#include "text/charset.h"

#include <cstdio>
#include <cstring>

extern "C" {
// The platform reads these from the program file.
__attribute__((used)) const char sorvanet_version[] = "$VER: Sorvanet 1.0 (05.12.2026) AmigaOS 4";
// No code refers to these strings, so the used attribute is what keeps the compiler from dropping
// them.
__attribute__((used)) const char sorvanet_stack[] = "$STACK: 65536";
}

namespace {

const int RETURN_OK = 0;
const int RETURN_FAIL = 20;

// With /K the keyword must be given: LANGUAGE=deutsch is taken, a bare deutsch is not. The order
// fixes the places in the args array in main.
const char ARGUMENTS[] = "LANGUAGE/K,PUBSCREEN/K";

// The order must follow the CLASS_ enum, as the same index selects the name, the class library and
// the class pointer.
const char *const CLASS_NAMES[CLASS_COUNT] = {
    "window.class",          "gadgets/layout.gadget",   "gadgets/button.gadget",
    "gadgets/checkbox.gadget", "gadgets/chooser.gadget", "gadgets/getfile.gadget",
    "gadgets/integer.gadget", "images/label.image",    "requester.class",
};

struct SystemLibrary {
    const char *name;
    Library *base;
    Interface *iface;
};

// Opens a library (any version) and its main interface; prints why not.
bool open_system(SystemLibrary &lib) {
    lib.base = IExec->OpenLibrary(lib.name, 0);
    if (!lib.base) {
        std::fprintf(stderr, "ERROR: Failed to open '%s'.\n", lib.name);
        return false;
    }
    lib.iface = IExec->GetInterface(lib.base, "main", 1, nullptr);
    if (!lib.iface) {
        std::fprintf(stderr, "ERROR: Failed to get '%s' V%ld interface for '%s'.\n", "main", 1L, lib.name);
        return false;
    }
    return true;
}

void close_system(SystemLibrary &lib) {
    // The interface is dropped before its library is closed. Clearing both afterwards keeps a
    // stale pointer from being used again.
    IExec->DropInterface(lib.iface);
    IExec->CloseLibrary(lib.base);
    lib.iface = nullptr;
    lib.base = nullptr;
}

template <size_t N>
void copy_argument(char (&to)[N], uintptr_t from) {
    // An argument that was not given is null and leaves the target as it was. Longer text is cut,
    // so a 64-byte array holds at most 63 bytes.
    if (from) {
        const char *text = reinterpret_cast<const char *>(from);
        size_t n = strnlen(text, N - 1);
        std::memcpy(to, text, n);
        to[n] = 0;
    }
}

// "?" (as a shell asks for a template), -h or --help alone.
bool asks_for_help(int argc, char **argv) {
    return argc == 2 && (!std::strcmp(argv[1], "?") || !std::strcmp(argv[1], "-h") ||
                         !std::strcmp(argv[1], "--help"));
}

}  // namespace

// Opens things in the order they depend on each other and closes them in reverse: libraries,
// classes, texts, screen lock, window. Failures after the libraries are open only set rc, so that
// the shared closing code at the end still runs.
int main(int argc, char **argv) {
    if (asks_for_help(argc, argv)) {
        std::printf("%s\n"
                    "Usage: sorvanet [LANGUAGE=name] [PUBSCREEN=name]\n"
                    "Edits the settings of markdown.datatype in a window: fonts, character set,\n"
                    "web pictures, program links, browser and mail program. LANGUAGE names the\n"
                    "catalog of the texts (e.g. deutsch), PUBSCREEN the public screen to open on.\n",
                    ARGUMENTS);
        return RETURN_OK;
    }
    char language[64] = "";
    char pubscreen[140] = "";
    if (argc > 1) {
        uintptr_t args[2] = {0, 0};
        // When the arguments cannot be parsed, both strings stay empty and the editor starts as if
        // none had been given.
        if (RDArgs *rd = IDOS->ReadArgs(ARGUMENTS, args, nullptr)) {
            // The strings belong to rd, so they are copied before FreeArgs releases them.
            copy_argument(language, args[0]);
            copy_argument(pubscreen, args[1]);
            IDOS->FreeArgs(rd);
        }
    }

    SystemLibrary intuition = {"intuition.library", nullptr, nullptr};
    SystemLibrary gadtools = {"gadtools.library", nullptr, nullptr};
    SystemLibrary locale = {"locale.library", nullptr, nullptr};
    if (!open_system(intuition) || !open_system(gadtools)) {
        // If intuition.library failed, gadtools was not tried and its entry still holds nulls;
        // both are closed either way.
        close_system(gadtools);
        close_system(intuition);
        return RETURN_FAIL;
    }
    // Without locale the built-in texts are shown.
    locale.base = IExec->OpenLibrary(locale.name, 0);
    // A null interface is not an error here: it is handed on to texts_load and the editor
    // continues.
    locale.iface = locale.base ? IExec->GetInterface(locale.base, "main", 1, nullptr) : nullptr;
    // The OpenClass calls below and the window code use this global, so it must be set first.
    IIntuition = reinterpret_cast<IntuitionIFace *>(intuition.iface);

    ClassLibrary *class_libs[CLASS_COUNT] = {};
    IClass *classes[CLASS_COUNT] = {};
    int rc = RETURN_OK;
    // Stops at the first class that fails. The entries after it stay null, and the closing loop
    // goes over them as well.
    for (int i = 0; i < CLASS_COUNT && rc == RETURN_OK; i++) {
        class_libs[i] = IIntuition->OpenClass(CLASS_NAMES[i], 52, &classes[i]);
        if (!class_libs[i]) {
            std::printf("Sorvanet: cannot open %s\n", CLASS_NAMES[i]);
            rc = RETURN_FAIL;
        }
    }

    if (rc == RETURN_OK) {
        EditorSettings start_values;
        editor_load(&start_values, 0);
        // A charset of 0 or 1 from the settings wins; -1 asks the system's locale.
        int32 display_set = start_values.charset >= 0 ? start_values.charset : charset_from_locale();
        // Must come before the window is built, since its labels and menus take their text from
        // ui_text.
        texts_load(reinterpret_cast<LocaleIFace *>(locale.iface), language, display_set);

        Screen *screen = IIntuition->LockPubScreen(pubscreen[0] ? pubscreen : nullptr);
        // If the named screen cannot be locked, the default public screen is used. With no name
        // given, the first call has already tried that one.
        if (!screen && pubscreen[0])
            screen = IIntuition->LockPubScreen(nullptr);
        if (screen) {
            rc = editor_window_run(classes, reinterpret_cast<GadToolsIFace *>(gadtools.iface), screen,
                                   &start_values);
            // The lock keeps the screen from closing while the window is on it, so it is released
            // only after the window has gone.
            IIntuition->UnlockPubScreen(nullptr, screen);
        } else {
            std::printf("Sorvanet: cannot open the window\n");
            rc = RETURN_FAIL;
        }
        // Gadgets and menus were given pointers to these texts, so they are freed after the window
        // is down.
        texts_free();
    }

    // Runs before intuition is closed, as CloseClass goes through its interface.
    for (int i = CLASS_COUNT - 1; i >= 0; i--)
        IIntuition->CloseClass(class_libs[i]);
    close_system(locale);
    close_system(gadtools);
    close_system(intuition);
    return rc;
}
