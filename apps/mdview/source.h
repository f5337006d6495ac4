// mdview's start on a file: the host path turned into the Amiga path the
// class opens, with a "FILE#anchor" form split off, and checked for reading so
// that the user gets a plain message.
#pragma once

#include <string>

struct DocumentSource {
    std::string path;       // the file as an Amiga path
    std::string host_path;  // the same file as a host path (without the anchor)
    std::string anchor;     // from FILE#anchor, "" when none
};

// Fills source for the host path. On failure answers false with a message.
bool load_source(const std::string &host_path, DocumentSource &source, std::string &error);
