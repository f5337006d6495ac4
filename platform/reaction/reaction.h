// ReAction: the window class and the gadget and image classes of settings
// programs (window.class, layout, button, checkbox, chooser, getfile, integer,
// label.image), opened with IIntuition->OpenClass by the names below. The
// objects keep their attributes; the window host shows them as desktop
// widgets. Used by the settings editor.
#pragma once

#include "intuition/intuition.h"

// ---- Window attributes (window.class; also intuition's WA_ window tags) ----------

#define WA_Dummy (TAG_USER + 99)
#define WA_Left (WA_Dummy + 1)
#define WA_Top (WA_Dummy + 2)
#define WA_Width (WA_Dummy + 3)
#define WA_Height (WA_Dummy + 4)
#define WA_Title (WA_Dummy + 11)
#define WA_ScreenTitle (WA_Dummy + 12)
#define WA_PubScreen (WA_Dummy + 22)       // Screen *
#define WA_SizeGadget (WA_Dummy + 30)
#define WA_DragBar (WA_Dummy + 31)
#define WA_DepthGadget (WA_Dummy + 32)
#define WA_CloseGadget (WA_Dummy + 33)
#define WA_Activate (WA_Dummy + 38)

#define REACTION_Dummy (TAG_USER + 0x5000000)
#define WINDOW_Dummy (REACTION_Dummy + 0x25000)
#define WINDOW_Window (WINDOW_Dummy + 1)      // get: the open Window, or null
#define WINDOW_SigMask (WINDOW_Dummy + 2)     // get: signals that mean input is waiting
#define WINDOW_MenuStrip (WINDOW_Dummy + 4)   // Menu *, owned by the caller
#define WINDOW_Layout (WINDOW_Dummy + 5)      // the root layout, owned by the window
#define WINDOW_ParentGroup WINDOW_Layout
#define WINDOW_Position (WINDOW_Dummy + 6)    // WPOS_*
#define WINDOW_UniqueID (WINDOW_Dummy + 7)    // a name under which a sizeable window's size is kept

#define WPOS_CENTERSCREEN 1
#define WPOS_TOPLEFT 5

// Methods of window.class.
#define WM_Dummy (0x570000)
#define WM_HANDLEINPUT (WM_Dummy + 1)  // (uint16 *code): next input event, WMHI_LASTMSG when none
#define WM_OPEN (WM_Dummy + 2)         // the Window, null when it cannot open
#define WM_CLOSE (WM_Dummy + 3)

struct wmHandle {
    uint32 MethodID;
    uint16 *wmh_Code;
};

// WM_HANDLEINPUT results: a class in the high half, its detail in the low one.
#define WMHI_LASTMSG 0UL
#define WMHI_CLASSMASK 0xFFFF0000UL
#define WMHI_GADGETMASK 0x0000FFFFUL  // the gadget's GA_ID
#define WMHI_MENUMASK 0x0000FFFFUL    // the menu number of the first pick
#define WMHI_CLOSEWINDOW (1UL << 16)
#define WMHI_GADGETUP (4UL << 16)
#define WMHI_MENUPICK (5UL << 16)

inline Window *RA_OpenWindow(Object *window) { return reinterpret_cast<Window *>(DoMethod(window, WM_OPEN, nullptr)); }
inline uint32 RA_HandleInput(Object *window, uint16 *code) {
    return static_cast<uint32>(DoMethod(window, WM_HANDLEINPUT, code));
}

// ---- Gadget attributes shared by the gadget classes --------------------------------

#define GA_Text (GA_Dummy + 9)       // label with "_" before the key letter
#define GA_TabCycle (GA_Dummy + 36)  // Tab moves on to the next gadget

// ---- layout.gadget ----------------------------------------------------------------

#define LAYOUT_Dummy (REACTION_Dummy + 0x7000)
#define LAYOUT_Orientation (LAYOUT_Dummy + 1)  // LAYOUT_ORIENT_*
#define LAYOUT_BevelStyle (LAYOUT_Dummy + 3)   // BVS_*
#define LAYOUT_Label (LAYOUT_Dummy + 6)        // text of a group frame
#define LAYOUT_SpaceOuter (LAYOUT_Dummy + 9)
#define LAYOUT_SpaceInner (LAYOUT_Dummy + 10)
#define LAYOUT_VertAlignment (LAYOUT_Dummy + 12)  // LALIGN_*
#define LAYOUT_EvenSize (LAYOUT_Dummy + 16)       // children get the widest one's width
#define LAYOUT_DeferLayout (LAYOUT_Dummy + 18)
#define LAYOUT_AddChild (LAYOUT_Dummy + 20)  // a gadget or layout; a null child fails the layout
#define LAYOUT_AddImage (LAYOUT_Dummy + 21)  // an image (label.image)
#define LAYOUT_AlignLabels (LAYOUT_Dummy + 31)  // another layout: both get the wider label column

#define LAYOUT_ORIENT_HORIZ 0
#define LAYOUT_ORIENT_VERT 1
#define BVS_NONE 0
#define BVS_GROUP 2
#define LALIGN_TOP 0
#define LALIGN_CENTER 1
#define LALIGN_BOTTOM 2

// Child attributes: they apply to the child added last.
#define CHILD_Dummy (LAYOUT_Dummy + 0x100)
#define CHILD_WeightedWidth (CHILD_Dummy + 9)   // share of spare width (100; 0: never wider)
#define CHILD_WeightedHeight (CHILD_Dummy + 10) // share of spare height (100; 0: never taller)
#define CHILD_Label (CHILD_Dummy + 12)          // a label.image shown beside the child, owned by the layout

// ---- button.gadget, checkbox.gadget ------------------------------------------------

#define CHECKBOX_Dummy (REACTION_Dummy + 0x11000)
#define CHECKBOX_Checked GA_Selected

// ---- chooser.gadget -----------------------------------------------------------------

#define CHOOSER_Dummy (REACTION_Dummy + 0x1000)
#define CHOOSER_PopUp (CHOOSER_Dummy + 1)
#define CHOOSER_LabelArray (CHOOSER_Dummy + 4)  // null-terminated array of texts, copied
#define CHOOSER_Selected (CHOOSER_Dummy + 5)
#define CHOOSER_Active CHOOSER_Selected

// ---- getfile.gadget -------------------------------------------------------------------

#define GETFILE_Dummy (REACTION_Dummy + 0x60000)
#define GETFILE_TitleText (GETFILE_Dummy + 1)
#define GETFILE_FullFile (GETFILE_Dummy + 4)  // the path, at most 1023 bytes kept
#define GETFILE_Pattern (GETFILE_Dummy + 5)   // a dos pattern such as "#?.(ttf|otf)"
#define GETFILE_DoPatterns (GETFILE_Dummy + 6)
#define GETFILE_RejectIcons (GETFILE_Dummy + 9)

// Opens the file requester on the window; TRUE when a file was chosen (the
// gadget then shows it).
#define GFILE_REQUEST (0x620001)
struct gfileRequest {
    uint32 MethodID;
    Window *gfile_Window;
};

// ---- integer.gadget --------------------------------------------------------------------

#define INTEGER_Dummy (REACTION_Dummy + 0x2000)
#define INTEGER_Number (INTEGER_Dummy + 1)
#define INTEGER_MaxChars (INTEGER_Dummy + 2)
#define INTEGER_Minimum (INTEGER_Dummy + 3)
#define INTEGER_Maximum (INTEGER_Dummy + 4)
#define INTEGER_Arrows (INTEGER_Dummy + 5)

// ---- label.image -------------------------------------------------------------------------

#define LABEL_Dummy (REACTION_Dummy + 0x6000)
#define LABEL_Text (LABEL_Dummy + 1)           // may hold several lines
#define LABEL_Justification (LABEL_Dummy + 6)  // LJ_*

#define LJ_LEFT 0
#define LJ_CENTER 1
#define LJ_CENTRE LJ_CENTER
#define LJ_RIGHT 2
