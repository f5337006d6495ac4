// mdview's command line: one record of what the user asked for, read from the
// arguments and checked against each other. main reads it before it opens
// anything; the usage and version texts live here too.
#pragma once

#include <cstdio>
#include <string>

enum MdviewAction {
    ACTION_SHOW,     // show, dump or paint the file
    ACTION_HELP,     // print the usage and exit 0
    ACTION_VERSION,  // print the version and licence and exit 0
};

enum MdviewOutput {
    OUTPUT_WINDOW,  // a window on the display
    OUTPUT_DUMP,    // the display list as JSON on standard output
    OUTPUT_PNG,     // a PNG picture
};

struct MdviewOptions {
    MdviewAction action = ACTION_SHOW;
    MdviewOutput output = OUTPUT_WINDOW;
    std::string file;      // host path, may end in "#anchor"; "-" reads standard input
    std::string png_path;  // --png: the picture file
    int width = 800;
    int height = 600;      // page or window height
    bool size_given = false;  // --width or --height: not the remembered window size
    int top = 0;           // --png: first grid row of the page
    bool full = false;     // --png: the whole document
    int depth = 32;        // --png: 32 true colour, 8 palette
    bool bitmap = false;
    int font_size = 0;     // 0: from the settings
    int wait = 15;         // --png, --dump: seconds to wait for web pictures
    int column = 100;      // the page's column in characters, 0 for none
    bool bare = false;     // the object's box is the whole page: no margins, no column
};

// Reads argv into options. False with a message (without the "mdview: " prefix)
// for a usage error.
bool parse_options(int argc, char **argv, MdviewOptions &options, std::string &error);

void print_usage(FILE *out);
void print_version(FILE *out);
