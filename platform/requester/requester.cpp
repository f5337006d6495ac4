// requester.class: the class library, its objects and RM_OPENREQ through the
// host's provider; the headless provider records requesters and answers them
// from the script of the tests.
#include "requester/requester.h"
#include "requester/requester_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "host/host.h"
#include "host/registry.h"
#include "intuition/intuition_internal.h"
#include "utility/tagwalk.h"

namespace {

// Turns tag lists into modal requesters. OM_NEW and OM_SET gather the tags in a Request that the
// object owns, and RM_OPENREQ works on a copy of it, completes that copy and passes it to the
// installed provider or, with none, to headless. The caller's buffer and arguments are kept as
// pointers and read when the requester opens, so they must still be valid then. The provider, the
// scripted answers and the records share one lock; making the class has its own.
struct Instance {
    requester_host::Request *request;
    char *buffer;
    const uintptr_t *arguments;  // of the body's format; null: the body as it stands
};

struct State {
    std::mutex lock;
    requester_host::Provider provider = nullptr;
    std::deque<host::StringAnswer> answers;
    std::vector<host::StringRequestRecord> recorded;
};

// Built on first use and not destroyed, so static constructors and exit code elsewhere can call in
// whatever order they run.
State &state() {
    static auto *s = new State();
    return *s;
}

ClassLibrary class_base = {{{nullptr, nullptr, NT_LIBRARY, 0, const_cast<char *>("requester.class")},
                            0, 0, 0, 0, 53, 1, "requester.class 53.1", 0, 0},
                           0, nullptr};
std::mutex class_lock;

std::string text_of(uintptr_t v) {
    if (!v)
        return std::string();
    return std::string(reinterpret_cast<const char *>(v));
}

// The added "|" flushes the last label: "_Yes|_No" gives "_Yes" and "_No". An empty string gives
// one empty label, so the result has at least one entry.
std::vector<std::string> split_gadgets(const std::string &labels) {
    std::vector<std::string> out;
    std::string g;
    for (char c : labels + "|") {
        if (c == '|') {
            out.push_back(g);
            g.clear();
        } else {
            g += c;
        }
    }
    return out;
}

std::string without_marks(std::string label) {
    label.erase(std::remove(label.begin(), label.end(), '_'), label.end());
    return label;
}

// Both lists keep the same order and length, so an index into one fits the other.
void set_gadgets(requester_host::Request &r, const std::string &labels) {
    r.marked = split_gadgets(labels);
    r.gadgets.clear();
    for (const std::string &g : r.marked)
        r.gadgets.push_back(without_marks(g));
}

// Tags that are absent leave their fields alone, which lets OM_SET change one attribute of an
// existing object. Texts are copied here. A null list changes nothing.
void apply(Instance *in, const TagItem *tags) {
    const TagItem *list = tags;
    while (const TagItem *t = host::next_tag(&list)) {
        uintptr_t v = t->ti_Data;
        switch (t->ti_Tag) {
        case REQ_Type: in->request->type = static_cast<int>(v); break;
        case REQ_TitleText: in->request->title = text_of(v); break;
        case REQ_BodyText: in->request->body = text_of(v); break;
        case REQ_GadgetText: set_gadgets(*in->request, text_of(v)); break;
        case REQ_VarArgs: in->arguments = reinterpret_cast<const uintptr_t *>(v); break;
        case REQ_Image: in->request->image = static_cast<int>(v); break;
        case REQS_AllowEmpty: in->request->allow_empty = v != 0; break;
        case REQS_Buffer: in->buffer = reinterpret_cast<char *>(v); break;
        case REQS_MaxChars: in->request->max_chars = v; break;
        case REQS_ReturnConfirms: in->request->return_confirms = v != 0; break;
        case REQS_SelectText: in->request->select_text = v != 0; break;
        default: break;
        }
    }
}

int headless(requester_host::Request &r) {
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    host::StringAnswer a;
    if (!s.answers.empty()) {
        a = s.answers.front();
        // Each requester uses up one scripted answer, in order.
        s.answers.pop_front();
    }
    fprintf(stderr, "[%s] %s [%s]\n", r.title.c_str(), r.body.c_str(), r.text.c_str());
    // Recorded before the answer replaces r.text, so the record keeps the text the requester
    // opened with.
    s.recorded.push_back({r.title, r.body, r.text, a.answer});
    if (a.answer != 0)
        r.text = a.text;
    return a.answer;
}

uintptr_t open_request(Instance *in) {
    requester_host::Request r = *in->request;
    // Without arguments the body is not treated as a format, so a "%" in it stays as it is.
    if (in->arguments)
        r.body = intuition_host::format_text(r.body.c_str(), in->arguments);
    // Applies when REQ_GadgetText was not given; an empty text there already made one blank
    // gadget.
    if (r.gadgets.empty())
        set_gadgets(r, "OK");
    // strnlen stops at max_chars, so a buffer without a terminator in that range is not read
    // further.
    if (r.type == REQTYPE_STRING && in->buffer)
        r.text.assign(in->buffer, strnlen(in->buffer, r.max_chars));
    requester_host::Provider provider;
    {
        // The lock covers just the copy of the pointer. headless takes the same non-recursive lock
        // and would deadlock if it were still held.
        std::lock_guard<std::mutex> guard(state().lock);
        provider = state().provider;
    }
    int answer = provider ? provider(r) : headless(r);
    // With three gadgets the valid answers are 0 to 2, so 3 or -1 counts as 0, the rightmost
    // gadget.
    if (answer < 0 || answer >= static_cast<int>(r.gadgets.size()))
        answer = 0;
    if (answer != 0 && r.type == REQTYPE_STRING) {
        // Leaves before the buffer is touched, so a refused empty text reads as a cancel.
        if (!r.allow_empty && r.text.empty())
            return 0;
        if (in->buffer && r.max_chars > 0) {
            // The terminator may land at index max_chars, so the buffer needs max_chars + 1 bytes.
            // With max_chars 4, "hello" is stored as "hell" and a zero at index 4.
            size_t n = r.text.size() < r.max_chars ? r.text.size() : r.max_chars;
            memcpy(in->buffer, r.text.data(), n);
            in->buffer[n] = 0;
        }
    }
    return static_cast<uintptr_t>(answer);
}

uintptr_t dispatch(Hook *hook, APTR object, APTR message) {
    auto *cl = reinterpret_cast<IClass *>(hook);
    auto *o = static_cast<Object *>(object);
    auto *msg = static_cast<Msg>(message);
    IntuitionIFace *ii = intuition_host::iface();
    switch (msg->MethodID) {
    case OM_NEW: {
        auto *obj = reinterpret_cast<Object *>(ii->IDoSuperMethodA(cl, o, msg));
        if (!obj)
            return 0;
        auto *in = static_cast<Instance *>(INST_DATA(cl, obj));
        // The record must exist before apply, which writes through the pointer.
        in->request = new requester_host::Request();
        in->buffer = nullptr;
        in->arguments = nullptr;
        apply(in, reinterpret_cast<opSet *>(msg)->ops_AttrList);
        return reinterpret_cast<uintptr_t>(obj);
    }
    case OM_SET:
        apply(static_cast<Instance *>(INST_DATA(cl, o)), reinterpret_cast<opSet *>(msg)->ops_AttrList);
        return 1;
    case OM_DISPOSE:
        // Freed first, because the superclass releases the memory that holds the instance data.
        delete static_cast<Instance *>(INST_DATA(cl, o))->request;
        return ii->IDoSuperMethodA(cl, o, msg);
    case RM_OPENREQ:
        return open_request(static_cast<Instance *>(INST_DATA(cl, o)));
    default:
        return ii->IDoSuperMethodA(cl, o, msg);
    }
}

// Makes the class on the first open and reuses it afterwards. A failure leaves cl_Class null, so
// the next open tries again.
Library *open_hook(uint32) {
    std::lock_guard<std::mutex> guard(class_lock);
    if (!class_base.cl_Class) {
        IntuitionIFace *ii = intuition_host::iface();
        IClass *cl = ii->MakeClass("requester.class", "rootclass", nullptr, sizeof(Instance), 0);
        if (!cl)
            return nullptr;
        // Set before AddClass, so the class has its dispatcher by the time it is public.
        cl->cl_Dispatcher.h_Entry = dispatch;
        ii->AddClass(cl);
        class_base.cl_Class = cl;
    }
    return &class_base.cl_Lib;
}

struct Registration {
    Registration() {
        host::register_library({"requester.class", 53, &class_base.cl_Lib, nullptr, 0, open_hook,
                                nullptr, nullptr});
    }
} registration;

}  // namespace

namespace requester_host {

// A requester already on its way keeps the provider it copied; the change counts from the next
// one.
void set_provider(Provider provider) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().provider = provider;
}

}  // namespace requester_host

namespace host {

void script_string_answers(const std::vector<StringAnswer> &answers) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().answers.assign(answers.begin(), answers.end());
}

std::vector<StringRequestRecord> recorded_string_requests() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().recorded;
}

// Drops unused answers too, so that a leftover script cannot answer later requesters.
void clear_recorded_string_requests() {
    std::lock_guard<std::mutex> guard(state().lock);
    state().recorded.clear();
    state().answers.clear();
}

}  // namespace host
