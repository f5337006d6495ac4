// Each comfort opens the document again through reopen_session with the
// options it changes, or asks the window to scroll.
#include "comforts.h"

#include <FL/Enumerations.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>

#include <cstdio>

#include "dos/dos.h"
#include "droplist.h"
#include "keyhelp.h"
#include "opener.h"
#include "outline.h"
#include "reopen.h"
#include "zoom.h"

// Turns keys, wheel steps, drops and notices of a changed file into a new opening of the document
// or a jump asked of the host. Reload, zoom and open each hand a path and options to replace(),
// which swaps the session shared by reference with the window and tells the host before and after.
// The stored source and options change only once a replacement has succeeded, so after a failed
// zoom or open they still describe the document on show.
Comforts::Comforts(ComfortsHost &host, std::unique_ptr<Session> &session, const DocumentSource &source,
                   const std::string &name, const SessionOptions &options, Object *target)
    : host_(host), session_(session), source_(source), options_(options),
      first_font_size_(options.font_size), settings_size_(page_font_size(0)), target_(target),
      watch_(changed, this), name_(name) {
    options_.anchor.clear();  // only the first opening goes to the anchor
    watch_.watch(source_.host_path);
}

std::string Comforts::title() const {
    return (name_.empty() ? std::string(IDOS->FilePart(source_.path.c_str())) : name_) + " - mdview";
}

bool Comforts::key(int key, int state) {
    bool ctrl = state & FL_CTRL;
    if (key == FL_F + 5)
        reload();
    else if (key == FL_F + 1)
        toggle_key_help(host_.window());
    else if (key == FL_Escape)
        return close_key_help();
    else if (ctrl && (key == '+' || key == '=' || key == FL_KP + '+'))
        zoom(1);
    else if (ctrl && (key == '-' || key == FL_KP + '-'))
        zoom(-1);
    else if (ctrl && (key == '0' || key == FL_KP + '0'))
        zoom(0);
    else if (ctrl && key == 'o') {
        std::string chosen = ask_for_file(source_.host_path);
        if (!chosen.empty())
            open(chosen);
    } else if (ctrl && key == 'g')
        outline();
    else
        return false;
    return true;
}

bool Comforts::wheel(int dy, int state) {
    if (!(state & FL_CTRL) || dy == 0)
        return false;
    // FLTK reports a wheel turned up as a negative dy, so turning up enlarges the text.
    zoom(dy < 0 ? 1 : -1);
    return true;
}

void Comforts::dropped(const std::string &text) {
    std::string path = dropped_path(text);
    if (!path.empty())
        open(path);
}

void Comforts::changed(void *self) { static_cast<Comforts *>(self)->reload(); }

void Comforts::reload() { replace(source_.path, options_, KEEP_ROW); }

void Comforts::zoom(int direction) {
    // A stored size of 0 means none was asked for, so a step then starts from the session's own
    // size.
    int current = options_.font_size ? options_.font_size : session_font_size(*session_);
    SessionOptions o = options_;
    o.font_size = direction ? zoom_step(current, direction) : first_font_size_;
    // Nothing is reopened when the size would stay the same. With 0 stored and 14 in use, a step
    // that answers 14 is caught by the second test; Ctrl+0 with 16 stored and a first size of 0
    // passes both and reopens.
    if (o.font_size == options_.font_size || (direction && o.font_size == current))
        return;
    if (replace(source_.path, o, KEEP_TEXT))
        options_ = o;
}

void Comforts::open(const std::string &host_path) {
    DocumentSource source;
    std::string error;
    if (!load_source(host_path, source, error)) {
        fl_alert("%s", error.c_str());
        return;
    }
    // The anchor goes into this copy only; options_ keeps none, so a later reload or zoom does not
    // jump back to it.
    SessionOptions o = options_;
    o.anchor = source.anchor;  // FILE#anchor as at start
    if (!replace(source.path, o, KEEP_NOTHING))
        return;
    source_ = source;
    // The name given at start belongs to the first document. It goes before title() runs below,
    // which then takes the new file's name.
    name_.clear();
    watch_.watch(source_.host_path);
    host_.window()->copy_label(title().c_str());
}

void Comforts::outline() {
    std::vector<Heading> headings = list_headings(*session_);
    int chosen = choose_heading(host_.window(), headings);
    if (chosen >= 0)
        host_.jump_to(heading_row(*session_, headings[size_t(chosen)]));
}

bool Comforts::replace(const std::string &path, const SessionOptions &options, KeepTop keep) {
    Reopen r;
    r.path = path;
    r.options = options;
    // The box follows the size being asked for, not font_size(), which still answers for the old
    // options here.
    r.box = host_.page_box(options.font_size ? options.font_size : settings_size_);
    r.top = host_.top_row();
    r.keep = keep;
    r.target = target_;
    std::string error;
    host_.replacing();
    bool ok = reopen_session(session_, r, error);
    // After a failure the old session stays, so its box is worked out again for the old size.
    host_.replaced(*session_, ok ? r.box : host_.page_box(font_size()), ok && keep != KEEP_ROW);
    if (!ok)
        fprintf(stderr, "mdview: %s\n", error.c_str());
    return ok;
}
