// The hovered link's target: the object's answer made into a text.
#include "status.h"

#include <cstdio>
#include <cstdlib>

#include "dos/dos.h"
#include "host/host.h"
#include "viewer/class.h"

namespace {

struct Answer {
    // Must stay the first member: take_answer casts the hook's address back to the whole Answer.
    Hook hook;
    uint32_t kind;
    std::string text;
};

uintptr_t take_answer(Hook *hook, APTR text, APTR kind) {
    auto *a = reinterpret_cast<Answer *>(hook);
    a->kind = *static_cast<uint32 *>(kind);
    // Copied into the string, so that hover can use the text after the method has returned.
    a->text = static_cast<const char *>(text);
    return 1;
}

// Test control: with MDVIEW_STATUS_LOG set to a host file, each text the
// status line shows ("" when it is cleared) is added there as a line.
void log_status(const std::string &text) {
    const char *path = std::getenv("MDVIEW_STATUS_LOG");
    if (!path || !*path)
        return;
    if (FILE *out = std::fopen(path, "a")) {
        std::fprintf(out, "%s\n", text.c_str());
        std::fclose(out);
    }
}

}  // namespace

std::string link_status_text(uint32_t kind, const std::string &text) {
    std::string host;
    switch (kind) {
    case MDLINK_WEB:
        return text;
    case MDLINK_FILE:
        // A path with no host form is shown as the object gave it.
        return host::to_host_path(text, host) ? host : text;
    case MDLINK_PROGRAM:
        return std::string("program: ") + (host::to_host_path(text, host) ? host : text);
    case MDLINK_HERE:
        // "^3" becomes "footnote 3"; a lone "^" has nothing after it and is shown unchanged.
        if (text.size() > 1 && text[0] == '^')
            return "footnote " + text.substr(1);
        if (text.size() > 1 && text[0] == '[')
            return "back to the footnote's reference";
        return text;
    default:
        return "";
    }
}

bool LinkStatus::hover(Session &s, int x, int y) {
    if (!s.object)
        return clear();
    Answer a = {{{nullptr, nullptr}, take_answer, nullptr, nullptr}, 0, ""};
    // Hands over the number of the link shown last, and the hook that receives kind and text
    // during the call.
    mdmLinkAt msg = {MDM_LINKAT, nullptr, x, y, link_, &a.hook};
    uint32_t link = uint32_t(IDataTypes->DoDTMethodA(s.object, &s.window, nullptr, reinterpret_cast<Msg>(&msg)));
    // An unchanged number ends the work here, whatever the answer holds; the text on show stays.
    if (link == link_)
        return false;
    link_ = link;
    return show(link ? link_status_text(a.kind, a.text) : "");
}

bool LinkStatus::clear() {
    // Forgetting the number makes the next hover over the same link count as new and bring its
    // text back.
    link_ = 0;
    return show("");
}

bool LinkStatus::show(const std::string &text) {
    // Compares texts, not links: moving between two links with the same target reports no change
    // and logs nothing.
    if (text == text_)
        return false;
    text_ = text;
    log_status(text_);
    return true;
}
