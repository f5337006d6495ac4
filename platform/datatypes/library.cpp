// datatypes.library's base and interface: descriptors from SYS:Devs/DataTypes,
// recognition, the class-library loader, object creation and the attribute,
// window and layout calls.
#include "datatypes/datatypes_internal.h"
#include "dos/dos_internal.h"
#include "host/host.h"
#include "host/registry.h"
#include "intuition/intuition_internal.h"
#include "utility/tagwalk.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <sstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The one base of the library. It is static data, so dt_interface can recognise it by comparing
// addresses.
Library dt_base = {{nullptr, nullptr, NT_LIBRARY, 0, const_cast<char *>("datatypes.library")},
                   0, 0, 0, 0, 50, 1, "datatypes.library 50.1", 0, 0};

DataTypesIFace dt_iface = {{{{nullptr, nullptr, NT_INTERFACE, 0, const_cast<char *>("main")},
                             &dt_base, 0, 1, 0, "main"}}};

// Refuses a foreign base, a name other than "main" and versions above 1. Each accepted call hands
// out the same static interface.
Interface *dt_interface(Library *base, const char *name, uint32 version) {
    if (base != &dt_base || std::strcmp(name, "main") != 0 || version > 1)
        return nullptr;
    // Both built-in classes must exist before a caller gets the interface. picture_class also adds
    // its class to the public list, where open_class can look it up by name.
    if (!dt_host::datatypes_class() || !dt_host::picture_class())
        return nullptr;
    return &dt_iface.Data;
}

// The constructor of the static object below registers the library while the program's static data
// is set up, so no explicit init call is needed.
struct Registration {
    Registration() {
        host::register_library({"datatypes.library", 50, &dt_base, nullptr, 0, nullptr, nullptr,
                                dt_interface});
    }
} registration;

// ---- Descriptors ---------------------------------------------------------------------

struct Descriptor {
    std::string name, basename, cls;
    std::vector<std::string> patterns;
    std::vector<int> mask;  // -1: any byte
    size_t offset = 0;
    int priority = 0;
    uint32 group = 0;
    DataTypeHeader header{};
    DataType type{};
};

// The comparison is exact and in lower case. An unknown group gives 0, which parse_descriptor
// treats as an invalid descriptor.
uint32 group_of(const std::string &g) {
    static const struct {
        const char *name;
        uint32 id;
    } groups[] = {{"system", GID_SYSTEM},   {"text", GID_TEXT},         {"document", GID_DOCUMENT},
                  {"sound", GID_SOUND},     {"instrument", GID_INSTRUMENT}, {"music", GID_MUSIC},
                  {"picture", GID_PICTURE}, {"animation", GID_ANIMATION}, {"movie", GID_MOVIE}};
    for (auto &e : groups)
        if (g == e.name)
            return e.id;
    return 0;
}

// Carriage returns count as blanks, so files with CR LF line ends parse like the others. A string
// of blanks only gives "".
std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Reads key=value lines. A repeated single-value key keeps the last value, while pattern and mask
// lines add up. Unknown keys and lines without '=' are skipped.
bool parse_descriptor(const std::string &path, Descriptor &d) {
    std::string text;
    if (dos_host::read_regular(path, text) != 0)
        return false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        // Only a leading '#' marks a comment, so a line such as "pattern=#?.png" keeps its
        // wildcard.
        if (line.empty() || line[0] == '#')
            continue;
        // The split is at the first '=', so a value may itself contain one.
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (key == "name")
            d.name = value;
        else if (key == "basename")
            d.basename = value;
        else if (key == "class")
            d.cls = value;
        else if (key == "group")
            d.group = group_of(value);
        else if (key == "pattern")
            d.patterns.push_back(value);
        else if (key == "offset")
            d.offset = std::strtoul(value.c_str(), nullptr, 10);
        else if (key == "priority")
            d.priority = std::atoi(value.c_str());
        else if (key == "mask") {
            std::istringstream bytes(value);
            std::string byte;
            while (bytes >> byte)
                d.mask.push_back(byte == "??" ? -1 : static_cast<int>(std::strtoul(byte.c_str(), nullptr, 16) & 0xFF));
        }
    }
    // The mask has to end within the first 256 bytes, as NewDTObjectA reads or passes on no more
    // than that for recognition. Offset 250 with an 8 byte mask ends at 258 and is refused.
    if (d.name.empty() || d.cls.empty() || d.group == 0 || d.offset + d.mask.size() > 256)
        return false;
    if (d.basename.empty())
        d.basename = d.name;
    return true;
}

// lock guards loaded and the building of list. After the first load the list is not changed again,
// so Descriptor pointers can be used once the lock is released.
struct Descriptors {
    std::mutex lock;
    bool loaded = false;
    std::vector<std::unique_ptr<Descriptor>> list;
};

Descriptors &descriptors() {
    static auto *d = new Descriptors();  // DataType records stay valid to the end
    return *d;
}

// The caller holds ds.lock. The folder is scanned once, on first use; descriptors added later are
// not noticed.
void load_descriptors_locked(Descriptors &ds) {
    if (ds.loaded)
        return;
    // Set before the scan, so a missing folder leaves an empty list and is not tried again on each
    // call.
    ds.loaded = true;
    std::string folder;
    if (!host::to_host_path("SYS:Devs/DataTypes", folder))
        return;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> files;
    while (dirent *e = readdir(dir)) {
        std::string n = e->d_name;
        // The size test also drops a file named just ".dtd".
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dtd") == 0)
            files.push_back(n);
    }
    closedir(dir);
    // readdir gives no defined order. Sorting by name makes the result repeatable, and the stable
    // sort below keeps this order among equals.
    std::sort(files.begin(), files.end());
    for (const std::string &f : files) {
        auto d = std::make_unique<Descriptor>();
        if (!parse_descriptor(folder + "/" + f, *d))
            continue;
        // These pointers refer to strings inside *d. Moving the unique_ptr into the list leaves
        // them valid, and the strings must not be changed afterwards.
        d->header.dth_Name = d->name.c_str();
        d->header.dth_BaseName = d->basename.c_str();
        // The header has room for one pattern and shows the first; recognise still tries all of
        // them.
        d->header.dth_Pattern = d->patterns.empty() ? "" : d->patterns[0].c_str();
        d->header.dth_GroupID = d->group;
        // The ID is the first four characters of the base name, padded with blanks: "png" gives
        // 'p', 'n', 'g', ' '.
        char id[4] = {' ', ' ', ' ', ' '};
        for (size_t i = 0; i < 4 && i < d->basename.size(); i++)
            id[i] = d->basename[i];
        d->header.dth_ID = MAKE_ID(id[0], id[1], id[2], id[3]);
        d->header.dth_Priority = static_cast<int16>(d->priority);
        d->type.dtn_Node.ln_Name = const_cast<char *>(d->name.c_str());
        d->type.dtn_Header = &d->header;
        ds.list.push_back(std::move(d));
    }
    // recognise takes the first match, so this order decides. Descriptors with a mask come first
    // whatever their priority: one with a mask and priority 0 precedes a pattern-only one with
    // priority 5. Within each kind the higher priority wins, then the file name.
    std::stable_sort(ds.list.begin(), ds.list.end(), [](const auto &a, const auto &b) {
        if (a->mask.empty() != b->mask.empty())
            return !a->mask.empty();
        return a->priority > b->priority;
    });
}

// "#?" any run, "?" one character, compared without case.
bool match_pattern(const char *p, const char *s) {
    for (;;) {
        if (*p == '\0')
            return *s == '\0';
        if (p[0] == '#' && p[1] == '?') {
            // Tries the rest of the pattern at each position, including the end of the string, so
            // "#?" can also stand for nothing. With "#?.png" and "A.PNG" the rest ".png" fails at
            // 'A' and matches at ".PNG".
            for (const char *t = s;; t++) {
                if (match_pattern(p + 2, t))
                    return true;
                if (*t == '\0')
                    return false;
            }
        }
        if (*s == '\0')
            return false;
        if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) !=
                             std::tolower(static_cast<unsigned char>(*s)))
            return false;
        p++;
        s++;
    }
}

// Returns the first descriptor in sorted order whose group, mask and patterns all agree, or null.
// A group of 0 accepts all groups, and a missing mask or pattern list is not a condition. The
// result stays valid after the lock is released.
const Descriptor *recognise(const uint8 *head, size_t head_len, const char *file_name, uint32 group) {
    Descriptors &ds = descriptors();
    std::lock_guard<std::mutex> lock(ds.lock);
    load_descriptors_locked(ds);
    const char *base = file_name ? file_name : "";
    // Leaves base behind the last separator: "Work:Pics/a.png" is matched as "a.png".
    for (const char *p = base; *p; p++)
        if (*p == '/' || *p == ':')
            base = p + 1;
    for (const auto &d : ds.list) {
        if (group && d->group != group)
            continue;
        if (!d->mask.empty()) {
            // Data too short to hold the whole mask cannot match, and this test also keeps the
            // reads of head below in range.
            if (d->offset + d->mask.size() > head_len)
                continue;
            bool ok = true;
            for (size_t i = 0; i < d->mask.size() && ok; i++)
                ok = d->mask[i] < 0 || head[d->offset + i] == d->mask[i];
            if (!ok)
                continue;
        }
        if (!d->patterns.empty()) {
            bool ok = false;
            // One matching pattern is enough.
            for (const auto &p : d->patterns)
                ok = ok || match_pattern(p.c_str(), base);
            if (!ok)
                continue;
        }
        return d.get();
    }
    return nullptr;
}

// Accepts the base name or the full name, without case. If several descriptors fit, the sorted
// order decides.
const Descriptor *by_basename(const char *name) {
    Descriptors &ds = descriptors();
    std::lock_guard<std::mutex> lock(ds.lock);
    load_descriptors_locked(ds);
    for (const auto &d : ds.list)
        if (strcasecmp(d->basename.c_str(), name) == 0 || strcasecmp(d->name.c_str(), name) == 0)
            return d.get();
    return nullptr;
}

// ---- Class libraries ------------------------------------------------------------------

// A class library loaded from SYS:Classes/DataTypes. Each object of its class
// holds one open of it; it is unloaded when its expunge answers the segment list
// (RemLibrary, or the last close after a delayed expunge).
struct LoadedLibrary {
    std::string cls;
    void *handle;
    Library *base;
    // Its Open counts a user. A non-null answer from Close or Expunge is the segment list, after
    // which the library must be unloaded.
    DTLibraryManagerIFace *manager;
    // The class that ObtainEngine gave; library_of_locked finds an object's library by comparing
    // with it.
    IClass *engine;
};

// Guards the vector of loaded(). The mutex is not recursive, so functions ending in _locked expect
// it held, while expunge_class_library, open_class and close_class_library take it themselves.
std::mutex &loader_lock() {
    static auto *m = new std::mutex();
    return *m;
}

// Pointers to entries are good only while loader_lock is held, because push_back and erase can
// move them. Code that outlives the lock keeps the Library base instead.
std::vector<LoadedLibrary> &loaded() {
    static auto *v = new std::vector<LoadedLibrary>();
    return *v;
}

LoadedLibrary *find_loaded_locked(const std::string &cls) {
    for (auto &l : loaded())
        if (l.cls == cls)
            return &l;
    return nullptr;
}

LoadedLibrary *library_of_locked(IClass *cl) {
    for (auto &l : loaded())
        if (l.engine == cl)
            return &l;
    return nullptr;
}

// The library answered its segment list: it is gone, its file can go too.
void unload_locked(LoadedLibrary *lib) {
    // The expunger is withdrawn while the base still exists, before dlclose removes the code
    // behind it. The erase then makes lib invalid.
    host::set_library_expunger(lib->base, nullptr);
    dlclose(lib->handle);
    auto &v = loaded();
    v.erase(v.begin() + (lib - v.data()));
}

// Installed as the expunger of each loaded class library. It takes the loader lock, so it must not
// be reached from code that already holds it.
APTR expunge_class_library(Library *base) {
    std::lock_guard<std::mutex> lock(loader_lock());
    for (auto &l : loaded()) {
        if (l.base != base)
            continue;
        APTR seg_list = l.manager->Expunge(l.manager);
        // unload_locked erases from the vector being walked, so the loop has to end here. A null
        // seg_list means the library stays loaded.
        if (seg_list)
            unload_locked(&l);
        return seg_list;
    }
    return nullptr;
}

// Loads, checks and initialises one class library without opening it for a user; open_class does
// that. The caller holds the loader lock and has checked that cls is not loaded yet.
LoadedLibrary *load_class_library_locked(const std::string &cls) {
    std::string path;
    if (!host::to_host_path("SYS:Classes/DataTypes/" + cls, path))
        return nullptr;
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
        return nullptr;
    auto *info = static_cast<const DTClassLibrary *>(dlsym(h, "amiga_class_library"));
    // The file has to name the very class asked for, and its base must be at least as large as a
    // Library, since the block allocated below is used as one.
    if (!info || info->dtcl_Magic != DTCL_MAGIC || !info->dtcl_Name || cls != info->dtcl_Name ||
        !info->dtcl_Init || !info->dtcl_GetInterface || info->dtcl_BaseSize < sizeof(Library)) {
        dlclose(h);
        return nullptr;
    }
    auto *base = static_cast<Library *>(IExec->AllocVecTags(info->dtcl_BaseSize, AVT_Type, MEMF_PRIVATE,
                                                            AVT_ClearWithValue, 0, TAG_END));
    Library *ready = base ? info->dtcl_Init(base, h, IExec) : nullptr;
    if (!ready) {
        IExec->FreeVec(base);  // the initialiser deletes nothing it did not make
        dlclose(h);
        return nullptr;
    }
    auto *mgr = reinterpret_cast<DTLibraryManagerIFace *>(info->dtcl_GetInterface(ready, "__library", 1));
    auto *main_if = reinterpret_cast<DTClassIFace *>(info->dtcl_GetInterface(ready, "main", 1));
    if (!mgr || !main_if || !mgr->Open || !mgr->Close || !mgr->Expunge || !main_if->ObtainEngine)
        return nullptr;  // left loaded: its code may still run
    IClass *engine = main_if->ObtainEngine(main_if);
    if (!engine)
        return nullptr;
    // Entered only when the interfaces and the engine are present, so a lookup does not find a
    // half-loaded library.
    loaded().push_back({cls, h, ready, mgr, engine});
    host::set_library_expunger(ready, expunge_class_library);
    return &loaded().back();
}

// The class for a descriptor's class name: a built-in public class, or the
// class of a class library (loaded on first use), opened once for the object
// about to be made (*lib then names the library to close).
IClass *open_class(const std::string &cls, Library **lib) {
    std::lock_guard<std::mutex> lock(loader_lock());
    *lib = nullptr;
    // Loaded class libraries are asked before the built-in classes, so their classes go through
    // Open and get counted. For a built-in class *lib stays null and there is nothing to close
    // later.
    LoadedLibrary *l = find_loaded_locked(cls);
    if (!l) {
        if (IClass *builtin = intuition_host::find_class(cls.c_str()))
            return builtin;
        l = load_class_library_locked(cls);
    }
    if (!l || !l->manager->Open(l->manager, 0))
        return nullptr;
    *lib = l->base;
    return l->engine;
}

// Undoes the Open of open_class. If Close answers the segment list, the library goes with its last
// user.
void close_class_library(Library *base) {
    std::lock_guard<std::mutex> lock(loader_lock());
    for (auto &l : loaded()) {
        if (l.base == base) {
            if (l.manager->Close(l.manager))
                unload_locked(&l);
            return;
        }
    }
}

// ---- Object creation ----------------------------------------------------------------------

Object *create(const Descriptor *d, const char *class_name, uint32 source_type, BPTR handle,
               const char *name, const TagItem *tags) {
    std::string cls = d ? d->cls : class_name;
    Library *lib = nullptr;
    IClass *cl = open_class(cls, &lib);
    Object *o = nullptr;
    // The address of owner travels in DTA_HandleOwner. Whoever takes the file clears it; if it is
    // still set after the creation, the file is closed below, even when the object was made.
    BPTR owner = handle;
    if (cl) {
        // The fixed tags stand before the caller's, so a search that stops at the first hit finds
        // these values even if the caller passed the same tags.
        TagItem all[] = {{DTA_SourceType, source_type},
                         {DTA_Handle, static_cast<uintptr_t>(handle)},
                         {DTA_HandleOwner, reinterpret_cast<uintptr_t>(&owner)},
                         {DTA_Name, reinterpret_cast<uintptr_t>(name)},
                         {d ? static_cast<Tag>(DTA_DataType) : static_cast<Tag>(TAG_IGNORE),
                          reinterpret_cast<uintptr_t>(d ? &d->type : nullptr)},
                         {TAG_MORE, reinterpret_cast<uintptr_t>(tags)}};
        // Cleared so that a code found after NewObjectA comes from this creation and not from an
        // earlier call.
        dt_host::dos()->SetIoErr(0);
        o = intuition_host::iface()->NewObjectA(cl, nullptr, all);
    }
    if (!o && lib) {
        // No object will hold the library open, so the open from open_class is given back. The
        // error code is saved around it, as closing may run other code.
        int32 code = dt_host::dos()->IoErr();
        close_class_library(lib);
        dt_host::dos()->SetIoErr(code);
    }
    if (owner)
        dt_host::dos()->Close(owner);  // the object did not take it
    // A missing class, or a failure that left no code, is reported as a wrong type; a code set by
    // the class is kept.
    if (!o && (!cl || dt_host::dos()->IoErr() == 0))
        dt_host::dos()->SetIoErr(ERROR_OBJECT_WRONG_TYPE);
    return o;
}

}  // namespace

namespace dt_host {

DOSIFace *dos() {
    // Opened once, on first use, and kept: the static is initialised a single time even if several
    // threads arrive together.
    static DOSIFace *d = [] {
        Library *lib = IExec->OpenLibrary("dos.library", 50);
        return reinterpret_cast<DOSIFace *>(IExec->GetInterface(lib, "main", 1, nullptr));
    }();
    return d;
}

}  // namespace dt_host

// ---- The interface ---------------------------------------------------------------------------

Object *DataTypesIFace::NewDTObjectA(CONST_APTR name, const TagItem *tags) {
    DOSIFace *dos = dt_host::dos();
    uint32 source = static_cast<uint32>(dt_host::tag(tags, DTA_SourceType, DTST_FILE));
    uint32 group = static_cast<uint32>(dt_host::tag(tags, DTA_GroupID, 0));
    auto *basename = reinterpret_cast<const char *>(dt_host::tag(tags, DTA_BaseName, 0));
    auto *file_name = static_cast<const char *>(name);
    const Descriptor *d = nullptr;
    if (basename) {
        // A base name without a descriptor is no error: d stays null and create uses the name
        // itself as the class name. In that case the group is not checked.
        d = by_basename(basename);
        if (d && group && d->group != group) {
            dos->SetIoErr(ERROR_OBJECT_WRONG_TYPE);
            return nullptr;
        }
    }
    if (source == DTST_FILE) {
        if (!file_name) {
            dos->SetIoErr(ERROR_OBJECT_NOT_FOUND);
            return nullptr;
        }
        BPTR fh = dos->Open(file_name, MODE_OLDFILE);
        if (!fh)
            return nullptr;  // Open set IoErr
        if (!d && !basename) {
            uint8 head[256];
            int32 n = dos->Read(fh, head, sizeof head);
            // Recognition used up the start of the file; the object has to read it from the
            // beginning.
            dos->Seek(fh, 0, OFFSET_BEGINNING);
            // A failed read gives a negative n and no descriptor, so it ends as a wrong type
            // below.
            d = n >= 0 ? recognise(head, static_cast<size_t>(n), file_name, group) : nullptr;
        }
        if (!d && !basename) {
            dos->Close(fh);
            dos->SetIoErr(ERROR_OBJECT_WRONG_TYPE);
            return nullptr;
        }
        return create(d, basename, DTST_FILE, fh, file_name, tags);
    }
    // Memory is recognised from its first 256 bytes at most, the same amount as for a file.
    // Sources other than file and memory need a base name.
    if (source == DTST_MEMORY && !d && !basename) {
        auto *data = reinterpret_cast<const uint8 *>(dt_host::tag(tags, DTA_SourceAddress, 0));
        size_t size = dt_host::tag(tags, DTA_SourceSize, 0);
        if (data)
            d = recognise(data, std::min<size_t>(size, 256), file_name, group);
    }
    if (!d && !basename) {
        dos->SetIoErr(ERROR_OBJECT_WRONG_TYPE);
        return nullptr;
    }
    return create(d, basename, source, ZERO, file_name, tags);
}

void DataTypesIFace::DisposeDTObject(Object *o) {
    if (!o)
        return;
    // A layout still running in the background uses the object, so it has to end before the object
    // goes.
    dt_host::wait_for_layout(o);
    Library *lib = nullptr;
    {
        // The library is looked up now, because the object's class cannot be read after disposal.
        // The lock ends with this block, since close_class_library takes it again.
        std::lock_guard<std::mutex> lock(loader_lock());
        if (LoadedLibrary *l = library_of_locked(OCLASS(o)))
            lib = l->base;
    }
    // Dispose first, close second: the close may unload the code that the disposal runs.
    intuition_host::iface()->DisposeObject(o);
    if (lib)
        close_class_library(lib);
}

// Each ti_Data is the address that receives the value. Tags with a null address are skipped, and
// the result counts the attributes that were answered.
uint32 DataTypesIFace::GetDTAttrsA(Object *o, const TagItem *tags) {
    if (!o)
        return 0;
    uint32 count = 0;
    const TagItem *state = tags;
    while (const TagItem *t = host::next_tag(&state)) {
        if (t->ti_Data &&
            intuition_host::iface()->GetAttr(t->ti_Tag, o, reinterpret_cast<uintptr_t *>(t->ti_Data)))
            count++;
    }
    return count;
}

uintptr_t DataTypesIFace::SetDTAttrsA(Object *o, Window *w, Requester *r, const TagItem *tags) {
    if (!o)
        return 0;
    return intuition_host::iface()->SetGadgetAttrsA(reinterpret_cast<Gadget *>(o), w, r, tags);
}

int32 DataTypesIFace::AddDTObject(Window *w, Requester *r, Object *o, int32 pos) {
    if (!o)
        return -1;
    dt_host::set_window(o, w, r);
    // A negative position is answered with 0 and others unchanged, which leaves -1 to mean a null
    // object.
    return pos < 0 ? 0 : pos;
}

int32 DataTypesIFace::RemoveDTObject(Window *w, Object *o) {
    if (!o)
        return -1;
    // The order matters: the layout ends, the object hears DTM_REMOVEDTOBJECT while its window is
    // still set, and then the window is cleared.
    dt_host::wait_for_layout(o);
    dtGeneral gm = {DTM_REMOVEDTOBJECT, nullptr};
    DoDTMethodA(o, w, nullptr, reinterpret_cast<Msg>(&gm));
    dt_host::set_window(o, nullptr, nullptr);
    return 0;
}

void DataTypesIFace::RefreshDTObjectA(Object *o, Window *w, Requester *r, const TagItem *) {
    if (!o || !w)
        return;
    // A refresh is done as a new layout; the final 0 says that it is not the initial one.
    gpLayout lm = {GM_LAYOUT, nullptr, 0};
    DoDTMethodA(o, w, r, reinterpret_cast<Msg>(&lm));
}

uint32 DataTypesIFace::DoAsyncLayout(Object *o, gpLayout *msg) { return dt_host::start_async_layout(o, msg); }

uintptr_t DataTypesIFace::DoDTMethodA(Object *o, Window *w, Requester *r, Msg msg) {
    if (!o || !msg)
        return 0;
    return intuition_host::iface()->DoGadgetMethodA(reinterpret_cast<Gadget *>(o), w, r, msg);
}

// Null when the object is null or its class does not answer the attribute.
const uint32 *DataTypesIFace::GetDTMethods(Object *o) {
    uintptr_t v = 0;
    return (o && intuition_host::iface()->GetAttr(DTA_Methods, o, &v)) ? reinterpret_cast<const uint32 *>(v)
                                                                       : nullptr;
}

const DTMethod *DataTypesIFace::GetDTTriggerMethods(Object *o) {
    uintptr_t v = 0;
    return (o && intuition_host::iface()->GetAttr(DTA_TriggerMethods, o, &v))
               ? reinterpret_cast<const DTMethod *>(v)
               : nullptr;
}
