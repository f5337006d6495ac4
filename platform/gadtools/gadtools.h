// gadtools: menu strips from a table of NewMenu entries, laid out for a
// screen's visual information. Used by programs that build window menus (the
// settings editor); the window host reads the strips it makes.
#pragma once

#include "intuition/intuition.h"

// nm_Type values.
#define NM_TITLE 1  // a menu
#define NM_ITEM 2   // an item of the last menu
#define NM_SUB 3    // a sub-item of the last item
#define NM_END 0    // ends the table

// nm_Label of a separator bar.
#define NM_BARLABEL ((CONST_STRPTR)(intptr_t)-1)

// nm_Flags
#define NM_MENUDISABLED 0x0001  // a menu starts disabled
#define NM_ITEMDISABLED 0x0010  // an item starts disabled

struct NewMenu {
    uint8 nm_Type;
    CONST_STRPTR nm_Label;
    CONST_STRPTR nm_CommKey;  // one character, or null
    uint16 nm_Flags;
    int32 nm_MutualExclude;
    APTR nm_UserData;
};

#define GT_TagBase (TAG_USER + 0x80000)
#define GTMN_NewLookMenus (GT_TagBase + 67)  // LayoutMenus: the new look

// The user data of an item made by CreateMenus.
APTR GTMENUITEM_USERDATA(const MenuItem *item);

struct GadToolsIFace {
    Interface Data;

    // A screen's visual information, null for no screen or no memory.
    APTR GetVisualInfoA(Screen *screen, const TagItem *tags);
    template <typename... A>
    APTR GetVisualInfo(Screen *screen, A... tags) {
        platform_detail::TagPack<A...> p(tags...);
        return GetVisualInfoA(screen, p.items);
    }
    void FreeVisualInfo(APTR visual_info);  // null is harmless

    // A strip from the table, null for an empty or malformed table (an item
    // before the first menu) or no memory. FreeMenus(null) is harmless.
    Menu *CreateMenusA(const NewMenu *table, const TagItem *tags);
    template <typename... A>
    Menu *CreateMenus(const NewMenu *table, A... tags) {
        platform_detail::TagPack<A...> p(tags...);
        return CreateMenusA(table, p.items);
    }
    void FreeMenus(Menu *strip);

    // Positions the menus and items for the screen; FALSE without visual info.
    BOOL LayoutMenusA(Menu *strip, APTR visual_info, const TagItem *tags);
    template <typename... A>
    BOOL LayoutMenus(Menu *strip, APTR visual_info, A... tags) {
        platform_detail::TagPack<A...> p(tags...);
        return LayoutMenusA(strip, visual_info, p.items);
    }
};
