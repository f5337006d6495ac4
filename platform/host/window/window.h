// Window host: true-colour screens for programs that show a bitmap in an FLTK
// window, and the widget that shows it. Never included by the system's folders.
#pragma once

#include <FL/Fl_Widget.H>

#include "graphics/graphics.h"

namespace host {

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
