// Window sizes kept in ENVARC:, written whole or not at all.
#include "host/window/kept_size.h"

#include "host/host.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace host {

namespace {

// Keeps a window's width and height as text in a file of its own. kept_file turns the name into a
// host path or refuses it with an empty string, which makes loading fail and saving do nothing.
// Saving writes a neighbouring ".new" file and renames it over the old one, so a failed write
// leaves the earlier size in place.
const int LARGEST = 32767;

// The host file for a name, "" for a name that is no plain file name.
std::string kept_file(const std::string &name, std::string *folder = nullptr) {
    if (name.empty() || name.find_first_of("/:") != std::string::npos || name[0] == '.')
        return "";
    std::string envarc;
    if (!to_host_path("ENVARC:", envarc))
        return "";
    std::string dir = envarc + "/Sys/Windows";
    if (folder)
        *folder = dir;
    return dir + "/" + name;
}

}  // namespace

bool load_kept_size(const std::string &name, int &w, int &h) {
    std::string path = kept_file(name);
    FILE *f = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    // Read into locals so that w and h keep the caller's values when a number is missing or out of
    // range, such as 0 or 40000.
    int kw = 0, kh = 0;
    bool ok = std::fscanf(f, "%d %d", &kw, &kh) == 2 && kw > 0 && kh > 0 && kw <= LARGEST && kh <= LARGEST;
    std::fclose(f);
    if (ok) {
        w = kw;
        h = kh;
    }
    return ok;
}

void save_kept_size(const std::string &name, int w, int h) {
    std::string folder, path = kept_file(name, &folder);
    if (path.empty())
        return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string temp = path + ".new";
    FILE *f = std::fopen(temp.c_str(), "w");
    if (!f)
        return;
    bool ok = std::fprintf(f, "%d %d\n", w, h) > 0;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0)
        std::remove(temp.c_str());
}

}  // namespace host
