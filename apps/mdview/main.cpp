// mdview: the file viewer. Opens a Markdown file as the class does and shows
// it in a window, or headless: --dump prints the display list as JSON, --png
// paints it into a PNG picture.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "dump.h"
#include "host/host.h"
#include "options.h"
#include "png.h"
#include "source.h"
#include "stdin_file.h"
#include "winmodule.h"
#include "winsize.h"

namespace {

int usage_error(const std::string &message)
{
    fprintf(stderr, "mdview: %s\nTry 'mdview --help' for more information.\n", message.c_str());
    return 2;
}

int failure(const std::string &message)
{
    fprintf(stderr, "mdview: %s\n", message.c_str());
    return 1;
}

bool have_display()
{
    const char *display = getenv("DISPLAY");
    return display && *display;
}

int show_in_window(DocumentSource &source, const MdviewOptions &o)
{
    WindowOptions w;
    w.width = o.width;
    w.height = o.height;
    if (!o.size_given)
        load_window_size(w.width, w.height);
    w.bitmap = o.bitmap;
    w.font_size = o.font_size;
    w.page.bare = o.bare;
    w.page.column = o.column;
    if (o.file == "-")
        w.name = STDIN_NAME;
    return run_window_module(source, w);
}

int paint_png(DocumentSource &source, const MdviewOptions &o)
{
    PngOptions p;
    p.output = o.png_path;
    p.width = o.width;
    p.height = o.height;
    p.top = o.top;
    p.full = o.full;
    p.depth = o.depth;
    p.bitmap = o.bitmap;
    p.font_size = o.font_size;
    p.wait = o.wait;
    p.page.bare = o.bare;
    p.page.column = o.column;
    return render_png(source, p);
}

int dump(DocumentSource &source, const MdviewOptions &o)
{
    DumpOptions d;
    d.width = o.width;
    d.font_size = o.font_size;
    d.bitmap = o.bitmap;
    d.wait = o.wait;
    return dump_document(source, d, stdout);
}

// The loaded document to its output, once the display and a font are there.
int show_source(DocumentSource &source, const MdviewOptions &o)
{
    if (o.output == OUTPUT_WINDOW && !have_display())
        return usage_error("no display to open a window on: give --dump or --png OUT.png");
    switch (o.output) {
    case OUTPUT_DUMP:
        return dump(source, o);
    case OUTPUT_PNG:
        return paint_png(source, o);
    case OUTPUT_WINDOW:
        break;
    }
    return show_in_window(source, o);
}

// The file (or standard input, kept in T:) loaded and shown.
int show_file(const MdviewOptions &o)
{
    std::string error;
    std::string stdin_copy;
    if (o.file == "-") {
        stdin_copy = copy_stdin_to_t(error);
        if (stdin_copy.empty())
            return failure(error);
    }
    DocumentSource source;
    int code;
    if (load_source(stdin_copy.empty() ? o.file : stdin_copy, source, error))
        code = show_source(source, o);
    else
        code = failure(error);
    remove_stdin_copy(stdin_copy);
    return code;
}

// Started as the system's file viewer (SYS:Utilities/MultiView), mdview is
// handed its file as an Amiga path, as link activation names it.
bool started_as_file_viewer(const char *argv0)
{
    const char *slash = strrchr(argv0, '/');
    return strcmp(slash ? slash + 1 : argv0, "MultiView") == 0;
}

int run(int argc, char **argv)
{
    MdviewOptions options;
    std::string error;
    if (!parse_options(argc, argv, options, error))
        return usage_error(error);
    if (options.action == ACTION_SHOW && options.file != "-" && started_as_file_viewer(argv[0])) {
        std::string host_path;
        if (!host::to_host_path(options.file, host_path))
            return failure("cannot open '" + options.file + "': not a path on a known volume");
        options.file = host_path;
    }
    switch (options.action) {
    case ACTION_HELP:
        print_usage(stdout);
        return 0;
    case ACTION_VERSION:
        print_version(stdout);
        return 0;
    case ACTION_SHOW:
        break;
    }
    return show_file(options);
}

}  // namespace

// No exception leaves mdview. One that arrives here has unwound past the
// object and its processes, so nothing is cleaned up: say why and stop.
int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        fputs("mdview: out of memory\n", stderr);
    } catch (const std::exception &e) {
        fprintf(stderr, "mdview: %s\n", e.what());
    }
    fflush(stdout);
    _Exit(1);
}
