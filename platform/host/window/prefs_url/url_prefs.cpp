// SYS:Prefs/URL on the desktop: there the desktop, not this system, chooses
// the web browser and the e-mail program, so this window says where, and
// which programs are chosen now (asked of xdg-mime, when it is installed).
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>

#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The desktop entry of the default handler of a URL scheme, "" when unknown.
std::string default_handler(const char *scheme) {
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    std::string type = std::string("x-scheme-handler/") + scheme;
    char *argv[] = {const_cast<char *>("xdg-mime"), const_cast<char *>("query"),
                    const_cast<char *>("default"), type.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xdg-mime", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0 && out.size() < 1024)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (rc == 0)
        waitpid(pid, nullptr, 0);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string shown(const std::string &handler) { return handler.empty() ? "(not set)" : handler; }

void close_window(Fl_Widget *w, void *) { w->window()->hide(); }

}  // namespace

int main(int argc, char **argv) {
    std::string text =
        "Web and e-mail links open in the programs the desktop has chosen as its\n"
        "default web browser and default e-mail program.\n\n"
        "Choose them in the desktop's settings (Default Applications), or with\n"
        "  xdg-settings set default-web-browser PROGRAM.desktop\n"
        "  xdg-mime default PROGRAM.desktop x-scheme-handler/mailto\n\n"
        "Web browser now: " + shown(default_handler("https")) + "\n" +
        "E-mail program now: " + shown(default_handler("mailto"));
    Fl_Window window(560, 240, "URL preferences");
    Fl_Box box(10, 10, 540, 180);
    box.label(text.c_str());
    box.align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP);
    Fl_Button ok(460, 200, 90, 28, "OK");
    ok.callback(close_window);
    window.end();
    window.show(argc > 0 ? 1 : 0, argv);
    return Fl::run();
}
