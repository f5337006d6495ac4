// datatypesclass: the special-info record, the DTA_* attributes every datatype
// shares, the display box, and the layout process behind DoAsyncLayout.
#include "datatypes/datatypes_internal.h"
#include "intuition/intuition_internal.h"
#include "utility/tagwalk.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

// A layout in progress on its own process.
struct LayoutJob {
    // Guards running and proc. start_async_layout holds it while it creates the process, so the
    // process cannot mark itself finished before its pointer has been stored.
    std::mutex lock;
    std::condition_variable done;
    // Set before the process is created, cleared at the end of layout_entry or when creation
    // fails; wait_layout sleeps until it is false.
    bool running = false;
    Process *proc = nullptr;
    Object *object = nullptr;
    // A copy of the caller's context, because the caller's message may be gone by the time the
    // process reads it.
    GadgetInfo gi{};
    uint32 initial = 0;
};

// The handle, the job and the three strings belong to the object and go at OM_DISPOSE; data_type
// is borrowed from the descriptor list. window and requester form a pair, changed and read under
// Forbid.
struct DTData {
    DTSpecialInfo si;
    // Storage behind DTA_Domain, refilled from the gadget's box at each query, so a pointer
    // obtained earlier shows the newer values.
    IBox domain;
    uint32 source_type;
    BPTR handle;
    DataType *data_type;
    uint32 group_id;
    STRPTR name;
    STRPTR obj_name;
    STRPTR title;
    uintptr_t nominal_vert;
    uintptr_t nominal_horiz;
    uintptr_t user_data;
    uintptr_t busy;
    uintptr_t sync;
    Window *window;
    Requester *requester;
    LayoutJob *job;
};

const uint32 base_methods[] = {OM_NEW, OM_GET, OM_SET, OM_UPDATE, OM_DISPOSE, GM_LAYOUT,
                               DTM_PROCLAYOUT, DTM_ASYNCLAYOUT, DTM_REMOVEDTOBJECT, ~0u};

// Kept for layout_entry, which gets no class pointer: the object's real class may be a subclass
// whose instance data lies elsewhere, so INST_DATA needs this one.
IClass *dt_class = nullptr;

// Makes a copy owned by the object, with its terminating zero: "png" takes 4 bytes. Answers null
// for a null pointer and also when memory runs out.
STRPTR copy_string(uintptr_t v) {
    auto *s = reinterpret_cast<const char *>(v);
    if (!s)
        return nullptr;
    size_t n = std::strlen(s) + 1;
    auto *c = static_cast<char *>(IExec->AllocVecTags(static_cast<uint32>(n), AVT_Type, MEMF_PRIVATE, TAG_END));
    if (c)
        std::memcpy(c, s, n);
    return c;
}

// The field must hold null or a string from copy_string, as it is freed first. A null value just
// clears it.
void replace_string(STRPTR &field, uintptr_t v) {
    IExec->FreeVec(field);
    field = copy_string(v);
}

// Applies the attributes that may change after creation and answers how many it used. OM_NEW also
// runs it over the whole creation list, so tags without a case here, such as DTA_Handle, are
// passed over uncounted.
uintptr_t set_attrs(DTData *d, const TagItem *tags) {
    uintptr_t count = 0;
    const TagItem *state = tags;
    while (const TagItem *t = host::next_tag(&state)) {
        int32 v = static_cast<int32>(t->ti_Data);
        int32 *si_field = nullptr;
        switch (t->ti_Tag) {
        case DTA_TopVert: si_field = &d->si.si_TopVert; break;
        case DTA_VisibleVert: si_field = &d->si.si_VisVert; break;
        case DTA_TotalVert: si_field = &d->si.si_TotVert; break;
        case DTA_VertUnit: si_field = &d->si.si_VertUnit; break;
        case DTA_TopHoriz: si_field = &d->si.si_TopHoriz; break;
        case DTA_VisibleHoriz: si_field = &d->si.si_VisHoriz; break;
        case DTA_TotalHoriz: si_field = &d->si.si_TotHoriz; break;
        case DTA_HorizUnit: si_field = &d->si.si_HorizUnit; break;
        case DTA_ObjName: replace_string(d->obj_name, t->ti_Data); count++; break;
        case DTA_Title: replace_string(d->title, t->ti_Data); count++; break;
        case DTA_NominalVert: d->nominal_vert = t->ti_Data; count++; break;
        case DTA_NominalHoriz: d->nominal_horiz = t->ti_Data; count++; break;
        case DTA_UserData: d->user_data = t->ti_Data; count++; break;
        case DTA_Busy: d->busy = t->ti_Data; count++; break;
        case DTA_Sync: d->sync = t->ti_Data; count++; break;
        default: break;
        }
        // The scroll cases share this locked store; the other cases have already counted
        // themselves.
        if (si_field) {
            IExec->ObtainSemaphore(&d->si.si_Lock);
            // The old top is saved before it is overwritten: with si_TopVert at 10, DTA_TopVert 25
            // leaves 10 in si_OTopVert, so the distance moved, 15, can still be worked out.
            if (si_field == &d->si.si_TopVert)
                d->si.si_OTopVert = d->si.si_TopVert;
            if (si_field == &d->si.si_TopHoriz)
                d->si.si_OTopHoriz = d->si.si_TopHoriz;
            *si_field = v;
            IExec->ReleaseSemaphore(&d->si.si_Lock);
            count++;
        }
    }
    return count;
}

// Answers true after storing a value. False leaves the storage untouched and makes OM_GET ask the
// superclass.
bool get_attr(DTData *d, Object *o, uint32 attr, uintptr_t *s) {
    // Widens through intptr_t to keep the sign: -1 is stored as all one bits and reads back as -1
    // through a signed type.
    auto si = [&](int32 v) { *s = static_cast<uintptr_t>(static_cast<intptr_t>(v)); };
    switch (attr) {
    case DTA_TopVert: si(d->si.si_TopVert); return true;
    case DTA_VisibleVert: si(d->si.si_VisVert); return true;
    case DTA_TotalVert: si(d->si.si_TotVert); return true;
    case DTA_VertUnit: si(d->si.si_VertUnit); return true;
    case DTA_TopHoriz: si(d->si.si_TopHoriz); return true;
    case DTA_VisibleHoriz: si(d->si.si_VisHoriz); return true;
    case DTA_TotalHoriz: si(d->si.si_TotHoriz); return true;
    case DTA_HorizUnit: si(d->si.si_HorizUnit); return true;
    case DTA_Domain: {
        auto *g = reinterpret_cast<Gadget *>(o);
        d->domain = {g->LeftEdge, g->TopEdge, g->Width, g->Height};
        *s = reinterpret_cast<uintptr_t>(&d->domain);
        return true;
    }
    case DTA_SourceType: *s = d->source_type; return true;
    case DTA_Handle: *s = static_cast<uintptr_t>(d->handle); return true;
    case DTA_DataType: *s = reinterpret_cast<uintptr_t>(d->data_type); return true;
    case DTA_GroupID: *s = d->group_id; return true;
    case DTA_Name: *s = reinterpret_cast<uintptr_t>(d->name); return true;
    case DTA_ObjName: *s = reinterpret_cast<uintptr_t>(d->obj_name); return true;
    case DTA_Title: *s = reinterpret_cast<uintptr_t>(d->title); return true;
    case DTA_NominalVert: *s = d->nominal_vert; return true;
    case DTA_NominalHoriz: *s = d->nominal_horiz; return true;
    case DTA_UserData: *s = d->user_data; return true;
    case DTA_Busy: *s = d->busy; return true;
    case DTA_Sync: *s = d->sync; return true;
    case DTA_Methods: *s = reinterpret_cast<uintptr_t>(base_methods); return true;
    // Counts as known although the table is null, so a class without triggers needs no case of its
    // own.
    case DTA_TriggerMethods: *s = 0; return true;
    case DTA_LayoutProc: {
        std::lock_guard<std::mutex> lock(d->job->lock);
        *s = reinterpret_cast<uintptr_t>(d->job->running ? d->job->proc : nullptr);
        return true;
    }
    default: return false;
    }
}

// A layout still running is asked to stop (CTRL-C, which a class checks while
// it works on) and waited for.
void wait_layout(DTData *d) {
    // The wait gives up this lock while it sleeps, which layout_entry needs to clear running. Must
    // not be called on the layout process, which would wait for its own end.
    std::unique_lock<std::mutex> lock(d->job->lock);
    // proc is cleared under the same lock, so the signal cannot go to a process that has already
    // reported its end.
    if (d->job->running && d->job->proc)
        IExec->Signal(&d->job->proc->pr_Task, SIGBREAKF_CTRL_C);
    d->job->done.wait(lock, [&] { return !d->job->running; });
}

// A missing context, or one without a window, leaves the recorded pair as it was, so such a layout
// does not detach the object.
void take_context(DTData *d, Object *o, GadgetInfo *gi) {
    if (!gi)
        return;
    if (gi->gi_Window) {
        IExec->Forbid();
        d->window = gi->gi_Window;
        d->requester = gi->gi_Requester;
        IExec->Permit();
    }
}

uintptr_t dt_dispatch(Hook *hook, APTR object, APTR message) {
    auto *cl = reinterpret_cast<IClass *>(hook);
    auto *o = static_cast<Object *>(object);
    auto *msg = static_cast<Msg>(message);
    switch (msg->MethodID) {
    case OM_NEW: {
        auto *ops = reinterpret_cast<opSet *>(msg);
        // Allocated before the superclass makes the object, so a lack of memory leaves no
        // half-made object to dispose of.
        auto *job = new (std::nothrow) LayoutJob();
        if (!job)
            return 0;
        uintptr_t r = DoSuperMethodA(cl, o, msg);
        if (!r) {
            delete job;
            return 0;
        }
        auto *obj = reinterpret_cast<Object *>(r);
        auto *d = static_cast<DTData *>(INST_DATA(cl, obj));
        d->job = job;
        job->object = obj;
        // Must be ready before set_attrs below, which obtains it for scroll tags.
        IExec->InitSemaphore(&d->si.si_Lock);
        reinterpret_cast<Gadget *>(obj)->SpecialInfo = &d->si;
        const TagItem *tags = ops->ops_AttrList;
        d->source_type = static_cast<uint32>(dt_host::tag(tags, DTA_SourceType, DTST_FILE));
        d->handle = static_cast<BPTR>(dt_host::tag(tags, DTA_Handle, 0));
        // Clearing the creator's variable hands the handle over. If a subclass then fails and
        // disposes of the object, the handle is closed there, and the creator finds zero and does
        // not close it again.
        if (auto *owner = reinterpret_cast<BPTR *>(dt_host::tag(tags, DTA_HandleOwner, 0)))
            *owner = ZERO;  // closed at OM_DISPOSE from now on
        d->data_type = reinterpret_cast<DataType *>(dt_host::tag(tags, DTA_DataType, 0));
        // An explicit DTA_GroupID wins over the descriptor's group; with neither, the group is 0.
        d->group_id = static_cast<uint32>(
            dt_host::tag(tags, DTA_GroupID, d->data_type ? d->data_type->dtn_Header->dth_GroupID : 0));
        d->name = copy_string(dt_host::tag(tags, DTA_Name, 0));
        set_attrs(d, tags);
        return r;
    }
    case OM_DISPOSE: {
        auto *d = static_cast<DTData *>(INST_DATA(cl, o));
        // Must come first: the layout process uses the object and the job until it ends.
        wait_layout(d);
        delete d->job;
        if (d->handle)
            dt_host::dos()->Close(d->handle);
        IExec->FreeVec(d->name);
        IExec->FreeVec(d->obj_name);
        IExec->FreeVec(d->title);
        // Last, because the superclass releases the memory that d points into.
        return DoSuperMethodA(cl, o, msg);
    }
    case OM_SET:
    case OM_UPDATE: {
        // Both answers are added: 1 from the superclass and two scroll tags here give 3.
        uintptr_t r = DoSuperMethodA(cl, o, msg);
        return r + set_attrs(static_cast<DTData *>(INST_DATA(cl, o)),
                             reinterpret_cast<opSet *>(msg)->ops_AttrList);
    }
    case OM_GET: {
        auto *get = reinterpret_cast<opGet *>(msg);
        if (get_attr(static_cast<DTData *>(INST_DATA(cl, o)), o, get->opg_AttrID, get->opg_Storage))
            return 1;
        return DoSuperMethodA(cl, o, msg);
    }
    // Marks a layout as pending; DTM_PROCLAYOUT or the end of layout_entry takes the mark away.
    case GM_LAYOUT: {
        auto *d = static_cast<DTData *>(INST_DATA(cl, o));
        take_context(d, o, reinterpret_cast<gpLayout *>(msg)->gpl_GInfo);
        IExec->ObtainSemaphore(&d->si.si_Lock);
        d->si.si_Flags |= DTSIF_LAYOUT;
        IExec->ReleaseSemaphore(&d->si.si_Lock);
        return 0;
    }
    case DTM_PROCLAYOUT: {
        auto *d = static_cast<DTData *>(INST_DATA(cl, o));
        take_context(d, o, reinterpret_cast<gpLayout *>(msg)->gpl_GInfo);
        IExec->ObtainSemaphore(&d->si.si_Lock);
        d->si.si_Flags &= ~DTSIF_LAYOUT;
        IExec->ReleaseSemaphore(&d->si.si_Lock);
        return 1;
    }
    case DTM_REMOVEDTOBJECT: {
        auto *d = static_cast<DTData *>(INST_DATA(cl, o));
        IExec->Forbid();
        d->window = nullptr;
        d->requester = nullptr;
        IExec->Permit();
        return 0;
    }
    // Answered here instead of going on to gadgetclass, so a subclass can leave out the methods it
    // does not support or pass them up and get 0.
    case DTM_ASYNCLAYOUT:
    case DTM_FRAMEBOX:
    case DTM_SELECT:
    case DTM_CLEARSELECTED:
    case DTM_COPY:
    case DTM_PRINT:
    case DTM_ABORTPRINT:
    case DTM_GOTO:
    case DTM_TRIGGER:
    case DTM_WRITE:
    case GM_RENDER:
        return 0;
    default:
        return DoSuperMethodA(cl, o, msg);
    }
}

// Runs on the new process. DTM_ASYNCLAYOUT is sent through the object's real class, so a subclass
// does its work here.
int32 layout_entry(STRPTR, int32, APTR) {
    auto *job = static_cast<LayoutJob *>(IExec->FindTask(nullptr)->tc_UserData);
    gpLayout lm = {DTM_ASYNCLAYOUT, &job->gi, job->initial};
    DoMethodA(job->object, reinterpret_cast<Msg>(&lm));
    DTData *d = static_cast<DTData *>(INST_DATA(dt_class, job->object));
    // Cleared before the notification, so a listener acting on DTA_Sync finds the layout finished.
    // DTA_LayoutProc still answers this process then, as running stays true until the end.
    IExec->ObtainSemaphore(&d->si.si_Lock);
    d->si.si_Flags &= ~(DTSIF_LAYOUT | DTSIF_LAYOUTPROC);
    IExec->ReleaseSemaphore(&d->si.si_Lock);
    uint16 id = reinterpret_cast<Gadget *>(job->object)->GadgetID;
    TagItem tags[] = {{GA_ID, id}, {DTA_Sync, TRUE}, {TAG_END, 0}};
    opUpdate nm = {OM_NOTIFY, tags, &job->gi, 0};
    DoMethodA(job->object, reinterpret_cast<Msg>(&nm));
    // The last use of the job: a waiting OM_DISPOSE may delete it once it gets the lock. Notifying
    // with the lock held keeps the condition variable alive until the call is over.
    std::lock_guard<std::mutex> lock(job->lock);
    job->running = false;
    job->proc = nullptr;
    job->done.notify_all();
    return 0;
}

}  // namespace

namespace dt_host {

// Made on the first call and kept; a failure is kept as null too and not tried again. AddClass
// lets other classes name it as their superclass.
IClass *datatypes_class() {
    static IClass *cl = [] {
        IntuitionIFace *in = intuition_host::iface();
        IClass *c = in->MakeClass(DATATYPESCLASS, "gadgetclass", nullptr, sizeof(DTData), 0);
        if (c) {
            c->cl_Dispatcher.h_Entry = dt_dispatch;
            in->AddClass(c);
        }
        dt_class = c;
        return c;
    }();
    return cl;
}

uint32 start_async_layout(Object *o, gpLayout *msg) {
    IClass *cl = datatypes_class();
    if (!o || !cl)
        return 0;
    auto *d = static_cast<DTData *>(INST_DATA(cl, o));
    // The job has room for one layout, so an earlier one must end before its fields are filled
    // again.
    wait_layout(d);
    LayoutJob *job = d->job;
    std::lock_guard<std::mutex> lock(job->lock);
    if (msg && msg->gpl_GInfo)
        job->gi = *msg->gpl_GInfo;
    else
        std::memset(&job->gi, 0, sizeof job->gi);
    job->initial = msg ? msg->gpl_Initial : 0;
    // Set before the process exists: a short layout could otherwise clear the flags first, and
    // they would then stay set with nothing running.
    IExec->ObtainSemaphore(&d->si.si_Lock);
    d->si.si_Flags |= DTSIF_LAYOUT | DTSIF_LAYOUTPROC;
    IExec->ReleaseSemaphore(&d->si.si_Lock);
    job->running = true;
    job->proc = dos()->CreateNewProcTags(NP_Entry, layout_entry, NP_Name, "datatypes layout",
                                         NP_StackSize, 65536, NP_UserData, job, TAG_END);
    // Takes back running and both flags; with running left true, the next wait_layout would sleep
    // forever.
    if (!job->proc) {
        job->running = false;
        IExec->ObtainSemaphore(&d->si.si_Lock);
        d->si.si_Flags &= ~(DTSIF_LAYOUT | DTSIF_LAYOUTPROC);
        IExec->ReleaseSemaphore(&d->si.si_Lock);
        return 0;
    }
    return 1;
}

void wait_for_layout(Object *o) {
    IClass *cl = datatypes_class();
    if (o && cl)
        wait_layout(static_cast<DTData *>(INST_DATA(cl, o)));
}

// Reads the pair in one go under Forbid. Unlike wait_for_layout, it needs a real object, not null.
void window_of(Object *o, Window **w, Requester **r) {
    auto *d = static_cast<DTData *>(INST_DATA(datatypes_class(), o));
    IExec->Forbid();
    *w = d->window;
    *r = d->requester;
    IExec->Permit();
}

void set_window(Object *o, Window *w, Requester *r) {
    auto *d = static_cast<DTData *>(INST_DATA(datatypes_class(), o));
    IExec->Forbid();
    d->window = w;
    d->requester = r;
    IExec->Permit();
}

}  // namespace dt_host
