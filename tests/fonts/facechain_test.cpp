// Face files, their block-cached stream, and face chains.
#include <fstream>
#include <iterator>

#include "host/host.h"
#include "support/temproot.h"
#include "ttf_support.h"
#include "support/fixtures.h"

namespace {

// Counts the slots whose path is set, since a null path marks a free slot. The tests use it as a
// leak check: it must be back at 0 once the chains are freed.
int open_face_files(const GlyphEngine *engine) {
    int n = 0;
    for (const FaceFile &ff : engine->face_files)
        n += ff.path != nullptr;
    return n;
}

// Finds an open file by its exact path text, or returns null when no slot holds it. The result
// points into the engine's own table, so callers read use_count from it only where a chain still
// holds the file.
const FaceFile *face_file_of(const GlyphEngine *engine, const char *path) {
    for (const FaceFile &ff : engine->face_files)
        if (ff.path && std::string(ff.path) == path)
            return &ff;
    return nullptr;
}

}  // namespace

TEST(FontStream, ReadsThroughTheBlockCacheExactlyAsTheFile) {
    GlyphEngine *engine = engine_create();
    ASSERT_NE(engine, nullptr);
    FaceChain *chain = chain_open(engine, TTF_MONO, nullptr, "", 15);
    ASSERT_NE(chain, nullptr);
    FontStream *s = face_file_stream(chain->face_file[0]);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, "DejaVuSansMono.ttf");
    const std::string file = read_amiga_file(TTF_MONO);
    const unsigned long size = file.size();
    ASSERT_EQ(s->rec.size, size);

    struct Case {
        unsigned long offset, count, expected;
    } cases[] = {
        {0, 12, 12},                       // inside one block
        {8190, 10, 10},                    // across a block boundary
        {8192, 3 * 8192, 3 * 8192},        // whole aligned blocks, straight through
        {3 * 8192 + 5, 20000, 20000},      // unaligned large request
        {size - 5, 5, 5},                  // last bytes
        {size - 5, 100, 5},                // cut at the end
        {size, 1, 0},                      // at the end
        {size + 100, 1, 0},                // beyond
    };
    for (const Case &c : cases) {
        // One byte more than requested, filled with 0xEE: the byte just after the delivered data
        // must keep that value, which shows the read stopped where it said it did.
        std::vector<unsigned char> buf(c.count + 1, 0xEE);
        unsigned long got = s->rec.read(&s->rec, c.offset, buf.data(), c.count);
        ASSERT_EQ(got, c.expected) << "offset " << c.offset;
        // When nothing is expected the comparison starts at 0, because an offset such as size +
        // 100 would form a pointer outside the string. With got at 0 no byte is compared.
        EXPECT_EQ(0, memcmp(buf.data(), file.data() + (c.expected ? c.offset : 0), got))
            << "offset " << c.offset;
        EXPECT_EQ(buf[got], 0xEE) << "wrote past what it delivered";
    }
    // A zero count only tells whether the offset lies beyond the file.
    EXPECT_EQ(s->rec.read(&s->rec, size, nullptr, 0), 0u);
    EXPECT_NE(s->rec.read(&s->rec, size + 1, nullptr, 0), 0u);

    // A repeated small read is served from the cache.
    uint64 bytes = s->bytes;
    // Both counters are taken just before a read inside the first block: bytes must stand still
    // and hits must rise, so the data came from memory and not from the file.
    uint32 hits = s->hits;
    unsigned char b[16];
    ASSERT_EQ(s->rec.read(&s->rec, 4, b, 8), 8u);
    EXPECT_EQ(s->bytes, bytes);
    EXPECT_GT(s->hits, hits);

    chain_free(chain);
    engine_release(engine);
}

TEST(FaceFile, BadFilesAreRefusedAndLeaveNothingBehind) {
    TempRoot root;
    const std::string dejavu = read_amiga_file(TTF_TEXT);
    // A real font cut to its first 70000 bytes: the start is genuine, but what follows is missing,
    // so a check of the first bytes alone would not refuse it.
    const std::string noto_head = read_amiga_file(TTF_EMOJI).substr(0, 70000);
    struct Case {
        const char *name;
        std::string content;
        bool create;
    } cases[] = {
        {"T:missing.ttf", "", false},
        {"T:empty.ttf", "", true},
        {"T:garbage.ttf", std::string(300, '\x5A'), true},
        {"T:text.ttf", "This is not a font at all.\n", true},
        {"T:short-dejavu.ttf", dejavu.substr(0, 4096), true},
        {"T:short-noto.ttf", noto_head, true},
    };
    GlyphEngine *engine = engine_create();
    ASSERT_NE(engine, nullptr);
    for (const Case &c : cases) {
        if (c.create)
            root.write(c.name, c.content);
        // Taken for each case after the engine exists and the file is written, so the difference
        // shows only what the refused chain_open left allocated.
        long before = host::live_allocations();
        FaceChain *chain = chain_open(engine, c.name, nullptr, "", 15);
        EXPECT_EQ(chain, nullptr) << c.name;
        // Null in the expected case. If a bad file were accepted, this frees its chain so that the
        // following cases still start from an empty table.
        chain_free(chain);
        EXPECT_EQ(open_face_files(engine), 0) << c.name;
        EXPECT_EQ(host::live_allocations(), before) << c.name;
    }
    engine_release(engine);
}

TEST(FaceFile, AnEngineKeepsAtMostItsLimitOfFiles) {
    TempRoot root;
    const std::string mono = read_amiga_file(TTF_MONO);
    GlyphEngine *engine = engine_create();
    ASSERT_NE(engine, nullptr);
    std::vector<FaceChain *> chains;
    // Runs one step past the limit on purpose: indexes 0 to ENGINE_FACE_FILES - 1 must open, and
    // the last one must be refused while the others are still held.
    for (int i = 0; i <= ENGINE_FACE_FILES; i++) {
        // Each copy needs a path of its own, because chains naming the same file share one slot
        // and the table would never fill.
        std::string name = "T:copy" + std::to_string(i) + ".ttf";
        root.write(name, mono);
        FaceChain *chain = chain_open(engine, name.c_str(), nullptr, "", 12);
        EXPECT_EQ(chain != nullptr, i < ENGINE_FACE_FILES) << name;
        if (chain)
            chains.push_back(chain);
    }
    EXPECT_EQ(open_face_files(engine), ENGINE_FACE_FILES);
    for (FaceChain *chain : chains)
        chain_free(chain);
    EXPECT_EQ(open_face_files(engine), 0);
    engine_release(engine);
}

TEST(FaceChain, MainFaceFallsBackThroughTheList) {
    GlyphEngine *engine = engine_create();
    ASSERT_NE(engine, nullptr);
    // The formula below gives values from 1 to 255 and no zero byte (i = 0 gives 1, i = 1 gives
    // 38, i = 7 gives 5), so c_str() passes the whole 255 characters as a path.
    std::string garbage(255, '\0');
    for (int i = 0; i < 255; i++)
        garbage[i] = (char)(1 + (i * 37) % 255);
    // The first entry does not exist and the last two do, so getting TTF_MONO shows that the list
    // is tried in order and stops at the first face that opens.
    const char *list[] = {"FONTS:_ttf/none.ttf", TTF_MONO, TTF_TEXT, nullptr};
    for (const char *primary : {"", "FONTS:_ttf/missing.ttf", garbage.c_str()}) {
        FaceChain *chain = chain_open(engine, primary, list, "", 15);
        ASSERT_NE(chain, nullptr);
        EXPECT_STREQ(chain->path[0], TTF_MONO);
        chain_free(chain);
    }
    const char *nothing[] = {"FONTS:_ttf/none.ttf", nullptr};
    EXPECT_EQ(chain_open(engine, "FONTS:_ttf/missing.ttf", nothing, "", 15), nullptr);
    EXPECT_EQ(open_face_files(engine), 0);
    engine_release(engine);
}

TEST(FaceChain, EmojiFaceMustBeAColourFace) {
    GlyphEngine *engine = engine_create();
    ASSERT_NE(engine, nullptr);
    // A refused emoji face does not fail the chain: it opens with its main face alone.
    FaceChain *plain = chain_open(engine, TTF_TEXT, nullptr, TTF_MONO, 15);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->count, 1) << "a plain face was taken as emoji face";
    EXPECT_EQ(face_file_of(engine, TTF_MONO), nullptr) << "the refused file stays open";
    // This file is already open for the main face. The refused addition must give back any use it
    // took, so the count checked below stays at 1.
    EXPECT_EQ(chain_add_face(plain, TTF_TEXT, 15, 1), 0);
    EXPECT_EQ(plain->count, 1);
    EXPECT_EQ(face_file_of(engine, TTF_TEXT)->use_count, 1);

    FaceChain *colour = chain_open(engine, TTF_TEXT, nullptr, TTF_EMOJI, 15);
    ASSERT_NE(colour, nullptr);
    ASSERT_EQ(colour->count, 2);
    EXPECT_TRUE(colour->is_emoji[1]);
    EXPECT_FALSE(colour->kerning[1]);
    EXPECT_TRUE(colour->kerning[0]);
    // A strike size of 0 marks a face without a fixed bitmap strike; the emoji face records the
    // 109 pixels of its strike.
    EXPECT_EQ(colour->strike_size[0], 0);
    EXPECT_EQ(colour->strike_size[1], 109);
    EXPECT_EQ(face_file_of(engine, TTF_EMOJI)->colour, FACE_COLOUR_YES);
    EXPECT_EQ(face_file_of(engine, TTF_TEXT)->colour, FACE_COLOUR_NO);
    chain_free(plain);
    chain_free(colour);
    engine_release(engine);
}

TEST(FaceChain, StrikeChoice) {
    // FreeType gives y_ppem in 64ths of a pixel. The second strike is 136 * 64 - 20 = 8684, or
    // about 135.7 pixels, so cutting off the fraction would give 135 instead of 136.
    FT_Bitmap_Size strikes[2] = {};
    strikes[0].y_ppem = 109 * 64;
    strikes[1].y_ppem = 136 * 64 - 20;  // rounds to 136
    struct Case {
        int32 requested;
        int index;
        int32 pixels;
    } cases[] = {{15, 0, 109}, {109, 0, 109}, {110, 1, 136}, {120, 1, 136}, {150, 1, 136}};
    for (const Case &c : cases) {
        int32 px = 0;
        EXPECT_EQ(strike_choose(strikes, 2, c.requested, &px), c.index) << c.requested;
        EXPECT_EQ(px, c.pixels) << c.requested;
    }
    // Without strikes the index is -1, and the pixel result may be passed as null.
    EXPECT_EQ(strike_choose(strikes, 0, 15, nullptr), -1);

    // The one strike of the colour face serves every size.
    GlyphEngine *engine = engine_create();
    ASSERT_NE(engine, nullptr);
    for (int32 size : {8, 15, 150}) {
        FaceChain *chain = chain_open(engine, TTF_EMOJI, nullptr, "", size);
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(chain->strike_size[0], 109) << size;
        // The requested size is kept beside the strike's, so a chain knows both the 109 pixels it
        // loads and the size asked for.
        EXPECT_EQ(chain->pixel_size[0], size);
        chain_free(chain);
    }
    engine_release(engine);
}

TEST(FaceChain, ChainsOfOneFileShareTheFace) {
    GlyphEngine *engine = engine_create();
    ASSERT_NE(engine, nullptr);
    FaceChain *small = chain_open(engine, TTF_TEXT, nullptr, TTF_EMOJI, 15);
    FaceChain *large = chain_open(engine, TTF_TEXT, nullptr, TTF_EMOJI, 30);
    ASSERT_TRUE(small && large);
    EXPECT_EQ(open_face_files(engine), 2);
    EXPECT_EQ(small->faces[0], large->faces[0]);
    EXPECT_EQ(small->face_file[1], large->face_file[1]);
    // The face is shared but each chain has its own size object; one common size would let the
    // chain used last set the scale for both.
    EXPECT_NE(small->sizes[0], large->sizes[0]);
    EXPECT_EQ(face_file_of(engine, TTF_TEXT)->use_count, 2);
    EXPECT_EQ(face_file_of(engine, TTF_EMOJI)->use_count, 2);

    // Interleaved use keeps each chain at its own size.
    int32 m15 = chain_measure(small, "MMMM", 4), m30 = chain_measure(large, "MMMM", 4);
    // Measured again after the large chain has used the same face: a size left active by that
    // chain would change this width.
    EXPECT_EQ(chain_measure(small, "MMMM", 4), m15);
    // Twice the size gives about twice the width; the tolerance of 2 leaves room for rounding of
    // the advances.
    EXPECT_NEAR(m30, 2 * m15, 2);
    int32 a15, h15, a30, h30;
    chain_metrics(small, &a15, &h15);
    chain_metrics(large, &a30, &h30);
    EXPECT_EQ(a15, 14);
    EXPECT_EQ(h15, 18);
    EXPECT_GT(h30, h15);

    // Freeing one chain lowers the use count from 2 to 1, and the shared face must go on working
    // for the other.
    chain_free(small);
    EXPECT_EQ(face_file_of(engine, TTF_TEXT)->use_count, 1);
    EXPECT_EQ(chain_measure(large, "MMMM", 4), m30);
    chain_free(large);
    EXPECT_EQ(open_face_files(engine), 0);
    engine_release(engine);
}

TEST(FaceChain, MetricsOfAChainWithoutFaces) {
    // With no face to ask, chain_metrics must supply fixed values, not leave the zeros set here.
    FaceChain empty{};
    int32 ascent = 0, height = 0;
    chain_metrics(&empty, &ascent, &height);
    EXPECT_EQ(ascent, 12);
    EXPECT_EQ(height, 15);
}

TEST(FaceChain, EmojiFileIsNeverReadWhole) {
    GlyphEngine *engine = engine_create();
    ASSERT_NE(engine, nullptr);
    FaceChain *chain = chain_open(engine, TTF_TEXT, nullptr, TTF_EMOJI, 15);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->count, 2);
    // Mixes a single emoji, a flag made of two code points, a thumb with a skin tone and a heart
    // with a variation selector, so measuring reaches several parts of the emoji file.
    const std::string page =
        "Some text with \xF0\x9F\x98\x80 a smile, a flag \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA, "
        "a thumb \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD and a heart \xE2\x9D\xA4\xEF\xB8\x8F.";
    EXPECT_GT(chain_measure(chain, page.data(), (uint32)page.size()), 0);
    FontStream *s = face_file_stream(chain->face_file[1]);
    ASSERT_NE(s, nullptr);
    // The stream's byte counter covers opening and measuring together, and must stay under 1 MiB.
    EXPECT_LT(s->bytes, 1024u * 1024u) << "of " << s->rec.size;
    chain_free(chain);
    engine_release(engine);
}

TEST(GlyphEngine, CountsLiveEngines) {
    // Counts are compared with this starting value, so engines alive elsewhere do not matter.
    // Releasing null below must not lower the count.
    int32 before = engine_live_count();
    GlyphEngine *a = engine_create();
    GlyphEngine *b = engine_create();
    EXPECT_EQ(engine_live_count(), before + 2);
    engine_release(a);
    engine_release(b);
    engine_release(nullptr);
    EXPECT_EQ(engine_live_count(), before);
}

TEST(GlyphEngine, OutOfMemoryFailsCleanly) {
    long before = host::live_allocations();
    // Moves the failing allocation one step further each round, so the failure falls in
    // engine_create, chain_open or the measuring in turn.
    for (long n = 1; n < 40; n++) {
        host::fail_allocation_after(n);
        GlyphEngine *engine = engine_create();
        FaceChain *chain = engine ? chain_open(engine, TTF_TEXT, nullptr, TTF_EMOJI, 15) : nullptr;
        if (chain)
            chain_measure(chain, "A\xF0\x9F\x98\x80", 5);
        // Switches the forced failure off before the cleanup. Either pointer may be null here, and
        // both release calls must accept that.
        host::fail_allocation_after(0);
        chain_free(chain);
        engine_release(engine);
        ASSERT_EQ(host::live_allocations(), before) << "failing allocation " << n;
    }
}
