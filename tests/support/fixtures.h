// Test helper: the bytes of a file under tests/fixtures/ (pictures, Markdown
// documents that read better as files than as strings). Fails the test when
// the file cannot be read.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

inline std::string fixture_file(const std::string &relative_path) {
    std::ifstream in(std::string(MD_FIXTURES) + "/" + relative_path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << relative_path;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
