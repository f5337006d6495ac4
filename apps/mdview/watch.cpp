// inotify on the file's folder; events naming the file restart a short timer
// whose end reports one change.
#include "watch.h"

#include <FL/Fl.H>

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>

namespace {

// An editor's save is a write, or a new file renamed over the old one: the
// events of one save arrive within this time.
const double SETTLE_SECONDS = 0.1;
// Changes of the content, never the close after an open for writing: dos opens
// an old file read-write, so every read of the document (ours, or another
// viewer's) would end in one.
const uint32_t EVENTS = IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_ATTRIB;

std::string folder_of(const std::string &path, std::string &name) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        name = path;
        return ".";
    }
    name = path.substr(slash + 1);
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool FileWatch::watch(const std::string &host_path) {
    stop();
    std::string folder = folder_of(host_path, name_);
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        return false;
    if (inotify_add_watch(fd_, folder.c_str(), EVENTS) < 0) {
        stop();
        return false;
    }
    Fl::add_fd(fd_, FL_READ, readable, this);
    return true;
}

void FileWatch::stop() {
    Fl::remove_timeout(settled, this);
    if (fd_ < 0)
        return;
    Fl::remove_fd(fd_);
    close(fd_);
    fd_ = -1;
}

void FileWatch::readable(int fd, void *data) {
    auto *self = static_cast<FileWatch *>(data);
    alignas(inotify_event) char buf[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    bool ours = false;
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        for (char *p = buf; p < buf + n;) {
            auto *e = reinterpret_cast<inotify_event *>(p);
            if (e->len && self->name_ == e->name)
                ours = true;
            p += sizeof(inotify_event) + e->len;
        }
    }
    if (ours) {
        Fl::remove_timeout(settled, self);
        Fl::add_timeout(SETTLE_SECONDS, settled, self);
    }
}

void FileWatch::settled(void *data) {
    auto *self = static_cast<FileWatch *>(data);
    self->changed_(self->data_);
}
