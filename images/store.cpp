// The image store: picture records and their screen bitmaps, the layout
// bracket, and the download queue and process for web pictures.
#include "images/store.h"

#include <cstring>

#include "dos/dos.h"
#include "exec/exec.h"
#include "graphics/graphics.h"
#include "images/decode.h"
#include "images/fetch.h"
#include "images/paths.h"
#include "text/ascii.h"

namespace {

// Class-wide: one download process of all viewers at a time.
SignalSemaphore download_lock;
// Zero when the program is loaded and set once by images_init, so that a later viewer does not
// initialise a semaphore a running download process may hold.
int16 download_lock_ready;

// Callers rely on the cleared memory: links, pixels and scaled start as null, and state starts as
// DL_PENDING.
APTR alloc_cleared(uint32 size) {
    return IExec->AllocVecTags(size, AVT_Type, MEMF_PRIVATE, AVT_ClearWithValue, 0, TAG_END);
}

char *copy_text(const char *text, uint32 length) {
    // This length plus one would wrap to 0, and the terminator would land outside the block.
    if (length == 0xFFFFFFFFu)
        return nullptr;
    auto *s = static_cast<char *>(
        IExec->AllocVecTags(length + 1, AVT_Type, MEMF_PRIVATE, TAG_END));
    if (!s)
        return nullptr;
    if (length)
        std::memcpy(s, text, length);
    s[length] = 0;
    return s;
}


// Does text begin with prefix (ASCII, without regard to case)?
bool has_prefix(const char *text, uint32 length, const char *prefix) {
    uint32 n = uint32(std::strlen(prefix));
    if (length < n)
        return false;
    for (uint32 i = 0; i < n; i++)
        if (ascii_lower(uint8(text[i])) != prefix[i])
            return false;
    return true;
}

bool is_remote(const char *ref, uint32 length) {
    return (length > 7 && has_prefix(ref, length, "http://")) ||
           (length > 8 && has_prefix(ref, length, "https://"));
}

// A web or mail address rather than a file: an e-mail address, or a text that
// starts with a web-link prefix. Such references are never loaded as files.
bool is_web_reference(const char *ref, uint32 length) {
    static const char *const prefixes[] = {"http:",   "https:",  "ftp:",  "mailto:",
                                           "gopher:", "gemini:", "news:", "www."};
    for (const char *p : prefixes)
        if (has_prefix(ref, length, p))
            return true;
    int32 at = -1;
    for (uint32 i = 0; i < length; i++) {
        char c = ref[i];
        if (c == ' ' || c == '/' || c == ':')
            return false;
        if (c == '@' && at < 0)
            at = int32(i);
    }
    // Covers both no "@" at all and one in first place, which has no user name before it.
    if (at <= 0)
        return false;
    for (uint32 i = uint32(at) + 1; i < length; i++)
        if (ref[i] == '.')
            return true;
    return false;
}

bool same_source(const ImageRecord *r, const char *ref, uint32 length) {
    // The lengths are compared first, so memcmp stays inside both texts; ref need not be
    // terminated.
    return std::strlen(r->source) == length && std::memcmp(r->source, ref, length) == 0;
}

void free_scaled(ImageRecord *r) {
    if (r->scaled) {
        // The blitter may still be reading or writing the bitmap, so its work must end before the
        // memory goes.
        IGraphics->WaitBlit();
        IGraphics->FreeBitMap(r->scaled);
    }
    r->scaled = nullptr;
    r->scaled_width = r->scaled_height = 0;
}

// Links the record in only once its source is copied, so a failure leaves the list as it was. A
// derived record gets its borrowed pixels from the caller.
ImageRecord *new_record(ImageStore *store, const char *ref, uint32 length, int16 derived) {
    auto *r = static_cast<ImageRecord *>(alloc_cleared(sizeof(ImageRecord)));
    if (!r)
        return nullptr;
    r->source = copy_text(ref, length);
    if (!r->source) {
        IExec->FreeVec(r);
        return nullptr;
    }
    r->derived = derived;
    r->next = store->pictures;
    store->pictures = r;
    return r;
}

// Reports no result: pixels stays null on failure. The record remains listed, so the lookup finds
// it next time and does not try the file again.
void load_local(ImageStore *store, ImageRecord *r, uint32 length) {
    if (is_web_reference(r->source, length))
        return;
    char path[512];
    if (resolve_local_path(store, r->source, length, path, sizeof path))
        decode_picture_file(r, path);
}

// The caller holds queue_lock, since the download process changes the states.
bool has_pending(const ImageStore *store) {
    for (const DownloadEntry *e = store->queue; e; e = e->next)
        if (e->state == DL_PENDING)
            return true;
    return false;
}

void request_web_picture(ImageStore *store, ImageRecord *r) {
    if (!store->web_images) {
        r->done = 1;
        return;
    }
    char path[IMAGES_CACHE_PATH_SIZE];
    cache_path(r->source, path);
    BPTR lock = IDOS->Lock(path, SHARED_LOCK);
    if (lock) {
        IDOS->UnLock(lock);
        decode_picture_file(r, path);
        // What does not decode as a picture is not kept: the next viewer of
        // the document fetches it again instead of finding it broken for good.
        if (!r->pixels)
            IDOS->DeleteFile(path);
        r->done = 1;
        return;
    }

    IExec->ObtainSemaphore(&store->queue_lock);
    DownloadEntry *found = nullptr, *last = nullptr;
    for (DownloadEntry *e = store->queue; e; e = e->next) {
        if (!found && std::strcmp(e->url, r->source) == 0)
            found = e;
        last = e;
    }
    if (found) {
        if (found->state != DL_PENDING)
            r->done = 1;
    } else {
        auto *e = static_cast<DownloadEntry *>(alloc_cleared(sizeof(DownloadEntry)));
        if (e) {
            e->url = copy_text(r->source, uint32(std::strlen(r->source)));
            if (e->url) {
                e->state = DL_PENDING;
                if (last)
                    last->next = e;
                else
                    store->queue = e;
            } else {
                IExec->FreeVec(e);
            }
        }
    }
    if (!store->downloader && !store->stopping && has_pending(store)) {
        Process *p = IDOS->CreateNewProcTags(NP_Entry, download_main, NP_Name,
                                             store->process_name, NP_StackSize,
                                             IMAGES_DOWNLOAD_STACK, NP_Priority,
                                             IMAGES_DOWNLOAD_PRIORITY, TAG_END);
        if (p) {
            store->downloader = p;
            std::memset(&store->start_msg, 0, sizeof store->start_msg);
            store->start_msg.mn_Length = sizeof store->start_msg;
            store->start_msg.mn_Node.ln_Name = reinterpret_cast<char *>(store);
            IExec->PutMsg(&p->pr_MsgPort, &store->start_msg);
        }
    }
    IExec->ReleaseSemaphore(&store->queue_lock);
}

}  // namespace

void cache_path(const char *url, char *out) {
    uint32 hash = 2166136261u;
    // Read as unsigned bytes: a sign-extended byte above 127 would change the upper bits of the
    // hash.
    for (const auto *p = reinterpret_cast<const uint8 *>(url); *p; p++) {
        hash ^= *p;
        hash *= 16777619u;
    }
    static const char digits[] = "0123456789abcdef";
    // Copies 17 characters without a terminator; the digits fill 17 to 24, highest four bits
    // first, and the terminator goes to 25.
    std::memcpy(out, IMAGES_CACHE_DIR "/", 17);
    for (int i = 0; i < 8; i++)
        out[17 + i] = digits[(hash >> (28 - 4 * i)) & 15];
    out[25] = 0;
}

void images_init(ImageStore *store, int32 charset, int16 web_images, const char *dir,
                 const char *process_name) {
    // Forgets pointers without freeing them, so a store in use must go through images_free_all
    // first.
    std::memset(store, 0, sizeof *store);
    store->charset = charset;
    store->web_images = web_images;
    // Must never be null here, because images_stop_downloads takes a null name for a store that
    // was not set up.
    store->process_name = process_name ? process_name : IMAGES_DOWNLOAD_NAME;
    if (dir) {
        std::strncpy(store->doc_dir, dir, sizeof store->doc_dir - 1);
        store->doc_dir[sizeof store->doc_dir - 1] = 0;
    }
    IExec->InitSemaphore(&store->queue_lock);
    // Keeps two tasks from both seeing the flag clear and initialising the semaphore twice.
    IExec->Forbid();
    if (!download_lock_ready) {
        IExec->InitSemaphore(&download_lock);
        download_lock_ready = 1;
    }
    IExec->Permit();
}

int32 images_get_picture(void *data, const char *ref, uint32 ref_length, int32 available_width,
                         int32 requested_width, void **bitmap, int32 *width, int32 *height) {
    auto *store = static_cast<ImageStore *>(data);
    if (!store || !ref || ref_length == 0xFFFFFFFFu)
        return 0;
    ImageRecord *primary = nullptr;
    for (ImageRecord *r = store->pictures; r; r = r->next)
        if (!r->derived && same_source(r, ref, ref_length))
            primary = r;
    if (!primary) {
        primary = new_record(store, ref, ref_length, 0);
        if (!primary)
            return 0;
        primary->remote = is_remote(ref, ref_length);
        if (!primary->remote)
            load_local(store, primary, ref_length);
    }
    // Comes before the screen test, so downloads can start even before there is a screen to make
    // bitmaps for.
    if (primary->remote && !primary->done && !primary->pixels)
        request_web_picture(store, primary);
    if (!primary->pixels || !store->screen)
        return 0;

    // An 800 x 600 picture with 400 available gives tw = 400 and th = 400 * 600 / 800 = 300. The
    // 64-bit product cannot overflow, and both sizes are raised to at least 1: 1000 x 1 at width
    // 100 would otherwise get height 0.
    int64 tw = requested_width > 0 ? requested_width : primary->width;
    if (tw > available_width)
        tw = available_width;
    if (tw < 1)
        tw = 1;
    int64 th = tw * primary->height / primary->width;
    if (th < 1)
        th = 1;
    // No bitmap could be that large: refuse before scaling a huge block.
    if (tw > GFX_MAX_BITMAP_SIZE || th > GFX_MAX_BITMAP_SIZE)
        return 0;

    // Looks through all sizes of this source for an exact match, noting the first record whose
    // bitmap is missing or was not handed out in this pass. Bitmaps already given to the current
    // layout are thus never replaced; a second size in one pass gets a derived record.
    ImageRecord *reuse = nullptr;
    for (ImageRecord *r = store->pictures; r; r = r->next) {
        if (!same_source(r, ref, ref_length))
            continue;
        if (r->scaled && r->scaled_width == tw && r->scaled_height == th &&
            r->scaled_screen == store->screen) {
            r->last_used = store->generation;
            *bitmap = r->scaled;
            *width = int32(tw);
            *height = int32(th);
            return 1;
        }
        if (!reuse && (!r->scaled || r->last_used != store->generation))
            reuse = r;
    }
    if (!reuse) {
        reuse = new_record(store, ref, ref_length, 1);
        if (!reuse)
            return 0;
    }
    // Changes nothing when reuse is the primary itself; a derived record borrows the pixels here.
    reuse->pixels = primary->pixels;
    reuse->width = primary->width;
    reuse->height = primary->height;
    // The old bitmap goes before the new one is made, so a failure below leaves a record without a
    // bitmap, free for reuse.
    free_scaled(reuse);
    uint32 *scaled = scale_picture(primary->pixels, primary->width, primary->height, int32(tw),
                                   int32(th));
    BitMap *bm = scaled ? make_screen_bitmap(store, scaled, int32(tw), int32(th)) : nullptr;
    if (!bm)
        return 0;
    reuse->scaled = bm;
    reuse->scaled_width = int32(tw);
    reuse->scaled_height = int32(th);
    reuse->scaled_screen = store->screen;
    reuse->last_used = store->generation;
    *bitmap = bm;
    *width = int32(tw);
    *height = int32(th);
    return 1;
}

void images_layout_bracket(void *data, int32 phase) {
    auto *store = static_cast<ImageStore *>(data);
    if (!store)
        return;
    if (phase == 0) {
        // Makes every earlier last_used out of date: after going from 4 to 5, a bitmap last handed
        // out in pass 4 is freed at the end unless it is requested again.
        store->generation++;
        return;
    }
    for (ImageRecord *r = store->pictures; r; r = r->next)
        if (r->last_used != store->generation)
            free_scaled(r);
}

void images_set_screen(ImageStore *store, Screen *screen) {
    if (store->screen == screen)
        return;
    // The bitmaps were made for the old screen. The pixels stay, so the next request rescales
    // without decoding again.
    for (ImageRecord *r = store->pictures; r; r = r->next)
        free_scaled(r);
    release_pens(store);
    store->screen = screen;
}

void images_stop_downloads(ImageStore *store) {
    if (!store->process_name)
        return;  // never initialised
    // Set before the signal, so no new process starts while this one ends. It stays set until
    // images_init clears the store.
    store->stopping = 1;
    // The process cannot end between the test and the signal.
    IExec->Forbid();
    if (store->downloader)
        IExec->Signal(&store->downloader->pr_Task, SIGBREAKF_CTRL_C);
    IExec->Permit();
    // Polls until the process has cleared downloader. Do not call this while holding queue_lock,
    // which the process needs in order to end, nor from on_arrival, which runs in that process and
    // would wait for itself.
    for (;;) {
        IExec->Forbid();
        Process *running = store->downloader;
        IExec->Permit();
        if (!running)
            break;
        IDOS->Delay(2);
    }
    IExec->ObtainSemaphore(&store->queue_lock);
    DownloadEntry *e = store->queue;
    store->queue = nullptr;
    IExec->ReleaseSemaphore(&store->queue_lock);
    while (e) {
        DownloadEntry *next = e->next;
        IExec->FreeVec(e->url);
        IExec->FreeVec(e);
        e = next;
    }
}

void images_free_all(ImageStore *store) {
    // Comes first because the process works on the store until it ends.
    images_stop_downloads(store);
    ImageRecord *r = store->pictures;
    while (r) {
        ImageRecord *next = r->next;
        free_scaled(r);
        // Derived records point to the primary's pixels; freeing them there too would free the
        // block twice.
        if (!r->derived)
            IExec->FreeVec(r->pixels);
        IExec->FreeVec(r->source);
        IExec->FreeVec(r);
        r = next;
    }
    store->pictures = nullptr;
    release_pens(store);
}

int32 download_main(STRPTR, int32, APTR) {
    auto *self = reinterpret_cast<Process *>(IExec->FindTask(nullptr));
    IExec->WaitPort(&self->pr_MsgPort);
    ExecMessage *start = IExec->GetMsg(&self->pr_MsgPort);  // never replied
    auto *store = reinterpret_cast<ImageStore *>(start->mn_Node.ln_Name);
    self->pr_WindowPtr = reinterpret_cast<APTR>(-1);

    IExec->ObtainSemaphore(&download_lock);
    int network = net_open();
    BPTR dir = IDOS->CreateDir(IMAGES_CACHE_DIR);
    if (dir)
        IDOS->UnLock(dir);

    uint32 completed = 0;
    char url[1024];
    char path[IMAGES_CACHE_PATH_SIZE];
    for (;;) {
        IExec->ObtainSemaphore(&store->queue_lock);
        DownloadEntry *pending = nullptr;
        for (DownloadEntry *e = store->queue; e && !pending; e = e->next)
            if (e->state == DL_PENDING)
                pending = e;
        if (pending && !store->stopping) {
            size_t n = std::strlen(pending->url);
            bool cut = n > sizeof url - 1;
            if (cut)
                n = sizeof url - 1;
            std::memcpy(url, pending->url, n);
            url[n] = 0;
            // A URL too long to fetch whole: the entry fails instead of a cut copy
            // being fetched (which would never match the entry).
            if (cut) {
                pending->state = DL_FAILED;
                IExec->ReleaseSemaphore(&store->queue_lock);
                continue;
            }
            IExec->ReleaseSemaphore(&store->queue_lock);
            cache_path(url, path);
            int32 result = network ? http_fetch(url, path, IMAGES_DOWNLOAD_LIMIT,
                                                SIGBREAKF_CTRL_C, IMAGES_DOWNLOAD_TIMEOUT)
                                   : FETCH_NO_NETWORK;
            IExec->ObtainSemaphore(&store->queue_lock);
            for (DownloadEntry *e = store->queue; e; e = e->next) {
                if (e->state != DL_PENDING)
                    continue;
                if (result == FETCH_NO_NETWORK)
                    e->state = DL_FAILED;
                else if (std::strcmp(e->url, url) == 0)
                    e->state = result == FETCH_OK ? DL_DONE : DL_FAILED;
            }
            IExec->ReleaseSemaphore(&store->queue_lock);
            if (result == FETCH_OK)
                completed++;
            else if (result == FETCH_INTERRUPTED)
                store->stopping = 1;
            continue;
        }
        if (completed > 0 && !store->stopping) {
            IExec->ReleaseSemaphore(&store->queue_lock);
            if (store->on_arrival)
                store->on_arrival(store->on_arrival_data);
            completed = 0;
            continue;
        }
        net_close();
        IExec->ReleaseSemaphore(&download_lock);
        if (store->on_finished && !store->stopping)
            store->on_finished(store->on_arrival_data);
        IExec->Forbid();
        store->downloader = nullptr;
        IExec->ReleaseSemaphore(&store->queue_lock);
        return 0;
    }
}
