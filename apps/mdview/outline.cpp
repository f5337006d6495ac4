// Headings read from the laid-out rows, the anchor lookup, and the list window.
#include "outline.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>

#include <algorithm>
#include <cstring>
#include <map>

#include "docview.h"
#include "document/model.h"
#include "view/anchors.h"
#include "view/hittest.h"

namespace {

const int LIST_WIDTH = 420;
const int LIST_ROW_HEIGHT = 18;
// Longer outlines scroll inside the list instead of making the window taller.
const int LIST_ROWS_MAX = 24;
const int MARGIN = 8;
const char INDENT[] = "    ";  // per level below the first

// The block start flag picks the first row of a heading; its wrapped rows carry the level too and
// would otherwise be listed as headings of their own.
bool is_heading(const Row &row) {
    return row.kind == ROW_TEXT && (row.flags & RF_BLOCK_START) && row.heading_level >= 1 &&
           row.heading_level <= 6;
}

// The texts of the heading's rows, a space between rows, as the slug reads them.
std::string heading_text(const Document &doc, uint32_t first) {
    std::string text;
    const Row &head = doc.rows[first];
    for (uint32_t j = first; j < doc.row_count; j++) {
        const Row &row = doc.rows[j];
        // Continuation records are passed over. Another kind of row, a new block or a different
        // level ends the heading.
        if (j > first) {
            if (row.kind == ROW_CONT)
                continue;
            if (row.kind != ROW_TEXT || (row.flags & RF_BLOCK_START) || row.heading_level != head.heading_level)
                break;
            text += ' ';
        }
        if (!(row.flags & RF_RICH))
            continue;
        uint32 count = row_run_count(&doc, &row);
        for (uint32 k = 0; k < count; k++) {
            uint32 n = 0;
            const char *t = row_run_text(&doc, &row, &doc.runs[row.first_run + k], &n);
            if (t)
                text.append(t, n);
        }
    }
    // A row that adds no text has already added its joining space, so trailing spaces are dropped
    // here.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Enter chooses as a double click does; Escape closes the list (taken here so
// that it does not go on to the document's window).
class HeadingList : public Fl_Hold_Browser {
public:
    using Fl_Hold_Browser::Fl_Hold_Browser;
    // Hiding the window is what ends the loop in choose_heading, so chosen is set first. Returning
    // 1 marks the key as used.
    int handle(int event) override {
        int k = Fl::event_key();
        if (event == FL_KEYBOARD && (k == FL_Enter || k == FL_KP_Enter || k == FL_Escape)) {
            chosen = k == FL_Escape ? 0 : value();
            window()->hide();
            return 1;
        }
        return Fl_Hold_Browser::handle(event);
    }
    // A browser line, counted from 1; 0 means no choice, also when the window is closed by other
    // means.
    int chosen = 0;
};

void list_clicked(Fl_Widget *w, void *) {
    auto *list = static_cast<HeadingList *>(w);
    // event_clicks is nonzero from the second click of a double click on; a single click just
    // moves the selection. The value is 0 when no line is selected.
    if (Fl::event_clicks() && list->value()) {
        list->chosen = list->value();
        list->window()->hide();
    }
}

}  // namespace

std::vector<Heading> list_headings(Session &s) {
    std::vector<Heading> headings;
    view_document(s, [&](const Document &doc, const FontSet &) {
        std::map<std::string, int> seen;
        char slug[ANCHOR_SLUG_SIZE];
        for (uint32_t i = 0; i < doc.row_count; i++) {
            if (!is_heading(doc.rows[i]))
                continue;
            std::string text = heading_text(doc, i);
            heading_slug(text.data(), 0, uint32(text.size()), slug, sizeof slug);
            // Counts earlier headings with the same slug: three called "Notes" become notes,
            // notes-1 and notes-2. heading_row relies on these names to tell them apart.
            int repeat = seen[slug]++;
            std::string name = repeat ? std::string(slug) + "-" + std::to_string(repeat) : slug;
            headings.push_back({doc.rows[i].heading_level, text, name, int(i)});
        }
    });
    return headings;
}

int heading_row(Session &s, const Heading &heading) {
    int row = -1;
    view_document(s, [&](const Document &doc, const FontSet &) {
        row = find_anchor(&doc, heading.slug.data(), uint32(heading.slug.size()), nullptr);
    });
    // A negative answer from the lookup falls back to the row noted when the headings were listed.
    return row >= 0 ? row : heading.row;
}

int choose_heading(Fl_Window *owner, const std::vector<Heading> &headings) {
    if (headings.empty())
        return -1;
    int rows = std::min(int(headings.size()), LIST_ROWS_MAX);
    // Three headings give 3 * 18 + 16 + 4 = 74 pixels; thirty are held to 24 rows and give 452.
    int h = rows * LIST_ROW_HEIGHT + 2 * MARGIN + 4;
    Fl_Double_Window window(LIST_WIDTH, h, "Go to - mdview");
    // Created while the window is the current group, so it becomes its child and is deleted with
    // it. It must not be used after the window goes out of scope.
    auto &list = *new HeadingList(MARGIN, MARGIN, LIST_WIDTH - 2 * MARGIN, h - 2 * MARGIN);  // the window's
    list.callback(list_clicked);
    // Without the not-changed flag, a second click on the line already selected would not reach
    // list_clicked.
    list.when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
    list.format_char(0);  // heading texts are shown as they are
    for (const Heading &heading : headings) {
        std::string line;
        // Level 1 gets no indent, level 3 gets eight spaces.
        for (int l = 1; l < heading.level; l++)
            line += INDENT;
        list.add((line + heading.text).c_str());
    }
    // Browser lines count from 1; the first is selected so that Enter works at once.
    list.value(1);
    window.end();
    window.set_modal();
    window.position(owner->x() + (owner->w() - LIST_WIDTH) / 2, owner->y() + MARGIN * 4);
    window.show();
    list.take_focus();
    // Runs the event loop here, so the call returns only after the list is hidden.
    while (window.shown())
        Fl::wait();
    // Turns the line into an index, and the 0 of no choice into -1.
    return list.chosen - 1;
}
