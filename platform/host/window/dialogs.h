// Requesters of a program whose FLTK loop runs on its main thread (mdview):
// while a MainThreadDialogs lives, easy requesters and requester.class string
// requesters from any process are shown as dialogs on that thread. Never
// included by the system's folders.
#pragma once

namespace host {

class MainThreadDialogs {
public:
    // Installs the providers; call on the thread that runs Fl::run.
    MainThreadDialogs();
    // Answers requesters still waiting with their last gadget (cancel) and
    // goes back to the headless providers.
    ~MainThreadDialogs();
    MainThreadDialogs(const MainThreadDialogs &) = delete;
    MainThreadDialogs &operator=(const MainThreadDialogs &) = delete;
};

}  // namespace host
