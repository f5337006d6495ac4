// Shared by the TrueType font tests: the faces of the system tree, an engine
// with a body chain, and a glyph emitter that records what it is given.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/facechain.h"
#include "fonts/glyphengine.h"
#include "fonts/shape.h"

#define TTF_TEXT "FONTS:_ttf/DejaVuSans.ttf"
#define TTF_MONO "FONTS:_ttf/DejaVuSansMono.ttf"
#define TTF_EMOJI "FONTS:_ttf/NotoColorEmoji32.ttf"

// One glyph as an emitter received it.
struct EmittedGlyph {
    const Glyph *glyph;
    int32 pen_x;
    int32 y_offset;
};

inline void record_glyph(void *context, const Glyph *glyph, int32 pen_x, int32 y_offset) {
    static_cast<std::vector<EmittedGlyph> *>(context)->push_back({glyph, pen_x, y_offset});
}

// Glyphs of the run that draw something.
inline std::vector<EmittedGlyph> visible_glyphs(FaceChain *chain, const std::string &text,
                                                int32 *advance = nullptr) {
    std::vector<EmittedGlyph> all, shown;
    int32 a = shape_run(chain, text.data(), text.data() + text.size(), record_glyph, &all);
    if (advance)
        *advance = a;
    for (const EmittedGlyph &e : all)
        if (e.glyph->kind != GLYPH_EMPTY && e.glyph->width && e.glyph->rows)
            shown.push_back(e);
    return shown;
}

inline int32 advance_of(FaceChain *chain, const std::string &text) {
    return shape_run(chain, text.data(), text.data() + text.size(), nullptr, nullptr);
}

// An engine with DejaVu Sans at 15 pixels and the colour emoji face.
class TtfTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = engine_create();
        ASSERT_NE(engine, nullptr);
        chain = chain_open(engine, TTF_TEXT, nullptr, TTF_EMOJI, 15);
        ASSERT_NE(chain, nullptr);
        ASSERT_EQ(chain->count, 2) << "the colour emoji face did not open";
    }
    void TearDown() override {
        chain_free(chain);
        engine_release(engine);
    }
    GlyphEngine *engine = nullptr;
    FaceChain *chain = nullptr;
};
