// mdview --png: the document shown by the Markdown class in an off-screen
// window and written as a PNG picture: one page, or the whole document as one
// tall picture.
#pragma once

#include <string>

#include "page.h"
#include "source.h"

struct PngOptions {
    std::string output;  // host path of the PNG file
    int width = 800;
    int height = 600;    // page height
    int top = 0;         // first grid row of the page
    bool full = false;   // the whole document instead of one page
    int depth = 32;      // screen depth: 32 true colour, 8 palette
    bool bitmap = false;
    int font_size = 0;   // 0: from the settings
    int wait = 15;       // seconds to wait for web pictures
    PageStyle page;      // margins and column around the object's box
};

// Widest and tallest page (the platform's largest bitmap).
#define PNG_PAGE_MAX 16384

// Paints the source and writes the picture. Answers an exit code; failures
// are reported on standard error.
int render_png(DocumentSource &source, const PngOptions &options);
