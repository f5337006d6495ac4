// The window's comforts beyond scrolling: reload (F5 and on change), zoom
// (Ctrl+plus, Ctrl+minus, Ctrl+0, Ctrl+wheel), open (Ctrl+O, a dropped file),
// the outline (Ctrl+G) and the key list (F1). The window hands its keys, wheel
// and drops here; the document is replaced through reopen_session.
#pragma once

#include <memory>
#include <string>

#include "page.h"
#include "reopen.h"
#include "session.h"
#include "source.h"
#include "watch.h"

class Fl_Window;

// What the comforts need of the window.
class ComfortsHost {
public:
    virtual Fl_Window *window() = 0;
    // The object's box for body text of the given size.
    virtual PageBox page_box(int font_size) = 0;
    virtual int top_row() = 0;
    // A scroll the reader may want to come back from (the outline's pick).
    virtual void jump_to(int row) = 0;
    // Around replacing the document: nothing may use the old object after
    // replacing(); replaced() gets the session shown from then on (the old one
    // when the replacement failed), with its box, and whether it shows another
    // document or rows of other numbers.
    virtual void replacing() = 0;
    virtual void replaced(Session &session, const PageBox &box, bool rows_renumbered) = 0;

protected:
    ~ComfortsHost() = default;
};

class Comforts {
public:
    // first_font_size: the size asked for at start (0: from the settings),
    // which Ctrl+0 goes back to.
    // name: the document's name in the title, "" for its file's.
    Comforts(ComfortsHost &host, std::unique_ptr<Session> &session, const DocumentSource &source,
             const std::string &name, const SessionOptions &options, Object *target);

    // The window's title for the shown document.
    std::string title() const;
    // A key with the state of its modifiers (FL_CTRL, ...); true when used.
    bool key(int key, int state);
    // A wheel step with Ctrl held: true when used.
    bool wheel(int dy, int state);
    // The text of a drop on the window.
    void dropped(const std::string &text);
    // The list of headings (Ctrl+G, the menu's "Go to"): the chosen one to the top.
    void outline();
    // The body text size the shown document is laid out with.
    int font_size() const { return options_.font_size ? options_.font_size : settings_size_; }

private:
    static void changed(void *self);
    void reload();
    void zoom(int direction);
    void open(const std::string &host_path);
    bool replace(const std::string &path, const SessionOptions &options, KeepTop keep);

    ComfortsHost &host_;
    std::unique_ptr<Session> &session_;
    DocumentSource source_;
    SessionOptions options_;
    int first_font_size_;
    int settings_size_;  // the body size when none is asked for
    Object *target_;
    FileWatch watch_;
    std::string name_;
};
