// The class dispatcher: one handler per method; whatever is not handled here
// goes to datatypesclass unchanged.
#include "viewer/dispatch.h"

#include <cstring>

#include "document/builder.h"
#include "dos/dos.h"
#include "utility/utility.h"
#include "viewer/class.h"
#include "view/anchors.h"
#include "view/hittest.h"
#include "viewer/clipboard.h"
#include "viewer/input.h"
#include "viewer/search_process.h"

namespace {

// The terminator ~0u ends the list that DTA_Methods hands out. dispatch never consults it:
// DTM_FRAMEBOX is announced here but falls through to the superclass, while DTM_ASYNCLAYOUT and
// the MDM_ methods are handled without being announced. om_get returns the array's address itself,
// so it must stay static.
const uint32 METHODS[] = {OM_NEW,        OM_GET,         OM_SET,         OM_UPDATE,
                          OM_DISPOSE,    GM_LAYOUT,      GM_HITTEST,     GM_GOACTIVE,
                          GM_HANDLEINPUT, GM_RENDER,     DTM_PROCLAYOUT, DTM_FRAMEBOX,
                          DTM_CLEARSELECTED, DTM_COPY,   DTM_WRITE,      DTM_TRIGGER,
                          ~0u};

// Each entry pairs a menu label and a command name with the STM_ code; the entry with the null
// label ends the list. Like METHODS it is handed out by address.
const DTMethod TRIGGERS[] = {
    {"Search...", "SEARCH", STM_SEARCH},
    {"Search next", "SEARCH_NEXT", STM_SEARCH_NEXT},
    {"Search previous", "SEARCH_PREV", STM_SEARCH_PREV},
    {nullptr, nullptr, 0},
};

// A context without a window leaves the pair known so far untouched. Window and requester change
// together under Forbid, so that another task never sees the window of one context with the
// requester of another.
void take_window(ViewerInstance *vi, GadgetInfo *gi) {
    if (!gi || !gi->gi_Window)
        return;
    IExec->Forbid();
    vi->window = gi->gi_Window;
    vi->requester = gi->gi_Requester;
    IExec->Permit();
}

// ---- Attributes --------------------------------------------------------------------------

uintptr_t om_get(IClass *cl, Object *o, opGet *msg) {
    ViewerInstance *vi = viewer_instance(cl, o);
    switch (msg->opg_AttrID) {
    case DTA_Methods:
        *msg->opg_Storage = reinterpret_cast<uintptr_t>(METHODS);
        return 1;
    case DTA_TriggerMethods:
        *msg->opg_Storage = reinterpret_cast<uintptr_t>(TRIGGERS);
        return 1;
    case MDA_Charset:
        *msg->opg_Storage = (uintptr_t)vi->settings.charset;
        return 1;
    case MDA_PageColour:
        *msg->opg_Storage = fontset_palette[0];  // what the painter fills the page with
        return 1;
    case MDA_AnchorRow:
        *msg->opg_Storage = (uintptr_t)(intptr_t)vi->anchor_row;
        // Going through intptr_t keeps the sign of a negative row where uintptr_t is wider than 32
        // bits.
        return 1;
    case MDA_OutOfMemory:
        *msg->opg_Storage = vi->out_of_memory != 0;
        return 1;
    case MDA_Downloading:
        // Only whether a downloader exists leaves this block, not the pointer, as the state can
        // change as soon as Permit is called.
        IExec->Forbid();
        *msg->opg_Storage = vi->images.downloader != nullptr;
        IExec->Permit();
        return 1;
    default:
        return DoSuperMethodA(cl, o, reinterpret_cast<Msg>(msg));
    }
}

// Scrolling: the superclass stores the new top row, then the page is drawn at once.
uintptr_t om_set(IClass *cl, Object *o, opSet *msg) {
    // The superclass must run first, because the render below takes its top row from what it
    // stored. Without a context, or when the tags do not move DTA_TopVert, its result goes back
    // unchanged.
    uintptr_t result = DoSuperMethodA(cl, o, reinterpret_cast<Msg>(msg));
    if (!msg->ops_GInfo || !IUtility->FindTagItem(DTA_TopVert, msg->ops_AttrList))
        return result;
    RastPort *rp = IIntuition->ObtainGIRPort(msg->ops_GInfo);
    if (rp) {
        gpRender render = {GM_RENDER, msg->ops_GInfo, rp, GREDRAW_UPDATE};
        // Sent to the object rather than calling viewer_render directly, so the message passes
        // through dispatch like any other GM_RENDER.
        DoMethodA(o, reinterpret_cast<Msg>(&render));
        IIntuition->ReleaseGIRPort(rp);
    }
    // A nonzero result of OM_SET asks the caller for a refresh; zero keeps it from drawing the
    // page a second time.
    return 0;
}

// ---- Layout --------------------------------------------------------------------------------

uintptr_t gm_layout(IClass *cl, Object *o, gpLayout *msg) {
    // Runs in the caller's context and does no layout itself: it remembers the window, tells the
    // client the object is busy, and lets DoAsyncLayout have DTM_ASYNCLAYOUT sent on a process of
    // its own, which arrives in async_layout.
    ViewerInstance *vi = viewer_instance(cl, o);
    take_window(vi, msg->gpl_GInfo);
    TagItem busy[] = {{GA_ID, reinterpret_cast<Gadget *>(o)->GadgetID}, {DTA_Busy, TRUE}, {TAG_END, 0}};
    opUpdate note = {OM_NOTIFY, busy, msg->gpl_GInfo, 0};
    DoMethodA(o, reinterpret_cast<Msg>(&note));
    uintptr_t result = DoSuperMethodA(cl, o, reinterpret_cast<Msg>(msg));
    return result + IDataTypes->DoAsyncLayout(o, msg);
}

// What the worker said to a layout process waiting for the rest of a document.
enum RestNews { REST_COMPLETE, REST_MORE_ROWS, REST_ABORTED };

// Waits on the layout process until the worker has laid the rest of the
// document out or many more rows of it, or the framework aborts the layout.
RestNews wait_for_rest(ViewerInstance *vi) {
    Task *me = IExec->FindTask(nullptr);
    RestNews news = REST_COMPLETE;
    // Forbid covers the test and the entry in layout_waiter, otherwise the worker could finish
    // between the two and find nobody to signal. Wait lifts the Forbid while it sleeps and
    // restores it on waking.
    IExec->Forbid();
    if (build_open(&vi->doc)) {
        vi->layout_waiter = me;
        uint32 got = IExec->Wait(SIGF_SINGLE | SIGBREAKF_CTRL_C);
        vi->layout_waiter = nullptr;
        // The state is read again instead of trusting the signal. A document that is complete by
        // now counts as complete even if a break arrived too, and a leftover SIGF_SINGLE merely
        // costs one more publish.
        if (build_open(&vi->doc))
            news = got & SIGBREAKF_CTRL_C ? REST_ABORTED : REST_MORE_ROWS;
    }
    IExec->Permit();
    return news;
}

// On the layout process (DTM_ASYNCLAYOUT) the rows of the box are laid out and
// published first, the rest follows while the worker is idle and is published
// once complete; DTM_PROCLAYOUT lays the whole document out at once.
uintptr_t async_layout(IClass *cl, Object *o, gpLayout *msg, bool whole) {
    ViewerInstance *vi = viewer_instance(cl, o);
    const IBox *box = viewer_domain(o);
    GadgetInfo *gi = msg->gpl_GInfo;
    if (!box || !gi || !gi->gi_Screen)
        return 0;
    take_window(vi, gi);
    if (vi->worker) {
        // One number tells the worker how far to go: 0 for everything, LAYOUT_TO_ANCHOR while an
        // anchor name is set, otherwise the top row plus one. The plus one keeps row 0 apart from
        // "everything": top 0 gives 1, top 40 gives 41.
        intptr_t first = 0;  // the whole document
        if (!whole && vi->anchor_name[0]) {
            first = LAYOUT_TO_ANCHOR;
        } else if (!whole) {
            DTSpecialInfo *si = special_info(o);
            IExec->ObtainSemaphore(&si->si_Lock);
            first = 1 + (si->si_TopVert > 0 ? si->si_TopVert : 0);
            IExec->ReleaseSemaphore(&si->si_Lock);
        }
        worker_call(vi, CMD_LAYOUT, box->Width, box->Height, reinterpret_cast<intptr_t>(gi->gi_Screen),
                    first);
    }
    // The selection holds rows and x positions of the previous layout, which mean nothing in the
    // new one.
    viewer_drop_selection(vi);
    // Read before the values: the worker goes on meanwhile.
    bool partial = vi->layout_ahead && build_open(&vi->doc);
    uintptr_t rows = viewer_publish(cl, o, gi, box);
    // Every wake-up short of an abort publishes again, including the last one with the complete
    // document. Had the rest been finished since partial was read, wait_for_rest returns at once
    // and the final values are still published. After an abort, rows keeps the result of the
    // previous publish.
    for (RestNews news = REST_MORE_ROWS; partial && news == REST_MORE_ROWS;) {
        news = wait_for_rest(vi);
        if (news != REST_ABORTED)
            rows = viewer_publish(cl, o, gi, box);
    }
    // An incomplete document is still consistent and shown, but the layout fails.
    if (vi->out_of_memory) {
        IDOS->SetIoErr(ERROR_NO_FREE_STORE);
        return 0;
    }
    return rows;
}

uintptr_t remove_object(IClass *cl, Object *o, Msg msg) {
    ViewerInstance *vi = viewer_instance(cl, o);
    // Cleared before the superclass runs, so nothing picks up a window the object is leaving. The
    // next layout with a context sets the pair again through take_window.
    IExec->Forbid();
    vi->window = nullptr;
    vi->requester = nullptr;
    IExec->Permit();
    return DoSuperMethodA(cl, o, msg);
}

// Publishes what is already laid out for the present box; unlike async_layout it sends the worker
// no layout command.
uintptr_t relayout(IClass *cl, Object *o, mdmRelayout *msg) {
    const IBox *box = viewer_domain(o);
    if (!msg->mdm_GInfo || !box)
        return 0;
    viewer_drop_selection(viewer_instance(cl, o));
    return viewer_publish(cl, o, msg->mdm_GInfo, box);
}

// ---- Copying, saving, searching ------------------------------------------------------------

uintptr_t copy(IClass *cl, Object *o) {
    ViewerInstance *vi = viewer_instance(cl, o);
    // A selection is copied by the worker out of the laid-out document; without one the whole
    // buffer that write_raw also saves goes to the clipboard.
    if (vi->selection.active) {
        if (vi->worker)
            worker_call(vi, CMD_COPY_SELECTION);
        return 1;
    }
    const StrBuf *text = instance_source(vi);
    return clipboard_put_text(vi->settings.charset, strbuf_cstr(text), text->len);
}

// The highlight is inverted back; while a link command runs, the redraw at
// its end shows the page without it at the latest.
uintptr_t clear_selected(IClass *cl, Object *o, dtGeneral *msg) {
    // The order matters: viewer_update_highlight compares the selection with the one last drawn,
    // so only a selection dropped beforehand leaves it spans to invert back.
    viewer_unselect(viewer_instance(cl, o));
    viewer_update_highlight(cl, o, msg->dtg_GInfo);
    return 1;
}

// MDM_REPAINT: a page the window showed while a link command ran may be
// stale (damaged meanwhile, or a highlight cleared then), or the worker
// changed the selection by itself.
uintptr_t repaint(IClass *cl, Object *o, GadgetInfo *gi) {
    ViewerInstance *vi = viewer_instance(cl, o);
    // While links are pending nothing is done, since the worker invokes this method again when the
    // last link command ends.
    if (!gi || vi->pending_links != 0)
        return 0;
    // As long as this is 0, viewer_update_highlight draws nothing, so no spans are inverted over a
    // stale page.
    vi->rendered = 0;
    TagItem tags[] = {{GA_ID, reinterpret_cast<Gadget *>(o)->GadgetID}, {DTA_Sync, TRUE}, {TAG_END, 0}};
    opUpdate note = {OM_NOTIFY, tags, gi, 0};
    DoMethodA(o, reinterpret_cast<Msg>(&note));
    return 1;
}

uintptr_t write_raw(IClass *cl, Object *o, dtWrite *msg) {
    ViewerInstance *vi = viewer_instance(cl, o);
    if (msg->dtw_Mode != DTWM_RAW || !msg->dtw_FileHandle) {
        IDOS->SetIoErr(ERROR_NOT_IMPLEMENTED);
        return 0;
    }
    const StrBuf *text = instance_source(vi);
    int32 n = (int32)text->len;
    // An empty document is a success without any Write; otherwise a short write counts as a
    // failure just like an error, because the count must equal n.
    if (n == 0)
        return 1;
    return IDOS->Write(msg->dtw_FileHandle, text->data, n) == n;
}

// Answers 1 for a hit, 2 for a miss or when there is no worker, and 0 without a context or when
// the object is being disposed of.
uintptr_t search_step(IClass *cl, Object *o, mdmSearch *msg) {
    ViewerInstance *vi = viewer_instance(cl, o);
    if (!msg->mdm_GInfo)
        return 0;
    DTSpecialInfo *si = special_info(o);
    IExec->ObtainSemaphore(&si->si_Lock);
    // Both values are copied under one lock so that they belong to the same scroll state; the
    // searches and the visibility test below all use this copy.
    int32 top = si->si_TopVert, visible = si->si_VisVert;
    IExec->ReleaseSemaphore(&si->si_Lock);
    if (!vi->worker)
        return 2;
    // Only the low 16 bits carry the direction; zero is forward.
    uint32 backward = msg->mdm_Direction & 0xFFFF;
    worker_call(vi, CMD_SEARCH, backward, top);
    // The rest of a document still being laid out is searched as it comes, in
    // short worker calls, so that pointer input goes on meanwhile.
    while (!vi->hit_found && vi->search_more && !vi->disposing) {
        // Compared after the step: an unchanged count while the document is still open means the
        // layout made no progress, and the loop then sleeps a tick instead of spinning.
        uint32 rows = vi->doc.row_count;
        worker_call(vi, CMD_LAYOUT_STEP);
        // A forward search resumes after each step that added rows. A backward one that missed has
        // to go round to the document's end, which exists only once the layout is complete, so it
        // waits until open is false.
        bool open = build_open(&vi->doc);
        if (open && vi->doc.row_count == rows)
            IDOS->Delay(1);  // a button is held on the object: the layout waits
        else if (!open || !backward)
            worker_call(vi, CMD_SEARCH, backward, top, 1);
    }
    // viewer_dispose sets this flag and then waits for the search process to end, so nothing more
    // is drawn or published here.
    if (vi->disposing)
        return 0;
    const IBox *box = viewer_domain(o);
    // Done on a miss as well, because the rows were laid out either way, and before a jump, so
    // that the scroll range already includes the row of the hit.
    if (box && (uint32)si->si_TotVert != vi->doc.row_count)
        viewer_publish(cl, o, msg->mdm_GInfo, box);  // the rows it went through
    if (!vi->hit_found)
        return 2;
    // With top 100 and 30 visible rows, a hit lying within rows 100 to 129 only gets its highlight
    // and the page stays where it is.
    if (visible >= 1 && (int32)vi->selection.start.row >= top && (int32)vi->selection.end.row < top + visible) {
        viewer_update_highlight(cl, o, msg->mdm_GInfo);
        return 1;
    }
    // The hit lands a third of the way down, leaving context above it: row 200 with 30 visible
    // rows scrolls to 190, and row 5 would give -5 and is held at 0.
    int32 row = (int32)vi->selection.start.row - visible / 3;
    viewer_scroll_to(cl, o, msg->mdm_GInfo, row > 0 ? row : 0);
    return 1;
}

// The laid-out document for the viewer program's dump, under layout_lock.
uintptr_t view_document(IClass *cl, Object *o, mdmViewDocument *msg) {
    ViewerInstance *vi = viewer_instance(cl, o);
    if (!msg->mdm_Hook || !msg->mdm_Hook->h_Entry)
        return 0;
    // The layout is finished before the lock is taken, so the hook sees all rows. It gets the live
    // document and fonts, not copies, and must not keep pointers into them after it returns.
    viewer_finish_layout(cl, o, msg->mdm_GInfo);
    IExec->ObtainSemaphore(&vi->layout_lock);
    uintptr_t result = 0;
    if (vi->fonts_open && vi->doc.width >= 0)
        result = msg->mdm_Hook->h_Entry(msg->mdm_Hook, &vi->doc, &vi->fonts);
    IExec->ReleaseSemaphore(&vi->layout_lock);
    return result;
}

// The headings copied out under layout_lock: per heading its row, level and
// two zero-terminated texts.
int keep_heading(void *data, const HeadingEntry *h) {
    auto *list = static_cast<StrBuf *>(data);
    // A record is 8 bytes of numbers, the text, a zero, the anchor and a zero. A text of 3 bytes
    // with an anchor of 1 takes 8 + 3 + 1 + 1 + 1 = 14 bytes. headings() reads exactly this order
    // back.
    int32 head[2] = {(int32)h->row, (int32)h->level};
    return strbuf_append(list, head, sizeof head) && strbuf_append(list, h->text, h->text_length) &&
           strbuf_append_char(list, 0) && strbuf_append(list, h->anchor, h->anchor_length) &&
           strbuf_append_char(list, 0);
}

uintptr_t headings(IClass *cl, Object *o, mdmHeadings *msg) {
    ViewerInstance *vi = viewer_instance(cl, o);
    if (!msg->mdm_Hook || !msg->mdm_Hook->h_Entry)
        return 0;
    viewer_finish_layout(cl, o, msg->mdm_GInfo);
    // The headings are copied so that the hook can run after layout_lock is released, unlike in
    // view_document, and does not hold up the layout however long it takes.
    StrBuf list;
    strbuf_init(&list);
    IExec->ObtainSemaphore(&vi->layout_lock);
    uint32 count = vi->fonts_open && vi->doc.width >= 0 ? visit_headings(&vi->doc, keep_heading, &list) : 0;
    IExec->ReleaseSemaphore(&vi->layout_lock);
    uint32 shown = 0;
    for (uint32 at = 0; shown < count && at + 2 * sizeof(int32) <= list.len; shown++) {
        int32 head[2];
        // Copied out rather than read in place, because a record may start at any byte offset,
        // such as 14 after the first.
        memcpy(head, list.data + at, sizeof head);
        const char *text = list.data + at + sizeof head;
        const char *anchor = text + strlen(text) + 1;
        mdHeading h = {head[1], text, anchor, head[0]};
        msg->mdm_Hook->h_Entry(msg->mdm_Hook, &h, nullptr);
        // The next record starts right behind the zero that ends the anchor. The text and anchor
        // pointers given to the hook point into list and end with the strbuf_free below.
        at = (uint32)(anchor + strlen(anchor) + 1 - list.data);
    }
    strbuf_free(&list);
    return shown;
}

// The selected text for the client (the desktop's primary selection).
uintptr_t selected_text_to(IClass *cl, Object *o, mdmSelectedText *msg) {
    ViewerInstance *vi = viewer_instance(cl, o);
    if (!msg->mdm_Hook || !msg->mdm_Hook->h_Entry)
        return 0;
    StrBuf text;
    strbuf_init(&text);
    IExec->ObtainSemaphore(&vi->layout_lock);
    // A selection is used only if the document has been laid out and still has the line where it
    // starts. Extraction happens under the lock, the hook call after it.
    bool have = vi->selection.active && vi->doc.width >= 0 &&
                vi->selection.start.line < vi->doc.row_count &&
                selected_text(&vi->doc, &vi->selection.start, &vi->selection.end, &text);
    IExec->ReleaseSemaphore(&vi->layout_lock);
    uintptr_t result = 0;
    if (have) {
        uint32 length = text.len;
        // The hook gets the address of a local length and a buffer freed right afterwards, so it
        // must copy what it wants to keep. The result stays 0 when there was no text to hand over.
        result = msg->mdm_Hook->h_Entry(msg->mdm_Hook, const_cast<char *>(strbuf_cstr(&text)), &length);
    }
    strbuf_free(&text);
    return result;
}

uintptr_t dispatch(Hook *hook, APTR object, APTR message) {
    // A class begins with its dispatcher hook, so the hook pointer BOOPSI passes is the class
    // pointer as well.
    auto *cl = reinterpret_cast<IClass *>(hook);
    auto *o = static_cast<Object *>(object);
    auto *msg = static_cast<Msg>(message);
    switch (msg->MethodID) {
    // For OM_NEW the object argument is the class being instantiated, not an object; viewer_new
    // works on what the superclass returns.
    case OM_NEW: return viewer_new(cl, o, reinterpret_cast<opSet *>(msg));
    case OM_DISPOSE: return viewer_dispose(cl, o, msg);
    case OM_GET: return om_get(cl, o, reinterpret_cast<opGet *>(msg));
    case OM_SET:
    // An update message starts with the same fields as a set message, so one handler reads both.
    case OM_UPDATE: return om_set(cl, o, reinterpret_cast<opSet *>(msg));
    case GM_LAYOUT: return gm_layout(cl, o, reinterpret_cast<gpLayout *>(msg));
    case DTM_PROCLAYOUT:
        // The superclass result is dropped; the answer is the row count or 0 from async_layout.
        // For DTM_ASYNCLAYOUT the superclass is not called, as gm_layout already passed GM_LAYOUT
        // on to it.
        DoSuperMethodA(cl, o, msg);
        return async_layout(cl, o, reinterpret_cast<gpLayout *>(msg), true);
    case DTM_ASYNCLAYOUT: return async_layout(cl, o, reinterpret_cast<gpLayout *>(msg), false);
    case DTM_REMOVEDTOBJECT: return remove_object(cl, o, msg);
    case GM_RENDER: {
        auto *render = reinterpret_cast<gpRender *>(msg);
        // The redraw mode is not passed on, so viewer_render cannot tell an update from a full
        // redraw by it.
        return viewer_render(cl, o, render->gpr_GInfo, render->gpr_RPort);
    }
    case DTM_CLEARSELECTED: return clear_selected(cl, o, reinterpret_cast<dtGeneral *>(msg));
    case DTM_COPY: return copy(cl, o);
    case DTM_WRITE: return write_raw(cl, o, reinterpret_cast<dtWrite *>(msg));
    case MDM_RELAYOUT: return relayout(cl, o, reinterpret_cast<mdmRelayout *>(msg));
    case MDM_SEARCH: return search_step(cl, o, reinterpret_cast<mdmSearch *>(msg));
    case MDM_REPAINT: return repaint(cl, o, reinterpret_cast<mdmRelayout *>(msg)->mdm_GInfo);
    case DTM_TRIGGER: return viewer_trigger(cl, o, reinterpret_cast<dtTrigger *>(msg));
    case MDM_VIEWDOCUMENT: return view_document(cl, o, reinterpret_cast<mdmViewDocument *>(msg));
    case MDM_SELECTEDTEXT: return selected_text_to(cl, o, reinterpret_cast<mdmSelectedText *>(msg));
    case MDM_HEADINGS: return headings(cl, o, reinterpret_cast<mdmHeadings *>(msg));
    case MDM_LINKAT: return viewer_link_at(cl, o, reinterpret_cast<mdmLinkAt *>(msg));
    case MDM_SELECTALL: return viewer_select_all(cl, o, reinterpret_cast<dtGeneral *>(msg)->dtg_GInfo);
    // Every point inside the gadget's box counts as a hit.
    case GM_HITTEST: return GMR_GADGETHIT;
    case GM_GOACTIVE: return viewer_go_active(cl, o, reinterpret_cast<gpInput *>(msg));
    case GM_HANDLEINPUT: return viewer_handle_input(cl, o, reinterpret_cast<gpInput *>(msg));
    case GM_GOINACTIVE: return viewer_go_inactive(cl, o, msg);
    default: return DoSuperMethodA(cl, o, msg);
    }
}

}  // namespace

IClass *viewer_class_make(Library *base) {
    IClass *cl = IIntuition->MakeClass(MARKDOWN_CLASS, DATATYPESCLASS, nullptr,
                                       sizeof(ViewerInstance), 0);
    if (!cl)
        return nullptr;
    // Library base and dispatcher must be in place before AddClass, since from then on any program
    // can create objects of the class.
    cl->cl_UserData = base;
    cl->cl_Dispatcher.h_Entry = dispatch;
    IIntuition->AddClass(cl);
    return cl;
}

BOOL viewer_class_free(IClass *cl) {
    // Taken off the public list first, so that nobody can create an object by name while FreeClass
    // decides whether the class is still in use.
    IIntuition->RemoveClass(cl);
    if (IIntuition->FreeClass(cl))
        return TRUE;
    IIntuition->AddClass(cl);
    return FALSE;
}
