// The object system: class chains and instance data, superclass calls,
// attributes, notification, FreeClass while objects live, gadget contexts,
// double clicks and scripted requesters.
#include "host/host.h"
#include "intuition/intuition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tags from TAG_USER upwards are free for private use, so these cannot be mistaken for control
// tags such as TAG_MORE.
#define ATTR_VALUE (TAG_USER + 1)
#define ATTR_OTHER (TAG_USER + 2)
#define MTH_TRACE 0x7001

// Order in which the dispatchers saw MTH_TRACE. Both classes write to it, so it is cleared before
// each test that uses the fixture.
std::vector<std::string> trace;

// Instance data of class A. The marker is written in OM_NEW alone, so finding it proves that A's
// part of a new object was set up.
struct AData {
    uintptr_t value;
    uint32 marker;
};
// Instance data of class B, kept apart from A's data in the same object.
struct BData {
    uintptr_t other;
};

// Built anew for each test by the fixture. The dispatchers do not read these; they take their
// class from the hook they are called with.
IClass *class_a, *class_b;

// The hook is the first member of the class, so the hook pointer is also the class pointer.
// Superclass calls must use this class and not the object's own: for an object of class B, the
// superclass of its own class is A again, and the call would never end.
uintptr_t a_dispatch(Hook *hook, APTR object, APTR message) {
    auto *cl = reinterpret_cast<IClass *>(hook);
    auto *o = static_cast<Object *>(object);
    auto *msg = static_cast<Msg>(message);
    switch (msg->MethodID) {
    case OM_NEW: {
        // The superclass goes first because the object does not exist yet; its result is the new
        // object. If it is zero, there is no instance data to fill and the zero is passed on.
        uintptr_t r = DoSuperMethodA(cl, o, msg);
        if (r) {
            auto *d = static_cast<AData *>(INST_DATA(cl, reinterpret_cast<Object *>(r)));
            d->marker = 0xA;
            d->value = 0;
            // A plain walk up to TAG_END that does not follow control tags, so the tests pass flat
            // lists. If the tag appears twice, the last value wins.
            for (TagItem *t = reinterpret_cast<opSet *>(msg)->ops_AttrList; t && t->ti_Tag != TAG_END; t++)
                if (t->ti_Tag == ATTR_VALUE)
                    d->value = t->ti_Data;
        }
        return r;
    }
    case OM_SET: {
        auto *d = static_cast<AData *>(INST_DATA(cl, o));
        uintptr_t n = 0;
        for (TagItem *t = reinterpret_cast<opSet *>(msg)->ops_AttrList; t && t->ti_Tag != TAG_END; t++)
            if (t->ti_Tag == ATTR_VALUE) {
                d->value = t->ti_Data;
                n++;
            }
        // The result counts the attributes taken here plus those taken further up, so SetAttrs
        // with one known tag returns 1.
        return n + DoSuperMethodA(cl, o, msg);
    }
    case OM_GET: {
        auto *g = reinterpret_cast<opGet *>(msg);
        // A known attribute is answered here with 1. Others go up the chain, where an attribute
        // that no class knows ends as 0.
        if (g->opg_AttrID == ATTR_VALUE) {
            *g->opg_Storage = static_cast<AData *>(INST_DATA(cl, o))->value;
            return 1;
        }
        return DoSuperMethodA(cl, o, msg);
    }
    case MTH_TRACE:
        // Ends the chain without calling further up. The 10 is the base to which B adds its own 1.
        trace.push_back("A");
        return 10;
    default:
        return DoSuperMethodA(cl, o, msg);
    }
}

// Handles just what B adds. OM_SET is not among the cases, so it passes through the default branch
// to A, which stores the value.
uintptr_t b_dispatch(Hook *hook, APTR object, APTR message) {
    auto *cl = reinterpret_cast<IClass *>(hook);
    auto *o = static_cast<Object *>(object);
    auto *msg = static_cast<Msg>(message);
    switch (msg->MethodID) {
    case OM_NEW: {
        // A has finished its own OM_NEW when this returns, so B fills its data in an object whose
        // A part is complete.
        uintptr_t r = DoSuperMethodA(cl, o, msg);
        if (r)
            static_cast<BData *>(INST_DATA(cl, reinterpret_cast<Object *>(r)))->other = 77;
        return r;
    }
    case OM_GET: {
        auto *g = reinterpret_cast<opGet *>(msg);
        if (g->opg_AttrID == ATTR_OTHER) {
            *g->opg_Storage = static_cast<BData *>(INST_DATA(cl, o))->other;
            return 1;
        }
        return DoSuperMethodA(cl, o, msg);
    }
    case MTH_TRACE: {
        // Recorded before the superclass call, so the trace reads B, A. The result is 10 from A
        // plus 1, which makes 11.
        trace.push_back("B");
        return DoSuperMethodA(cl, o, msg) + 1;
    }
    default:
        return DoSuperMethodA(cl, o, msg);
    }
}

// Builds a public class A and a private class B on top of it. Tests must dispose of their objects,
// or the FreeClass calls in TearDown fail.
class Boopsi : public ::testing::Test {
protected:
    void SetUp() override {
        trace.clear();
        class_a = IIntuition->MakeClass("test_a.class", "rootclass", nullptr, sizeof(AData), 0);
        ASSERT_NE(class_a, nullptr);
        // Set before AddClass, so nobody can find the class by name while its dispatcher is still
        // missing.
        class_a->cl_Dispatcher.h_Entry = a_dispatch;
        IIntuition->AddClass(class_a);
        // With no name of its own and the superclass given by pointer, this class can be reached
        // through class_b alone.
        class_b = IIntuition->MakeClass(nullptr, nullptr, class_a, sizeof(BData), 0);
        ASSERT_NE(class_b, nullptr);
        class_b->cl_Dispatcher.h_Entry = b_dispatch;
    }
    // The subclass has to go first, since a class with a living subclass refuses to be freed.
    void TearDown() override {
        EXPECT_TRUE(IIntuition->FreeClass(class_b));
        EXPECT_TRUE(IIntuition->FreeClass(class_a));
    }
};

TEST_F(Boopsi, SubclassKeepsItsOwnInstanceDataAndCallsUpTheChain) {
    // B does not look at ATTR_VALUE, so the 5 gets into A's data through B's superclass call.
    Object *o = IIntuition->NewObject(class_b, nullptr, ATTR_VALUE, 5, TAG_END);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(OCLASS(o), class_b);
    // B's data must begin behind all of A's, or one class would overwrite the other's fields.
    EXPECT_GE(class_b->cl_InstOffset, class_a->cl_InstOffset + sizeof(AData));
    auto *a = static_cast<AData *>(INST_DATA(class_a, o));
    EXPECT_EQ(a->marker, 0xAu);
    uintptr_t v = 0;
    EXPECT_EQ(IIntuition->GetAttr(ATTR_VALUE, o, &v), 1u);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(IIntuition->GetAttr(ATTR_OTHER, o, &v), 1u);
    EXPECT_EQ(v, 77u);
    EXPECT_EQ(IIntuition->GetAttr(TAG_USER + 99, o, &v), 0u);

    EXPECT_EQ(IIntuition->SetAttrs(o, ATTR_VALUE, 9, TAG_END), 1u);
    IIntuition->GetAttr(ATTR_VALUE, o, &v);
    EXPECT_EQ(v, 9u);

    EXPECT_EQ(DoMethod(o, MTH_TRACE), 11u);
    EXPECT_EQ(trace, (std::vector<std::string>{"B", "A"}));
    trace.clear();
    EXPECT_EQ(CoerceMethod(class_a, o, MTH_TRACE), 10u);  // skips B
    EXPECT_EQ(trace, (std::vector<std::string>{"A"}));
    IIntuition->DisposeObject(o);
}

// FreeClass refuses while objects or subclasses exist, and a refused call must leave the class
// working. The test shows this by creating another object after two refusals.
TEST_F(Boopsi, PublicNamesAndFreeClassWhileInUse) {
    Object *o = IIntuition->NewObject(nullptr, "test_a.class", ATTR_VALUE, 3, TAG_END);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(IIntuition->NewObject(nullptr, "no such.class", TAG_END), nullptr);
    // A second class cannot take a public name in use.
    IClass *dup = IIntuition->MakeClass("test_a.class", "rootclass", nullptr, 0, 0);
    ASSERT_NE(dup, nullptr);
    IIntuition->AddClass(dup);
    // The flag tells whether the class is in the public list. It stays clear here, yet the
    // duplicate is a valid private class and can be freed.
    EXPECT_EQ(dup->cl_Flags & CLF_INLIST, 0u);
    EXPECT_TRUE(IIntuition->FreeClass(dup));

    EXPECT_FALSE(IIntuition->FreeClass(class_a));  // an object and a subclass
    IIntuition->DisposeObject(o);
    EXPECT_FALSE(IIntuition->FreeClass(class_a));  // still the subclass
    Object *b = IIntuition->NewObject(class_b, nullptr, TAG_END);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(IIntuition->FreeClass(class_b));
    IIntuition->DisposeObject(b);
    // RemoveClass takes the name back.
    IIntuition->RemoveClass(class_a);
    EXPECT_EQ(IIntuition->NewObject(nullptr, "test_a.class", TAG_END), nullptr);
}

TEST_F(Boopsi, OutOfMemoryCreatesNothing) {
    long before = host::live_allocations();
    host::fail_allocation_after(1);
    EXPECT_EQ(IIntuition->NewObject(class_b, nullptr, TAG_END), nullptr);
    host::fail_allocation_after(0);
    EXPECT_EQ(host::live_allocations(), before);
    // A failed creation must not be counted, because FreeClass would then refuse the class in
    // TearDown.
    EXPECT_EQ(class_b->cl_ObjectCount, 0u);
}

// A listener that records the OM_UPDATE it gets.
std::vector<TagItem> updates;
GadgetInfo *update_ginfo;

// Copies the tag items and keeps the context pointer, so the test can look at them after the
// notification is over. The walk expects a flat list, which the sender has to provide.
uintptr_t listener_dispatch(Hook *hook, APTR object, APTR message) {
    auto *msg = static_cast<Msg>(message);
    if (msg->MethodID == OM_UPDATE) {
        auto *u = reinterpret_cast<opUpdate *>(msg);
        for (TagItem *t = u->opu_AttrList; t->ti_Tag != TAG_END; t++)
            updates.push_back(*t);
        update_ginfo = u->opu_GInfo;
        return 1;
    }
    return DoSuperMethodA(reinterpret_cast<IClass *>(hook), static_cast<Object *>(object), msg);
}

TEST(Gadgets, NotifyReachesTheTargetWithMappedTags) {
    IClass *lc = IIntuition->MakeClass(nullptr, "rootclass", nullptr, 0, 0);
    ASSERT_NE(lc, nullptr);
    lc->cl_Dispatcher.h_Entry = listener_dispatch;
    Object *listener = IIntuition->NewObject(lc, nullptr, TAG_END);
    // Each pair holds the tag to replace and, as its data, the tag to use instead.
    TagItem map[] = {{ATTR_VALUE, ATTR_OTHER}, {TAG_END, 0}};
    Object *g = IIntuition->NewObject(nullptr, "gadgetclass", GA_ID, 42, GA_Left, 10, GA_Width, 100,
                                      ICA_TARGET, listener, ICA_MAP, map, TAG_END);
    ASSERT_NE(g, nullptr);
    auto *gad = reinterpret_cast<Gadget *>(g);
    EXPECT_EQ(gad->GadgetID, 42);
    EXPECT_EQ(gad->LeftEdge, 10);
    EXPECT_EQ(gad->Width, 100);

    updates.clear();
    TagItem more[] = {{ATTR_OTHER + 5, 6}, {TAG_END, 0}};
    // Four entries arrive as three: TAG_IGNORE is dropped, TAG_MORE is replaced by the item it
    // points to, and ATTR_VALUE is renamed while its 7 stays.
    TagItem tags[] = {{GA_ID, 42}, {TAG_IGNORE, 0}, {ATTR_VALUE, 7}, {TAG_MORE, reinterpret_cast<uintptr_t>(more)}};
    GadgetInfo gi{};
    DoMethod(g, OM_NOTIFY, tags, &gi, 0);
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[0].ti_Tag, GA_ID);
    EXPECT_EQ(updates[1].ti_Tag, static_cast<Tag>(ATTR_OTHER));  // renamed by the map
    EXPECT_EQ(updates[1].ti_Data, 7u);
    EXPECT_EQ(updates[2].ti_Tag, static_cast<Tag>(ATTR_OTHER + 5));
    EXPECT_EQ(update_ginfo, &gi);

    // The gadget goes before the listener it notifies, so its target is valid for as long as the
    // gadget lives.
    IIntuition->DisposeObject(g);
    IIntuition->DisposeObject(listener);
    EXPECT_TRUE(IIntuition->FreeClass(lc));
}

// A copy and not a pointer, since the context need not outlive the method call.
GadgetInfo seen_gi;
bool saw_gi;

// Records the context that comes with GM_RENDER and answers 1, so the test can also see the result
// returned by DoGadgetMethod.
uintptr_t context_dispatch(Hook *hook, APTR object, APTR message) {
    auto *msg = static_cast<Msg>(message);
    if (msg->MethodID == GM_RENDER) {
        GadgetInfo *gi = reinterpret_cast<gpRender *>(msg)->gpr_GInfo;
        saw_gi = gi != nullptr;
        if (gi)
            seen_gi = *gi;
        return 1;
    }
    return DoSuperMethodA(reinterpret_cast<IClass *>(hook), static_cast<Object *>(object), msg);
}

TEST(Gadgets, GadgetMethodsGetTheWindowContext) {
    IClass *cc = IIntuition->MakeClass(nullptr, "gadgetclass", nullptr, 0, 0);
    ASSERT_NE(cc, nullptr);
    cc->cl_Dispatcher.h_Entry = context_dispatch;
    Object *g = IIntuition->NewObject(cc, nullptr, GA_Left, 4, GA_Top, 5, GA_Width, 30, GA_Height, 20, TAG_END);
    ASSERT_NE(g, nullptr);
    RastPort rp;
    IGraphics->InitRastPort(&rp);
    Screen screen{};
    Window win{};
    win.WScreen = &screen;
    win.RPort = &rp;
    win.Width = 200;
    win.Height = 100;

    EXPECT_EQ(IIntuition->DoGadgetMethod(reinterpret_cast<Gadget *>(g), &win, nullptr, GM_RENDER, nullptr,
                                         nullptr, GREDRAW_REDRAW), 1u);
    ASSERT_TRUE(saw_gi);
    EXPECT_EQ(seen_gi.gi_Window, &win);
    EXPECT_EQ(seen_gi.gi_Screen, &screen);
    EXPECT_EQ(seen_gi.gi_RastPort, &rp);
    EXPECT_EQ(seen_gi.gi_Domain.MinX, 4);
    EXPECT_EQ(seen_gi.gi_Domain.MaxY, 5 + 20 - 1);
    // With no window there is no context to pass. The earlier copy in seen_gi stays as it was and
    // is used again below.
    IIntuition->DoGadgetMethod(reinterpret_cast<Gadget *>(g), nullptr, nullptr, GM_RENDER, nullptr, nullptr, 0);
    EXPECT_FALSE(saw_gi);

    // The result is a RastPort of its own that draws into the same bitmap, so changed pens or
    // modes do not touch the window's. Each one obtained has to be released.
    RastPort *copy = IIntuition->ObtainGIRPort(&seen_gi);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &rp);
    EXPECT_EQ(copy->BitMap, rp.BitMap);
    IIntuition->ReleaseGIRPort(copy);
    EXPECT_EQ(IIntuition->ObtainGIRPort(nullptr), nullptr);
    IIntuition->DisposeObject(g);
    EXPECT_TRUE(IIntuition->FreeClass(cc));
}

TEST(Intuition, DoubleClickInterval) {
    struct Case {
        uint32 s, sm, c, cm;
        bool expect;
    } cases[] = {
        {10, 0, 10, 400000, true},  {10, 900000, 11, 300000, true}, {10, 0, 10, 600000, false},
        {10, 0, 12, 0, false},      {12, 0, 10, 0, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IIntuition->DoubleClick(c.s, c.sm, c.c, c.cm) != 0, c.expect) << c.s << "." << c.sm;
}

TEST(Intuition, EasyRequestFormatsAndTakesScriptedAnswers) {
    host::clear_recorded_requesters();
    // Answers are used up in order. Gadgets are numbered from 1 starting at the left and the
    // rightmost is 0, so these stand for Retry, Cancel and Skip.
    host::script_requester_answers({1, 0, 2});
    EasyStruct es = {sizeof(EasyStruct), 0, "Markdown", "Cannot open \"%s\" (error %ld, %lx%%)", "Retry|Skip|Cancel"};
    EXPECT_EQ(IIntuition->EasyRequest(nullptr, &es, nullptr, "a.md", -5, 255), 1);
    EXPECT_EQ(IIntuition->EasyRequest(nullptr, &es, nullptr, "b.md", 2, 16), 0);
    EXPECT_EQ(IIntuition->EasyRequest(nullptr, &es, nullptr, "c.md", 3, 0), 2);
    EXPECT_EQ(IIntuition->EasyRequest(nullptr, &es, nullptr, "d.md", 4, 0), 0);  // nothing scripted
    EasyStruct one = {sizeof(EasyStruct), 0, "T", "Only", "OK"};
    host::script_requester_answers({5});  // out of range for one gadget
    EXPECT_EQ(IIntuition->EasyRequest(nullptr, &one, nullptr), 0);
    auto rec = host::recorded_requesters();
    // Requests without a usable answer are recorded too: three scripted, one with nothing left and
    // one out of range.
    ASSERT_EQ(rec.size(), 5u);
    EXPECT_EQ(rec[0].title, "Markdown");
    // The long formats take a signed decimal and a hexadecimal value, so 255 appears as ff, and
    // the doubled percent sign becomes one.
    EXPECT_EQ(rec[0].text, "Cannot open \"a.md\" (error -5, ff%)");
    EXPECT_EQ(rec[0].gadgets, "Retry|Skip|Cancel");
    EXPECT_EQ(rec[1].text, "Cannot open \"b.md\" (error 2, 10%)");
    EXPECT_EQ(rec[4].text, "Only");
    // The record is shared by the whole program, so it is emptied for the tests that follow.
    host::clear_recorded_requesters();
}

}  // namespace
