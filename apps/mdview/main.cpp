// mdview: the file viewer. Opens a Markdown file as the class does and shows
// it in a window, or headless: --dump prints the display list as JSON, --png
// paints it into a PNG picture.
#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dump.h"
#include "png.h"
#include "source.h"
#include "window.h"

namespace {

const char VERSION_TEXT[] =
    "mdview (markdown.datatype) 1.3.1\n"
    "A viewer for Markdown documents on the markdown.datatype engine.\n";

void print_usage(FILE *out)
{
    fputs("Usage: mdview [OPTION]... FILE[#ANCHOR]\n"
          "  or:  mdview --dump [OPTION]... FILE\n"
          "  or:  mdview --png OUT.png [OPTION]... FILE\n"
          "Lay out a Markdown FILE as the markdown.datatype class does, and show it in a\n"
          "window (needs a display), print the display list or paint the document into a\n"
          "PNG picture.\n"
          "\n"
          "  --dump            print the laid-out display list as JSON on standard output\n"
          "  --png OUT.png     paint the document into the PNG file OUT.png\n"
          "  --width PX        layout width in pixels, or the window's width (default 800;\n"
          "                    at most 16384 with --png or the window)\n"
          "  --height PX       page or window height in pixels, 1 to 16384 (default 600)\n"
          "  --top ROW         --png: first grid row of the page (default 0)\n"
          "  --full            --png: the whole document as one tall picture\n"
          "  --depth 8|32      --png: screen depth, 32 true colour (default) or 8 palette\n"
          "  --bitmap          use the bitmap fonts even when TrueType is enabled\n"
          "  --font-size N     body text size in pixels, 6 to 64 (default: the settings)\n"
          "  --wait SECONDS    --png, --dump: wait at most this long for web pictures\n"
          "                    (default 15)\n"
          "  --help            display this help and exit\n"
          "  --version         output version information and exit\n",
          out);
}

bool parse_int(const char *text, long low, long high, int &value)
{
    errno = 0;
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < low || v > high)
        return false;
    value = (int)v;
    return true;
}

int usage_error(const std::string &message)
{
    fprintf(stderr, "mdview: %s\nTry 'mdview --help' for more information.\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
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
        OPT_HELP,
        OPT_VERSION,
        OPT_WAIT
    };
    static const option options[] = {
        {"dump", no_argument, nullptr, OPT_DUMP},
        {"png", required_argument, nullptr, OPT_PNG},
        {"height", required_argument, nullptr, OPT_HEIGHT},
        {"top", required_argument, nullptr, OPT_TOP},
        {"full", no_argument, nullptr, OPT_FULL},
        {"depth", required_argument, nullptr, OPT_DEPTH},
        {"width", required_argument, nullptr, OPT_WIDTH},
        {"bitmap", no_argument, nullptr, OPT_BITMAP},
        {"font-size", required_argument, nullptr, OPT_FONT_SIZE},
        {"help", no_argument, nullptr, OPT_HELP},
        {"version", no_argument, nullptr, OPT_VERSION},
        {"wait", required_argument, nullptr, OPT_WAIT},
        {nullptr, 0, nullptr, 0},
    };

    bool dump = false;
    bool png = false;
    bool page_option = false;  // --height, --top, --full or --depth given
    bool picture_option = false;  // --top, --full or --depth given
    bool top_given = false;
    DumpOptions dump_options;
    PngOptions png_options;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, "", options, nullptr)) != -1) {
        switch (c) {
        case OPT_DUMP:
            dump = true;
            break;
        case OPT_PNG:
            if (!*optarg)
                return usage_error("--png needs the name of the picture file");
            png = true;
            png_options.output = optarg;
            break;
        case OPT_WIDTH:
            if (!parse_int(optarg, 1, 32767, dump_options.width))
                return usage_error(std::string("invalid width '") + optarg + "' (1 to 32767)");
            png_options.width = dump_options.width;
            break;
        case OPT_HEIGHT:
            if (!parse_int(optarg, 1, PNG_PAGE_MAX, png_options.height))
                return usage_error(std::string("invalid height '") + optarg + "' (1 to " +
                                   std::to_string(PNG_PAGE_MAX) + ")");
            page_option = true;
            break;
        case OPT_TOP:
            if (!parse_int(optarg, 0, INT_MAX, png_options.top))
                return usage_error(std::string("invalid top row '") + optarg + "' (0 or more)");
            page_option = picture_option = top_given = true;
            break;
        case OPT_FULL:
            png_options.full = true;
            page_option = picture_option = true;
            break;
        case OPT_DEPTH:
            if (strcmp(optarg, "8") && strcmp(optarg, "32"))
                return usage_error(std::string("invalid depth '") + optarg + "' (8 or 32)");
            png_options.depth = atoi(optarg);
            page_option = picture_option = true;
            break;
        case OPT_BITMAP:
            dump_options.bitmap = png_options.bitmap = true;
            break;
        case OPT_FONT_SIZE:
            if (!parse_int(optarg, 6, 64, dump_options.font_size))
                return usage_error(std::string("invalid font size '") + optarg + "' (6 to 64)");
            png_options.font_size = dump_options.font_size;
            break;
        case OPT_WAIT:
            if (!parse_int(optarg, 0, 3600, png_options.wait))
                return usage_error(std::string("invalid wait '") + optarg + "' (0 to 3600 seconds)");
            dump_options.wait = png_options.wait;
            break;
        case OPT_HELP:
            print_usage(stdout);
            return 0;
        case OPT_VERSION:
            fputs(VERSION_TEXT, stdout);
            return 0;
        default:
            if (optopt)
                return usage_error(std::string("option needs an argument or is unknown: ") + argv[optind - 1]);
            return usage_error(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    if (optind != argc - 1)
        return usage_error(optind == argc ? "no FILE given" : "only one FILE can be shown");
    if (dump && png)
        return usage_error("give either --dump or --png, not both");
    bool window = !dump && !png;
    const char *display = getenv("DISPLAY");
    if (window && (!display || !*display))
        return usage_error("no display to open a window on: give --dump or --png OUT.png");
    if (window && picture_option)
        return usage_error("--top, --full and --depth go with --png");
    if (dump && page_option)
        return usage_error("--height, --top, --full and --depth go with --png");
    if (png && png_options.full && top_given)
        return usage_error("give either --top or --full, not both");
    if (!dump && png_options.width > PNG_PAGE_MAX)
        return usage_error("invalid width '" + std::to_string(png_options.width) +
                           "' (1 to " + std::to_string(PNG_PAGE_MAX) + " with --png or the window)");

    DocumentSource source;
    std::string error;
    if (!load_source(argv[optind], source, error)) {
        fprintf(stderr, "mdview: %s\n", error.c_str());
        return 1;
    }
    int code;
    if (dump) {
        code = dump_document(source, dump_options, stdout);
    } else if (png) {
        code = render_png(source, png_options);
    } else {
        WindowOptions window_options;
        window_options.width = png_options.width;
        window_options.height = png_options.height;
        window_options.bitmap = png_options.bitmap;
        window_options.font_size = png_options.font_size;
        code = show_window(source, window_options);
    }
    return code;
}
