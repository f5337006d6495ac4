// ReAction's host side: the record behind every ReAction object, which the
// window host reads to build its widgets and updates as the user works them,
// and the provider that the window host installs. Internal to platform/.
#pragma once

#include "reaction/reaction.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace reaction_host {

enum Kind { RA_WINDOW, RA_LAYOUT, RA_BUTTON, RA_CHECKBOX, RA_CHOOSER, RA_GETFILE, RA_INTEGER, RA_LABEL };

struct Node;

struct Child {
    Node *node = nullptr;
    int32 weight_width = 100;
    int32 weight_height = 100;
    Node *label = nullptr;  // a label image shown beside the child
};

struct Event {
    uint32 klass;  // WMHI_*
    uint16 code;   // gadget id or menu number
};

// Values that the host thread writes (a gadget's state) are read and written
// with state_lock() held.
struct Node {
    Kind kind;
    Object *object = nullptr;
    Node *parent = nullptr;  // the layout or window holding it
    uint32 id = 0;
    bool disabled = false;
    std::string text;  // button, checkbox and label text; group label; window title

    bool selected = false;               // checkbox
    std::vector<std::string> labels;     // chooser
    int32 active = 0;                    // chooser
    std::string full_file;               // getfile
    std::string title;                   // getfile requester title; window screen title
    std::string pattern;                 // getfile
    bool do_patterns = false;
    int32 number = 0, minimum = -0x7FFFFFFF, maximum = 0x7FFFFFFF, max_chars = 10;  // integer
    bool arrows = false;
    int32 justification = LJ_LEFT;       // label

    bool vertical = false;               // layout
    int32 bevel = BVS_NONE;
    bool space_outer = false, space_inner = false, even_size = false;
    int32 vert_alignment = LALIGN_TOP;
    std::vector<Child> children;
    Node *align_labels = nullptr;        // the layout sharing the label column, both ways

    // window
    Screen *screen = nullptr;
    Menu *menu_strip = nullptr;
    Node *layout = nullptr;
    int32 position = 0;
    bool close_gadget = false, size_gadget = false;
    std::string unique_id;     // WINDOW_UniqueID
    Window *window = nullptr;  // while open
    Task *owner = nullptr;     // the task that opened it, signalled on input
    int8 signal = -1;
    std::deque<Event> events;

    void *widget = nullptr;  // the host's, while the window is open
};

// What the window host offers. Calls come from the program's task; the
// provider answers when its work is done.
struct Provider {
    // Builds and shows the window's widgets; false when it cannot.
    virtual bool open(Node *window) = 0;
    virtual void close(Node *window) = 0;
    // Shows a gadget's changed attributes (state_lock not held).
    virtual void refresh(Node *window, Node *gadget) = 0;
    // The modal file requester of a getfile gadget; true when a file was chosen.
    virtual bool request_file(Node *window, Node *getfile) = 0;
    virtual ~Provider() = default;
};

// Installed by the window host; without one no window opens.
void set_provider(Provider *provider);

std::recursive_mutex &state_lock();

// Queues an input event for the window and signals its owner (host side).
void post_event(Node *window, uint32 klass, uint16 code);

// The record behind an object of a ReAction class, or null.
Node *node_of(Object *object);

}  // namespace reaction_host
