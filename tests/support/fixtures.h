// Test helpers for the data tests work on: the bytes of a file (by host path
// or by Amiga path), whether one exists, the files under tests/fixtures/
// (pictures, Markdown documents that read better as files than as strings),
// and long strings made by repeating a piece.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "host/host.h"

// The bytes of a host file; when_missing when it cannot be opened.
inline std::string read_file(const std::string &path, const std::string &when_missing = "") {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return when_missing;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of the file an Amiga path names; fails the test when the path
// has no host file.
inline std::string read_amiga_file(const std::string &amiga_path) {
    std::string host_path;
    EXPECT_TRUE(host::to_host_path(amiga_path, host_path)) << amiga_path;
    return read_file(host_path);
}

inline bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The bytes of a file under tests/fixtures/; fails the test when it cannot be read.
inline std::string fixture_file(const std::string &relative_path) {
    std::string path = std::string(MD_FIXTURES) + "/" + relative_path;
    EXPECT_TRUE(file_exists(path)) << "missing fixture " << relative_path;
    return read_file(path);
}

// The Amiga path of a picture under tests/fixtures/pictures/.
inline std::string picture_fixture(const std::string &name) {
    return host::from_host_path(std::string(MD_FIXTURES) + "/pictures/" + name);
}

// s, n times.
inline std::string repeat(const std::string &s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; i++)
        out += s;
    return out;
}
