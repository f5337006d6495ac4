// Zoom steps, finer for small sizes.
#include "zoom.h"

#include "docview.h"
#include "fonts/fontset.h"

namespace {

const int STEPS[] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 22, 24, 28, 32, 36, 40, 48, 56, 64};

}  // namespace

int zoom_step(int size, int direction) {
    if (direction > 0) {
        // STEPS must stay ascending: the first larger entry is then the nearest, 16 from 14 and
        // also from 15.
        for (int s : STEPS)
            if (s > size)
                return s;
        return FONT_SIZE_MAX;
    }
    // Searched from the top, so 15 gives 14.
    for (int i = int(sizeof STEPS / sizeof STEPS[0]) - 1; i >= 0; i--)
        if (STEPS[i] < size)
            return STEPS[i];
    return FONT_SIZE_MIN;
}

int session_font_size(Session &s) {
    int size = 0;
    // size stays 0 unless view_document runs this callback.
    view_document(s, [&](const Document &, const FontSet &fonts) { size = fonts.font_size; });
    return size;
}
