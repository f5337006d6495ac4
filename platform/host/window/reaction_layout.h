// Sizes and places the widgets of a ReAction layout tree: preferred sizes
// from the texts, spare room shared by the children's weights, labels in a
// column beside their gadgets, group frames around their children. Used by
// the window host's ReAction provider.
#pragma once

#include "reaction/reaction_internal.h"

namespace host {

struct LayoutSize {
    int w = 0, h = 0;
};

// Room a group frame takes around its children: label height on top.
const int FRAME_SIDE = 8;
const int FRAME_BOTTOM = 8;
const int SPACING = 6;

// The size a node wants (texts measured with the current FLTK font).
LayoutSize preferred_size(const reaction_host::Node *n);

// Places the node's widget (and those below it) in the box; widgets are
// Fl_Widget pointers kept in Node::widget, labels of children included.
void place_node(reaction_host::Node *n, int x, int y, int w, int h);

// Height of the label line of a group frame.
int frame_top(const reaction_host::Node *n);

}  // namespace host
