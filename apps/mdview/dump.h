// mdview --dump: the document as the Markdown object lays it out, printed as one
// JSON object (the display list: rows, runs, tables, pictures). The field names
// are a stable interface for tests and tools.
#pragma once

#include <cstdio>

#include "source.h"

struct DumpOptions {
    int width = 800;
    int font_size = 0;  // 0: from the settings
    bool bitmap = false;
    int wait = 15;      // seconds to wait for web pictures
};

// Lays the source out and writes the JSON to out. Answers an exit code.
int dump_document(DocumentSource &source, const DumpOptions &options, FILE *out);
