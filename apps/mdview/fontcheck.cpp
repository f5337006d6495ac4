// A face file is told by its first four bytes, as FreeType tells one.
#include "fontcheck.h"

#include <cstring>

#include "dos/dos.h"
#include "fonts/facechain.h"
#include "host/host.h"

namespace {

// Tries the settings' face first, then the null-terminated list of fallbacks, and stops at the
// first file that opens and starts with a known font tag. The folder is filled in only when none
// fits, for the caller's message.
bool is_face_file(const char *amiga_path)
{
    BPTR file = IDOS->Open(amiga_path, MODE_OLDFILE);
    if (!file)
        return false;
    unsigned char tag[4] = {0, 0, 0, 0};
    // A file shorter than four bytes fails here and matches no tag.
    bool read = IDOS->Read(file, tag, 4) == 4;
    IDOS->Close(file);
    static const unsigned char TAGS[][4] = {
        {0x00, 0x01, 0x00, 0x00}, {'O', 'T', 'T', 'O'}, {'t', 'r', 'u', 'e'}, {'t', 't', 'c', 'f'}};
    for (const auto &t : TAGS)
        if (read && !memcmp(tag, t, 4))
            return true;
    return false;
}

}  // namespace

bool find_usable_font(const Settings &settings, std::string &folder)
{
    if (settings.font[0] && is_face_file(settings.font))
        return true;
    for (const char *const *p = font_text_fallbacks; *p; p++)
        if (is_face_file(*p))
            return true;
    folder = host::assign_path("FONTS");
    return false;
}
