// Pointer input and the selection highlight: GM_GOACTIVE and GM_HANDLEINPUT on
// the input handler's task (input.cpp), and the highlight inverted over the
// blitted page (highlight.cpp). Called by the class dispatcher and rendering.
#pragma once

#include "datatypes/datatypes.h"
#include "viewer/class.h"

uintptr_t viewer_go_active(IClass *cl, Object *o, gpInput *msg);
uintptr_t viewer_handle_input(IClass *cl, Object *o, gpInput *msg);
// The object lost the pointer: whatever the press held is let go.
uintptr_t viewer_go_inactive(IClass *cl, Object *o, Msg msg);
// MDM_LINKAT and MDM_SELECTALL (viewer/class.h).
uintptr_t viewer_link_at(IClass *cl, Object *o, mdmLinkAt *msg);
uintptr_t viewer_select_all(IClass *cl, Object *o, GadgetInfo *gi);

// The whole selection over a page just drawn in rp for the top row, inside box.
void viewer_draw_highlight(IClass *cl, Object *o, RastPort *rp, const IBox *box, int32 top);
// Inverts what changed between the drawn selection and the current one, when
// the window shows the page the selection was drawn on.
void viewer_update_highlight(IClass *cl, Object *o, GadgetInfo *gi);
