// The class library markdown.datatype driven only through the datatypes
// calls, as a client drives it: creation on files and refusal of other
// sources, layout and rendering into a rastport, the scroll values and their
// notifications, raw writing, anchors and their hand-over, unloading, and a
// web picture from a loopback server.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "datatypes/datatypes.h"
#include "document/model.h"
#include "dos/dos.h"
#include "graphics/graphics.h"
#include "host/headless.h"
#include "host/host.h"
#include "support/httpserver.h"
#include "support/command.h"
#include "support/temproot.h"
#include "utility/utility.h"
#include "viewer/class.h"

namespace {

const int BOX_LEFT = 10, BOX_TOP = 20, BOX_W = 300, BOX_H = 160;
const uint32 MARKER = 0x00FF00FF;  // screen colour outside the box

// Records the notifications the object sends to its ICA_TARGET.
struct Recorder {
    std::atomic<int> total{-1}, visible{-1}, top{-1}, unit{-1}, syncs{0}, busy{-1};
    std::mutex lock;
    std::vector<std::pair<int, int>> totals;  // (DTA_TotalVert, DTA_Busy) of each publication
};

uintptr_t record(Hook *hook, APTR object, APTR message) {
    auto *cl = reinterpret_cast<IClass *>(hook);
    auto *msg = static_cast<Msg>(message);
    if (msg->MethodID != OM_UPDATE)
        return DoSuperMethodA(cl, static_cast<Object *>(object), msg);
    auto *r = *static_cast<Recorder **>(INST_DATA(cl, static_cast<Object *>(object)));
    const TagItem *list = reinterpret_cast<opUpdate *>(msg)->opu_AttrList;
    if (IUtility->FindTagItem(DTA_TotalVert, list)) {
        std::lock_guard<std::mutex> guard(r->lock);
        r->totals.emplace_back(int(IUtility->GetTagData(DTA_TotalVert, 0, list)),
                               int(IUtility->GetTagData(DTA_Busy, 0, list)));
    }
    const TagItem *state = list;
    while (const TagItem *t = IUtility->NextTagItem(&state)) {
        int v = int(intptr_t(t->ti_Data));
        switch (t->ti_Tag) {
        case DTA_TotalVert: r->total = v; break;
        case DTA_VisibleVert: r->visible = v; break;
        case DTA_TopVert: r->top = v; break;
        case DTA_VertUnit: r->unit = v; break;
        case DTA_Busy: r->busy = v; break;
        case DTA_Sync: if (v) r->syncs++; break;
        }
    }
    return 0;
}

std::string headings(const char *title, int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += std::string("# ") + title + "\n\n" + std::string(30, 'x') + " words here\n\n";
    return s;
}

// A screen, a window record on it and a notification recorder.
class MarkdownClass : public ::testing::Test {
protected:
    void SetUp() override {
        screen_ = host::open_headless_screen(400, 300, 32);
        ASSERT_TRUE(screen_);
        window_.WScreen = screen_;
        window_.RPort = &screen_->RastPort;
        window_.Width = 400;
        window_.Height = 300;
        target_class_ = IIntuition->MakeClass(nullptr, "rootclass", nullptr, sizeof(Recorder *), 0);
        target_class_->cl_Dispatcher.h_Entry = record;
        target_ = IIntuition->NewObject(target_class_, nullptr, TAG_END);
        *static_cast<Recorder **>(INST_DATA(target_class_, target_)) = &rec_;
    }
    void TearDown() override {
        IIntuition->DisposeObject(target_);
        IIntuition->FreeClass(target_class_);
        host::close_headless_screen(screen_);
    }

    std::string file(const std::string &name, const std::string &text) {
        root_.write("RAM:" + name, text);
        return "RAM:" + name;
    }
    Object *open(const std::string &path, int width = BOX_W, int height = BOX_H, bool in_place = false) {
        Object *o = IDataTypes->NewDTObject(path.c_str(), GA_Left, BOX_LEFT, GA_Top, BOX_TOP, GA_Width,
                                            width, GA_Height, height, ICA_TARGET, target_, MDA_PaintInPlace,
                                            in_place ? TRUE : FALSE, TAG_END);
        if (o)
            IDataTypes->AddDTObject(&window_, nullptr, o, -1);
        return o;
    }
    void close(Object *o) {
        IDataTypes->RemoveDTObject(&window_, o);
        IDataTypes->DisposeDTObject(o);
    }
    void layout(Object *o) {
        gpLayout msg = {DTM_PROCLAYOUT, nullptr, 1};
        IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&msg));
    }
    void render(Object *o) {
        gpRender msg = {GM_RENDER, nullptr, &screen_->RastPort, GREDRAW_REDRAW};
        IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&msg));
    }
    long attr(Object *o, Tag t) {
        uintptr_t v = 0;
        IIntuition->GetAttr(t, o, &v);
        return long(intptr_t(v));
    }
    uint32 pixel(int x, int y) {
        uint8 rgb[3];
        IGraphics->ReadPixelArray(&screen_->RastPort, x, y, rgb, 0, 0, 3, PIXF_R8G8B8, 1, 1);
        return uint32(rgb[0]) << 16 | uint32(rgb[1]) << 8 | rgb[2];
    }
    void fill_marker() {
        for (int y = 0; y < 300; y++)
            for (int x = 0; x < 400; x++) {
                uint8 rgb[3] = {uint8(MARKER >> 16), uint8(MARKER >> 8), uint8(MARKER)};
                IGraphics->WritePixelArray(rgb, 0, 0, 3, PIXF_R8G8B8, &screen_->RastPort, x, y, 1, 1);
            }
    }
    std::vector<uint8> screen_pixels() {
        std::vector<uint8> rgb(400 * 300 * 3);
        IGraphics->ReadPixelArray(&screen_->RastPort, 0, 0, rgb.data(), 0, 0, 400 * 3, PIXF_R8G8B8, 400, 300);
        return rgb;
    }
    // Pixels of the box that are not the page background (white).
    int inked(int x0, int y0, int w, int h) {
        int n = 0;
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++)
                n += pixel(x, y) != 0xFFFFFF;
        return n;
    }

    TempRoot root_;
    Screen *screen_ = nullptr;
    Window window_{};
    IClass *target_class_ = nullptr;
    Object *target_ = nullptr;
    Recorder rec_;
};

TEST_F(MarkdownClass, CreatedOnMarkdownFilesOnlyWithItsTables) {
    Object *o = open(file("a.md", "# Title\n\nText.\n"));
    ASSERT_TRUE(o);
    const uint32 *methods = IDataTypes->GetDTMethods(o);
    ASSERT_TRUE(methods);
    std::vector<uint32> got;
    for (const uint32 *m = methods; *m != ~0u; m++)
        got.push_back(*m);
    std::vector<uint32> want = {OM_NEW, OM_GET, OM_SET, OM_UPDATE, OM_DISPOSE, GM_LAYOUT, GM_HITTEST,
                                GM_GOACTIVE, GM_HANDLEINPUT, GM_RENDER, DTM_PROCLAYOUT, DTM_FRAMEBOX,
                                DTM_CLEARSELECTED, DTM_COPY, DTM_WRITE, DTM_TRIGGER};
    EXPECT_EQ(got, want);
    const DTMethod *t = IDataTypes->GetDTTriggerMethods(o);
    ASSERT_TRUE(t);
    EXPECT_STREQ(t[0].dtm_Command, "SEARCH");
    EXPECT_EQ(t[1].dtm_Method, uint32(STM_SEARCH_NEXT));
    EXPECT_EQ(t[2].dtm_Method, uint32(STM_SEARCH_PREV));
    EXPECT_EQ(t[3].dtm_Label, nullptr);
    EXPECT_EQ(attr(o, DTA_NominalHoriz), 640);
    close(o);

    static const char text[] = "# x\n";
    struct {
        uint32 source;
    } refused[] = {{DTST_MEMORY}, {DTST_CLIPBOARD}, {DTST_RAM}};
    for (auto &c : refused) {
        IDOS->SetIoErr(0);
        Object *r = IDataTypes->NewDTObject(nullptr, DTA_SourceType, c.source, DTA_BaseName, "markdown",
                                            DTA_SourceAddress, text, DTA_SourceSize, sizeof text - 1,
                                            TAG_END);
        EXPECT_EQ(r, nullptr) << c.source;
        EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_WRONG_TYPE) << c.source;
    }
}

TEST_F(MarkdownClass, LaysOutRendersIntoTheBoxAndScrolls) {
    Object *o = open(file("long.md", headings("Part", 20)));
    ASSERT_TRUE(o);
    layout(o);
    long rows = attr(o, DTA_TotalVert), unit = attr(o, DTA_VertUnit);
    ASSERT_GT(unit, 0);
    EXPECT_EQ(attr(o, DTA_VisibleVert), BOX_H / unit);
    EXPECT_GT(rows, BOX_H / unit);
    EXPECT_EQ(rec_.total, rows);
    EXPECT_EQ(rec_.visible, BOX_H / unit);
    EXPECT_EQ(rec_.busy, 0);
    EXPECT_GE(rec_.syncs, 1);

    fill_marker();
    render(o);
    EXPECT_GT(inked(BOX_LEFT, BOX_TOP, BOX_W, BOX_H), 0);
    EXPECT_LT(inked(BOX_LEFT, BOX_TOP, BOX_W, BOX_H), BOX_W * BOX_H / 2);  // mostly white page
    EXPECT_EQ(pixel(BOX_LEFT - 1, BOX_TOP), MARKER);
    EXPECT_EQ(pixel(BOX_LEFT + BOX_W, BOX_TOP + BOX_H), MARKER);
    EXPECT_EQ(pixel(BOX_LEFT, BOX_TOP + BOX_H), MARKER);

    // Scrolling renders at once: the page from another row is another picture.
    std::vector<uint32> before;
    for (int y = BOX_TOP; y < BOX_TOP + BOX_H; y += 3)
        before.push_back(pixel(BOX_LEFT + 20, y));
    IDataTypes->SetDTAttrs(o, &window_, nullptr, DTA_TopVert, 3, TAG_END);
    std::vector<uint32> after;
    for (int y = BOX_TOP; y < BOX_TOP + BOX_H; y += 3)
        after.push_back(pixel(BOX_LEFT + 20, y));
    EXPECT_NE(before, after);
    EXPECT_EQ(attr(o, DTA_TopVert), 3);

    // Another width: laid out again, more rows when narrower; the top row is kept in range.
    IDataTypes->SetDTAttrs(o, nullptr, nullptr, DTA_TopVert, 100000, TAG_END);
    IIntuition->SetAttrs(o, GA_Width, 120, TAG_END);
    layout(o);
    long narrow_rows = attr(o, DTA_TotalVert);
    EXPECT_GT(narrow_rows, rows);
    EXPECT_EQ(attr(o, DTA_TopVert), narrow_rows - BOX_H / unit);
    EXPECT_EQ(rec_.total, narrow_rows);
    close(o);
}

// Painted in place, the page is the one the page bitmap shows, at any top row
// and with a row cut at the bottom, and the screen outside the box is left as
// it was.
TEST_F(MarkdownClass, PaintsInPlaceThePagesItsBitmapShows) {
    std::string text = headings("Part", 3) + "A " + std::string(80, 'w') + " long word.\n\n" +
                       "```c\nint x = 1; // " + std::string(60, 'c') + "\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n" +
                       headings("Rest", 6);
    std::string path = file("page.md", text);
    std::vector<uint8> pages[2][2];
    for (int in_place = 0; in_place < 2; in_place++) {
        Object *o = open(path, BOX_W, BOX_H - 7, in_place != 0);  // a row cut at the bottom
        ASSERT_TRUE(o);
        layout(o);
        const long tops[] = {0, 5};
        for (int k = 0; k < 2; k++) {
            IDataTypes->SetDTAttrs(o, &window_, nullptr, DTA_TopVert, tops[k], TAG_END);
            fill_marker();
            render(o);
            pages[in_place][k] = screen_pixels();
        }
        close(o);
    }
    for (int k = 0; k < 2; k++) {
        EXPECT_TRUE(pages[1][k] == pages[0][k]) << "page " << k;
        EXPECT_TRUE(pages[1][k] != pages[1][1 - k]);
    }
    EXPECT_EQ(pixel(BOX_LEFT + BOX_W, BOX_TOP + 60), MARKER);
    EXPECT_EQ(pixel(BOX_LEFT + 5, BOX_TOP + BOX_H - 7), MARKER);
}

TEST_F(MarkdownClass, AsynchronousLayoutBusyThenSync) {
    Object *o = open(file("a.md", headings("Part", 3)));
    ASSERT_TRUE(o);
    gpLayout msg = {GM_LAYOUT, nullptr, 1};
    IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&msg));
    for (int i = 0; i < 500 && rec_.syncs < 2; i++)
        IDOS->Delay(1);
    EXPECT_GE(rec_.syncs, 2);  // the class's own, then the layout process's
    EXPECT_EQ(rec_.busy, 0);
    EXPECT_GT(attr(o, DTA_TotalVert), 0);
    close(o);
}

// A long document: the layout process publishes the rows of the box first
// (still busy), more on the way, then the whole document, which equals a synchronous layout;
// without layout ahead only the rows of the box.
TEST_F(MarkdownClass, AsynchronousLayoutPublishesTheFirstRowsThenTheWhole) {
    std::string path = file("long.md", headings("Part", 25000));
    Object *o = open(path);
    ASSERT_TRUE(o);
    layout(o);
    const long whole = attr(o, DTA_TotalVert);
    close(o);
    ASSERT_GT(whole, 100000);

    rec_.totals.clear();
    rec_.busy = -1;
    o = open(path);
    ASSERT_TRUE(o);
    gpLayout msg = {GM_LAYOUT, nullptr, 1};
    IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&msg));
    for (int i = 0; i < 1000 && rec_.busy != 0; i++)
        IDOS->Delay(1);
    IDataTypes->RemoveDTObject(&window_, o);  // waits for the layout process
    {
        std::lock_guard<std::mutex> guard(rec_.lock);
        // The scroller grows on the way: more rows while busy, then the whole.
        ASSERT_GE(rec_.totals.size(), 3u);
        EXPECT_LT(rec_.totals.front().first, whole);
        EXPECT_EQ(rec_.totals.front().second, 1);
        for (size_t i = 0; i + 1 < rec_.totals.size(); i++)
            EXPECT_LE(rec_.totals[i].first, rec_.totals[i + 1].first);
        EXPECT_EQ(rec_.totals.back(), std::make_pair(int(whole), 0));
    }
    IDataTypes->DisposeDTObject(o);

    // A client that shows one page: that page's rows only, still busy (not the
    // document's total); the whole once something needs it.
    rec_.totals.clear();
    rec_.syncs = 0;
    o = IDataTypes->NewDTObject(path.c_str(), GA_Left, BOX_LEFT, GA_Top, BOX_TOP, GA_Width, BOX_W,
                                GA_Height, BOX_H, ICA_TARGET, target_, MDA_LayoutAhead, FALSE, TAG_END);
    ASSERT_TRUE(o);
    IDataTypes->AddDTObject(&window_, nullptr, o, -1);
    IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&msg));
    for (int i = 0; i < 1000 && rec_.syncs < 2; i++)  // the class's, then the layout process's
        IDOS->Delay(1);
    {
        std::lock_guard<std::mutex> guard(rec_.lock);
        ASSERT_EQ(rec_.totals.size(), 1u);
        EXPECT_LT(rec_.totals[0].first, 100);  // a page of 160 pixels and a few rows
        EXPECT_EQ(rec_.totals[0].second, 1);
    }
    layout(o);
    EXPECT_EQ(attr(o, DTA_TotalVert), whole);
    {
        std::lock_guard<std::mutex> guard(rec_.lock);
        EXPECT_EQ(rec_.totals.back(), std::make_pair(int(whole), 0));
    }
    close(o);
}

TEST_F(MarkdownClass, WritesTheSourceRawOnly) {
    Object *o = open(file("crlf.md", "\xEF\xBB\xBFLine one\r\nLine two\r\n"));
    ASSERT_TRUE(o);
    BPTR fh = IDOS->Open("RAM:out.md", MODE_NEWFILE);
    ASSERT_TRUE(fh);
    dtWrite raw = {DTM_WRITE, nullptr, fh, DTWM_RAW, nullptr};
    EXPECT_EQ(IDataTypes->DoDTMethodA(o, nullptr, nullptr, reinterpret_cast<Msg>(&raw)), 1u);
    dtWrite iff = {DTM_WRITE, nullptr, fh, DTWM_IFF, nullptr};
    EXPECT_EQ(IDataTypes->DoDTMethodA(o, nullptr, nullptr, reinterpret_cast<Msg>(&iff)), 0u);
    EXPECT_EQ(IDOS->IoErr(), ERROR_NOT_IMPLEMENTED);
    IDOS->Close(fh);
    std::ifstream in(root_.host("RAM:out.md"), std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, "Line one\nLine two\n");
    close(o);
}

// The row each anchor leads to, handed over through "MarkdownAnchor".
TEST_F(MarkdownClass, AnchorsHandedOverToTheViewerOfTheNamedFile) {
    std::string doc = headings("Intro", 3) + "Para <a name=\"spot\"></a> here\n\n" + headings("Tail", 12);
    std::string path = file("anchors.md", doc);
    std::string other = file("other.md", doc);
    long anchor_row = 0;  // what the object says it found
    auto top_for = [&](const std::string &var, const std::string &open_path) {
        IDOS->SetVar("MarkdownAnchor", var.c_str(), int32(var.size()), GVF_GLOBAL_ONLY);
        Object *o = open(open_path);
        EXPECT_TRUE(o);
        if (!o)
            return -1L;
        layout(o);
        long top = attr(o, DTA_TopVert);
        anchor_row = attr(o, MDA_AnchorRow);
        close(o);
        return top;
    };
    long intro = top_for(path + "\tintro", path);
    long intro1 = top_for(path + "\tintro-1", path);
    long intro2 = top_for(path + "\tintro-2", path);
    long spot = top_for(path + "\tspot", path);
    EXPECT_EQ(intro, 0);
    EXPECT_GT(intro1, intro);
    EXPECT_GT(intro2, intro1);
    EXPECT_GT(spot, intro2);
    EXPECT_EQ(anchor_row, spot);
    EXPECT_EQ(top_for(path + "\tintro-3", path), 0);  // not found: the top
    EXPECT_EQ(anchor_row, -1);
    char value[300];
    EXPECT_LT(IDOS->GetVar("MarkdownAnchor", value, sizeof value, GVF_GLOBAL_ONLY), 0);  // consumed

    // Meant for another file: stays for that file's viewer.
    EXPECT_EQ(top_for(other + "\tintro-2", path), 0);
    EXPECT_GT(IDOS->GetVar("MarkdownAnchor", value, sizeof value, GVF_GLOBAL_ONLY), 0);
    EXPECT_EQ(top_for(other + "\tintro-2", other), intro2);

    // The last heading of a long document through the layout process: its
    // page is published first (in both modes), the rest follows ahead.
    std::string long_path = file("long.md", headings("Part", 60000) + "# The end\n");
    for (int ahead : {TRUE, FALSE}) {
        SCOPED_TRACE(ahead);
        std::string var = long_path + "\tthe-end";
        IDOS->SetVar("MarkdownAnchor", var.c_str(), int32(var.size()), GVF_GLOBAL_ONLY);
        rec_.syncs = 0;
        rec_.top = -1;
        Object *o = IDataTypes->NewDTObject(long_path.c_str(), GA_Left, BOX_LEFT, GA_Top, BOX_TOP, GA_Width,
                                            BOX_W, GA_Height, BOX_H, ICA_TARGET, target_, MDA_LayoutAhead,
                                            ahead, TAG_END);
        ASSERT_TRUE(o);
        IDataTypes->AddDTObject(&window_, nullptr, o, -1);
        gpLayout msg = {GM_LAYOUT, nullptr, 1};
        IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&msg));
        for (int i = 0; i < 20000 && rec_.syncs < 2; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GT(rec_.top, 400000);  // of 420000 rows
        EXPECT_GE(attr(o, MDA_AnchorRow), rec_.top);  // the last page
        close(o);
    }
}

namespace {

struct SeenHeading {
    int level;
    std::string text, anchor;
    int row;
};

uintptr_t keep_heading(Hook *hook, APTR heading, APTR) {
    auto *h = static_cast<const mdHeading *>(heading);
    static_cast<std::vector<SeenHeading> *>(hook->h_Data)->push_back({int(h->mdh_Level), h->mdh_Text, h->mdh_Anchor, int(h->mdh_Row)});
    return 0;
}

}  // namespace

// The heading list: levels, texts as shown (not the paragraph of the same
// text), and anchor names that the anchor lookup resolves to each heading's
// row (repeats numbered as links number them).
TEST_F(MarkdownClass, HeadingsWithTheirAnchorsAndRows) {
    std::string path = file("outline.md",
                            "# Intro\n\nIntro\n\n## *Rich* `code` heading\n\n### Intro\n\n"
                            "Setext heading\n---\n\n#### Intro\n\n" + headings("Tail", 3));
    Object *o = open(path);
    ASSERT_TRUE(o);
    layout(o);
    std::vector<SeenHeading> seen;
    Hook hook = {{nullptr, nullptr}, keep_heading, nullptr, &seen};
    mdmHeadings msg = {MDM_HEADINGS, nullptr, &hook};
    EXPECT_EQ(IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&msg)), 8u);
    close(o);
    struct Want {
        int level;
        const char *text, *anchor;
    } const want[] = {
        {1, "Intro", "intro"},       {2, "Rich code heading", "rich-code-heading"},
        {3, "Intro", "intro-1"},     {2, "Setext heading", "setext-heading"},
        {4, "Intro", "intro-2"},     {1, "Tail", "tail"},
        {1, "Tail", "tail-1"},       {1, "Tail", "tail-2"},
    };
    ASSERT_EQ(seen.size(), std::size(want));
    for (size_t i = 0; i < seen.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].level, want[i].level);
        EXPECT_EQ(seen[i].text, want[i].text);
        EXPECT_EQ(seen[i].anchor, want[i].anchor);
        if (i)
            EXPECT_GT(seen[i].row, seen[i - 1].row);
        std::string var = path + "\t" + seen[i].anchor;
        IDOS->SetVar("MarkdownAnchor", var.c_str(), int32(var.size()), GVF_GLOBAL_ONLY);
        Object *again = open(path, BOX_W, 20);  // one row: the top is not held back by the end
        layout(again);
        EXPECT_EQ(attr(again, MDA_AnchorRow), seen[i].row);
        close(again);
    }
}

// A drag while another task holds the scroll values' lock: the input handler
// only tries that lock, so it never waits; the next render shows the selection.
TEST_F(MarkdownClass, PointerInputNeverWaitsForTheScrollLock) {
    Object *o = open(file("drag.md", headings("Part", 6)));
    ASSERT_TRUE(o);
    layout(o);
    fill_marker();
    render(o);
    int page_ink = inked(BOX_LEFT, BOX_TOP, BOX_W, BOX_H);

    auto *si = static_cast<DTSpecialInfo *>(reinterpret_cast<Gadget *>(o)->SpecialInfo);
    std::atomic<bool> held{false}, done{false}, timed_out{false};
    std::thread holder([&] {
        IExec->ObtainSemaphore(&si->si_Lock);
        held = true;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        timed_out = !done;
        IExec->ReleaseSemaphore(&si->si_Lock);
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    InputEvent press{}, move{};
    press.ie_Class = move.ie_Class = IECLASS_RAWMOUSE;
    press.ie_Code = SELECTDOWN;
    move.ie_Code = IECODE_NOBUTTON;
    gpInput go = {GM_GOACTIVE, nullptr, &press, nullptr, {5, 5}, nullptr};
    EXPECT_EQ(IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&go)), uintptr_t(GMR_MEACTIVE));
    gpInput drag = {GM_HANDLEINPUT, nullptr, &move, nullptr, {BOX_W - 20, BOX_H / 2}, nullptr};
    IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&drag));
    done = true;
    holder.join();
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(inked(BOX_LEFT, BOX_TOP, BOX_W, BOX_H), page_ink);  // nothing drawn meanwhile

    render(o);
    EXPECT_GT(inked(BOX_LEFT, BOX_TOP, BOX_W, BOX_H), page_ink + BOX_W);  // the selection
    gpInput up_msg = {GM_HANDLEINPUT, nullptr, &press, nullptr, {BOX_W - 20, BOX_H / 2}, nullptr};
    press.ie_Code = SELECTUP;
    IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&up_msg));
    close(o);
}

// dlopen without loading: is the class library's file still mapped?
bool library_loaded() {
    std::string path = std::string(MD_BINARY_DIR) + "/System/Classes/DataTypes/markdown.datatype";
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

TEST_F(MarkdownClass, UnloadedOnlyWhenNoObjectIsLeft) {
    std::string path = file("a.md", "# A\n");
    Object *a = open(path);
    Object *b = open(path);
    ASSERT_TRUE(a && b);
    auto *lib = static_cast<Library *>(OCLASS(a)->cl_UserData);
    ASSERT_TRUE(lib);
    EXPECT_STREQ(lib->lib_IdString, "markdown.datatype 1.3.1 (15.12.2026) Tolvek project");
    EXPECT_EQ(lib->lib_OpenCnt, 2);
    IExec->RemLibrary(lib);
    EXPECT_TRUE(library_loaded());
    close(a);
    EXPECT_TRUE(library_loaded());
    layout(b);  // the class still works
    EXPECT_GT(attr(b, DTA_TotalVert), 0);
    close(b);
    EXPECT_FALSE(library_loaded());
    // Loaded again for the next document.
    Object *c = open(path);
    ASSERT_TRUE(c);
    EXPECT_TRUE(library_loaded());
    close(c);
}

// The file run as a program does nothing and answers -1.
TEST_F(MarkdownClass, RunAsAProgramDoesNothing) {
    std::string path = std::string(MD_BINARY_DIR) + "/System/Classes/DataTypes/markdown.datatype";
    std::string out = root_.host("RAM:") + "/run.out";
    for (const char *args : {"", " RAM:a.md"}) {
        int status = std::system(("'" + path + "'" + args + " >'" + out + "' 2>&1").c_str());
        ASSERT_TRUE(WIFEXITED(status)) << args;
        EXPECT_EQ(WEXITSTATUS(status), 255) << args;
        std::ifstream in(out);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "") << args;
    }
}

TEST_F(MarkdownClass, MissingSystemLibraryFailsCleanly) {
    std::string path = file("a.md", "# A\n");
    Object *o = open(path);
    ASSERT_TRUE(o);
    IExec->RemLibrary(static_cast<Library *>(OCLASS(o)->cl_UserData));
    close(o);
    ASSERT_FALSE(library_loaded());
    host::set_library_absent("graphics.library", true);
    EXPECT_EQ(open(path), nullptr);
    EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_WRONG_TYPE);
    EXPECT_FALSE(library_loaded());
    host::set_library_absent("graphics.library", false);
    Object *again = open(path);
    EXPECT_TRUE(again);
    close(again);
}

std::string fixture_bytes(const std::string &name) {
    std::ifstream in(std::string(MD_FIXTURES) + "/pictures/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

uintptr_t count_pictures(Hook *, APTR document, APTR) {
    return static_cast<const Document *>(document)->image_count + 1;
}

TEST_F(MarkdownClass, WebPictureAppearsAfterRelayout) {
    root_.write("ENV:DataTypes/markdown.prefs", "WEBIMAGES=1\nTTF=0\n");
    HttpServer server;
    std::string body = fixture_bytes("rgb.png");
    ASSERT_FALSE(body.empty());
    server.set_reply(TestReply("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body));
    Object *o = open(file("web.md", "Before\n\n![w](" + server.url("/w.png") + ")\n"));
    ASSERT_TRUE(o);
    Hook hook = {{nullptr, nullptr}, count_pictures, nullptr, nullptr};
    mdmViewDocument view = {MDM_VIEWDOCUMENT, nullptr, &hook};
    auto pictures = [&] {
        return long(IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&view))) - 1;
    };
    layout(o);
    int syncs = rec_.syncs;
    for (int i = 0; i < 1000 && attr(o, MDA_Downloading); i++)
        IDOS->Delay(1);
    EXPECT_EQ(attr(o, MDA_Downloading), 0);
    EXPECT_GT(rec_.syncs, syncs);  // MDM_RELAYOUT published the values again
    EXPECT_EQ(pictures(), 1);
    close(o);
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(MarkdownClass, DisposalStopsARunningDownload) {
    root_.write("ENV:DataTypes/markdown.prefs", "WEBIMAGES=1\nTTF=0\n");
    HttpServer server;
    TestReply slow("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: 100000\r\n\r\n\x89PNG");
    slow.hang = true;
    server.set_reply(slow);
    Object *o = open(file("web.md", "![w](" + server.url("/slow.png") + ")\n"));
    ASSERT_TRUE(o);
    layout(o);
    for (int i = 0; i < 500 && server.connections() == 0; i++)
        IDOS->Delay(1);
    auto start = std::chrono::steady_clock::now();
    close(o);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);  // one network wait is 20 s: the download was interrupted
    std::string folder = root_.host("T:MarkdownImages");
    std::string listing = run_command("ls -A '" + folder + "' 2>/dev/null").out;
    EXPECT_EQ(listing.find(".part"), std::string::npos) << listing;
}

}  // namespace

// ---- Search triggers ----------------------------------------------------------------------

namespace {

// Sends a search trigger as a client's menu does (string data when text is given).
uintptr_t trigger(Object *o, Window *w, uint32 function, const char *text = nullptr) {
    dtTrigger msg = {DTM_TRIGGER, nullptr, function | (text ? STMD_STRPTR : STMD_VOID),
                     const_cast<char *>(text)};
    return IDataTypes->DoDTMethodA(o, w, nullptr, reinterpret_cast<Msg>(&msg));
}

// Waits (at most 10 s) until no search process runs.
void wait_search_done() {
    for (int i = 0; i < 1000 && IExec->FindTask("markdown.datatype search"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(IExec->FindTask("markdown.datatype search"), nullptr);
}

}  // namespace

TEST_F(MarkdownClass, SearchTriggersAskFindWrapAndReportMisses) {
    Object *o = open(file("search.md", headings("Part", 12) + "first needle\n\n" + headings("More", 12) +
                                           "second NEEDLE\n\n" + headings("End", 4)));
    ASSERT_TRUE(o);
    layout(o);
    long visible = attr(o, DTA_VisibleVert);
    host::clear_recorded_string_requests();
    host::clear_recorded_requesters();

    // Search...: the requester asks; the first hit comes into the upper third.
    host::script_string_answers({{1, "needle"}});
    EXPECT_EQ(trigger(o, &window_, STM_SEARCH), 1u);
    wait_search_done();
    std::vector<host::StringRequestRecord> asked = host::recorded_string_requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Search");
    EXPECT_EQ(asked[0].body, "Search for:");
    EXPECT_EQ(asked[0].initial, "");
    long first = attr(o, DTA_TopVert);
    EXPECT_GT(first, 0);

    // Search next: no requester, the second hit (any case); again: wraps to the first.
    EXPECT_EQ(trigger(o, &window_, STM_SEARCH_NEXT), 1u);
    wait_search_done();
    long second = attr(o, DTA_TopVert);
    EXPECT_GT(second, first + visible / 3);
    EXPECT_EQ(trigger(o, &window_, STM_SEARCH_NEXT), 1u);
    wait_search_done();
    EXPECT_EQ(attr(o, DTA_TopVert), first);
    EXPECT_EQ(trigger(o, &window_, STM_SEARCH_PREV), 1u);
    wait_search_done();
    EXPECT_EQ(attr(o, DTA_TopVert), second);
    EXPECT_EQ(host::recorded_string_requests().size(), 1u);

    // Search... again offers the current text; a cancel searches nothing.
    host::script_string_answers({{0, ""}});
    trigger(o, &window_, STM_SEARCH);
    wait_search_done();
    asked = host::recorded_string_requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].initial, "needle");
    EXPECT_EQ(attr(o, DTA_TopVert), second);
    EXPECT_TRUE(host::recorded_requesters().empty());

    // String data searches without the requester; a miss says so and stays.
    trigger(o, &window_, STM_SEARCH_NEXT, "absent words");
    wait_search_done();
    std::vector<host::RequesterRecord> shown = host::recorded_requesters();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Search");
    EXPECT_EQ(shown[0].text, "\"absent words\" was not found.");
    EXPECT_EQ(attr(o, DTA_TopVert), second);
    EXPECT_EQ(host::recorded_string_requests().size(), 2u);

    // A text of 300 bytes is not taken: the last one stays and is searched.
    std::string huge(300, 'n');
    host::clear_recorded_requesters();
    trigger(o, &window_, STM_SEARCH_NEXT, huge.c_str());
    wait_search_done();
    shown = host::recorded_requesters();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "\"absent words\" was not found.");

    // Without a window the trigger does nothing; other functions go to the superclass.
    IDataTypes->RemoveDTObject(&window_, o);
    EXPECT_EQ(trigger(o, nullptr, STM_SEARCH), 1u);
    EXPECT_EQ(IExec->FindTask("markdown.datatype search"), nullptr);
    IDataTypes->DisposeDTObject(o);
    EXPECT_EQ(host::recorded_string_requests().size(), 2u);
}

TEST_F(MarkdownClass, SearchInAnEmptyDocumentReportsAMiss) {
    Object *o = open(file("empty.md", ""));
    ASSERT_TRUE(o);
    layout(o);
    host::clear_recorded_requesters();
    trigger(o, &window_, STM_SEARCH, "x");
    wait_search_done();
    std::vector<host::RequesterRecord> shown = host::recorded_requesters();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "\"x\" was not found.");
    close(o);
}

// A search goes on through the rest as it is laid out: it finds the last
// line and the scroller knows the whole document; removing the object while
// the rest is laid out stops the layout process.
TEST_F(MarkdownClass, SearchesAndRemovalDuringTheRestOfTheLayout) {
    std::string path = file("rest.md", headings("Part", 6000) + "final needle\n");
    Object *o = open(path);
    ASSERT_TRUE(o);
    gpLayout msg = {GM_LAYOUT, nullptr, 1};
    IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&msg));
    for (int i = 0; i < 1000 && rec_.syncs < 1; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(trigger(o, &window_, STM_SEARCH_NEXT, "needle"), 1u);
    wait_search_done();
    long total = attr(o, DTA_TotalVert), visible = attr(o, DTA_VisibleVert);
    EXPECT_GT(total, 20000);
    EXPECT_EQ(attr(o, DTA_TopVert), total - visible);
    close(o);

    // Removed at once: the layout process ends without the whole layout.
    o = open(path);
    ASSERT_TRUE(o);
    IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&msg));
    close(o);
}

// ---- Pointer input while the rest is laid out ------------------------------------------

namespace {

// One pointer event to the object as the input handler sends it.
uintptr_t pointer(Object *o, Window *w, uint32 method, uint16 code, int x, int y) {
    InputEvent ev{};
    ev.ie_Class = IECLASS_RAWMOUSE;
    ev.ie_Code = code;
    gpInput msg = {method, nullptr, &ev, nullptr, {int16(x), int16(y)}, nullptr};
    return IDataTypes->DoDTMethodA(o, w, nullptr, reinterpret_cast<Msg>(&msg));
}

// A release as the input handler delivers it: while the object stays active
// (its hit test waits for the layout's current step) timer ticks follow.
uintptr_t release(Object *o, Window *w, int x, int y) {
    uintptr_t result = pointer(o, w, GM_HANDLEINPUT, SELECTUP, x, y);
    for (int i = 0; i < 100 && result == GMR_MEACTIVE; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        InputEvent tick{};
        tick.ie_Class = IECLASS_TIMER;
        gpInput msg = {GM_HANDLEINPUT, nullptr, &tick, nullptr, {int16(x), int16(y)}, nullptr};
        result = IDataTypes->DoDTMethodA(o, w, nullptr, reinterpret_cast<Msg>(&msg));
    }
    return result;
}

uintptr_t selection_length(Hook *, APTR, APTR length) { return *static_cast<uint32 *>(length); }

// A document whose rest takes the worker a while: a link to its last heading first.
std::string long_document() {
    return "[to the end](#the-end) early needle\n\n" + headings("Part", 150000) + "# The end\n\nfinal needle\n";
}

}  // namespace

// Nothing on the input handler waits for the rest: a click on a link to the
// last heading answers at once and is followed when the layout gets there, a
// drag selects at once; a search finds what is laid out, or goes on through
// the rest, forward and backward (round through the end).
TEST_F(MarkdownClass, PointerAndSearchDuringTheRestOfTheLayout) {
    std::string path = file("jump.md", long_document());
    gpLayout msg = {GM_LAYOUT, nullptr, 1};
    auto open_laid_out = [&] {
        rec_.syncs = 0;
        rec_.busy = -1;
        Object *o = open(path);
        IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&msg));
        for (int i = 0; i < 5000 && rec_.syncs < 1; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        render(o);
        return o;
    };
    auto wait_whole = [&] {
        for (int i = 0; i < 20000 && rec_.busy != 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(rec_.busy, 0);
    };

    Object *o = open_laid_out();
    ASSERT_TRUE(o);
    EXPECT_EQ(pointer(o, &window_, GM_GOACTIVE, SELECTDOWN, 10, 5), uintptr_t(GMR_MEACTIVE));
    EXPECT_EQ(release(o, &window_, 10, 5), uintptr_t(GMR_NOREUSE));
    EXPECT_EQ(rec_.busy, 1);  // answered before the rest was there
    EXPECT_EQ(attr(o, DTA_TopVert), 0);
    wait_whole();
    long total = attr(o, DTA_TotalVert), visible = attr(o, DTA_VisibleVert);
    EXPECT_GT(total, 600000);
    EXPECT_EQ(attr(o, DTA_TopVert), total - visible);
    close(o);

    o = open_laid_out();
    pointer(o, &window_, GM_GOACTIVE, SELECTDOWN, 5, 5);
    pointer(o, &window_, GM_HANDLEINPUT, IECODE_NOBUTTON, BOX_W - 20, BOX_H / 2);
    EXPECT_EQ(release(o, &window_, BOX_W - 20, BOX_H / 2), uintptr_t(GMR_NOREUSE));
    EXPECT_EQ(rec_.busy, 1);
    Hook length_hook = {{nullptr, nullptr}, selection_length, nullptr, nullptr};
    mdmSelectedText text = {MDM_SELECTEDTEXT, nullptr, &length_hook};
    EXPECT_GT(IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&text)), 10u);

    // Forward from the top: the early needle, before the rest is there.
    EXPECT_EQ(trigger(o, &window_, STM_SEARCH, "early NEEDLE"), 1u);
    wait_search_done();
    EXPECT_EQ(rec_.busy, 1);
    EXPECT_EQ(attr(o, DTA_TopVert), 0);
    // Backward from the top: round through the end to the final needle.
    EXPECT_EQ(trigger(o, &window_, STM_SEARCH_PREV, "final needle"), 1u);
    wait_search_done();
    EXPECT_EQ(attr(o, DTA_TopVert), attr(o, DTA_TotalVert) - visible);
    close(o);

    // Forward past everything laid out: found as the rest arrives.
    o = open_laid_out();
    EXPECT_EQ(trigger(o, &window_, STM_SEARCH, "final needle"), 1u);
    wait_search_done();
    EXPECT_EQ(attr(o, DTA_TopVert), attr(o, DTA_TotalVert) - visible);
    close(o);

    // Select all answers at once; the whole is selected once laid out, and
    // the client is told to redraw.
    o = open_laid_out();
    int syncs = rec_.syncs;
    dtGeneral all = {MDM_SELECTALL, nullptr};
    EXPECT_EQ(IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&all)), 1u);
    EXPECT_EQ(rec_.busy, 1);
    wait_whole();
    uintptr_t selected = 0;
    for (int i = 0; i < 5000 && rec_.syncs < syncs + 2; i++)  // the layout's and the selection's
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    selected = IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&text));
    EXPECT_GT(selected, 150000u * 30);
    close(o);
}

// Clearing the selection and a search hit on the page only invert the
// highlight (what else the window shows stays).
TEST_F(MarkdownClass, ClearingAndSearchHitsOnlyInvertTheHighlight) {
    Object *o = open(file("marks.md", headings("Part", 1) + "A line with a needle\n"));
    ASSERT_TRUE(o);
    layout(o);
    fill_marker();
    render(o);
    const int page_ink = inked(BOX_LEFT, BOX_TOP, BOX_W, BOX_H);
    pointer(o, &window_, GM_GOACTIVE, SELECTDOWN, 5, 5);
    pointer(o, &window_, GM_HANDLEINPUT, IECODE_NOBUTTON, BOX_W - 20, 30);
    pointer(o, &window_, GM_HANDLEINPUT, SELECTUP, BOX_W - 20, 30);
    EXPECT_GT(inked(BOX_LEFT, BOX_TOP, BOX_W, BOX_H), page_ink + BOX_W);

    // Something else in the window: a repaint would cover it.
    const int MARK = 6;
    uint8 rgb[3] = {uint8(MARKER >> 16), uint8(MARKER >> 8), uint8(MARKER)};
    for (int y = 0; y < MARK; y++)
        for (int x = 0; x < MARK; x++)
            IGraphics->WritePixelArray(rgb, 0, 0, 3, PIXF_R8G8B8, &screen_->RastPort,
                                       BOX_LEFT + BOX_W - MARK + x, BOX_TOP + BOX_H - MARK + y, 1, 1);
    dtGeneral clear = {DTM_CLEARSELECTED, nullptr};
    EXPECT_EQ(IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&clear)), 1u);
    EXPECT_EQ(inked(BOX_LEFT, BOX_TOP, BOX_W, BOX_H), page_ink + MARK * MARK);
    EXPECT_EQ(trigger(o, &window_, STM_SEARCH, "needle"), 1u);
    wait_search_done();
    EXPECT_GT(inked(BOX_LEFT, BOX_TOP, BOX_W, BOX_H), page_ink + MARK * MARK + 20);
    EXPECT_EQ(pixel(BOX_LEFT + BOX_W - 1, BOX_TOP + BOX_H - 1), MARKER);
    close(o);
}

// Disposal with a drag in progress in each phase of the layout: before the
// first rows, with the first rows, with more on the way, and complete; and a
// new layout at another width while the rest of the old one is laid out.
TEST_F(MarkdownClass, DisposalAndRelayoutDuringTheRestOfTheLayout) {
    std::string path = file("phases.md", long_document());
    gpLayout msg = {GM_LAYOUT, nullptr, 1};
    const size_t phases[] = {0, 1, 2, 99};  // publications seen before the drag and the disposal
    for (size_t seen : phases) {
        SCOPED_TRACE(seen);
        {
            std::lock_guard<std::mutex> guard(rec_.lock);
            rec_.totals.clear();
        }
        rec_.busy = -1;
        Object *o = open(path);
        ASSERT_TRUE(o);
        IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&msg));
        for (int i = 0; i < 20000; i++) {
            {
                std::lock_guard<std::mutex> guard(rec_.lock);
                if (rec_.totals.size() >= seen || (!rec_.totals.empty() && rec_.totals.back().second == 0))
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pointer(o, &window_, GM_GOACTIVE, SELECTDOWN, 5, 5);
        pointer(o, &window_, GM_HANDLEINPUT, IECODE_NOBUTTON, BOX_W - 20, BOX_H / 2);
        close(o);
    }

    rec_.busy = -1;
    Object *o = open(path);
    IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&msg));
    for (int i = 0; i < 5000 && rec_.busy != 1; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    IIntuition->SetAttrs(o, GA_Width, BOX_W - 60, TAG_END);
    IDataTypes->DoDTMethodA(o, &window_, nullptr, reinterpret_cast<Msg>(&msg));
    for (int i = 0; i < 20000 && rec_.busy != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(rec_.busy, 0);
    long narrow = attr(o, DTA_TotalVert);
    layout(o);  // the same width laid out whole: nothing changes
    EXPECT_EQ(attr(o, DTA_TotalVert), narrow);
    close(o);
}
