// The paint pass: page background, the walk over the visible grid rows, tall
// records (headings, rows with inline pictures, picture rows) painted once
// from their own index, quote bars, block pictures and the hotspot table.
#include "view/paint.h"

#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "graphics/graphics.h"
#include "view/paint_internal.h"
#include "view/viewstate.h"

using namespace paint;

// ---- Shared pieces -------------------------------------------------------------------

namespace paint {

// Returns a page x, not an offset from x0. Callers that store hotspots take x0 off again, because
// the hotspot table counts from the view's left edge.
int32 content_x(const Document *doc, const Row *row, int32 x0) {
    return x0 + RUN_CONTENT_INSET + doc->left_margin + row->indent;
}

// Draws one bar per quote level, stepping QUOTE_INDENT to the right each time. The h test matters
// because paint_tall passes the difference of two clipped edges.
void quote_bars(const Document *doc, RastPort *rp, const Row *row, int32 x0, int32 y, int32 h) {
    if (h <= 0)
        return;
    int depth = row->quote_depth > QUOTE_DEPTH_MAX ? QUOTE_DEPTH_MAX : row->quote_depth;
    for (int i = 0; i < depth; i++) {
        int32 x = x0 + doc->left_margin + row->quote_x + QUOTE_INDENT * i + RUN_CONTENT_INSET;
        // Mirroring swaps left and right, so the bar's right edge is mirrored to give the new left
        // edge. Mirroring x itself would put the bar BAR_WIDTH - 1 pixels off.
        if (row_is_rtl(row))
            x = content_mirror(doc, x0, x + BAR_WIDTH - 1);
        // Only the innermost bar takes the row's own colour, and the bars around it stay in the
        // rule colour. When depth was cut to QUOTE_DEPTH_MAX, the last bar drawn counts as the
        // innermost.
        int32 colour = (i == depth - 1 && row->bar_colour) ? (int32)row->bar_colour : (int32)COLOUR_RULE;
        fontset_fill(doc->fonts, rp, colour, x, y, x + BAR_WIDTH - 1, y + h - 1);
    }
}

void blit_picture(const Document *doc, RastPort *rp, const BitMap *picture, int32 src_y, int32 x,
                  int32 y, int32 w, int32 h) {
    // The picture bypasses the font set's drawing calls, so what they still hold goes out first.
    // Otherwise a background fill issued earlier could land on top of the picture.
    fontset_flush(doc->fonts);
    IGraphics->BltBitMapRastPort(picture, 0, src_y, rp, x, y, w, h, 0xC0);
}

}  // namespace paint

// ---- Hotspots ---------------------------------------------------------------------------

void hotspot_add(ViewState *vs, uint32 row, int32 x_start, int32 x_end, uint16 link) {
    if (!link)
        return;
    // Clamped before the merge test and the int16 casts below, so the comparison uses the same
    // range as the stored ends.
    x_start = clamp16(x_start);
    x_end = clamp16(x_end);
    if (vs->hotspot_count) {
        LinkHotspot *last = &vs->hotspots[vs->hotspot_count - 1];
        // Only the last entry is compared, so merging relies on the runs of a link being added one
        // after another. With a last x_end of 40, a span 46 to 80 has a gap of 6 and extends the
        // entry to 80; one starting at 49 has a gap of 9 and gets its own entry.
        if (last->row == row && last->link == link && x_start - last->x_end <= HOTSPOT_MERGE_GAP) {
            if (x_end > last->x_end)
                last->x_end = (int16)x_end;
            return;
        }
    }
    // The count is raised only after the entry is filled, so a failed allocation leaves the
    // table's count and contents as they were.
    LinkHotspot *h = array_next(&vs->hotspots, &vs->hotspot_capacity, vs->hotspot_count);
    if (!h)
        return;
    h->row = row;
    h->x_start = (int16)x_start;
    h->x_end = (int16)x_end;
    h->link = link;
    vs->hotspot_count++;
}

void hotspots_drop_row(ViewState *vs, uint32 row) {
    // Compacts in place: kept never passes i, so no entry is overwritten before it is read, and
    // the remaining entries keep their order.
    uint32 kept = 0;
    for (uint32 i = 0; i < vs->hotspot_count; i++)
        if (vs->hotspots[i].row != row)
            vs->hotspots[kept++] = vs->hotspots[i];
    vs->hotspot_count = kept;
}

// ---- Tall records ---------------------------------------------------------------------

namespace {

// Page geometry of one pass.
struct Pass {
    int32 x0, y0, width;
    int64 top, end;  // grid rows [top, end) are on the page
    int32 line_height;
};

// Computed in 64 bits and negative for records that start above the page. With y0 10, top 20 and a
// line height of 16, row 18 lies at 10 - 32 = -22.
int64 row_y(const Pass &p, int64 row) { return p.y0 + (row - p.top) * p.line_height; }

void fill_band(const Document *doc, RastPort *rp, const Pass &p, int64 y_from, int64 y_to) {
    // y_to is exclusive while the fill takes inclusive corners, hence the - 1: a band from 40 to
    // 56 fills 40 to 55.
    fontset_fill(doc->fonts, rp, COLOUR_PAGE, p.x0, (int32)y_from, p.x0 + p.width - 1,
                 (int32)(y_to - 1));
}

// The pictures of a ROW_IMAGES record whose top is y_s.
void paint_pictures(const Document *doc, ViewState *vs, RastPort *rp, const Pass &p, const Row *row, uint32 index,
                    int32 y_s) {
    fontset_flush(doc->fonts);
    int32 cx = content_x(doc, row, p.x0);
    for (uint32 i = row->pictures.first; i < (uint32)row->pictures.first + row->pictures.count; i++) {
        if (i >= doc->image_count)
            break;
        const ImagePlacement *pl = &doc->images[i];
        int64 top = (int64)y_s + PICTURE_TOP_GAP;
        int32 x = cx + pl->x;
        int64 src_y = 0, dest_y = top, h = pl->height;
        // Clips by moving the source down as far as the destination. With the page at 100, a
        // picture of height 60 whose top is 72 gets src_y 28, dest_y 100 and h 32. The bottom is
        // then cut at paint_bottom, and h may drop to 0 or below when nothing shows.
        if (p.y0 > top) {
            src_y = p.y0 - top;
            dest_y = p.y0;
            h -= src_y;
        }
        if (dest_y + h > vs->paint_bottom)
            h = vs->paint_bottom - dest_y;
        if (h > 0 && pl->picture)
            blit_picture(doc, rp, static_cast<const BitMap *>(pl->picture), (int32)src_y, x,
                         (int32)dest_y, pl->width, (int32)h);
        // Added whether or not the picture has a bitmap or any visible pixels, since a hotspot
        // holds a row and an x span but no height.
        if (pl->link)
            hotspot_add(vs, index, x - p.x0, x - p.x0 + pl->width, pl->link);
    }
}

// The text and rule of a heading record taller than one grid row.
void paint_tall_heading(const Document *doc, ViewState *vs, RastPort *rp, const Pass &p, const Row *row, uint32 index,
                        int64 y_s) {
    const FontSet *fs = doc->fonts;
    int level = row->heading_level;
    int32 hh = p.line_height, bh = fs->baseline;
    // Levels 1 to 3 use their own metrics if the font set has a chain for them. Other headings
    // keep the body line height and baseline.
    if (level >= 1 && level <= 3 && fs->heading_chains[level - 1]) {
        hh = fs->heading_line_heights[level - 1];
        bh = fs->heading_baselines[level - 1];
    }
    int64 bottom = y_s + (int64)row->height * p.line_height;
    int64 text_top = bottom - HEADING_BOTTOM_GAP - hh;
    // All or nothing: paint_runs does not clip text vertically, so the line is painted only if it
    // fits on the page whole. With bottom 200 and hh 28 it spans 166 to 194.
    if (text_top >= p.y0 && bottom - HEADING_BOTTOM_GAP <= vs->paint_bottom) {
        paint_runs(doc, vs, rp, row, index, p.x0, (int32)text_top, (int32)(text_top + bh),
                   row->quote_depth ? COLOUR_MUTED : COLOUR_TEXT, COLOUR_PAGE);
    }
    // The rule is one pixel high at bottom - 3, and this test holds exactly when that pixel row
    // lies on the page. Its visibility is thus decided apart from the text's.
    if (level < 1 || level > 2 || !(p.y0 < bottom - 2 && bottom - 2 <= vs->paint_bottom))
        return;
    // Height counts grid rows, so this index skips the record's continuations and lands on the
    // following record. If that has the same level but starts a block, it is a separate heading
    // and this one keeps its rule.
    uint32 next = index + row->height;
    if (next < doc->row_count) {
        const Row *n = &doc->rows[next];
        if (n->kind == ROW_TEXT && n->heading_level == level && !(n->flags & RF_BLOCK_START))
            return;  // the heading goes on: the rule comes under its last line
    }
    int32 y = (int32)(bottom - 3);
    fontset_fill(doc->fonts, rp, COLOUR_RULE,
                 p.x0 + RUN_CONTENT_INSET + doc->left_margin + QUOTE_INDENT * row->quote_depth, y,
                 p.x0 + p.width - ROW_RIGHT_INSET, y);
}

// A record covering several grid rows, or a picture row, starting at index s.
void paint_tall(const Document *doc, ViewState *vs, RastPort *rp, const Pass &p, uint32 s) {
    const Row *row = &doc->rows[s];
    int32 height = row->height ? row->height : 1;
    int64 y_s = row_y(p, s);
    // The record may begin above the page or run past its end, so only its visible rows are
    // cleared. A record at 18 of height 5 on a page of rows 20 to 29 clears 20 to 22.
    int64 from = s > p.top ? (int64)s : p.top;
    int64 to = (int64)s + height < p.end ? (int64)s + height : p.end;
    fill_band(doc, rp, p, row_y(p, from), row_y(p, to));
    // Must come before any painting of the record, which adds its hotspots anew; otherwise each
    // repaint would pile up duplicates.
    hotspots_drop_row(vs, s);

    int64 bottom = y_s + (int64)height * p.line_height;
    if (row->quote_depth) {
        int64 bars_top = y_s > p.y0 ? y_s : p.y0;
        int64 bars_end = bottom < vs->paint_bottom ? bottom : vs->paint_bottom;
        quote_bars(doc, rp, row, p.x0, (int32)bars_top, (int32)(bars_end - bars_top));
    }
    if (row->kind == ROW_IMAGES) {
        paint_pictures(doc, vs, rp, p, row, s, (int32)y_s);
    } else if (row->kind == ROW_TEXT && (row->flags & RF_TALL)) {
        // The text line sits in the last grid row; pictures reach upwards.
        int64 line_top = bottom - p.line_height;
        // When the text line is not wholly on the page, paint_row still runs so that the inline
        // pictures reaching upwards are painted, clipped. The flag suppresses bars, marker and
        // text, and must be cleared afterwards or later rows would lose theirs.
        vs->measuring_only = (line_top < vs->paint_top || bottom > vs->paint_bottom) ? 1 : 0;
        paint_row(doc, vs, rp, row, s, p.x0, p.width, (int32)line_top);
        vs->measuring_only = 0;
    } else if (row->kind == ROW_TEXT) {
        paint_tall_heading(doc, vs, rp, p, row, s, y_s);
    }
}

}  // namespace

// ---- The pass ---------------------------------------------------------------------------

void paint_document(const Document *doc, ViewState *vs, RastPort *rp, int32 x0, int32 y0, int32 width, int32 height,
                    int32 top, int32 first_row) {
    if (width <= 0 || height <= 0 || !doc->fonts)
        return;
    Pass p;
    p.x0 = x0;
    p.y0 = y0;
    p.width = width;
    p.line_height = fontset_line_height(doc->fonts);
    // Whole rows only: a height of 100 with a line height of 16 gives 6 rows, and the last 4
    // pixels are filled at the end.
    int64 rows = height / p.line_height;
    if (rows == 0) {
        // Lower than one row: no row shows, the box is the page's colour.
        fontset_fill(doc->fonts, rp, COLOUR_PAGE, x0, y0, x0 + width - 1, y0 + height - 1);
        return;
    }
    p.top = top;
    p.end = p.top + rows;
    int64 r = first_row > top ? (int64)first_row : p.top;
    if (r >= p.end)
        return;

    view_state_follow(vs, doc);
    vs->measuring_only = 0;
    // The vertical clip that pictures and tall headings test against; it has to be set before the
    // first row is painted.
    vs->paint_top = y0;
    vs->paint_bottom = (int32)(y0 + rows * p.line_height);

    while (r < p.end) {
        int64 y = row_y(p, r);
        if (r < 0 || r >= doc->row_count) {
            fill_band(doc, rp, p, y, y + p.line_height);
            r++;
            continue;
        }
        const Row *row = &doc->rows[r];
        int64 next = r + 1;
        if (row->kind == ROW_CONT) {
            // These tests keep r - back from falling below 0 and make sure it names a record's
            // first row.
            if (row->back == 0 || row->back > r || doc->rows[r - row->back].kind == ROW_CONT) {
                r++;  // an orphaned continuation: nothing to paint
                continue;
            }
            // A pass that begins inside a tall record goes back to its start, so its whole visible
            // part is repainted, even rows above first_row.
            uint32 s = (uint32)(r - row->back);
            paint_tall(doc, vs, rp, p, s);
            next = (int64)s + (doc->rows[s].height ? doc->rows[s].height : 1);
        } else if (row->height <= 1 && row->kind != ROW_IMAGES) {
            fill_band(doc, rp, p, y, y + p.line_height);
            hotspots_drop_row(vs, (uint32)r);
            paint_row(doc, vs, rp, row, (uint32)r, x0, width, (int32)y);
        } else {
            paint_tall(doc, vs, rp, p, (uint32)r);
            next = r + row->height;
        }
        // Guarantees progress. A height of 0, or a record too short to reach the continuation that
        // led to it, would otherwise leave r in place or move it back.
        r = next > r ? next : r + 1;
    }
    fontset_fill(doc->fonts, rp, COLOUR_PAGE, x0, vs->paint_bottom, x0 + width - 1,
                 y0 + height - 1);
    fontset_flush(doc->fonts);
}
