// intuition: the object system (classes with dispatchers, a superclass chain and
// instance data; rootclass and gadgetclass), gadget contexts and their drawing
// contexts, easy requesters, double clicks and the screen and window lists.
// Used by datatypes.library, the viewer class and the hosts.
//
// Host conventions:
// - Method results and attribute values are pointer-wide (uintptr_t), so an
//   object or a pointer fits; GetAttr stores into a uintptr_t.
// - A dispatcher has the hook signature uintptr_t (Hook *, APTR, APTR): the hook
//   is the class (cast it to IClass *), then the object and the message.
// - DoMethod(obj, id, a, b, ...) packs id and each argument into one pointer-wide
//   slot. Message records therefore keep every field after MethodID in a slot of
//   its own (pointer-wide, or a narrower field aligned to alignof(void *)). A
//   pointer fills its slot; an integer is a 32-bit word at the start of its slot,
//   where a uint32 field reads it in either byte order. On a 32-bit host that is
//   the platform's own layout, one 32-bit word per argument.
#pragma once

#include "exec/exec.h"
#include "graphics/graphics.h"
#include "utility/tagitem.h"

#include <cstring>

// ---- Hooks, classes, objects --------------------------------------------------------

struct Hook;
typedef uintptr_t (*HOOKFUNC)(Hook *hook, APTR object, APTR message);

struct Hook {
    MinNode h_MinNode;
    HOOKFUNC h_Entry;
    APTR h_SubEntry;
    APTR h_Data;
};

// Objects are opaque: an Object * points at the instance data of the root of its
// class chain. OCLASS() answers its class.
struct Object;

struct IClass {
    Hook cl_Dispatcher;       // h_Entry set by the class's creator after MakeClass
    uint32 cl_Reserved;
    IClass *cl_Super;
    CONST_STRPTR cl_ID;       // public name, null for a private class
    uint32 cl_InstOffset;     // where this class's instance data starts in an object
    uint32 cl_InstSize;
    APTR cl_UserData;
    uint32 cl_SubclassCount;  // classes made on this one and not yet freed
    uint32 cl_ObjectCount;    // live objects whose true class is this one
    uint32 cl_Flags;          // CLF_INLIST while public
};
typedef IClass Class;

#define CLF_INLIST 0x00000001

// The record in front of every object.
struct _Object {
    MinNode o_Node;
    IClass *o_Class;
};

inline _Object *_OBJECT(Object *o) { return reinterpret_cast<_Object *>(o) - 1; }
inline IClass *OCLASS(Object *o) { return _OBJECT(o)->o_Class; }
inline APTR INST_DATA(IClass *cl, Object *o) {
    return reinterpret_cast<uint8 *>(o) + cl->cl_InstOffset;
}

// ---- Methods and their messages -------------------------------------------------------

struct MsgHeader {
    uint32 MethodID;
};
typedef MsgHeader *Msg;

#define OM_Dummy 0x100
#define OM_NEW 0x101
#define OM_DISPOSE 0x102
#define OM_SET 0x103
#define OM_GET 0x104
#define OM_ADDTAIL 0x105
#define OM_REMOVE 0x106
#define OM_NOTIFY 0x107
#define OM_UPDATE 0x108
#define OM_ADDMEMBER 0x109
#define OM_REMMEMBER 0x10A

struct GadgetInfo;

// OM_NEW and OM_SET. For OM_NEW the object argument of the dispatcher is the
// true class (cast to Object *); rootclass allocates the object for it.
struct opSet {
    uint32 MethodID;
    TagItem *ops_AttrList;
    GadgetInfo *ops_GInfo;
};

// OM_NOTIFY and OM_UPDATE.
struct opUpdate {
    uint32 MethodID;
    TagItem *opu_AttrList;
    GadgetInfo *opu_GInfo;
    alignas(void *) uint32 opu_Flags;  // OPUF_INTERIM
};
#define OPUF_INTERIM (1 << 0)

struct opGet {
    uint32 MethodID;
    alignas(void *) uint32 opg_AttrID;
    uintptr_t *opg_Storage;
};

// ---- Gadgets --------------------------------------------------------------------------

struct Window;
struct Requester;

// Intuition's input events as gadgets see them.
struct InputEvent {
    InputEvent *ie_NextEvent;
    uint8 ie_Class;     // IECLASS_*
    uint8 ie_SubClass;
    uint16 ie_Code;     // IECODE_* / SELECTDOWN ...
    uint16 ie_Qualifier;
    int16 ie_X, ie_Y;   // pointer position (window-relative for gadgets)
    struct {
        uint32 Seconds;
        uint32 Microseconds;
    } ie_TimeStamp;
};

#define IECLASS_NULL 0x00
#define IECLASS_RAWKEY 0x01
#define IECLASS_RAWMOUSE 0x02
#define IECLASS_TIMER 0x06

#define IECODE_UP_PREFIX 0x80
#define IECODE_LBUTTON 0x68
#define IECODE_RBUTTON 0x69
#define IECODE_MBUTTON 0x6A
#define IECODE_NOBUTTON 0xFF
#define SELECTDOWN IECODE_LBUTTON
#define SELECTUP (IECODE_LBUTTON | IECODE_UP_PREFIX)
#define MENUDOWN IECODE_RBUTTON
#define MENUUP (IECODE_RBUTTON | IECODE_UP_PREFIX)

// A box by position and size.
struct IBox {
    int16 Left, Top;
    int16 Width, Height;
};

// The context of a gadget method: where the gadget lives and draws.
struct GadgetInfo {
    Screen *gi_Screen;
    Window *gi_Window;
    Requester *gi_Requester;
    RastPort *gi_RastPort;  // the window's drawing context
    Layer *gi_Layer;
    Rectangle gi_Domain;    // the gadget's box in window coordinates
    struct {
        uint8 DetailPen, BlockPen;
    } gi_Pens;
    APTR gi_DrInfo;
};

// The instance data of gadgetclass: every gadget object is a Gadget.
struct Gadget {
    Gadget *NextGadget;
    int16 LeftEdge, TopEdge;
    int16 Width, Height;
    uint16 Flags;       // GFLG_*
    uint16 Activation;  // GACT_*
    uint16 GadgetType;
    APTR GadgetRender;
    APTR SelectRender;
    APTR GadgetText;
    int32 MutualExclude;
    APTR SpecialInfo;
    uint16 GadgetID;
    APTR UserData;
};

#define GFLG_SELECTED 0x0080
#define GFLG_DISABLED 0x0100
#define GACT_RELVERIFY 0x0001
#define GACT_IMMEDIATE 0x0002
#define GTYP_CUSTOMGADGET 0x0005

#define GM_Dummy (-1)
#define GM_HITTEST 0
#define GM_RENDER 1
#define GM_GOACTIVE 2
#define GM_HANDLEINPUT 3
#define GM_GOINACTIVE 4
#define GM_HELPTEST 5
#define GM_LAYOUT 6
#define GM_DOMAIN 7

struct gpHitTest {
    uint32 MethodID;
    GadgetInfo *gpht_GInfo;
    struct {
        int16 X, Y;
    } gpht_Mouse;
};
#define GMR_GADGETHIT 0x00000004

struct gpRender {
    uint32 MethodID;
    GadgetInfo *gpr_GInfo;
    RastPort *gpr_RPort;
    alignas(void *) int32 gpr_Redraw;  // GREDRAW_*
};
#define GREDRAW_UPDATE 2
#define GREDRAW_REDRAW 1
#define GREDRAW_TOGGLE 0

// GM_GOACTIVE and GM_HANDLEINPUT.
struct gpInput {
    uint32 MethodID;
    GadgetInfo *gpi_GInfo;
    InputEvent *gpi_IEvent;
    int32 *gpi_Termination;
    struct {
        int16 X, Y;  // pointer relative to the gadget's top left
    } gpi_Mouse;
    APTR gpi_TabletData;
};

#define GMR_MEACTIVE 0
#define GMR_NOREUSE (1 << 1)
#define GMR_REUSE (1 << 2)
#define GMR_VERIFY (1 << 3)
#define GMR_NEXTACTIVE (1 << 4)
#define GMR_PREVACTIVE (1 << 5)

struct gpGoInactive {
    uint32 MethodID;
    GadgetInfo *gpgi_GInfo;
    alignas(void *) uint32 gpgi_Abort;
};

struct gpLayout {
    uint32 MethodID;
    GadgetInfo *gpl_GInfo;
    alignas(void *) uint32 gpl_Initial;  // 1 on the first layout of a window
};

// ---- Attributes ---------------------------------------------------------------------

#define GA_Dummy (TAG_USER + 0x30000)
#define GA_Left (GA_Dummy + 1)
#define GA_Top (GA_Dummy + 3)
#define GA_Width (GA_Dummy + 5)
#define GA_Height (GA_Dummy + 7)
#define GA_Disabled (GA_Dummy + 14)
#define GA_ID (GA_Dummy + 15)
#define GA_UserData (GA_Dummy + 18)
#define GA_Selected (GA_Dummy + 19)
#define GA_Immediate (GA_Dummy + 21)
#define GA_RelVerify (GA_Dummy + 22)

// Notification target: an object that gets OM_UPDATE, with tags renamed by the
// ICA_MAP list (pairs from, to). ICTARGET_IDCMP is accepted and delivers nothing
// yet (no window host reads it).
#define ICA_Dummy (TAG_USER + 0x40000)
#define ICA_TARGET (ICA_Dummy + 1)
#define ICA_MAP (ICA_Dummy + 2)
#define ICTARGET_IDCMP (~0UL)

// ---- Windows, screens, the library base ---------------------------------------------

struct Requester;  // opaque: only passed along

struct Window {
    Window *NextWindow;
    int16 LeftEdge, TopEdge;
    int16 Width, Height;
    int16 MouseX, MouseY;
    uint32 Flags;
    CONST_STRPTR Title;
    Screen *WScreen;
    RastPort *RPort;
    int8 BorderLeft, BorderTop, BorderRight, BorderBottom;
    MsgPort *UserPort;
    APTR UserData;
};

// Screens and windows the hosts opened; walk them between LockIBase and
// UnlockIBase.
struct IntuitionBase {
    Library LibNode;
    Window *ActiveWindow;
    Screen *ActiveScreen;
    Screen *FirstScreen;   // front to back, through Screen::NextScreen
    Window *FirstWindow;   // front to back, through Window::NextWindow
};

// ---- Menus ----------------------------------------------------------------------------
// Menu strips as gadtools builds them (platform/gadtools). A menu number packs
// the menu, item and sub-item indexes; MENUNULL ends a chain of picks, linked
// through each item's NextSelect.

struct IntuiText {
    uint8 FrontPen, BackPen, DrawMode;
    int16 LeftEdge, TopEdge;
    APTR ITextFont;
    CONST_STRPTR IText;
    IntuiText *NextText;
};

struct MenuItem {
    MenuItem *NextItem;
    int16 LeftEdge, TopEdge;
    int16 Width, Height;
    uint16 Flags;          // ITEMTEXT, COMMSEQ, ITEMENABLED, ...
    int32 MutualExclude;
    APTR ItemFill;         // an IntuiText when ITEMTEXT is set (a bar otherwise)
    APTR SelectFill;
    char Command;          // the command key when COMMSEQ is set
    MenuItem *SubItem;
    uint16 NextSelect;     // the next pick of the same selection, or MENUNULL
};

struct Menu {
    Menu *NextMenu;
    int16 LeftEdge, TopEdge;
    int16 Width, Height;
    uint16 Flags;          // MENUENABLED
    CONST_STRPTR MenuName;
    MenuItem *FirstItem;
};

#define MENUENABLED 0x0001
#define CHECKIT 0x0001
#define ITEMTEXT 0x0002
#define COMMSEQ 0x0004
#define ITEMENABLED 0x0010

#define MENUNULL 0xFFFF
#define NOMENU 0x1F
#define NOITEM 0x3F
#define NOSUB 0x1F
inline uint16 MENUNUM(uint16 n) { return n & 0x1F; }
inline uint16 ITEMNUM(uint16 n) { return (n >> 5) & 0x3F; }
inline uint16 SUBNUM(uint16 n) { return (n >> 11) & 0x1F; }
inline uint16 FULLMENUNUM(uint16 menu, uint16 item, uint16 sub) {
    return (uint16)((menu & 0x1F) | ((item & 0x3F) << 5) | ((sub & 0x1F) << 11));
}

// ---- Class libraries ------------------------------------------------------------------
// Gadget and image classes that come as libraries ("window.class",
// "gadgets/button.gadget", ...): OpenClass opens the library and hands out its
// class.

struct ClassLibrary {
    Library cl_Lib;
    uint16 cl_Pad;
    IClass *cl_Class;
};

// ---- Easy requesters ----------------------------------------------------------------

struct EasyStruct {
    uint32 es_StructSize;
    uint32 es_Flags;
    CONST_STRPTR es_Title;
    CONST_STRPTR es_TextFormat;    // %s %ld %lu %lx %c %% (and the same without l)
    CONST_STRPTR es_GadgetFormat;  // labels separated by "|"
};

// ---- Free-standing method calls --------------------------------------------------------
// The platform's link-library helpers; they need no interface pointer.

uintptr_t DoMethodA(Object *o, Msg msg);
uintptr_t DoSuperMethodA(IClass *cl, Object *o, Msg msg);
uintptr_t CoerceMethodA(IClass *cl, Object *o, Msg msg);
uintptr_t CallHookPkt(Hook *hook, APTR object, APTR message);

namespace platform_detail {
// One argument's slot: a pointer as it is, an integer as a 32-bit word in the
// slot's first four bytes (the rest zero).
template <typename T>
inline uintptr_t msg_slot(T v) {
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
        return reinterpret_cast<uintptr_t>(v);
    } else {
        static_assert(sizeof(T) <= sizeof(uint32), "a method's integer argument is a 32-bit word");
        uint32 word = static_cast<uint32>(v);
        uintptr_t slot = 0;
        std::memcpy(&slot, &word, sizeof word);
        return slot;
    }
}

template <typename... A>
struct MsgPack {
    uintptr_t slots[sizeof...(A) + 1];
    MsgPack(uint32 id, A... args) : slots{msg_slot(id), msg_slot(args)...} {}
    Msg msg() { return reinterpret_cast<Msg>(slots); }
};
}  // namespace platform_detail

template <typename... A>
uintptr_t DoMethod(Object *o, uint32 method, A... args) {
    platform_detail::MsgPack<A...> p(method, args...);
    return DoMethodA(o, p.msg());
}
template <typename... A>
uintptr_t DoSuperMethod(IClass *cl, Object *o, uint32 method, A... args) {
    platform_detail::MsgPack<A...> p(method, args...);
    return DoSuperMethodA(cl, o, p.msg());
}
template <typename... A>
uintptr_t CoerceMethod(IClass *cl, Object *o, uint32 method, A... args) {
    platform_detail::MsgPack<A...> p(method, args...);
    return CoerceMethodA(cl, o, p.msg());
}

// ---- The interface ---------------------------------------------------------------------

struct IntuitionIFace {
    Interface Data;

    // Classes. MakeClass builds on a public superclass by name or on a class
    // pointer (instance data is rounded up to 16 bytes); answers null for an
    // unknown superclass, a public name already in use (at AddClass), or no
    // memory. AddClass makes a class public, RemoveClass takes it back.
    // FreeClass refuses (FALSE) while objects of the class or subclasses exist;
    // a public class is removed from the list first.
    IClass *MakeClass(CONST_STRPTR class_id, CONST_STRPTR super_id, IClass *super_class,
                      uint32 inst_size, uint32 flags);
    void AddClass(IClass *cl);
    void RemoveClass(IClass *cl);
    BOOL FreeClass(IClass *cl);

    // Objects by class pointer or public name (null when neither is known).
    Object *NewObjectA(IClass *cl, CONST_STRPTR class_id, const TagItem *tags);
    template <typename... A>
    Object *NewObject(IClass *cl, CONST_STRPTR class_id, A... tags) {
        platform_detail::TagPack<A...> p(tags...);
        return NewObjectA(cl, class_id, p.items);
    }
    void DisposeObject(Object *o);  // null is harmless

    // Attributes: SetAttrs answers the class's OM_SET result; GetAttr answers
    // non-zero when the class knew the attribute.
    uintptr_t SetAttrsA(Object *o, const TagItem *tags);
    template <typename... A>
    uintptr_t SetAttrs(Object *o, A... tags) {
        platform_detail::TagPack<A...> p(tags...);
        return SetAttrsA(o, p.items);
    }
    uint32 GetAttr(uint32 attr, Object *o, uintptr_t *storage);
    // OM_SET with a gadget context made for the window (null window: none).
    uintptr_t SetGadgetAttrsA(Gadget *g, Window *w, Requester *r, const TagItem *tags);
    template <typename... A>
    uintptr_t SetGadgetAttrs(Gadget *g, Window *w, Requester *r, A... tags) {
        platform_detail::TagPack<A...> p(tags...);
        return SetGadgetAttrsA(g, w, r, p.items);
    }

    // Method calls, as the free functions above.
    uintptr_t IDoMethodA(Object *o, Msg msg) { return DoMethodA(o, msg); }
    template <typename... A>
    uintptr_t IDoMethod(Object *o, uint32 method, A... args) {
        return DoMethod(o, method, args...);
    }
    uintptr_t IDoSuperMethodA(IClass *cl, Object *o, Msg msg) { return DoSuperMethodA(cl, o, msg); }
    template <typename... A>
    uintptr_t IDoSuperMethod(IClass *cl, Object *o, uint32 method, A... args) {
        return DoSuperMethod(cl, o, method, args...);
    }
    uintptr_t ICoerceMethodA(IClass *cl, Object *o, Msg msg) { return CoerceMethodA(cl, o, msg); }

    // Invokes a method with a gadget context made for the window and requester:
    // the context goes into the message's GadgetInfo field (the third field for
    // OM_NEW, OM_SET, OM_NOTIFY and OM_UPDATE, else the second). Without a window
    // the field is null.
    uintptr_t DoGadgetMethodA(Gadget *g, Window *w, Requester *r, Msg msg);
    template <typename... A>
    uintptr_t DoGadgetMethod(Gadget *g, Window *w, Requester *r, uint32 method, A... args) {
        platform_detail::MsgPack<A...> p(method, args...);
        return DoGadgetMethodA(g, w, r, p.msg());
    }

    // A drawing context for a gadget context (a copy of its rastport), null when
    // there is none; ReleaseGIRPort frees it (null is harmless).
    RastPort *ObtainGIRPort(GadgetInfo *gi);
    void ReleaseGIRPort(RastPort *rp);

    // True when the two times lie within the double-click interval (500 ms).
    BOOL DoubleClick(uint32 s_secs, uint32 s_micros, uint32 c_secs, uint32 c_micros);

    // Shows the requester through the host's requester provider and answers the
    // chosen gadget: 1, 2, ... from the left, 0 for the rightmost one. The
    // arguments are pointer-wide slots consumed by the % directives in order.
    int32 EasyRequestArgs(Window *w, const EasyStruct *es, uint32 *idcmp, const uintptr_t *args);
    template <typename... A>
    int32 EasyRequest(Window *w, const EasyStruct *es, uint32 *idcmp, A... args) {
        uintptr_t slots[sizeof...(A) + 1] = {platform_detail::tag_value(args)..., 0};
        return EasyRequestArgs(w, es, idcmp, slots);
    }

    // Public screens: LockPubScreen(null) locks the default public screen
    // ("Workbench", made on first use); a name that no public screen has
    // answers null. Every lock is given back with UnlockPubScreen.
    Screen *LockPubScreen(CONST_STRPTR name);
    void UnlockPubScreen(CONST_STRPTR name, Screen *screen);

    // The item of a menu number in a strip (null for NOMENU/NOITEM/MENUNULL or
    // past the end).
    MenuItem *ItemAddress(const Menu *strip, uint16 number);

    // Class libraries: null when the library is missing or older than version;
    // *class_ptr then null too. CloseClass(null) is harmless.
    ClassLibrary *OpenClass(CONST_STRPTR name, uint32 version, IClass **class_ptr);
    void CloseClass(ClassLibrary *library);

    // Screen and window lists.
    uint32 LockIBase(uint32 dont_know);
    void UnlockIBase(uint32 ibase_lock);
    void ScreenToFront(Screen *s);
    void WindowToFront(Window *w);
    void ActivateWindow(Window *w);
};

extern IntuitionIFace *IIntuition;
