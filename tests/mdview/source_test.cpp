// What mdview refuses to open, and the encodings it reads: special files named
// before any byte is read, FIFOs named by the document or the settings, files longer than a document can hold, UTF-16 with
// a byte-order mark shown as the UTF-8 text would be.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "run_mdview.h"
#include "support/temproot.h"

namespace {

TEST(MdviewSource, SpecialFilesAreRefusedBeforeReading) {
    TempRoot root;
    std::string fifo = root.path() + "/pipe.md";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string socket_path = root.path() + "/sock.md";
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // A FIFO with a writer that never writes would hang a reader for ever.
    const std::string files[] = {fifo, socket_path, "/dev/zero", "/dev/null"};
    for (const std::string &f : files)
        for (const char *mode : {"--dump", "--png out.png"}) {
            MdviewResult r = run_mdview(root, std::string(mode) + " '" + f + "'");
            EXPECT_EQ(r.code, 1) << f;
            EXPECT_NE(r.err.find("'" + f + "': not a regular file"), std::string::npos) << f << ": " << r.err;
        }
    close(s);
}

TEST(MdviewSource, FifosNamedByTheDocumentOrTheSettingsAreRefused) {
    TempRoot root;
    std::string fifo = root.path() + "/pfifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing and never written: a reader would wait for ever.
    int writer = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    const std::string prefs = "ENV:DataTypes/markdown.prefs";
    struct Case {
        const char *name;
        std::string document, settings;
    } const cases[] = {
        {"picture beside the document", "![f](pfifo)\n", ""},
        {"picture from standard input", "![f](HOST:dev/stdin)\n", ""},
        {"settings file", "text\n", "<fifo>"},
        {"fonts", "text `code`\n", "TTF=1\nFONT=HOST:" + fifo.substr(1) + "\nMONOFONT=HOST:" + fifo.substr(1) + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string doc = root.path() + "/doc.md";
        std::ofstream(doc) << "# Title\n\n" << c.document;
        unlink(root.host(prefs).c_str());
        if (c.settings == "<fifo>") {
            root.write(prefs, "");
            unlink(root.host(prefs).c_str());
            ASSERT_EQ(mkfifo(root.host(prefs).c_str(), 0600), 0);
        } else if (!c.settings.empty()) {
            root.write(prefs, c.settings);
        }
        // timeout ends a run that hangs (exit 124).
        MdviewResult r = run_mdview(root, "--png '" + root.path() + "/out.png' --wait 0 '" + doc + "' < '" +
                                              fifo + "'",
                                    MDVIEW_PATH, "timeout 20");
        EXPECT_EQ(r.code, 0) << r.err;
    }
    close(writer);
}

TEST(MdviewSource, FileLongerThanADocumentIsTooLargeWithItsSize) {
    TempRoot root;
    std::string big = root.path() + "/big.md";
    FILE *f = fopen(big.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Sparse: nothing of it is written or read.
    ASSERT_EQ(ftruncate(fileno(f), 3LL << 30), 0);
    fclose(f);
    MdviewResult r = run_mdview(root, "--dump '" + big + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("too large (3221225472 bytes"), std::string::npos) << r.err;
}

TEST(MdviewSource, Utf16WithItsMarkReadsAsUtf8) {
    TempRoot root;
    const std::string text = "# T\xC3\xADtulo \xF0\x9F\x98\x80\r\n\nPlain *words*.\r\n";
    // The same text in both byte orders, with the carriage returns.
    std::string be = "\xFE\xFF", le = "\xFF\xFE";
    const char *p = text.data(), *end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        uint32_t code;
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        code = n == 1 ? c : c & (0x7F >> n);
        for (int i = 1; i < n; i++)
            code = code << 6 | (p[i] & 0x3F);
        p += n;
        auto unit = [&](uint32_t u) {
            be += char(u >> 8), be += char(u & 0xFF);
            le += char(u & 0xFF), le += char(u >> 8);
        };
        if (code >= 0x10000)
            unit(0xD800 + ((code - 0x10000) >> 10)), unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        else
            unit(code);
    }
    MdviewResult want = run_mdview(root, "--dump '" + root.write("T:utf8.md", text) + "'");
    ASSERT_EQ(want.code, 0) << want.err;
    EXPECT_NE(want.out.find("T\xC3\xADtulo"), std::string::npos);
    for (const std::string &content : {be, le}) {
        MdviewResult r = run_mdview(root, "--dump '" + root.write("T:utf16.md", content) + "'");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, want.out);
    }
}

}  // namespace
