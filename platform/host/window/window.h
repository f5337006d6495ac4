// Window host: true-colour screens for programs that show a bitmap in an FLTK
// window, the widget that shows it, and the program's name and icon on the
// desktop. Never included by the system's folders.
#pragma once

#include <FL/Fl_Widget.H>

#include <cstddef>

#include "graphics/graphics.h"

namespace host {

// Names the program's windows before the first one opens: WM_CLASS name, the
// icon (PNG data; ignored when it does not decode), and "name: " before FLTK's
// warnings and errors, such as a display that cannot be opened (exit 1).
void set_window_identity(const char *name, const unsigned char *icon_png, size_t icon_size);

// Puts UTF-8 text on the desktop: the CLIPBOARD selection, or PRIMARY (what a
// finished selection offers to a middle click). Callable from any process
// once the program called Fl::lock(); the window's thread sets it.
void copy_to_desktop(const char *text, size_t length, bool primary);

// A true-colour screen of the given size for a window of that size, made as
// the headless host makes one. Null for a bad size or no memory; close it with
// close_window_screen.
Screen *open_window_screen(int width, int height);
void close_window_screen(Screen *screen);  // null is harmless

// Shows a bitmap of either depth at the widget's top left, clipped to the
// widget; the rest of the widget is white. It does not own the bitmap.
class BitmapView : public Fl_Widget {
public:
    BitmapView(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
    void bitmap(const BitMap *bitmap) { bitmap_ = bitmap; }

protected:
    void draw() override;

private:
    const BitMap *bitmap_ = nullptr;
};

}  // namespace host
