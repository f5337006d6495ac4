// The viewer instance set-up shared by the PNG rendering and the window.
#include "session.h"

#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "exec/exec.h"

namespace {

// The picture store as the class's object creation sets it up: pictures
// relative to the document's directory.
void attach_images(ViewerInstance *vi, const DocumentSource &source) {
    std::snprintf(vi->file_name, sizeof vi->file_name, "%s", source.path.c_str());
    std::memcpy(vi->base_dir, vi->file_name, sizeof vi->base_dir);
    *IDOS->PathPart(vi->base_dir) = 0;
    images_init(&vi->images, vi->settings.charset, int16(vi->settings.web_images ? 1 : 0),
                vi->base_dir, IMAGES_DOWNLOAD_NAME);
    vi->images.on_arrival = images_changed;
    vi->images.on_arrival_data = vi;
    vi->doc.image_provider = images_get_picture;
    vi->doc.image_provider_data = &vi->images;
    vi->doc.layout_bracket = images_layout_bracket;
}

}  // namespace

ViewerInstance *start_viewer(const DocumentSource &source) {
    auto *vi = static_cast<ViewerInstance *>(
        IExec->AllocVecTags(sizeof(ViewerInstance), AVT_Type, MEMF_PRIVATE, TAG_END));
    bool started = vi && instance_init(vi, &source.settings, source.text.data, source.text.len);
    if (started) {
        attach_images(vi, source);
        started = worker_start(vi);
    }
    if (!started) {
        fputs("mdview: not enough memory to start the viewer\n", stderr);
        if (vi)
            instance_free(vi);
        IExec->FreeVec(vi);
        return nullptr;
    }
    return vi;
}

void stop_viewer(ViewerInstance *vi) {
    if (!vi)
        return;
    instance_free(vi);
    IExec->FreeVec(vi);
}
