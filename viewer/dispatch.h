// The class dispatcher of markdown.datatype and the pieces its method handlers
// share: creation and disposal, the scroll values and notifications, rendering
// through the worker. Called by the library frame (class creation) and through
// BOOPSI by every datatypes client.
#pragma once

#include "datatypes/datatypes.h"
#include "viewer/worker.h"

// Makes and adds the public class (user data: the library base); null on failure.
IClass *viewer_class_make(Library *base);
// Removes and frees the class; FALSE (and the class public again) while objects exist.
BOOL viewer_class_free(IClass *cl);

inline ViewerInstance *viewer_instance(IClass *cl, Object *o) {
    return static_cast<ViewerInstance *>(INST_DATA(cl, o));
}

// The grid row height, 8 before the worker opened fonts for a screen.
int32 viewer_line_height(const ViewerInstance *vi);

// The scroll values the object shares with datatypesclass.
inline DTSpecialInfo *special_info(Object *o) {
    return static_cast<DTSpecialInfo *>(reinterpret_cast<Gadget *>(o)->SpecialInfo);
}

// OM_NEW and OM_DISPOSE (create.cpp).
uintptr_t viewer_new(IClass *cl, Object *o, opSet *msg);
uintptr_t viewer_dispose(IClass *cl, Object *o, Msg msg);

// Scroll values, rendering and notifications (scroll.cpp). gi is the context
// of the current call (may be null).
// The display box (DTA_Domain), null when there is none.
const IBox *viewer_domain(Object *o);
uint32 viewer_publish(IClass *cl, Object *o, GadgetInfo *gi, const IBox *box);
uintptr_t viewer_render(IClass *cl, Object *o, GadgetInfo *gi, RastPort *rp);
// A jump to a link's target or a search hit, notified with MDA_JumpFrom.
void viewer_scroll_to(IClass *cl, Object *o, GadgetInfo *gi, int32 row);
// Lays the rest of an unfinished document out now and, with a context,
// publishes the scroll values of the whole (before anything looks at all rows).
void viewer_finish_layout(IClass *cl, Object *o, GadgetInfo *gi);
void viewer_redraw_now(IClass *cl, Object *o, GadgetInfo *gi);
// Drops the selection and what was drawn of it (after a layout).
void viewer_drop_selection(ViewerInstance *vi);
// Drops the current selection only: an update of the highlight then erases it.
void viewer_unselect(ViewerInstance *vi);

// The class's own method, invoked by its worker (through the gadget-method
// call, for the window and requester known then) when the last link command
// ended or it selected the whole document: the page is painted again, and the
// client told to redraw it.
#define MDM_REPAINT 0x4D444DC0
