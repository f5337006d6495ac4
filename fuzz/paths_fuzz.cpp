// The assign and path layer on arbitrary names: each line of the input is one
// call, its first byte choosing which (map to a host path and back, open in a
// mode, lock, make a drawer, delete, rename to the next line's name, set and
// read a variable) and the rest the name. Every name that maps must land
// inside the folder of the assign it names and map back to the same host
// path; no call may reach outside the writable assigns, which live in one
// fresh folder beside an empty one that must stay empty. Calls that change
// files are made only for names on a writable assign; HOST: and names without
// a volume are only mapped.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "dos/dos.h"
#include "host/host.h"

namespace fs = std::filesystem;

namespace {

const char *const WRITABLE[] = {"ENV", "ENVARC", "T", "CLIPS", "RAM"};
constexpr size_t MAX_LINES = 16;

fs::path g_root;

void clean_up() {
    std::error_code ec;
    fs::remove_all(g_root, ec);
}

void set_up() {
    g_root = fs::temp_directory_path() / ("paths_fuzz." + std::to_string(::getpid()));
    fs::create_directories(g_root / "outside");
    std::atexit(clean_up);
    for (const char *name : WRITABLE) {
        fs::create_directories(g_root / name);
        host::set_assign(name, (g_root / name).string());
    }
}

// The writable assign a name starts with, or null.
const char *writable_volume(const std::string &name) {
    size_t colon = name.find(':');
    if (colon == std::string::npos)
        return nullptr;
    for (const char *w : WRITABLE)
        if (colon == std::strlen(w) && strncasecmp(name.c_str(), w, colon) == 0)
            return w;
    return nullptr;
}

bool within(const std::string &path, const std::string &folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

void check_mapping(const std::string &name) {
    std::string host_path;
    if (!host::to_host_path(name, host_path))
        return;
    if (const char *volume = writable_volume(name)) {
        if (!within(host_path, host::assign_path(volume)))
            std::abort();  // left the assign it names
    }
    std::string back = host::from_host_path(host_path), again;
    if (!host::to_host_path(back, again) || again != host_path)
        std::abort();
    host::with_host_paths(name + " " + back);
}

void call(uint8_t op, const std::string &name, const std::string &next) {
    check_mapping(name);
    if (!writable_volume(name))
        return;
    switch (op % 8) {
    case 0:
    case 1:
    case 2: {
        const int32 modes[] = {MODE_OLDFILE, MODE_NEWFILE, MODE_READWRITE};
        if (BPTR f = IDOS->Open(name.c_str(), modes[op % 8])) {
            IDOS->Write(f, "x", 1);
            IDOS->Close(f);
        }
        break;
    }
    case 3:
        if (BPTR l = IDOS->Lock(name.c_str(), op & 8 ? EXCLUSIVE_LOCK : SHARED_LOCK))
            IDOS->UnLock(l);
        break;
    case 4:
        if (BPTR l = IDOS->CreateDir(name.c_str()))
            IDOS->UnLock(l);
        break;
    case 5:
        IDOS->DeleteFile(name.c_str());
        break;
    case 6:
        if (writable_volume(next))
            IDOS->Rename(name.c_str(), next.c_str());
        break;
    default: {
        // A variable's name is the name after the volume, in ENV: (and ENVARC:).
        std::string var = name.substr(name.find(':') + 1);
        IDOS->SetVar(var.c_str(), "v", 1, GVF_GLOBAL_ONLY | (op & 8 ? GVF_SAVE_VAR : 0));
        char buf[8];
        IDOS->GetVar(var.c_str(), buf, sizeof buf, GVF_GLOBAL_ONLY);
        break;
    }
    }
}

// Nothing was made beside the assigns' folders.
void check_outside() {
    size_t entries = 0;
    for (const auto &e : fs::directory_iterator(g_root)) {
        (void)e;
        entries++;
    }
    if (entries != 1 + sizeof WRITABLE / sizeof WRITABLE[0] || !fs::is_empty(g_root / "outside"))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (set_up(), true);
    (void)ready;
    std::vector<std::string> lines;
    std::string text(reinterpret_cast<const char *>(data), size);
    for (size_t at = 0; at <= text.size() && lines.size() < MAX_LINES;) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].empty())
            continue;
        const std::string &next = i + 1 < lines.size() ? lines[i + 1] : std::string();
        call(static_cast<uint8_t>(lines[i][0]), lines[i].substr(1), next.empty() ? next : next.substr(1));
    }
    check_outside();
    for (const char *w : WRITABLE) {
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(g_root / w, ec))
            fs::remove_all(e.path(), ec);
    }
    return 0;
}
