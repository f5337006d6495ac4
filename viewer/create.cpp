// Object creation and disposal: the settings, the document read from the file
// the datatypes framework opened, the anchor handed over by another viewer, the
// picture store and the worker.
#include "viewer/dispatch.h"

#include <cstring>

#include "dos/dos.h"
#include "fonts/facechain.h"
#include "settings/settings.h"
#include "utility/utility.h"
#include "viewer/class.h"
#include "viewer/docread.h"

namespace {

const int32 ANCHOR_VARIABLE_SIZE = 256;

// Takes the anchor from "MarkdownAnchor" (path, tab, name) when the path is
// this document's file; a variable meant for another file stays.
void take_anchor(ViewerInstance *vi) {
    char value[ANCHOR_VARIABLE_SIZE];
    if (IDOS->GetVar(ANCHOR_VARIABLE, value, sizeof value, GVF_GLOBAL_ONLY) <= 0 || !value[0])
        return;
    char *tab = strchr(value, '\t');
    if (!tab || !vi->file_name[0])
        return;
    *tab = 0;
    BPTR wanted = IDOS->Lock(value, SHARED_LOCK);
    BPTR own = IDOS->Lock(vi->file_name, SHARED_LOCK);
    if (wanted && own && IDOS->SameLock(wanted, own) == LOCK_SAME) {
        strncpy(vi->anchor_name, tab + 1, sizeof vi->anchor_name - 1);
        vi->anchor_name[sizeof vi->anchor_name - 1] = 0;
        IDOS->DeleteVar(ANCHOR_VARIABLE, GVF_GLOBAL_ONLY);
    }
    IDOS->UnLock(own);
    IDOS->UnLock(wanted);
}

// Disposes the half-built object through the superclass and fails with code.
uintptr_t refuse(IClass *cl, Object *o, int32 code) {
    CoerceMethod(cl->cl_Super, o, OM_DISPOSE);
    IDOS->SetIoErr(code);
    return 0;
}

}  // namespace

uintptr_t viewer_new(IClass *cl, Object *o, opSet *msg) {
    uintptr_t made = DoSuperMethodA(cl, o, reinterpret_cast<Msg>(msg));
    if (!made)
        return 0;
    auto *obj = reinterpret_cast<Object *>(made);
    ViewerInstance *vi = viewer_instance(cl, obj);
    instance_clear(vi);
    vi->self = obj;
    settings_load_chain(&vi->settings);
    const TagItem *tags = msg->ops_AttrList;
    if (!IUtility->GetTagData(MDA_TrueType, 1, tags))
        vi->settings.ttf = 0;
    int32 size = (int32)IUtility->GetTagData(MDA_FontSize, 0, tags);
    if (size >= FONT_SIZE_MIN && size <= FONT_SIZE_MAX)
        vi->settings.font_size = size;
    vi->layout_ahead = IUtility->GetTagData(MDA_LayoutAhead, TRUE, tags) ? 1 : 0;
    vi->paint_in_place = IUtility->GetTagData(MDA_PaintInPlace, FALSE, tags) ? 1 : 0;

    uintptr_t source = 0, handle = 0;
    IIntuition->GetAttr(DTA_SourceType, obj, &source);
    IIntuition->GetAttr(DTA_Handle, obj, &handle);
    if (source != DTST_FILE || !handle)
        return refuse(cl, obj, ERROR_OBJECT_WRONG_TYPE);
    if (!font_text_face_found(vi->settings.font))
        return refuse(cl, obj, MDERR_NO_TEXT_FONT);
    BPTR file = static_cast<BPTR>(handle);
    if (!IDOS->NameFromFH(file, vi->file_name, sizeof vi->file_name))
        vi->file_name[0] = 0;
    take_anchor(vi);
    if (!read_document_text(file, vi->settings.charset, &vi->text)) {
        int32 code = IDOS->IoErr();
        instance_free(vi);
        return refuse(cl, obj, code == ERROR_NO_FREE_STORE || code == ERROR_OBJECT_TOO_LARGE
                                   ? code : ERROR_OBJECT_WRONG_TYPE);
    }
    memcpy(vi->base_dir, vi->file_name, sizeof vi->base_dir);
    *IDOS->PathPart(vi->base_dir) = 0;
    if (!instance_add_document(vi)) {
        instance_free(vi);
        return refuse(cl, obj, ERROR_NO_FREE_STORE);
    }
    instance_attach_images(vi);
    if (!worker_start(vi)) {
        instance_free(vi);  // nothing was laid out: the document holds no arrays yet
        return refuse(cl, obj, ERROR_NO_FREE_STORE);
    }
    IIntuition->SetAttrs(obj, DTA_NominalHoriz, 640, DTA_NominalVert, 480,
                         vi->file_name[0] ? DTA_ObjName : TAG_IGNORE, vi->file_name, TAG_END);
    return made;
}

uintptr_t viewer_dispose(IClass *cl, Object *o, Msg msg) {
    ViewerInstance *vi = viewer_instance(cl, o);
    vi->disposing = 1;  // a layout of the rest for a search stops at its next step
    images_stop_downloads(&vi->images);
    IExec->Forbid();
    if (vi->search_proc) {
        vi->dispose_waiter = IExec->FindTask(nullptr);
        IExec->SetSignal(0, SIGF_SINGLE);
        while (vi->search_proc)
            IExec->Wait(SIGF_SINGLE);
    }
    IExec->Permit();
    instance_free(vi);
    return DoSuperMethodA(cl, o, msg);
}
