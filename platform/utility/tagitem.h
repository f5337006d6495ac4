// Tag lists: the (tag, value) arrays every *Tags call takes.
// The variadic *Tags forms are templates that pack their arguments into a TagItem array.
#pragma once

#include "exec/types.h"

#include <type_traits>

typedef uint32 Tag;

struct TagItem {
    Tag ti_Tag;
    uintptr_t ti_Data;  // wide enough for a pointer on the host
};

#define TAG_END 0UL     // ends the list
#define TAG_DONE TAG_END
#define TAG_IGNORE 1UL  // skip this item
#define TAG_MORE 2UL    // ti_Data points to another list
#define TAG_SKIP 3UL    // skip this and the next ti_Data items
#define TAG_USER 0x80000000UL

namespace platform_detail {
template <typename T>
inline uintptr_t tag_value(T v) {
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(v);
    else
        return static_cast<uintptr_t>(v);
}

// Packs tag, value, tag, value, ... TAG_END into an array of TagItems.
template <typename... A>
struct TagPack {
    static constexpr size_t count = (sizeof...(A) + 1) / 2 + 1;
    TagItem items[count];
    explicit TagPack(A... args) {
        uintptr_t flat[sizeof...(A) + 2] = {tag_value(args)..., 0, 0};
        for (size_t i = 0; i < count; i++) {
            items[i].ti_Tag = static_cast<Tag>(flat[2 * i]);
            items[i].ti_Data = (2 * i + 1 < sizeof...(A)) ? flat[2 * i + 1] : 0;
        }
        items[count - 1].ti_Tag = TAG_END;
    }
};
}  // namespace platform_detail
