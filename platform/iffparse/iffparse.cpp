// iffparse.library and clipboard.device unit files: forms are built in memory
// and stored in "CLIPS:<unit>" by writing a temporary file and renaming it, so
// a reader sees the previous clip or the new one, never half of one.
#include "iffparse/iffparse.h"
#include "dos/dos_internal.h"
#include "host/host.h"
#include "host/registry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Builds an IFF form in a byte vector held by the handle, then stores it as a clipboard unit's
// file. PushChunk appends a header with an empty size, WriteChunkBytes appends data, and PopChunk
// goes back to fill the size in. Popping the outermost chunk writes the file and then calls the
// observer. A caller must set iff_Stream and call InitIFFasClip before OpenIFF, and OpenIFF before
// pushing chunks. The functions at the end read units back. One mutex covers the unit files and
// the table of UTF-8 texts kept beside them.
Library iff_base = {{nullptr, nullptr, NT_LIBRARY, 0, const_cast<char *>("iffparse.library")},
                    0, 0, 0, 0, 53, 1, "iffparse.library 53.1", 0, 0};

IFFParseIFace iff_iface = {{{{nullptr, nullptr, NT_INTERFACE, 0, const_cast<char *>("main")},
                             &iff_base, 0, 1, 0, "main"}}};

const host::InterfaceEntry iff_interfaces[] = {{"main", 1, &iff_iface.Data}};

// The device has no interface of its own here; its entry lets tests declare
// it absent.
Library clip_base = {{nullptr, nullptr, NT_LIBRARY, 0, const_cast<char *>("clipboard.device")},
                     0, 0, 0, 0, 53, 1, "clipboard.device 53.1", 0, 0};

// Stamped into each handle when it is made and set to 0 just before it is deleted; record_of and
// clip_of compare it before a handle is used.
constexpr uint32 kHandleMagic = 0x49464648;  // "IFFH"
constexpr uint32 kClipMagic = 0x434C4950;    // "CLIP"
constexpr int32 kMaxUnit = 255;

struct Frame {
    uint32 id;
    size_t size_at;  // offset of the size field
    int32 declared;  // IFFSIZE_UNKNOWN or the size given
};

struct IffRecord {
    IFFHandle pub;  // first: the caller's pointer is the record's
    uint32 magic;
    bool open;
    bool clip_hook;  // InitIFFasClip was called
    std::vector<uint8> data;
    std::vector<Frame> stack;
    bool has_desktop_text;
    std::string desktop_text;  // SetDesktopText's, for the form being written
};

// The UTF-8 text of the form last stored in a unit by this process, while the
// unit still holds that form.
struct DesktopClip {
    std::vector<uint8> form;
    std::string text;
};

}  // namespace

// Defined outside the unnamed namespaces because iffparse.h declares this type at global scope;
// inside one it would be a different type.
struct ClipboardHandle {
    uint32 magic;
    int32 unit;
    Library *device;
};

namespace {

// Null until set_clipboard_observer is called; PopChunk skips the call while it is null.
std::atomic<void (*)(int)> clip_observer{nullptr};

// The mutex is allocated once and never deleted, so it still exists while other static objects are
// being destroyed.
std::mutex &unit_lock() {
    static std::mutex *m = new std::mutex();
    return *m;
}

// Guarded by unit_lock.
DesktopClip *desktop_clips() {
    // One slot per unit, so indices 0 to kMaxUnit (256 slots) are valid; callers check the range
    // before indexing.
    static DesktopClip *clips = new DesktopClip[kMaxUnit + 1];
    return clips;
}

IffRecord *record_of(IFFHandle *iff) {
    auto *rec = reinterpret_cast<IffRecord *>(iff);
    return rec && rec->magic == kHandleMagic ? rec : nullptr;
}

ClipboardHandle *clip_of(APTR stream) {
    auto *clip = static_cast<ClipboardHandle *>(stream);
    return clip && clip->magic == kClipMagic ? clip : nullptr;
}

// Overwrites four bytes that must already exist, highest byte first: 0x00000102 is stored as 00 00
// 01 02.
void put_be32(std::vector<uint8> &v, size_t at, uint32 x) {
    v[at] = static_cast<uint8>(x >> 24);
    v[at + 1] = static_cast<uint8>(x >> 16);
    v[at + 2] = static_cast<uint8>(x >> 8);
    v[at + 3] = static_cast<uint8>(x);
}

void append_be32(std::vector<uint8> &v, uint32 x) {
    v.resize(v.size() + 4);
    put_be32(v, v.size() - 4, x);
}

// Groups carry a four-byte type after their size field and may hold other chunks; PushChunk treats
// every other id as a data chunk.
bool is_generic(uint32 id) { return id == ID_FORM || id == ID_LIST || id == ID_CAT; }

std::string unit_name(int32 unit) { return "CLIPS:" + std::to_string(unit); }

// Host path of a unit file that may be written, "" when it may not.
std::string writable_host_path(const std::string &amiga) {
    dos_host::Location loc;
    if (dos_host::resolve(amiga.c_str(), loc) != 0)
        return "";
    // Making the host path creates a writable assign's folder on first use.
    std::string path = dos_host::host_path(loc);
    return dos_host::inside_assign(loc, true) ? path : "";
}

bool store_unit(int32 unit, const std::vector<uint8> &data, const std::string *desktop_text) {
    std::lock_guard<std::mutex> lock(unit_lock());
    DesktopClip &kept = desktop_clips()[unit];
    // The old text is forgotten before the write is tried, so it cannot be paired with a new form,
    // and a failed write leaves the slot empty.
    kept.form.clear();
    kept.text.clear();
    std::string path = writable_host_path(unit_name(unit));
    if (path.empty())
        return false;
    bool ok = host::replace_file(path, data.data(), data.size(), true) == 0;
    if (ok && desktop_text) {
        try {
            kept.form = data;
            kept.text = *desktop_text;
        } catch (const std::bad_alloc &) {
            // An empty form is the mark for "no text kept" that desktop_clipboard_text tests. The
            // store itself still counts as done, so ok stays true.
            kept.form.clear();  // the desktop converts the clip instead
        }
    }
    return ok;
}

uint32 get_be32(const std::string &s, size_t at) {
    // Each char goes through uint8 first; where char is signed, a byte such as 0xFF would
    // otherwise spread its sign over the higher bits. The caller makes sure that four bytes exist
    // at the offset.
    auto b = [&](size_t i) { return static_cast<uint32>(static_cast<uint8>(s[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

struct Registration {
    Registration() {
        host::register_library({"iffparse.library", 53, &iff_base, iff_interfaces, 1, nullptr,
                                nullptr, nullptr});
        host::register_library({"clipboard.device", 53, &clip_base, nullptr, 0, nullptr, nullptr,
                                nullptr});
    }
} registration;

}  // namespace

// ---- Handles ------------------------------------------------------------------------

IFFHandle *IFFParseIFace::AllocIFF() {
    auto *rec = new (std::nothrow) IffRecord();
    if (!rec)
        return nullptr;
    rec->magic = kHandleMagic;
    rec->open = false;
    rec->clip_hook = false;
    rec->has_desktop_text = false;
    rec->pub = IFFHandle{nullptr, 0, 0};
    return &rec->pub;
}

void IFFParseIFace::FreeIFF(IFFHandle *iff) {
    IffRecord *rec = record_of(iff);
    if (!rec)
        return;
    // Closing has to come before the magic is cleared, because CloseIFF looks the handle up
    // through record_of and would ignore it afterwards.
    if (rec->open)
        CloseIFF(iff);
    rec->magic = 0;
    delete rec;
}

ClipboardHandle *IFFParseIFace::OpenClipboard(int32 unit) {
    if (unit < 0 || unit > kMaxUnit)
        return nullptr;
    Library *device = IExec->OpenLibrary("clipboard.device", 0);
    if (!device)
        return nullptr;
    auto *clip = new (std::nothrow) ClipboardHandle{kClipMagic, unit, device};
    // Without a handle nobody could close the device later, so the open is undone here.
    if (!clip)
        IExec->CloseLibrary(device);
    return clip;
}

void IFFParseIFace::CloseClipboard(ClipboardHandle *clip) {
    if (!clip_of(clip))
        return;
    IExec->CloseLibrary(clip->device);
    clip->magic = 0;
    delete clip;
}

void IFFParseIFace::InitIFFasClip(IFFHandle *iff) {
    if (IffRecord *rec = record_of(iff))
        rec->clip_hook = true;
}

int32 IFFParseIFace::OpenIFF(IFFHandle *iff, int32 mode) {
    IffRecord *rec = record_of(iff);
    // A handle that is already open is refused too, so a second OpenIFF cannot discard a form in
    // progress.
    if (!rec || rec->open)
        return IFFERR_NOSCOPE;
    if (!rec->clip_hook || !clip_of(iff->iff_Stream) || mode != IFFF_WRITE)
        return IFFERR_NOHOOK;
    rec->open = true;
    // PushChunk takes non-empty data as the sign that a form was already begun, so each opening
    // must start with an empty buffer.
    rec->data.clear();
    rec->stack.clear();
    rec->has_desktop_text = false;
    rec->desktop_text.clear();
    iff->iff_Flags = static_cast<uint32>(mode);
    iff->iff_Depth = 0;
    return 0;
}

void IFFParseIFace::CloseIFF(IFFHandle *iff) {
    IffRecord *rec = record_of(iff);
    if (!rec || !rec->open)
        return;
    // clip_hook is left set, so the same handle can be opened again without another InitIFFasClip.
    rec->open = false;
    rec->data.clear();
    rec->stack.clear();
    rec->has_desktop_text = false;
    rec->desktop_text.clear();
    iff->iff_Depth = 0;
}

// ---- Chunks -----------------------------------------------------------------------------

int32 IFFParseIFace::PushChunk(IFFHandle *iff, uint32 type, uint32 id, int32 size) {
    IffRecord *rec = record_of(iff);
    if (!rec || !rec->open)
        return IFFERR_NOSCOPE;
    if (size < 0 && size != IFFSIZE_UNKNOWN)
        return IFFERR_SYNTAX;
    if (rec->stack.empty()) {
        // One form per clip: the outermost chunk is a group, and only once.
        if (!is_generic(id))
            return IFFERR_NOTIFF;
        // After the outermost chunk is popped the stack is empty but the data remains, so a second
        // form needs CloseIFF and OpenIFF first.
        if (!rec->data.empty())
            return IFFERR_SYNTAX;
    } else {
        const Frame &parent = rec->stack.back();
        // Data chunks live in a FORM; LIST and CAT hold only groups.
        if (parent.id != ID_FORM && !is_generic(id))
            return IFFERR_SYNTAX;
    }
    try {
        append_be32(rec->data, id);
        // Remembers where the size field starts so that PopChunk can fill it in; for the outermost
        // chunk this is offset 4, right after the id.
        size_t size_at = rec->data.size();
        append_be32(rec->data, 0);
        // The type lies behind the size field and so counts as content: a FORM just pushed takes
        // 12 bytes and already has a size of 4.
        if (is_generic(id))
            append_be32(rec->data, type);
        rec->stack.push_back({id, size_at, size});
    } catch (const std::bad_alloc &) {
        return IFFERR_NOMEM;
    }
    iff->iff_Depth = static_cast<int32>(rec->stack.size());
    return 0;
}

int32 IFFParseIFace::WriteChunkBytes(IFFHandle *iff, CONST_APTR buffer, int32 size) {
    IffRecord *rec = record_of(iff);
    if (!rec || !rec->open)
        return IFFERR_NOSCOPE;
    if (rec->stack.empty())
        return IFFERR_EOF;
    if (size < 0 || (size > 0 && !buffer))
        return IFFERR_WRITE;
    const Frame &top = rec->stack.back();
    // Everything behind the size field counts, nested chunks with their headers and pad bytes
    // included. With 10 bytes declared and 8 present, writing 3 more gives 11 and is refused whole
    // with IFFERR_EOC.
    size_t written = rec->data.size() - top.size_at - 4;
    if (top.declared != IFFSIZE_UNKNOWN && written + static_cast<size_t>(size) >
                                               static_cast<size_t>(top.declared))
        return IFFERR_EOC;
    if (written + static_cast<size_t>(size) > 0x7FFFFFF0u)
        return IFFERR_WRITE;
    try {
        const auto *p = static_cast<const uint8 *>(buffer);
        rec->data.insert(rec->data.end(), p, p + size);
    } catch (const std::bad_alloc &) {
        return IFFERR_NOMEM;
    }
    return size;
}

int32 IFFParseIFace::PopChunk(IFFHandle *iff) {
    IffRecord *rec = record_of(iff);
    if (!rec || !rec->open)
        return IFFERR_NOSCOPE;
    if (rec->stack.empty())
        return IFFERR_EOF;
    Frame top = rec->stack.back();
    size_t size = rec->data.size() - top.size_at - 4;
    // On a mismatch the frame stays on the stack, so a chunk that is too short can still be filled
    // up and popped again.
    if (top.declared != IFFSIZE_UNKNOWN && size != static_cast<size_t>(top.declared))
        return IFFERR_MANGLED;
    // The size is written before padding and leaves the pad byte out, while the parent counts it.
    // Five bytes of CHRS in a FORM give a CHRS size of 5 and a FORM size of 4 + 8 + 6 = 18, in 26
    // bytes altogether.
    put_be32(rec->data, top.size_at, static_cast<uint32>(size));
    try {
        if (size & 1)
            rec->data.push_back(0);
    } catch (const std::bad_alloc &) {
        return IFFERR_NOMEM;
    }
    rec->stack.pop_back();
    iff->iff_Depth = static_cast<int32>(rec->stack.size());
    // The frame is already gone here, so after a failed store another PopChunk returns IFFERR_EOF.
    if (rec->stack.empty()) {
        ClipboardHandle *clip = clip_of(iff->iff_Stream);
        if (!clip || !store_unit(clip->unit, rec->data, rec->has_desktop_text ? &rec->desktop_text : nullptr))
            return IFFERR_WRITE;
        // store_unit has released the unit lock by now, so the observer may call the reading
        // functions below, which take it again. The pointer is loaded once, so the one tested is
        // the one called.
        if (void (*observer)(int) = clip_observer.load())
            observer(clip->unit);
    }
    return 0;
}

// Has to come between OpenIFF, which clears the text, and the pop of the outermost chunk, which
// hands it on. A length of 0 still counts as a text, an empty one, unlike not calling this at all.
int32 IFFParseIFace::SetDesktopText(IFFHandle *iff, CONST_STRPTR text, int32 len) {
    IffRecord *rec = record_of(iff);
    if (!rec || !rec->open || len < 0 || (len > 0 && !text))
        return IFFERR_NOSCOPE;
    try {
        rec->desktop_text.assign(text ? text : "", static_cast<size_t>(len));
    } catch (const std::bad_alloc &) {
        rec->has_desktop_text = false;
        return IFFERR_NOMEM;
    }
    rec->has_desktop_text = true;
    return 0;
}

// ---- Reading side for tests and the window host -------------------------------------

namespace host {

void set_clipboard_observer(void (*observer)(int unit)) { clip_observer = observer; }

// Gives the kept text only while the unit's file still equals the form it was stored with, byte
// for byte; otherwise returns false with the text empty.
bool desktop_clipboard_text(int unit, std::string &text) {
    text.clear();
    if (unit < 0 || unit > kMaxUnit)
        return false;
    std::lock_guard<std::mutex> lock(unit_lock());
    const DesktopClip &kept = desktop_clips()[unit];
    if (kept.form.empty())
        return false;
    dos_host::Location loc;
    if (dos_host::resolve(unit_name(unit).c_str(), loc) != 0)
        return false;
    std::string now;
    if (dos_host::read_regular(dos_host::host_path(loc), now) != 0)
        return false;
    // The sizes are compared first because this form of std::equal reads as many bytes from the
    // second range as the first one has.
    if (now.size() != kept.form.size() || !std::equal(now.begin(), now.end(), kept.form.begin(),
                                                      [](char a, uint8 b) { return static_cast<uint8>(a) == b; }))
        return false;  // another program wrote the unit since
    text = kept.text;
    return true;
}

// Joins the bytes of all CHRS chunks directly inside a FORM of type FTXT, without converting them,
// and skips other chunks. The result is empty whenever false is returned.
bool read_clipboard(int unit, std::string &text) {
    text.clear();
    if (unit < 0 || unit > kMaxUnit)
        return false;
    std::string data;
    {
        // The lock covers only reading the file; the parsing below works on a private copy.
        std::lock_guard<std::mutex> lock(unit_lock());
        dos_host::Location loc;
        if (dos_host::resolve(unit_name(unit).c_str(), loc) != 0)
            return false;
        if (dos_host::read_regular(dos_host::host_path(loc), data) != 0)
            return false;
    }
    if (data.size() < 12 || get_be32(data, 0) != ID_FORM ||
        get_be32(data, 8) != MAKE_ID('F', 'T', 'X', 'T'))
        return false;
    uint64 form_size = get_be32(data, 4);
    // The size counts from offset 8 and must at least cover the type. Bytes behind the form's end
    // are tolerated and not read.
    if (form_size < 4 || form_size > data.size() - 8)
        return false;
    size_t end = static_cast<size_t>(8 + form_size);
    std::string out;
    for (size_t at = 12; at < end;) {
        if (end - at < 8)
            return false;
        uint32 id = get_be32(data, at);
        uint64 size = get_be32(data, at + 4);
        at += 8;
        if (size > end - at)
            return false;
        if (id == MAKE_ID('C', 'H', 'R', 'S'))
            out.append(data, at, static_cast<size_t>(size));
        // Steps over the pad byte of an odd chunk: in the 26-byte form with five CHRS bytes, data
        // starts at 20 and the next position is 26, the end. If a last pad byte is missing, the
        // position passes the end by one and the loop still stops.
        at += static_cast<size_t>(size + (size & 1));
    }
    text = out;
    return true;
}

}  // namespace host
