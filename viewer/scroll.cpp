// The client's side of the page: the scroll values published to the scroller,
// notifications, and copying the worker's page into the client's rastport.
#include "viewer/dispatch.h"

#include <cstring>

#include "document/builder.h"
#include "graphics/graphics.h"
#include "view/anchors.h"
#include "viewer/class.h"
#include "viewer/input.h"

namespace {

// Used while no fonts are open or their height is not positive; it also keeps the division in
// viewer_publish from dividing by zero.
const int32 FALLBACK_LINE_HEIGHT = 8;
const int32 NOMINAL_ROWS_MAX = 30;  // DTA_NominalVert: at most this many rows

// The tags may live on the caller's stack, since the method call has finished with them when it
// returns.
void notify(Object *o, GadgetInfo *gi, TagItem *tags) {
    opUpdate msg = {OM_NOTIFY, tags, gi, 0};
    DoMethodA(o, reinterpret_cast<Msg>(&msg));
}

uint16 gadget_id(Object *o) { return reinterpret_cast<Gadget *>(o)->GadgetID; }

// Link commands are running: the page is drawn once the last has ended
// (the worker, which counts them down, sees the mark at the same time).
bool links_running(ViewerInstance *vi) {
    IExec->Forbid();
    bool running = vi->pending_links != 0;
    if (running)
        vi->render_missed = 1;
    IExec->Permit();
    return running;
}

// The row of a link followed before its target was laid out, -1 while it is
// not there yet. Looked for once the rows have doubled since the last look
// (so the looks cost about two of the whole), and at the end, which also ends
// a jump whose target does not exist.
int32 pending_jump_row(ViewerInstance *vi) {
    int32 link = vi->pending_jump;
    if (!link)
        return -1;
    IExec->ObtainSemaphore(&vi->layout_lock);
    bool open = build_open(&vi->doc);
    int32 row = -1;
    if (!open || vi->doc.row_count >= 2 * vi->jump_checked_rows) {
        vi->jump_checked_rows = vi->doc.row_count;
        row = link_target_row(&vi->doc, (uint32)link);
        if (row >= 0 || !open)
            vi->pending_jump = 0;
    }
    IExec->ReleaseSemaphore(&vi->layout_lock);
    return row;
}

}  // namespace

// Null when the object does not supply the attribute, so callers check before using the box.
const IBox *viewer_domain(Object *o) {
    uintptr_t box = 0;
    if (!IIntuition->GetAttr(DTA_Domain, o, &box))
        return nullptr;
    return reinterpret_cast<const IBox *>(box);
}

void viewer_unselect(ViewerInstance *vi) {
    vi->selection.active = 0;
    vi->press_row = -1;  // a press made before selects nothing more
}

void viewer_drop_selection(ViewerInstance *vi) {
    vi->selection.active = 0;
    vi->drawn.active = 0;
    vi->press_row = -1;  // a press made on the old rows selects nothing more
    vi->pending_jump = 0;  // its link number belongs to the old rows
}

int32 viewer_line_height(const ViewerInstance *vi) {
    return vi->fonts_open ? fontset_line_height(&vi->fonts) : FALLBACK_LINE_HEIGHT;
}

uint32 viewer_publish(IClass *cl, Object *o, GadgetInfo *gi, const IBox *box) {
    ViewerInstance *vi = viewer_instance(cl, o);
    DTSpecialInfo *si = special_info(o);
    int32 h = viewer_line_height(vi);
    int32 visible = box->Height / h;
    int32 rows = (int32)vi->doc.row_count;

    int32 jumped_from = -1;  // the opening anchor or a pending jump moved the top from there
    int32 row = -1;
    if (vi->anchor_name[0]) {
        IExec->ObtainSemaphore(&vi->layout_lock);
        if (vi->doc.width >= 0)
            row = find_anchor(&vi->doc, vi->anchor_name, (uint32)strlen(vi->anchor_name), nullptr);
        IExec->ReleaseSemaphore(&vi->layout_lock);
        vi->anchor_name[0] = 0;
        vi->anchor_row = row;
    }
    if (row < 0)
        row = pending_jump_row(vi);
    if (row >= 0) {
        IExec->ObtainSemaphore(&si->si_Lock);
        if (row != si->si_TopVert)
            jumped_from = si->si_TopVert;
        si->si_TopVert = row;
        IExec->ReleaseSemaphore(&si->si_Lock);
    }

    IExec->ObtainSemaphore(&si->si_Lock);
    int32 top = si->si_TopVert;
    si->si_VertUnit = h;
    si->si_VisVert = visible;
    si->si_TotVert = rows;
    si->si_VisHoriz = si->si_TotHoriz = box->Width;
    si->si_HorizUnit = 1;
    if (top > rows - visible)
        top = visible < rows ? rows - visible : 0;
    if (top < 0)
        top = 0;
    si->si_TopVert = top;
    IExec->ReleaseSemaphore(&si->si_Lock);

    int32 nominal_rows = rows < NOMINAL_ROWS_MAX ? rows : NOMINAL_ROWS_MAX;
    TagItem tags[] = {
        {GA_ID, gadget_id(o)},
        {DTA_VisibleVert, (uintptr_t)visible},
        {DTA_TotalVert, (uintptr_t)rows},
        {DTA_NominalVert, (uintptr_t)(h * nominal_rows)},
        {DTA_VertUnit, (uintptr_t)h},
        {DTA_VisibleHoriz, (uintptr_t)box->Width},
        {DTA_TotalHoriz, (uintptr_t)box->Width},
        {DTA_HorizUnit, 1},
        {vi->file_name[0] ? (Tag)DTA_Title : (Tag)TAG_IGNORE, reinterpret_cast<uintptr_t>(vi->file_name)},
        // Not final while rows are missing: the rest comes, or is laid out when needed.
        {DTA_Busy, (uintptr_t)(build_open(&vi->doc) ? TRUE : FALSE)},
        {DTA_Sync, TRUE},
        {DTA_TopVert, (uintptr_t)top},
        {jumped_from >= 0 ? (Tag)MDA_JumpFrom : (Tag)TAG_IGNORE, (uintptr_t)jumped_from},
        {TAG_END, 0},
    };
    notify(o, gi, tags);
    return (uint32)rows;
}

uintptr_t viewer_render(IClass *cl, Object *o, GadgetInfo *gi, RastPort *rp) {
    ViewerInstance *vi = viewer_instance(cl, o);
    DTSpecialInfo *si = special_info(o);
    if (!IExec->AttemptSemaphore(&si->si_Lock))
        return 0;  // someone is changing the scroll values: the next render draws
    const IBox *box = viewer_domain(o);
    int32 top = si->si_TopVert;
    // While a link command runs the worker may be showing a requester: it is
    // not asked to paint, so that a caller that shows that requester never waits for it.
    if (!box || !vi->worker || !rp || links_running(vi)) {
        IExec->ReleaseSemaphore(&si->si_Lock);
        return 0;
    }
    if (vi->paint_in_place) {
        worker_call(vi, CMD_RENDER, top, reinterpret_cast<intptr_t>(rp), reinterpret_cast<intptr_t>(box));
        viewer_draw_highlight(cl, o, rp, box, top);
    } else {
        if (!vi->rendered || vi->rendered_top != top)
            worker_call(vi, CMD_RENDER, top);
        if (vi->bitmap && vi->rendered) {
            int32 w = box->Width < vi->bitmap_width ? box->Width : vi->bitmap_width;
            int32 h = box->Height < vi->bitmap_height ? box->Height : vi->bitmap_height;
            IGraphics->BltBitMapRastPort(vi->bitmap, 0, 0, rp, box->Left, box->Top, w, h, 0xC0);
            viewer_draw_highlight(cl, o, rp, box, top);
        }
    }
    vi->drawn = vi->selection;
    vi->drawn_top = top;
    IExec->ReleaseSemaphore(&si->si_Lock);
    return 0;
}

// Does nothing once the layout is complete. Otherwise the worker lays out the remaining rows, and
// the new total is published if there is a window and a box to publish for.
void viewer_finish_layout(IClass *cl, Object *o, GadgetInfo *gi) {
    ViewerInstance *vi = viewer_instance(cl, o);
    if (!vi->worker || !build_open(&vi->doc))
        return;
    worker_call(vi, CMD_FINISH_LAYOUT);
    const IBox *box = viewer_domain(o);
    if (gi && box)
        viewer_publish(cl, o, gi, box);
}

void viewer_scroll_to(IClass *cl, Object *o, GadgetInfo *gi, int32 row) {
    if (row < 0)
        return;
    DTSpecialInfo *si = special_info(o);
    IExec->ObtainSemaphore(&si->si_Lock);
    if (si->si_TotVert > si->si_VisVert && row > si->si_TotVert - si->si_VisVert)
        row = si->si_TotVert - si->si_VisVert;
    int32 from = si->si_TopVert;
    si->si_TopVert = row;
    IExec->ReleaseSemaphore(&si->si_Lock);
    TagItem tags[] = {{GA_ID, gadget_id(o)},
                      {DTA_TopVert, (uintptr_t)row},
                      {MDA_JumpFrom, (uintptr_t)from},
                      {DTA_Sync, TRUE},
                      {TAG_END, 0}};
    notify(o, gi, tags);
}

void viewer_redraw_now(IClass *cl, Object *o, GadgetInfo *gi) {
    ViewerInstance *vi = viewer_instance(cl, o);
    vi->rendered = 0;
    if (!gi || !vi->worker || links_running(vi))
        return;
    RastPort *rp = IIntuition->ObtainGIRPort(gi);
    if (!rp)
        return;
    viewer_render(cl, o, gi, rp);
    IIntuition->ReleaseGIRPort(rp);
}
