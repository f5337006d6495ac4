// The run painter: the styled runs of one rich or table row (inline pictures,
// marked text, key caps, code spans, strike and underline, raised and lowered
// text) and the hotspots of their links.
#include "document/placement.h"
#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "view/paint.h"
#include "view/paint_internal.h"
#include "view/viewstate.h"

using namespace paint;

namespace {

// The outer link wins when a run has both. A result of 0 means no link, which hotspot_add ignores,
// so callers need no test.
uint16 run_link(const Run *run) { return run->outer_link ? run->outer_link : run->link; }

// An inline picture at its place.
void paint_inline_picture(const Document *doc, ViewState *vs, RastPort *rp, const RunPlace *p, uint32 index, int32 x0,
                          int32 row_top, int32 baseline) {
    const Run *run = p->run;
    // Image numbers count from 1, so image_count itself is valid and the array index is one less.
    if (run->image > doc->image_count)
        return;
    const ImagePlacement *pl = &doc->images[run->image - 1];
    int32 H = fontset_line_height(doc->fonts);
    // A picture taller than the row stands with its last pixel row on the baseline: height 50 at
    // baseline 100 starts at 51. A smaller one is centred in the row: height 10 in 16 starts 3
    // pixels down.
    int64 top = pl->height > H ? (int64)baseline - pl->height + 1 : row_top + (H - pl->height) / 2;
    // Clipped to the page at both ends. The rows cut off at the top become the source offset from
    // - top in the blit.
    int64 from = top > vs->paint_top ? top : vs->paint_top;
    int64 to = top + pl->height < vs->paint_bottom ? top + pl->height : vs->paint_bottom;
    int32 pen = clamp16(p->pen);
    if (to > from && pl->picture)
        blit_picture(doc, rp, static_cast<const BitMap *>(pl->picture), (int32)(from - top), pen,
                     (int32)from, pl->width, (int32)(to - from));
    hotspot_add(vs, index, pen - x0, pen + pl->width - x0, run_link(run));
}

}  // namespace

void paint_runs(const Document *doc, ViewState *vs, RastPort *rp, const Row *row, uint32 index, int32 x0,
                int32 row_top, int32 baseline, int32 colour, int32 background) {
    FontSet *fs = doc->fonts;
    int32 H = fontset_line_height(doc->fonts);
    int32 B = fs->baseline;
    RunCursor c;
    run_cursor_init(&c, doc, row, x0);
    // The size bits hold 0 for body text, otherwise a heading size counted from 1, which selects
    // the line height for code spans in headings.
    int32 heading_size = (int32)((c.style & FS_SIZE) >> 3);
    int32 code_height = heading_size ? fs->heading_line_heights[heading_size - 1] : H;
    RunPlace p;
    while (run_cursor_next(&c, &p)) {
        if (p.kind == RUN_PLACE_PICTURE)
            paint_inline_picture(doc, vs, rp, &p, index, x0, row_top, baseline);
        // Pictures are handled before this test, so a measuring-only pass still paints them and
        // adds their hotspots, while text adds neither.
        if (p.kind != RUN_PLACE_TEXT || vs->measuring_only)
            continue;
        const Run *run = p.run;
        // t also colours strike and underline, so those keep the link or muted colour even where
        // marked or key-cap text is drawn in the row's colour.
        int32 t = (run->style & RS_IMAGE) ? COLOUR_MUTED : (run->style & RS_LINK) ? COLOUR_LINK
                                                                                : colour;
        int32 base = baseline, top = row_top;
        // Baseline and top move together, so boxes and strike lines follow the text. With B 12,
        // raised text goes up 4 pixels and lowered text goes down 3.
        if (run->style & RS_SUP) {
            base -= B / 3;
            top -= B / 3;
        }
        if (run->style & RS_SUB) {
            base += B / 4;
            top += B / 4;
        }
        // Leaves one pixel free above and below, so boxes on neighbouring rows do not touch.
        int32 box_top = top + 1, box_bottom = top + H - 2;
        int32 start = clamp16(p.pen), text_x = clamp16(p.pen + p.shift);
        int32 end = clamp16(p.end), w = p.width;
        uint32 face = p.face | (p.rtl ? FS_RTL : 0);
        if (run->style & RS_MARK)
            fontset_fill(fs, rp, COLOUR_MARK, start, box_top, start + w - 1, box_bottom);
        // A key cap inside a link is not drawn as a cap; it goes on to the branches below, where
        // it can show the link colour.
        if ((run->style & RS_KBD) && !(run->style & RS_LINK)) {
            int32 right = end - 1;
            fontset_fill(fs, rp, COLOUR_CODE_BACK, start, box_top, right, box_bottom);
            fontset_fill(fs, rp, COLOUR_RULE, start, box_top, right, box_top);
            fontset_fill(fs, rp, COLOUR_RULE, start, box_bottom, right, box_bottom);
            fontset_fill(fs, rp, COLOUR_RULE, start, box_top, start, box_bottom);
            fontset_fill(fs, rp, COLOUR_RULE, right, box_top, right, box_bottom);
            fontset_draw_text(fs, rp, text_x, base, p.text, p.length, colour, COLOUR_CODE_BACK,
                              face);
        } else if (run->style & RS_CODE) {
            // Uses the heading's line height where there is one, so the box covers the larger
            // letters.
            fontset_fill(fs, rp, COLOUR_CODE_BACK, start, box_top, end - 1, top + code_height - 2);
            int32 c = (run->style & RS_LINK) ? COLOUR_LINK
                      : row->heading_level   ? colour
                                             : COLOUR_CODE_SPAN;
            fontset_draw_text(fs, rp, text_x, base, p.text, p.length, c, COLOUR_CODE_BACK, face);
        } else {
            bool mark = run->style & RS_MARK;
            fontset_draw_text(fs, rp, text_x, base, p.text, p.length, mark ? colour : t,
                              mark ? COLOUR_MARK : background, face);
        }
        if (run->style & RS_STRIKE) {
            // One third of the way up from baseline to top: base 112 and top 100 give 108.
            int32 y = base - (base - top) / 3;
            fontset_fill(fs, rp, t, start, y, end - 1, y);
        }
        if (run->style & RS_UNDERLINE)
            fontset_fill(fs, rp, t, start, base + 1, end - 1, base + 1);
        // Added per run; neighbouring runs of the same link are joined by hotspot_add.
        hotspot_add(vs, index, start - x0, end - x0, run_link(run));
    }
}
