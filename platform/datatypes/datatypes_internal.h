// datatypes.library's inside: its own dos interface, the class pointers and the
// picture class. Internal to platform/.
#pragma once

#include "datatypes/datatypes.h"
#include "utility/tagwalk.h"

#define DTA_HandleOwner (DTA_Dummy + 190)  // BPTR * cleared when the object takes the handle

namespace dt_host {

DOSIFace *dos();
IClass *datatypes_class();
IClass *picture_class();

// The layout process of DoAsyncLayout (job->proc races the entry: the job is
// guarded by its own lock).
uint32 start_async_layout(Object *o, gpLayout *msg);
void wait_for_layout(Object *o);
void window_of(Object *o, Window **w, Requester **r);
void set_window(Object *o, Window *w, Requester *r);

inline uintptr_t tag(const TagItem *tags, Tag t, uintptr_t fallback) {
    return host::tag_data(tags, t, fallback);
}

}  // namespace dt_host
