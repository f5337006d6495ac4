// The image store inside a viewer: pictures placed by the worker's layout,
// prepared again for another screen, fetched web pictures shown by a later
// layout, and everything freed on quit.
#include "images/store.h"

#include "dos/dos.h"
#include "graphics/graphics.h"
#include "host/headless.h"
#include "host/host.h"
#include "support/fixtures.h"
#include "support/httpserver.h"
#include "support/temproot.h"
#include "viewer/worker.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sets up the image store and its hooks by hand, so that a test picks the folder and whether web
// pictures are fetched. ok stays false unless the worker runs.
struct PictureViewer {
    ViewerInstance *vi = nullptr;
    bool ok = false;
    PictureViewer(const std::string &text, int web) {
        Settings s;
        settings_defaults(&s);
        s.ttf = 0;
        s.web_images = web;
        vi = static_cast<ViewerInstance *>(
            IExec->AllocVecTags(sizeof(ViewerInstance), AVT_Type, MEMF_PRIVATE, TAG_END));
        if (!instance_init(vi, &s, text.data(), uint32(text.size())))
            return;
        // The store and the hooks are complete before worker_start, because layouts run on the
        // worker and call them there.
        images_init(&vi->images, s.charset, int16(web), "T:docs", IMAGES_DOWNLOAD_NAME);
        vi->images.on_arrival = images_changed;
        vi->images.on_arrival_data = vi;
        vi->doc.image_provider = images_get_picture;
        vi->doc.image_provider_data = &vi->images;
        vi->doc.layout_bracket = images_layout_bracket;
        ok = worker_start(vi);
    }
    ~PictureViewer() {
        // Ends the worker and empties the instance before its memory goes. The tests close their
        // screens only after this.
        instance_free(vi);
        IExec->FreeVec(vi);
    }
    // Waits for the answer, so a test may read doc right after it.
    void layout(int32 w, Screen *s) { worker_call(vi, CMD_LAYOUT, w, 200, (intptr_t)s); }
};

TEST(ViewerPictures, PlacedPreparedPerScreenAndFreed) {
    TempRoot root;
    root.write("T:docs/rgb.png", fixture_file("pictures/rgb.png"));
    Screen *deep = host::open_headless_screen(320, 200, 32);
    Screen *flat = host::open_headless_screen(320, 200, 8);
    // Counted with both screens already open. The block below ends the viewer before the second
    // count, so the two must be equal.
    long before = host::live_allocations();
    {
        PictureViewer v("![a](rgb.png)\n\nText ![b](rgb.png) and ![c](missing.png).\n", 0);
        ASSERT_TRUE(v.ok);
        v.layout(300, deep);
        // Three pictures are named but missing.png has no file, so only two are placed.
        ASSERT_EQ(v.vi->doc.image_count, 2u);
        for (uint32 i = 0; i < 2; i++) {
            ImagePlacement &p = v.vi->doc.images[i];
            EXPECT_EQ(p.width, 2);
            EXPECT_EQ(p.height, 2);
            EXPECT_EQ(IGraphics->GetBitMapAttr(static_cast<BitMap *>(p.picture), BMA_DEPTH), 32u);
        }
        EXPECT_EQ(v.vi->doc.images[0].picture, v.vi->doc.images[1].picture);  // one bitmap
        // Same width, other screen: the screen alone must cause the pictures to be prepared again,
        // now at depth 8.
        v.layout(300, flat);
        ASSERT_EQ(v.vi->doc.image_count, 2u);
        EXPECT_EQ(IGraphics->GetBitMapAttr(static_cast<BitMap *>(v.vi->doc.images[0].picture),
                                           BMA_DEPTH),
                  8u);
    }
    EXPECT_EQ(host::live_allocations(), before);
    host::close_headless_screen(flat);
    host::close_headless_screen(deep);
}

TEST(ViewerPictures, FetchedWebPictureShowsInTheNextLayout) {
    TempRoot root;
    HttpServer server;
    std::string body = fixture_file("pictures/rgb.png");
    server.set_reply(TestReply("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body));
    Screen *screen = host::open_headless_screen(320, 200, 32);
    {
        PictureViewer v("![w](" + server.url("/w.png") + ")\n", 1);
        ASSERT_TRUE(v.ok);
        v.layout(300, screen);
        EXPECT_EQ(v.vi->doc.image_count, 0u);  // the alternative text while it downloads
        // Polls until the downloader is gone, for at most 1000 ticks (20 s at 50 a second). Forbid
        // stops task switching while the shared pointer is read.
        for (int i = 0; i < 1000; i++) {
            IExec->Forbid();
            Process *p = v.vi->images.downloader;
            IExec->Permit();
            if (!p)
                break;
            IDOS->Delay(1);
        }
        // No window: the hook lays nothing out; the next layout finds the cache file.
        EXPECT_EQ(v.vi->relayout_pending, 0);
        // One pixel wider on purpose: the same width with relayout_pending at 0 would keep the old
        // layout and never ask for the picture again.
        v.layout(301, screen);
        ASSERT_EQ(v.vi->doc.image_count, 1u);
        EXPECT_EQ(v.vi->doc.images[0].width, 2);
    }
    // The second layout took the picture from the cache and did not fetch it again.
    EXPECT_EQ(server.connections(), 1);
    host::close_headless_screen(screen);
}

}  // namespace
