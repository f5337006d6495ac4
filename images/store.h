// The image store's record: the pictures one viewer's document references,
// their screen bitmaps, and the download queue and process for web pictures.
// Embedded in the viewer's instance; the store's operations (picture lookup,
// layout bracket, downloads) live beside it.
#pragma once

#include "exec/exec.h"

struct Screen;
struct ImageRecord;    // one picture source (and derived sizes of it)
struct DownloadEntry;  // one queued web picture

// Called by the download process with on_arrival_data after pictures arrived.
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
    const char *process_name;   // name of the download process
    ImageArrivalHook on_arrival;
    void *on_arrival_data;
};
