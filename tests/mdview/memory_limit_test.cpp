// mdview under a memory limit set with setrlimit in the child: a document that
// does not fit is an error with a message and exit code 1, never a signal and
// never a page of a shorter document with exit code 0.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temproot.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer reserves more address space than any limit
#else
constexpr bool kSanitized = false;
#endif
#ifdef MD_EMULATED
constexpr bool kEmulated = true;  // so does qemu-user (128 MiB for its code buffer alone)
#else
constexpr bool kEmulated = false;
#endif

struct Limited {
    int code;  // exit code, -1 after a signal
    std::string err;
};

// Runs mdview with the address space limited to limit_mib in the child, for
// the page at the given top row.
Limited run_limited(const TempRoot &root, long limit_mib, const std::string &document,
                    const std::string &png, const char *top = "30000") {
    std::string err_path = root.path() + "/stderr";
    pid_t pid = fork();
    if (pid == 0) {
        rlimit limit = {rlim_t(limit_mib) << 20, rlim_t(limit_mib) << 20};
        setrlimit(RLIMIT_AS, &limit);
        alarm(60);  // a run that hangs ends with a signal
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        setenv("AMIGA_ROOT", root.path().c_str(), 1);
        unsetenv("DISPLAY");
        execl(MDVIEW_PATH, MDVIEW_PATH, "--png", png.c_str(), "--top", top, document.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Limited r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_path);
    r.err.assign(std::istreambuf_iterator<char>(err), {});
    return r;
}

// Whether the C++ runtime itself cannot start under the limit: even
// --version then ends in std::terminate, before main runs, as it does on
// 32-bit hosts where the runtime's first allocations fail.
bool runtime_fails_before_main(long limit_mib) {
    std::string command = "prlimit --as=" + std::to_string(limit_mib << 20) + " " MDVIEW_PATH
                          " --version 2>&1 >/dev/null";
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return false;
    std::string err;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        err += buf;
    int status = pclose(p);
    return status != 0 && err.find("terminate called without an active exception") != std::string::npos;
}

// About 5 MB of paragraphs, headings and links.
std::string large_document() {
    std::string paragraph;
    for (int i = 0; i < 12; i++)
        paragraph += "word **bold** *it* `code` [link](http://x.y/z) ";
    paragraph += "\n\n";
    std::string text;
    for (int i = 0; text.size() < 5000000; i++)
        text += i % 20 ? paragraph : "# Heading " + std::to_string(i) + "\n\n";
    return text;
}

TEST(MdviewMemoryLimit, ADocumentThatDoesNotFitIsAnErrorNeverAShorterPage) {
    if (kSanitized)
        GTEST_SKIP() << "address space limits do not apply to the sanitizer build";
    if (kEmulated)
        GTEST_SKIP() << "address space limits do not apply under an emulator";
    TempRoot root;
    std::string document = root.path() + "/large.md";
    std::ofstream(document) << large_document();
    std::string png = root.path() + "/page.png";
    int out_of_memory = 0, shown = 0;
    for (long mib = 40; mib <= 120; mib += 10) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        unlink(png.c_str());
        // A page near the end (of some 37,000 rows): the layout has to reach it.
        Limited r = run_limited(root, mib, document, png);
        ASSERT_TRUE(r.code == 0 || r.code == 1) << r.code << ": " << r.err;
        if (r.code == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(access(png.c_str(), F_OK), 0);
            shown++;
        } else {
            EXPECT_NE(r.err.find(": "), std::string::npos) << r.err;
            EXPECT_NE(access(png.c_str(), F_OK), 0) << "a picture was left behind";
            out_of_memory += r.err.find("out of memory") != std::string::npos;
        }
    }
    EXPECT_GT(out_of_memory, 0);  // the limits really cut the layout short
    EXPECT_GT(shown, 0);
}

// Start-up under every small limit: the libraries, the screen, the threads and
// the first layout either fit or fail with a message.
TEST(MdviewMemoryLimit, StartUpUnderAnyLimitEndsWithAMessageOrAPicture) {
    if (kSanitized)
        GTEST_SKIP() << "address space limits do not apply to the sanitizer build";
    TempRoot root;
    std::string document = root.path() + "/small.md";
    std::ofstream(document) << "# Title\n\nSome *text* and `code`.\n\n- an item\n";
    std::string png = root.path() + "/page.png";
    int shown = 0;
    for (long mib = 8; mib <= 48; mib++) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        unlink(png.c_str());
        Limited r = run_limited(root, mib, document, png, "0");
        if (r.code == 127 && r.err.find("error while loading shared libraries") != std::string::npos)
            continue;  // the host's loader, before any code of the program runs
        if (r.code == -1 && r.err == "terminate called without an active exception\n" &&
            runtime_fails_before_main(mib))
            continue;  // the C++ runtime's own start (seen on 32-bit hosts)
        ASSERT_TRUE(r.code == 0 || r.code == 1) << r.code << ": " << r.err;
        if (r.code == 1)
            EXPECT_NE(r.err.find(": "), std::string::npos) << r.err;
        shown += r.code == 0;
    }
    EXPECT_GT(shown, 0);
}

}  // namespace
