// The row painter: what each row kind shows in its band (rich text with list
// markers and task boxes, code headers and code rows with their colouring,
// copy buttons and wrap markers, rules, table grids and shading).
#include <cstring>

#include "document/code.h"
#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "text/utf8.h"
#include "view/hittest.h"
#include "view/paint.h"
#include "view/paint_internal.h"
#include "view/viewstate.h"

using namespace paint;

namespace {

// Bullets by list level: this one up to level 1, the next for level 2, the last for anything
// deeper. They are multi-byte UTF-8, so lengths are taken in bytes.
const char BULLET_1[] = "•";
const char BULLET_2[] = "◦";
const char BULLET_3[] = "▪";
const char TICK[] = "✓";
const char WRAP_MARKER[] = "↪";

constexpr int32 ROMAN_MAX = 3999;  // largest ordinal written in roman numerals
// Also bounds the buffer in letters(). Three letters reach 18278, so a 16-bit ordinal needs at
// most four.
constexpr int LETTERS_MAX = 6;     // letters of the longest letter ordinal

int32 measure(const Document *doc, const char *text, uint32 style = 0) {
    return fontset_measure(doc->fonts, text, (uint32)strlen(text), style);
}

int32 draw(const Document *doc, RastPort *rp, int32 x, int32 y, const char *text, uint32 length,
           int32 fg, int32 bg, uint32 style) {
    return fontset_draw_text(doc->fonts, rp, x, y, text, length, fg, bg, style);
}

// ---- List markers ----------------------------------------------------------------------

uint32 roman(uint32 v, char *out) {
    // Greedy from the largest value down, so the order matters. The subtractive pairs stand as
    // entries of their own, which spares a special case: 1994 takes m, cm, xc and iv, giving
    // "mcmxciv".
    static const struct {
        uint32 value;
        const char *text;
    } digits[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                  {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                  {5, "v"},    {4, "iv"},   {1, "i"}};
    uint32 n = 0;
    for (const auto &d : digits)
        for (; v >= d.value; v -= d.value)
            for (const char *t = d.text; *t; t++)
                out[n++] = *t;
    // No terminator is written; list_marker_text appends the "." and the zero. The longest result
    // up to ROMAN_MAX has 15 letters, which leaves room for both.
    return n;
}

// Bijective base 26: 1 a, 26 z, 27 aa, 28 ab.
uint32 letters(uint32 v, char *out) {
    char rev[LETTERS_MAX];
    uint32 n = 0;
    while (v > 0 && n < LETTERS_MAX) {
        // The digits run from 1 to 26 with no zero, so one is taken off before each division. For
        // 28: 27 gives 'b' and leaves 1, then 0 gives 'a' and leaves 0; reversed, that is "ab".
        // Without the step, 26 would carry into a second letter.
        v--;
        rev[n++] = (char)('a' + v % 26);
        v /= 26;
    }
    for (uint32 i = 0; i < n; i++)
        out[i] = rev[n - 1 - i];
    return n;
}

uint32 decimal(uint32 v, char *out) {
    // Ten digits hold the largest uint32. The loop tests at its end so that 0 still yields "0".
    char rev[10];
    uint32 n = 0;
    do {
        rev[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    for (uint32 i = 0; i < n; i++)
        out[i] = rev[n - 1 - i];
    return n;
}

// A list marker's pieces are placed as for left-to-right text and mirrored on
// a right-to-left row.
struct MarkerPlace {
    const Document *doc;
    RastPort *rp;
    int32 x0;
    bool rtl;

    // a and b are inclusive left and right edges. Mirroring reverses their order, so each new edge
    // comes from the opposite old one.
    void fill(int32 colour, int32 a, int32 y0, int32 b, int32 y1) const {
        if (rtl) {
            int32 t = content_mirror(doc, x0, b);
            b = content_mirror(doc, x0, a);
            a = t;
        }
        fontset_fill(doc->fonts, rp, colour, a, y0, b, y1);
    }
    // Text is drawn from its left edge, which on a mirrored row is the mirror of its right end;
    // that is why the width is measured first, with the same style as the drawing.
    void text(int32 x, int32 y, const char *t, uint32 n, int32 fg, int32 bg, uint32 style) const {
        if (rtl)
            x = content_mirror(doc, x0, x + fontset_measure(doc->fonts, t, n, style));
        draw(doc, rp, x, y, t, n, fg, bg, style);
    }
};

// marker_right is the edge the marker ends before, one space away. A task row gets its box first,
// then a number if it has one; a row without number or task gets a bullet.
void paint_marker(const Document *doc, RastPort *rp, const Row *row, int32 x0, int32 marker_right,
                  int32 baseline, int32 colour) {
    const FontSet *fs = doc->fonts;
    int32 unit = list_unit(doc);
    MarkerPlace mp = {doc, rp, x0, row_is_rtl(row)};
    if (row->flags & RF_TASK) {
        // The box scales with the font: a baseline of 16 gives s 48, half 6 and q 12, so it
        // reaches 6 pixels either side of bx and 12 above the baseline.
        int32 s = 3 * fs->baseline, half = s / 8, q = s / 4;
        int32 bx = x0 + RUN_CONTENT_INSET + doc->left_margin + row->marker_x;
        bool checked = row->flags & RF_CHECKED;
        mp.fill(COLOUR_MUTED, bx - half, baseline - q, bx + half, baseline);
        // Drawn over the muted square but one pixel smaller on each side, which leaves the border.
        mp.fill(checked ? COLOUR_LINK : COLOUR_PAGE, bx - half + 1, baseline - q + 1,
                bx + half - 1, baseline - 1);
        // Without an outline font the tick is left out, and the link-coloured inside alone marks
        // the task as done.
        if (checked && fontset_has_ttf(fs))
            mp.text(bx - half + 1, baseline - 1, TICK, sizeof TICK - 1, COLOUR_PAGE, COLOUR_LINK,
                    FS_BOLD);
    }
    int32 space = measure(doc, " ");
    // Number 0 means an unordered item. A task's box already stands in for the bullet, so nothing
    // more is drawn.
    if (row->list_number == 0) {
        if (row->flags & RF_TASK)
            return;
        int level = row->list_level;
        const char *bullet = level <= 1 ? BULLET_1 : level == 2 ? BULLET_2 : BULLET_3;
        mp.text(marker_right - measure(doc, bullet) - space, baseline, bullet,
                (uint32)strlen(bullet), colour, COLOUR_PAGE, 0);
        return;
    }
    // The marker is written from index 1, which keeps index 0 free for a leading dot.
    char text[LIST_MARKER_MAX + 1];
    uint32 n = list_marker_text(row->list_number, row->list_style, text + 1);
    const char *shown = text + 1;
    // For 12 the buffer holds "12." from index 1 and n is 3. Putting the dot in front and starting
    // at index 0 with the same length shows ".12" and leaves out the trailing dot.
    if (mp.rtl && n > 1 && text[n] == '.') {  // "12." reads ".12" right to left, as in browsers
        text[0] = '.';
        shown = text;
    }
    // A numbered task moves its number three quarters of a list unit to the left to make room for
    // the box; a unit of 24 gives 18 pixels.
    int32 right = (row->flags & RF_TASK) ? marker_right - (3 * unit) / 4 : marker_right;
    int32 w = fontset_measure(doc->fonts, shown, n, 0);
    mp.text(right - w - space, baseline, shown, n, colour, COLOUR_PAGE, 0);
}

// ---- Code rows ------------------------------------------------------------------------------

// right: the view's right edge.
void paint_copy_button(const Document *doc, ViewState *vs, RastPort *rp, uint32 index, int32 right, int32 baseline,
                       int32 background) {
    // A negative copied_row means no row, and is tested before the cast, which would turn it into
    // a large index.
    bool shows_copied = vs->copied_row >= 0 && (uint32)vs->copied_row == index;
    const char *label = shows_copied ? doc->copied_label : doc->copy_label;
    if (!label)
        return;
    draw(doc, rp, copy_label_x(right, measure(doc, label)), baseline, label,
         (uint32)strlen(label), COLOUR_COPY_LABEL, background, 0);
}

// Draws the coloured tokens of one code row, counting columns from the
// piece's start.
struct CodePainter {
    // State kept across the callbacks for one row. Column advances only in code_part, so tokens
    // have to arrive in order and without gaps, or later text would be drawn too far left.
    const Document *doc;
    RastPort *rp;
    const char *line;     // the source line from its start
    uint32 piece_start;   // the row's piece, offsets from line
    uint32 piece_end;
    uint32 pos;           // next offset to count from
    uint32 column;        // column of pos
    int32 origin;         // x of column 0
    int32 baseline;
};

// Splits the token at tabs and draws each part at its own column. A tab adds a fixed
// CODE_TAB_COLUMNS wherever it stands: with 4 columns per tab, "ab", a tab and "cd" from column 0
// put "cd" at 2 + 4 = 6.
void code_part(CodePainter *cp, uint32 start, uint32 end, int colour_class) {
    uint32 style = FS_MONO | (colour_class == CODE_CLASS_COMMENT ? FS_ITALIC : 0);
    uint32 part_start = start, part_column = cp->column;
    bool blank = true;
    uint32 i = start;
    // The loop also visits end, so the last part is drawn by the same branch as one closed by a
    // tab. Testing i == end first keeps the code from reading past the token.
    while (i <= end) {
        if (i == end || cp->line[i] == '\t') {
            if (i > part_start && !blank) {
                int32 x = code_column_x(cp->doc, cp->origin, part_column);
                draw(cp->doc, cp->rp, x, cp->baseline, cp->line + part_start, i - part_start,
                     COLOUR_CODE_TEXT + colour_class, COLOUR_CODE_BACK, style);
            }
            if (i == end)
                break;
            cp->column += CODE_TAB_COLUMNS;
            i++;
            part_start = i;
            part_column = cp->column;
            blank = true;
            continue;
        }
        // A part made only of spaces is not drawn, as the row's band is already filled, but its
        // columns still count.
        if (cp->line[i] != ' ')
            blank = false;
        // One column per UTF-8 character rather than per byte, so a two-byte letter moves the
        // following text by one column.
        i = utf8_skip_char(cp->line, i, end);
        cp->column++;
    }
}

void code_token(void *data, uint32 start, uint32 end, int colour_class) {
    auto *cp = static_cast<CodePainter *>(data);
    // Cuts the token to what is not yet drawn and lies in this piece. With a piece of 10 to 20, a
    // token 7 to 13 draws 10 to 13, and the next, 13 to 25, draws 13 to 20.
    if (start < cp->pos)
        start = cp->pos;
    if (start < cp->piece_start)
        start = cp->piece_start;
    if (end > cp->piece_end)
        end = cp->piece_end;
    if (start >= end)
        return;
    // The class is added to COLOUR_CODE_TEXT to get a palette index, so values out of range fall
    // back to plain.
    if (colour_class < 0 || colour_class > 7)
        colour_class = CODE_CLASS_PLAIN;
    code_part(cp, start, end, colour_class);
    cp->pos = end;
}

void paint_code_text(const Document *doc, RastPort *rp, const Row *row, int32 code_x, int32 baseline) {
    const StrBuf *text = row_source(doc, row);
    if (!text || !text->data)
        return;
    // Summed in 64 bits so that a large start plus length cannot wrap and pass the bounds test
    // below.
    uint64 piece_end = (uint64)row->text_start + row->piece.length;
    if (row->piece.line_start > row->text_start || piece_end > text->len)
        return;
    CodePainter cp;
    cp.doc = doc;
    cp.rp = rp;
    cp.line = text->data + row->piece.line_start;
    // Offsets become relative to the source line. The check above that line_start is not beyond
    // text_start keeps this from wrapping. Line start 100, text start 140 and length 30 give a
    // piece of 40 to 70.
    cp.piece_start = row->text_start - row->piece.line_start;
    cp.piece_end = (uint32)(piece_end - row->piece.line_start);
    cp.pos = cp.piece_start;
    cp.column = 0;
    cp.origin = code_x + CODE_TEXT_INSET;
    cp.baseline = baseline;
    CodeResume resume = {row->code_resume, row->piece.resume_at};
    colour_code_from(row->code_language, row->code_state, resume, cp.line, cp.piece_start,
                     cp.piece_end, code_token, &cp);
}

// ---- Tables -----------------------------------------------------------------------------------

void paint_table_row(const Document *doc, ViewState *vs, RastPort *rp, const Row *row, uint32 index, int32 x0,
                     int32 tx, int32 y, int32 baseline) {
    int32 yb = y + fontset_line_height(doc->fonts) - 1;
    bool shaded = row->table_flags & TF_SHADED;
    if (row->runs.table < doc->table_count) {
        const TableGeometry *g = &doc->tables[row->runs.table];
        // k indexes bounds, so the column count is forced into 1 to TABLE_COLUMN_MAX before use.
        int k = g->column_count < 1 ? 1 : g->column_count > TABLE_COLUMN_MAX ? TABLE_COLUMN_MAX
                                                                             : g->column_count;
        int32 right = tx + g->bounds[k];
        // Shading goes first; the borders and column lines drawn after it would otherwise be
        // covered.
        if (shaded)
            fontset_fill(doc->fonts, rp, COLOUR_SHADED, tx, y, right, yb);
        if (row->table_flags & TF_TOP_BORDER)
            fontset_fill(doc->fonts, rp, COLOUR_RULE, tx, y, right, y);
        if (row->table_flags & TF_BOTTOM_BORDER)
            fontset_fill(doc->fonts, rp, COLOUR_RULE, tx, yb, right, yb);
        // k columns have k + 1 lines, counting both outer edges.
        for (int i = 0; i <= k; i++)
            fontset_fill(doc->fonts, rp, COLOUR_RULE, tx + g->bounds[i], y, tx + g->bounds[i], yb);
    }
    // Runs even if the table index is out of range, so the text shows without its grid. The
    // background passed on matches the shading, so cells do not show page-coloured patches.
    paint_runs(doc, vs, rp, row, index, x0, y, baseline, COLOUR_TEXT,
               shaded ? COLOUR_SHADED : COLOUR_PAGE);
}

}  // namespace

// ---- Interfaces ---------------------------------------------------------------------------------

uint32 list_marker_text(uint16 number, uint8 list_style, char out[LIST_MARKER_MAX]) {
    // A stored 0 already means a bullet in paint_marker, so an ordinal of 0 needs this substitute.
    // Roman or letter style with 0, and roman above ROMAN_MAX, fall through to decimal: 4000 gives
    // "4000.".
    uint32 v = number == 0xFFFF ? 0 : number;
    uint32 n;
    if (list_style == 1 && v >= 1 && v <= ROMAN_MAX)
        n = roman(v, out);
    else if (list_style == 2 && v >= 1)
        n = letters(v, out);
    else
        n = decimal(v, out);
    out[n++] = '.';
    out[n] = 0;
    return n;
}

void paint_row(const Document *doc, ViewState *vs, RastPort *rp, const Row *row, uint32 index, int32 x0, int32 width,
               int32 y) {
    const FontSet *fs = doc->fonts;
    int32 H = fontset_line_height(doc->fonts);
    int32 baseline = y + fs->baseline;
    int32 xr = x0 + width - ROW_RIGHT_INSET;
    int32 cx = code_left(doc, row, x0);
    // In measuring-only mode the caller, paint_tall, has already drawn the bars over the whole
    // record.
    if (row->quote_depth && !vs->measuring_only)
        quote_bars(doc, rp, row, x0, y, H);
    int32 text_x = content_x(doc, row, x0);

    switch (row->kind) {
    case ROW_TEXT: {
        if (!(row->flags & RF_RICH))
            break;  // a gap row shows only its bars
        int32 colour = COLOUR_TEXT;
        // Quoted text is muted unless its bar has a colour of its own; a title row then takes that
        // bar colour, which overrides the choice made here.
        if ((row->quote_depth && !row->bar_colour) || row->heading_level == 6)
            colour = COLOUR_MUTED;
        if ((row->flags & RF_TITLE) && row->bar_colour)
            colour = row->bar_colour;
        // A right-to-left row's marker goes with its frame: placed for the
        // mirror of the text's right edge, then mirrored.
        int32 marker_right = row_is_rtl(row) ? content_mirror(doc, x0, text_x + row->width) : text_x;
        if (!vs->measuring_only && (row->flags & RF_MARKER))
            paint_marker(doc, rp, row, x0, marker_right, baseline, colour);
        paint_runs(doc, vs, rp, row, index, x0, y, baseline, colour,
                   COLOUR_PAGE);
        break;
    }
    case ROW_CODE_HEADER: {
        fontset_fill(doc->fonts, rp, COLOUR_HEADER_BACK, cx, y, xr, y + H - 1);
        const StrBuf *text = row_source(doc, row);
        // If the piece does not lie within the source, the header keeps its band and copy button
        // and only the label text is left out.
        if (text && text->data && (uint64)row->text_start + row->piece.length <= text->len)
            draw(doc, rp, cx + CODE_TEXT_INSET, baseline, text->data + row->text_start,
                 row->piece.length, COLOUR_CODE_TEXT, COLOUR_HEADER_BACK, 0);
        paint_copy_button(doc, vs, rp, index, x0 + width, baseline, COLOUR_HEADER_BACK);
        break;
    }
    case ROW_CODE: {
        fontset_fill(doc->fonts, rp, COLOUR_CODE_BACK, cx, y, xr, y + H - 1);
        paint_code_text(doc, rp, row, cx, baseline);
        // The copy button and the wrap marker share the right edge, so a row with the button shows
        // no marker. Otherwise the marker appears when the next code row has the same line_start,
        // meaning the same source line goes on there.
        if (row->flags & RF_COPY) {
            paint_copy_button(doc, vs, rp, index, x0 + width, baseline, COLOUR_CODE_BACK);
        } else if (index + 1 < doc->row_count && doc->rows[index + 1].kind == ROW_CODE &&
                   doc->rows[index + 1].piece.line_start == row->piece.line_start) {
            int32 w = fontset_measure(doc->fonts, WRAP_MARKER, sizeof WRAP_MARKER - 1, FS_MONO);
            draw(doc, rp, copy_label_x(x0 + width, w), baseline, WRAP_MARKER, sizeof WRAP_MARKER - 1,
                 COLOUR_WRAP_MARKER, COLOUR_CODE_BACK, FS_MONO);
        }
        break;
    }
    case ROW_RULE:
        // Three pixels around the middle of the row: with H 16 they are y + 7 to y + 9.
        fontset_fill(doc->fonts, rp, COLOUR_RULE, text_x, y + H / 2 - 1, xr, y + H / 2 + 1);
        break;
    case ROW_TABLE:
        paint_table_row(doc, vs, rp, row, index, x0, text_x, y, baseline);
        break;
    default:
        break;  // pictures and continuations are painted as tall records
    }
}
