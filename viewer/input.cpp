// Pointer input on the input handler's task: presses on copy buttons, links and
// details summaries, selection by dragging (scrolling at the edges) and by
// double click. Never waits: layout_lock is only tried, and the worker is only
// called for short commands.
#include "viewer/input.h"

#include "document/builder.h"
#include "view/anchors.h"
#include "view/hittest.h"
#include "viewer/dispatch.h"
#include "viewer/links.h"

namespace {

// Hit tests only try layout_lock. While a button is held the worker lays no
// more of the rest out, so after its current step the lock is free.
bool try_layout_lock(ViewerInstance *vi) { return IExec->AttemptSemaphore(&vi->layout_lock) != 0; }

constexpr int32 DOUBLE_CLICK_SLACK = 4;   // pixels a second click may land off the first
constexpr int16 RELEASE_WAIT_TICKS = 20;  // ticks a release waits for layout_lock at most
constexpr int32 DRAG_THRESHOLD = 3;       // pixels the pointer moves before a drag starts
constexpr int32 EDGE_SCROLL_ROWS = 2;     // rows per timer tick past the top or bottom edge

// The pointer relative to the display box.
struct Point {
    int32 x, y;
};

Point box_point(Object *o, const gpInput *msg, const IBox *box) {
    const Gadget *g = reinterpret_cast<const Gadget *>(o);
    Point p = {msg->gpi_Mouse.X + g->LeftEdge, msg->gpi_Mouse.Y + g->TopEdge};
    if (box) {
        p.x -= box->Left;
        p.y -= box->Top;
    }
    return p;
}

int32 row_at(const ViewerInstance *vi, int32 top, int32 y) {
    int32 rows = (int32)vi->doc.row_count;
    int32 row = y < 0 ? top - 1 : top + y / viewer_line_height(vi);
    if (row > rows - 1)
        row = rows - 1;
    return row < 0 ? 0 : row;
}

// Row of the copy button under the point, -1 for none (under layout_lock).
int32 copy_button_at(const ViewerInstance *vi, int32 top, Point p) {
    const Document *doc = &vi->doc;
    if (p.x < 0 || p.y < 0 || doc->copy_button_width <= 0)
        return -1;
    int32 row = top + p.y / viewer_line_height(vi);
    if (row < 0 || (uint32)row >= doc->row_count)
        return -1;
    const Row *r = &doc->rows[row];
    if (!row_has_copy_button(r) || !copy_button_hit(doc->width, doc->copy_button_width, p.x))
        return -1;
    return row;
}

// 1-based link under the point, 0 for none (under layout_lock).
int32 link_under(const ViewerInstance *vi, int32 top, Point p) {
    if (p.x < 0 || p.y < 0)
        return 0;
    int32 row = top + p.y / viewer_line_height(vi);
    return row < 0 ? 0 : link_at(&vi->doc, &vi->view, (uint32)row, p.x);
}

void drop_current_selection(ViewerInstance *vi) { vi->selection.active = 0; }

// Rows were published: before that (a layout to a handed-over anchor can lay
// out the whole document first) a selection would wait for the worker.
bool rows_shown(Object *o, const ViewerInstance *vi) {
    return vi->doc.row_count > 0 && vi->fonts_open && special_info(o)->si_TotVert > 0;
}

void select_now(IClass *cl, Object *o, GadgetInfo *gi) {
    ViewerInstance *vi = viewer_instance(cl, o);
    if (vi->worker)
        worker_call(vi, CMD_SELECT);
    viewer_update_highlight(cl, o, gi);
}

// A press whose rows a layout has replaced since: what it selected goes, and
// it ends without acting (under the old rows its points mean other text).
bool press_gone(IClass *cl, Object *o, GadgetInfo *gi) {
    ViewerInstance *vi = viewer_instance(cl, o);
    if (vi->press_row >= 0)
        return false;
    if (vi->selection.active) {
        drop_current_selection(vi);
        viewer_update_highlight(cl, o, gi);
    }
    return true;
}

// The button is up: the layout of the rest goes on.
void let_go(ViewerInstance *vi) {
    vi->press_untested = 0;
    vi->release_waits = 0;
    if (!vi->pointer_held)
        return;
    vi->pointer_held = 0;
    worker_wake(vi);
}

uintptr_t finish(ViewerInstance *vi) {
    vi->pressed_link = 0;
    vi->dragging = 0;
    vi->pressed_copy = -1;
    let_go(vi);
    return GMR_NOREUSE;
}

// What is under a point of the page from the top row (under layout_lock).
void press_test(ViewerInstance *vi, int32 top, Point p, int32 *copy, int32 *link) {
    *copy = copy_button_at(vi, top, p);
    *link = *copy < 0 ? link_under(vi, top, p) : 0;
}

// A release over the link pressed: in-document targets scroll, a details
// summary folds or unfolds, anything else goes to the worker.
void release_on_link(IClass *cl, Object *o, GadgetInfo *gi, int32 link) {
    ViewerInstance *vi = viewer_instance(cl, o);
    if (!try_layout_lock(vi))
        return;
    const Document *doc = &vi->doc;
    int kind = link < 1 ? LINK_NONE : link_kind(doc, (uint32)link);
    if (kind == LINK_IN_DOCUMENT) {
        // While the rest is laid out the layout process looks the target up
        // (that can read the whole source) and follows it once it is there.
        bool ahead = vi->layout_ahead && build_open(doc);
        int32 row = ahead ? ANCHOR_NOT_FOUND : link_target_row(doc, (uint32)link);
        if (row == ANCHOR_NOT_FOUND && build_open(doc)) {
            vi->jump_checked_rows = ahead ? 0 : doc->row_count;
            vi->pending_jump = link;
        }
        IExec->ReleaseSemaphore(&vi->layout_lock);
        if (row >= 0)
            viewer_scroll_to(cl, o, gi, row);
        return;
    }
    IExec->ReleaseSemaphore(&vi->layout_lock);
    if (kind == LINK_NONE)
        return;
    if (kind == LINK_DETAILS) {
        const IBox *box = viewer_domain(o);
        if (vi->pending_links != 0 || !box)
            return;
        viewer_drop_selection(vi);
        if (vi->worker)
            worker_call(vi, CMD_TOGGLE_DETAILS, link);
        vi->rendered = 0;
        viewer_publish(cl, o, gi, box);
        return;
    }
    worker_post(vi, CMD_OPEN_LINK, link);
}

// A release at p on the page from top. When layout_lock is busy the object
// stays active and the next ticks try again (the worker lays no more out
// while the button counts as held), a few times before it gives up.
uintptr_t release_at(IClass *cl, Object *o, GadgetInfo *gi, Point p, int32 top) {
    ViewerInstance *vi = viewer_instance(cl, o);
    if (press_gone(cl, o, gi) || vi->dragging)
        return finish(vi);
    if (vi->pressed_copy >= 0 || vi->pressed_link || vi->press_untested) {
        if (!try_layout_lock(vi)) {
            if (vi->release_waits < RELEASE_WAIT_TICKS) {
                vi->release_waits++;
                vi->release_x = (int16)p.x;
                vi->release_y = (int16)p.y;
                vi->release_top = top;
                return GMR_MEACTIVE;
            }
        } else {
            if (vi->press_untested)  // the lock was busy at the press
                press_test(vi, vi->press_top, Point{vi->press_x, vi->press_y}, &vi->pressed_copy,
                           &vi->pressed_link);
            int32 copy, link;
            press_test(vi, top, p, &copy, &link);
            bool copied = vi->pressed_copy >= 0 && copy == vi->pressed_copy;
            if (copied) {
                view_state_follow(&vi->view, &vi->doc);  // the row belongs to the rows shown now
                vi->view.copied_row = copy;
            }
            IExec->ReleaseSemaphore(&vi->layout_lock);
            if (copied) {
                viewer_redraw_now(cl, o, gi);
                worker_post(vi, CMD_COPY_CODE, copy);
                return finish(vi);
            }
            if (vi->pressed_link && link == vi->pressed_link) {
                release_on_link(cl, o, gi, link);
                return finish(vi);
            }
        }
    }
    if (vi->selection.active && !vi->word_selected) {
        drop_current_selection(vi);
        viewer_update_highlight(cl, o, gi);
    }
    return finish(vi);
}

uintptr_t select_up(IClass *cl, Object *o, gpInput *msg) {
    return release_at(cl, o, msg->gpi_GInfo, box_point(o, msg, viewer_domain(o)), special_info(o)->si_TopVert);
}

// Pointer moves and timer ticks: the drag point follows the pointer, scrolling
// past the top and bottom edges on ticks.
uintptr_t drag(IClass *cl, Object *o, gpInput *msg) {
    ViewerInstance *vi = viewer_instance(cl, o);
    if (press_gone(cl, o, msg->gpi_GInfo)) {
        vi->dragging = 0;
        return GMR_MEACTIVE;
    }
    DTSpecialInfo *si = special_info(o);
    const IBox *box = viewer_domain(o);
    Point p = box_point(o, msg, box);
    int32 top = si->si_TopVert;
    int32 row = row_at(vi, top, p.y);
    if (!vi->dragging) {
        int32 dx = p.x - vi->press_x, dy = p.y - vi->press_y;
        if (row == vi->press_row && dx >= -DRAG_THRESHOLD && dx <= DRAG_THRESHOLD &&
            dy >= -DRAG_THRESHOLD && dy <= DRAG_THRESHOLD)
            return GMR_MEACTIVE;
        vi->dragging = 1;
        vi->word_selected = 0;
        vi->drag_row = -1;
    }
    if (msg->gpi_IEvent->ie_Class == IECLASS_TIMER && box) {
        int32 delta = p.y < 0 ? -EDGE_SCROLL_ROWS : p.y >= box->Height ? EDGE_SCROLL_ROWS : 0;
        if (delta && IExec->AttemptSemaphore(&si->si_Lock)) {
            int32 limit = si->si_TotVert - si->si_VisVert;
            int32 wanted = top + delta;
            if (wanted > limit)
                wanted = limit;
            if (wanted < 0)
                wanted = 0;
            bool moved = wanted != si->si_TopVert;
            si->si_TopVert = wanted;
            IExec->ReleaseSemaphore(&si->si_Lock);
            if (moved) {
                TagItem tags[] = {{GA_ID, reinterpret_cast<Gadget *>(o)->GadgetID},
                                  {DTA_TopVert, (uintptr_t)wanted},
                                  {DTA_Sync, TRUE},
                                  {TAG_END, 0}};
                opUpdate note = {OM_NOTIFY, tags, msg->gpi_GInfo, 0};
                DoMethodA(o, reinterpret_cast<Msg>(&note));
            }
            top = wanted;
            row = row_at(vi, top, p.y);
        }
    }
    int32 x = p.x < 0 ? 0 : p.x;
    if (p.y < 0 && row == 0)
        x = 0;
    int32 rows = (int32)vi->doc.row_count;
    if (box && p.y >= box->Height && row == rows - 1)
        x = END_OF_ROW_X;
    if ((row != vi->drag_row || x != vi->drag_x) && vi->pending_links == 0) {
        vi->drag_row = row;
        vi->drag_x = x;
        select_now(cl, o, msg->gpi_GInfo);
    }
    return GMR_MEACTIVE;
}

}  // namespace

uintptr_t viewer_go_active(IClass *cl, Object *o, gpInput *msg) {
    ViewerInstance *vi = viewer_instance(cl, o);
    vi->pressed_copy = -1;
    vi->pressed_link = 0;
    vi->dragging = 0;
    vi->word_selected = 0;
    const InputEvent *ev = msg->gpi_IEvent;
    if (!ev || ev->ie_Class != IECLASS_RAWMOUSE || ev->ie_Code != SELECTDOWN ||
        !rows_shown(o, vi))
        return DoSuperMethodA(cl, o, reinterpret_cast<Msg>(msg));

    const IBox *box = viewer_domain(o);
    Point p = box_point(o, msg, box);
    if (vi->view.copied_row >= 0) {
        vi->view.copied_row = -1;
        viewer_redraw_now(cl, o, msg->gpi_GInfo);
    }
    int32 top = special_info(o)->si_TopVert;
    vi->pointer_held = 1;  // before trying: the worker pauses after its step
    vi->press_untested = 0;
    vi->press_top = top;
    if (try_layout_lock(vi)) {
        press_test(vi, top, p, &vi->pressed_copy, &vi->pressed_link);
        IExec->ReleaseSemaphore(&vi->layout_lock);
    } else {
        vi->press_untested = 1;
    }
    int32 row = row_at(vi, top, p.y);
    vi->press_x = (int16)p.x;
    vi->press_y = (int16)p.y;
    vi->press_row = row;
    vi->drag_anchor_row = row;
    vi->drag_anchor_x = p.x > 0 ? p.x : 0;

    int32 dx = p.x - vi->click_x;
    bool again = vi->pressed_copy < 0 && !vi->pressed_link && row == vi->click_row &&
                 dx >= -DOUBLE_CLICK_SLACK && dx <= DOUBLE_CLICK_SLACK &&
                 (vi->click_secs || vi->click_micros) &&
                 IIntuition->DoubleClick(vi->click_secs, vi->click_micros, ev->ie_TimeStamp.Seconds,
                                         ev->ie_TimeStamp.Microseconds);
    if (again) {
        vi->drag_row = vi->drag_anchor_row;
        vi->drag_x = vi->drag_anchor_x;
        if (vi->pending_links == 0) {
            select_now(cl, o, msg->gpi_GInfo);
            vi->word_selected = 1;
        }
        vi->click_secs = vi->click_micros = 0;
    } else {
        vi->click_secs = ev->ie_TimeStamp.Seconds;
        vi->click_micros = ev->ie_TimeStamp.Microseconds;
    }
    vi->click_x = p.x;
    vi->click_row = row;
    return GMR_MEACTIVE;
}

uintptr_t viewer_handle_input(IClass *cl, Object *o, gpInput *msg) {
    ViewerInstance *vi = viewer_instance(cl, o);
    const InputEvent *ev = msg->gpi_IEvent;
    if (!ev)
        return GMR_MEACTIVE;
    if (vi->release_waits && ev->ie_Class == IECLASS_RAWMOUSE && ev->ie_Code == SELECTDOWN) {
        finish(vi);  // pressed again (a double click): the new press counts
        return viewer_go_active(cl, o, msg);
    }
    if (vi->release_waits && !(ev->ie_Class == IECLASS_RAWMOUSE && ev->ie_Code == MENUDOWN))
        return release_at(cl, o, msg->gpi_GInfo, Point{vi->release_x, vi->release_y}, vi->release_top);
    if (ev->ie_Class == IECLASS_RAWMOUSE && ev->ie_Code == SELECTUP)
        return select_up(cl, o, msg);
    if (ev->ie_Class == IECLASS_RAWMOUSE && ev->ie_Code == MENUDOWN) {
        finish(vi);
        return GMR_REUSE;
    }
    if (ev->ie_Class == IECLASS_RAWMOUSE || ev->ie_Class == IECLASS_TIMER) {
        if (!rows_shown(o, vi))
            return GMR_MEACTIVE;
        return drag(cl, o, msg);
    }
    return GMR_MEACTIVE;
}

uintptr_t viewer_go_inactive(IClass *cl, Object *o, Msg msg) {
    let_go(viewer_instance(cl, o));
    return DoSuperMethodA(cl, o, msg);
}

// Only tries the lock: a layout in progress shows no link at all rather than
// one of the rows it is replacing.
uintptr_t viewer_link_at(IClass *cl, Object *o, mdmLinkAt *msg) {
    ViewerInstance *vi = viewer_instance(cl, o);
    DTSpecialInfo *si = special_info(o);
    if (!vi->fonts_open || !IExec->AttemptSemaphore(&si->si_Lock))
        return 0;
    int32 top = si->si_TopVert;
    IExec->ReleaseSemaphore(&si->si_Lock);
    if (!IExec->AttemptSemaphore(&vi->layout_lock))
        return 0;
    int32 link = link_under(vi, top, Point{msg->mdm_X, msg->mdm_Y});
    int kind_here = link > 0 ? link_kind(&vi->doc, (uint32)link) : LINK_NONE;
    StrBuf target;
    strbuf_init(&target);
    if (link && !link_target_text(&vi->doc, (uint32)link, &target))
        link = 0;
    IExec->ReleaseSemaphore(&vi->layout_lock);
    const char *text = strbuf_cstr(&target);
    bool here = kind_here == LINK_IN_DOCUMENT;
    if (target.len == 0 || kind_here == LINK_NONE || kind_here == LINK_DETAILS)
        link = 0;
    if (link && (uint32)link != msg->mdm_Known && msg->mdm_Hook && msg->mdm_Hook->h_Entry) {
        StrBuf shown;
        strbuf_init(&shown);
        uint32 kind = here ? (uint32)MDLINK_HERE : (uint32)describe_link(vi, &target, &shown);
        if (kind == 0)
            link = 0;
        else
            msg->mdm_Hook->h_Entry(msg->mdm_Hook, const_cast<char *>(here ? text : strbuf_cstr(&shown)), &kind);
        strbuf_free(&shown);
    }
    strbuf_free(&target);
    return (uintptr_t)link;
}

// While the rest is laid out the worker selects once it has all rows, and
// has the window drawn again; the input handler goes on meanwhile.
uintptr_t viewer_select_all(IClass *cl, Object *o, GadgetInfo *gi) {
    ViewerInstance *vi = viewer_instance(cl, o);
    if (vi->pending_links != 0)
        return 0;
    if (vi->layout_ahead && build_open(&vi->doc)) {
        worker_post(vi, CMD_SELECT_ALL, 0);
        return 1;
    }
    viewer_finish_layout(cl, o, gi);
    if (vi->doc.row_count == 0 || !vi->fonts_open)
        return 0;
    if (vi->worker)
        worker_call(vi, CMD_SELECT_ALL);
    viewer_update_highlight(cl, o, gi);
    return vi->selection.active;
}
