// One line "WIDTH HEIGHT", written to a temporary file and renamed over.
#include "winsize.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const int SIZE_MAX_PIXELS = 32767;
const char FILE_NAME[] = "window";

// An XDG_CONFIG_HOME that is relative or empty is passed over in favour of HOME. The result is ""
// when HOME is missing or empty too, and both callers then give up quietly.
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
    FILE *f = fopen((folder + "/" + FILE_NAME).c_str(), "r");
    if (!f)
        return false;
    int sw = 0, sh = 0;
    // Read into locals, so a half-valid line such as "800 x" leaves the caller's w and h alone.
    bool ok = fscanf(f, "%d %d", &sw, &sh) == 2 && sw > 0 && sh > 0 && sw <= SIZE_MAX_PIXELS &&
              sh <= SIZE_MAX_PIXELS;
    fclose(f);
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
    // mkdir creates one level at a time, so the parent comes first. The results are ignored
    // because an existing folder also counts as an error; fopen below shows whether the folder is
    // usable.
    std::string parent = folder.substr(0, folder.rfind('/'));
    mkdir(parent.c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    std::string path = folder + "/" + FILE_NAME, temp = path + ".new";
    FILE *f = fopen(temp.c_str(), "w");
    if (!f)
        return;
    bool ok = fprintf(f, "%d %d\n", w, h) > 0;
    // fclose comes first in the expression so that it runs even after a failed fprintf. It also
    // flushes the buffer, so a full disk may show only here.
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0)
        remove(temp.c_str());
}
