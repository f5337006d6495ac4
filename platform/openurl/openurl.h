// openurl.library: hands an address to the desktop's web browser or e-mail
// program (xdg-open). Opened by link activation when no "URL:" device exists.
#pragma once

#include "exec/exec.h"
#include "utility/tagitem.h"

struct OpenURLIFace {
    Interface Data;

    // TRUE when the opener took the address; the tags are accepted and ignored.
    BOOL URL_OpenA(CONST_STRPTR url, const TagItem *tags);
};
