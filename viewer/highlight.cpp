// The selection highlight: each selected row span is inverted in complement
// mode over the page in the window, so selecting never repaints the document.
#include "graphics/graphics.h"
#include "viewer/dispatch.h"
#include "viewer/input.h"

namespace {


// The end is exclusive: 10 to 20 covers pixels 10 through 19.
struct Span {
    int32 start, end;
};

// The parts of a row a selection covers, left to right; answers how many (0
// when none). An end row of right-to-left text has the pieces the worker
// worked out; any other row one span.
uint32 spans_of(const TextSelection &s, uint32 row, int32 row_width, Span *out) {
    if (!s.active || row < s.start.row || row > s.end.row)
        return 0;
    const SelectionPieces *pieces = row == s.start.row && s.start_pieces.count ? &s.start_pieces
                                    : row == s.end.row && s.end_pieces.count   ? &s.end_pieces
                                                                               : nullptr;
    if (pieces) {
        uint32 n = 0;
        for (uint32 i = 0; i < pieces->count && i < SELECTION_PIECES_MAX; i++)
            if (pieces->from[i] < pieces->to[i])
                out[n++] = {pieces->from[i], pieces->to[i]};
        return n;
    }
    out->start = row == s.start.row ? s.start.x : 0;
    out->end = row == s.end.row ? s.end.x : row_width;
    return out->start < out->end ? 1 : 0;
}

struct Painter {
    RastPort *rp;
    const IBox *box;
    const ViewerInstance *vi;
    int32 top;
    int32 h;

    // Takes a document row and an exclusive right edge, and clips both to the box and the page
    // bitmap. With top 10 and height 16, row 12 covers y 32 to 47.
    void complement(uint32 row, int32 from, int32 to) const {
        int32 y0 = ((int32)row - top) * h, y1 = y0 + h - 1;
        if (y0 < 0)
            y0 = 0;
        if (y1 > box->Height - 1)
            y1 = box->Height - 1;
        if (vi->bitmap && y1 > vi->bitmap_height - 1)
            y1 = vi->bitmap_height - 1;
        if (y1 < y0)
            return;
        int32 right = to < box->Width ? to : box->Width;
        if (right > vi->bitmap_width)
            right = vi->bitmap_width;
        int32 left = from > 0 ? from : 0;
        if (left >= right)
            return;
        uint32 mode = IGraphics->GetDrMd(rp);
        IGraphics->SetDrMd(rp, COMPLEMENT);
        IGraphics->RectFill(rp, box->Left + left, box->Top + y0, box->Left + right - 1, box->Top + y1);
        // The caller's draw mode is put back, since the RastPort is also used for other drawing.
        IGraphics->SetDrMd(rp, mode);
    }
    // Errs on the large side so that a partly visible row is included: a box 100 high with rows of
    // 16 gives top + 7, and complement drops what lies below the box.
    uint32 last_row() const { return (uint32)(top + box->Height / h + 1); }
};


bool same(const TextSelection &a, const TextSelection &b) {
    if (a.active != b.active)
        return false;
    return !a.active || (textpos_equal(&a.start, &b.start) && textpos_equal(&a.end, &b.end));
}

// Moves one edge of a span, in either direction: from 50 to 80 inverts that strip to select it,
// and from 80 to 50 inverts it again to clear it.
void complement_between(const Painter &p, uint32 row, int32 a, int32 b) {
    if (a != b)
        p.complement(row, a < b ? a : b, a < b ? b : a);
}

}  // namespace

void viewer_draw_highlight(IClass *cl, Object *o, RastPort *rp, const IBox *box, int32 top) {
    ViewerInstance *vi = viewer_instance(cl, o);
    const TextSelection &sel = vi->selection;
    if (!sel.active || !rp || !box)
        return;
    Painter p = {rp, box, vi, top, viewer_line_height(vi)};
    for (uint32 row = (uint32)top; row <= p.last_row(); row++) {
        Span s[SELECTION_PIECES_MAX];
        uint32 n = spans_of(sel, row, vi->bitmap_width, s);
        for (uint32 i = 0; i < n; i++)
            p.complement(row, s[i].start, s[i].end);
    }
}

void viewer_update_highlight(IClass *cl, Object *o, GadgetInfo *gi) {
    ViewerInstance *vi = viewer_instance(cl, o);
    auto *si = special_info(o);
    const IBox *box = viewer_domain(o);
    if (!box || !gi)
        return;
    // Rendering draws the page and the whole selection under the same lock,
    // which the input handler only tries: when it is busy nothing is drawn and
    // the drawn selection stays as it was, for the next update or render.
    if (!IExec->AttemptSemaphore(&si->si_Lock))
        return;
    int32 top = si->si_TopVert;
    const TextSelection now = vi->selection, old = vi->drawn;
    bool needed = vi->rendered && vi->rendered_top == top && vi->drawn_top == top &&
                  (now.active || old.active) && !same(now, old);
    RastPort *rp = needed ? IIntuition->ObtainGIRPort(gi) : nullptr;
    if (!rp) {
        IExec->ReleaseSemaphore(&si->si_Lock);
        return;
    }
    Painter p = {rp, box, vi, top, viewer_line_height(vi)};
    for (uint32 row = (uint32)top; row <= p.last_row(); row++) {
        Span olds[SELECTION_PIECES_MAX], news[SELECTION_PIECES_MAX];
        uint32 had_n = spans_of(old, row, vi->bitmap_width, olds);
        uint32 has_n = spans_of(now, row, vi->bitmap_width, news);
        if (had_n > 1 || has_n > 1) {  // pieces: undo the old ones, draw the new
            for (uint32 i = 0; i < had_n; i++)
                p.complement(row, olds[i].start, olds[i].end);
            for (uint32 i = 0; i < has_n; i++)
                p.complement(row, news[i].start, news[i].end);
            continue;
        }
        const Span &a = olds[0], &b = news[0];
        bool had = had_n == 1, has = has_n == 1;
        if (had != has) {
            const Span &s = had ? a : b;
            p.complement(row, s.start, s.end);
        } else if (had && (a.end <= b.start || b.end <= a.start)) {
            p.complement(row, a.start, a.end);
            p.complement(row, b.start, b.end);
        } else if (had) {
            complement_between(p, row, a.start, b.start);
            complement_between(p, row, a.end, b.end);
        }
    }
    IIntuition->ReleaseGIRPort(rp);
    vi->drawn = now;
    IExec->ReleaseSemaphore(&si->si_Lock);
}
