// datatypesclass: shared attributes and the special-info record, the display
// box, window tracking and the asynchronous layout on its own process.
#include "datatypes/datatypes.h"
#include "host/host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// The layout process writes these in sub_dispatch and the test's own task reads them afterwards,
// so they are atomic.
std::atomic<Task *> layout_task{nullptr};
std::atomic<Window *> layout_window{nullptr};
std::atomic<int> layouts{0};

// A class starts with its dispatcher hook, which is why the hook pointer can be cast back to the
// class. DTM_ASYNCLAYOUT is answered here and does not reach the superclass; everything else does.
uintptr_t sub_dispatch(Hook *hook, APTR object, APTR message) {
    auto *cl = reinterpret_cast<IClass *>(hook);
    auto *msg = static_cast<Msg>(message);
    if (msg->MethodID == DTM_ASYNCLAYOUT) {
        layout_task = IExec->FindTask(nullptr);
        GadgetInfo *gi = reinterpret_cast<gpLayout *>(msg)->gpl_GInfo;
        layout_window = gi ? gi->gi_Window : nullptr;
        IDOS->Delay(2);  // disposal must wait for this
        // Counted after the delay, so a caller that finds the new count as soon as removal or
        // disposal returns knows that the call waited.
        layouts++;
        return 1;
    }
    if (msg->MethodID == GM_LAYOUT) {
        // The superclass handles GM_LAYOUT before the process is started, and the two answers are
        // added; the test expects a sum of 1.
        uintptr_t r = DoSuperMethodA(cl, static_cast<Object *>(object), msg);
        return r + IDataTypes->DoAsyncLayout(static_cast<Object *>(object), reinterpret_cast<gpLayout *>(msg));
    }
    return DoSuperMethodA(cl, static_cast<Object *>(object), msg);
}

// Copies of the tags from OM_UPDATE messages, in order of arrival; the sync count below relies on
// neighbouring entries.
std::vector<TagItem> notes;
uintptr_t listener(Hook *hook, APTR object, APTR message) {
    auto *msg = static_cast<Msg>(message);
    if (msg->MethodID == OM_UPDATE)
        for (TagItem *t = reinterpret_cast<opUpdate *>(msg)->opu_AttrList; t->ti_Tag != TAG_END; t++)
            notes.push_back(*t);
    return DoSuperMethodA(reinterpret_cast<IClass *>(hook), static_cast<Object *>(object), msg);
}

class DTClass : public ::testing::Test {
protected:
    IClass *sub = nullptr, *lc = nullptr;
    Object *target = nullptr;
    void SetUp() override {
        // A private class without a public name, so it is reached by pointer only. MakeClass
        // leaves the dispatcher to the caller, so it must be set before the first object is made.
        sub = IIntuition->MakeClass(nullptr, DATATYPESCLASS, nullptr, 16, 0);
        ASSERT_NE(sub, nullptr);
        sub->cl_Dispatcher.h_Entry = sub_dispatch;
        lc = IIntuition->MakeClass(nullptr, "rootclass", nullptr, 0, 0);
        lc->cl_Dispatcher.h_Entry = listener;
        target = IIntuition->NewObject(lc, nullptr, TAG_END);
    }
    // FreeClass refuses while a class still has objects, so the target goes first, and a TRUE for
    // sub also shows that the test disposed of its own objects.
    void TearDown() override {
        IIntuition->DisposeObject(target);
        EXPECT_TRUE(IIntuition->FreeClass(lc));
        EXPECT_TRUE(IIntuition->FreeClass(sub));
    }
};

TEST_F(DTClass, AttributesSpecialInfoAndDomain) {
    Object *o = IIntuition->NewObject(sub, nullptr, DTA_SourceType, DTST_RAM, GA_Left, 3, GA_Top, 4, GA_Width,
                                      300, GA_Height, 200, DTA_ObjName, "doc", TAG_END);
    ASSERT_NE(o, nullptr);
    auto *si = static_cast<DTSpecialInfo *>(reinterpret_cast<Gadget *>(o)->SpecialInfo);
    ASSERT_NE(si, nullptr);
    IDataTypes->SetDTAttrs(o, nullptr, nullptr, DTA_TopVert, 12, DTA_TotalVert, 99, TAG_END);
    EXPECT_EQ(si->si_TopVert, 12);
    EXPECT_EQ(si->si_TotVert, 99);
    uintptr_t top = 0, box = 0, name = 0, source = 0;
    // Five attributes are asked for but TAG_USER + 5 is unknown, so the count is 4. The unknown
    // one shares the variable top, which must still hold 12 afterwards.
    EXPECT_EQ(IDataTypes->GetDTAttrs(o, DTA_TopVert, &top, DTA_Domain, &box, DTA_ObjName, &name, DTA_SourceType,
                                     &source, TAG_USER + 5, &top, TAG_END),
              4u);
    EXPECT_EQ(top, 12u);
    auto *b = reinterpret_cast<IBox *>(box);
    EXPECT_EQ(b->Left, 3);
    EXPECT_EQ(b->Width, 300);
    EXPECT_EQ(b->Height, 200);
    EXPECT_STREQ(reinterpret_cast<const char *>(name), "doc");
    EXPECT_EQ(source, uintptr_t(DTST_RAM));
    // The lock is a real semaphore: another holder blocks an attempt here.
    EXPECT_TRUE(IExec->AttemptSemaphore(&si->si_Lock));
    IExec->ReleaseSemaphore(&si->si_Lock);
    ASSERT_NE(IDataTypes->GetDTMethods(o), nullptr);
    IDataTypes->DisposeDTObject(o);
}

TEST_F(DTClass, AsyncLayoutRunsOnItsOwnProcessAndNotifies) {
    Object *o = IIntuition->NewObject(sub, nullptr, DTA_SourceType, DTST_RAM, GA_ID, 7, GA_Width, 100, GA_Height,
                                      50, ICA_TARGET, target, TAG_END);
    ASSERT_NE(o, nullptr);
    RastPort rp;
    IGraphics->InitRastPort(&rp);
    Window win{};
    win.RPort = &rp;
    win.Width = 120;
    win.Height = 80;
    // Position -1 appends; the window has no gadgets yet, so the object lands at 0.
    EXPECT_EQ(IDataTypes->AddDTObject(&win, nullptr, o, -1), 0);
    notes.clear();
    layouts = 0;
    // The second request follows at once, while the first layout may still be in its delay; it
    // must not be lost, hence the count of 2 below.
    for (int round = 0; round < 2; round++) {
        gpLayout lm = {GM_LAYOUT, nullptr, 1};
        EXPECT_EQ(IDataTypes->DoDTMethodA(o, &win, nullptr, reinterpret_cast<Msg>(&lm)), 1u);
    }
    IDataTypes->RemoveDTObject(&win, o);  // waits for the running layout
    EXPECT_EQ(layouts.load(), 2);
    EXPECT_NE(layout_task.load(), IExec->FindTask(nullptr));
    EXPECT_EQ(layout_window.load(), &win);
    // Starts at 1 so that the 0 must come from the attribute itself.
    uintptr_t proc = 1;
    IDataTypes->GetDTAttrs(o, DTA_LayoutProc, &proc, TAG_END);
    EXPECT_EQ(proc, 0u);
    auto *si = static_cast<DTSpecialInfo *>(reinterpret_cast<Gadget *>(o)->SpecialInfo);
    EXPECT_EQ(si->si_Flags & (DTSIF_LAYOUT | DTSIF_LAYOUTPROC), 0u);
    // Each layout ends with GA_ID and DTA_Sync reaching the client.
    int syncs = 0;
    // Written as i + 1 < size because size() - 1 would wrap around on an empty list.
    for (size_t i = 0; i + 1 < notes.size(); i++)
        if (notes[i].ti_Tag == GA_ID && notes[i].ti_Data == 7 && notes[i + 1].ti_Tag == DTA_Sync &&
            notes[i + 1].ti_Data == TRUE)
            syncs++;
    EXPECT_EQ(syncs, 2);

    // Disposal right after a start waits for the layout too.
    gpLayout lm = {GM_LAYOUT, nullptr, 0};
    IDataTypes->DoDTMethodA(o, &win, nullptr, reinterpret_cast<Msg>(&lm));
    // The counter was not reset: it goes from 2 to 3 only once the delay is over.
    IDataTypes->DisposeDTObject(o);
    EXPECT_EQ(layouts.load(), 3);
}

}  // namespace
