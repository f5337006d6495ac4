// What the viewer does with a built document, on arbitrary bytes: pages painted
// into a bitmap, a grid of points hit-tested, the text between two hits taken,
// links and code blocks under the grid read, a needle from the input searched
// forward and backward, and the first details block toggled and painted again.
//
// Input: byte 0 picks the layout width and margin (as the document target),
// byte 1 the fonts (bit 0: TrueType), the needle's length (bits 1-5) and the
// page painted in the middle (bits 6-7), byte 2 the needle's place in the
// text; the rest is the one message, up to 4 KB.
#include "document/builder.h"
#include "document/model.h"
#include "fonts/fontset.h"
#include "graphics/graphics.h"
#include "host/headless.h"
#include "settings/settings.h"
#include "view/anchors.h"
#include "view/details.h"
#include "view/hittest.h"
#include "view/paint.h"
#include "view/search.h"
#include "view/viewstate.h"
#include "fonts/textcalls.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const int32 PAGE_WIDTH = 1040;  // widest layout: 8 + 255 x 4, plus the margin
const int32 PAGE_HEIGHT = 160;
const uint32 GRID_ROWS = 24;    // grid rows hit-tested, spread over the document
const int32 GRID_COLUMNS = 9;
const uint32 LINKS_TRIED = 64;  // links looked at for anchors and details

struct Picture {
    BitMap *bitmap;
    int32 width, height;
};

struct Env {
    Screen *screen;
    FontSet fonts[2];  // bitmap fonts, TrueType
    BitMap *page;
    RastPort rp;
    Picture pictures[4];
};

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "view_fuzz: %s\n", what);
        abort();
    }
}

// Pictures whose address length is not a multiple of 3 exist; the length picks one.
int32 provide(void *data, const char *url, uint32 length, int32 available, int32 requested,
              void **picture, int32 *width, int32 *height) {
    if (length % 3 == 0)
        return 0;
    const Picture &p = static_cast<Env *>(data)->pictures[length % 4];
    if (!p.bitmap)
        return 0;
    *picture = p.bitmap;
    *width = p.width;
    *height = p.height;
    return 1;
}

Env *environment() {
    static Env *env = [] {
        Env *e = new Env();
        e->screen = host::open_headless_screen(320, 200, 32);
        if (!e->screen)
            return e;
        for (int ttf = 0; ttf < 2; ttf++) {
            Settings s;
            settings_defaults(&s);
            s.ttf = ttf;
            fontset_open(&e->fonts[ttf], &s, e->screen, e->screen->Font);
        }
        e->page = IGraphics->AllocBitMap(PAGE_WIDTH, PAGE_HEIGHT, 32, BMF_CLEAR, e->screen->RastPort.BitMap);
        IGraphics->InitRastPort(&e->rp);
        e->rp.BitMap = e->page;
        const int32 sizes[4][2] = {{1, 1}, {40, 30}, {700, 50}, {16, 2000}};
        for (int i = 0; i < 4; i++) {
            Picture &p = e->pictures[i];
            p.width = sizes[i][0];
            p.height = sizes[i][1];
            p.bitmap = IGraphics->AllocBitMap(p.width, p.height, 32, BMF_CLEAR, nullptr);
        }
        return e;
    }();
    return env;
}

// Pages at the top, in the middle and at the end.
void paint_pages(Env *e, const Document *doc, ViewState *vs, uint32 middle) {
    int32 line = fontset_line_height(doc->fonts);
    uint32 rows_per_page = (uint32)(PAGE_HEIGHT / line) + 1;
    int32 width = doc->width + doc->left_margin;
    uint32 last = doc->row_count > rows_per_page ? doc->row_count - rows_per_page : 0;
    uint32 tops[3] = {0, (uint32)((uint64_t)last * middle / 3), last};
    for (uint32 top : tops)
        paint_document(doc, vs, &e->rp, 0, 0, width, PAGE_HEIGHT, (int32)top, 0);
}

void check_position(const Document *doc, const TextPos &p) {
    check(p.line < doc->row_count, "position past the last row");
}

// Hit tests over a grid of points; links and copy buttons under them; the text
// between the first and the last hit.
void hit_grid(const Document *doc, const ViewState *vs) {
    if (doc->row_count == 0)
        return;
    uint32 step = doc->row_count / GRID_ROWS + 1;
    int32 width = doc->width + doc->left_margin;
    TextPos first = {}, last = {};
    bool any = false;
    StrBuf text;
    strbuf_init(&text);
    for (uint32 row = 0; row < doc->row_count + step; row += step) {
        code_block_text(doc, row < doc->row_count ? row : doc->row_count - 1, &text);
        strbuf_clear(&text);
        for (int32 c = 0; c <= GRID_COLUMNS; c++) {
            int32 x = -8 + c * (width + 16) / GRID_COLUMNS;
            // A drag on the row from the grid's first column, either way.
            TextPos s, e;
            if (c > 0 && hit_test_drag(doc, row, x, row, -8, &s, &e)) {
                check_position(doc, s);
                check_position(doc, e);
                SelectionPieces pieces;
                selection_pieces(doc, &s, &e, s.line, &pieces);
                check(pieces.count <= SELECTION_PIECES_MAX, "too many highlight pieces");
                for (uint32 i = 1; i < pieces.count; i++)
                    check(pieces.from[i] > pieces.to[i - 1], "highlight pieces out of order");
                selected_text(doc, &s, &e, &text);
                strbuf_clear(&text);
            }
            uint16 link = link_at(doc, vs, row < doc->row_count ? row : doc->row_count - 1, x);
            check(link <= doc->link_count, "hotspot of an unknown link");
            for (int mode : {HIT_START, HIT_END}) {
                TextPos p;
                hit_test(doc, row, x, mode, &p);
                check_position(doc, p);
                if (!any || textpos_before(&p, &first))
                    first = p;
                if (!any || textpos_before(&last, &p))
                    last = p;
                any = true;
            }
        }
    }
    selected_text(doc, &first, &last, &text);
    strbuf_free(&text);
}

// The needle forward, then backward from each hit, a few steps each way.
void search_both_ways(const Document *doc, const char *needle, uint32 length) {
    for (int direction : {SEARCH_FORWARD, SEARCH_BACKWARD}) {
        TextPos from = {0, TEXTPOS_NO_PIECE, 0, 0, 0};
        const TextPos *start = nullptr;
        for (int step = 0; step < 4; step++) {
            TextPos a, b;
            if (!search_document(doc, needle, length, start, direction, &a, &b))
                break;
            check_position(doc, a);
            check_position(doc, b);
            check(a.line == b.line, "a match spans two rows");
            // In the text, not on the row: right to left the end is left of the start.
            bool reversed = b.piece != a.piece ? b.piece < a.piece : b.offset < a.offset;
            if (reversed)
                fprintf(stderr, "view_fuzz: match at row %u, piece %u offset %u x %d to piece %u offset %u x %d\n",
                        a.line, a.piece, a.offset, a.x, b.piece, b.offset, b.x);
            check(!reversed, "a match ends before it starts");
            from = direction == SEARCH_FORWARD ? b : a;
            start = &from;
        }
    }
}

// Anchors of the first links; the first details summary flipped. Answers
// whether the document must be rebuilt.
bool follow_links(const Document *doc, DetailsSet *toggled) {
    uint32 count = doc->link_count < LINKS_TRIED ? doc->link_count : LINKS_TRIED;
    for (uint32 i = 1; i <= count; i++) {
        int32 row = link_target_row(doc, i);
        check(row >= ANCHOR_NOT_FOUND && row < (int32)doc->row_count, "anchor row out of range");
    }
    for (uint32 i = 1; i <= count; i++)
        if (details_toggle(doc, toggled, i))
            return true;
    return false;
}

}  // namespace

// Documents of up to 4 KB from the first input on: libFuzzer's length control
// grows inputs from a few bytes and does not reach that in a run of minutes.
// Flags given on the command line come after these and win.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static char max_len[] = "-max_len=4096";
    static char len_control[] = "-len_control=0";
    static std::vector<char *> args;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, {max_len, len_control});
    args.push_back(nullptr);
    *argc += 2;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    Env *e = environment();
    int ttf = data[1] & 1;
    if (!e->screen || !e->page)
        return 0;

    Message message;
    message.next = nullptr;
    strbuf_init(&message.text);
    Message *head = &message;
    if (!strbuf_append(&message.text, data + 3, (uint32)(size - 3))) {
        strbuf_free(&message.text);
        return 0;
    }
    Document doc;
    DetailsSet toggled{};
    ViewState view;
    view_state_init(&view);
    doc_init(&doc, &head, &e->fonts[ttf]);
    doc.toggled = &toggled;
    doc.image_provider = provide;
    doc.image_provider_data = e;
    doc.left_margin = data[0] & 1 ? 0 : 12;
    doc.width = 8 + data[0] * 4;
    build_document(&doc);

    paint_pages(e, &doc, &view, data[1] >> 6);
    hit_grid(&doc, &view);
    uint32 text_length = message.text.len;
    uint32 needle_length = 1 + (data[1] >> 1 & 31);
    if (text_length > 0) {
        uint32 at = (uint32)data[2] * text_length / 256;
        if (needle_length > text_length - at)
            needle_length = text_length - at;
        search_both_ways(&doc, message.text.data + at, needle_length);
    }
    if (follow_links(&doc, &toggled)) {
        build_document(&doc);
        paint_pages(e, &doc, &view, data[1] >> 6);
        hit_grid(&doc, &view);
    }

    doc_free(&doc);
    view_state_free(&view);
    details_set_free(&toggled);
    strbuf_free(&message.text);
    return 0;
}
