// The class under allocation failures: a real document opened, laid out,
// painted, scrolled, searched, copied and disposed of through the datatypes
// calls while allocation N fails, for every N the run makes. Each run ends
// cleanly without a leak; a layout that lost memory says so.
#include <gtest/gtest.h>

#include <string>

#include "datatypes/datatypes.h"
#include "document/model.h"
#include "dos/dos.h"
#include "host/headless.h"
#include "host/host.h"
#include "support/fixtures.h"
#include "support/temproot.h"
#include "view/search.h"
#include "viewer/class.h"

namespace {

const int BOX_W = 320, BOX_H = 120;

// What the hook of the document view found in the class's document.
struct DocumentCheck {
    Hook hook;
    std::string fault;  // "" when the rows, runs and links hang together
    int found;          // the search text was found
};

std::string check_document(const Document &doc) {
    for (uint32 i = 0; i < doc.row_count; i++) {
        const Row &r = doc.rows[i];
        std::string at = "row " + std::to_string(i);
        if (row_has_runs(&r) && r.runs.first + r.runs.count > doc.run_count)
            return at + ": runs beyond the run table";
        if (r.kind == ROW_TABLE && r.runs.table >= doc.table_count)
            return at + ": no such table";
        if (r.kind == ROW_IMAGES && r.pictures.first + r.pictures.count > doc.image_count)
            return at + ": pictures beyond the table";
        if (r.kind == ROW_CONT && (r.back < 1 || r.back > i))
            return at + ": stray continuation";
        if (row_message(&doc, &r) != *doc.messages)
            return at + ": foreign message";
    }
    for (uint32 i = 0; i < doc.run_count; i++) {
        const Run &run = doc.runs[i];
        if (run.link > doc.link_count ||
            run.outer_link > doc.link_count || run.image > doc.image_count)
            return "run " + std::to_string(i) + ": dangling link or picture";
        uint32 limit = run.source == RUN_SOURCE_EXTRA ? doc.extra_text.len : (*doc.messages)->text.len;
        if (run.source != RUN_SOURCE_BREAK && (run.start > run.end || run.end > limit))
            return "run " + std::to_string(i) + ": text outside its source";
    }
    return "";
}

uintptr_t view_hook(Hook *hook, APTR document, APTR) {
    auto *c = reinterpret_cast<DocumentCheck *>(hook);
    auto *doc = static_cast<Document *>(document);
    c->fault = check_document(*doc);
    TextPos a, b;
    c->found = search_document(doc, "needle", 6, nullptr, SEARCH_FORWARD, &a, &b);
    return 1;
}

// A document of every kind of block, long enough to scroll, with a word to find.
std::string sweep_document() {
    std::string text = fixture_file("markdown/every_block.md") + "\n" +
                       fixture_file("markdown/inlines_and_notes.md") + "\n";
    for (int i = 0; i < 12; i++)
        text += "Line " + std::to_string(i) + " with [a link](http://x/" + std::to_string(i) + ").\n\n";
    return text + "The needle is here.\n";
}

class AllocationSweep : public ::testing::Test {
protected:
    void SetUp() override {
        screen_ = host::open_headless_screen(400, 200, 32);
        ASSERT_TRUE(screen_);
        window_.WScreen = screen_;
        window_.RPort = &screen_->RastPort;
        window_.Width = 400;
        window_.Height = 200;
        root_.write("RAM:sweep.md", sweep_document());
    }
    void TearDown() override { host::close_headless_screen(screen_); }

    // One life of an object. Answers "" when every step ended as it should;
    // complete tells whether the document was laid out whole.
    std::string life(bool &complete) {
        complete = false;
        Object *o = IDataTypes->NewDTObject("RAM:sweep.md", GA_Left, 0, GA_Top, 0, GA_Width, BOX_W,
                                            GA_Height, BOX_H, TAG_END);
        if (!o) {
            int32 code = IDOS->IoErr();
            return code == ERROR_NO_FREE_STORE || code == ERROR_OBJECT_WRONG_TYPE
                       ? ""
                       : "creation failed with error " + std::to_string(code);
        }
        IDataTypes->AddDTObject(&window_, nullptr, o, -1);
        gpLayout layout = {DTM_PROCLAYOUT, nullptr, 1};
        IDOS->SetIoErr(0);
        uintptr_t rows = IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&layout));
        int32 code = IDOS->IoErr();
        uintptr_t oom = 0;
        IIntuition->GetAttr(MDA_OutOfMemory, o, &oom);
        std::string fault;
        if (oom && (rows != 0 || code != ERROR_NO_FREE_STORE))
            fault = "an incomplete layout answered " + std::to_string(rows) + " with error " +
                    std::to_string(code);
        gpRender render = {GM_RENDER, nullptr, &screen_->RastPort, GREDRAW_REDRAW};
        IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&render));
        IDataTypes->SetDTAttrs(o, &window_, nullptr, DTA_TopVert, 5, TAG_END);
        DocumentCheck check = {{{nullptr, nullptr}, view_hook, nullptr, nullptr}, "", 0};
        mdmViewDocument view = {MDM_VIEWDOCUMENT, nullptr, &check.hook};
        IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&view));
        if (fault.empty())
            fault = check.fault;
        dtGeneral copy = {DTM_COPY, nullptr};
        IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&copy));
        IDataTypes->RemoveDTObject(&window_, o);
        IDataTypes->DisposeDTObject(o);
        complete = rows > 0 && !oom && check.found;
        if (fault.empty() && rows > 0 && !oom && !check.found)
            fault = "a complete layout lost the searched text";
        return fault;
    }

    TempRoot root_;
    Screen *screen_ = nullptr;
    Window window_{};
};

TEST_F(AllocationSweep, EveryFailedAllocationEndsCleanly) {
    bool complete;
    ASSERT_EQ(life(complete), "");  // loads the class and its libraries
    ASSERT_TRUE(complete);
    long live = host::live_allocations();
    long before = host::allocation_requests();
    ASSERT_EQ(life(complete), "");
    ASSERT_TRUE(complete);
    long made = host::allocation_requests() - before;
    ASSERT_EQ(host::live_allocations(), live);
    ASSERT_GT(made, 50);

    int incomplete = 0;
    for (long n = 1; n <= made; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(made) + " failed");
        host::fail_allocation_after(n);
        std::string fault = life(complete);
        host::fail_allocation_after(0);
        EXPECT_EQ(fault, "");
        EXPECT_EQ(host::live_allocations(), live);
        incomplete += !complete;
        if (HasFailure())
            break;
    }
    EXPECT_GT(incomplete, made / 2);  // the failures were really met
}

}  // namespace
