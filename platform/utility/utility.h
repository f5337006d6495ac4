// utility: tag-list access and case-insensitive comparison (Latin-1 letters).
#pragma once

#include "exec/exec.h"
#include "utility/tagitem.h"

struct UtilityIFace {
    Interface Data;

    TagItem *FindTagItem(Tag tag, const TagItem *list);
    uintptr_t GetTagData(Tag tag, uintptr_t default_value, const TagItem *list);
    TagItem *NextTagItem(const TagItem **list);  // skips TAG_IGNORE, follows TAG_MORE

    int32 Stricmp(CONST_STRPTR a, CONST_STRPTR b);
    int32 Strnicmp(CONST_STRPTR a, CONST_STRPTR b, int32 length);
    uint8 ToUpper(uint8 c);  // Latin-1 aware
    uint8 ToLower(uint8 c);
};

extern UtilityIFace *IUtility;
