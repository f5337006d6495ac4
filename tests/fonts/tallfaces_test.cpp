// Fallback faces taller or deeper than the main face: their glyphs stay inside
// the chain's row (its ascent and descent with the pad line above and below),
// so nothing a line draws reaches the next row, in true colour and on a palette.
#include <cstring>

#include "fonts/composite.h"
#include "graphics/graphics.h"
#include "ttf_support.h"

namespace {

const int32 WIDTH = 1600, HEIGHT = 120, BASELINE = 60;

// Ink rows of the run's glyphs as the shaper places them, before drawing cuts
// anything, relative to the baseline: [*top, *bottom).
void glyph_ink(FaceChain *chain, const char *text, int32 *top, int32 *bottom) {
    *top = *bottom = 0;
    for (const EmittedGlyph &e : visible_glyphs(chain, text)) {
        const Glyph *g = e.glyph;
        int32 y = -((e.y_offset + 32) >> 6) - g->top;
        for (uint32 r = 0; r < g->rows; r++)
            for (uint32 x = 0; x < g->width; x++)
                if (g->kind == GLYPH_COVERAGE && g->pixels[r * g->width + x]) {
                    *top = std::min(*top, y + (int32)r);
                    *bottom = std::max(*bottom, y + (int32)r + 1);
                    break;
                }
    }
}

// Rows of the bitmap holding a pixel other than the fill: [*top, *bottom).
bool inked_rows(BitMap *bm, uint32 depth, int32 *top, int32 *bottom) {
    *top = HEIGHT;
    *bottom = 0;
    for (int32 y = 0; y < HEIGHT; y++) {
        const uint8 *row = bm->Planes + (size_t)y * bm->BytesPerRow;
        bool ink = false;
        for (int32 x = 0; x < WIDTH && !ink; x++)
            ink = depth > 8 ? (reinterpret_cast<const uint32 *>(row)[x] & 0xFFFFFF) != 0xFFFFFF
                            : row[x] != 0;
        if (ink) {
            *top = std::min(*top, y);
            *bottom = y + 1;
        }
    }
    return *bottom > 0;
}

class TallFacesTest : public TtfTest {};

}  // namespace

TEST_F(TallFacesTest, FallbackInkStaysInTheRow) {
    const struct {
        const char *name;
        const char *text;
        int32 whole_up_to;  // up to this size the raised face fits the row: nothing is cut
    } cases[] = {
        {"Hindi with marks above and below", "हिन्दी क्षत्रिय ङ्ख ट्ठ ड्ढ कृ कॄ र्कि क्ष्म्य ग्रू हृ द्ध्र्य", 15},
        {"Thai with stacked marks", "ภาษาไทย ปั้ ปุ่ ฏู ฐิ์ ญู่ ก๊ก ที่นี่ น้ำ", 0},
        {"Khmer with subscripts", "សួស្តីពិភពលោក ក្រ្កៅ ស្ត្រី", 0},
        {"Telugu", "తెలుగు క్ష్మ స్త్రీ", 11},
        {"Chinese and Korean", "中文的一行字汉字龘齉爨 한국어 문장입니다", 30},
    };
    for (int32 size : {15, 11, 20, 30}) {
        for (const auto &c : cases) {
            FaceChain *ch = chain_open(engine, TTF_TEXT, nullptr, TTF_EMOJI, size);
            ASSERT_NE(ch, nullptr);
            int32 ascent = 0, height = 0;
            chain_metrics(ch, &ascent, &height);
            const std::string at = std::string(c.name) + " at " + std::to_string(size) + " px";
            for (uint32 depth : {32u, 8u}) {
                BitMap *bm = IGraphics->AllocBitMap(WIDTH, HEIGHT, depth, BMF_CLEAR, nullptr);
                ASSERT_NE(bm, nullptr);
                RastPort rp;
                IGraphics->InitRastPort(&rp);
                rp.BitMap = bm;
                if (depth > 8)
                    memset(bm->Planes, 0xFF, (size_t)bm->BytesPerRow * HEIGHT);
                chain_set_colours(ch, 0x101010, 1, 0xFFFFFF);
                chain_draw_run(ch, &rp, 4, BASELINE, c.text, (uint32)strlen(c.text));
                batch_flush(engine);
                int32 top = 0, bottom = 0;
                ASSERT_TRUE(inked_rows(bm, depth, &top, &bottom)) << at;
                EXPECT_GE(top, BASELINE - ascent - 1) << at << ", depth " << depth;
                EXPECT_LE(bottom, BASELINE + (height - ascent) + 1) << at << ", depth " << depth;
                IGraphics->FreeBitMap(bm);
            }
            ASSERT_GT(ch->count, 2) << at << ": drawn by a fallback face";
            for (int k = 2; k < ch->count; k++)
                EXPECT_EQ(ch->pixel_size[k], size) << at << ": at the size of the main face";
            int32 top = 0, bottom = 0;
            glyph_ink(ch, c.text, &top, &bottom);
            if (size <= c.whole_up_to) {
                EXPECT_GE(top, -ascent - 1) << at << ": raised no higher than the row";
                EXPECT_LE(bottom, height - ascent + 1) << at << ": raised out of the next row";
            }
            chain_free(ch);
        }
    }
}
