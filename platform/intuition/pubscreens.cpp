// intuition's public screens (the default one, "Workbench", made on first
// lock), menu numbers to items, and class libraries.
#include "host/headless.h"
#include "intuition/intuition_internal.h"

#include <cstring>
#include <mutex>

namespace {

const int DEFAULT_WIDTH = 1024;  // the default public screen of the hosts
const int DEFAULT_HEIGHT = 768;

// Holds the one public screen and how often it is locked. The screen stays open once made, even
// when the count returns to zero.
struct PublicScreens {
    std::mutex lock;
    Screen *workbench = nullptr;
    long locks = 0;
};

PublicScreens &public_screens() {
    static auto *p = new PublicScreens();
    return *p;
}

}  // namespace

// A null name means the default screen, and any name but "Workbench" gives null. A failed open
// leaves workbench null, so the next call tries again.
Screen *IntuitionIFace::LockPubScreen(CONST_STRPTR name) {
    PublicScreens &p = public_screens();
    if (name && std::strcmp(name, "Workbench") != 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(p.lock);
    if (!p.workbench) {
        p.workbench = host::open_headless_screen(DEFAULT_WIDTH, DEFAULT_HEIGHT, 32);
        if (!p.workbench)
            return nullptr;
        p.workbench->Title = "Workbench";
        // Takes the screen list's lock inside p.lock; keep that order.
        intuition_host::add_screen(p.workbench);
    }
    p.locks++;
    return p.workbench;
}

void IntuitionIFace::UnlockPubScreen(CONST_STRPTR name, Screen *screen) {
    PublicScreens &p = public_screens();
    std::lock_guard<std::mutex> guard(p.lock);
    // A given screen decides alone; the name counts only when the screen is null. Surplus unlocks
    // stop at zero.
    if ((screen && screen == p.workbench) || (!screen && name && std::strcmp(name, "Workbench") == 0))
        if (p.locks > 0)
            p.locks--;
}

// The parts of the number are steps along the lists: menu 1, item 2 follows NextMenu once and
// NextItem twice. Running off a list gives null, as does a sub number on an item without
// sub-items.
MenuItem *IntuitionIFace::ItemAddress(const Menu *strip, uint16 number) {
    if (number == MENUNULL || MENUNUM(number) == NOMENU || ITEMNUM(number) == NOITEM)
        return nullptr;
    const Menu *menu = strip;
    for (uint16 i = 0; menu && i < MENUNUM(number); i++)
        menu = menu->NextMenu;
    if (!menu)
        return nullptr;
    MenuItem *item = menu->FirstItem;
    for (uint16 i = 0; item && i < ITEMNUM(number); i++)
        item = item->NextItem;
    if (!item || SUBNUM(number) == NOSUB)
        return item;
    MenuItem *sub = item->SubItem;
    for (uint16 i = 0; sub && i < SUBNUM(number); i++)
        sub = sub->NextItem;
    return sub;
}

ClassLibrary *IntuitionIFace::OpenClass(CONST_STRPTR name, uint32 version, IClass **class_ptr) {
    Library *base = IExec->OpenLibrary(name, version);
    auto *library = reinterpret_cast<ClassLibrary *>(base);
    // Written on failure too, so the caller's variable is null rather than left unset.
    if (class_ptr)
        *class_ptr = library ? library->cl_Class : nullptr;
    return library;
}

void IntuitionIFace::CloseClass(ClassLibrary *library) {
    if (library)
        IExec->CloseLibrary(&library->cl_Lib);
}
