// The image store's record: the pictures one viewer's document references,
// their screen bitmaps, and the download queue and process for web pictures.
// Embedded in the viewer's instance; the store's operations (picture lookup,
// layout bracket, downloads) live beside it.
#pragma once

#include "exec/exec.h"

struct Screen;
struct BitMap;
struct ImageRecord;    // one picture source (and derived sizes of it)
struct DownloadEntry;  // one queued web picture

// Called by the download process with on_arrival_data after pictures arrived,
// and (on_finished) as it ends unasked, while the store and its owner still live.
typedef uint32 (*ImageArrivalHook)(void *data);

struct ImageStore {
    Screen *screen;             // bitmaps are made for it; null until the first layout
    int32 charset;              // for file names
    int16 web_images;           // fetch web pictures
    char doc_dir[256];          // base of relative references
    ImageRecord *pictures;      // newest first
    uint32 generation;          // layout passes begun
    int16 *pen_cache;           // 4096 pens for palette screens, or null
    Screen *pen_screen;         // whose colour map holds the pens of pen_cache
    SignalSemaphore queue_lock; // guards queue, its states and the process start
    DownloadEntry *queue;       // oldest first
    Process *downloader;        // running download process, null when none
    ExecMessage start_msg;      // start-up message of the download process
    int16 stopping;             // no new process, a running one ends
    const char *process_name;   // name of the download process; null: store not initialised
    ImageArrivalHook on_arrival;
    ImageArrivalHook on_finished;  // the same data, as the process ends with the queue drained
    void *on_arrival_data;
};

// One picture source, or another size of one (derived).
struct ImageRecord {
    ImageRecord *next;
    char *source;           // the reference as given, owned
    uint32 *pixels;         // width * height words 0xAARRGGBB; a derived record borrows them
    int32 width, height;    // natural size
    BitMap *scaled;         // for scaled_screen, or null
    int32 scaled_width, scaled_height;
    Screen *scaled_screen;
    int16 derived;          // holds only another size of the primary's pixels
    uint32 last_used;       // generation when scaled was last handed out
    int16 remote;           // source is an http or https URL
    int16 done;             // remote: no further attempt at pixels
};

enum { DL_PENDING = 0, DL_DONE = 1, DL_FAILED = 2 };

struct DownloadEntry {
    DownloadEntry *next;
    char *url;              // owned
    uint8 state;            // DL_*
};

#define IMAGES_DOWNLOAD_NAME "markdown.datatype download"
#define IMAGES_CACHE_DIR "T:MarkdownImages"
#define IMAGES_CACHE_PATH_SIZE 26     // "T:MarkdownImages/" + 8 hex digits + terminator
#define IMAGES_DOWNLOAD_LIMIT 4194304 // bytes of one web picture
#define IMAGES_DOWNLOAD_TIMEOUT 20    // seconds per network wait
#define IMAGES_DOWNLOAD_STACK 65536
#define IMAGES_DOWNLOAD_PRIORITY -1

// Clears the store and sets it up (dir may be null: references relative to the
// current directory). The caller then sets on_arrival/on_arrival_data and makes
// images_get_picture (data = the store) the document's image provider and
// images_layout_bracket its layout bracket.
void images_init(ImageStore *store, int32 charset, int16 web_images, const char *dir,
                 const char *process_name);

// The document's image provider (data is the ImageStore). 1 with a bitmap of
// exactly *width x *height pixels, owned by the store and valid until a later
// layout pass drops or reuses it, a screen change or images_free_all; 0 when
// there is nothing to show now.
int32 images_get_picture(void *data, const char *ref, uint32 ref_length, int32 available_width,
                         int32 requested_width, void **bitmap, int32 *width, int32 *height);
// The document's layout bracket: phase 0 before a full build, else after it
// (bitmaps not handed out during the build are freed; pixels are kept).
void images_layout_bracket(void *data, int32 phase);
// Drops every bitmap and pen when the screen differs from the store's.
void images_set_screen(ImageStore *store, Screen *screen);
// Ends the download process (waiting for it) and frees the queue. Harmless on
// a cleared store.
void images_stop_downloads(ImageStore *store);
// images_stop_downloads, then frees every record, bitmap and pen.
void images_free_all(ImageStore *store);

// The cache file of a web picture: IMAGES_CACHE_DIR "/" and the URL's 32-bit
// FNV-1a hash as eight lowercase hex digits (out: IMAGES_CACHE_PATH_SIZE bytes).
void cache_path(const char *url, char *out);

// Entry of the download process.
int32 download_main(STRPTR args, int32 args_length, APTR exec_base);
