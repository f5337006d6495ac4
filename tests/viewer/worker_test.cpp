// The render worker: its command protocol (layout, render, quit, posted
// commands) on a real worker process, and what each command keeps or replaces.
#include <gtest/gtest.h>

#include <string>

#include "graphics/graphics.h"
#include "host/headless.h"
#include "host/host.h"
#include "viewer/worker.h"

namespace {

// Runs commands against a ViewerInstance and reads its fields directly to see what each one
// changed. Viewer sets up the screen, the instance and its worker, while the last two tests build
// the instance by hand because they count allocations around its setup and release. worker_call
// carries layouts and renders, and the checks straight after it rely on the command being finished
// by then; worker_post leaves commands queued. A layout has to come before a render for a page to
// appear.
const char DOCUMENT[] = "# Title\n\nSome text with a [link](http://example.com).\n\n---\n";

// Counts phase 0 only, so a build that reports further phases still adds one. The data pointer is
// the Viewer's builds counter, set as image_provider_data.
void count_build(void *data, int32 phase) {
    if (phase == 0)
        ++*static_cast<int *>(data);
}

// Not copyable: the document holds the address of builds, and the destructor frees the instance
// and closes the screen.
class Viewer {
public:
    explicit Viewer(int ttf = 0) {
        screen = host::open_headless_screen(320, 200, 32);
        Settings s;
        settings_defaults(&s);
        s.ttf = ttf;
        vi = static_cast<ViewerInstance *>(
            IExec->AllocVecTags(sizeof(ViewerInstance), AVT_Type, MEMF_PRIVATE, TAG_END));
        // The length leaves out the terminating NUL. worker_start runs only if instance_init
        // succeeded, and tests must check ok before sending commands.
        ok = instance_init(vi, &s, DOCUMENT, sizeof DOCUMENT - 1) && worker_start(vi);
        // Set before the first layout is sent, so that the first build is counted too.
        vi->doc.layout_bracket = count_build;
        vi->doc.image_provider_data = &builds;
    }
    // The order matters: instance_free ends the worker and needs the block still allocated, and
    // the screen goes last because the instance may still refer to it.
    ~Viewer() {
        instance_free(vi);
        IExec->FreeVec(vi);
        host::close_headless_screen(screen);
    }
    Viewer(const Viewer &) = delete;
    Viewer &operator=(const Viewer &) = delete;

    void layout(int32 w, int32 h, Screen *s) { worker_call(vi, CMD_LAYOUT, w, h, (intptr_t)s); }
    void layout(int32 w, int32 h) { layout(w, h, screen); }
    void render(int32 top) { worker_call(vi, CMD_RENDER, top); }

    Screen *screen = nullptr;
    ViewerInstance *vi = nullptr;
    int builds = 0;
    bool ok = false;
};

TEST(Worker, IgnoredLayoutsChangeNothingAndAreAnswered) {
    struct Case {
        const char *name;
        int32 width, height;
        bool screen;
    } const cases[] = {
        {"width 0", 0, 100, true},
        {"height 0", 200, 0, true},
        {"negative width", -5, 100, true},
        {"no screen", 200, 100, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Viewer v;
        ASSERT_TRUE(v.ok);
        v.layout(c.width, c.height, c.screen ? v.screen : nullptr);
        EXPECT_EQ(v.vi->fonts_open, 0);
        EXPECT_EQ(v.vi->bitmap, nullptr);
        EXPECT_EQ(v.builds, 0);

        // After a real layout and render, the ignored one leaves all of it.
        v.layout(200, 100);
        v.render(0);
        BitMap *bitmap = v.vi->bitmap;
        v.layout(c.width, c.height, c.screen ? v.screen : nullptr);
        EXPECT_EQ(v.builds, 1);
        // A replaced bitmap would also reset rendered to 0, so this check and the one on rendered
        // back each other up.
        EXPECT_EQ(v.vi->bitmap, bitmap);
        EXPECT_EQ(v.vi->bitmap_width, 200);
        EXPECT_EQ(v.vi->rendered, 1);
        EXPECT_EQ(v.vi->layout_screen, v.screen);
    }
}

TEST(Worker, LayoutRebuildsOnlyForAnotherWidthOrArrivedPictures) {
    Viewer v;
    ASSERT_TRUE(v.ok);
    v.layout(200, 100);
    EXPECT_EQ(v.builds, 1);
    EXPECT_EQ(v.vi->doc.width, 200);
    EXPECT_GT(v.vi->doc.row_count, 0u);
    v.layout(200, 100);
    EXPECT_EQ(v.builds, 1) << "same width";
    v.layout(260, 100);
    EXPECT_EQ(v.builds, 2) << "another width";
    // Raised by hand in place of an arriving picture; with the width still 260, only this flag can
    // cause the third build.
    v.vi->relayout_pending = 1;
    v.layout(260, 100);
    EXPECT_EQ(v.builds, 3) << "pictures arrived";
    EXPECT_EQ(v.vi->relayout_pending, 0);
}

TEST(Worker, HeightOnlyKeepsTheLayoutAndReplacesTheBitmap) {
    Viewer v;
    ASSERT_TRUE(v.ok);
    v.layout(200, 100);
    v.render(0);
    v.layout(200, 150);
    EXPECT_EQ(v.builds, 1);
    ASSERT_NE(v.vi->bitmap, nullptr);
    EXPECT_EQ(v.vi->bitmap_height, 150);
    EXPECT_EQ(IGraphics->GetBitMapAttr(v.vi->bitmap, BMA_HEIGHT), 150u);
    EXPECT_EQ(IGraphics->GetBitMapAttr(v.vi->bitmap, BMA_WIDTH), 200u);
    EXPECT_EQ(v.vi->rendered, 0) << "the new bitmap holds no page yet";
}

TEST(Worker, AnotherScreenReopensTheFontsAndRebuilds) {
    Viewer v;
    ASSERT_TRUE(v.ok);
    v.layout(200, 100);
    Screen *palette = host::open_headless_screen(320, 200, 8);
    // The size stays 200 by 100, so the second build comes from the change of screen alone.
    v.layout(200, 100, palette);
    EXPECT_EQ(v.builds, 2);
    EXPECT_EQ(v.vi->fonts.screen, palette);
    EXPECT_EQ(v.vi->layout_screen, palette);
    EXPECT_EQ(IGraphics->GetBitMapAttr(v.vi->bitmap, BMA_DEPTH), 8u);
    v.layout(200, 100);  // back, so the palette screen can go
    host::close_headless_screen(palette);
}

TEST(Worker, RenderPaintsThePageFromTheTopRow) {
    Viewer v;
    ASSERT_TRUE(v.ok);
    v.render(0);
    EXPECT_EQ(v.vi->rendered, 0) << "nothing before a layout";

    v.layout(200, 64);
    v.render(0);
    EXPECT_EQ(v.vi->rendered, 1);
    EXPECT_EQ(v.vi->rendered_top, 0);
    uint8 rgb[3];
    int ink = 0;
    for (int y = 0; y < v.vi->fonts.line_height; y++)
        for (int x = 0; x < 200; x++) {
            // Reads a single pixel as three bytes; it counts as ink if any channel differs from
            // white.
            IGraphics->ReadPixelArray(&v.vi->rastport, x, y, rgb, 0, 0, 3, PIXF_R8G8B8, 1, 1);
            ink += rgb[0] != 0xFF || rgb[1] != 0xFF || rgb[2] != 0xFF;
        }
    EXPECT_GT(ink, 0) << "the heading is on the first row";
    EXPECT_GT(v.vi->view.hotspot_count, 0u) << "the link's hotspot";

    // The top row is kept as asked, even far past the end of this short document.
    v.render(1000);
    EXPECT_EQ(v.vi->rendered_top, 1000);
    EXPECT_EQ(v.vi->rendered, 1);
}

TEST(Worker, PostedCommandsAreFreedByTheWorker) {
    Viewer v;
    ASSERT_TRUE(v.ok);
    v.layout(200, 100);
    v.render(0);
    // Taken after a layout and a render, so the fonts and bitmap they leave behind are already in
    // the count.
    long live = host::live_allocations();
    worker_post(v.vi, CMD_OPEN_LINK, 1);
    worker_post(v.vi, CMD_COPY_CODE, 0);
    worker_post(v.vi, 77, 0);  // unknown: answered without effect
    v.render(0);  // handled after the posted ones
    EXPECT_EQ(v.vi->pending_links, 0);
    EXPECT_EQ(host::live_allocations(), live);

    // Zeroed, so its worker is null and the post must return without allocating or counting a
    // pending link.
    ViewerInstance none = {};
    worker_post(&none, CMD_OPEN_LINK, 1);  // no worker: nothing at all
    EXPECT_EQ(none.pending_links, 0);
    EXPECT_EQ(host::live_allocations(), live);
}

TEST(Worker, QuitFreesEverything) {
    for (int ttf : {0, 1}) {
        SCOPED_TRACE(ttf ? "TrueType" : "bitmap fonts");
        Screen *screen = host::open_headless_screen(320, 200, 32);
        // The screen is opened before this count and closed after the last one, so it does not
        // affect the comparison.
        long live = host::live_allocations();
        {
            Settings s;
            settings_defaults(&s);
            s.ttf = ttf;
            auto *vi = static_cast<ViewerInstance *>(
                IExec->AllocVecTags(sizeof(ViewerInstance), AVT_Type, MEMF_PRIVATE, TAG_END));
            ASSERT_TRUE(instance_init(vi, &s, DOCUMENT, sizeof DOCUMENT - 1));
            ASSERT_TRUE(worker_start(vi));
            worker_call(vi, CMD_LAYOUT, 200, 100, (intptr_t)screen);
            worker_call(vi, CMD_RENDER, 0);
            // A second, different size makes the worker replace its layout and bitmap, so leaks of
            // the replaced ones would show as well.
            worker_call(vi, CMD_LAYOUT, 180, 90, (intptr_t)screen);
            worker_call(vi, CMD_RENDER, 2);
            EXPECT_GT(host::live_allocations(), live);
            instance_free(vi);
            EXPECT_EQ(vi->worker, nullptr);
            IExec->FreeVec(vi);
        }
        EXPECT_EQ(host::live_allocations(), live);
        host::close_headless_screen(screen);
    }
}

TEST(Worker, InstanceSetupWithoutMemoryKeepsNothing) {
    Settings s;
    settings_defaults(&s);
    ViewerInstance *vi = static_cast<ViewerInstance *>(
        IExec->AllocVecTags(sizeof(ViewerInstance), AVT_Type, MEMF_PRIVATE, TAG_END));
    for (long n = 1; n <= 4; n++) {
        SCOPED_TRACE(n);
        long live = host::live_allocations();
        host::fail_allocation_after(n);
        int ok = instance_init(vi, &s, DOCUMENT, sizeof DOCUMENT - 1);
        // Switches the forced failure off again before the checks and instance_free run.
        host::fail_allocation_after(0);
        // With a larger n the setup may succeed, and then the test has to free it. After a failure
        // instance_free is not called, so instance_init itself must have released what it took.
        if (ok) {
            EXPECT_STREQ(vi->messages.first->text.data, DOCUMENT);
            instance_free(vi);
        }
        EXPECT_EQ(host::live_allocations(), live);
    }
    IExec->FreeVec(vi);
}

}  // namespace
