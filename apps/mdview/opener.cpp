// The desktop's file dialog through Fl_Native_File_Chooser (FLTK's own dialog
// where the desktop has none).
#include "opener.h"

#include <FL/Fl_Native_File_Chooser.H>

namespace {

const char FILTER[] = "Markdown\t*.{md,markdown,mdown,mkd,txt}\nAll files\t*";

}  // namespace

std::string ask_for_file(const std::string &current) {
    Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_FILE);
    chooser.title("Open - mdview");
    chooser.filter(FILTER);
    size_t slash = current.rfind('/');
    std::string folder = slash == std::string::npos ? "." : current.substr(0, slash ? slash : 1);
    chooser.directory(folder.c_str());
    if (chooser.show() != 0 || !chooser.filename())
        return "";
    return chooser.filename();
}
