// The ReAction classes: one dispatcher for all of them, keeping each object's
// attributes in its Node; the window methods queue and hand out input events
// that the window host posts. Each class is a library made on first open.
#include "reaction/reaction_internal.h"

#include "host/registry.h"
#include "intuition/intuition_internal.h"
#include "utility/tagwalk.h"

namespace reaction_host {

namespace {

const uint32 CLASS_VERSION = 53;

// Null until set_provider is called; each use checks for that. Without a provider windows do not
// open, but objects can still be created, set and read.
Provider *g_provider = nullptr;

// The per-object data that MakeClass reserves is just this pointer; the attributes live in a
// separately allocated Node, created in OM_NEW and deleted in OM_DISPOSE.
struct Instance {
    Node *node;
};

struct ClassEntry {
    const char *library;  // "gadgets/button.gadget"
    const char *public_id;
    const char *super_id;
    Kind kind;
    // Its cl_Lib is what opening the library hands out; cl_Class is filled in by open_class.
    ClassLibrary base;
    // Null until the first open; node_of compares against it to recognise objects of this class.
    IClass *cls;
};

// Each class keeps the address of its row in cl_UserData, so the rows must stay where they are. A
// new row is registered without further changes, as the count is taken from the array.
ClassEntry g_classes[] = {
    {"window.class", "window.class", "rootclass", RA_WINDOW, {}, nullptr},
    {"gadgets/layout.gadget", "layout.gadget", "gadgetclass", RA_LAYOUT, {}, nullptr},
    {"gadgets/button.gadget", "button.gadget", "gadgetclass", RA_BUTTON, {}, nullptr},
    {"gadgets/checkbox.gadget", "checkbox.gadget", "gadgetclass", RA_CHECKBOX, {}, nullptr},
    {"gadgets/chooser.gadget", "chooser.gadget", "gadgetclass", RA_CHOOSER, {}, nullptr},
    {"gadgets/getfile.gadget", "getfile.gadget", "gadgetclass", RA_GETFILE, {}, nullptr},
    {"gadgets/integer.gadget", "integer.gadget", "gadgetclass", RA_INTEGER, {}, nullptr},
    {"images/label.image", "label.image", "rootclass", RA_LABEL, {}, nullptr},
};

// A text attribute; null gives "". (Written without ?: on purpose: g++ 12 at
// -O2 has been seen to build a wrong string from such a conditional.)
std::string text_of(uintptr_t v) {
    if (!v)
        return std::string();
    return std::string(reinterpret_cast<const char *>(v));
}

// Answers n itself when it is a window, and null for a node not yet attached to one.
Node *window_of(Node *n) {
    while (n && n->kind != RA_WINDOW)
        n = n->parent;
    return n;
}

// Applies tags to a node; false when a layout was handed a null child.
bool apply_tags(Node *n, const TagItem *tags) {
    // A null child, label or layout clears ok, but the remaining tags are still applied. Children
    // later in the list are thus attached too, and go away with the parent when OM_NEW gives up.
    bool ok = true;
    std::lock_guard<std::recursive_mutex> guard(state_lock());
    const TagItem *list = tags;
    while (const TagItem *t = host::next_tag(&list)) {
        uintptr_t v = t->ti_Data;
        switch (t->ti_Tag) {
        case GA_ID: n->id = static_cast<uint32>(v); break;
        case GA_Disabled: n->disabled = v != 0; break;
        // These tags share one field, since a node is of one kind and has one main text. The title
        // field is shared in the same way by the screen title and the file requester's title.
        case GA_Text:
        case LABEL_Text:
        case WA_Title: n->text = text_of(v); break;
        case LAYOUT_Label: n->text = text_of(v); break;
        case WA_ScreenTitle: n->title = text_of(v); break;
        case GA_Selected: n->selected = v != 0; break;
        case CHOOSER_LabelArray:
            // The strings are copied up to the null that ends the array; a null array just empties
            // the list.
            n->labels.clear();
            for (auto *p = reinterpret_cast<const char *const *>(v); p && *p; p++)
                n->labels.emplace_back(*p);
            break;
        case CHOOSER_Selected: n->active = static_cast<int32>(v); break;
        case GETFILE_TitleText: n->title = text_of(v); break;
        // Longer paths are cut to 1023 bytes.
        case GETFILE_FullFile: n->full_file = text_of(v).substr(0, 1023); break;
        case GETFILE_Pattern: n->pattern = text_of(v); break;
        case GETFILE_DoPatterns: n->do_patterns = v != 0; break;
        case INTEGER_Number: n->number = static_cast<int32>(v); break;
        case INTEGER_MaxChars: n->max_chars = static_cast<int32>(v); break;
        case INTEGER_Minimum: n->minimum = static_cast<int32>(v); break;
        case INTEGER_Maximum: n->maximum = static_cast<int32>(v); break;
        case INTEGER_Arrows: n->arrows = v != 0; break;
        case LABEL_Justification: n->justification = static_cast<int32>(v); break;
        case LAYOUT_Orientation: n->vertical = v == LAYOUT_ORIENT_VERT; break;
        case LAYOUT_BevelStyle: n->bevel = static_cast<int32>(v); break;
        case LAYOUT_SpaceOuter: n->space_outer = v != 0; break;
        case LAYOUT_SpaceInner: n->space_inner = v != 0; break;
        case LAYOUT_EvenSize: n->even_size = v != 0; break;
        case LAYOUT_VertAlignment: n->vert_alignment = static_cast<int32>(v); break;
        case LAYOUT_AlignLabels: {
            Node *other = v ? node_of(reinterpret_cast<Object *>(v)) : nullptr;
            // Both ends must be layouts, and a layout cannot be aligned with itself; otherwise the
            // tag changes nothing.
            if (other && other != n && other->kind == RA_LAYOUT && n->kind == RA_LAYOUT) {
                // Releases the previous partner if it points back here, so it does not stay paired
                // with a layout that has moved on.
                if (n->align_labels && n->align_labels->align_labels == n)
                    n->align_labels->align_labels = nullptr;
                n->align_labels = other;
                // The partner gets a back link unless it already has a link of its own, so one tag
                // on either layout is enough to pair two of them.
                if (!other->align_labels)
                    other->align_labels = n;
            }
            break;
        }
        case LAYOUT_AddChild:
        case LAYOUT_AddImage: {
            Node *child = v ? node_of(reinterpret_cast<Object *>(v)) : nullptr;
            // node_of also answers null for an object of a foreign class, which is refused just
            // like a null pointer.
            if (!child) {
                ok = false;
                break;
            }
            child->parent = n;
            Child c;
            c.node = child;
            n->children.push_back(c);
            break;
        }
        case CHILD_WeightedWidth:
            // The CHILD_ tags act on the child added last, so their order in the list matters:
            // after AddChild a, WeightedWidth 0, AddChild b, the 0 belongs to a. Before the first
            // child they have no effect.
            if (!n->children.empty())
                n->children.back().weight_width = static_cast<int32>(v);
            break;
        case CHILD_WeightedHeight:
            if (!n->children.empty())
                n->children.back().weight_height = static_cast<int32>(v);
            break;
        case CHILD_Label:
            if (!n->children.empty()) {
                Node *label = v ? node_of(reinterpret_cast<Object *>(v)) : nullptr;
                if (!label) {
                    ok = false;
                    break;
                }
                // With a parent set, window_of finds the window from a label too, so changing the
                // label's text can refresh it.
                label->parent = n;
                n->children.back().label = label;
            }
            break;
        // The screen and the menu strip are kept as plain pointers, not copied.
        case WA_PubScreen: n->screen = reinterpret_cast<Screen *>(v); break;
        case WINDOW_MenuStrip: n->menu_strip = reinterpret_cast<Menu *>(v); break;
        case WINDOW_Layout: {
            Node *layout = v ? node_of(reinterpret_cast<Object *>(v)) : nullptr;
            if (!layout) {
                ok = false;
                break;
            }
            layout->parent = n;
            n->layout = layout;
            break;
        }
        case WINDOW_Position: n->position = static_cast<int32>(v); break;
        case WA_CloseGadget: n->close_gadget = v != 0; break;
        case WA_SizeGadget: n->size_gadget = v != 0; break;
        case WINDOW_UniqueID: n->unique_id = text_of(v); break;
        default: break;
        }
    }
    return ok;
}

bool get_attr(Node *n, uint32 attr, uintptr_t *storage) {
    std::lock_guard<std::recursive_mutex> guard(state_lock());
    switch (attr) {
    case GA_ID: *storage = n->id; return true;
    case GA_Disabled: *storage = n->disabled; return true;
    case GA_Selected: *storage = n->selected; return true;
    case CHOOSER_Selected: *storage = static_cast<uintptr_t>(n->active); return true;
    // Points into the node's own string, so it holds until the path is set again or the object is
    // disposed of.
    case GETFILE_FullFile: *storage = reinterpret_cast<uintptr_t>(n->full_file.c_str()); return true;
    // Widening through intptr_t keeps the sign, so that -1 reads back as -1 from a pointer-sized
    // slot.
    case INTEGER_Number: *storage = static_cast<uintptr_t>(static_cast<intptr_t>(n->number)); return true;
    case WINDOW_Window: *storage = reinterpret_cast<uintptr_t>(n->window); return n->kind == RA_WINDOW;
    case WINDOW_SigMask:
        *storage = n->signal >= 0 ? (1UL << n->signal) : 0;
        return n->kind == RA_WINDOW;
    default: return false;
    }
}

// Does nothing when the window is not open, so WM_CLOSE followed by a dispose closes it once. A
// signal bit belongs to the task that allocated it, so the task that opened the window has to be
// the one closing it.
void close_window(Node *n) {
    if (!n->window)
        return;
    // The provider goes first, while n->window still exists.
    if (g_provider)
        g_provider->close(n);
    intuition_host::remove_window(n->window);
    delete n->window;
    {
        std::lock_guard<std::recursive_mutex> guard(state_lock());
        // Once this is null, post_event drops new events, so nobody signals the bit after it is
        // freed below. Clearing the queue keeps old events out of a window opened again later.
        n->window = nullptr;
        n->events.clear();
    }
    if (n->signal >= 0)
        IExec->FreeSignal(n->signal);
    n->signal = -1;
    n->owner = nullptr;
}

// Opening an open window returns the same one. Null comes back without a provider, a layout or a
// free signal bit, or when the provider refuses.
Window *open_window(Node *n) {
    if (n->window)
        return n->window;
    if (!g_provider || !n->layout)
        return nullptr;
    int8 signal = IExec->AllocSignal(-1);
    if (signal < 0)
        return nullptr;
    auto *w = new Window();
    w->Title = n->text.c_str();
    w->WScreen = n->screen;
    {
        std::lock_guard<std::recursive_mutex> guard(state_lock());
        // Filled in before the provider runs, since post_event discards events for a window that
        // has no Window or owner; one posted during open is then queued and signalled.
        n->signal = signal;
        n->owner = IExec->FindTask(nullptr);
        n->window = w;
    }
    if (!g_provider->open(n)) {
        // Undoes the steps above, so that a later WM_OPEN starts afresh.
        std::lock_guard<std::recursive_mutex> guard(state_lock());
        n->window = nullptr;
        n->owner = nullptr;
        n->signal = -1;
        delete w;
        IExec->FreeSignal(signal);
        return nullptr;
    }
    intuition_host::add_window(w);
    return w;
}

// Takes one event from the front per call. Several posts can merge into a single signal, so after
// waking the task should call until it gets WMHI_LASTMSG. The code is returned both in the low
// part of the result and through the pointer, which is left untouched when the queue is empty.
uint32 handle_input(Node *n, uint16 *code) {
    std::lock_guard<std::recursive_mutex> guard(state_lock());
    if (n->events.empty())
        return WMHI_LASTMSG;
    Event e = n->events.front();
    n->events.pop_front();
    if (code)
        *code = e.code;
    return e.klass | e.code;
}

// Disposing of an object takes its whole subtree with it, because each child's DisposeObject comes
// back here through OM_DISPOSE. A caller therefore disposes of the outermost object and leaves
// attached ones alone.
void dispose_node(Node *n) {
    if (n->kind == RA_WINDOW) {
        // The window closes before its layout goes, so that the provider is no longer showing
        // nodes about to be freed.
        close_window(n);
        if (n->layout)
            intuition_host::iface()->DisposeObject(n->layout->object);
    }
    for (Child &c : n->children) {
        intuition_host::iface()->DisposeObject(c.node->object);
        if (c.label)
            intuition_host::iface()->DisposeObject(c.label->object);
    }
    // A partner that points back must not keep the address of the node deleted next.
    if (n->align_labels && n->align_labels->align_labels == n)
        n->align_labels->align_labels = nullptr;
    delete n;
}

// Runs for each class made here: cl tells which one, its cl_UserData the table row, and INST_DATA
// its slice of the object. Window and file methods sent to another kind fall through to the
// superclass.
uintptr_t dispatch(Hook *hook, APTR object, APTR message) {
    auto *cl = reinterpret_cast<IClass *>(hook);
    auto *msg = static_cast<Msg>(message);
    auto *o = static_cast<Object *>(object);
    auto *entry = static_cast<ClassEntry *>(cl->cl_UserData);
    switch (msg->MethodID) {
    case OM_NEW: {
        // The superclass chain allocates the object, so there is no instance data to fill until
        // this returns.
        auto *obj = reinterpret_cast<Object *>(intuition_host::iface()->IDoSuperMethodA(cl, o, msg));
        if (!obj)
            return 0;
        auto *inst = static_cast<Instance *>(INST_DATA(cl, obj));
        inst->node = new Node();
        inst->node->kind = entry->kind;
        inst->node->object = obj;
        if (!apply_tags(inst->node, reinterpret_cast<opSet *>(msg)->ops_AttrList)) {
            // Goes through OM_DISPOSE, which frees the node along with the children it has already
            // taken.
            intuition_host::iface()->DisposeObject(obj);
            return 0;
        }
        return reinterpret_cast<uintptr_t>(obj);
    }
    case OM_SET:
    case OM_UPDATE: {
        uintptr_t result = intuition_host::iface()->IDoSuperMethodA(cl, o, msg);
        Node *n = static_cast<Instance *>(INST_DATA(cl, o))->node;
        // The result is ignored: a null child makes creation fail, but not a later change.
        apply_tags(n, reinterpret_cast<opSet *>(msg)->ops_AttrList);
        Node *w = window_of(n);
        // A refresh needs an open window and a node inside it; setting the window's own attributes
        // does not trigger one.
        if (g_provider && w && w->window && n != w)
            g_provider->refresh(w, n);
        return result;
    }
    case OM_GET: {
        auto *get = reinterpret_cast<opGet *>(msg);
        if (get_attr(static_cast<Instance *>(INST_DATA(cl, o))->node, get->opg_AttrID, get->opg_Storage))
            return 1;
        return intuition_host::iface()->IDoSuperMethodA(cl, o, msg);
    }
    case OM_DISPOSE: {
        auto *inst = static_cast<Instance *>(INST_DATA(cl, o));
        // The node goes before the superclass call, which frees the memory that holds inst.
        if (inst->node)
            dispose_node(inst->node);
        inst->node = nullptr;
        return intuition_host::iface()->IDoSuperMethodA(cl, o, msg);
    }
    case WM_OPEN:
        if (entry->kind != RA_WINDOW)
            break;
        return reinterpret_cast<uintptr_t>(open_window(static_cast<Instance *>(INST_DATA(cl, o))->node));
    case WM_CLOSE:
        if (entry->kind != RA_WINDOW)
            break;
        close_window(static_cast<Instance *>(INST_DATA(cl, o))->node);
        return 1;
    case WM_HANDLEINPUT:
        if (entry->kind != RA_WINDOW)
            break;
        return handle_input(static_cast<Instance *>(INST_DATA(cl, o))->node,
                            reinterpret_cast<wmHandle *>(msg)->wmh_Code);
    case GFILE_REQUEST: {
        if (entry->kind != RA_GETFILE)
            break;
        Node *n = static_cast<Instance *>(INST_DATA(cl, o))->node;
        Node *w = window_of(n);
        // The file requester needs an open window around the gadget; without one the answer is 0,
        // the same as when the provider's request fails.
        if (!g_provider || !w || !w->window)
            return 0;
        return g_provider->request_file(w, n) ? 1 : 0;
    }
    default:
        break;
    }
    return intuition_host::iface()->IDoSuperMethodA(cl, o, msg);
}

std::mutex &classes_lock() {
    // Allocated on first use and never destroyed, so it works during static initialisation and
    // still exists while other static objects are torn down.
    static auto *m = new std::mutex();
    return *m;
}

// The class is made on the first open and kept for later ones. If MakeClass fails, cls stays null
// and the next open tries again.
Library *open_class(ClassEntry &e) {
    std::lock_guard<std::mutex> guard(classes_lock());
    if (!e.cls) {
        IntuitionIFace *ii = intuition_host::iface();
        IClass *cl = ii->MakeClass(e.public_id, e.super_id, nullptr, sizeof(Instance), 0);
        if (!cl)
            return nullptr;
        // The dispatcher and its table row must be in place before AddClass makes the class
        // public, as dispatch reads cl_UserData on each call.
        cl->cl_Dispatcher.h_Entry = dispatch;
        cl->cl_UserData = &e;
        ii->AddClass(cl);
        e.cls = cl;
        e.base.cl_Class = cl;
    }
    return &e.base.cl_Lib;
}

// The hook receives no hint of which library is being opened, so the row number is fixed at
// compile time, with one function per row.
template <size_t I>
Library *open_hook(uint32) { return open_class(g_classes[I]); }

// Folds over the comma operator, which runs row by row from left to right; the library node is
// filled in before register_library gets its address.
template <size_t... I>
void register_all(std::index_sequence<I...>) {
    ((g_classes[I].base.cl_Lib.lib_Node.ln_Name = const_cast<char *>(g_classes[I].library),
      g_classes[I].base.cl_Lib.lib_Node.ln_Type = NT_LIBRARY,
      g_classes[I].base.cl_Lib.lib_Version = CLASS_VERSION,
      host::register_library({g_classes[I].library, CLASS_VERSION, &g_classes[I].base.cl_Lib, nullptr, 0,
                              open_hook<I>, nullptr, nullptr})),
     ...);
}

// Registers the rows during static initialisation. It has to stand below g_classes, because
// objects in one file are initialised in order of definition.
struct Registration {
    Registration() { register_all(std::make_index_sequence<sizeof g_classes / sizeof g_classes[0]>()); }
} registration;

}  // namespace

void set_provider(Provider *provider) { g_provider = provider; }

// Guards node attributes, the event queue and the window fields. It is recursive so that a thread
// already holding it can call functions here that lock it again.
std::recursive_mutex &state_lock() {
    static auto *m = new std::recursive_mutex();
    return *m;
}

// The sending half of the input path: the event is queued under the lock and the owner is
// signalled afterwards, so the woken task finds it through handle_input. Events for a window that
// is not open are dropped.
void post_event(Node *window, uint32 klass, uint16 code) {
    Task *owner = nullptr;
    uint32 mask = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(state_lock());
        if (!window->window || !window->owner)
            return;
        window->events.push_back({klass, code});
        owner = window->owner;
        mask = 1UL << window->signal;
    }
    IExec->Signal(owner, mask);
}

// Climbs from the object's true class to the first one made here, so an object of a derived class
// is recognised too. INST_DATA must get that class, c, as each class has its own offset in the
// object.
Node *node_of(Object *object) {
    if (!object)
        return nullptr;
    IClass *cl = OCLASS(object);
    for (IClass *c = cl; c; c = c->cl_Super) {
        for (ClassEntry &e : g_classes)
            if (e.cls == c)
                return static_cast<Instance *>(INST_DATA(c, object))->node;
    }
    return nullptr;
}

}  // namespace reaction_host
