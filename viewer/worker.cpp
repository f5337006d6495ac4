// The RenderWorker: its process, the command messages and their handling
// (layout, rendering, quitting), and the setup and release of the instance
// record it works on.
#include "viewer/worker.h"

#include <cstring>

#include "document/builder.h"
#include "dos/dos.h"
#include "graphics/graphics.h"
#include "graphics/screen.h"
#include "intuition/intuition.h"
#include "view/anchors.h"
#include "view/paint.h"
#include "fonts/glyphengine.h"
#include "fonts/textcalls.h"
#include "viewer/class.h"
#include "viewer/commands.h"
#include "viewer/dispatch.h"
#include "viewer/links.h"

namespace {

// ---- Instance parts ---------------------------------------------------------------------

void free_messages(ViewerInstance *vi) {
    Message *m = vi->messages.first;
    while (m) {
        Message *next = m->next;
        strbuf_free(&m->text);
        IExec->FreeVec(m);
        m = next;
    }
    vi->messages.first = vi->messages.last = nullptr;
    vi->messages.count = 0;
}

// Appends a message that takes the text over (text is empty afterwards).
int add_message(ViewerInstance *vi, StrBuf *text) {
    if (!text->data && !strbuf_append(text, "", 0))
        return 0;  // the document reads a terminated text, also when it is empty
    auto *m = static_cast<Message *>(IExec->AllocVecTags(sizeof(Message), AVT_Type, MEMF_PRIVATE,
                                                         AVT_ClearWithValue, 0, TAG_END));
    if (!m)
        return 0;
    m->text = *text;
    strbuf_init(text);
    if (vi->messages.last)
        vi->messages.last->next = m;
    else
        vi->messages.first = m;
    vi->messages.last = m;
    vi->messages.count++;
    return 1;
}

void free_bitmap(ViewerInstance *vi) {
    if (!vi->bitmap)
        return;
    IGraphics->WaitBlit();
    IGraphics->FreeBitMap(vi->bitmap);
    vi->bitmap = nullptr;
    vi->rastport.BitMap = nullptr;
}

// ---- Commands ---------------------------------------------------------------------------

// Rows laid out in one step under layout_lock, while idle or towards a row:
// short enough that a command or a pointer hit test waits little.
const uint32 IDLE_STEP_ROWS = 400;
// Rows laid out beyond a page before it is painted.
const uint32 PAGE_LOOKAHEAD_ROWS = 2;
// While the rest is laid out, the rows are published again after this many more.
const uint32 PUBLISH_ROWS = 20000;

// Goes on with an unfinished layout until at least `rows` rows exist, in
// steps under layout_lock; stops early when the object is being disposed of.
void continue_layout(ViewerInstance *vi, uint32 rows) {
    while (build_open(&vi->doc) && vi->doc.row_count < rows && !vi->disposing) {
        uint32 step = vi->doc.row_count + IDLE_STEP_ROWS;
        IExec->ObtainSemaphore(&vi->layout_lock);
        build_until(&vi->doc, step < rows ? step : rows);
        IExec->ReleaseSemaphore(&vi->layout_lock);
    }
    if (vi->doc.out_of_memory)
        vi->out_of_memory = 1;
}

// A layout process waiting for the rest of the document publishes the rows
// again: once it is complete, and on the way whenever PUBLISH_ROWS more exist.
void wake_layout_waiter(ViewerInstance *vi) {
    IExec->Forbid();
    if (vi->layout_waiter)
        IExec->Signal(vi->layout_waiter, SIGF_SINGLE);
    IExec->Permit();
}

// One step of the rest, unless a button is held on the object; a waiting
// layout process hears of the end and of every PUBLISH_ROWS more rows, and of
// a pending jump's target (it looks for it when it publishes).
void step_rest(ViewerInstance *vi) {
    if (vi->pointer_held || vi->disposing || !build_open(&vi->doc))
        return;
    uint32 rows = vi->doc.row_count;
    continue_layout(vi, rows + IDLE_STEP_ROWS);
    bool done = !build_open(&vi->doc);
    bool look = vi->pending_jump && vi->doc.row_count >= 2 * vi->jump_checked_rows;
    if (done || look || rows / PUBLISH_ROWS != vi->doc.row_count / PUBLISH_ROWS)
        wake_layout_waiter(vi);
}

// The rows a page from top shows, and a few beyond.
uint32 page_rows(const ViewerInstance *vi, int32 top, int32 height) {
    return uint32(top) + uint32(height / fontset_line_height(&vi->fonts)) + PAGE_LOOKAHEAD_ROWS;
}

// Lays out as far as the page at anchor_name, or the whole document when it
// has no such anchor: the rows double between looks, so that the looks cost
// about two of the whole.
void layout_to_anchor(ViewerInstance *vi, int32 height) {
    uint32 rows = page_rows(vi, 0, height);
    for (;;) {
        continue_layout(vi, rows);
        IExec->ObtainSemaphore(&vi->layout_lock);
        int32 row = find_anchor(&vi->doc, vi->anchor_name, (uint32)strlen(vi->anchor_name), nullptr);
        IExec->ReleaseSemaphore(&vi->layout_lock);
        if (row >= 0) {
            continue_layout(vi, page_rows(vi, row, height));
            return;
        }
        if (!build_open(&vi->doc) || vi->disposing)
            return;
        rows = vi->doc.row_count * 2;
    }
}

// top: the first row of the page to lay out first, -1 for the whole document,
// LAYOUT_TO_ANCHOR - 1 for the page at the handed-over anchor.
void do_layout(ViewerInstance *vi, int32 width, int32 height, Screen *screen, int32 top) {
    if (width <= 0 || height <= 0 || !screen)
        return;
    uint32 font_failures = font_memory_failures();
    IExec->ObtainSemaphore(&vi->layout_lock);
    if (screen != vi->layout_screen) {
        if (vi->fonts_open)
            fontset_close(&vi->fonts);
        fontset_open(&vi->fonts, &vi->settings, screen, screen->Font);
        vi->fonts_open = 1;
        free_bitmap(vi);
        vi->layout_screen = screen;
        images_set_screen(&vi->images, screen);
        vi->doc.fonts = &vi->fonts;
        vi->doc.width = -1;
    }
    if (width != vi->doc.width || vi->relayout_pending) {
        vi->doc.width = width;
        build_start(&vi->doc);
    }
    vi->relayout_pending = 0;
    IExec->ReleaseSemaphore(&vi->layout_lock);
    if (top == LAYOUT_TO_ANCHOR - 1 && vi->anchor_name[0])
        layout_to_anchor(vi, height);
    else
        continue_layout(vi, top < 0 ? BUILD_ALL : page_rows(vi, top, height));

    if (vi->paint_in_place) {
        vi->bitmap_width = width;
        vi->bitmap_height = height;
    } else if (!vi->bitmap || width != vi->bitmap_width || height != vi->bitmap_height) {
        free_bitmap(vi);
        BitMap *friend_bitmap = screen->RastPort.BitMap;
        uint32 depth = IGraphics->GetBitMapAttr(friend_bitmap, BMA_DEPTH);
        vi->bitmap = IGraphics->AllocBitMap((uint32)width, (uint32)height, depth ? depth : 8,
                                            BMF_MINPLANES, friend_bitmap);
        if (vi->bitmap) {
            vi->bitmap_width = width;
            vi->bitmap_height = height;
            IGraphics->InitRastPort(&vi->rastport);
            vi->rastport.BitMap = vi->bitmap;
        } else {
            vi->bitmap_width = vi->bitmap_height = 0;
        }
    }
    vi->rendered = 0;
    // The page stays blank without a bitmap; either way the caller hears of it.
    vi->out_of_memory = vi->doc.out_of_memory || (!vi->bitmap && !vi->paint_in_place) ||
                        font_memory_failures() != font_failures;
}

// The rastport of a page painted in place: the target's bitmap with the box (in
// the target's coordinates) as its origin, clipped to the box and to the target.
void in_place_rastport(RastPort *target, const IBox *box, RastPort *rp, Layer *layer) {
    int32 x = box->Left, y = box->Top, right = 0x7FFF, bottom = 0x7FFF;
    if (target->Layer) {
        x += target->Layer->bounds.MinX;
        y += target->Layer->bounds.MinY;
        right = target->Layer->bounds.MaxX;
        bottom = target->Layer->bounds.MaxY;
    }
    layer->bounds.MinX = int16(x);
    layer->bounds.MinY = int16(y);
    layer->bounds.MaxX = int16(x + box->Width - 1 < right ? x + box->Width - 1 : right);
    layer->bounds.MaxY = int16(y + box->Height - 1 < bottom ? y + box->Height - 1 : bottom);
    IGraphics->InitRastPort(rp);
    rp->BitMap = target->BitMap;
    rp->Layer = layer;
}

// Paints under layout_lock, so that the pointer's link hit test (which only
// tries the lock) never sees the hotspot table half rebuilt.
void do_render(ViewerInstance *vi, int32 top, RastPort *target, const IBox *box) {
    bool in_place = vi->paint_in_place && target && box;
    if ((!vi->bitmap && !in_place) || !vi->fonts_open)
        return;
    if (top >= 0)
        continue_layout(vi, page_rows(vi, top, vi->bitmap_height));
    uint32 font_failures = font_memory_failures();
    RastPort rp;
    Layer layer;
    if (in_place)
        in_place_rastport(target, box, &rp, &layer);
    IExec->ObtainSemaphore(&vi->layout_lock);
    paint_document(&vi->doc, &vi->view, in_place ? &rp : &vi->rastport, 0, 0, vi->bitmap_width,
                   vi->bitmap_height, top, 0);
    IExec->ReleaseSemaphore(&vi->layout_lock);
    if (font_memory_failures() != font_failures)
        vi->out_of_memory = 1;  // glyphs are missing from the page
    vi->rendered_top = top;
    vi->rendered = 1;
}

void do_quit(ViewerInstance *vi) {
    free_bitmap(vi);
    IExec->ObtainSemaphore(&vi->layout_lock);
    doc_free(&vi->doc);
    view_state_free(&vi->view);
    details_set_free(&vi->toggled);
    images_free_all(&vi->images);
    if (vi->fonts_open)
        fontset_close(&vi->fonts);
    vi->fonts_open = 0;
    IExec->ReleaseSemaphore(&vi->layout_lock);
}

// Asks the client, through the object, to draw the page again.
void ask_repaint(ViewerInstance *vi) {
    IExec->Forbid();
    Window *window = vi->window;
    Requester *requester = vi->requester;
    IExec->Permit();
    if (window && !vi->disposing)
        IIntuition->DoGadgetMethod(static_cast<Gadget *>(vi->self), window, requester, MDM_REPAINT,
                                   static_cast<APTR>(nullptr));
}

// One link command less; after the last, the window is drawn again when it
// asked for a page meanwhile (none was painted while they ran).
void links_ended(ViewerInstance *vi) {
    IExec->Forbid();
    bool last = --vi->pending_links == 0;
    bool missed = last && vi->render_missed;
    if (missed)
        vi->render_missed = 0;
    IExec->Permit();
    if (missed)
        ask_repaint(vi);
}

void answer(WorkerCommand *cmd, Task *reply) {
    if (reply)
        IExec->Signal(reply, SIGF_SINGLE);
    else
        IExec->FreeVec(cmd);
}

}  // namespace

// ---- The process ----------------------------------------------------------------------------

int32 worker_main(STRPTR args, int32 args_length, APTR exec_base) {
    auto *self = reinterpret_cast<Process *>(IExec->FindTask(nullptr));
    self->pr_WindowPtr = reinterpret_cast<APTR>(-1);  // no system requesters from here
    MsgPort *port = &self->pr_MsgPort;
    ViewerInstance *idle = nullptr;  // whose layout goes on while no command waits
    for (;;) {
        ExecMessage *m;
        while ((m = IExec->GetMsg(port))) {
            auto *cmd = reinterpret_cast<WorkerCommand *>(m);
            uint32 code = cmd->command;
            Task *reply = cmd->reply_task;
            ViewerInstance *vi = cmd->instance;
            if (!vi) {
                answer(cmd, reply);
                continue;
            }
            idle = vi;
            // Selections, links and searches look at the rows laid out so far.
            if (code == CMD_FINISH_LAYOUT || code == CMD_SELECT_ALL)
                continue_layout(vi, BUILD_ALL);
            switch (code) {
            case CMD_LAYOUT:
                do_layout(vi, (int32)cmd->argument1, (int32)cmd->argument2,
                          reinterpret_cast<Screen *>(cmd->argument3), (int32)vi->call_argument4 - 1);
                break;
            case CMD_RENDER:
                do_render(vi, (int32)cmd->argument1, reinterpret_cast<RastPort *>(cmd->argument2),
                          reinterpret_cast<const IBox *>(cmd->argument3));
                break;
            case CMD_QUIT:
                do_quit(vi);
                // End with task switching forbidden: the disposing task runs on
                // (and may unload the class) only once this process is gone.
                IExec->Forbid();
                answer(cmd, reply);
                return 0;
            case CMD_OPEN_LINK:
                open_link(vi, (uint32)cmd->argument1);
                links_ended(vi);
                break;
            case CMD_COPY_CODE:
                command_copy_code(vi, (int32)cmd->argument1);
                break;
            case CMD_COPY_SELECTION:
                command_copy_selection(vi);
                break;
            case CMD_TOGGLE_DETAILS:
                command_toggle_details(vi, (uint32)cmd->argument1);
                break;
            case CMD_SELECT:
                command_select(vi);
                break;
            case CMD_SEARCH:
                command_search(vi, (uint32)cmd->argument1 & 0xFFFF, (int32)cmd->argument2,
                               cmd->argument3 != 0);
                break;
            case CMD_LAYOUT_STEP:
                step_rest(vi);
                break;
            case CMD_SELECT_ALL:
                if (!vi->disposing && vi->pending_links == 0) {
                    command_select_all(vi);
                    if (!reply)  // posted while the rest was laid out: nothing drew it
                        ask_repaint(vi);
                }
                break;
            default:
                break;  // unknown codes and CMD_FINISH_LAYOUT: nothing more to do
            }
            answer(cmd, reply);
            if (!build_open(&vi->doc))
                wake_layout_waiter(vi);
        }
        if (idle && (idle->layout_ahead || idle->pending_jump) && !idle->pointer_held &&
            !idle->disposing && build_open(&idle->doc)) {
            step_rest(idle);
        } else {
            IExec->Wait(1UL << port->mp_SigBit);  // a command, or worker_wake
        }
    }
}

uint32 images_changed(void *data) {
    auto *vi = static_cast<ViewerInstance *>(data);
    // A picture can arrive before the layout that asked for it has its page
    // bitmap: that layout ends first, else the picture would never be shown.
    IExec->ObtainSemaphore(&vi->command_lock);
    IExec->ReleaseSemaphore(&vi->command_lock);
    IExec->Forbid();
    Window *window = vi->window;
    Requester *requester = vi->requester;
    IExec->Permit();
    if (!window || vi->images.stopping || !vi->layout_screen || vi->bitmap_width <= 0)
        return 0;
    vi->relayout_pending = 1;
    if (vi->worker)  // the whole document: no layout process would publish the rest
        worker_call(vi, CMD_LAYOUT, vi->bitmap_width, vi->bitmap_height,
                    reinterpret_cast<intptr_t>(vi->layout_screen));
    return uint32(IIntuition->DoGadgetMethod(static_cast<Gadget *>(vi->self), window, requester,
                                             MDM_RELAYOUT, static_cast<APTR>(nullptr)));
}

uint32 downloads_finished(void *data) {
    auto *vi = static_cast<ViewerInstance *>(data);
    TagItem done[] = {{MDA_Downloading, FALSE}, {TAG_END, 0}};
    opUpdate note = {OM_NOTIFY, done, nullptr, 0};
    return uint32(DoMethodA(static_cast<Object *>(vi->self), reinterpret_cast<Msg>(&note)));
}

int worker_start(ViewerInstance *vi) {
    vi->worker = IDOS->CreateNewProcTags(NP_Entry, worker_main, NP_Name, WORKER_NAME,
                                         NP_StackSize, WORKER_STACK, NP_Priority, WORKER_PRIORITY,
                                         TAG_END);
    return vi->worker != nullptr;
}

void worker_call(ViewerInstance *vi, uint32 command, intptr_t argument1, intptr_t argument2,
                 intptr_t argument3, intptr_t argument4) {
    if (!vi->worker)
        return;
    WorkerCommand cmd;
    memset(&cmd, 0, sizeof cmd);
    cmd.header.mn_Length = sizeof cmd;
    cmd.command = command;
    cmd.reply_task = IExec->FindTask(nullptr);
    cmd.instance = vi;
    cmd.argument1 = argument1;
    cmd.argument2 = argument2;
    cmd.argument3 = argument3;
    IExec->ObtainSemaphore(&vi->command_lock);
    vi->call_argument4 = argument4;
    IExec->SetSignal(0, SIGF_SINGLE);
    IExec->PutMsg(&vi->worker->pr_MsgPort, &cmd.header);
    IExec->Wait(SIGF_SINGLE);
    IExec->ReleaseSemaphore(&vi->command_lock);
}

void worker_post(ViewerInstance *vi, uint32 command, intptr_t argument) {
    if (!vi->worker)
        return;
    auto *cmd = static_cast<WorkerCommand *>(IExec->AllocVecTags(
        sizeof(WorkerCommand), AVT_Type, MEMF_SHARED, AVT_ClearWithValue, 0, TAG_END));
    if (!cmd)
        return;
    cmd->header.mn_Length = sizeof *cmd;
    cmd->command = command;
    cmd->instance = vi;
    cmd->argument1 = argument;
    if (command == CMD_OPEN_LINK) {
        IExec->Forbid();
        vi->pending_links++;
        IExec->Permit();
    }
    IExec->PutMsg(&vi->worker->pr_MsgPort, &cmd->header);
}

void worker_wake(ViewerInstance *vi) {
    if (vi->worker)
        IExec->Signal(&vi->worker->pr_Task, 1UL << vi->worker->pr_MsgPort.mp_SigBit);
}

// ---- The instance ---------------------------------------------------------------------------

void instance_clear(ViewerInstance *vi) {
    memset(vi, 0, sizeof *vi);
    IExec->InitSemaphore(&vi->command_lock);
    IExec->InitSemaphore(&vi->layout_lock);
    strbuf_init(&vi->text);
    vi->selection.active = 0;
    vi->drawn.active = 0;
    vi->click_row = -1;
    vi->pressed_copy = -1;
    vi->anchor_row = -1;
    view_state_init(&vi->view);
    vi->doc.width = -1;
    vi->layout_ahead = 1;
}

const StrBuf *instance_source(const ViewerInstance *vi) {
    static const StrBuf none = {nullptr, 0, 0};
    return vi->messages.first ? &vi->messages.first->text : &none;
}

int instance_add_document(ViewerInstance *vi) {
    if (!add_message(vi, &vi->text))
        return 0;
    doc_init(&vi->doc, &vi->messages.first, &vi->fonts);
    vi->doc.toggled = &vi->toggled;
    vi->doc.left_margin = 0;
    vi->doc.width = -1;
    return 1;
}

void instance_attach_images(ViewerInstance *vi) {
    images_init(&vi->images, vi->settings.charset, int16(vi->settings.web_images ? 1 : 0),
                vi->base_dir, IMAGES_DOWNLOAD_NAME);
    vi->images.on_arrival = images_changed;
    vi->images.on_finished = downloads_finished;
    vi->images.on_arrival_data = vi;
    vi->doc.image_provider = images_get_picture;
    vi->doc.image_provider_data = &vi->images;
    vi->doc.layout_bracket = images_layout_bracket;
}

int instance_init(ViewerInstance *vi, const Settings *settings, const char *text, uint32 length) {
    instance_clear(vi);
    vi->settings = *settings;
    if (!strbuf_append(&vi->text, text ? text : "", text ? length : 0) || !instance_add_document(vi)) {
        strbuf_free(&vi->text);
        return 0;
    }
    return 1;
}

void instance_free(ViewerInstance *vi) {
    // First of all: a download process may be waiting for the worker.
    images_stop_downloads(&vi->images);
    if (vi->worker)
        worker_call(vi, CMD_QUIT);
    vi->worker = nullptr;
    free_messages(vi);
    strbuf_free(&vi->text);
}
