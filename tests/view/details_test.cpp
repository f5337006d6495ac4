// Details toggling on the viewer's toggled-details set.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "document/builder.h"
#include "hand_rows.h"
#include "host/host.h"
#include "view/details.h"

namespace {

// Exercises the set that remembers which details blocks were toggled. details_toggle adds the key
// of a summary link or removes it if present, and build_document then lays the block out
// accordingly, so a toggle shows only after a rebuild. A key is a message and the offset of the
// link's target in its text, not a row, which is why it outlives new layouts.
std::vector<uint32> keys(const HandRows &f) {
    std::vector<uint32> out;
    for (uint32 i = 0; i < f.toggled.count; i++) {
        EXPECT_EQ(f.toggled.keys[i].message, f.doc.links[0].message);
        out.push_back(f.toggled.keys[i].offset);
    }
    return out;
}

TEST(DetailsToggle, FlipsTheKeyOfASummaryLink) {
    HandRows f;
    uint16 a = f.link("<details");
    uint16 b = f.link("<DETAILS");  // capitals toggle too
    uint16 longer = f.link("<details ");
    uint16 other = f.link("<detail>");
    uint16 web = f.link("https://example.org/");
    uint32 ka = f.doc.links[a - 1].offset, kb = f.doc.links[b - 1].offset;
    // The steps share one set, so each expected set is the outcome of the steps before it as well.
    // The target must match "<details" in full, and 0 and 99 are no link ids; such steps answer 0
    // and leave the set alone.
    struct Step {
        uint32 link;
        int result;
        std::vector<uint32> set;
    } const steps[] = {
        {a, 1, {ka}},     {a, 1, {}},       // twice: as before
        {a, 1, {ka}},     {b, 1, {ka, kb}},
        {a, 1, {kb}},     // the last key takes the place of the removed one
        {longer, 0, {kb}}, {other, 0, {kb}}, {web, 0, {kb}}, {0, 0, {kb}}, {99, 0, {kb}},
        {b, 1, {}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.link);
        EXPECT_EQ(details_toggle(&f.doc, &f.toggled, s.link), s.result);
        EXPECT_EQ(keys(f), s.set);
        bool has_b = std::find(s.set.begin(), s.set.end(), kb) != s.set.end();
        EXPECT_EQ(details_toggled(&f.doc, &f.message, kb) != 0, has_b);
    }
}

TEST(DetailsToggle, SurvivesARebuildAndReportsAChangeWithoutMemory) {
    HandRows f;
    uint16 a = f.link("<details");
    uint32 ka = f.doc.links[a - 1].offset;
    // The failure covers only the first toggle: its key is not stored, but the answer is still 1.
    // It must be lifted before the same toggle can store ka.
    host::fail_allocation_after(1);
    EXPECT_EQ(details_toggle(&f.doc, &f.toggled, a), 1);  // rebuild anyway: the block shows unchanged
    host::fail_allocation_after(0);
    EXPECT_EQ(f.toggled.count, 0u);
    EXPECT_EQ(details_toggle(&f.doc, &f.toggled, a), 1);
    f.doc.width = 400;
    build_document(&f.doc);
    ASSERT_EQ(f.toggled.count, 1u);
    EXPECT_EQ(f.toggled.keys[0].offset, ka);
}

TEST(DetailsToggle, ABuiltBlockOpensAndClosesAcrossRebuilds) {
    HandRows f;
    f.build("<details>\n<summary>Sum</summary>\n\ninside\n</details>\n\nend", 200);
    std::string folded = f.texts();
    ASSERT_EQ(f.doc.link_count, 1u) << f.rows();
    ASSERT_EQ(details_toggle(&f.doc, &f.toggled, 1), 1);
    build_document(&f.doc);
    EXPECT_NE(f.texts().find("inside"), std::string::npos) << f.rows();
    set_layout_width(&f.doc, 300);  // a new width keeps the state
    EXPECT_NE(f.texts().find("inside"), std::string::npos);
    ASSERT_EQ(details_toggle(&f.doc, &f.toggled, 1), 1);
    build_document(&f.doc);
    EXPECT_EQ(f.toggled.count, 0u);
    // The second toggle emptied the set, so the rebuilt text must equal the folded text from the
    // start, even at the new width.
    EXPECT_EQ(f.texts(), folded);
}

}  // namespace
