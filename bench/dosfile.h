// Writing a benchmark's input document through dos, where the object reads it.
#pragma once

#include <string>

#include "dos/dos.h"

inline bool write_dos_file(const char *path, const std::string &text) {
    BPTR f = IDOS->Open(path, MODE_NEWFILE);
    if (!f)
        return false;
    bool written = IDOS->Write(f, text.data(), int32(text.size())) == int32(text.size());
    return IDOS->Close(f) && written;
}
