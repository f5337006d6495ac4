// The viewer's instance record and its RenderWorker: one background process
// per viewer that does all document, font and painting work. The class
// dispatcher (and the headless viewer) send it WorkerCommand messages:
// worker_call waits for the answer, worker_post hands the message over and
// returns. A layout may answer with the first rows only: the worker lays the
// rest out whenever no command waits, and signals `layout_waiter` once the
// document is complete. The worker owns
// what it builds (the document's arrays, the font set, the page bitmap) and
// frees it on CMD_QUIT.
#pragma once

#include "document/details.h"
#include "document/model.h"
#include "exec/exec.h"
#include "fonts/fontset.h"
#include "graphics/rastport.h"
#include "images/store.h"
#include "settings/settings.h"
#include "text/strbuf.h"
#include "view/textpos.h"
#include "view/viewstate.h"

struct Screen;
struct Window;
struct Requester;

#define WORKER_NAME "markdown.datatype"
#define WORKER_STACK 65536
#define WORKER_PRIORITY 0

// The instance's Message list; the document's messages field points at it
// (its first field is the first message).
struct MessageList {
    Message *first;
    Message *last;
    uint32 count;
};

// The text that is selected: from start to end, nothing while active is 0.
struct TextSelection {
    int16 active;
    TextPos start;
    TextPos end;
    // Where an end's row holds right-to-left text, what the highlight covers
    // there (the start's row: both ends when they share it); count 0: from
    // the start's x to the row's end, from its beginning to the end's x.
    SelectionPieces start_pieces;
    SelectionPieces end_pieces;
};

// One viewer object's data, grouped by concern. Each group says who writes it
// and how the others reach it.
struct ViewerInstance {
    // The document. Set up at creation; then the worker changes it under
    // layout_lock, which every other task holds (the pointer only tries it)
    // while it reads the rows, the view state or the fonts. The pointer sets
    // the view state's copied row, a single word the painter reads.
    StrBuf text;            // the document source (UTF-8, carriage returns removed) as it is read
    MessageList messages;   // exactly one message, which then holds the source
    Settings settings;      // read at creation
    Document doc;           // width -1: not laid out
    DetailsSet toggled;     // the details blocks the user flipped: an input of every build
    ViewState view;         // hotspots, paint clip and copied row of the shown document
    FontSet fonts;          // for layout_screen
    int16 fonts_open;
    Screen *layout_screen;  // the screen of the font set and the bitmap
    char file_name[256];    // full path of the document, empty when unknown
    char anchor_name[128];  // anchor to jump to after the first layout
    int32 anchor_row;       // where the layout found anchor_name, -1 not found (or none)
    char base_dir[256];     // directory part of file_name
    ImageStore images;      // pictures and their downloads
    SignalSemaphore layout_lock;  // the document: worker vs. pointer hit tests and client methods

    // The page. The worker paints it during a command its caller waits for;
    // rendering copies it to the window under the scroll values' si_Lock, or,
    // painting in place, has the worker paint it into the window's rastport.
    int16 paint_in_place;   // no bitmap: each render paints into the caller's rastport
    BitMap *bitmap;         // one visible page
    RastPort rastport;      // on bitmap
    int32 bitmap_width;     // the page's size (also painting in place)
    int32 bitmap_height;
    int32 rendered_top;     // first row painted into bitmap
    int16 rendered;         // bitmap holds the page for rendered_top
    int16 out_of_memory;    // the last layout (or a page since) ran out of memory: no
                            // fonts, an incomplete document, lost glyphs or no bitmap

    // The worker and the client. command_lock lets one synchronous command
    // through at a time; posted commands are counted until they finish.
    Process *worker;        // null when there is none
    SignalSemaphore command_lock;
    intptr_t call_argument4;  // the fourth argument of that command (the message has three)
    int32 pending_links;    // link commands posted and not yet finished
    volatile int16 render_missed;  // a render was refused while they ran: redraw after the last
    APTR self;              // the viewer object
    Window *window;         // the client's, from the last layout; null once removed
    Requester *requester;

    // The layout handshake between the worker, the layout process and the
    // picture downloads.
    int16 relayout_pending;  // pictures arrived: lay out again at the same width
    Task *layout_waiter;     // waits for the rest of the document (signalled with SIGF_SINGLE)
    int16 layout_ahead;      // the rest of a document is laid out while the worker is idle
    volatile int16 disposing;        // the object is going: a layout of the rest stops
    volatile int32 pending_jump;  // 1-based in-document link released before its target row
                                  // was laid out: followed once the layout reaches it, 0 none
    uint32 jump_checked_rows;     // rows when the pending jump's target was last looked for

    // The pointer: the input handler's own, between a press and its release.
    // While a button is held the worker lays no more of the rest out after
    // its current step, so that hit tests get layout_lock by trying.
    volatile int16 pointer_held;
    int16 press_untested;    // layout_lock was busy at the press: tested at the release
    int32 press_top;         // the top row at the press
    int16 release_waits;     // ticks a release has waited for layout_lock to be tested, 0 none
    int16 release_x, release_y;  // that release, relative to the display box
    int32 release_top;       // and the top row then
    int32 pressed_link;     // 1-based link under the pointer at the press, 0 none
    int32 pressed_copy;     // row of the copy button pressed, -1 none
    int32 drag_anchor_row;
    int32 drag_anchor_x;
    int32 drag_row;         // -1 before the first move
    int32 drag_x;
    int32 press_row;
    int16 press_x;          // relative to the display box
    int16 press_y;
    int16 dragging;
    int16 word_selected;
    uint32 click_secs;
    uint32 click_micros;
    int32 click_x;
    int32 click_row;

    // The selection. The worker sets it during a command its caller waits
    // for (a drag, a double click, a search); what the window shows of it is
    // drawn and noted under si_Lock.
    TextSelection selection;
    TextSelection drawn;     // the selection as last drawn on the window
    int32 drawn_top;

    // The search: the text asked for and the last hit, set by the worker;
    // the search process runs the steps.
    char search_text[256];   // UTF-8
    TextPos hit_start;
    TextPos hit_end;
    int16 hit_found;
    TextPos search_from;     // a search goes on from here as the rest is laid out
    int16 search_more;       // the last search step saw only part of the document
    Process *search_proc;    // the running search process, null when none
    Task *dispose_waiter;    // waits in disposal for the search process
};


// Command codes.
enum {
    CMD_LAYOUT = 1,          // call: width, height, screen, 1 + top row (0 all, LAYOUT_TO_ANCHOR
                             // as far as anchor_name's page): fonts, layout of that page first,
                             // the rest while idle; page bitmap
    CMD_RENDER = 2,          // call: top row: paint the page into the bitmap; painting in
                             // place, into a rastport at a box (its IBox) instead
    CMD_QUIT = 3,            // call: free everything, end the process
    CMD_OPEN_LINK = 4,       // post: 1-based link index
    CMD_COPY_CODE = 5,       // post: row of the copy button
    CMD_COPY_SELECTION = 6,  // call: the selected text to the clipboard
    CMD_TOGGLE_DETAILS = 7,  // call: 1-based link index of the summary line
    CMD_SELECT = 8,          // call: the two drag points become the selection
    CMD_SEARCH = 9,          // call: direction (low 16 bits), top row, 1 to go on from
                             // search_from; an unfinished document is searched as far as laid out
    CMD_FINISH_LAYOUT = 10,  // call: lay out the rest of the document now
    CMD_LAYOUT_STEP = 11,    // call: one more step of an unfinished layout (none while a
                             // button is held)
    CMD_SELECT_ALL = 12,     // post: the whole document laid out and selected, then the
                             // window told to redraw
};

// A drag point's x at the end of its row.
constexpr int32 END_OF_ROW_X = 32767;

// CMD_LAYOUT's fourth argument: the page at the handed-over anchor first.
#define LAYOUT_TO_ANCHOR (-1)

// One command: 44 bytes on the platform, where the header has 20. Arguments
// are pointer-wide so that a screen fits; a call's fourth argument travels in
// the instance (call_argument4).
struct WorkerCommand {
    ExecMessage header;       // mn_Length: the size of the whole message
    uint32 command;           // CMD_*
    Task *reply_task;         // signalled with SIGF_SINGLE when done; null: the worker frees it
    ViewerInstance *instance;
    intptr_t argument1;
    intptr_t argument2;
    intptr_t argument3;
};
#if UINTPTR_MAX == UINT32_MAX
static_assert(sizeof(WorkerCommand) == 44, "the platform's size of a worker command");
#endif

// Clears the instance: locks initialised, an empty text, no selection, click or
// pressed copy button, the document not laid out, the rest laid out ahead.
void instance_clear(ViewerInstance *vi);
// Appends the one message, which takes text over, and sets the document up on
// it and on the font set, left margin 0. 1, or 0 when memory ran out.
int instance_add_document(ViewerInstance *vi);
// The document source: the one message's text (empty before there is one).
const StrBuf *instance_source(const ViewerInstance *vi);
// Sets the image store up for base_dir and the settings and makes it the
// document's picture provider, with images_changed and downloads_finished as its hooks.
void instance_attach_images(ViewerInstance *vi);
// instance_clear, then the settings and one message holding a copy of the text,
// the document on that message and on the font set (left margin 0), the locks,
// and no selection, click or pressed copy button. 1, or 0 when memory ran out (nothing is kept).
int instance_init(ViewerInstance *vi, const Settings *settings, const char *text, uint32 length);
// Starts the RenderWorker; 1 when it runs.
int worker_start(ViewerInstance *vi);
// Quits the worker (when there is one) and frees the messages and the text.
void instance_free(ViewerInstance *vi);

// Sends a command and waits until the worker has carried it out; nothing
// without a worker.
void worker_call(ViewerInstance *vi, uint32 command, intptr_t argument1 = 0,
                 intptr_t argument2 = 0, intptr_t argument3 = 0, intptr_t argument4 = 0);
// Hands a command to the worker without waiting (nothing when there is no
// worker or no memory for the message); the worker frees it.
void worker_post(ViewerInstance *vi, uint32 command, intptr_t argument);
// Wakes an idle worker so that it goes on with the layout of the rest (after
// pointer_held was cleared).
void worker_wake(ViewerInstance *vi);

// The image store's arrival hook (data: the instance), called on the download
// process: lays the document out again at the same size and invokes
// MDM_RELAYOUT on the viewer object so that the client redraws.
uint32 images_changed(void *data);
// Its end hook: notifies the viewer object's target of {MDA_Downloading, FALSE}.
uint32 downloads_finished(void *data);

// The worker process's entry.
int32 worker_main(STRPTR args, int32 args_length, APTR exec_base);
