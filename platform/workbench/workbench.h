// workbench.library: opening a Workbench object by name, as a double click on
// its icon would. Used by link activation for program links.
#pragma once

#include "exec/exec.h"
#include "utility/tagitem.h"

struct WorkbenchIFace {
    Interface Data;

    // A program is started without arguments, anything else is handed to the
    // desktop's opener. TRUE when that started; the tags are ignored.
    BOOL OpenWorkbenchObjectA(CONST_STRPTR name, const TagItem *tags);
};
