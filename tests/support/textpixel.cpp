// text_pixel and paper_rgb from the fonts' palette (pen 1 text, pen 0 paper), and
// page_shows_text from them.
#include "support/textpixel.h"

#include <algorithm>

#include "fonts/fontset.h"

// Classifies a pixel by how far each channel has moved from paper towards ink; page_shows_text
// counts such pixels against exact matches of the paper colour.
bool text_pixel(unsigned long rgb) {
    const uint32 ink = fontset_palette[1], paper = fontset_palette[0];
    double low = 1, high = 0;
    for (int shift : {16, 8, 0}) {
        int i = int(ink >> shift & 0xFF), p = int(paper >> shift & 0xFF), v = int(rgb >> shift & 0xFF);
        // With ink 0 and paper 255 in all channels, 127 gives 0.502 and passes, 128 gives 0.498
        // and fails. Where ink equals paper, -1 rejects any other value.
        double share = i == p ? (v == p ? 1 : -1) : double(v - p) / (i - p);
        low = std::min(low, share);
        high = std::max(high, share);
    }
    return low >= 0.5 && high <= 1.05 && high - low < 0.1;
}

unsigned long paper_rgb() { return fontset_palette[0]; }

bool page_shows_text(const std::vector<unsigned long> &pixels) {
    size_t text = 0, paper = 0;
    for (unsigned long c : pixels) {
        text += text_pixel(c);
        paper += c == paper_rgb();
    }
    return text > 100 && paper > text;
}
