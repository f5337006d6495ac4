// gadtools.library: visual information and menu strips. Strips and their
// items are AllocVecTags blocks, so a failed allocation is reported as the
// platform reports it (null) and FreeMenus frees exactly what was made.
#include "gadtools/gadtools.h"

#include "host/registry.h"

#include <cstring>

namespace {

// Registers gadtools.library during static initialisation and builds, lays out and frees menu
// strips. CreateMenusA walks a NewMenu table and links menus, items and sub-items into chains,
// each item being the front of a larger ItemRecord. LayoutMenusA then writes positions into the
// same strip, but only when given the block GetVisualInfoA made. The strip belongs to the caller
// until FreeMenus takes it apart.
Library gadtools_base = {{nullptr, nullptr, NT_LIBRARY, 0, const_cast<char *>("gadtools.library")},
                         0, 0, 0, 0, 53, 1, "gadtools.library 53.1", 0, 0};

GadToolsIFace gadtools_iface = {{{{nullptr, nullptr, NT_INTERFACE, 0, const_cast<char *>("main")},
                                  &gadtools_base, 0, 1, 0, "main"}}};

const host::InterfaceEntry gadtools_interfaces[] = {{"main", 1, &gadtools_iface.Data}};

// The base and interface tables it passes on are defined above it, so they are initialised before
// this constructor runs.
struct Registration {
    Registration() {
        host::register_library({"gadtools.library", 53, &gadtools_base, gadtools_interfaces, 1,
                                nullptr, nullptr, nullptr});
    }
} registration;

const uint32 VISUAL_MAGIC = 0x56495355;  // "VISU"
const int16 ITEM_HEIGHT = 12;            // rows of the stand-in's menus
const int16 CHAR_WIDTH = 8;

struct VisualInfo {
    uint32 magic;
    Screen *screen;
};

// An item with its user data right after it, as GTMENUITEM_USERDATA expects.
struct ItemRecord {
    // Must stay the first member: the strip holds pointers to item, and both GTMENUITEM_USERDATA
    // and FreeVec treat them as pointers to the whole record.
    MenuItem item;
    APTR user_data;
    IntuiText text;
};

APTR alloc_cleared(uint32 size) { return IExec->AllocVecTags(size, AVT_ClearWithValue, 0, TAG_END); }

void free_items(MenuItem *item) {
    while (item) {
        // The link is read before the block that holds it is freed. The text needs no call of its
        // own, being part of the record.
        MenuItem *next = item->NextItem;
        free_items(item->SubItem);
        IExec->FreeVec(item);
        item = next;
    }
}

// Appends at the end of a chain of items.
void append_item(MenuItem **chain, MenuItem *item) {
    // Walking the address of the link rather than the item makes an empty chain and a filled one
    // the same case.
    while (*chain)
        chain = &(*chain)->NextItem;
    *chain = item;
}

MenuItem *make_item(const NewMenu &nm) {
    auto *rec = static_cast<ItemRecord *>(alloc_cleared(sizeof(ItemRecord)));
    if (!rec)
        return nullptr;
    rec->user_data = nm.nm_UserData;
    rec->item.Flags = ITEMENABLED;
    if (nm.nm_Flags & NM_ITEMDISABLED)
        rec->item.Flags = 0;
    rec->item.NextSelect = MENUNULL;
    if (nm.nm_Label != NM_BARLABEL) {
        // The label is not copied, so the table's strings must outlive the strip. NM_BARLABEL is a
        // marker and not a string; a bar therefore gets no text and no ITEMTEXT flag, which
        // LayoutMenusA relies on.
        rec->text.IText = nm.nm_Label;
        rec->item.ItemFill = &rec->text;
        rec->item.Flags |= ITEMTEXT;
    }
    if (nm.nm_CommKey && nm.nm_CommKey[0]) {
        rec->item.Command = nm.nm_CommKey[0];
        rec->item.Flags |= COMMSEQ;
    }
    return &rec->item;
}

}  // namespace

// Valid only for items that make_item allocated, since it reads past the end of the MenuItem.
APTR GTMENUITEM_USERDATA(const MenuItem *item) {
    return reinterpret_cast<const ItemRecord *>(item)->user_data;
}

APTR GadToolsIFace::GetVisualInfoA(Screen *screen, const TagItem *tags) {
    if (!screen)
        return nullptr;
    auto *vi = static_cast<VisualInfo *>(alloc_cleared(sizeof(VisualInfo)));
    if (vi) {
        vi->magic = VISUAL_MAGIC;
        vi->screen = screen;
    }
    return vi;
}

void GadToolsIFace::FreeVisualInfo(APTR visual_info) { IExec->FreeVec(visual_info); }

Menu *GadToolsIFace::CreateMenusA(const NewMenu *table, const TagItem *tags) {
    Menu *strip = nullptr;
    // tail points at the link the next menu goes into: first strip itself, then NextMenu of the
    // last menu.
    Menu **tail = &strip;
    Menu *menu = nullptr;
    MenuItem *last_item = nullptr;
    for (const NewMenu *nm = table; nm && nm->nm_Type != NM_END; nm++) {
        if (nm->nm_Type == NM_TITLE) {
            menu = static_cast<Menu *>(alloc_cleared(sizeof(Menu)));
            // Leaves menu null, which the check after the loop takes as failure.
            if (!menu)
                break;
            menu->MenuName = nm->nm_Label;
            menu->Flags = (nm->nm_Flags & NM_MENUDISABLED) ? 0 : MENUENABLED;
            *tail = menu;
            tail = &menu->NextMenu;
            // A sub-item must follow an item of its own menu, not one of the menu before.
            last_item = nullptr;
            continue;
        }
        MenuItem *item = nullptr;
        // An item before the first title, a sub-item without an item and an unknown type all leave
        // item null and end the build.
        if ((nm->nm_Type == NM_ITEM && menu) || (nm->nm_Type == NM_SUB && last_item))
            item = make_item(*nm);
        if (!item) {
            menu = nullptr;  // malformed or out of memory
            break;
        }
        if (nm->nm_Type == NM_ITEM) {
            append_item(&menu->FirstItem, item);
            last_item = item;
        } else {
            append_item(&last_item->SubItem, item);
        }
    }
    // menu is null for an empty table, a malformed one and a failed allocation alike; what was
    // built so far is freed, so no partial strip gets out.
    if (!menu) {
        FreeMenus(strip);
        return nullptr;
    }
    return strip;
}

void GadToolsIFace::FreeMenus(Menu *strip) {
    while (strip) {
        Menu *next = strip->NextMenu;
        free_items(strip->FirstItem);
        IExec->FreeVec(strip);
        strip = next;
    }
}

BOOL GadToolsIFace::LayoutMenusA(Menu *strip, APTR visual_info, const TagItem *tags) {
    auto *vi = static_cast<VisualInfo *>(visual_info);
    // The magic number rejects a block that did not come from GetVisualInfoA.
    if (!vi || vi->magic != VISUAL_MAGIC)
        return FALSE;
    int16 left = 0;
    for (Menu *menu = strip; menu; menu = menu->NextMenu) {
        // Two spare characters pad each title: "File" gives (4 + 2) * 8 = 48, so the next menu
        // starts at 48.
        int16 width = static_cast<int16>((std::strlen(menu->MenuName ? menu->MenuName : "") + 2) * CHAR_WIDTH);
        menu->LeftEdge = left;
        menu->Width = width;
        menu->Height = ITEM_HEIGHT;
        left = static_cast<int16>(left + width);
        int16 top = 0;
        for (MenuItem *item = menu->FirstItem; item; item = item->NextItem) {
            item->TopEdge = top;
            // A bar takes half a row, so an item, a bar and an item get the tops 0, 12 and 18.
            item->Height = (item->Flags & ITEMTEXT) ? ITEM_HEIGHT : ITEM_HEIGHT / 2;
            top = static_cast<int16>(top + item->Height);
        }
    }
    return TRUE;
}
