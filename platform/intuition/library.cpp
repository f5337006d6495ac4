// intuition.library's base and "main" interface, gadget contexts and their
// drawing contexts, double clicks, easy requesters through the host's provider,
// and the screen and window lists.
#include "host/host.h"
#include "host/registry.h"
#include "intuition/intuition_internal.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

// Holds one static library base whose screen and window lists the hosts fill through add and
// remove calls, and which the front and activate calls reorder or mark under one recursive lock.
// Gadget calls wrap a method in a temporary context built from the window, then pass the message
// on to the object's dispatcher. Requesters go from format string to finished text and labels,
// then to a provider chosen at call time; the headless one takes scripted answers and records what
// it was asked. Requester state and the drawn hook have separate locks of their own.
IntuitionBase ibase = {{{nullptr, nullptr, NT_LIBRARY, 0, const_cast<char *>("intuition.library")},
                        0, 0, 0, 0, 50, 1, "intuition.library 50.1", 0, 0},
                       nullptr, nullptr, nullptr, nullptr};

IntuitionIFace intuition_iface = {{{{nullptr, nullptr, NT_INTERFACE, 0, const_cast<char *>("main")},
                                    &ibase.LibNode, 0, 1, 0, "main"}}};

const host::InterfaceEntry intuition_interfaces[] = {{"main", 1, &intuition_iface.Data}};

// The constructor runs during static initialization, so the library is registered before main
// starts. The base and interface are defined above it in the same file and are therefore set up
// first.
struct Registration {
    Registration() {
        host::register_library({"intuition.library", 50, &ibase.LibNode, intuition_interfaces, 1,
                                nullptr, nullptr, nullptr});
    }
} registration;

// Guards the screen and window lists (LockIBase) and the requester state.
std::recursive_mutex &ibase_lock() {
    // Allocated once and never freed, so the mutex stays usable even from destructors that run at
    // exit.
    static auto *m = new std::recursive_mutex();
    return *m;
}

// Guarded by its own lock member, not by ibase_lock. That mutex is not recursive, so code holding
// it must not call another function that takes it.
struct RequesterState {
    std::mutex lock;
    intuition_host::RequesterProvider provider = nullptr;
    std::deque<int> answers;
    std::vector<host::RequesterRecord> recorded;
};

RequesterState &requesters() {
    static auto *s = new RequesterState();
    return *s;
}

// Takes the requester lock itself, so it must be called with that lock free. The recorded answer
// is the scripted number as it stands, before EasyRequestArgs limits it to the range of labels.
int headless_provider(Window *, const intuition_host::RequesterText &req) {
    std::string labels;
    for (size_t i = 0; i < req.gadgets.size(); i++)
        labels += (i ? "|" : "") + req.gadgets[i];
    std::fprintf(stderr, "%s: %s [%s]\n", req.title.c_str(), req.text.c_str(), labels.c_str());
    RequesterState &s = requesters();
    std::lock_guard<std::mutex> lock(s.lock);
    int answer = 0;
    if (!s.answers.empty()) {
        answer = s.answers.front();
        s.answers.pop_front();
    }
    host::RequesterRecord rec;
    rec.title = req.title;
    rec.text = req.text;
    rec.gadgets = labels;
    rec.answer = answer;
    s.recorded.push_back(rec);
    return answer;
}


// Walks the links rather than the nodes, so removing the head needs no special case. A screen that
// is not listed leaves the list unchanged. The caller holds ibase_lock.
void unlink_screen(Screen *s) {
    for (Screen **p = &ibase.FirstScreen; *p; p = &(*p)->NextScreen) {
        if (*p == s) {
            *p = s->NextScreen;
            s->NextScreen = nullptr;
            return;
        }
    }
}

void unlink_window(Window *w) {
    for (Window **p = &ibase.FirstWindow; *p; p = &(*p)->NextWindow) {
        if (*p == w) {
            *p = w->NextWindow;
            w->NextWindow = nullptr;
            return;
        }
    }
}

// Without a window the context is all zero and the result is false. Otherwise the domain covers
// the whole window with inclusive edges, so a width of 640 gives MaxX 639; DoGadgetMethodA then
// narrows it to the gadget's box.
bool make_context(Window *w, Requester *r, GadgetInfo &gi) {
    std::memset(&gi, 0, sizeof gi);
    if (!w)
        return false;
    gi.gi_Window = w;
    gi.gi_Requester = r;
    gi.gi_Screen = w->WScreen;
    gi.gi_RastPort = w->RPort;
    gi.gi_Layer = w->RPort ? w->RPort->Layer : nullptr;
    gi.gi_Domain.MinX = 0;
    gi.gi_Domain.MinY = 0;
    gi.gi_Domain.MaxX = static_cast<int16>(w->Width - 1);
    gi.gi_Domain.MaxY = static_cast<int16>(w->Height - 1);
    gi.gi_Pens.DetailPen = 0;
    gi.gi_Pens.BlockPen = 1;
    return true;
}

}  // namespace

// ---- Host side ------------------------------------------------------------------------

namespace intuition_host {

std::string format_text(CONST_STRPTR format, const uintptr_t *args) {
    std::string out;
    if (!format)
        return out;
    size_t next = 0;
    // Nothing here knows how many slots exist, so a non-null args must hold at least one for each
    // directive that consumes an argument. %% and unknown directives consume none.
    auto arg = [&]() -> uintptr_t { return args ? args[next++] : 0; };
    for (const char *p = format; *p; p++) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        const char *start = p++;
        while (*p == '-' || (*p >= '0' && *p <= '9'))
            p++;
        bool wide = false;
        while (*p == 'l') {
            wide = true;
            p++;
        }
        char buf[64];
        std::string spec(start, p);
        switch (*p) {
        case 's': {
            auto *s = reinterpret_cast<const char *>(arg());
            out += s ? s : "";
            break;
        }
        case 'd':
        case 'u':
        case 'x':
        case 'X': {
            uintptr_t v = arg();
            // Keeps the flags and width but swaps the l modifiers for the 64-bit length: with %5ld
            // and 42, "%5l" becomes "%5", then the 64-bit conversion is added and the output is
            // three spaces and 42. Without an l only the low 32 bits count, so a slot of
            // 0xFFFFFFFF prints as -1 with %d.
            std::string f = std::string(start, static_cast<size_t>(p - start));
            f.erase(std::remove(f.begin(), f.end(), 'l'), f.end());
            if (*p == 'd') {
                f += PRId64;
                std::snprintf(buf, sizeof buf, f.c_str(),
                              wide ? static_cast<int64_t>(static_cast<intptr_t>(v))
                                   : static_cast<int64_t>(static_cast<int32>(v)));
            } else {
                f += (*p == 'u') ? PRIu64 : (*p == 'x' ? PRIx64 : PRIX64);
                std::snprintf(buf, sizeof buf, f.c_str(),
                              wide ? static_cast<uint64_t>(v) : static_cast<uint64_t>(static_cast<uint32>(v)));
            }
            out += buf;
            break;
        }
        case 'c':
            out += static_cast<char>(arg());
            break;
        case '%':
            out += '%';
            break;
        // A format ending inside a directive drops that piece. Returning here also keeps the
        // loop's increment from stepping past the terminator.
        case '\0':
            return out;
        default:
            out += spec;
            out += *p;
        }
    }
    return out;
}

IntuitionIFace *iface() { return &intuition_iface; }

void add_screen(Screen *s) {
    std::lock_guard<std::recursive_mutex> lock(ibase_lock());
    // Unlinking first turns a repeated add into a move to the front; linking a listed screen again
    // would make the list circular.
    unlink_screen(s);
    s->NextScreen = ibase.FirstScreen;
    ibase.FirstScreen = s;
    ibase.ActiveScreen = s;
}

void remove_screen(Screen *s) {
    std::lock_guard<std::recursive_mutex> lock(ibase_lock());
    // Must come before the active screen is replaced, so that FirstScreen can no longer be s. The
    // new front screen takes over, or null when the list is empty.
    unlink_screen(s);
    if (ibase.ActiveScreen == s)
        ibase.ActiveScreen = ibase.FirstScreen;
}

// Unlike add_screen, this leaves the active entry alone; ActiveWindow changes through
// ActivateWindow and remove_window.
void add_window(Window *w) {
    std::lock_guard<std::recursive_mutex> lock(ibase_lock());
    unlink_window(w);
    w->NextWindow = ibase.FirstWindow;
    ibase.FirstWindow = w;
}

void remove_window(Window *w) {
    std::lock_guard<std::recursive_mutex> lock(ibase_lock());
    unlink_window(w);
    if (ibase.ActiveWindow == w)
        ibase.ActiveWindow = nullptr;
}

void set_requester_provider(RequesterProvider provider) {
    RequesterState &s = requesters();
    std::lock_guard<std::mutex> lock(s.lock);
    s.provider = provider;
}

}  // namespace intuition_host

namespace host {

void script_requester_answers(const std::vector<int> &answers) {
    RequesterState &s = requesters();
    std::lock_guard<std::mutex> lock(s.lock);
    // Replaces answers left over from an earlier script instead of appending to them.
    s.answers.assign(answers.begin(), answers.end());
}

std::vector<RequesterRecord> recorded_requesters() {
    RequesterState &s = requesters();
    std::lock_guard<std::mutex> lock(s.lock);
    return s.recorded;
}

void clear_recorded_requesters() {
    RequesterState &s = requesters();
    std::lock_guard<std::mutex> lock(s.lock);
    s.recorded.clear();
    s.answers.clear();
}

}  // namespace host

// ---- Gadget contexts ---------------------------------------------------------------------

uintptr_t IntuitionIFace::DoGadgetMethodA(Gadget *g, Window *w, Requester *r, Msg msg) {
    if (!g || !msg)
        return 0;
    GadgetInfo gi;
    bool have = make_context(w, r, gi);
    if (have) {
        gi.gi_Domain.MinX = g->LeftEdge;
        gi.gi_Domain.MinY = g->TopEdge;
        gi.gi_Domain.MaxX = static_cast<int16>(g->LeftEdge + g->Width - 1);
        gi.gi_Domain.MaxY = static_cast<int16>(g->TopEdge + g->Height - 1);
    }
    // The two message layouts keep the context in different slots. The message must have that slot
    // even when there is no window, because it is saved and overwritten either way.
    GadgetInfo **field;
    switch (msg->MethodID) {
    case OM_NEW:
    case OM_SET:
    case OM_NOTIFY:
    case OM_UPDATE:
        field = &reinterpret_cast<opSet *>(msg)->ops_GInfo;
        break;
    default:
        field = &reinterpret_cast<gpRender *>(msg)->gpr_GInfo;
    }
    GadgetInfo *old = *field;
    *field = have ? &gi : nullptr;
    uintptr_t result = DoMethodA(reinterpret_cast<Object *>(g), msg);
    *field = old;
    return result;
}

uintptr_t IntuitionIFace::SetGadgetAttrsA(Gadget *g, Window *w, Requester *r, const TagItem *tags) {
    // The context stays null here because DoGadgetMethodA fills it in for OM_SET.
    opSet msg = {OM_SET, const_cast<TagItem *>(tags), nullptr};
    return DoGadgetMethodA(g, w, r, reinterpret_cast<Msg>(&msg));
}

namespace {

// A gadget rastport remembers its window, so that giving it back tells the
// window host that the window was drawn into.
struct GadgetRastPort {
    RastPort rp;  // first: the pointer handed out
    Window *window;
};

// Covers the hook and its data together, so a caller never pairs one hook with another's data.
std::mutex drawn_hook_lock;
void (*drawn_hook)(void *window, void *data) = nullptr;
void *drawn_hook_data = nullptr;

}  // namespace

void host::set_window_drawn_hook(void (*hook)(void *window, void *data), void *data) {
    std::lock_guard<std::mutex> lock(drawn_hook_lock);
    drawn_hook = hook;
    drawn_hook_data = data;
}

RastPort *IntuitionIFace::ObtainGIRPort(GadgetInfo *gi) {
    if (!gi || !gi->gi_RastPort)
        return nullptr;
    auto *g = static_cast<GadgetRastPort *>(
        IExec->AllocVecTags(sizeof(GadgetRastPort), AVT_Type, MEMF_PRIVATE, TAG_END));
    if (!g)
        return nullptr;
    // A structure copy: pens and modes set on it leave the window's rastport alone, while whatever
    // it points to, such as the layer, stays shared.
    g->rp = *gi->gi_RastPort;
    g->window = gi->gi_Window;
    return &g->rp;
}

// Accepts only pointers from ObtainGIRPort, since it reads the window stored behind the rastport.
// The hook runs with drawn_hook_lock held, so it must not release another such rastport or install
// a hook, or it would deadlock.
void IntuitionIFace::ReleaseGIRPort(RastPort *rp) {
    if (!rp)
        return;
    // Read before FreeVec, as the window pointer lies in the block being freed.
    Window *window = reinterpret_cast<GadgetRastPort *>(rp)->window;
    IExec->FreeVec(rp);
    std::lock_guard<std::mutex> lock(drawn_hook_lock);
    if (drawn_hook && window)
        drawn_hook(window, drawn_hook_data);
}

BOOL IntuitionIFace::DoubleClick(uint32 s_secs, uint32 s_micros, uint32 c_secs, uint32 c_micros) {
    // Needs 64 bits, as 4295 seconds in microseconds already overflow a uint32. From 10 s 900000
    // to 11 s 300000 is 400000, a double click; exactly 500000 still counts, and a second time
    // before the first does not.
    int64_t start = static_cast<int64_t>(s_secs) * 1000000 + s_micros;
    int64_t now = static_cast<int64_t>(c_secs) * 1000000 + c_micros;
    int64_t d = now - start;
    return (d >= 0 && d <= 500000) ? TRUE : FALSE;
}

int32 IntuitionIFace::EasyRequestArgs(Window *w, const EasyStruct *es, uint32 *idcmp,
                                      const uintptr_t *args) {
    if (!es)
        return 0;
    intuition_host::RequesterText req;
    req.title = es->es_Title ? es->es_Title : (w && w->Title ? w->Title : "System request");
    req.text = intuition_host::format_text(es->es_TextFormat, args);
    std::string labels = es->es_GadgetFormat ? es->es_GadgetFormat : "OK";
    size_t start = 0;
    // "Yes|No" is cut at index 3 into "Yes" and "No". An empty format still yields one empty
    // label, so the provider gets at least one gadget.
    for (;;) {
        size_t bar = labels.find('|', start);
        req.gadgets.push_back(labels.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    intuition_host::RequesterProvider provider;
    {
        // The lock is held only to pick the provider. Calling it under the lock would deadlock the
        // headless one, which locks the same mutex.
        RequesterState &s = requesters();
        std::lock_guard<std::mutex> lock(s.lock);
        provider = s.provider ? s.provider : headless_provider;
    }
    int answer = provider(w, req);
    // With three labels the valid answers are 1, 2 and 0 for the rightmost; a 3 or a negative
    // number becomes 0.
    if (answer < 0 || answer >= static_cast<int>(req.gadgets.size()))
        answer = 0;
    return answer;
}

// ---- Screens and windows -------------------------------------------------------------------

uint32 IntuitionIFace::LockIBase(uint32) {
    ibase_lock().lock();
    return 1;
}

void IntuitionIFace::UnlockIBase(uint32) { ibase_lock().unlock(); }

void IntuitionIFace::ScreenToFront(Screen *s) {
    if (!s)
        return;
    std::lock_guard<std::recursive_mutex> lock(ibase_lock());
    // The search compares pointers without touching s, so a screen already removed is ignored
    // rather than listed again. add_screen also makes the screen active and takes the lock a
    // second time, which the recursive mutex allows.
    for (Screen *p = ibase.FirstScreen; p; p = p->NextScreen) {
        if (p == s) {
            intuition_host::add_screen(s);
            return;
        }
    }
}

void IntuitionIFace::WindowToFront(Window *w) {
    if (!w)
        return;
    std::lock_guard<std::recursive_mutex> lock(ibase_lock());
    for (Window *p = ibase.FirstWindow; p; p = p->NextWindow) {
        if (p == w) {
            // Relinks the list being walked, so the loop must end here.
            intuition_host::add_window(w);
            return;
        }
    }
}

// Changes no list order. The window's screen becomes active with it, and an unlisted window
// changes nothing.
void IntuitionIFace::ActivateWindow(Window *w) {
    if (!w)
        return;
    std::lock_guard<std::recursive_mutex> lock(ibase_lock());
    for (Window *p = ibase.FirstWindow; p; p = p->NextWindow) {
        if (p == w) {
            ibase.ActiveWindow = w;
            if (w->WScreen)
                ibase.ActiveScreen = w->WScreen;
            return;
        }
    }
}
