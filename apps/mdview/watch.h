// Watches the shown file for changes with inotify on its folder, so that an
// editor's save by rename is seen too. Bursts of events are coalesced into one
// call of the callback on the FLTK loop. Used by the window for reload.
#pragma once

#include <string>

class FileWatch {
public:
    using Callback = void (*)(void *data);

    FileWatch(Callback changed, void *data) : changed_(changed), data_(data) {}
    ~FileWatch() { stop(); }
    FileWatch(const FileWatch &) = delete;
    FileWatch &operator=(const FileWatch &) = delete;

    // Watches the host file from now on (replacing an earlier one); false when
    // the folder cannot be watched (the window works on without reload).
    bool watch(const std::string &host_path);
    void stop();

private:
    static void readable(int fd, void *self);
    static void settled(void *self);

    Callback changed_;
    void *data_;
    int fd_ = -1;
    std::string name_;  // the file's name in the watched folder
};
