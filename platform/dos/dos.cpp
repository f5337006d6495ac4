// dos's library record and interface, the secondary error code, delays, the
// date and the device list.
#include "dos/dos_internal.h"
#include "exec/exec_internal.h"
#include "host/host.h"
#include "host/registry.h"
#include "openurl/opener.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

// Publishes dos.library's base and interface, and implements the calls for the error code, delays,
// the date and the device list. Errors live in the calling process's own record: set_error and
// SetIoErr write it, IoErr reads it, and Fault turns a code into text. The device list is one
// shared snapshot under a recursive lock. LockDosList builds it, NextDosEntry walks it, and
// UnLockDosList must follow once for each LockDosList, on the same thread.
Library dos_base = {{nullptr, nullptr, NT_LIBRARY, 0, const_cast<char *>("dos.library")},
                    0, 0, 0, 0, 53, 1, "dos.library 53.1", 0, 0};

DOSIFace dos_iface = {{{{nullptr, nullptr, NT_INTERFACE, 0, const_cast<char *>("main")},
                        &dos_base, 0, 1, 0, "main"}}};

const host::InterfaceEntry dos_interfaces[] = {{"main", 1, &dos_iface.Data}};

// Seconds from 1 January 1970 to 1 January 1978.
constexpr int64 kEpoch1978 = 252460800;

}  // namespace

// A const object at namespace scope is private to its file by default; extern makes this one
// linkable from elsewhere. The 1 is the length of dos_interfaces and must follow it.
extern const host::LibraryEntry dos_library_entry = {"dos.library", 53, &dos_base, dos_interfaces, 1,
                                                     nullptr, nullptr, nullptr};

namespace dos_host {

// The cast takes the calling task to be the start of a Process, so the caller must be one.
void set_error(int32 code) { reinterpret_cast<Process *>(IExec->FindTask(nullptr))->pr_Result2 = code; }

// Several host errors share one code, so the errno can't be recovered from the result. The writing
// flag matters for refused access and for unlisted errors: EACCES gives 223 when writing, 224 when
// reading.
int32 error_from_errno(int err, bool writing) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
        return ERROR_OBJECT_NOT_FOUND;
    case EEXIST:
        return ERROR_OBJECT_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIRECTORY_NOT_EMPTY;
    case EACCES:
    case EPERM:
        return writing ? ERROR_WRITE_PROTECTED : ERROR_READ_PROTECTED;
    case EROFS:
        return ERROR_DISK_WRITE_PROTECTED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_INVALID_COMPONENT_NAME;
    case EISDIR:
        return ERROR_OBJECT_WRONG_TYPE;
    case EBUSY:
    case ETXTBSY:
        return ERROR_OBJECT_IN_USE;
    case ENOMEM:
        return ERROR_NO_FREE_STORE;
    case EXDEV:
        return ERROR_RENAME_ACROSS_DEVICES;
    default:
        return writing ? ERROR_DISK_FULL : ERROR_OBJECT_NOT_FOUND;
    }
}

}  // namespace dos_host

using namespace dos_host;

int32 DOSIFace::IoErr() { return reinterpret_cast<Process *>(IExec->FindTask(nullptr))->pr_Result2; }

int32 DOSIFace::SetIoErr(int32 code) {
    auto *proc = reinterpret_cast<Process *>(IExec->FindTask(nullptr));
    int32 old = proc->pr_Result2;
    proc->pr_Result2 = code;
    return old;
}

// The host's own words for the codes its failures become; the platform's for
// the others.
int32 DOSIFace::Fault(int32 code, CONST_STRPTR header, STRPTR buffer, int32 len) {
    // Keyed by dos code, so text follows the code and not the original errno: ENOTDIR became 205
    // and reads as ENOENT's message.
    static const struct {
        int32 code;
        int host_error;  // 0: text below
        const char *text;
    } descriptions[] = {
        {ERROR_NO_FREE_STORE, ENOMEM, nullptr},
        {ERROR_OBJECT_IN_USE, EBUSY, nullptr},
        {ERROR_OBJECT_EXISTS, EEXIST, nullptr},
        {ERROR_DIR_NOT_FOUND, ENOENT, nullptr},
        {ERROR_OBJECT_NOT_FOUND, ENOENT, nullptr},
        {ERROR_INVALID_COMPONENT_NAME, ENAMETOOLONG, nullptr},
        {ERROR_OBJECT_WRONG_TYPE, 0, "object is not of required type"},
        {ERROR_DISK_WRITE_PROTECTED, EROFS, nullptr},
        {ERROR_RENAME_ACROSS_DEVICES, EXDEV, nullptr},
        {ERROR_DIRECTORY_NOT_EMPTY, ENOTEMPTY, nullptr},
        {ERROR_DISK_FULL, ENOSPC, nullptr},
        {ERROR_WRITE_PROTECTED, EACCES, nullptr},
        {ERROR_READ_PROTECTED, EACCES, nullptr},
        {ERROR_NOT_IMPLEMENTED, ENOSYS, nullptr},
        {ERROR_BREAK, 0, "***Break"},
    };
    // Also keeps len - 1 below from going negative and turning into a huge size_t.
    if (!buffer || len <= 0)
        return 0;
    std::string text;
    // Code 0 leaves the text empty and drops the header too. A code without a table entry keeps
    // its number, as in "Error 232".
    if (code != 0) {
        text = "Error " + std::to_string(code);
        for (const auto &d : descriptions)
            if (d.code == code)
                text = d.text ? d.text : std::strerror(d.host_error);
        if (header && *header)
            text = std::string(header) + ": " + text;
    }
    // One byte is kept for the terminator: with len 1 nothing is copied and the answer is 0.
    size_t n = std::min(text.size(), static_cast<size_t>(len - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int32>(n);
}

// ---- Time -----------------------------------------------------------------------------------

void DOSIFace::Delay(uint32 ticks) {
    Task *me = IExec->FindTask(nullptr);
    // Leaves the caller's Forbid section for the sleep so that other tasks can run; the saved
    // nesting is put back afterwards.
    int nest = exec_host::forbid_suspend(me);
    if (ticks)
        std::this_thread::sleep_for(std::chrono::milliseconds(20LL * ticks));
    else
        std::this_thread::yield();
    exec_host::forbid_resume(me, nest);
}

::DateStamp *DOSIFace::DateStamp(::DateStamp *date) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    time_t secs = now.tv_sec;
    localtime_r(&secs, &local);
    // The zone offset is added before splitting, so days and minutes turn over at local midnight.
    int64 t = static_cast<int64>(secs) + local.tm_gmtoff - kEpoch1978;
    if (t < 0)
        t = 0;
    date->ds_Days = static_cast<int32>(t / 86400);
    date->ds_Minute = static_cast<int32>((t % 86400) / 60);
    // One tick is 20,000,000 ns: 12.5 seconds past the minute gives 12 * 50 + 25 = 625.
    date->ds_Tick = static_cast<int32>((t % 60) * TICKS_PER_SECOND + now.tv_nsec / (1000000000 / TICKS_PER_SECOND));
    return date;
}

// ---- Device list ------------------------------------------------------------------------------
// A snapshot of the table made by LockDosList and kept until UnLockDosList:
// NIL as a device, HOST as a volume, every other entry as an assign.

namespace {

// The lock guards every other field. Entries point into names, so both stay untouched while depth
// is above 0.
struct DosListSnapshot {
    std::recursive_mutex lock;  // nests, as the platform's list lock does
    int depth = 0;
    std::vector<std::string> names;
    std::vector<DosList> entries;
    DosList marker{};
};

DosListSnapshot &snapshot() {
    static auto *s = new DosListSnapshot();
    return *s;
}

// Flags with none of the three kind bits select nothing.
bool wanted(const DosList *d, uint32 flags) {
    switch (d->dol_Type) {
    case DLT_DEVICE:
        return flags & LDF_DEVICES;
    case DLT_VOLUME:
        return flags & LDF_VOLUMES;
    default:
        return flags & LDF_ASSIGNS;
    }
}

}  // namespace

DosList *DOSIFace::LockDosList(uint32 flags) {
    DosListSnapshot &s = snapshot();
    s.lock.lock();
    // Rebuilding here would free the entries that the outer walk still points to.
    if (s.depth++ > 0)
        return &s.marker;  // an outer caller is walking the same snapshot
    s.names.clear();
    s.entries.clear();
    std::vector<int32> types;
    s.names.push_back("NIL");
    types.push_back(DLT_DEVICE);
    if (opener_host::url_device_present()) {
        s.names.push_back("URL");
        types.push_back(DLT_DEVICE);
    }
    for (const std::string &name : assign_names()) {
        s.names.push_back(name);
        types.push_back(name == "HOST" ? DLT_VOLUME : DLT_DIRECTORY);
    }
    s.entries.resize(s.names.size());
    // Pointers are taken only now that both vectors have their final size; growing them earlier
    // could have moved the strings and entries.
    for (size_t i = 0; i < s.entries.size(); i++) {
        s.entries[i].dol_Type = types[i];
        s.entries[i].dol_Name = s.names[i].c_str();
        s.entries[i].dol_Next = i + 1 < s.entries.size() ? &s.entries[i + 1] : nullptr;
    }
    s.marker.dol_Next = s.entries.empty() ? nullptr : &s.entries[0];
    s.marker.dol_Type = -1;
    s.marker.dol_Name = "";
    return &s.marker;
}

// Starts after the given entry, so the marker itself is never answered, and passing the last
// answer back continues the walk.
DosList *DOSIFace::NextDosEntry(DosList *list, uint32 flags) {
    for (DosList *d = list ? list->dol_Next : nullptr; d; d = d->dol_Next)
        if (wanted(d, flags))
            return d;
    return nullptr;
}

// The count drops while the lock is still held. After the outermost call another thread may
// rebuild the list, so entries must no longer be used.
void DOSIFace::UnLockDosList(uint32 flags) {
    DosListSnapshot &s = snapshot();
    s.depth--;
    s.lock.unlock();
}
