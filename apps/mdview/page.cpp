// Page geometry from the body text size, and the margins' fill.
#include "page.h"

#include <algorithm>

#include "settings/settings.h"

namespace {

const int MARGIN_MIN = 20, MARGIN_MAX = 32;
// The body faces' mean advance of running text, in hundredths of the size.
const int MEAN_ADVANCE = 55;

// One side's margin along an extent, shrunk so that the box keeps PAGE_BOX_MIN.
int shrunk(int margin, int extent) { return std::max(0, std::min(margin, (extent - PAGE_BOX_MIN) / 2)); }

}  // namespace

// Twice the text size within the limits: 8 gives 20, 12 gives 24, 16 and above give 32.
int page_margin(int font_size) { return std::clamp(2 * font_size, MARGIN_MIN, MARGIN_MAX); }

// 100 characters at size 16 give 100 * 16 * 55 / 100 = 880 pixels.
int page_column_width(int characters, int font_size) {
    return int((long)characters * font_size * MEAN_ADVANCE / 100);
}

// At size 16, 1200 x 600 with a column of 100 first gives a box of 1136 x 536 at 32, 32; the
// column then narrows it to 880 and moves left to 160. An area 100 wide has its side margins cut
// to 30, which leaves 40.
PageBox page_box(int width, int height, int font_size, const PageStyle &style) {
    if (style.bare)
        return {0, 0, width, height};
    int margin = page_margin(font_size);
    int mx = shrunk(margin, width), my = shrunk(margin, height);
    PageBox box = {mx, my, width - 2 * mx, height - 2 * my};
    int column = style.column > 0 ? page_column_width(style.column, font_size) : 0;
    if (column > 0 && box.width > std::max(column, PAGE_BOX_MIN)) {
        box.width = std::max(column, PAGE_BOX_MIN);
        box.left = (width - box.width) / 2;
    }
    return box;
}

int page_font_size(int asked) {
    if (asked > 0)
        return asked;
    // The defaults go in first, so a setting the chain does not supply still has a value.
    Settings settings;
    settings_defaults(&settings);
    settings_load_chain(&settings);
    return settings.font_size;
}

void fill_margins(Screen *screen, RastPort *rp, int width, int height, const PageBox &box, uint32 rgb) {
    ColorMap *cm = screen ? screen->ViewPort.ColorMap : nullptr;
    // Multiplying by 0x01010101 repeats the byte to fill the 32 bits ObtainBestPen takes: 0xAB
    // becomes 0xABABABAB. Without a colour map or a free pen, pen 0 is used.
    int32 pen = cm ? IGraphics->ObtainBestPen(cm, ((rgb >> 16) & 0xFF) * 0x01010101u,
                                              ((rgb >> 8) & 0xFF) * 0x01010101u,
                                              (rgb & 0xFF) * 0x01010101u, TAG_END)
                   : -1;
    IGraphics->SetAPen(rp, pen >= 0 ? uint32(pen) : 0);
    IGraphics->SetDrMd(rp, JAM1);
    int right = box.left + box.width, bottom = box.top + box.height;
    // RectFill includes its far corner, hence the - 1. Empty strips are skipped, as all four are
    // for a bare page.
    auto fill = [&](int x0, int y0, int x1, int y1) {
        if (x1 > x0 && y1 > y0)
            IGraphics->RectFill(rp, x0, y0, x1 - 1, y1 - 1);
    };
    fill(0, 0, width, box.top);
    fill(0, bottom, width, height);
    fill(0, box.top, box.left, bottom);
    fill(right, box.top, width, bottom);
    // Only a pen that was obtained is given back, and only after the last fill.
    if (pen >= 0)
        IGraphics->ReleasePen(cm, uint32(pen));
}
