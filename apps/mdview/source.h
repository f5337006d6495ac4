// mdview's start on a file: the settings chain the class reads, and the
// document text read and normalised as the class reads it.
#pragma once

#include <string>

#include "settings/settings.h"
#include "text/strbuf.h"

struct DocumentSource {
    Settings settings;
    StrBuf text;        // UTF-8, normalised
    std::string path;   // the file as an Amiga path
};

// Loads the settings chain and reads the host file into source (whose text the
// caller frees). On failure answers false with a message for the user.
bool load_source(const std::string &host_path, DocumentSource &source, std::string &error);
