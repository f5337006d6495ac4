// Settings reader on arbitrary file contents, then the writer on what it read.
#include "dos/dos.h"
#include "settings/settings.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    BPTR file = IDOS->Open("T:settings_fuzz.prefs", MODE_NEWFILE);
    if (!file)
        return 0;
    int32 written = IDOS->Write(file, data, static_cast<int32>(size));
    IDOS->Close(file);
    if (written != static_cast<int32>(size))
        return 0;
    // Defaults once: they only depend on the font files and the locale.
    static Settings defaults;
    static bool have_defaults = false;
    if (!have_defaults) {
        settings_defaults(&defaults);
        have_defaults = true;
    }
    Settings s = defaults;
    if (settings_read(&s, "T:settings_fuzz.prefs"))
        settings_write(&s, "T:settings_fuzz.out");
    return 0;
}
