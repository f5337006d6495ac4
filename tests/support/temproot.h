// Test helper: points every writable assign (ENV:, ENVARC:, T:, CLIPS:, RAM:) at
// a fresh temporary folder for the life of the object, then restores the table
// and removes the folder.
#pragma once

#include <string>

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    // Host folder holding ENV/, ENVARC/, T/, Clips/, RAM/.
    const std::string &path() const { return root_; }
    // Host path of an Amiga path inside the relocated table ("ENV:x" -> <root>/ENV/x).
    std::string host(const std::string &amiga_path) const;
    // Writes a file (creating its folders) at an Amiga path; answers its host path.
    std::string write(const std::string &amiga_path, const std::string &content) const;

private:
    std::string root_;
};
