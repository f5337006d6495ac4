// The run painter: the styled runs of one rich or table row (inline pictures,
// marked text, key caps, code spans, strike and underline, raised and lowered
// text) and the hotspots of their links.
#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "view/paint.h"
#include "view/paint_internal.h"

using namespace paint;

namespace {

constexpr int32 CODE_RUN_PADDING = 2;  // pixels of code background on each side of a code run

// Face style word of a run on a row whose style word is row_style.
uint32 run_style(uint16 style, uint32 row_style) {
    if (style & RS_CODE)
        return FS_MONO | (row_style & FS_SIZE) | ((style & RS_BOLD) ? FS_BOLD : 0);
    return row_style | ((style & RS_BOLD) ? FS_BOLD : 0) |
           ((style & (RS_ITALIC | RS_IMAGE)) ? FS_ITALIC : 0);
}

uint16 run_link(const Run *run) { return run->outer_link ? run->outer_link : run->link; }

// An inline picture at the pen; answers its width.
int32 paint_inline_picture(Document *doc, RastPort *rp, const Run *run, uint32 index, int32 x0,
                           int32 pen, int32 row_top, int32 baseline) {
    if (run->image > doc->image_count)
        return 0;
    const ImagePlacement *pl = &doc->images[run->image - 1];
    int32 H = line_height(doc);
    int64 top = pl->height > H ? (int64)baseline - pl->height + 1 : row_top + (H - pl->height) / 2;
    int64 from = top > doc->paint_top ? top : doc->paint_top;
    int64 to = top + pl->height < doc->paint_bottom ? top + pl->height : doc->paint_bottom;
    if (to > from && pl->picture)
        blit_picture(doc, rp, static_cast<const BitMap *>(pl->picture), (int32)(from - top), pen,
                     (int32)from, pl->width, (int32)(to - from));
    hotspot_add(doc, index, pen - x0, pen + pl->width - x0, run_link(run));
    return pl->width;
}

}  // namespace

void paint_runs(Document *doc, RastPort *rp, const Row *row, uint32 index, int32 x0,
                int32 content_x, int32 start_x, int32 row_top, int32 baseline, uint32 style,
                int32 colour, int32 background) {
    FontSet *fs = doc->fonts;
    int32 H = line_height(doc);
    int32 B = fs->baseline;
    int32 heading_size = (int32)((style & FS_SIZE) >> 3);
    int32 code_height = heading_size ? fs->heading_line_heights[heading_size - 1] : H;
    int64 pen = start_x;
    if (row->first_run > doc->run_count)
        return;
    uint32 last = row->first_run + row->run_count;
    if (last > doc->run_count || last < row->first_run)
        last = doc->run_count;

    for (uint32 k = row->first_run; k < last; k++) {
        const Run *run = &doc->runs[k];
        if (run->x >= 0)
            pen = (int64)content_x + run->x;
        if (run->image) {
            pen += paint_inline_picture(doc, rp, run, index, x0, clamp16(pen), row_top,
                                        baseline);
            continue;
        }
        uint32 length;
        const char *text = run_text(doc, row, run, &length);
        uint32 face = run_style(run->style, style);
        bool code = run->style & RS_CODE;
        int32 w = length ? fontset_measure(fs, text, length, face) : 0;
        if (doc->measuring_only) {
            pen += w + (code ? 2 * CODE_RUN_PADDING : 0);
            continue;
        }
        int32 t = (run->style & RS_IMAGE) ? COLOUR_MUTED : (run->style & RS_LINK) ? COLOUR_LINK
                                                                                : colour;
        int32 base = baseline, top = row_top;
        if (run->style & RS_SUP) {
            base -= B / 3;
            top -= B / 3;
        }
        if (run->style & RS_SUB) {
            base += B / 4;
            top += B / 4;
        }
        int32 box_top = top + 1, box_bottom = top + H - 2;
        int32 start = clamp16(pen);
        int32 end;
        if (run->style & RS_MARK)
            fontset_fill(fs, rp, COLOUR_MARK, start, box_top, start + w - 1, box_bottom);
        if ((run->style & RS_KBD) && !(run->style & RS_LINK)) {
            int32 right = start + w + 3;
            fontset_fill(fs, rp, COLOUR_CODE_BACK, start, box_top, right, box_bottom);
            fontset_fill(fs, rp, COLOUR_RULE, start, box_top, right, box_top);
            fontset_fill(fs, rp, COLOUR_RULE, start, box_bottom, right, box_bottom);
            fontset_fill(fs, rp, COLOUR_RULE, start, box_top, start, box_bottom);
            fontset_fill(fs, rp, COLOUR_RULE, right, box_top, right, box_bottom);
            end = fontset_draw_text(fs, rp, start + CODE_RUN_PADDING, base, text, length, colour,
                                    COLOUR_CODE_BACK, face) +
                  CODE_RUN_PADDING;
        } else if (code) {
            fontset_fill(fs, rp, COLOUR_CODE_BACK, start, box_top, start + w + 3,
                         top + code_height - 2);
            int32 c = (run->style & RS_LINK) ? COLOUR_LINK
                      : row->heading_level   ? colour
                                             : COLOUR_CODE_SPAN;
            end = fontset_draw_text(fs, rp, start + CODE_RUN_PADDING, base, text, length, c,
                                    COLOUR_CODE_BACK, face) +
                  CODE_RUN_PADDING;
        } else {
            bool mark = run->style & RS_MARK;
            end = fontset_draw_text(fs, rp, start, base, text, length, mark ? colour : t,
                                    mark ? COLOUR_MARK : background, face);
        }
        if (run->style & RS_STRIKE) {
            int32 y = base - (base - top) / 3;
            fontset_fill(fs, rp, t, start, y, end - 1, y);
        }
        if (run->style & RS_UNDERLINE)
            fontset_fill(fs, rp, t, start, base + 1, end - 1, base + 1);
        hotspot_add(doc, index, start - x0, end - x0, run_link(run));
        pen = end;
    }
}
