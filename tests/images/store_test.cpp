// The image store: sizes and proportions, one decode per picture, derived
// records for other sizes, the layout bracket, screens, references that are
// never loaded, allocation failures, and web pictures through the cache and a
// download process against a server on 127.0.0.1.
#include "images/store.h"

#include "dos/dos.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "host/headless.h"
#include "host/host.h"
#include "support/fixtures.h"
#include "support/httpserver.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// What one picture request gave back. The zero defaults are what the size table expects for a
// refusal.
struct Answer {
    int32 ok = 0;
    void *bitmap = nullptr;
    int32 width = 0, height = 0;
};

// Walks the whole list, so primary and derived records both count.
int count_records(const ImageStore &s) {
    int n = 0;
    for (ImageRecord *r = s.pictures; r; r = r->next)
        n++;
    return n;
}

class StoreTest : public ::testing::Test {
protected:
    TempRoot root;
    Screen *screen = nullptr;
    ImageStore store{};
    long baseline = 0;

    void SetUp() override {
        root.write("T:docs/rgb.png", fixture_file("pictures/rgb.png"));
        root.write("T:docs/pics/sunset.png", read_file(std::string(MD_SOURCE_DIR) + "/examples/sunset.png"));
        root.write("T:docs/broken.png", "\x89PNG\r\n\x1a\nnot really");
        root.write("T:docs/a@b.png", fixture_file("pictures/rgb.png"));
        screen = host::open_headless_screen(320, 200, 32);
        ASSERT_NE(screen, nullptr);
        baseline = host::live_allocations();
        init(0);
    }
    void TearDown() override {
        images_free_all(&store);
        EXPECT_EQ(host::live_allocations(), baseline);
        host::close_headless_screen(screen);
    }
    void init(int16 web) {
        images_init(&store, 0, web, "T:docs", IMAGES_DOWNLOAD_NAME);
        images_set_screen(&store, screen);
    }
    Answer get(const std::string &ref, int32 available, int32 requested = 0) {
        Answer a;
        a.ok = images_get_picture(&store, ref.data(), uint32(ref.size()), available, requested,
                                  &a.bitmap, &a.width, &a.height);
        if (a.ok) {
            EXPECT_NE(a.bitmap, nullptr);
            auto *bm = static_cast<BitMap *>(a.bitmap);
            EXPECT_EQ(IGraphics->GetBitMapAttr(bm, BMA_WIDTH), uint32(a.width));
            EXPECT_EQ(IGraphics->GetBitMapAttr(bm, BMA_HEIGHT), uint32(a.height));
        }
        return a;
    }
};

// The width is the requested or else the natural one, limited to what is available and at least 1;
// the height follows in proportion. The sunset is 240 by 120, so 100 available gives 100 by 50. A
// requested 241 gives 120.5 lines, which is rounded down to 120.
TEST_F(StoreTest, TargetSizes) {
    struct Case {
        const char *ref;
        int32 available, requested;
        int32 width, height;  // 0: nothing to show
    } cases[] = {
        {"rgb.png", 100, 0, 2, 2},             // natural size
        {"rgb.png", 100, 10, 10, 10},          // enlarged on request
        {"rgb.png", 7, 10, 7, 7},              // never wider than available
        {"rgb.png", 0, 0, 1, 1},               // at least 1
        {"pics/sunset.png", 100, 0, 100, 50},  // wider than the layout: scaled down
        {"pics/sunset.png", 500, 0, 240, 120},
        {"pics/sunset.png", 500, 241, 241, 120},
        {"./pics/../rgb.png", 100, 0, 2, 2},
        {"missing.png", 100, 0, 0, 0},
        {"broken.png", 100, 0, 0, 0},
        {"a@b.png", 100, 0, 0, 0},            // an e-mail address, not a file
        {"mailto:rgb.png", 100, 0, 0, 0},
        {"https://", 100, 0, 0, 0},
        {"http://", 100, 0, 0, 0},
        {"", 100, 0, 0, 0},
    };
    images_layout_bracket(&store, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ref) + " " + std::to_string(c.available) + " " +
                     std::to_string(c.requested));
        Answer a = get(c.ref, c.available, c.requested);
        EXPECT_EQ(a.ok, c.width ? 1 : 0);
        EXPECT_EQ(a.width, c.width);
        EXPECT_EQ(a.height, c.height);
    }
    images_layout_bracket(&store, 1);
    EXPECT_EQ(store.queue, nullptr);  // nothing was queued for the bare schemes
    for (ImageRecord *r = store.pictures; r; r = r->next)
        EXPECT_EQ(r->remote, 0) << r->source;
}

// Follows one picture through several layouts. A layout starts with bracket 0 and ends with
// bracket 1, and bitmaps that were not asked for in between are dropped at the end.
TEST_F(StoreTest, RecordsBitmapsAndTheLayoutBracket) {
    images_layout_bracket(&store, 0);
    Answer a = get("rgb.png", 100, 10);
    Answer again = get("rgb.png", 100, 10);
    EXPECT_EQ(again.bitmap, a.bitmap);
    EXPECT_EQ(count_records(store), 1);
    // Another size in the same layout: a derived record sharing the pixels.
    Answer b = get("rgb.png", 100, 20);
    ASSERT_TRUE(b.ok);
    EXPECT_NE(b.bitmap, a.bitmap);
    ASSERT_EQ(count_records(store), 2);
    // The newer record stands at the head of the list, so the derived one comes before the primary
    // it was made from.
    ImageRecord *derived = store.pictures, *primary = store.pictures->next;
    EXPECT_EQ(derived->derived, 1);
    EXPECT_EQ(primary->derived, 0);
    EXPECT_EQ(derived->pixels, primary->pixels);
    images_layout_bracket(&store, 1);

    // A layout that needs only one size drops the other's bitmap, keeps the pixels.
    images_layout_bracket(&store, 0);
    // Size 10 is asked for again and size 20 is not, so the primary keeps the same bitmap and the
    // derived record loses its own.
    EXPECT_EQ(get("rgb.png", 100, 10).bitmap, a.bitmap);
    images_layout_bracket(&store, 1);
    EXPECT_EQ(derived->scaled, nullptr);
    EXPECT_NE(primary->pixels, nullptr);
    // It comes back by scaling again, in a record of its own.
    images_layout_bracket(&store, 0);
    // Size 20 now comes before size 10, the reverse of the first layout. The count must still end
    // at two.
    EXPECT_TRUE(get("rgb.png", 100, 20).ok);
    EXPECT_TRUE(get("rgb.png", 100, 10).ok);
    images_layout_bracket(&store, 1);
    EXPECT_EQ(count_records(store), 2);

    // Thousands of references to one picture at a few sizes: records stay few.
    images_layout_bracket(&store, 0);
    long before = host::live_allocations();
    for (int i = 0; i < 3000; i++)
        EXPECT_TRUE(get("rgb.png", 100, 10 + i % 3).ok);
    images_layout_bracket(&store, 1);
    // The loop uses sizes 10, 11 and 12, while the list already had records for 10 and 20. Three
    // in total means the record for 20 does not stay behind as a fourth.
    EXPECT_EQ(count_records(store), 3);
    EXPECT_LE(host::live_allocations(), before + 8);  // one more record and bitmap
}

// Decoded pixels do not depend on a screen, but scaled bitmaps do: they take its depth, and on a
// palette screen they also need pens.
TEST_F(StoreTest, ScreensAndNoScreen) {
    images_set_screen(&store, nullptr);
    EXPECT_FALSE(get("rgb.png", 100).ok);  // decoded, but nothing to draw on
    EXPECT_NE(store.pictures->pixels, nullptr);

    images_set_screen(&store, screen);
    Answer deep = get("rgb.png", 100);
    ASSERT_TRUE(deep.ok);
    EXPECT_EQ(IGraphics->GetBitMapAttr(static_cast<BitMap *>(deep.bitmap), BMA_DEPTH), 32u);

    Screen *palette = host::open_headless_screen(320, 200, 8);
    ASSERT_NE(palette, nullptr);
    images_set_screen(&store, palette);
    // Changing the screen drops the bitmap made for the old one, since its depth no longer fits.
    EXPECT_EQ(store.pictures->scaled, nullptr);
    Answer flat = get("rgb.png", 100);
    ASSERT_TRUE(flat.ok);
    EXPECT_EQ(IGraphics->GetBitMapAttr(static_cast<BitMap *>(flat.bitmap), BMA_DEPTH), 8u);
    EXPECT_NE(store.pen_cache, nullptr);
    images_set_screen(&store, screen);  // gives the pens back before the screen closes
    EXPECT_EQ(store.pen_cache, nullptr);
    host::close_headless_screen(palette);
}

// Moves the failing allocation one step further each round, so the failure lands at a different
// point in decoding, scaling or record keeping. Whatever it hits, the store must stay usable and
// give back everything when freed.
TEST_F(StoreTest, AllocationFailuresNeverCrashOrLeak) {
    for (long n = 1; n < 40; n++) {
        images_free_all(&store);
        init(0);
        // Taken after init and compared after images_free_all, so the equality also requires that
        // init itself leaves nothing allocated.
        long before = host::live_allocations();
        host::fail_allocation_after(n);
        images_layout_bracket(&store, 0);
        // The answers depend on where the failure struck, so they are not checked here. What
        // counts is the state they leave for the next layout.
        Answer a = get("pics/sunset.png", 100);
        Answer b = get("pics/sunset.png", 100, 30);
        images_layout_bracket(&store, 1);
        host::fail_allocation_after(0);
        // The next layout shows the picture unless its decoding failed for good.
        images_layout_bracket(&store, 0);
        int32 ok = get("pics/sunset.png", 100, 30).ok;
        images_layout_bracket(&store, 1);
        ImageRecord *primary = nullptr;
        for (ImageRecord *r = store.pictures; r; r = r->next)
            if (!r->derived)
                primary = r;
        // The picture must show exactly when its primary record has pixels. With no primary record
        // at all, or one whose decoding was given up, the expected answer is 0.
        EXPECT_EQ(ok, primary && primary->pixels ? 1 : 0) << n;
        (void)a, (void)b;
        images_free_all(&store);
        EXPECT_EQ(host::live_allocations(), before) << n;
        // Leaves a valid store behind for the next round and for TearDown, which both free it
        // again.
        init(0);
    }
}

// ---- Web pictures ------------------------------------------------------------------------

std::atomic<int> arrivals{0};
// Counts reports from the store. The counter is atomic so that the download process can raise it
// while the test reads it.
uint32 count_arrival(void *) {
    arrivals++;
    return 0;
}

// Builds a complete reply around the picture. The length is taken from the body, which may contain
// zero bytes.
std::string png_reply(const std::string &body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

class WebStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        arrivals = 0;
        images_free_all(&store);
        init(1);
        store.on_arrival = count_arrival;
    }
    // Waits (bounded) until the download process (of the test's store, or of
    // another) has ended.
    bool wait_idle(const ImageStore *of = nullptr) {
        for (int i = 0; i < 1000; i++) {
            IExec->Forbid();
            Process *p = (of ? of : &store)->downloader;
            IExec->Permit();
            if (!p)
                return true;
            IDOS->Delay(1);
        }
        return false;
    }
    std::string cache_file(const std::string &url) {
        char path[IMAGES_CACHE_PATH_SIZE];
        cache_path(url.c_str(), path);
        return root.host(path);
    }
};

// The file name is the 32-bit hash as eight hex digits, and an empty URL leaves the FNV offset
// basis 811c9dc5. For the byte ff, 811c9dc5 xor ff is 811c9d3a, and times 01000193 modulo 2^32
// that is 7a0b824e. A sign-extended byte would change the upper bits as well and give another
// name.
TEST(CachePath, NamesFilesByFnv1a) {
    char path[IMAGES_CACHE_PATH_SIZE];
    cache_path("", path);
    EXPECT_STREQ(path, "T:MarkdownImages/811c9dc5");
    cache_path("a", path);
    EXPECT_STREQ(path, "T:MarkdownImages/e40c292c");
    cache_path("foobar", path);
    EXPECT_STREQ(path, "T:MarkdownImages/bf9cf968");
    cache_path("\xff", path);  // bytes are unsigned
    EXPECT_STREQ(path, "T:MarkdownImages/7a0b824e");
}

// The first requests are refused because the picture is not there yet; they just start the
// download. Once the process has ended, the same request is answered from the cache file.
TEST_F(WebStoreTest, DownloadsOnceThenShowsFromTheCache) {
    HttpServer server;
    server.set_reply(png_reply(fixture_file("pictures/rgb.png")));
    std::string url = server.url("/pic.png");
    images_layout_bracket(&store, 0);
    EXPECT_FALSE(get(url, 100).ok);
    EXPECT_FALSE(get(url, 100, 5).ok);  // the same URL is queued once
    images_layout_bracket(&store, 1);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(arrivals.load(), 1);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_TRUE(fs::exists(cache_file(url)));
    // A leftover partial file would mean that the finished download was not moved to its final
    // name.
    EXPECT_FALSE(fs::exists(cache_file(url) + ".part"));

    images_layout_bracket(&store, 0);
    Answer a = get(url, 100);
    images_layout_bracket(&store, 1);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.width, 2);

    // A second viewer finds the file and fetches nothing.
    ImageStore other;
    // This store is not zeroed beforehand, unlike the one in the fixture, so images_init has to
    // set each field that is used later.
    images_init(&other, 0, 1, "T:docs", IMAGES_DOWNLOAD_NAME);
    images_set_screen(&other, screen);
    void *bm;
    int32 w, h;
    EXPECT_EQ(images_get_picture(&other, url.data(), uint32(url.size()), 100, 0, &bm, &w, &h), 1);
    EXPECT_EQ(other.queue, nullptr);
    // Freed inside the test, because TearDown empties just the fixture's store and would count
    // this one as a leak.
    images_free_all(&other);
    EXPECT_EQ(server.connections(), 1);
}

// A download that is no picture (here a chunked reply read as it is would
// be) is dropped from the cache once it fails to decode; the picture a later
// download brings is kept.
TEST_F(WebStoreTest, DownloadThatIsNoPictureIsNotKept) {
    HttpServer server;
    server.set_replies({TestReply(png_reply("5\r\nhello\r\n0\r\n\r\n")),
                        TestReply(png_reply(fixture_file("pictures/rgb.png")))});
    std::string url = server.url("/pic.png");
    EXPECT_FALSE(get(url, 100).ok);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(arrivals.load(), 1);
    EXPECT_TRUE(fs::exists(cache_file(url)));
    EXPECT_FALSE(get(url, 100).ok);  // the layout after the arrival
    EXPECT_FALSE(fs::exists(cache_file(url)));

    ImageStore next;  // the document opened again
    images_init(&next, 0, 1, "T:docs", IMAGES_DOWNLOAD_NAME);
    images_set_screen(&next, screen);
    void *bm;
    int32 w, h;
    EXPECT_EQ(images_get_picture(&next, url.data(), uint32(url.size()), 100, 0, &bm, &w, &h), 0);
    ASSERT_TRUE(wait_idle(&next));
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(images_get_picture(&next, url.data(), uint32(url.size()), 100, 0, &bm, &w, &h), 1);
    EXPECT_TRUE(fs::exists(cache_file(url)));
    images_free_all(&next);
}

TEST_F(WebStoreTest, WebPicturesOffNeverShowEvenWhenCached) {
    images_free_all(&store);
    init(0);
    std::string url = "http://127.0.0.1:9/cached.png";
    // Plants the picture under the name the cache would use: the last eight characters of the path
    // are the hash. The refusal then comes from the setting and not from a missing file.
    root.write(std::string("T:MarkdownImages/") + cache_file(url).substr(cache_file(url).size() - 8),
               fixture_file("pictures/rgb.png"));
    EXPECT_FALSE(get(url, 100).ok);
    EXPECT_EQ(store.queue, nullptr);
    EXPECT_EQ(store.downloader, nullptr);
    EXPECT_TRUE(get("rgb.png", 100).ok);  // local pictures still show
}

// The server gives its replies in order, so the 404 goes to the first URL queued and the picture
// to the second. Entries stay in the queue with their final state, and that state prevents another
// attempt.
TEST_F(WebStoreTest, FailedDownloadsAreNotRetried) {
    HttpServer server;
    server.set_replies({TestReply("HTTP/1.0 404 Not Found\r\n\r\n"),
                        TestReply(png_reply(fixture_file("pictures/rgb.png")))});
    std::string bad = server.url("/missing.png"), good = server.url("/rgb.png");
    EXPECT_FALSE(get(bad, 100).ok);
    EXPECT_FALSE(get(good, 100).ok);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(arrivals.load(), 1);  // one report after the queue ran empty
    ASSERT_NE(store.queue, nullptr);
    EXPECT_EQ(store.queue->state, DL_FAILED);
    EXPECT_EQ(store.queue->next->state, DL_DONE);
    // Repeated requests must not reach the server: the failed URL stays refused and the good one
    // comes from the cache.
    for (int i = 0; i < 3; i++) {
        EXPECT_FALSE(get(bad, 100).ok);
        EXPECT_TRUE(get(good, 100).ok);
    }
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(server.connections(), 2);
    // The failed record is given up: done and without pixels.
    for (ImageRecord *r = store.pictures; r; r = r->next)
        if (std::string(r->source) == bad) {
            EXPECT_TRUE(r->done && !r->pixels);
        }
}

// The reply announces 100000 bytes, sends three and then keeps the connection open, so the
// download cannot finish by itself.
TEST_F(WebStoreTest, StoppingInterruptsARunningDownload) {
    HttpServer server;
    TestReply hang("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\nabc");
    hang.hang = true;
    server.set_reply(hang);
    std::string url = server.url("/slow.png");
    EXPECT_FALSE(get(url, 100).ok);
    // Waits until the server has seen the connection, at most 500 ticks. Stopping earlier would
    // test a download that had not begun.
    for (int i = 0; i < 500 && server.connections() == 0; i++)
        IDOS->Delay(1);
    ASSERT_EQ(server.connections(), 1);
    // The process and the queue are checked right after this call without waiting, so it may
    // return only when the process has ended.
    images_stop_downloads(&store);
    EXPECT_EQ(store.downloader, nullptr);
    EXPECT_EQ(store.queue, nullptr);
    EXPECT_EQ(arrivals.load(), 0);
    EXPECT_FALSE(fs::exists(cache_file(url)));
    EXPECT_FALSE(fs::exists(cache_file(url) + ".part"));
    // A stopped store starts no new process.
    EXPECT_FALSE(get(server.url("/other.png"), 100).ok);
    EXPECT_EQ(store.downloader, nullptr);
}

// Without the socket library each queued entry has to end as failed instead of staying pending,
// and no arrival is reported.
TEST_F(WebStoreTest, NoNetworkFailsEveryPendingEntry) {
    host::set_library_absent("bsdsocket.library", true);
    EXPECT_FALSE(get("http://127.0.0.1:9/a.png", 100).ok);
    EXPECT_FALSE(get("http://127.0.0.1:9/b.png", 100).ok);
    bool idle = wait_idle();
    // Restored before the assertion, which leaves the function when it fails and would otherwise
    // keep the library hidden from later tests.
    host::set_library_absent("bsdsocket.library", false);
    ASSERT_TRUE(idle);
    for (DownloadEntry *e = store.queue; e; e = e->next)
        EXPECT_EQ(e->state, DL_FAILED) << e->url;
    EXPECT_EQ(arrivals.load(), 0);
    // Asked again, the records are given up and nothing is started.
    EXPECT_FALSE(get("http://127.0.0.1:9/a.png", 100).ok);
    // The library is available again by now, so a missing process shows that the earlier failure
    // is remembered.
    EXPECT_EQ(store.downloader, nullptr);
    for (ImageRecord *r = store.pictures; r; r = r->next)
        if (std::string(r->source) == "http://127.0.0.1:9/a.png") {
            EXPECT_EQ(r->done, 1);
        }
}

}  // namespace
