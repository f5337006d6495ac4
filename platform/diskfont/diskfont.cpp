// diskfont.library's base and interface. The faces for a character come from
// fontconfig, loaded when a process first asks (headless programs that never
// need a fallback face do not map it): the family's fonts in fontconfig's order
// for the user's language, the first that covers the character first, as
// desktop programs choose their fallback faces.
#include "diskfont/diskfont.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/hostcalls.h"
#include "host/registry.h"

namespace {

// ---- fontconfig, loaded on first use ------------------------------------------------------

struct FcCalls {
    decltype(&::FcInitLoadConfigAndFonts) FcInitLoadConfigAndFonts;
    decltype(&::FcNameParse) FcNameParse;
    decltype(&::FcConfigSubstitute) FcConfigSubstitute;
    decltype(&::FcDefaultSubstitute) FcDefaultSubstitute;
    decltype(&::FcFontSort) FcFontSort;
    decltype(&::FcPatternDestroy) FcPatternDestroy;
    decltype(&::FcPatternGetCharSet) FcPatternGetCharSet;
    decltype(&::FcPatternGetString) FcPatternGetString;
    decltype(&::FcPatternGetInteger) FcPatternGetInteger;
    decltype(&::FcCharSetHasChar) FcCharSetHasChar;
    decltype(&::FcCharSetCreate) FcCharSetCreate;
    decltype(&::FcCharSetMerge) FcCharSetMerge;
    decltype(&::FcCharSetDestroy) FcCharSetDestroy;
    decltype(&::FcFontSetDestroy) FcFontSetDestroy;
    decltype(&::FcConfigDestroy) FcConfigDestroy;
};

using host::find_call;

// The sorted fonts of one family, made once per process and kept, with the
// characters any of them has: a character none has is answered at once.
struct Family {
    bool made = false;
    FcFontSet *fonts = nullptr;
    FcCharSet *covered = nullptr;
};

struct Lookup {
    std::mutex lock;
    bool tried = false;
    bool absent = false;  // test control: answer as without fontconfig
    FcCalls fc{};
    FcConfig *config = nullptr;
    Family families[2];
    std::vector<std::string> first;  // test control: offered before fontconfig's faces
};

Lookup &lookup() {
    static Lookup *l = [] {
        auto *made = new Lookup();  // used until the process ends
        const char *off = std::getenv("AMIGA_NO_FONTCONFIG");
        made->absent = off && *off && std::strcmp(off, "0") != 0;
        return made;
    }();
    return *l;
}

bool load_fontconfig(Lookup &l) {
    if (l.tried)
        return l.config != nullptr;
    l.tried = true;
    void *lib = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    FcCalls f;
    if (!lib || !find_call(lib, "FcInitLoadConfigAndFonts", f.FcInitLoadConfigAndFonts) ||
        !find_call(lib, "FcNameParse", f.FcNameParse) ||
        !find_call(lib, "FcConfigSubstitute", f.FcConfigSubstitute) ||
        !find_call(lib, "FcDefaultSubstitute", f.FcDefaultSubstitute) ||
        !find_call(lib, "FcFontSort", f.FcFontSort) || !find_call(lib, "FcPatternDestroy", f.FcPatternDestroy) ||
        !find_call(lib, "FcPatternGetCharSet", f.FcPatternGetCharSet) ||
        !find_call(lib, "FcPatternGetString", f.FcPatternGetString) ||
        !find_call(lib, "FcPatternGetInteger", f.FcPatternGetInteger) ||
        !find_call(lib, "FcCharSetHasChar", f.FcCharSetHasChar) ||
        !find_call(lib, "FcCharSetCreate", f.FcCharSetCreate) ||
        !find_call(lib, "FcCharSetMerge", f.FcCharSetMerge) ||
        !find_call(lib, "FcCharSetDestroy", f.FcCharSetDestroy) ||
        !find_call(lib, "FcFontSetDestroy", f.FcFontSetDestroy) ||
        !find_call(lib, "FcConfigDestroy", f.FcConfigDestroy))
        return false;
    l.fc = f;
    l.config = f.FcInitLoadConfigAndFonts();
    return l.config != nullptr;
}

FcFontSet *family_fonts(Lookup &l, uint32 family) {
    Family &fam = l.families[family == FACEFAMILY_MONO ? 1 : 0];
    if (fam.made)
        return fam.fonts;
    fam.made = true;
    const char *name = family == FACEFAMILY_MONO ? "monospace" : "sans-serif";
    FcPattern *pattern = l.fc.FcNameParse(reinterpret_cast<const FcChar8 *>(name));
    if (!pattern)
        return nullptr;
    l.fc.FcConfigSubstitute(l.config, pattern, FcMatchPattern);
    l.fc.FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    fam.fonts = l.fc.FcFontSort(l.config, pattern, FcFalse, nullptr, &result);
    l.fc.FcPatternDestroy(pattern);
    fam.covered = fam.fonts ? l.fc.FcCharSetCreate() : nullptr;
    for (int i = 0; fam.covered && i < fam.fonts->nfont; i++) {
        FcCharSet *chars = nullptr;
        if (l.fc.FcPatternGetCharSet(fam.fonts->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch)
            l.fc.FcCharSetMerge(fam.covered, chars, nullptr);
    }
    return fam.fonts;
}

// Whether a font of the family may have the character (true when unknown).
bool family_may_have(Lookup &l, uint32 family, uint32 code_point) {
    const Family &fam = l.families[family == FACEFAMILY_MONO ? 1 : 0];
    return !fam.covered || l.fc.FcCharSetHasChar(fam.covered, code_point);
}

// Gives fontconfig's configuration back when the process ends (what it keeps
// only through the configuration would be reported as leaked); a lookup after
// that answers that there is no face.
struct Release {
    ~Release() {
        Lookup &l = lookup();
        std::lock_guard<std::mutex> guard(l.lock);
        if (!l.config)
            return;
        for (Family &fam : l.families) {
            if (fam.fonts)
                l.fc.FcFontSetDestroy(fam.fonts);
            if (fam.covered)
                l.fc.FcCharSetDestroy(fam.covered);
            fam.fonts = nullptr;
            fam.covered = nullptr;
        }
        l.fc.FcConfigDestroy(l.config);
        l.config = nullptr;
    }
} release;

bool copy_out(const std::string &amiga_path, STRPTR buffer, uint32 size) {
    if (!buffer || amiga_path.size() + 1 > size)
        return false;
    std::memcpy(buffer, amiga_path.c_str(), amiga_path.size() + 1);
    return true;
}

// ---- The library ----------------------------------------------------------------------------

Library df_base = {{nullptr, nullptr, NT_LIBRARY, 0, const_cast<char *>("diskfont.library")},
                   0, 0, 0, 0, 53, 1, "diskfont.library 53.1", 0, 0};

DiskfontIFace df_iface = {{{{nullptr, nullptr, NT_INTERFACE, 0, const_cast<char *>("main")},
                            &df_base, 0, 1, 0, "main"}}};

const host::InterfaceEntry df_interfaces[] = {{"main", 1, &df_iface.Data}};

struct Registration {
    Registration() {
        host::register_library({"diskfont.library", 53, &df_base, df_interfaces, 1, nullptr,
                                nullptr, nullptr});
    }
} registration;

}  // namespace

void host::set_first_char_faces(const std::vector<std::string> &host_paths) {
    Lookup &l = lookup();
    std::lock_guard<std::mutex> guard(l.lock);
    l.first = host_paths;
}

void host::set_fontconfig_absent(bool absent) {
    Lookup &l = lookup();
    std::lock_guard<std::mutex> guard(l.lock);
    l.absent = absent;
}

BOOL DiskfontIFace::FindCharFace(uint32 code_point, uint32 family, uint32 n, STRPTR buffer,
                                 uint32 size, int32 *face_index) {
    Lookup &l = lookup();
    std::lock_guard<std::mutex> guard(l.lock);
    if (face_index)
        *face_index = 0;
    if (n < l.first.size())
        return copy_out(host::from_host_path(l.first[n]), buffer, size) ? TRUE : FALSE;
    n -= (uint32)l.first.size();
    if (l.absent || !load_fontconfig(l))
        return FALSE;
    FcFontSet *fonts = family_fonts(l, family);
    if (!fonts || !family_may_have(l, family, code_point))
        return FALSE;
    for (int i = 0; i < fonts->nfont; i++) {
        FcPattern *font = fonts->fonts[i];
        FcCharSet *chars = nullptr;
        if (l.fc.FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch ||
            !l.fc.FcCharSetHasChar(chars, code_point))
            continue;
        if (n-- > 0)
            continue;
        FcChar8 *file = nullptr;
        int index = 0;
        if (l.fc.FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file)
            return FALSE;
        l.fc.FcPatternGetInteger(font, FC_INDEX, 0, &index);
        if (face_index)
            *face_index = index;
        return copy_out(host::from_host_path(reinterpret_cast<const char *>(file)), buffer, size)
                   ? TRUE
                   : FALSE;
    }
    return FALSE;
}
