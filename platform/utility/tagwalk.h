// Walking tag lists inside the stand-in, as utility's NextTagItem does:
// TAG_IGNORE skipped, TAG_MORE followed, TAG_SKIP honoured. Internal to platform/.
#pragma once

#include "utility/tagitem.h"

namespace host {

// The next real item of *list, advancing *list past it; null at the end.
inline const TagItem *next_tag(const TagItem **list)
{
    const TagItem *t = *list;
    while (t) {
        switch (t->ti_Tag) {
        case TAG_END:
            *list = nullptr;
            return nullptr;
        case TAG_IGNORE:
            t++;
            break;
        case TAG_MORE:
            t = reinterpret_cast<const TagItem *>(t->ti_Data);
            break;
        case TAG_SKIP:
            t += 1 + t->ti_Data;
            break;
        default:
            *list = t + 1;
            return t;
        }
    }
    *list = nullptr;
    return nullptr;
}

// The data of a tag in a list, or fallback; *found tells whether it was there.
inline uintptr_t tag_data(const TagItem *list, Tag tag, uintptr_t fallback, bool *found = nullptr)
{
    if (found)
        *found = false;
    while (const TagItem *t = next_tag(&list)) {
        if (t->ti_Tag == tag) {
            if (found)
                *found = true;
            return t->ti_Data;
        }
    }
    return fallback;
}

}  // namespace host
