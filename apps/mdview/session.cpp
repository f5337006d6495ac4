// The object's life as mdview drives it.
#include "session.h"

#include "bsdsocket/bsdsocket.h"
#include "dos/dos.h"
#include "host/host.h"
#include "utility/utility.h"
#include "viewer/class.h"

namespace {

// The file's size for a message, "" when it cannot be examined.
std::string size_of(const std::string &path) {
    BPTR lock = IDOS->Lock(path.c_str(), SHARED_LOCK);
    // Examine and UnLock need a lock, so a path that cannot be locked gives "" here, and a message
    // using it then shows empty brackets.
    if (!lock)
        return "";
    FileInfoBlock fib;
    std::string size = IDOS->Examine(lock, &fib) ? std::to_string(fib.fib_Size) + " bytes" : "";
    IDOS->UnLock(lock);
    return size;
}

// The notification target of session_layout_first and session_wait_pictures:
// signals the waiting task on DTA_Sync and when the downloads end.
struct SyncData {
    Task *task;
    uint32 mask;
    int downloads_ended;
};

// Handles OM_UPDATE itself and leaves every other method, creation and disposal included, to
// rootclass. The hook passed in is the class, whose dispatcher hook is its first member, hence the
// cast.
uintptr_t sync_dispatch(Hook *hook, APTR object, APTR message) {
    auto *cl = reinterpret_cast<IClass *>(hook);
    auto *o = static_cast<Object *>(object);
    auto *msg = static_cast<Msg>(message);
    if (msg->MethodID != OM_UPDATE)
        return DoSuperMethodA(cl, o, msg);
    auto *d = static_cast<SyncData *>(INST_DATA(cl, o));
    const TagItem *tags = reinterpret_cast<opUpdate *>(msg)->opu_AttrList;
    // The default of TRUE matters: an update that does not mention MDA_Downloading must not pass
    // for the end of the downloads. Only an explicit FALSE counts.
    if (IUtility->GetTagData(MDA_Downloading, TRUE, tags) == FALSE)
        d->downloads_ended = 1;
    if (d->downloads_ended || IUtility->GetTagData(DTA_Sync, FALSE, tags))
        IExec->Signal(d->task, d->mask);
    return 0;
}

// Sleeps until a signal of mask arrives or ticks pass: the socket library's
// WaitSelect without sockets; without that library, until the signal.
void wait_signal(uint32 mask, int64 ticks) {
    Library *base = IExec->OpenLibrary("bsdsocket.library", 4);
    auto *sockets = base ? reinterpret_cast<SocketIFace *>(IExec->GetInterface(base, "main", 1, nullptr))
                         : nullptr;
    if (sockets) {
        // Whole seconds first, then the remaining ticks as microseconds. With 50 ticks to the
        // second, 125 ticks become 2 s and 25 * 20000 = 500000 microseconds.
        TimeVal tv = {uint32(ticks / TICKS_PER_SECOND), uint32(ticks % TICKS_PER_SECOND * (1000000 / TICKS_PER_SECOND))};
        uint32 signals = mask;
        sockets->WaitSelect(0, nullptr, nullptr, nullptr, &tv, &signals);
        // WaitSelect has replaced signals by the bits that arrived, none after a timeout. Clearing
        // just those keeps a spent signal from ending the next wait at once.
        IExec->SetSignal(0, signals);
        IExec->DropInterface(reinterpret_cast<Interface *>(sockets));
    } else {
        IExec->Wait(mask);
    }
    if (base)
        IExec->CloseLibrary(base);
}

int64 now_ticks() {
    DateStamp now;
    IDOS->DateStamp(&now);
    // Widened before multiplying: a day is 4,320,000 ticks, so a signed 32-bit count would
    // overflow after 497 days. Day 1, minute 2, tick 50 gives 1442 * 3000 + 50 = 4,326,050.
    return (int64(now.ds_Days) * 24 * 60 + now.ds_Minute) * 60 * TICKS_PER_SECOND + now.ds_Tick;
}

// Builds the target on first use and keeps it in the Session for later waits, until session_close
// frees it.
bool make_sync_target(Session &s) {
    if (s.sync_target)
        return true;
    s.sync_signal = IExec->AllocSignal(-1);
    if (s.sync_signal < 0)
        return false;
    // Without a name the class stays private, so the object below is made from the class pointer.
    s.sync_class = IIntuition->MakeClass(nullptr, "rootclass", nullptr, sizeof(SyncData), 0);
    if (!s.sync_class)
        return false;
    // Must be set before NewObject, whose OM_NEW already goes through this dispatcher.
    s.sync_class->cl_Dispatcher.h_Entry = sync_dispatch;
    s.sync_target = IIntuition->NewObject(s.sync_class, nullptr, TAG_END);
    if (!s.sync_target)
        return false;
    auto *d = static_cast<SyncData *>(INST_DATA(s.sync_class, s.sync_target));
    // The signal bit belongs to the task that allocated it, so the waiting functions have to run
    // on the task that first came through here.
    d->task = IExec->FindTask(nullptr);
    d->mask = 1UL << s.sync_signal;
    return true;
}

// The object goes before its class, because FreeClass refuses a class that still has instances.
// The fields return to their initial values, so that a reopened Session builds a new target.
void free_sync_target(Session &s) {
    IIntuition->DisposeObject(s.sync_target);
    IIntuition->FreeClass(s.sync_class);
    if (s.sync_signal >= 0)
        IExec->FreeSignal(s.sync_signal);
    s.sync_target = nullptr;
    s.sync_class = nullptr;
    s.sync_signal = -1;
}

}  // namespace

bool session_open(Session &s, const std::string &path, Screen *screen, int width, int height,
                  const SessionOptions &o, std::string &error) {
    s.window = Window{};
    s.window.WScreen = screen;
    s.window.RPort = &screen->RastPort;
    s.window.Width = int16(screen->Width);
    s.window.Height = int16(screen->Height);
    // The anchor reaches the class through a global variable holding path, tab and anchor, so it
    // has to be set before NewDTObject runs.
    if (!o.anchor.empty()) {
        std::string value = path + "\t" + o.anchor;
        IDOS->SetVar(ANCHOR_VARIABLE, value.c_str(), int32(value.size()), GVF_GLOBAL_ONLY);
    }
    s.object = IDataTypes->NewDTObject(path.c_str(), DTA_BaseName, "markdown", GA_Left, 0, GA_Top, 0,
                                       GA_Width, width, GA_Height, height,
                                       MDA_TrueType, o.bitmap ? 0 : 1, MDA_FontSize, o.font_size,
                                       MDA_LayoutAhead, o.layout_ahead ? TRUE : FALSE,
                                       MDA_PaintInPlace, o.paint_in_place ? TRUE : FALSE, TAG_END);
    if (!s.object) {
        // Read before anything else: DeleteVar and the DOS calls in size_of can replace the error
        // code.
        int32 code = IDOS->IoErr();
        if (!o.anchor.empty())
            IDOS->DeleteVar(ANCHOR_VARIABLE, GVF_GLOBAL_ONLY);
        if (code == ERROR_NO_FREE_STORE)
            error = "not enough memory to open the document (" + size_of(path) + ")";
        else if (code == ERROR_OBJECT_TOO_LARGE)
            error = "the document is too large (" + size_of(path) + ")";
        else if (code == MDERR_NO_TEXT_FONT)
            error = "no usable font in '" + host::assign_path("FONTS") +
                    "' (looked for DejaVuSans.ttf and the other text faces in _ttf and "
                    "_TrueType; install fonts-dejavu-core)";
        else
            error = "the Markdown class cannot show the file (error " + std::to_string(code) + ")";
        return false;
    }
    // Position -1 adds the object at the end of the window's gadget list.
    IDataTypes->AddDTObject(&s.window, nullptr, s.object, -1);
    return true;
}

void session_close(Session &s) {
    if (!s.object)
        return;
    IDataTypes->RemoveDTObject(&s.window, s.object);
    IDataTypes->DisposeDTObject(s.object);
    // A null object makes a second close return at once and lets session_attr answer 0.
    s.object = nullptr;
    free_sync_target(s);  // no notification can reach it any more
}

void session_place(Session &s, int left, int top, int width, int height) {
    IIntuition->SetAttrs(s.object, GA_Left, left, GA_Top, top, GA_Width, width, GA_Height, height, TAG_END);
}

void session_layout(Session &s) {
    gpLayout msg = {DTM_PROCLAYOUT, nullptr, 1};
    IDataTypes->DoDTMethodA(s.object, &s.window, nullptr, reinterpret_cast<Msg>(&msg));
}

void session_layout_first(Session &s) {
    if (!make_sync_target(s)) {
        session_layout(s);
        return;
    }
    uint32 mask = 1UL << s.sync_signal;
    // Drops a signal left from earlier, which would end the Wait below before this layout has
    // published anything. It comes before the target is set, so no new notification is lost.
    IExec->SetSignal(0, mask);
    IIntuition->SetAttrs(s.object, ICA_TARGET, s.sync_target, TAG_END);
    gpLayout msg = {GM_LAYOUT, nullptr, 1};
    // A nonzero answer means a layout process has started. If it signals before Wait is reached,
    // the bit stays pending and Wait returns at once.
    if (IDataTypes->DoDTMethodA(s.object, &s.window, nullptr, reinterpret_cast<Msg>(&msg)))
        IExec->Wait(mask);
    else
        session_layout(s);  // no layout process: the whole layout here
    IIntuition->SetAttrs(s.object, ICA_TARGET, 0, TAG_END);
}

bool session_out_of_memory(const Session &s) {
    return session_attr(s, MDA_OutOfMemory) != 0;
}

void session_wait_pictures(Session &s, int seconds) {
    // The target is made last, so nothing is allocated when there is no time to wait or no
    // download running.
    if (seconds <= 0 || !session_attr(s, MDA_Downloading) || !make_sync_target(s))
        return;
    auto *d = static_cast<SyncData *>(INST_DATA(s.sync_class, s.sync_target));
    // The flag survives from an earlier wait, since the target is reused, and would end this one
    // immediately.
    d->downloads_ended = 0;
    IExec->SetSignal(0, d->mask);
    // The target first: downloads ending after it are notified to it.
    IIntuition->SetAttrs(s.object, ICA_TARGET, s.sync_target, TAG_END);
    int64 end = now_ticks() + int64(seconds) * TICKS_PER_SECOND;
    // The end is fixed once and the rest recomputed on each pass, so a wake-up for DTA_Sync does
    // not extend the wait: of 3 seconds (150 ticks), one after 40 ticks leaves 110. Asking the
    // object as well catches downloads that ended before the target was set.
    for (int64 left = end - now_ticks(); left > 0 && !d->downloads_ended && session_attr(s, MDA_Downloading);
         left = end - now_ticks())
        wait_signal(d->mask, left);
    IIntuition->SetAttrs(s.object, ICA_TARGET, 0, TAG_END);
}

void session_show(Session &s, int top) {
    IDataTypes->SetDTAttrs(s.object, &s.window, nullptr, DTA_TopVert, top, TAG_END);
}

long session_attr(const Session &s, Tag attr) {
    uintptr_t v = 0;
    // A closed session, an unknown attribute and a real value of 0 all give 0, so callers cannot
    // tell them apart.
    if (!s.object || !IIntuition->GetAttr(attr, s.object, &v))
        return 0;
    return long(intptr_t(v));
}
