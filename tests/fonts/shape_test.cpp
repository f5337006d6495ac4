// Shaping, the glyph and sequence caches, synthesis and measuring.
#include <algorithm>
#include <initializer_list>

#include "fonts/fontset.h"
#include "host/host.h"
#include "text/utf8.h"
#include "ttf_support.h"

namespace {

// The buffer is not terminated, so the length returned by utf8_write_char decides how much is
// appended. Four bytes hold the longest UTF-8 character.
std::string u8s(std::initializer_list<uint32> code_points) {
    std::string s;
    char buf[4];
    for (uint32 c : code_points)
        s.append(buf, utf8_write_char(c, buf));
    return s;
}

// Walks each bucket's list and returns byte lengths, not character counts. Sorting makes the
// result independent of which bucket a sequence landed in.
std::vector<int> sequence_lengths(const FaceChain *chain) {
    std::vector<int> lengths;
    for (const EmojiSequence *head : chain->sequences)
        for (const EmojiSequence *s = head; s; s = s->next)
            lengths.push_back(s->length);
    std::sort(lengths.begin(), lengths.end());
    return lengths;
}

// In UTF-8 the joiner, the variation selector and the heart take three bytes each and the others
// four. The byte lengths expected in the tests follow from this.
const uint32 RI_D = 0x1F1E9, RI_E = 0x1F1EA, THUMB = 0x1F44D, TONE = 0x1F3FD, ZWJ = 0x200D,
             VS16 = 0xFE0F, HEART = 0x2764, BLACK_FLAG = 0x1F3F4, CANCEL_TAG = 0xE007F;

// Gives n tag letters of four bytes each, starting again at the first after 26.
std::string tags(int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += u8s({0xE0061 + (uint32)(i % 26)});
    return s;
}

}  // namespace

TEST_F(TtfTest, EmojiSequences) {
    // Lengths are sums of UTF-8 bytes: the family is 4 + 3 + 4 + 3 + 4 = 18 and the keycap 1 + 3 +
    // 3 = 7. Two equal flags draw twice but leave one record of 8. A lone indicator or a trailing
    // joiner forms no sequence and records nothing.
    struct Case {
        const char *name;
        std::string text;
        size_t glyphs;              // glyphs that draw something
        std::vector<int> recorded;  // byte lengths in the sequence cache afterwards
    } cases[] = {
        {"flag", u8s({RI_D, RI_E}), 1, {8}},
        {"lone indicator", u8s({RI_D}) + "x", 2, {}},
        {"skin tone", u8s({THUMB, TONE}), 1, {8}},
        {"keycap", u8s({'#', VS16, 0x20E3}), 1, {7}},
        {"VS16", u8s({HEART, VS16}), 1, {6}},
        {"text heart", u8s({HEART}), 1, {}},
        {"trailing joiner", u8s({THUMB, ZWJ}), 1, {}},
        {"joiner family", u8s({0x1F468, ZWJ, 0x1F469, ZWJ, 0x1F467}), 1, {18}},
        {"tag flag", u8s({BLACK_FLAG, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, CANCEL_TAG}),
         1, {28}},
        {"two flags", u8s({RI_D, RI_E, RI_D, RI_E}), 2, {8}},
    };
    for (const Case &c : cases) {
        // A fresh chain for each case empties the sequence cache, so the recorded lengths belong
        // to this case alone.
        chain_free(chain);
        chain = chain_open(engine, TTF_TEXT, nullptr, TTF_EMOJI, 15);
        ASSERT_NE(chain, nullptr);
        int32 drawn = 0;
        EXPECT_EQ(visible_glyphs(chain, c.text, &drawn).size(), c.glyphs) << c.name;
        EXPECT_EQ(sequence_lengths(chain), c.recorded) << c.name;
        EXPECT_EQ(drawn, advance_of(chain, c.text)) << c.name;
        // Each recorded sequence must have been resolved to a single colour glyph, not to the
        // separate glyphs of its parts.
        for (int len : c.recorded) {
            const EmojiSequence *s = sequence_cache_find(chain, c.text.data(), len, 0);
            ASSERT_NE(s, nullptr) << c.name;
            EXPECT_EQ(s->count, 1) << c.name;
            EXPECT_EQ(s->glyphs[0]->kind, GLYPH_COLOUR) << c.name;
        }
    }
}

TEST_F(TtfTest, EmojiPresentationBit) {
    advance_of(chain, u8s({RI_D}) + "x" + u8s({HEART}) + " " + u8s({0x1F600}));
    // The emoji bit is part of the cache key. A lone indicator and a smiley ask for emoji
    // presentation by themselves, while a heart without a selector is looked up as text only.
    EXPECT_NE(glyph_cache_find(chain, RI_D, FS_EMOJI), nullptr);
    EXPECT_NE(glyph_cache_find(chain, 'x', 0), nullptr);
    EXPECT_NE(glyph_cache_find(chain, HEART, 0), nullptr);
    EXPECT_EQ(glyph_cache_find(chain, HEART, FS_EMOJI), nullptr);
    const Glyph *smile = glyph_cache_find(chain, 0x1F600, FS_EMOJI);
    ASSERT_NE(smile, nullptr);
    EXPECT_EQ(smile->kind, GLYPH_COLOUR);
    EXPECT_EQ(smile->slot, 1);
}

TEST_F(TtfTest, SequencesLongerThan47BytesAreNotShaped) {
    std::string at_limit = u8s({BLACK_FLAG, VS16}) + tags(10);  // 4 + 3 + 40 bytes
    std::string over = u8s({BLACK_FLAG}) + tags(11);             // 4 + 44 bytes
    ASSERT_EQ(at_limit.size(), 47u);
    ASSERT_EQ(over.size(), 48u);
    advance_of(chain, at_limit);
    EXPECT_NE(sequence_cache_find(chain, at_limit.data(), 47, 0), nullptr);
    advance_of(chain, over);
    EXPECT_EQ(sequence_cache_find(chain, over.data(), 48, 0), nullptr);
    std::vector<int> lengths = sequence_lengths(chain);
    // The lookup above covers one key with style 0. This count also rules out a 48-byte record
    // filed in some other way.
    EXPECT_EQ(std::count(lengths.begin(), lengths.end(), 48), 0);
}

TEST(Shape, WithoutAColourFaceSequencesFallApart) {
    GlyphEngine *engine = engine_create();
    ASSERT_NE(engine, nullptr);
    // A missing emoji file does not make the open fail; the chain simply has one face.
    FaceChain *chain = chain_open(engine, TTF_TEXT, nullptr, "FONTS:_ttf/none.ttf", 15);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->count, 1);
    std::string text = u8s({THUMB, TONE});
    EXPECT_EQ(visible_glyphs(chain, text).size(), 2u);
    const EmojiSequence *s = sequence_cache_find(chain, text.data(), (uint32)text.size(), 0);
    ASSERT_NE(s, nullptr) << "a failed sequence is remembered";
    // A count of zero marks a sequence known to have no joint glyph, and the parts are then drawn
    // one by one.
    EXPECT_EQ(s->count, 0);
    EXPECT_EQ(visible_glyphs(chain, u8s({RI_D, RI_E})).size(), 2u);
    // A character before VS16 still asks for emoji presentation.
    advance_of(chain, u8s({0x2600, VS16}));
    EXPECT_NE(glyph_cache_find(chain, 0x2600, FS_EMOJI), nullptr);
    chain_free(chain);
    engine_release(engine);
}

TEST_F(TtfTest, KerningAppliesWithinAFaceThatHasIt) {
    // Advances are in 1/64 pixel, so -61 pulls the V almost one whole pixel towards the A.
    EXPECT_EQ(advance_of(chain, "AV") - advance_of(chain, "A") - advance_of(chain, "V"), -61);
    EXPECT_LT(chain_measure(chain, "AVAVAVAV", 8),
              4 * chain_measure(chain, "A", 1) + 4 * chain_measure(chain, "V", 1));
    // Not across a face change: an emoji between breaks the pair.
    EXPECT_EQ(advance_of(chain, "A" + u8s({0x1F600}) + "V"),
              advance_of(chain, "A") + advance_of(chain, u8s({0x1F600})) + advance_of(chain, "V"));

    // The code face has no kerning, so a pair is exactly as wide as its letters.
    FaceChain *mono = chain_open(engine, TTF_MONO, nullptr, "", 15);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(advance_of(mono, "AV"), advance_of(mono, "A") + advance_of(mono, "V"));
    EXPECT_EQ(chain_measure(mono, "M", 1), 9);
    chain_free(mono);
}

// Each pair's kerning as FreeType gives it for the chain's slot 0 at its size.
int32 freetype_kerning(FaceChain *chain, char left, char right) {
    // FreeType scales kerning to the size currently set on the face, so the chain must be made
    // active first or the answer could belong to another size.
    chain_activate(chain, 0);
    FT_Face face = chain->faces[0];
    FT_Vector kern{};
    FT_Get_Kerning(face, FT_Get_Char_Index(face, (FT_ULong)left),
                   FT_Get_Char_Index(face, (FT_ULong)right), FT_KERNING_UNFITTED, &kern);
    return (int32)kern.x;
}

TEST_F(TtfTest, KerningOfEveryPairIsFreeTypesOnFirstAndLaterMeasures) {
    FaceChain *large = chain_open(engine, TTF_TEXT, nullptr, "", 30);
    ASSERT_NE(large, nullptr);
    // All pairs of printable ASCII: far more than the first table holds, so it grows.
    int kerned = 0;
    // The first round fills the kerning table and the second reads it back, after it has grown. A
    // pair lost or misplaced while growing would show here.
    for (int round = 0; round < 2; round++)
        for (char a = '!'; a <= '~'; a++)
            for (char b = '!'; b <= '~'; b++) {
                std::string pair = {a, b};
                for (FaceChain *c : {chain, large}) {
                    // What remains of the pair's advance after taking off both single letters is
                    // the kerning alone.
                    int32 kern = advance_of(c, pair) - advance_of(c, pair.substr(0, 1)) -
                                 advance_of(c, pair.substr(1));
                    ASSERT_EQ(kern, freetype_kerning(c, a, b)) << pair << " round " << round;
                    kerned += kern != 0;
                }
            }
    // Guards against an empty success: if both sides gave zero for every pair, the comparisons
    // above would all pass.
    EXPECT_GT(kerned, 100);
    // The two sizes must differ for this pair, otherwise a table wrongly shared by both chains
    // would go unnoticed.
    EXPECT_NE(freetype_kerning(chain, 'A', 'V'), freetype_kerning(large, 'A', 'V'));
    chain_free(large);
}

TEST_F(TtfTest, MeasuredWidthsAreKeptPerStyleAndBytes) {
    // The texts differ by one trailing character or by style alone, so a key that ignored either
    // would return a wrong width. The long ones test runs around and beyond the length that is
    // kept.
    struct Case {
        std::string text;
        uint32 style;
    } cases[] = {
        {"Word", 0}, {"Word", FS_BOLD}, {"Word", FS_ITALIC}, {"Word ", 0}, {"Wor", 0},
        {"caf\xC3\xA9", FS_BOLD}, {u8s({THUMB, TONE}) + "AV", 0},
        {std::string(32, 'W'), 0}, {std::string(33, 'W'), FS_BOLD},
        {"Kerning, AVA, and a run that is longer than any kept one", 0},
    };
    for (int round = 0; round < 2; round++)
        for (const Case &c : cases) {
            chain_set_style(chain, c.style);
            // Rounds 1/64 pixel to the nearest pixel: 95 gives 127 >> 6 = 1 and 96 gives 128 >> 6
            // = 2. Comparing in both rounds checks the fresh width and then the kept one.
            int32 exact = (advance_of(chain, c.text) + 32) >> 6;
            EXPECT_EQ(chain_measure(chain, c.text.data(), (uint32)c.text.size()), exact)
                << c.text << " style " << c.style << " round " << round;
        }
}

TEST_F(TtfTest, AWidthMeasuredWithoutAGlyphIsNotKept) {
    // Measured on the fixture's chain, so that the fresh chain below has no glyph cached when the
    // allocation fails.
    int32 full = (advance_of(chain, "Qx") + 32) >> 6;
    FaceChain *fresh = chain_open(engine, TTF_TEXT, nullptr, "", 15);
    ASSERT_NE(fresh, nullptr);
    host::fail_allocation_after(1);  // the record of "Q"
    int32 short_width = chain_measure(fresh, "Qx", 2);
    host::fail_allocation_after(0);
    EXPECT_LT(short_width, full);
    // Had the short width been stored, this call would return it again. It must measure anew, now
    // with the glyph.
    EXPECT_EQ(chain_measure(fresh, "Qx", 2), full);
    chain_free(fresh);
}

TEST_F(TtfTest, SynthesisedStyles) {
    int32 regular1 = advance_of(chain, "M"), regular4 = advance_of(chain, "MMMM");
    chain_set_style(chain, FS_BOLD);
    int32 bold1 = advance_of(chain, "M"), bold4 = advance_of(chain, "MMMM");
    EXPECT_GT(bold1, regular1);
    // Bold adds the same amount to each glyph, so four letters grow by four times the gain of one.
    EXPECT_EQ(bold4 - regular4, 4 * (bold1 - regular1));
    chain_set_style(chain, FS_ITALIC);
    EXPECT_EQ(advance_of(chain, "MMMM"), regular4);
    const Glyph *upright = glyph_cache_find(chain, 'M', 0), *slanted = glyph_cache_find(chain, 'M', FS_ITALIC);
    ASSERT_TRUE(upright && slanted);
    // The slant widens the bitmap but leaves the advance unchanged, so italic text measures like
    // upright text.
    EXPECT_GT(slanted->width, upright->width);
    // Bits other than bold and italic are masked off before the style is stored.
    chain_set_style(chain, 0xFF);
    EXPECT_EQ(chain->style, FS_BOLD | FS_ITALIC);
}

TEST_F(TtfTest, InvisibleCharactersTakeNoRoom) {
    // Each of these characters is three bytes long, so a pair is the 6 bytes passed below.
    for (uint32 c : {0x200Bu, 0x200Cu, 0x200Du, 0x2060u, 0xFE0Eu, 0xFEFFu})
        EXPECT_EQ(chain_measure(chain, u8s({c, c}).data(), 6), 0) << std::hex << c;
    EXPECT_EQ(advance_of(chain, u8s({THUMB, ZWJ})), advance_of(chain, u8s({THUMB})));
    EXPECT_EQ(chain_measure(chain, "", 0), 0);
}

TEST_F(TtfTest, AnyBytesMeasureAsTheyDraw) {
    // Malformed input must still draw a fixed number of glyphs: the cut sequence gives one for the
    // broken bytes and one for the A. Its literal is split because A would otherwise be read as
    // another hex digit of the escape.
    struct Case {
        const char *name;
        std::string text;
        int glyphs;  // -1: not checked
    } cases[] = {
        {"stray byte", "\xFF", 1},
        {"cut sequence", "\xE2\x82" "A", 2},
        {"overlong", "\xC0\x80", 1},
        {"surrogate", "\xED\xA0\x80", 1},
        {"joiner before junk", u8s({THUMB, ZWJ}) + "\xFF", -1},
        {"joiners", "", -1},
        {"indicators", "", -1},
        {"thumbs and joiners", "", -1},
        {"keycap junk", "#\xEF\xB8\x8F\xE2\x83", -1},
    };
    // Fills the three empty cases by position, so a case inserted before them shifts these
    // indexes. The runs reach 3000 to 7000 bytes, far beyond the longest sequence that is shaped.
    for (int i = 0; i < 1000; i++) {
        cases[5].text += u8s({ZWJ});
        cases[6].text += u8s({RI_D});
        cases[7].text += u8s({THUMB, ZWJ});
    }
    for (const Case &c : cases) {
        int32 drawn = 0;
        std::vector<EmittedGlyph> shown = visible_glyphs(chain, c.text, &drawn);
        if (c.glyphs >= 0) {
            EXPECT_EQ(shown.size(), (size_t)c.glyphs) << c.name;
        }
        EXPECT_EQ(drawn, advance_of(chain, c.text)) << c.name;
        // Kerning may move the pen back a little, so a step of up to 64 units, one pixel, is
        // allowed.
        for (size_t i = 1; i < shown.size(); i++)
            EXPECT_GE(shown[i].pen_x, shown[i - 1].pen_x - 64) << c.name;
    }
}

TEST_F(TtfTest, MeasuringAgainRendersNothing) {
    const std::string text = "Kerning, AVA, caf\xC3\xA9 " + u8s({RI_D, RI_E, 0x1F600, THUMB, TONE});
    int32 first = advance_of(chain, text);
    // Taken after the first measure has filled the caches. An equal count afterwards means the
    // second one added no glyph, sequence or width.
    long allocated = host::live_allocations();
    EXPECT_EQ(advance_of(chain, text), first);
    EXPECT_EQ(host::live_allocations(), allocated);
}

TEST_F(TtfTest, StrikeGlyphsAreSharedAndScaledPerChain) {
    FaceChain *large = chain_open(engine, TTF_TEXT, nullptr, TTF_EMOJI, 30);
    ASSERT_NE(large, nullptr);
    std::string smile = u8s({0x1F600});
    advance_of(chain, smile);
    advance_of(large, smile);
    const Glyph *g15 = glyph_cache_find(chain, 0x1F600, FS_EMOJI);
    const Glyph *g30 = glyph_cache_find(large, 0x1F600, FS_EMOJI);
    ASSERT_TRUE(g15 && g30);
    // Slot 1 is the colour face. Its file record holds the unscaled bitmaps, and both chains must
    // have used the same one, so exactly one node may carry this glyph index.
    const FaceFile *ff = chain->face_file[1];
    int nodes = 0;
    for (const StrikeGlyph *head : ff->strikes)
        for (const StrikeGlyph *n = head; n; n = n->next)
            nodes += n->glyph_index == g15->glyph_index;
    EXPECT_EQ(nodes, 1);
    const StrikeGlyph *src = strike_lookup(ff, g15->glyph_index, 109);
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(src->width, 136);
    EXPECT_EQ(src->rows, 128);
    // The 136 by 128 source is scaled by size / 109 and rounded to nearest: 136 * 15 / 109 = 18.7
    // gives 19 and 128 * 15 / 109 = 17.6 gives 18. At size 30 the results are 37.4 and 35.2, so 37
    // and 35.
    EXPECT_EQ(g15->width, 19);
    EXPECT_EQ(g15->rows, 18);
    EXPECT_EQ(g30->width, 37);
    EXPECT_EQ(g30->rows, 35);
    EXPECT_EQ(g15->advance, 15 * src->advance / 109);
    chain_free(large);
}

TEST(Shape, ScaleBgra) {
    // Shrinking averages the covered source pixels and drops the fraction: (0 + 10 + 20 + 31) / 4
    // = 15. From 3 to 2, the second pixel covers sources 1 and 2, (10 + 21) / 2 = 15. Enlarging
    // repeats pixels without blending.
    struct Case {
        const char *name;
        std::vector<uint8> src;
        uint32 w, h, dw, dh;
        std::vector<uint8> expected;
    } cases[] = {
        {"shrink 2x2 to 1", {0, 0, 0, 0, 10, 10, 10, 10, 20, 20, 20, 20, 31, 31, 31, 31}, 2, 2, 1, 1,
         {15, 15, 15, 15}},
        {"repeat 1 to 2x2", {1, 2, 3, 4}, 1, 1, 2, 2, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}},
        {"3 to 2", {9, 9, 9, 9, 10, 0, 0, 0, 21, 0, 0, 0}, 3, 1, 2, 1, {9, 9, 9, 9, 15, 0, 0, 0}},
        {"2 to 3", {1, 1, 1, 1, 5, 5, 5, 5}, 2, 1, 3, 1, {1, 1, 1, 1, 1, 1, 1, 1, 5, 5, 5, 5}},
    };
    for (const Case &c : cases) {
        // The filler value makes any output byte that the scaler leaves unwritten fail the
        // comparison.
        std::vector<uint8> out(c.dw * c.dh * 4, 0xEE);
        scale_bgra(c.src.data(), c.w, c.h, out.data(), c.dw, c.dh);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST_F(TtfTest, GlyphLoadRefusesBadSlots) {
    EXPECT_EQ(glyph_load(chain, -1, 36, 'A', 0), nullptr);
    // The chain has two faces, so slot 2 is the first one past the end.
    EXPECT_EQ(glyph_load(chain, 2, 36, 'A', 0), nullptr);
    EXPECT_EQ(glyph_load(chain, 1, 0, 0, 0), nullptr) << "the colour face has no missing-glyph bitmap";
    // Glyph index 0 is the face's missing-glyph shape. The outline face can render it, so an
    // unknown character still gets a visible mark and a width.
    Glyph *g = glyph_load(chain, 0, 0, 0x10FFFF, 0);
    ASSERT_NE(g, nullptr) << "the missing-glyph shape";
    EXPECT_EQ(g->kind, GLYPH_COVERAGE);
    EXPECT_GT(g->advance, 0);
    // The glyph was loaded directly and not through the cache, so the caller has to free it.
    font_free(g);
}
