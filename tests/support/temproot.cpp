// TempRoot: the writable assigns in a fresh temporary folder for one test.
#include "support/temproot.h"

#include "host/host.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Assign name and folder name. Both the constructor and the destructor walk this table, so saved
// paths match their assigns by position.
const std::pair<const char *, const char *> kAssigns[] = {
    {"ENV", "ENV"}, {"ENVARC", "ENVARC"}, {"T", "T"}, {"CLIPS", "Clips"}, {"RAM", "RAM"}};

// Previous folders of the assigns, restored by the destructor. TempRoots nest.
std::vector<std::vector<std::string>> &saved() {
    static std::vector<std::vector<std::string>> s;
    return s;
}

}  // namespace

TempRoot::TempRoot() {
    std::string tmpl = (fs::temp_directory_path() / "md-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("TempRoot: mkdtemp failed");
    root_ = buf.data();
    std::vector<std::string> old;
    for (const auto &[name, folder] : kAssigns) {
        // The old path must be read before set_assign replaces it.
        old.push_back(host::assign_path(name));
        fs::create_directories(root_ + "/" + folder);
        host::set_assign(name, root_ + "/" + folder);
    }
    saved().push_back(old);
}

TempRoot::~TempRoot() {
    // Takes the newest entry, so nested objects must be destroyed in the reverse order of their
    // construction, or assigns would get another object's paths.
    std::vector<std::string> old = saved().back();
    saved().pop_back();
    size_t i = 0;
    for (const auto &[name, folder] : kAssigns)
        host::set_assign(name, old[i++]);
    // Removal comes after the assigns point elsewhere again, and errors are ignored rather than
    // thrown from a destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::string TempRoot::host(const std::string &amiga_path) const {
    std::string out;
    host::to_host_path(amiga_path, out);
    return out;
}

std::string TempRoot::write(const std::string &amiga_path, const std::string &content) const {
    std::string path = host(amiga_path);
    // An empty host path is returned as it is, and no file is written.
    if (path.empty())
        return path;
    // Lets a test name a file in a subfolder that does not exist yet; an existing file is
    // overwritten.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return path;
}
