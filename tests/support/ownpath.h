// Test helper: the programs a test lets the code find. OwnPath gives the test
// process a PATH of one folder of its own, nothing of the host's behind it;
// own_child_environment does the same, with HOME and no desktop variables, for
// a program the test starts (mdview, Sorvanet). Used by the link, device and
// window tests, so that no test reaches the user's browser or mailer.
#pragma once

#include <string>

class OwnPath {
public:
    // PATH becomes exactly this folder, created when missing.
    explicit OwnPath(const std::string &folder);
    ~OwnPath();
    OwnPath(const OwnPath &) = delete;
    OwnPath &operator=(const OwnPath &) = delete;

    const std::string &dir() const { return dir_; }
    // Writes an executable shell script into the folder; answers its path.
    std::string script(const std::string &name, const std::string &body) const;

private:
    std::string dir_, old_;
    bool had_old_;
};

// For a forked child before exec: HOME is root/home, PATH is root/bin (both
// created), and the host's desktop settings (XDG folders, session bus, BROWSER)
// are unset.
void own_child_environment(const std::string &root);
