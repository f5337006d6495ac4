// The headless PNG rendering of mdview: the Markdown object in an off-screen
// window on a headless screen, each page drawn by the class into the screen's
// rastport and streamed row by row into a PNG file.
#include "png.h"

#include <cstdio>
#include <string>

#include "graphics/graphics.h"
#include "document/model.h"
#include "host/headless.h"
#include "pngstream.h"
#include "session.h"
#include "viewer/class.h"

namespace {

// Height of each strip painted for --full; keeps the page bitmap small for
// documents of any length.
const int FULL_STRIP_PIXELS = 4096;
// Display box height of the first layout of --full, before the line height
// is known.
const int SCREEN_HEIGHT = 600;
// The tallest picture PNG can describe (2^31 - 1 rows).
const uint32 PNG_HEIGHT_MAX = 0x7FFFFFFF;

// Writes the screen's pixel rows [0, rows) through the PNG writer.
bool write_rows(Screen *screen, int width, int rows, PngStream &png) {
    for (int y = 0; y < rows; y++) {
        uint8 *line = png.begin_row();
        if (!line)
            return false;
        IGraphics->ReadPixelArray(&screen->RastPort, 0, y, line, 0, 0, width * 3, PIXF_R8G8B8, width, 1);
        if (!png.end_row())
            return false;
    }
    return true;
}

// Rows of the page's colour the whole width: the margins above and below a --full picture.
bool write_margin_rows(int width, int rows, uint32 rgb, PngStream &png) {
    for (int y = 0; y < rows; y++) {
        uint8 *line = png.begin_row();
        if (!line)
            return false;
        for (int x = 0; x < width; x++) {
            line[3 * x] = uint8(rgb >> 16);
            line[3 * x + 1] = uint8(rgb >> 8);
            line[3 * x + 2] = uint8(rgb);
        }
        if (!png.end_row())
            return false;
    }
    return true;
}

// ---- Pages ------------------------------------------------------------------------------------

// One page of the given height from the top row.
bool render_page(Session &s, Screen *screen, const PngOptions &o, PngStream &png, std::string &error) {
    session_show(s, o.top);
    if (session_out_of_memory(s)) {
        error = OUT_OF_MEMORY_MESSAGE;
        return false;
    }
    // The page is on the screen: the object, and the layout of the rest of
    // the document, are not needed to write it.
    session_close(s);
    if (!png.open(o.output, (uint32)o.width, (uint32)o.height, error))
        return false;
    return write_rows(screen, o.width, o.height, png);
}

// The next strip's end row: rows [top, end) are written from one page. A strip
// does not end inside a record taller than one grid row (unless the record is
// taller than a whole strip), so headings and pictures are never cut apart.
struct StripQuery {
    Hook hook;
    uint32 top, total, strip_rows, end;
};

uintptr_t strip_end(Hook *hook, APTR document, APTR) {
    auto *q = reinterpret_cast<StripQuery *>(hook);
    auto *doc = static_cast<const Document *>(document);
    uint32 end = q->total - q->top > q->strip_rows ? q->top + q->strip_rows : q->total;
    if (end < doc->row_count && doc->rows[end].kind == ROW_CONT && doc->rows[end].back <= end) {
        uint32 start = end - doc->rows[end].back;
        if (start > q->top)
            end = start;
    }
    q->end = end;
    return 1;
}

// The whole document, painted strip by strip into one picture between the
// margins above and below; the box's place across the page is kept.
bool render_full(Session &s, Screen *screen, const PngOptions &o, const PageBox &box, PngStream &png,
                 std::string &error) {
    long line = session_attr(s, DTA_VertUnit);
    if (line <= 0)
        line = 1;
    uint32 total = (uint32)session_attr(s, DTA_TotalVert);
    if (!total)
        total = 1;
    uint64 height = (uint64)total * (uint64)line + 2 * (uint64)box.top;
    if (height > PNG_HEIGHT_MAX) {
        error = "the document is " + std::to_string(height) + " pixels tall, more than one PNG picture holds (" +
                std::to_string(PNG_HEIGHT_MAX) + "); write it in parts with --top and --height";
        return false;
    }
    uint32 strip_rows = (uint32)(FULL_STRIP_PIXELS / line);
    if (strip_rows < 1)
        strip_rows = 1;
    if (strip_rows > total)
        strip_rows = total;
    // Only the page height changes: the layout is kept, the bitmap replaced.
    session_place(s, box.left, 0, box.width, (int)(strip_rows * line));
    session_layout(s);
    if (!png.open(o.output, (uint32)o.width, (uint32)height, error) ||
        !write_margin_rows(o.width, box.top, uint32(session_attr(s, MDA_PageColour)), png))
        return false;
    for (uint32 top = 0; top < total;) {
        StripQuery q = {{{nullptr, nullptr}, strip_end, nullptr, nullptr}, top, total, strip_rows, 0};
        mdmViewDocument view = {MDM_VIEWDOCUMENT, nullptr, &q.hook};
        if (!IDataTypes->DoDTMethodA(s.object, &s.window, nullptr, reinterpret_cast<Msg>(&view)))
            q.end = top + strip_rows < total ? top + strip_rows : total;
        session_show(s, (int)top);
        if (!write_rows(screen, o.width, (int)((q.end - top) * (uint32)line), png))
            return false;
        top = q.end;
    }
    return write_margin_rows(o.width, box.top, uint32(session_attr(s, MDA_PageColour)), png);
}

}  // namespace

int render_png(DocumentSource &source, const PngOptions &o) {
    int screen_height = o.full ? FULL_STRIP_PIXELS : o.height;
    // The margins and the page cover every pixel of the screen.
    Screen *screen = host::open_headless_screen(o.width, screen_height, o.depth, false);
    if (!screen) {
        fprintf(stderr, "mdview: cannot open a screen of width %d and depth %d\n", o.width,
                o.depth);
        return 1;
    }
    Session session;
    SessionOptions so;
    so.bitmap = o.bitmap;
    so.font_size = o.font_size;
    so.anchor = source.anchor;
    so.layout_ahead = o.full;  // a page is written and the object disposed of
    so.paint_in_place = true;  // the screen is the only page bitmap
    // --full: the margins across, and above and below the whole document.
    PageBox box = page_box(o.width, o.full ? PNG_PAGE_MAX : o.height, page_font_size(o.font_size), o.page);
    int box_height = o.full ? SCREEN_HEIGHT : box.height;
    std::string error;
    if (!session_open(session, source.path, screen, box.width, box_height, so, error)) {
        fprintf(stderr, "mdview: %s\n", error.c_str());
        host::close_headless_screen(screen);
        return 1;
    }
    session_place(session, box.left, o.full ? 0 : box.top, box.width, box_height);
    fill_margins(screen, &screen->RastPort, o.width, screen_height,
                 o.full ? PageBox{box.left, 0, box.width, screen_height} : box,
                 uint32(session_attr(session, MDA_PageColour)));

    bool ok;
    {
        PngStream png;
        if (o.full)
            session_layout(session);
        else
            session_layout_first(session);
        session_wait_pictures(session, o.wait);
        PngOptions page = o;  // FILE#anchor: the page from the anchor's row, as --top gives it
        bool anchored = !o.full && !source.anchor.empty();
        if (anchored)
            page.top = int(session_attr(session, MDA_AnchorRow));
        if (anchored && page.top < 0) {
            ok = false;
            error = "no heading '" + source.anchor + "' in " + source.host_path;
        } else {
            ok = o.full ? render_full(session, screen, o, box, png, error)
                        : render_page(session, screen, page, png, error);
        }
        if (ok && session_out_of_memory(session)) {
            ok = false;
            error = OUT_OF_MEMORY_MESSAGE;
        }
        if (ok)
            ok = png.finish(error);
        else if (error.empty())
            error = "cannot write '" + o.output + "': " + png.failure();
    }

    session_close(session);
    host::close_headless_screen(screen);
    if (!ok) {
        fprintf(stderr, "mdview: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
