// Layout of ReAction trees in the window host.
#include "host/window/reaction_layout.h"

// Measures a ReAction tree from the leaves up and then places it from the root down.
// preferred_size derives leaf sizes from label texts and fixed constants and adds up children for
// layouts; place_node hands a box to a node, takes off margins and frame, and splits the rest
// among the children. Both passes go through the same helpers for gaps, label columns and frame
// height, so a change to one of these must keep measuring and placing in step. Nothing is cached:
// each layout level measures its children again when it is placed.
#define Screen XScreen
// Xlib declares types named Window and Screen; renaming them during the FLTK includes keeps them
// apart from the system's own types.
#define Window XWindow
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>
#undef Window
#undef Screen

#include <algorithm>
#include <string>

namespace host {

using reaction_host::Child;
using reaction_host::Node;

namespace {

const int GADGET_HEIGHT = 25;
const int TEXT_PAD = 12;     // inside buttons and choosers
const int CHECK_BOX = 24;    // the box of a check box
const int LABEL_GAP = 6;     // between a label and its gadget
const int FILE_WIDTH = 260;  // a file chooser's path field
const int ARROWS_WIDTH = 64; // an integer field with arrows

int text_width(const Fl_Widget *w) {
    if (!w || !w->label())
        return 0;
    // FLTK takes the incoming width as a wrap limit, so zero measures the text without wrapping.
    int tw = 0, th = 0;
    fl_font(w->labelfont(), w->labelsize());
    w->measure_label(tw, th);
    return tw;
}

int text_height(const Fl_Widget *w) {
    // An empty label counts as no line at all, which lets an empty RA_LABEL collapse to height 0
    // instead of keeping its 4 pixel margin.
    if (!w || !w->label() || !*w->label())
        return 0;
    int tw = 0, th = 0;
    fl_font(w->labelfont(), w->labelsize());
    w->measure_label(tw, th);
    return th;
}

Fl_Widget *widget(const Node *n) { return static_cast<Fl_Widget *>(n->widget); }

// The result includes LABEL_GAP, and is 0 when no child has a label, so gadgets then start at the
// left edge.
int own_label_column(const Node *n) {
    int col = 0;
    for (const Child &c : n->children)
        if (c.label)
            col = std::max(col, text_width(widget(c.label)) + LABEL_GAP);
    return col;
}

// Labels of a vertical layout and of the one aligned with it end in one column.
int label_column(const Node *n) {
    // The partner is looked up one way: n widens to fit it, but the partner follows n only if its
    // own align_labels points back.
    int col = own_label_column(n);
    return n->align_labels ? std::max(col, own_label_column(n->align_labels)) : col;
}

// A group frame gets gaps between its children even when space_inner is off.
int spacing(const Node *n) { return n->space_inner || n->bevel == BVS_GROUP ? SPACING : 0; }

int outer(const Node *n) { return n->space_outer ? SPACING : 0; }

// Shares spare room among weights; answers each part.
std::vector<int> share(int spare, const std::vector<int> &weights) {
    // Each part is rounded down and the last weighted entry takes the remainder, so the parts add
    // up to spare exactly. With spare 10 and weights 1, 1, 1 the parts are 3, 3 and 4.
    std::vector<int> parts(weights.size(), 0);
    long total = 0;
    for (int w : weights)
        total += std::max(0, w);
    // Parts are never negative: in a box that is too small the children keep their preferred size
    // and run past its edge.
    if (spare <= 0 || total == 0)
        return parts;
    int given = 0, last = -1;
    for (size_t i = 0; i < weights.size(); i++) {
        if (weights[i] <= 0)
            continue;
        parts[i] = static_cast<int>(spare * (long)weights[i] / total);
        given += parts[i];
        last = static_cast<int>(i);
    }
    if (last >= 0)
        parts[static_cast<size_t>(last)] += spare - given;
    return parts;
}

}  // namespace

int frame_top(const Node *n) {
    if (n->bevel != BVS_GROUP)
        return 0;
    int th = text_height(widget(n));
    // A frame without a label still gets 12 pixels on top; a label 16 high gives 20.
    return std::max(th, 8) + 4;
}

LayoutSize preferred_size(const Node *n) {
    LayoutSize s;
    const Fl_Widget *w = widget(n);
    switch (n->kind) {
    case reaction_host::RA_BUTTON:
        s = {text_width(w) + 2 * TEXT_PAD, GADGET_HEIGHT};
        break;
    case reaction_host::RA_CHECKBOX:
        s = {CHECK_BOX + text_width(w) + TEXT_PAD / 2, GADGET_HEIGHT};
        break;
    case reaction_host::RA_CHOOSER: {
        int widest = 0;
        // fl_width measures in the current font, so it has to be set before the entries are
        // measured. The widest entry sets the width, so choosing another one needs no new layout.
        fl_font(w->labelfont(), w->labelsize());
        for (const std::string &l : n->labels)
            widest = std::max(widest, (int)fl_width(l.c_str()));
        s = {widest + 3 * TEXT_PAD + 16, GADGET_HEIGHT};
        break;
    }
    case reaction_host::RA_GETFILE:
        s = {FILE_WIDTH, GADGET_HEIGHT};
        break;
    case reaction_host::RA_INTEGER:
        s = {n->arrows ? ARROWS_WIDTH : 48, GADGET_HEIGHT};
        break;
    case reaction_host::RA_LABEL:
        s = {text_width(w), text_height(w) ? text_height(w) + 4 : 0};
        break;
    case reaction_host::RA_LAYOUT: {
        int col = label_column(n);
        int gap = spacing(n);
        int count = static_cast<int>(n->children.size());
        int widest = 0;
        for (const Child &c : n->children) {
            LayoutSize cs = preferred_size(c.node);
            widest = std::max(widest, cs.w);
            if (n->vertical) {
                s.w = std::max(s.w, cs.w + col);
                s.h += cs.h;
            } else {
                s.w += cs.w + (c.label ? text_width(widget(c.label)) + LABEL_GAP : 0);
                s.h = std::max(s.h, cs.h);
            }
        }
        if (!n->vertical && n->even_size)
            s.w = widest * count;
        if (count > 1)
            (n->vertical ? s.h : s.w) += gap * (count - 1);
        // The title must fit as well as the children. Two children 25 high with a gap of 6 and a
        // title 16 high need 56 + 20 + 8 = 84 pixels.
        if (n->bevel == BVS_GROUP) {
            s.w = std::max(s.w, text_width(w) + 2 * TEXT_PAD);
            s.w += 2 * FRAME_SIDE;
            s.h += frame_top(n) + FRAME_BOTTOM;
        }
        s.w += 2 * outer(n);
        s.h += 2 * outer(n);
        break;
    }
    default:
        break;
    }
    return s;
}

void place_node(Node *n, int x, int y, int w, int h) {
    if (Fl_Widget *wd = widget(n))
        wd->resize(x, y, w, h);
    if (n->kind != reaction_host::RA_LAYOUT)
        return;
    int o = outer(n);
    x += o;
    y += o;
    w -= 2 * o;
    h -= 2 * o;
    if (n->bevel == BVS_GROUP) {
        x += FRAME_SIDE;
        w -= 2 * FRAME_SIDE;
        y += frame_top(n);
        h -= frame_top(n) + FRAME_BOTTOM;
    }
    int gap = spacing(n);
    size_t count = n->children.size();
    if (!count)
        return;
    std::vector<LayoutSize> pref;
    for (const Child &c : n->children)
        pref.push_back(preferred_size(c.node));
    if (n->vertical) {
        int col = label_column(n);
        int used = gap * static_cast<int>(count - 1);
        std::vector<int> weights;
        for (size_t i = 0; i < count; i++) {
            used += pref[i].h;
            weights.push_back(n->children[i].weight_height);
        }
        // Only height beyond the preferred sizes is shared. In a box 100 high, two children of 25
        // with a gap of 6 leave 44; weights 0 and 1 give heights 25 and 69.
        std::vector<int> extra = share(h - used, weights);
        int cy = y;
        for (size_t i = 0; i < count; i++) {
            const Child &c = n->children[i];
            int ch = pref[i].h + extra[i];
            // A child without a width weight keeps its preferred width, cut to the room beside the
            // label column.
            int cw = c.weight_width > 0 ? w - col : std::min(pref[i].w, w - col);
            if (c.label)
                place_node(c.label, x, cy, col - LABEL_GAP, ch);
            place_node(c.node, x + col, cy, cw, ch);
            cy += ch + gap;
        }
        return;
    }
    int widest = 0;
    for (const LayoutSize &p : pref)
        widest = std::max(widest, p.w);
    int used = gap * static_cast<int>(count - 1);
    std::vector<int> base, weights;
    for (size_t i = 0; i < count; i++) {
        const Child &c = n->children[i];
        int bw = n->even_size ? widest : pref[i].w;
        // The label's width is part of the base here and comes off again below, so spare width
        // goes to the gadget and not to its label.
        if (c.label)
            bw += text_width(widget(c.label)) + LABEL_GAP;
        base.push_back(bw);
        used += bw;
        weights.push_back(c.weight_width);
    }
    std::vector<int> extra = share(w - used, weights);
    int cx = x;
    for (size_t i = 0; i < count; i++) {
        const Child &c = n->children[i];
        int cw = base[i] + extra[i];
        int ch = c.weight_height > 0 ? h : std::min(pref[i].h, h);
        int cy = y;
        if (ch < h && n->vert_alignment == LALIGN_CENTER)
            cy = y + (h - ch) / 2;
        else if (ch < h && n->vert_alignment == LALIGN_BOTTOM)
            cy = y + h - ch;
        if (c.label) {
            int lw = text_width(widget(c.label)) + LABEL_GAP;
            place_node(c.label, cx, cy, lw - LABEL_GAP, ch);
            cx += lw;
            cw -= lw;
        }
        place_node(c.node, cx, cy, cw, ch);
        cx += cw + gap;
    }
}

}  // namespace host
