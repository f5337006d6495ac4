// One line "WIDTH HEIGHT", written by replacement (host::replace_file).
#include "winsize.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"

namespace {

const int SIZE_MAX_PIXELS = 32767;
const char FILE_NAME[] = "window";

// XDG_CONFIG_HOME counts only as an absolute path; an empty or relative value falls through to
// HOME. An empty result means that no folder is known, and both callers then stop before touching
// the disk.
std::string config_folder() {
    const char *xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/mdview";
    const char *home = getenv("HOME");
    if (!home || !*home)
        return "";
    return std::string(home) + "/.config/mdview";
}

}  // namespace

bool load_window_size(int &w, int &h) {
    std::string folder = config_folder();
    if (folder.empty())
        return false;
    std::string text;
    if (!host::read_regular_file(folder + "/" + FILE_NAME, text))
        return false;
    int sw = 0, sh = 0;
    // Parsed into locals so that w and h change only when both numbers are good: "800 0" is
    // refused whole.
    bool ok = sscanf(text.c_str(), "%d %d", &sw, &sh) == 2 && sw > 0 && sh > 0 && sw <= SIZE_MAX_PIXELS &&
              sh <= SIZE_MAX_PIXELS;
    if (ok) {
        w = sw;
        h = sh;
    }
    return ok;
}

void save_window_size(int w, int h) {
    std::string folder = config_folder();
    if (folder.empty())
        return;
    std::string parent = folder.substr(0, folder.rfind('/'));
    // mkdir makes one level a call, so the parent comes first. Folders that already exist are the
    // usual case, hence the unchecked results.
    mkdir(parent.c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    char text[32];
    int n = snprintf(text, sizeof text, "%d %d\n", w, h);
    if (n > 0)
        host::replace_file(folder + "/" + FILE_NAME, text, size_t(n), true);
}
