// The window host's screens, its bitmap widget and the program's identity.
#include "host/window/window.h"

// Xlib (under fl_draw.H) has a type named Screen too; rename it here.
#define Screen XScreen
#include <FL/Fl.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#undef Screen

#include <algorithm>
#include <climits>
#include <new>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics/graphics_internal.h"
#include "host/headless.h"

namespace {

// Gives FLTK the program's name, icon and message handlers, hands text to the desktop's
// selections, and paints system bitmaps into an FLTK widget. Text from other threads travels as a
// heap record through Fl::awake, and the FLTK thread sets the selection and frees it. Painting
// goes the other way: draw lets FLTK ask bitmap_row for one run of pixels at a time.
std::string program_name = "window";

void print_message(const char *format, va_list args) {
    fprintf(stderr, "%s: ", program_name.c_str());
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
}

void warning(const char *format, ...) {
    va_list args;
    va_start(args, format);
    print_message(format, args);
    va_end(args);
}

// FLTK expects its fatal handler not to return, hence the exit.
void fatal(const char *format, ...) {
    va_list args;
    va_start(args, format);
    print_message(format, args);
    va_end(args);
    exit(1);
}

}  // namespace

namespace host {

void set_window_identity(const char *name, const unsigned char *icon_png, size_t icon_size) {
    program_name = name;
    Fl::warning = warning;
    Fl::error = warning;
    Fl::fatal = fatal;
    Fl_Window::default_xclass(name);
    Fl_PNG_Image icon(nullptr, icon_png, (int)icon_size);
    if (icon.w() > 0 && icon.h() > 0)
        Fl_Window::default_icon(&icon);  // FLTK keeps a copy
}

namespace {

struct DesktopCopy {
    std::string text;
    bool primary;
};

void set_desktop(void *data) {
    auto *copy = static_cast<DesktopCopy *>(data);
    // FLTK numbers the selection buffer 0 and the clipboard 1.
    Fl::copy(copy->text.data(), (int)copy->text.size(), copy->primary ? 0 : 1);
    delete copy;
}

}  // namespace

void copy_to_desktop(const char *text, size_t length, bool primary) {
    // Fl::copy takes its length as an int, so longer text is dropped here, before the cast in
    // set_desktop.
    if (length > (size_t)INT_MAX)
        return;
    auto *copy = new (std::nothrow) DesktopCopy;
    if (!copy)
        return;
    try {
        copy->text.assign(text, length);
    } catch (const std::bad_alloc &) {
        delete copy;
        return;
    }
    copy->primary = primary;
    // On success the record belongs to set_desktop. A nonzero answer means it was not queued, so
    // it is freed here and the text is lost.
    if (Fl::awake(set_desktop, copy) != 0)
        delete copy;
}

Screen *open_window_screen(int width, int height) {
    Screen *screen = open_headless_screen(width, height, 32);
    if (screen)
        screen->Title = "Window";
    return screen;
}

void close_window_screen(Screen *screen) { close_headless_screen(screen); }

namespace {

// Converts pixels [x, x + w) of row y to RGB for fl_draw_image.
void bitmap_row(void *data, int x, int y, int w, uchar *rgb) {
    auto *bm = static_cast<const BitMap *>(data);
    if (bm->Depth == 32) {
        // The row offset is in bytes, but x is added after the cast and counts pixels. A pixel
        // 0xFF336699 gives 0x33, 0x66, 0x99; the top byte is ignored.
        auto *argb = reinterpret_cast<const uint32 *>(bm->Planes + (size_t)y * bm->BytesPerRow) + x;
        for (int i = 0; i < w; i++, rgb += 3) {
            rgb[0] = (uchar)(argb[i] >> 16);
            rgb[1] = (uchar)(argb[i] >> 8);
            rgb[2] = (uchar)argb[i];
        }
        return;
    }
    for (int i = 0; i < w; i++, rgb += 3) {
        uint32 c = gfx::read_rgb(bm, x + i, y);
        rgb[0] = (uchar)(c >> 16);
        rgb[1] = (uchar)(c >> 8);
        rgb[2] = (uchar)c;
    }
}

}  // namespace

void BitmapView::draw() {
    int bw = 0, bh = 0;
    if (bitmap_ && bitmap_->Planes) {
        bw = std::min(w(), (int)bitmap_->Width);
        bh = std::min(h(), (int)bitmap_->Rows);
    }
    if (bw > 0 && bh > 0)
        fl_draw_image(bitmap_row, const_cast<BitMap *>(bitmap_), x(), y(), bw, bh, 3);
    fl_color(FL_WHITE);
    // The two strips do not overlap. A 60 by 50 bitmap in a 100 by 80 widget leaves 40 by 80 at
    // the right and 60 by 30 below; without a bitmap bw is 0 and the right strip covers the whole
    // widget.
    if (bw < w())
        fl_rectf(x() + bw, y(), w() - bw, h());
    if (bh < h())
        fl_rectf(x(), y() + bh, bw, h() - bh);
}

}  // namespace host
