// The assign table (volumes and assigns with their host folders) and the
// mapping of Amiga paths to host paths and back.
#include "dos/dos_internal.h"
#include "host/host.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef AMIGA_SYSTEM_TREE
// Used only when the build defines no path of its own. system_tree returns it without checking
// that the folder exists.
#define AMIGA_SYSTEM_TREE "/usr/share/markdown-datatype/System"
#endif

namespace fs = std::filesystem;

namespace {

// Entries are held by value in Table::assigns, so a pointer to one is good only while the table's
// lock is held and nothing is added or erased.
struct Assign {
    std::string name;  // canonical spelling, no colon
    std::string path;  // host folder, normalised, no trailing slash
    bool writable;     // created on first use
    // Set by host_path once it has gone through a writable assign's folders. It stays false for
    // the other assigns, which never get a folder made.
    bool made;         // known to exist
    // Empty means no check: host_path then makes the assign's folder without claiming anything
    // first.
    std::string guard; // a folder in the shared temporary folder that must be ours alone
    // Only keeps the refusal from being printed again; the claim itself is tried anew on each use.
    bool refused = false;
};

// The lock guards the vector and its entries. It is not recursive, so code that holds it must not
// call host_path, resolve, from_host_path or another function that takes it.
struct Table {
    std::mutex lock;
    std::vector<Assign> assigns;
};

// Writable assigns, created when first used.
const char *const kWritable[] = {"ENVARC", "ENV", "T", "CLIPS", "RAM"};

// The match is exact, unlike same_name: "env" is not found. Callers with a Location rely on
// resolve having stored the table's spelling of the volume.
bool is_writable_name(const std::string &name) {
    for (const char *w : kWritable)
        if (name == w)
            return true;
    return false;
}

bool same_name(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        // toupper is undefined for negative values, which a plain char above 0x7F can be, hence
        // the casts.
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::toupper(x) != std::toupper(y))
            return false;
    }
    return true;
}

// Works on the text alone, so links are not followed and the path need not exist: "/a/b/../c/"
// becomes "/a/c". The root keeps its slash. is_within depends on stored paths having no trailing
// slash.
std::string normalise(const std::string &path) {
    if (path.empty())
        return path;
    std::string p = fs::path(path).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// A variable that is set but empty counts as not set.
std::string env_or(const char *name, const std::string &fallback) {
    const char *v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// The user's home: HOME, else the password database's; "" when neither says.
std::string home() {
    const char *v = std::getenv("HOME");
    if (v && *v)
        return v;
    struct passwd pw, *found = nullptr;
    char buf[4096];
    // The call also returns 0 when the user has no entry, and only found tells that. pw_dir points
    // into buf, so it is copied into the returned string before buf goes away.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    return "";
}

// Why a folder may not hold this user's data: "" when it is a folder (not a
// link) of this user that nobody else may enter.
std::string not_private(const std::string &folder) {
    // lstat looks at a link itself, so a link to a folder fails the S_ISDIR test below instead of
    // being judged by its target.
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0)
        return std::string("cannot be made (") + std::strerror(errno) + ")";
    if (!S_ISDIR(st.st_mode))
        return "is not a folder";
    if (st.st_uid != getuid())
        return "belongs to another user";
    // 077 covers every group and other bit: mode 0700 passes, 0750 leaves 050 and is refused.
    if (st.st_mode & 077) {
        char text[64];
        std::snprintf(text, sizeof text, "is open to other users (mode %04o)", unsigned(st.st_mode & 07777));
        return text;
    }
    return "";
}

// The runtime folder of the session when it is really this user's alone.
std::string runtime_folder() {
    // A relative path, or a folder that not_private objects to, is treated as if the variable were
    // not set, and fill_defaults then takes the temporary folder.
    const char *v = std::getenv("XDG_RUNTIME_DIR");
    return v && *v && v[0] == '/' && not_private(v).empty() ? std::string(v) : std::string();
}

// Without a runtime folder or a home: a folder of this user in the shared
// temporary folder, made 0700 by one exclusive mkdir and used only while it
// stays private (as ssh-agent and tmux do).
std::string private_temp_folder() {
    // Only composes the name; claim_private makes the folder. User 1000 without TMPDIR gets
    // "/tmp/markdown-datatype-1000".
    std::string tmp = env_or("TMPDIR", "/tmp");
    return normalise(tmp) + "/markdown-datatype-" + std::to_string(getuid());
}

bool claim_private(const std::string &folder, std::string &why) {
    // EEXIST is no failure, since an earlier run may have left the folder. Whoever made it,
    // not_private then decides whether it may be used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::string("cannot be made (") + std::strerror(errno) + ")";
        return false;
    }
    why = not_private(folder);
    return why.empty();
}

std::string program_folder() {
    char buf[PATH_MAX];
    // readlink does not terminate its result, so one byte is kept back for the zero written below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "";
    buf[n] = 0;
    return fs::path(buf).parent_path().string();
}

// The system tree of an installed program (<prefix>/bin/program with
// <prefix>/share/markdown-datatype/System), else the build's.
std::string system_tree(const std::string &progdir) {
    if (!progdir.empty()) {
        // A program in /usr/bin gives "/usr/bin/../share/markdown-datatype/System", which
        // normalise folds to "/usr/share/markdown-datatype/System".
        std::string installed = normalise(progdir + "/../share/markdown-datatype/System");
        if (fs::is_directory(installed))
            return installed;
    }
    return AMIGA_SYSTEM_TREE;
}

// Builds the whole table from the environment and makes no folders. It runs while table() is still
// being set up, and from reset_assigns with the lock held, so nothing called here may use table()
// or the lock.
void fill_defaults(std::vector<Assign> &out) {
    out.clear();
    std::string progdir = program_folder();
    std::string sys = system_tree(progdir);
    std::string envarc, env, t, clips, ram, runtime_guard, home_guard;
    const char *root = std::getenv("AMIGA_ROOT");
    if (root && *root) {
        std::string r = root;
        // A root without a System folder still moves the writable assigns, while SYS and those
        // under it stay with the installed or built tree. Both guards stay empty in this branch.
        if (fs::is_directory(r + "/System"))
            sys = r + "/System";
        envarc = r + "/ENVARC";
        env = r + "/ENV";
        t = r + "/T";
        clips = r + "/Clips";
        ram = r + "/RAM";
    } else {
        std::string runtime = runtime_folder(), own = home();
        // The guard must be the temporary folder itself, because that is what claim_private makes
        // and checks. It is therefore taken before the subfolder is appended to runtime.
        if (runtime.empty())
            runtime_guard = runtime = private_temp_folder();
        runtime += "/markdown-datatype";
        // With no home the fallback is empty too, so config ends up empty only when neither the
        // variable nor a home gives a place.
        std::string config = env_or("XDG_CONFIG_HOME", own.empty() ? "" : own + "/.config");
        std::string cache = env_or("XDG_CACHE_HOME", own.empty() ? "" : own + "/.cache");
        if (config.empty() || cache.empty())
            home_guard = private_temp_folder();
        envarc = (config.empty() ? home_guard : config) + "/markdown-datatype/ENVARC";
        env = runtime + "/ENV";
        t = (cache.empty() ? home_guard : cache) + "/markdown-datatype/T";
        clips = runtime + "/Clips";
        ram = runtime + "/RAM";
    }
    // Order matters when two assigns share a folder, because from_host_path keeps the first.
    // Without a program folder PROGDIR equals SYS, and paths are then shown as SYS:.
    const std::pair<const char *, std::string> table[] = {
        {"SYS", sys},          {"FONTS", sys + "/Fonts"}, {"LIBS", sys + "/Libs"},
        {"LOCALE", sys + "/Locale"}, {"DEVS", sys + "/Devs"}, {"C", sys + "/C"},
        {"ENVARC", envarc},    {"ENV", env},              {"T", t},
        {"CLIPS", clips},      {"RAM", ram},              {"PROGDIR", progdir.empty() ? sys : progdir},
        {"HOST", "/"},
    };
    for (const auto &[name, path] : table) {
        bool writable = is_writable_name(name);
        bool in_home = std::strcmp(name, "ENVARC") == 0 || std::strcmp(name, "T") == 0;
        const std::string &guard = in_home ? home_guard : runtime_guard;
        out.push_back({name, normalise(path), writable, false, writable ? guard : std::string()});
    }
}

Table &table() {
    // Built once, on first use, even with several threads. It is never deleted, so it can still be
    // used while static objects are being destroyed.
    static Table *t = [] {
        auto *tab = new Table();
        fill_defaults(tab->assigns);
        return tab;
    }();
    return *t;
}

// The caller holds tab.lock and uses the result only under it. Case is ignored, and null means
// there is no such assign.
Assign *find_locked(Table &tab, const std::string &name) {
    for (auto &a : tab.assigns)
        if (same_name(a.name, name))
            return &a;
    return nullptr;
}

// Makes a writable assign's folder and the folders above it that are missing,
// each 0700.
void make_folders(const std::string &path) {
    // Starting at 1 skips the leading slash. "/a/b" makes "/a" at position 2 and "/a/b" at
    // position 4, the end. Results are ignored because most folders usually exist already, and an
    // existing one keeps its mode.
    for (size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/')
            continue;
        mkdir(path.substr(0, at).c_str(), 0700);
    }
}

// Applies rest to parts, which may already hold the current directory. An empty component goes up
// one level: "a//b" pushes a, removes it and pushes b, leaving only b. On failure parts may be
// left partly changed.
bool parse_parts(const std::string &rest, std::vector<std::string> &parts, int32 &err) {
    if (rest.empty())
        return true;
    std::vector<std::string> tokens;
    size_t start = 0;
    for (;;) {
        size_t slash = rest.find('/', start);
        tokens.push_back(rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    for (size_t i = 0; i < tokens.size(); i++) {
        const std::string &tok = tokens[i];
        if (tok.empty()) {
            // "/" splits into two empty tokens: the first goes up one level and the second is
            // ignored here, so it climbs once and not twice.
            if (i == tokens.size() - 1 && i > 0)
                continue;  // a trailing "/" is ignored
            if (parts.empty()) {
                err = ERROR_OBJECT_NOT_FOUND;  // would climb above the assign
                return false;
            }
            parts.pop_back();
        } else if (tok == "." || tok == ".." || tok.size() > 255) {
            // The host would read "." and ".." as steps of its own, which could leave the assign's
            // folder without the check for climbing above.
            err = ERROR_INVALID_COMPONENT_NAME;
            return false;
        } else {
            parts.push_back(tok);
        }
    }
    return true;
}

bool is_within(const std::string &path, const std::string &root) {
    if (root == "/")
        return true;
    // The character after the root must be a slash, or "/a/bc" would count as inside "/a/b". The
    // root "/" is handled above because it already ends in that slash.
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// Follows all links. The result is empty when the path, or a folder on the way to it, does not
// exist.
std::string real_path(const std::string &path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

}  // namespace

// ---- Resolution -----------------------------------------------------------------------

namespace dos_host {

// Returns "" for an unknown assign or a refused guard. The first use of a writable assign makes
// its folder, under the lock so that two threads don't do it at once. It does not check that the
// object exists or where links lead; inside_assign does.
std::string host_path(const Location &loc) {
    if (loc.nil)
        return "/dev/null";
    std::string root;
    {
        Table &tab = table();
        std::lock_guard<std::mutex> lock(tab.lock);
        Assign *a = find_locked(tab, loc.volume);
        if (!a)
            return "";
        if (a->writable && !a->made) {
            std::string why;
            // The claim must come before make_folders, which ignores errors and would carry on
            // inside a folder that belongs to someone else.
            if (!a->guard.empty() && !claim_private(a->guard, why)) {
                // Another user's folder could plant settings or read clips: unused.
                if (!a->refused)
                    std::fprintf(stderr, "dos: %s: is not used: %s %s\n", a->name.c_str(),
                                 a->guard.c_str(), why.c_str());
                a->refused = true;
                return "";
            }
            make_folders(a->path);
            a->made = true;
        }
        root = a->path;
    }
    std::string out = root;
    for (const auto &p : loc.parts) {
        // Keeps HOST, whose root is "/", from giving "//usr" for the part usr.
        if (out.empty() || out.back() != '/')
            out += '/';
        out += p;
    }
    return out;
}

std::string amiga_path(const Location &loc) {
    std::string out = loc.nil ? std::string("NIL") : loc.volume;
    out += ':';
    for (size_t i = 0; i < loc.parts.size(); i++) {
        if (i)
            out += '/';
        out += loc.parts[i];
    }
    return out;
}

std::vector<std::string> assign_names() {
    Table &tab = table();
    std::lock_guard<std::mutex> lock(tab.lock);
    std::vector<std::string> names;
    for (const auto &a : tab.assigns)
        names.push_back(a.name);
    return names;
}

Location working_folder() {
    Location loc;
    char buf[PATH_MAX];
    std::string cwd = getcwd(buf, sizeof buf) ? buf : "/";
    std::string amiga = host::from_host_path(cwd);
    size_t colon = amiga.find(':');
    loc.volume = amiga.substr(0, colon);
    int32 err = 0;
    // The error can be left unread: from_host_path returns a normalised path, with no empty, "."
    // or ".." components to reject or climb with.
    parse_parts(amiga.substr(colon + 1), loc.parts, err);
    return loc;
}

// Turns a path into a volume and parts without asking whether the object exists. "x" starts at the
// current directory, ":x" at the root of its volume, and "VOL:x" at a named assign. On failure out
// may be partly filled.
int32 resolve(const char *amiga_path, Location &out) {
    out = Location();
    if (!amiga_path)
        return ERROR_OBJECT_NOT_FOUND;
    std::string s(amiga_path);
    size_t colon = s.find(':');
    std::string rest;
    if (colon == std::string::npos || colon == 0) {
        BPTR cd = reinterpret_cast<Process *>(IExec->FindTask(nullptr))->pr_CurrentDir;
        DosLock *l = lock_of(cd, "current directory");
        // A process without a current directory lock works from the host's working folder.
        out = l ? l->loc : working_folder();
        if (colon == 0)
            out.parts.clear();
        rest = colon == 0 ? s.substr(1) : s;
    } else {
        std::string vol = s.substr(0, colon);
        rest = s.substr(colon + 1);
        if (same_name(vol, "NIL")) {
            out.nil = true;
            out.volume = "NIL";
            return 0;
        }
        Table &tab = table();
        std::lock_guard<std::mutex> lock(tab.lock);
        Assign *a = find_locked(tab, vol);
        if (!a)
            return ERROR_OBJECT_NOT_FOUND;
        // Stores the table's spelling, so "env:" gives ENV, which the exact comparison in
        // is_writable_name needs.
        out.volume = a->name;
    }
    // The first colon has been taken off already, so "SYS:a:b" is refused here.
    if (rest.find(':') != std::string::npos)
        return ERROR_INVALID_COMPONENT_NAME;
    int32 err = 0;
    if (!parse_parts(rest, out.parts, err))
        return err;
    return 0;
}

bool private_location(const Location &loc) { return !loc.nil && is_writable_name(loc.volume); }

// Tells whether the location still lies in its assign once links are followed, by comparing real
// paths. With folder_only just the containing folder is tested, so the entry may be missing or be
// a link; otherwise a missing object gives false.
bool inside_assign(const Location &loc, bool folder_only) {
    if (loc.nil)
        return true;
    std::string root;
    {
        // The root is copied in a block of its own because host_path below takes the same lock.
        Table &tab = table();
        std::lock_guard<std::mutex> lock(tab.lock);
        Assign *a = find_locked(tab, loc.volume);
        if (!a)
            return false;
        root = a->path;
    }
    std::string path = host_path(loc);  // makes a writable assign's folder first
    std::string real_root = real_path(root);
    if (path.empty() || real_root.empty())
        return false;
    if (folder_only) {
        if (loc.parts.empty())
            return false;  // the assign's own folder is not an entry inside it
        path = fs::path(path).parent_path().string();
    }
    std::string real = real_path(path);
    return !real.empty() && is_within(real, real_root);
}

}  // namespace dos_host

// ---- The host functions of host.h --------------------------------------------------------------

namespace host {

// Adds an assign or moves an existing one, which keeps its spelling and its writable flag; an
// empty host_path removes it.
void set_assign(const std::string &name, const std::string &host_path) {
    Table &tab = table();
    std::lock_guard<std::mutex> lock(tab.lock);
    Assign *a = find_locked(tab, name);
    if (host_path.empty()) {
        if (a)
            tab.assigns.erase(tab.assigns.begin() + (a - tab.assigns.data()));
        return;
    }
    // Made absolute now, so that a later change of the working folder does not move the assign.
    std::string path = normalise(fs::absolute(host_path).string());
    if (a) {
        a->path = path;
        // Makes host_path create the new folder of a writable assign on its next use.
        a->made = false;
        a->guard.clear();  // a folder given by name is the caller's choice
        a->refused = false;
    } else {
        tab.assigns.push_back({name, path, is_writable_name(name), false, std::string()});
    }
}

std::string assign_path(const std::string &name) {
    Table &tab = table();
    std::lock_guard<std::mutex> lock(tab.lock);
    Assign *a = find_locked(tab, name);
    return a ? a->path : std::string();
}

// Drops everything set_assign changed and reads the environment again. Folders count as not yet
// made, so guards are claimed anew.
void reset_assigns() {
    Table &tab = table();
    std::lock_guard<std::mutex> lock(tab.lock);
    fill_defaults(tab.assigns);
}

bool to_host_path(const std::string &amiga, std::string &out) {
    out.clear();
    // c_str() would end at an embedded zero byte, and a shorter path than the one given would be
    // resolved.
    if (amiga.find('\0') != std::string::npos)
        return false;
    dos_host::Location loc;
    if (dos_host::resolve(amiga.c_str(), loc) != 0)
        return false;
    out = dos_host::host_path(loc);
    return !out.empty();
}

namespace {

// The text with each word (between spaces, tabs and line feeds) replaced.
template <typename F>
std::string map_words(const std::string &text, F replace) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find_first_of(" \t\n", i);
        if (end == std::string::npos)
            end = text.size();
        // Two separators in a row pass an empty word, so replace must cope with one. The
        // separators themselves are copied unchanged, which keeps the layout of the text.
        out += replace(text.substr(i, end - i));
        if (end < text.size())
            out += text[end];
        i = end + 1;
    }
    return out;
}

}  // namespace

// "see HOST:etc/fstab now" becomes "see /etc/fstab now". A word that does not resolve stays as it
// is.
std::string with_host_paths(const std::string &text) {
    return map_words(text, [](const std::string &word) {
        std::string host;
        return word.compare(0, 5, "HOST:") == 0 && to_host_path(word, host) ? host : word;
    });
}

// Adds the host folder after each Amiga path. With SYS at /opt/System, "SYS:C/List," becomes
// "SYS:C/List (/opt/System/C),".
std::string with_host_folders(const std::string &text) {
    return map_words(text, [](const std::string &word) {
        // For an empty word, or one of nothing but these marks, npos + 1 wraps to 0; path is then
        // empty and the word is returned unchanged.
        size_t core = word.find_last_not_of(".,;") + 1;  // a sentence's end is no part of the path
        std::string path = word.substr(0, core), host;
        size_t colon = path.find(':');
        // Words without a volume name are left alone, since to_host_path would resolve any plain
        // word against the current directory.
        if (colon == std::string::npos || colon == 0 || !to_host_path(path, host))
            return word;
        if (path.compare(0, 5, "HOST:") == 0)
            return host + word.substr(core);
        // A bare "SYS:" already maps to a folder; otherwise the last component is cut off.
        std::string folder = path.back() == ':' ? host : host.substr(0, host.rfind('/'));
        return path + " (" + folder + ")" + word.substr(core);
    });
}

// The assign with the longest matching folder wins, so a file in SYS's Fonts folder is named
// FONTS: and not SYS:Fonts/. What no assign covers becomes HOST:. Links are not followed.
std::string from_host_path(const std::string &host) {
    std::string abs = host;
    if (abs.empty() || abs[0] != '/') {
        char buf[PATH_MAX];
        std::string cwd = getcwd(buf, sizeof buf) ? buf : "/";
        abs = cwd + "/" + abs;
    }
    abs = normalise(abs);
    std::string best_name = "HOST", best_root = "/";
    {
        Table &tab = table();
        std::lock_guard<std::mutex> lock(tab.lock);
        size_t best_len = 0;
        for (const auto &a : tab.assigns) {
            if (a.name == "HOST" || a.path.empty() || a.path == "/")
                continue;
            // The strict comparison keeps the earlier entry when two assigns have the same folder.
            if (is_within(abs, a.path) && a.path.size() > best_len) {
                best_len = a.path.size();
                best_name = a.name;
                best_root = a.path;
            }
        }
    }
    // The rest begins with a slash unless the root was "/", and the loop below removes it: a
    // leading slash after the colon would mean going up a level.
    std::string rest = abs.size() > best_root.size() ? abs.substr(best_root.size()) : std::string();
    while (!rest.empty() && rest[0] == '/')
        rest.erase(0, 1);
    return best_name + ":" + rest;
}

}  // namespace host
