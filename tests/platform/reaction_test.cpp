// The ReAction classes without a window host, gadtools menus and public
// screens: objects keep their attributes, a layout refuses a missing child,
// no window opens without a host, menus are built, numbered and freed.
#include "gadtools/gadtools.h"
#include "host/host.h"
#include "reaction/reaction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Exercises ReAction objects, gadtools menus and public screens through the library interfaces.
// One fixture opens the classes listed here and the other a library with its interface, and both
// release them after each test. The list and the fixture's arrays share one index, so a test picks
// its class by position, for example 3 for the checkbox. Ownership runs through the object tests:
// a layout takes its children and a window takes its layout, so disposing of the outermost object
// is enough.
const char *const CLASSES[] = {
    "window.class",          "gadgets/layout.gadget",  "gadgets/button.gadget", "gadgets/checkbox.gadget",
    "gadgets/chooser.gadget", "gadgets/getfile.gadget", "gadgets/integer.gadget", "images/label.image",
};

// Holds each class twice: the library pointer is needed to close it, the class pointer to make
// objects. Both arrays start as null, so TearDown can run after a SetUp that stopped halfway, as
// CloseClass is called with null for the rest.
class Reaction : public ::testing::Test {
protected:
    void SetUp() override {
        // The count must match the length of CLASSES and of both arrays, so a new class means
        // changing all of them.
        for (size_t i = 0; i < 8; i++) {
            libs_[i] = IIntuition->OpenClass(CLASSES[i], 52, &classes_[i]);
            ASSERT_NE(libs_[i], nullptr) << CLASSES[i];
            ASSERT_NE(classes_[i], nullptr) << CLASSES[i];
        }
    }
    void TearDown() override {
        for (ClassLibrary *l : libs_)
            IIntuition->CloseClass(l);
    }
    uintptr_t get(Object *o, uint32 attr) {
        // Starts at zero so that an attribute GetAttr does not fill in reads as 0 and not as a
        // random value.
        uintptr_t v = 0;
        IIntuition->GetAttr(attr, o, &v);
        return v;
    }
    ClassLibrary *libs_[8] = {};
    IClass *classes_[8] = {};
};

TEST_F(Reaction, ClassesOpenByNameAndVersion) {
    // A non-null start value shows that a failed open clears the pointer. It is never followed.
    IClass *cl = reinterpret_cast<IClass *>(1);
    // The same class opens at version 52 in SetUp, so the version is what gets it refused here.
    EXPECT_EQ(IIntuition->OpenClass("gadgets/button.gadget", 99, &cl), nullptr);
    EXPECT_EQ(cl, nullptr);
    EXPECT_EQ(IIntuition->OpenClass("gadgets/slider.gadget", 52, &cl), nullptr);
    IIntuition->CloseClass(nullptr);
}

TEST_F(Reaction, GadgetsKeepTheirAttributes) {
    const char *labels[] = {"One", "Two", "Three", nullptr};
    Object *check = IIntuition->NewObject(classes_[3], nullptr, GA_ID, 1, GA_Text, "_Check", GA_Selected, TRUE, TAG_END);
    Object *choose = IIntuition->NewObject(classes_[4], nullptr, GA_ID, 6, CHOOSER_LabelArray, labels,
                                           CHOOSER_Selected, 2, TAG_END);
    Object *file = IIntuition->NewObject(classes_[5], nullptr, GA_ID, 2, GETFILE_FullFile, "FONTS:a.ttf", TAG_END);
    Object *number = IIntuition->NewObject(classes_[6], nullptr, GA_ID, 5, INTEGER_Number, -3, TAG_END);
    ASSERT_TRUE(check && choose && file && number);
    EXPECT_EQ(get(check, GA_Selected), 1u);
    EXPECT_EQ(get(check, GA_ID), 1u);
    EXPECT_EQ(get(choose, CHOOSER_Selected), 2u);
    EXPECT_STREQ(reinterpret_cast<const char *>(get(file, GETFILE_FullFile)), "FONTS:a.ttf");
    // The attribute travels as an unsigned word. Casting through intptr_t down to 32 bits brings
    // -3 back instead of a huge number.
    EXPECT_EQ(static_cast<int32>(static_cast<intptr_t>(get(number, INTEGER_Number))), -3);

    // The null window and requester are for a gadget that is not shown anywhere; its attributes
    // must change all the same.
    IIntuition->SetGadgetAttrs(reinterpret_cast<Gadget *>(check), nullptr, nullptr, GA_Selected, FALSE,
                               GA_Disabled, TRUE, TAG_END);
    EXPECT_EQ(get(check, GA_Selected), 0u);
    EXPECT_EQ(get(check, GA_Disabled), 1u);
    std::string longer(2000, 'p');
    IIntuition->SetAttrs(file, GETFILE_FullFile, longer.c_str(), TAG_END);
    // The gadget keeps its own copy of at most 1023 characters, so 2000 come back shortened.
    EXPECT_EQ(std::strlen(reinterpret_cast<const char *>(get(file, GETFILE_FullFile))), 1023u);
    for (Object *o : {check, choose, file, number})
        IIntuition->DisposeObject(o);
}

TEST_F(Reaction, ALayoutWithAMissingChildIsNotMadeAndNoWindowOpensWithoutAHost) {
    Object *button = IIntuition->NewObject(classes_[2], nullptr, GA_ID, 10, GA_Text, "_Save", TAG_END);
    // The button is taken before the null child is met, so it already belongs to the failed
    // layout. The test must not dispose of it again.
    Object *broken = IIntuition->NewObject(classes_[1], nullptr, LAYOUT_AddChild, button, LAYOUT_AddChild,
                                           nullptr, TAG_END);
    EXPECT_EQ(broken, nullptr);  // and it disposed the button it had taken

    // CHILD_WeightedHeight applies to the child added just before it, here the label image, so the
    // order of these tags matters.
    Object *root = IIntuition->NewObject(classes_[1], nullptr, LAYOUT_Orientation, LAYOUT_ORIENT_VERT,
                                         LAYOUT_AddImage,
                                         IIntuition->NewObject(classes_[7], nullptr, LABEL_Text, "Note", TAG_END),
                                         CHILD_WeightedHeight, 0, TAG_END);
    ASSERT_NE(root, nullptr);
    Object *window = IIntuition->NewObject(classes_[0], nullptr, WA_Title, "Test", WINDOW_Layout, root, TAG_END);
    ASSERT_NE(window, nullptr);
    // The window object outlives a failed open: its signal mask is 0 and the first input call
    // reports the last message, so a caller's event loop ends at once.
    EXPECT_EQ(RA_OpenWindow(window), nullptr);
    EXPECT_EQ(get(window, WINDOW_SigMask), 0u);
    uint16 code = 7;
    EXPECT_EQ(RA_HandleInput(window, &code), WMHI_LASTMSG);
    IIntuition->DisposeObject(window);  // with its layout
}

class GadTools : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = IExec->OpenLibrary("gadtools.library", 0);
        ASSERT_NE(base_, nullptr);
        gt_ = reinterpret_cast<GadToolsIFace *>(IExec->GetInterface(base_, "main", 1, nullptr));
        ASSERT_NE(gt_, nullptr);
    }
    // The interface came from the library and is dropped before the library is closed.
    void TearDown() override {
        IExec->DropInterface(reinterpret_cast<Interface *>(gt_));
        IExec->CloseLibrary(base_);
    }
    Library *base_ = nullptr;
    GadToolsIFace *gt_ = nullptr;
};

TEST_F(GadTools, MenusAreBuiltNumberedAndFreed) {
    Screen *screen = IIntuition->LockPubScreen(nullptr);  // made once, kept
    ASSERT_NE(screen, nullptr);
    // Counted after the screen is locked, because the screen stays allocated and would otherwise
    // look like a leak at the end.
    long before = host::live_allocations();
    APTR vi = gt_->GetVisualInfo(screen, TAG_END);
    ASSERT_NE(vi, nullptr);
    // The table is flat: an item belongs to the last title before it, and NM_END stops the
    // reading. The user data are small numbers cast to pointers, used as identifiers only.
    const NewMenu table[] = {
        {NM_TITLE, "Project", nullptr, 0, 0, nullptr},
        {NM_ITEM, "About...", "?", 0, 0, reinterpret_cast<APTR>(13)},
        {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, nullptr},
        {NM_ITEM, "Quit", "Q", 0, 0, reinterpret_cast<APTR>(14)},
        {NM_TITLE, "Edit", nullptr, 0, 0, nullptr},
        {NM_ITEM, "Reset to defaults", "D", 0, 0, reinterpret_cast<APTR>(15)},
        {NM_END, nullptr, nullptr, 0, 0, nullptr},
    };
    Menu *strip = gt_->CreateMenus(table, TAG_END);
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(gt_->LayoutMenus(strip, vi, GTMN_NewLookMenus, TRUE, TAG_END));
    EXPECT_STREQ(strip->MenuName, "Project");
    ASSERT_NE(strip->NextMenu, nullptr);
    EXPECT_STREQ(strip->NextMenu->MenuName, "Edit");

    // Numbers start at 0 and the bar counts as an item: About is 0, the bar 1 and Quit 2.
    MenuItem *quit = IIntuition->ItemAddress(strip, FULLMENUNUM(0, 2, NOSUB));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(GTMENUITEM_USERDATA(quit), reinterpret_cast<APTR>(14));
    EXPECT_EQ(quit->Command, 'Q');
    EXPECT_TRUE(quit->Flags & COMMSEQ);
    // MENUNULL ends the chain of items picked together, so a fresh item is a chain of one.
    EXPECT_EQ(quit->NextSelect, MENUNULL);
    MenuItem *bar = IIntuition->ItemAddress(strip, FULLMENUNUM(0, 1, NOSUB));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->Flags & ITEMTEXT);
    EXPECT_EQ(GTMENUITEM_USERDATA(IIntuition->ItemAddress(strip, FULLMENUNUM(1, 0, NOSUB))),
              reinterpret_cast<APTR>(15));
    // Edit has item 0 alone and the strip has menus 0 and 1, so these three numbers point at
    // nothing and give null.
    EXPECT_EQ(IIntuition->ItemAddress(strip, FULLMENUNUM(1, 1, NOSUB)), nullptr);
    EXPECT_EQ(IIntuition->ItemAddress(strip, MENUNULL), nullptr);
    EXPECT_EQ(IIntuition->ItemAddress(strip, FULLMENUNUM(2, 0, NOSUB)), nullptr);

    // An item before any title has no menu to join, so the whole strip is refused. The allocation
    // count at the end also covers whatever this attempt made.
    const NewMenu orphan[] = {{NM_ITEM, "No menu", nullptr, 0, 0, nullptr}, {NM_END, nullptr, nullptr, 0, 0, nullptr}};
    EXPECT_EQ(gt_->CreateMenus(orphan, TAG_END), nullptr);
    // A layout without visual info fails but does not free the strip, which is still freed below.
    EXPECT_FALSE(gt_->LayoutMenus(strip, nullptr, TAG_END));
    gt_->FreeMenus(strip);
    gt_->FreeVisualInfo(vi);
    IIntuition->UnlockPubScreen(nullptr, screen);
    EXPECT_EQ(host::live_allocations(), before);
}

TEST(PublicScreens, DefaultScreenAndUnknownNames) {
    Screen *a = IIntuition->LockPubScreen(nullptr);
    Screen *b = IIntuition->LockPubScreen("Workbench");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a->Title, "Workbench");
    EXPECT_EQ(IIntuition->LockPubScreen("NoSuchScreen"), nullptr);
    // Both locks gave the same screen, yet each is released on its own.
    IIntuition->UnlockPubScreen(nullptr, a);
    IIntuition->UnlockPubScreen(nullptr, b);
}

}  // namespace
