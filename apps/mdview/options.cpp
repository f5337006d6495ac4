// mdview's command line, read with getopt_long as GNU programs read theirs.
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "keys.h"
#include "page.h"
#include "png.h"
#include "settings/settings.h"

#ifndef MDVIEW_VERSION
// Used only when the build does not define a version. Whatever defines it must be a string
// literal, since print_version joins it to the literals beside it.
#define MDVIEW_VERSION "unknown"
#endif

namespace {

// These values start above the range of a character, so they cannot collide with 'h' or 'V', and
// take_option can tell by optopt >= OPT_DUMP that a long option lacked its argument.
enum {
    OPT_DUMP = 256,
    OPT_PNG,
    OPT_WIDTH,
    OPT_HEIGHT,
    OPT_TOP,
    OPT_FULL,
    OPT_DEPTH,
    OPT_BITMAP,
    OPT_FONT_SIZE,
    OPT_WAIT,
    OPT_COLUMN,
    OPT_BARE,
};

// getopt_long hands back the last field of the matching row, so --help and -h reach the same case
// in take_option. The row of nulls ends the table and must stay last.
const option LONG_OPTIONS[] = {
    {"dump", no_argument, nullptr, OPT_DUMP},
    {"png", required_argument, nullptr, OPT_PNG},
    {"width", required_argument, nullptr, OPT_WIDTH},
    {"height", required_argument, nullptr, OPT_HEIGHT},
    {"top", required_argument, nullptr, OPT_TOP},
    {"full", no_argument, nullptr, OPT_FULL},
    {"depth", required_argument, nullptr, OPT_DEPTH},
    {"bitmap", no_argument, nullptr, OPT_BITMAP},
    {"font-size", required_argument, nullptr, OPT_FONT_SIZE},
    {"wait", required_argument, nullptr, OPT_WAIT},
    {"column", required_argument, nullptr, OPT_COLUMN},
    {"bare", no_argument, nullptr, OPT_BARE},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Page options given, to check them against the output.
enum {
    // Each value is a bit of its own, so that one unsigned can collect them and check_combination
    // can test several at once. --column and --bare share GIVEN_PAGE because they are allowed with
    // the same outputs.
    GIVEN_HEIGHT = 1,
    GIVEN_TOP = 2,
    GIVEN_FULL = 4,
    GIVEN_DEPTH = 8,
    GIVEN_PAGE = 16,
};
// --width has no bit because it goes with every output. A new option that suits only some outputs
// needs a bit here and its name in the matching message of check_combination.
const unsigned PICTURE_ONLY = GIVEN_TOP | GIVEN_FULL | GIVEN_DEPTH;  // only with --png
const unsigned NOT_WITH_DUMP = PICTURE_ONLY | GIVEN_HEIGHT | GIVEN_PAGE;

// Accepts a whole decimal number from low to high, both included. Empty text, trailing characters
// as in "12px" and numbers too large for a long are refused, and value then keeps what it held.
bool parse_int(const char *text, long low, long high, int &value)
{
    // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
    // make a good number look bad.
    errno = 0;
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < low || v > high)
        return false;
    value = (int)v;
    return true;
}

// Builds, for example, "invalid depth '16' (8 or 32)". The range is passed as words, so it must
// agree with the bounds the caller checked.
std::string range_error(const char *what, const char *text, const std::string &range)
{
    return std::string("invalid ") + what + " '" + text + "' (" + range + ")";
}

// One option with its argument; false with a message for a bad one.
bool take_option(int c, const char *arg, const char *given_as, MdviewOptions &o, unsigned &given,
                 std::string &error)
{
    const std::string page_max = std::to_string(PNG_PAGE_MAX);
    switch (c) {
    case 'h':
        o.action = ACTION_HELP;
        return true;
    case 'V':
        o.action = ACTION_VERSION;
        return true;
    case OPT_DUMP:
        // --dump and --png each look for the other, so the clash is found in either order.
        // Repeating the same one is accepted, and the last --png path wins.
        if (o.output == OUTPUT_PNG) {
            error = "give either --dump or --png, not both";
            return false;
        }
        o.output = OUTPUT_DUMP;
        return true;
    case OPT_PNG:
        if (o.output == OUTPUT_DUMP) {
            error = "give either --dump or --png, not both";
            return false;
        }
        // An empty argument can arrive as "--png=" and getopt_long accepts it, so it is refused
        // here, before it is taken as a path.
        if (!*arg) {
            error = "--png needs the name of the picture file";
            return false;
        }
        o.output = OUTPUT_PNG;
        o.png_path = arg;
        return true;
    case OPT_WIDTH:
        // Set even when the number equals the default, because 800 in o.width alone does not show
        // whether the user asked for it.
        o.size_given = true;
        if (parse_int(arg, 1, PNG_PAGE_MAX, o.width))
            return true;
        error = range_error("width", arg, "1 to " + page_max);
        return false;
    case OPT_HEIGHT:
        given |= GIVEN_HEIGHT;
        o.size_given = true;
        if (parse_int(arg, 1, PNG_PAGE_MAX, o.height))
            return true;
        error = range_error("height", arg, "1 to " + page_max);
        return false;
    case OPT_TOP:
        given |= GIVEN_TOP;
        if (parse_int(arg, 0, INT_MAX, o.top))
            return true;
        error = range_error("top row", arg, "0 or more");
        return false;
    case OPT_FULL:
        given |= GIVEN_FULL;
        o.full = true;
        return true;
    case OPT_DEPTH:
        given |= GIVEN_DEPTH;
        // The text is compared whole, so "032" and "8 " are refused and atoi sees only the two
        // accepted forms.
        if (!strcmp(arg, "8") || !strcmp(arg, "32")) {
            o.depth = atoi(arg);
            return true;
        }
        error = range_error("depth", arg, "8 or 32");
        return false;
    case OPT_BITMAP:
        o.bitmap = true;
        return true;
    case OPT_FONT_SIZE:
        if (parse_int(arg, FONT_SIZE_MIN, FONT_SIZE_MAX, o.font_size))
            return true;
        error = range_error("font size", arg, std::to_string(FONT_SIZE_MIN) + " to " + std::to_string(FONT_SIZE_MAX));
        return false;
    case OPT_WAIT:
        if (parse_int(arg, 0, 3600, o.wait))
            return true;
        error = range_error("wait", arg, "0 to 3600 seconds");
        return false;
    case OPT_COLUMN:
        given |= GIVEN_PAGE;
        if (parse_int(arg, 0, PAGE_COLUMN_MAX, o.column))
            return true;
        error = range_error("column", arg, "0 to " + std::to_string(PAGE_COLUMN_MAX) + " characters");
        return false;
    case OPT_BARE:
        given |= GIVEN_PAGE;
        o.bare = true;
        return true;
    default:
        // getopt leaves in optopt the option whose argument is missing (a long
        // option's value), or the unknown short option; 0 for an unknown long one.
        if (optopt >= OPT_DUMP)
            error = std::string("option '") + given_as + "' needs an argument";
        else if (optopt)
            error = std::string("unknown option '-") + (char)optopt + "'";
        else
            error = std::string("unknown option '") + given_as + "'";
        return false;
    }
}

// The options against each other and the output they go with.
bool check_combination(const MdviewOptions &o, unsigned given, std::string &error)
{
    // The tests run in order and the first that fails gives the message. --full --top 3 without
    // --png is therefore told that both need --png; the clash between the two is reported only
    // once --png is given.
    if (o.output == OUTPUT_WINDOW && (given & PICTURE_ONLY))
        error = "--top, --full and --depth go with --png";
    else if (o.output == OUTPUT_DUMP && (given & NOT_WITH_DUMP))
        error = "--height, --top, --full, --depth, --column and --bare go with --png or the window";
    else if (o.full && (given & GIVEN_TOP))
        error = "give either --top or --full, not both";
    return error.empty();
}

}  // namespace

// Scans the options first, then the one operand, then the combinations. On false, options may be
// partly filled and only error is meaningful.
bool parse_options(int argc, char **argv, MdviewOptions &options, std::string &error)
{
    options = MdviewOptions();
    error.clear();
    unsigned given = 0;
    // Keeps getopt_long from printing its own messages, since take_option words them and the
    // caller gets them in error.
    opterr = 0;
    optind = 1;
    int c;
    while ((c = getopt_long(argc, argv, "hV", LONG_OPTIONS, nullptr)) != -1) {
        // optind already points past the word just read, so argv[optind - 1] is the option as the
        // user typed it, which the messages for an unknown long option or a missing argument
        // quote.
        if (!take_option(c, optarg, argv[optind - 1], options, given, error))
            return false;
        // Help and version end the scan at once, so neither a missing FILE nor a bad combination
        // stops them. A bad option earlier on the line is still an error.
        if (options.action != ACTION_SHOW)
            return true;
    }
    // With the options consumed, optind is the index of the first operand, and exactly one may
    // remain. For "mdview --dump a.md" argc is 3 and optind 2, which passes; without the file
    // optind is 2 and argc 2, so none was given.
    if (optind != argc - 1) {
        error = optind == argc ? "no FILE given" : "only one FILE can be shown";
        return false;
    }
    options.file = argv[optind];
    return check_combination(options, given, error);
}

namespace {

// The key table as a column of keys and their actions, wrapped at 79 columns.
void print_window_keys(FILE *out)
{
    // The keys take two spaces and a field of 27, which leaves 79 - 29 = 50 characters for the
    // action on each line.
    const int KEY_COLUMN = 29, LINE = 79;
    for (size_t i = 0; i < MDVIEW_KEY_COUNT; i++) {
        fprintf(out, "  %-*s", KEY_COLUMN - 2, MDVIEW_KEYS[i].keys);
        const char *rest = MDVIEW_KEYS[i].action;
        while ((int)strlen(rest) > LINE - KEY_COLUMN) {
            // The search for a space starts one past the last character that fits, so a piece of
            // exactly 50 characters followed by a space stays whole. With the last space at 47, 47
            // characters are printed and the rest goes on from 48.
            int cut = LINE - KEY_COLUMN;
            while (cut > 0 && rest[cut] != ' ')
                cut--;
            // No space to break at: the remainder is printed uncut and overruns the line. Without
            // this exit an empty piece would be printed and the text would lose its first
            // character.
            if (cut == 0)
                break;
            fprintf(out, "%.*s\n%*s", cut, rest, KEY_COLUMN, "");
            rest += cut + 1;
        }
        fprintf(out, "%s\n", rest);
    }
}

}  // namespace

// The ranges and defaults in this text are typed by hand. When a limit used by take_option or a
// default in MdviewOptions changes, change it here as well. The window's keys come from the key
// table instead.
void print_usage(FILE *out)
{
    fputs("Usage: mdview [OPTION]... FILE[#ANCHOR]\n"
          "  or:  mdview --dump [OPTION]... FILE\n"
          "  or:  mdview --png OUT.png [OPTION]... FILE\n"
          "Lay out a Markdown FILE as the markdown.datatype class does, and show it in a\n"
          "window (needs a display), print the display list or paint the document into a\n"
          "PNG picture. With FILE -, read standard input.\n"
          "\n"
          "  --dump            print the laid-out display list as JSON on standard output\n"
          "  --png OUT.png     paint the document into the PNG file OUT.png (- for\n"
          "                    standard output)\n"
          "  --width PX        layout or window width in pixels, 1 to 16384 (default 800)\n"
          "  --height PX       page or window height in pixels, 1 to 16384 (default 600)\n"
          "  --top ROW         --png: the page starts ROW rows down, a row being the body\n"
          "                    text's line height (the dump's line_height; default 0)\n"
          "  --full            --png: the whole document as one tall picture\n"
          "  --depth 8|32      --png: screen depth, 32 true colour (default) or 8 palette\n"
          "  --bitmap          use the bitmap fonts even when TrueType is enabled\n"
          "  --font-size N     body text size in pixels, 6 to 64 (default: the settings)\n"
          "  --wait SECONDS    --png, --dump: wait at most this long for web pictures\n"
          "                    (default 15)\n"
          "  --column N        keep the page to a column of about N characters of body\n"
          "                    text, centred (default 100; 0 for the page's whole width)\n"
          "  --bare            no margins and no column: the document fills the page\n"
          "  -h, --help        display this help and exit\n"
          "  -V, --version     output version information and exit\n"
          "\n"
          "In the window:\n",
          out);
    print_window_keys(out);
    fputs("\n"
          "Exit status: 0 when done, 1 when the file, a font or the output failed, 2 for\n"
          "a usage error.\n",
          out);
}

// Joined at compile time into one literal and written with fputs, so a percent sign in the version
// would print as it is.
void print_version(FILE *out)
{
    fputs("mdview (markdown.datatype) " MDVIEW_VERSION "\n"
          "Copyright (C) 2026 The markdown.datatype authors.\n"
          "License MIT: <https://opensource.org/licenses/MIT>.\n"
          "This is free software: you are free to change and redistribute it.\n"
          "There is NO WARRANTY, to the extent permitted by law.\n",
          out);
}
