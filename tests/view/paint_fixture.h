// Test helper for the painter: a headless screen, a bitmap-mode font set, a
// document whose rows and runs the test pushes by hand (or builds from
// Markdown), and a page bitmap to paint into and read back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/builder.h"
#include "document/details.h"
#include "document/model.h"
#include "fonts/fontset.h"
#include "fonts/textcalls.h"
#include "graphics/graphics.h"
#include "host/headless.h"
#include "settings/settings.h"
#include "view/paint.h"
#include "view/viewstate.h"

class PaintFixture {
public:
    explicit PaintFixture(int width = 200, int height = 96, int depth = 32)
        : width_(width), height_(height) {
        screen_ = host::open_headless_screen(width, height, depth);
        Settings s;
        settings_defaults(&s);
        s.ttf = 0;
        fontset_open(&fonts, &s, screen_, screen_->Font);
        strbuf_init(&message.text);
        message.next = nullptr;
        head_ = &message;
        doc_init(&doc, &head_, &fonts);
        doc.toggled = &toggled;
        view_state_init(&view);
        doc.left_margin = 0;
        doc.width = width;
        bitmap = IGraphics->AllocBitMap(width, height, depth, BMF_CLEAR, screen_->RastPort.BitMap);
        IGraphics->InitRastPort(&rp);
        rp.BitMap = bitmap;
    }
    ~PaintFixture() {
        for (BitMap *b : pictures_)
            IGraphics->FreeBitMap(b);
        IGraphics->FreeBitMap(bitmap);
        doc_free(&doc);
        view_state_free(&view);
        details_set_free(&toggled);
        strbuf_free(&message.text);
        fontset_close(&fonts);
        host::close_headless_screen(screen_);
    }
    PaintFixture(const PaintFixture &) = delete;
    PaintFixture &operator=(const PaintFixture &) = delete;

    int32 H() const { return fonts.line_height; }
    int32 B() const { return fonts.baseline; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Appends text to the message; answers its offset.
    uint32 text(const std::string &s) {
        uint32 at = message.text.len;
        strbuf_append(&message.text, s.data(), (uint32)s.size());
        return at;
    }

    // Pushes a row; answers its index.
    uint32 row(uint8 kind, uint8 flags = 0, uint32 text_start = 0, uint32 text_length = 0) {
        Row *r = push_row(&doc, &message, text_start, text_length, kind);
        r->flags = flags;
        if (row_has_runs(r))
            r->runs.first = doc.run_count;
        return doc.row_count - 1;
    }
    Row &at(uint32 index) { return doc.rows[index]; }

    // Appends a run of new message text to the last row.
    Run &run(const std::string &s, uint16 style = 0, uint16 link = 0, int16 x = -1) {
        uint32 start = text(s);
        Run *r = array_next(&doc.runs, &doc.run_capacity, doc.run_count);
        *r = Run{start, start + (uint32)s.size(), x, link, style, 0, 0, RUN_SOURCE_MESSAGE};
        doc.run_count++;
        doc.rows[doc.row_count - 1].runs.count++;
        return *r;
    }

    // Continuation rows after the last record, which gets the height.
    void tall(uint8 height) {
        uint32 s = doc.row_count - 1;
        doc.rows[s].height = height;
        for (uint8 k = 1; k < height; k++) {
            uint32 c = row(ROW_CONT);
            at(c).back = k;
            at(c).quote_depth = at(s).quote_depth;
        }
    }

    // A picture of one colour; answers its 1-based placement index.
    uint16 picture(int32 w, int32 h, uint32 rgb, uint16 link = 0) {
        BitMap *b = IGraphics->AllocBitMap(w, h, 32, 0, nullptr);
        std::vector<uint32> px((size_t)w * h, 0xFF000000u | rgb);
        RastPort prp;
        IGraphics->InitRastPort(&prp);
        prp.BitMap = b;
        IGraphics->WritePixelArray(px.data(), 0, 0, w * 4, PIXF_A8R8G8B8, &prp, 0, 0, w, h);
        pictures_.push_back(b);
        ImagePlacement *p = array_next(&doc.images, &doc.image_capacity, doc.image_count);
        *p = ImagePlacement{b, w, h, 0, link};
        return (uint16)++doc.image_count;
    }

    uint16 table(std::vector<int16> bounds) {
        TableGeometry *t = array_next(&doc.tables, &doc.table_capacity, doc.table_count);
        *t = TableGeometry{};
        t->column_count = (int16)(bounds.size() - 1);
        for (size_t i = 0; i < bounds.size(); i++)
            t->bounds[i] = bounds[i];
        return (uint16)doc.table_count++;
    }

    // Builds the message as Markdown at the page width.
    void build(const std::string &markdown) {
        strbuf_clear(&message.text);
        text(markdown);
        build_document(&doc);
    }

    void paint(int32 top = 0, int32 w = -1, int32 h = -1, int32 first_row = 0) {
        paint_document(&doc, &view, &rp, 0, 0, w < 0 ? width_ : w, h < 0 ? height_ : h, top, first_row);
        snapshot();
    }

    void paint_at(int32 x0, int32 y0, int32 w, int32 h, int32 top) {
        paint_document(&doc, &view, &rp, x0, y0, w, h, top, 0);
        snapshot();
    }

    // Fills the whole page with a palette colour (to see what painting covers).
    void clear(int32 colour) {
        fontset_fill(&fonts, &rp, colour, 0, 0, width_ - 1, height_ - 1);
        snapshot();
    }

    // The page as last painted, 0x00RRGGBB by rows.
    const std::vector<uint32> &pixels() const { return pixels_; }
    // 0x00RRGGBB of a pixel as last painted.
    uint32 rgb(int x, int y) const { return pixels_[(size_t)y * width_ + x]; }
    bool is(int x, int y, int colour) const { return rgb(x, y) == fontset_palette[colour]; }
    // Pixels of a palette colour in the inclusive rectangle.
    int count(int colour, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                n += is(x, y, colour);
        return n;
    }
    int count_rgb(uint32 value, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                n += rgb(x, y) == value;
        return n;
    }
    // Pen bytes of the page (palette screens).
    std::vector<uint8> pens() {
        std::vector<uint8> out((size_t)width_ * height_);
        IGraphics->ReadPixelArray(&rp, 0, 0, out.data(), 0, 0, width_, PIXF_CLUT, width_, height_);
        return out;
    }

    FontSet fonts;
    Message message;
    Document doc;
    DetailsSet toggled{};  // the document's toggled details
    ViewState view;        // what painting leaves for hit-testing
    BitMap *bitmap = nullptr;
    RastPort rp;

private:
    void snapshot() {
        std::vector<uint8> raw((size_t)width_ * height_ * 3);
        IGraphics->ReadPixelArray(&rp, 0, 0, raw.data(), 0, 0, width_ * 3, PIXF_R8G8B8, width_,
                                  height_);
        pixels_.resize((size_t)width_ * height_);
        for (size_t i = 0; i < pixels_.size(); i++)
            pixels_[i] = (uint32)raw[3 * i] << 16 | (uint32)raw[3 * i + 1] << 8 | raw[3 * i + 2];
    }

    int width_, height_;
    Screen *screen_ = nullptr;
    Message *head_ = nullptr;
    std::vector<BitMap *> pictures_;
    std::vector<uint32> pixels_;
};
