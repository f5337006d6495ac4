// Link activation: the order of attempts for web and mail addresses, and the
// local-file branches (missing, already open, program, anything else).
#include "viewer/links.h"

#include <cstring>

#include "dos/dos.h"
#include "images/paths.h"
#include "intuition/intuition.h"
#include "openurl/openurl.h"
#include "viewer/class.h"
#include "text/charset.h"
#include "utility/utility.h"
#include "viewer/class.h"
#include "viewer/clipboard.h"
#include "workbench/workbench.h"

namespace {

// Entries must be in lower case, because starts_with_nocase folds only the text it compares with
// them.
const char *const WEB_PREFIXES[] = {"http:", "https:", "ftp:", "mailto:", "gopher:", "gemini:",
                                    "news:", "www."};

// The length check comes first, so text needs no terminating null and is not read past its end.
// Only A to Z are folded; other bytes must match exactly.
bool starts_with_nocase(const char *text, uint32 length, const char *prefix) {
    uint32 n = (uint32)strlen(prefix);
    if (length < n)
        return false;
    for (uint32 i = 0; i < n; i++) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The text is a format string whose %s takes the argument, so a path or address belongs in
// argument, not in text. The call waits for the user's answer and must not run on the input
// handler's task, which has to deliver that answer.
void show_requester(const char *text, const char *gadgets, const char *argument) {
    EasyStruct es = {sizeof(EasyStruct), 0, "Markdown", text, gadgets};
    IIntuition->EasyRequest(nullptr, &es, nullptr, argument);
}

// Returns the number of the button: 1 for the leftmost and 0 for the rightmost, so "Start|Cancel"
// gives 1 for Start and 0 for Cancel.
int ask_requester(const char *text, const char *gadgets, const char *argument) {
    EasyStruct es = {sizeof(EasyStruct), 0, "Markdown", text, gadgets};
    return IIntuition->EasyRequest(nullptr, &es, nullptr, argument);
}

// Starts the program with the given arguments on NIL: streams, asynchronously.
int start_program(const char *program, CONST_STRPTR *arguments) {
    BPTR in = IDOS->Open("NIL:", MODE_OLDFILE);
    BPTR out = IDOS->Open("NIL:", MODE_NEWFILE);
    if (!in || !out) {
        IDOS->Close(in);
        IDOS->Close(out);
        return 0;
    }
    // With SYS_Asynch a 0 means only that the program was launched, not that it did its work. From
    // then on the system owns both streams and closes them when the program ends; after a failed
    // launch they are still ours to close.
    int32 rc = IDOS->SystemTags(program, SYS_Arguments, arguments, SYS_Input, in, SYS_Output, out,
                                SYS_Asynch, TRUE, NP_StackSize, LINK_PROGRAM_STACK, TAG_END);
    if (rc != 0) {
        IDOS->Close(in);
        IDOS->Close(out);
        return 0;
    }
    return 1;
}

// ---- Web and mail ---------------------------------------------------------------------

void open_web_link(ViewerInstance *vi, const StrBuf *target) {
    StrBuf address;
    strbuf_init(&address);
    // The address is handed on as a C string, so one with a null byte inside would be cut short
    // there; it is dropped without a message, as is one that cannot be converted.
    if (!utf8_to_legacy(vi->settings.charset, strbuf_cstr(target), target->len, &address) ||
        memchr(strbuf_cstr(&address), 0, address.len)) {
        strbuf_free(&address);
        return;
    }
    if (open_url(strbuf_cstr(&address), vi->settings.browser, vi->settings.mailer)) {
        strbuf_free(&address);
        return;
    }
    // The clipboard gets the whole target, since the requester may show only its start.
    clipboard_put_text(vi->settings.charset, strbuf_cstr(target), target->len);
    char shown[LINK_SHOWN_ADDRESS + 1];
    // A long address is shown as its first LINK_SHOWN_CUT bytes and three dots, so LINK_SHOWN_CUT
    // must stay at least 3 below LINK_SHOWN_ADDRESS for the terminator to fit too.
    if (address.len > LINK_SHOWN_ADDRESS) {
        memcpy(shown, address.data, LINK_SHOWN_CUT);
        strcpy(shown + LINK_SHOWN_CUT, "...");
    } else {
        strcpy(shown, strbuf_cstr(&address));
    }
    show_requester("No browser or mail program could be\nstarted: choose them in Prefs/URL.\n\n"
                   "The address is on the clipboard:\n%s",
                   "OK", shown);
    strbuf_free(&address);
}

// ---- Local files -------------------------------------------------------------------------

// Brings a window titled with the file's full name to the front; true when one was found.
bool front_window_of(BPTR lock) {
    char full[LINK_FULL_NAME_SIZE];
    // Fails when the name does not fit the buffer; the link is then opened as if no window showed
    // the file.
    if (!IDOS->NameFromLock(lock, full, sizeof full))
        return false;
    auto *ibase = reinterpret_cast<IntuitionBase *>(IIntuition->Data.Data.LibBase);
    uint32 ilock = IIntuition->LockIBase(0);
    Window *found = nullptr;
    for (Window *w = ibase->FirstWindow; w && !found; w = w->NextWindow)
        if (w->Title && IUtility->Stricmp(w->Title, full) == 0)
            found = w;
    if (found) {
        if (found->WScreen)
            IIntuition->ScreenToFront(found->WScreen);
        IIntuition->WindowToFront(found);
        IIntuition->ActivateWindow(found);
    }
    IIntuition->UnlockIBase(ilock);
    return found != nullptr;
}

// A file that may be executed, is not a script and starts like an ELF or hunk image.
bool is_program(BPTR lock, const char *path) {
    FileInfoBlock fib;
    // A negative entry type is a file; zero and above are directories and the like.
    if (!IDOS->Examine(lock, &fib) || fib.fib_DirEntryType >= 0)
        return false;
    // The two bits work in opposite ways: a set FIBF_EXECUTE denies execution, while a set
    // FIBF_SCRIPT marks a script.
    if ((fib.fib_Protection & FIBF_EXECUTE) || (fib.fib_Protection & FIBF_SCRIPT))
        return false;
    BPTR file = IDOS->Open(path, MODE_OLDFILE);
    if (!file)
        return false;
    uint8 head[4] = {0, 0, 0, 0};
    int32 n = IDOS->Read(file, head, 4);
    IDOS->Close(file);
    // A file shorter than four bytes cannot hold either signature and counts as an ordinary file.
    if (n != 4)
        return false;
    static const uint8 ELF[4] = {0x7F, 'E', 'L', 'F'};
    static const uint8 HUNK[4] = {0x00, 0x00, 0x03, 0xF3};
    return memcmp(head, ELF, 4) == 0 || memcmp(head, HUNK, 4) == 0;
}

// The run_links setting decides: 0 or less starts nothing, 1 asks first, and anything higher
// starts the program without asking.
void start_linked_program(ViewerInstance *vi, const char *path) {
    if (vi->settings.run_links <= 0)
        return;
    if (vi->settings.run_links == 1 &&
        ask_requester("This link starts a program:\n\n%s\n\nStart it?", "Start|Cancel", path) != 1)
        return;
    Library *wb = IExec->OpenLibrary("workbench.library", 44);
    auto *iwb = wb ? reinterpret_cast<WorkbenchIFace *>(IExec->GetInterface(wb, "main", 1, nullptr))
                   : nullptr;
    BOOL opened = iwb ? iwb->OpenWorkbenchObjectA(path, nullptr) : FALSE;
    if (iwb)
        IExec->DropInterface(&iwb->Data);
    IExec->CloseLibrary(wb);
    if (opened)
        return;
    // Workbench gets the first try; when it is not available or refuses, the program is started
    // through DOS without arguments.
    CONST_STRPTR none[] = {nullptr};
    start_program(path, none);
}

// The anchor travels in a global variable as path, tab, name, set before the viewer starts so that
// it is there when the viewer runs. For the target "a.md#top" of 8 bytes the # is at 4, so
// name_len is 8 - 5 = 3. Over-long parts are cut to their limits.
void show_in_viewer(const StrBuf *target, const char *path) {
    const char *hash = static_cast<const char *>(memchr(strbuf_cstr(target), '#', target->len));
    if (hash) {
        StrBuf value;
        strbuf_init(&value);
        uint32 path_len = (uint32)strlen(path);
        uint32 name_len = (uint32)(target->len - (uint32)(hash + 1 - target->data));
        int ok = strbuf_append(&value, path, path_len < LINK_ANCHOR_PATH_MAX ? path_len : LINK_ANCHOR_PATH_MAX) &&
                 strbuf_append(&value, "\t", 1) &&
                 strbuf_append(&value, hash + 1, name_len < LINK_ANCHOR_NAME_MAX ? name_len : LINK_ANCHOR_NAME_MAX);
        if (ok)
            IDOS->SetVar(ANCHOR_VARIABLE, strbuf_cstr(&value), (int32)value.len, GVF_GLOBAL_ONLY);
        strbuf_free(&value);
    }
    CONST_STRPTR arguments[] = {path, nullptr};
    start_program(LINK_FILE_VIEWER, arguments);
}

void open_local_link(ViewerInstance *vi, const StrBuf *target) {
    char path[LINK_PATH_SIZE];
    if (!resolve_local_path(&vi->images, strbuf_cstr(target), target->len, path, sizeof path))
        return;
    if (path[0] == '-')
        return;  // a relative name that a program would take for an option
    BPTR lock = IDOS->Lock(path, SHARED_LOCK);
    if (!lock) {
        show_requester("This link leads to a file that\nis not there:\n\n%s", "OK", path);
        return;
    }
    // A link with a fragment skips the search for an open window: bringing one to the front would
    // not move it to the anchor, which only show_in_viewer passes on.
    bool has_fragment = memchr(strbuf_cstr(target), '#', target->len) != nullptr;
    if (!has_fragment && front_window_of(lock)) {
        IDOS->UnLock(lock);
        return;
    }
    bool program = is_program(lock, path);
    IDOS->UnLock(lock);
    if (program)
        start_linked_program(vi, path);
    else
        show_in_viewer(target, path);
}

}  // namespace

// ---- Interfaces ----------------------------------------------------------------------------

int link_target_text(const Document *doc, uint32 link_index, StrBuf *out) {
    if (link_index < 1 || link_index > doc->link_count)
        return 0;
    const LinkTarget &t = doc->links[link_index - 1];
    const char *text = strbuf_cstr(&t.message->text) + t.offset;
    for (uint32 i = 0; i < t.length; i++) {
        if (text[i] == '\\' && i + 1 < t.length)
            i++;
        if (!strbuf_append(out, text + i, 1))
            return 0;
    }
    return 1;
}

// Needs an @ that is not the first byte and a dot somewhere after the first @; a dot before it
// does not count. The colon test also turns away text that already has a scheme, such as mailto:,
// which callers check for separately.
bool is_email_address(const char *text, uint32 length) {
    const char *at = static_cast<const char *>(memchr(text, '@', length));
    if (!at || at == text || text[0] == '-')
        return false;
    bool dot_after = false;
    for (uint32 i = 0; i < length; i++) {
        char c = text[i];
        if (c == ' ' || c == '/' || c == ':')
            return false;
        if (c == '.' && text + i > at)
            dot_after = true;
    }
    return dot_after;
}

bool is_web_link(const char *text, uint32 length) {
    if (is_email_address(text, length))
        return true;
    for (const char *prefix : WEB_PREFIXES)
        if (starts_with_nocase(text, length, prefix))
            return true;
    return false;
}

int open_with_system(const char *address) {
    StrBuf full;
    strbuf_init(&full);
    uint32 len = (uint32)strlen(address);
    const char *front = "";
    if (strncmp(address, "www.", 4) == 0)
        front = "http://";
    else if (is_email_address(address, len))
        front = "mailto:";
    if (!strbuf_append(&full, front, (uint32)strlen(front)) || !strbuf_append(&full, address, len)) {
        strbuf_free(&full);
        return 0;
    }
    int result = 0;
    bool device = false;
    DosList *list = IDOS->LockDosList(LDF_DEVICES | LDF_READ);
    while ((list = IDOS->NextDosEntry(list, LDF_DEVICES)))
        if (IUtility->Stricmp(list->dol_Name, "URL") == 0)
            device = true;
    // Must name the same flags as LockDosList; until then the device list stays locked, so the
    // file is opened only afterwards.
    IDOS->UnLockDosList(LDF_DEVICES | LDF_READ);
    if (device) {
        StrBuf name;
        strbuf_init(&name);
        BPTR file = 0;
        // Opening the name is what hands the address over, so the file is closed at once. If the
        // open fails the result stays 0, and openurl.library is not tried, because it is the
        // choice only where no URL: device exists.
        if (strbuf_append(&name, "URL:", 4) && strbuf_append(&name, full.data, full.len))
            file = IDOS->Open(strbuf_cstr(&name), MODE_OLDFILE);
        strbuf_free(&name);
        if (file) {
            IDOS->Close(file);
            strbuf_free(&full);
            return 1;
        }
    } else {
        Library *base = IExec->OpenLibrary("openurl.library", 1);
        auto *iurl = base ? reinterpret_cast<OpenURLIFace *>(IExec->GetInterface(base, "main", 1, nullptr))
                          : nullptr;
        if (iurl) {
            result = iurl->URL_OpenA(strbuf_cstr(&full), nullptr) ? 1 : 0;
            IExec->DropInterface(&iurl->Data);
        }
        IExec->CloseLibrary(base);
    }
    strbuf_free(&full);
    return result;
}

// The system's own handler goes first, then the program from the settings. A 0 means that neither
// could be started, and open_web_link then falls back to the clipboard.
int open_url(const char *address, const char *browser, const char *mailer) {
    uint32 len = (uint32)strlen(address);
    bool mail = starts_with_nocase(address, len, "mailto:") || is_email_address(address, len);
    if (open_with_system(address))
        return 1;
    if (!mail) {
        if (!browser || !browser[0])
            return 0;
        if (strncmp(address, "www.", 4) != 0)
            return run_program(browser, address);
        StrBuf full;
        strbuf_init(&full);
        int ok = strbuf_append(&full, "http://", 7) && strbuf_append(&full, address, len) &&
                 run_program(browser, strbuf_cstr(&full));
        strbuf_free(&full);
        return ok;
    }
    if (!mailer || !mailer[0])
        return 0;
    // The mailer is given the bare address, so the 7 bytes of "mailto:" are skipped.
    return run_program(mailer, starts_with_nocase(address, len, "mailto:") ? address + 7 : address);
}

// An argument starting with a dash is refused because the program would read it as an option.
int run_program(const char *program, const char *argument) {
    if (!program || !program[0] || !argument || !argument[0] || argument[0] == '-')
        return 0;
    CONST_STRPTR arguments[] = {argument, nullptr};
    return start_program(program, arguments);
}

// Makes the same choices as open_link, without starting anything, so the kind reported fits what a
// click does. A result of 0 makes viewer_link_at report no link. A file that cannot be locked
// still counts as MDLINK_FILE.
int describe_link(ViewerInstance *vi, const StrBuf *target, StrBuf *out) {
    const char *text = strbuf_cstr(target);
    if (target->len == 0 || memchr(text, 0, target->len))
        return 0;
    if (is_web_link(text, target->len))
        return strbuf_append(out, text, target->len) ? MDLINK_WEB : 0;
    char path[LINK_PATH_SIZE];
    if (!resolve_local_path(&vi->images, text, target->len, path, sizeof path) || path[0] == '-')
        return 0;
    int kind = MDLINK_FILE;
    if (BPTR lock = IDOS->Lock(path, SHARED_LOCK)) {
        if (is_program(lock, path))
            kind = MDLINK_PROGRAM;
        IDOS->UnLock(lock);
    }
    return strbuf_append(out, path, (uint32)strlen(path)) ? kind : 0;
}

// Works on its own copy of the target text, freed here whichever branch ran. An empty target or
// one with a null byte inside does nothing.
void open_link(ViewerInstance *vi, uint32 link_index) {
    StrBuf target;
    strbuf_init(&target);
    if (link_target_text(&vi->doc, link_index, &target) && target.len > 0 &&
        !memchr(strbuf_cstr(&target), 0, target.len)) {
        if (is_web_link(strbuf_cstr(&target), target.len))
            open_web_link(vi, &target);
        else
            open_local_link(vi, &target);
    }
    strbuf_free(&target);
}
