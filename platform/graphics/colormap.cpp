// Colour maps and their pens: the system pens, sharing and allocation through
// ObtainBestPen, release, and reading the colours back.
#include "graphics/graphics_internal.h"
#include "utility/tagwalk.h"

#include <algorithm>
#include <cstdlib>

namespace gfx {

namespace {

// Hands out the 256 pens of a colour map by counting shares: a pen with a share above zero is in
// use and can be matched, one at zero can be given a new colour. ObtainBestPenA looks for a close
// enough pen in use before it takes a free one, and ReleasePen gives a share back. Counts and
// colours are shared state, so these two calls, nearest_pen and GetRGB32 hold the map's lock while
// they work.
const uint32 system_pens[GFX_SYSTEM_PENS] = {
    0xAAAAAA, 0x000000, 0xFFFFFF, 0x6688BB, 0x999999, 0xBBBBBB, 0xBBAA99, 0xFFAA22,
};

void reset(ColorMap *cm) {
    for (int i = 0; i < GFX_COLORMAP_PENS; i++) {
        cm->rgb[i] = i < GFX_SYSTEM_PENS ? system_pens[i] : 0;
        cm->shares[i] = i < GFX_SYSTEM_PENS ? 1 : 0;
    }
}

// Largest difference of the 8-bit components.
int component_distance(uint32 a, uint32 b) {
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return d;
}

int square_distance(uint32 a, uint32 b) {
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int c = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        d += c * c;
    }
    return d;
}

int tolerance(intptr_t precision) {
    switch (precision) {
    case PRECISION_EXACT:
        return 0;
    case PRECISION_IMAGE:
        return 4;
    case PRECISION_ICON:
        return 16;
    default:
        return 32;
    }
}

// The caller must hold the map's lock. The strict comparison keeps the lowest pen on a tie, and
// the system pens keep their share, so there is a pen to find.
uint8 nearest_locked(const ColorMap *cm, uint32 rgb) {
    int best = 1, best_d = -1;
    for (int i = 0; i < GFX_COLORMAP_PENS; i++) {
        if (cm->shares[i] <= 0)
            continue;
        int d = square_distance(cm->rgb[i], rgb);
        if (best_d < 0 || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return static_cast<uint8>(best);
}

}  // namespace

ColorMap *new_colormap(bool true_colour) {
    auto *cm = new ColorMap();
    cm->true_colour = true_colour;
    reset(cm);
    return cm;
}

void free_colormap(ColorMap *cm) { delete cm; }

ColorMap *default_colormap() {
    static ColorMap *cm = new_colormap(true);
    return cm;
}

uint32 pen_colour(const ColorMap *cm, uint32 pen) { return cm->rgb[pen & 0xFF]; }

uint8 nearest_pen(ColorMap *cm, uint32 rgb) {
    std::lock_guard<std::mutex> lock(cm->lock);
    return nearest_locked(cm, rgb & 0x00FFFFFFu);
}

}  // namespace gfx

int32 GraphicsIFace::ObtainBestPenA(ColorMap *cm, uint32 r, uint32 g, uint32 b,
                                    const TagItem *tags) {
    if (!cm)
        return -1;
    intptr_t precision = static_cast<int32>(host::tag_data(tags, OBP_Precision, PRECISION_IMAGE));
    // Only the top byte of each component counts: 0xABABABAB in r becomes 0xAB0000.
    uint32 rgb = ((r >> 24) << 16) | ((g >> 24) << 8) | (b >> 24);
    std::lock_guard<std::mutex> lock(cm->lock);
    int limit = cm->true_colour ? 0 : gfx::tolerance(precision);
    int best = -1, best_d = 0;
    for (int i = 0; i < GFX_COLORMAP_PENS; i++) {
        if (cm->shares[i] <= 0)
            continue;
        int d = gfx::component_distance(cm->rgb[i], rgb);
        // On a palette map with PRECISION_ICON, a request for 0xA0A0A0 lies 10 from pen 0 and 7
        // from pen 4, so pen 4 is shared. With PRECISION_IMAGE the limit is 4 and neither will do.
        if (d <= limit && (best < 0 || d < best_d)) {
            best = i;
            best_d = d;
        }
    }
    if (best < 0) {
        for (int i = GFX_SYSTEM_PENS; i < GFX_COLORMAP_PENS; i++) {
            if (cm->shares[i] == 0) {
                best = i;
                cm->rgb[i] = rgb;
                break;
            }
        }
        if (best < 0)
            return -1;
    }
    // A pen allocated above goes from 0 to 1 share here, which is what marks it as in use.
    if (best >= GFX_SYSTEM_PENS)
        cm->shares[best]++;
    return best;
}

void GraphicsIFace::ReleasePen(ColorMap *cm, uint32 pen) {
    if (!cm || pen < GFX_SYSTEM_PENS || pen >= GFX_COLORMAP_PENS)
        return;
    std::lock_guard<std::mutex> lock(cm->lock);
    if (cm->shares[pen] > 0)
        cm->shares[pen]--;
}

void GraphicsIFace::GetRGB32(const ColorMap *cm, uint32 first_pen, uint32 count, uint32 *table) {
    if (!cm || !table)
        return;
    std::lock_guard<std::mutex> lock(cm->lock);
    // Slots for pens past 255 stay untouched. A first_pen beyond the map ends the loop at once,
    // before the sum can wrap.
    for (uint32 i = 0; i < count && first_pen + i < GFX_COLORMAP_PENS; i++) {
        uint32 rgb = cm->rgb[first_pen + i];
        for (int c = 0; c < 3; c++)
            table[3 * i + c] = ((rgb >> (16 - 8 * c)) & 0xFF) * 0x01010101u;
    }
}
