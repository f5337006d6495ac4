// Search triggers and the search process.
#include "viewer/search_process.h"

#include <cstring>

#include "dos/dos.h"
#include "intuition/intuition.h"
#include "requester/requester.h"
#include "text/charset.h"
#include "viewer/class.h"
#include "viewer/dispatch.h"

namespace {

// The process's start message.
struct SearchStart {
    ExecMessage header;  // mn_Length: the size of the whole message
    // Read by the process before it frees the message, as it still needs the instance afterwards.
    ViewerInstance *instance;
    uint16 ask;       // ask for the search text first
    uint16 backward;  // search towards the start
};

// Text in the settings' character set becomes search_text when it fits;
// the next step then starts afresh. 1 when it was taken.
int take_search_text(ViewerInstance *vi, const char *text, uint32 length) {
    // The converted text is kept in a local buffer until every check has passed, so a refused text
    // leaves search_text and hit_start as they were.
    StrBuf utf8;
    strbuf_init(&utf8);
    int taken = 0;
    // The length is tested after conversion, because a character can take more bytes in UTF-8.
    // With SEARCH_TEXT_SIZE 256, 255 bytes still pass and 256 are refused, which leaves room for
    // the terminator copied below. A zero byte inside is refused too, since search_text is
    // measured with strlen elsewhere.
    if (legacy_to_utf8(vi->settings.charset, text, length, &utf8) && utf8.len < SEARCH_TEXT_SIZE &&
        !memchr(strbuf_cstr(&utf8), 0, utf8.len)) {
        memcpy(vi->search_text, strbuf_cstr(&utf8), utf8.len + 1);
        memset(&vi->hit_start, 0, sizeof vi->hit_start);
        taken = 1;
    }
    strbuf_free(&utf8);
    return taken;
}

// search_text in the settings' character set, cut to size - 1 bytes.
void legacy_search_text(const ViewerInstance *vi, char *out, uint32 size) {
    // Stays an empty string when the conversion fails, so callers can use out in either case.
    out[0] = 0;
    StrBuf legacy;
    strbuf_init(&legacy);
    if (utf8_to_legacy(vi->settings.charset, vi->search_text, (uint32)strlen(vi->search_text), &legacy)) {
        // With a size of 256, a text of 300 bytes is cut to 255 and the terminator goes into
        // out[255].
        uint32 n = legacy.len < size - 1 ? (uint32)legacy.len : size - 1;
        memcpy(out, strbuf_cstr(&legacy), n);
        out[n] = 0;
    }
    strbuf_free(&legacy);
}

// The string requester on the screen; true when a text was confirmed and taken.
bool ask_for_text(ViewerInstance *vi, Screen *screen) {
    IClass *req_class = nullptr;
    ClassLibrary *lib = IIntuition->OpenClass("requester.class", 53, &req_class);
    if (!lib)
        lib = IIntuition->OpenClass("classes/requester.class", 53, &req_class);
    if (!lib || !req_class) {
        IIntuition->CloseClass(lib);
        return false;
    }
    // Holds the last search text as the requester's initial contents and is read again after it
    // closes. REQS_MaxChars is one less than its size, for the terminator.
    char buffer[SEARCH_TEXT_SIZE];
    legacy_search_text(vi, buffer, sizeof buffer);
    Object *req = IIntuition->NewObject(req_class, nullptr, REQ_Type, REQTYPE_STRING, REQ_TitleText, "Search",
                                        REQ_BodyText, "Search for:", REQ_GadgetText, "_Search|_Cancel",
                                        REQS_Buffer, buffer, REQS_MaxChars, SEARCH_TEXT_SIZE - 1,
                                        REQS_AllowEmpty, FALSE, REQS_ReturnConfirms, TRUE,
                                        REQS_SelectText, TRUE, TAG_END);
    if (!req) {
        IIntuition->CloseClass(lib);
        return false;
    }
    // Gadgets number from 1 at the left, with 0 for the rightmost, so "_Search" gives 1 and
    // "_Cancel" gives 0. The object is disposed of before its class is closed.
    uintptr_t answer = DoMethod(req, RM_OPENREQ, nullptr, nullptr, screen);
    IIntuition->DisposeObject(req);
    IIntuition->CloseClass(lib);
    if (answer != 1 || !buffer[0])
        return false;
    take_search_text(vi, buffer, (uint32)strlen(buffer));
    return vi->search_text[0] != 0;
}

// The text goes in as an argument of the format, so a percent sign typed by the user is shown as
// it is.
void report_miss(ViewerInstance *vi) {
    char shown[SEARCH_TEXT_SIZE];
    legacy_search_text(vi, shown, sizeof shown);
    EasyStruct es = {sizeof(EasyStruct), 0, "Search", "\"%s\" was not found.", "OK"};
    IIntuition->EasyRequest(nullptr, &es, nullptr, shown);
}

// Runs on the search process and leaves the message to its caller, so each early return needs no
// cleanup.
void run_search(SearchStart *start) {
    ViewerInstance *vi = start->instance;
    IExec->Forbid();
    Window *window = vi->window;
    Screen *screen = window ? window->WScreen : nullptr;
    IExec->Permit();
    if (!window)
        return;
    if (start->ask && !ask_for_text(vi, screen))
        return;
    if (!vi->search_text[0])
        return;
    // Window and requester are read afresh as a pair, because the window may have closed while the
    // string requester stood open.
    IExec->Forbid();
    window = vi->window;
    Requester *requester = vi->requester;
    IExec->Permit();
    if (!window)
        return;
    uintptr_t result = IIntuition->DoGadgetMethod(static_cast<Gadget *>(vi->self), window, requester,
                                                  MDM_SEARCH, static_cast<APTR>(nullptr),
                                                  (uint32)(start->backward ? 1 : 0));
    // Only a result of 2 is reported as a miss; any other ends the search silently.
    if (result == 2)
        report_miss(vi);
}

int32 search_main(STRPTR, int32, APTR) {
    auto *self = reinterpret_cast<Process *>(IExec->FindTask(nullptr));
    // The process can run before its start message is there, so it waits for it. The message is
    // never replied to: this process owns it and frees it.
    IExec->WaitPort(&self->pr_MsgPort);
    auto *start = reinterpret_cast<SearchStart *>(IExec->GetMsg(&self->pr_MsgPort));
    ViewerInstance *vi = start->instance;
    run_search(start);
    IExec->FreeVec(start);
    // End with task switching forbidden: disposal may go on (and the class be
    // unloaded) only once this process has left the class's code.
    IExec->Forbid();
    // Cleared before the signal, so that a woken waiter already finds it null. It also lets the
    // next trigger start a process.
    vi->search_proc = nullptr;
    if (vi->dispose_waiter)
        IExec->Signal(vi->dispose_waiter, SIGF_SINGLE);
    return 0;
}

}  // namespace

uintptr_t viewer_trigger(IClass *cl, Object *o, dtTrigger *msg) {
    uint32 function = msg->dtt_Function & STMF_METHOD_MASK;
    if (function != STM_SEARCH && function != STM_SEARCH_NEXT && function != STM_SEARCH_PREV)
        return DoSuperMethodA(cl, o, reinterpret_cast<Msg>(msg));
    ViewerInstance *vi = viewer_instance(cl, o);
    // Next and previous ask as well when there is no text to repeat.
    uint16 ask = function == STM_SEARCH || !vi->search_text[0];
    // A text that comes with the trigger replaces the requester, even for STM_SEARCH. An empty or
    // refused one leaves ask unchanged.
    if ((msg->dtt_Function & STMF_DATA_MASK) == STMD_STRPTR && msg->dtt_Data) {
        const char *text = static_cast<const char *>(msg->dtt_Data);
        if (text[0] && take_search_text(vi, text, (uint32)strlen(text)))
            ask = 0;
    }
    IExec->Forbid();
    // A trigger during a running search, or without a window, is dropped but still answered with 1
    // and not handed to the superclass.
    bool busy = vi->search_proc != nullptr || vi->window == nullptr;
    IExec->Permit();
    if (busy)
        return 1;
    // Shared memory, because the message passes to another process.
    auto *start = static_cast<SearchStart *>(IExec->AllocVecTags(sizeof(SearchStart), AVT_Type, MEMF_SHARED,
                                                                 AVT_ClearWithValue, 0, TAG_END));
    if (!start)
        return DoSuperMethodA(cl, o, reinterpret_cast<Msg>(msg));
    start->header.mn_Length = sizeof *start;
    start->instance = vi;
    start->ask = ask;
    start->backward = function == STM_SEARCH_PREV;
    // search_proc is read only while forbidden: once Permit runs, the process
    // may have freed the message and cleared the field.
    IExec->Forbid();
    Process *proc = IDOS->CreateNewProcTags(NP_Entry, search_main, NP_Name, SEARCH_PROCESS_NAME,
                                            NP_StackSize, SEARCH_PROCESS_STACK, NP_Priority, 0, TAG_END);
    vi->search_proc = proc;
    if (proc)
        IExec->PutMsg(&proc->pr_MsgPort, &start->header);
    IExec->Permit();
    if (!proc) {
        // No process took the message over, so it is still freed here.
        IExec->FreeVec(start);
        return DoSuperMethodA(cl, o, reinterpret_cast<Msg>(msg));
    }
    return 1;
}
