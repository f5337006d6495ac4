// mdview as a user runs it: options, errors and the JSON dump.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "run_mdview.h"
#include "support/httpserver.h"
#include "support/temproot.h"

namespace {

// Runs mdview with an empty settings chain.
MdviewResult run_mdview(const std::string &args)
{
    // The root is removed on return, so only the exit code and the captured text outlive the call.
    // Tests that need settings or files inside the root pass their own to the longer form.
    TempRoot root;
    return run_mdview(root, args);
}

// Documents live in files_ for the whole test, while the short run_mdview makes a separate root
// for each run. That works because the document is passed by the path that write returned.
class DumpTest : public ::testing::Test {
protected:
    std::string write_doc(const std::string &name, const std::string &content)
    {
        return files_.write("T:" + name, content);
    }
    TempRoot files_;
};

TEST(MdviewOptions, HelpVersionAndBadArguments)
{
    MdviewResult help = run_mdview("--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: mdview"), std::string::npos);

    MdviewResult version = run_mdview("--version");
    EXPECT_EQ(version.code, 0);
    EXPECT_NE(version.out.find("mdview"), std::string::npos);

    // No x.md is created here, and a missing file would give code 1. Code 2 therefore shows that
    // the options are judged before the file is opened.
    struct Case {
        const char *args;
        const char *message;
    } cases[] = {
        {"--dump", "no FILE"},
        {"--bogus x.md", "unknown option"},
        {"--dump --width 0 x.md", "invalid width"},
        {"--dump --width abc x.md", "invalid width"},
        {"--dump --font-size 99 x.md", "invalid font size"},
        {"--dump a.md b.md", "only one FILE"},
    };
    for (const Case &c : cases) {
        MdviewResult r = run_mdview(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST(MdviewOptions, MissingFileIsAnError)
{
    MdviewResult r = run_mdview("--dump /nonexistent/file.md");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot open '/nonexistent/file.md': no such file"), std::string::npos) << r.err;
    // Nothing may reach standard output on failure, or a reader of the JSON would get a partial
    // document.
    EXPECT_TRUE(r.out.empty());
}

TEST_F(DumpTest, DocumentLaidOutAsJson)
{
    std::string path = write_doc("doc.md", "# Title\n\nSome *text* with a [link](https://example.com).\n");
    MdviewResult r = run_mdview("--dump --bitmap --width 600 '" + path + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    // parse throws on malformed JSON, so any stray text on standard output fails the test here.
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["width"], 600);
    EXPECT_EQ(j["mode"], "bitmap");
    EXPECT_GT(j["line_height"].get<int>(), 0);

    const auto &rows = j["rows"];
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0]["kind"], "text");
    EXPECT_EQ(rows[0]["heading_level"], 1);
    EXPECT_EQ(rows[0]["runs"][0]["text"], "Title");

    bool italic = false, link = false;
    for (const auto &row : rows)
        for (const auto &run : row["runs"]) {
            // The style is a set of bits and italic is bit 2, so it is masked rather than compared
            // and other bits may be set too. The emphasised word has to be a run of its own for
            // the text to be equal.
            if (run["text"] == "text" && (run["style"].get<int>() & 2))
                italic = true;
            if (run["text"] == "link" && run["link"] == "https://example.com")
                link = true;
        }
    EXPECT_TRUE(italic);
    EXPECT_TRUE(link);
}

TEST_F(DumpTest, LegacyTextIsConvertedAndWidthWraps)
{
    // Sixty words of five bytes each make 300 bytes. The byte E9 followed by a space is not valid
    // UTF-8, so the text can only be read as a legacy encoding.
    std::string word_list;
    for (int i = 0; i < 60; i++)
        word_list += "caf\xE9 ";
    std::string path = write_doc("legacy.md", word_list + "\r\n");
    MdviewResult wide = run_mdview("--dump --bitmap --width 2000 '" + path + "'");
    MdviewResult narrow = run_mdview("--dump --bitmap --width 300 '" + path + "'");
    ASSERT_EQ(wide.code, 0) << wide.err;
    ASSERT_EQ(narrow.code, 0) << narrow.err;
    nlohmann::json w = nlohmann::json::parse(wide.out);
    nlohmann::json n = nlohmann::json::parse(narrow.out);
    // The same text needs more rows at 300 pixels than at 2000, which shows that --width reaches
    // the layout.
    EXPECT_LT(w["rows"].size(), n["rows"].size());
    // Searches the raw output, not the parsed JSON, so the letter must be written as its two UTF-8
    // bytes and not as an escape.
    EXPECT_NE(wide.out.find("caf\xC3\xA9"), std::string::npos);  // Latin-1 e acute as UTF-8
}

}  // namespace

namespace {

// The dump comes from the class's own layout, so local pictures are placed as
// on the page; a FILE#anchor argument opens the file itself.
TEST_F(DumpTest, PicturesPlacedAndAnchorFormOpensTheFile)
{
    std::ifstream in(std::string(MD_FIXTURES) + "/pictures/rgb.png", std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    std::string png((std::istreambuf_iterator<char>(in)), {});
    // The picture is put in the same folder as the document, since the link names it without a
    // path.
    write_doc("rgb.png", png);
    std::string path = write_doc("pic.md", "# Head\n\n![dot](rgb.png)\n");
    // Both forms must open the same file: the second has to lose its #head before the file is
    // looked up.
    struct {
        std::string arg;
    } cases[] = {{"'" + path + "'"}, {"'" + path + "#head'"}};
    for (auto &c : cases) {
        MdviewResult r = run_mdview("--dump --bitmap --wait 0 " + c.arg);
        ASSERT_EQ(r.code, 0) << c.arg << r.err;
        nlohmann::json j = nlohmann::json::parse(r.out);
        ASSERT_EQ(j["images"].size(), 1u) << c.arg;
        EXPECT_EQ(j["images"][0]["width"], 2) << c.arg;
    }
    MdviewResult bad = run_mdview("--dump --wait -1 '" + path + "'");
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("invalid wait"), std::string::npos) << bad.err;
}

}  // namespace

namespace {

// A web picture is waited for, so the first run shows it (over HTTPS too, with
// the TLS library the program loads on first use); one that does not arrive
// within --wait shows its alternative text and the viewer still ends.
TEST_F(DumpTest, WebPictureOnTheFirstRunAndBoundedWait)
{
    std::ifstream in(std::string(MD_FIXTURES) + "/pictures/rgb.png", std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), {});
    // Content-Length is taken from the bytes just read, so the reply stays right if the fixture
    // picture changes.
    TestReply picture("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                      std::to_string(png.size()) + "\r\n\r\n" + png);
    TestPki pki;
    HttpServer arriving, silent;
    HttpServer secure(pki.cert_file(TestPki::GOOD), pki.key_file(TestPki::GOOD));
    arriving.set_reply(picture);
    secure.set_reply(picture);
    TestReply hang("");
    hang.hang = true;
    silent.set_reply(hang);
    // Points OpenSSL at the test authority and an empty folder, so the machine's own certificates
    // play no part in the secure case.
    std::string trust = "SSL_CERT_FILE='" + pki.ca_file() + "' SSL_CERT_DIR='" + pki.empty_dir() + "'";
    // The setting has to be in the root that mdview runs with, so the runs below pass files_ and
    // not a fresh root.
    files_.write("ENVARC:DataTypes/markdown.prefs", "WEBIMAGES=1\n");
    // The servers are held by reference and must outlive the table, which they do as locals
    // declared before it. The silent one gets a wait of one second to keep the test short.
    struct Case {
        const HttpServer &server;
        const char *wait;
        size_t images;
        std::string env;
    } const cases[] = {{arriving, "", 1, ""}, {silent, "--wait 1 ", 0, ""}, {secure, "", 1, trust}};
    for (const Case &c : cases) {
        // Each round writes web.md again with the address of its own server.
        std::string path = write_doc("web.md", "![web dot](" + c.server.url("/dot.png") + ")\n");
        MdviewResult r =
            run_mdview(files_, std::string("--dump --bitmap ") + c.wait + "'" + path + "'", MDVIEW_PATH, c.env);
        ASSERT_EQ(r.code, 0) << r.err;
        nlohmann::json j = nlohmann::json::parse(r.out);
        ASSERT_EQ(j["images"].size(), c.images) << c.server.url();
        bool alt_text = r.out.find("web dot") != std::string::npos;
        // Exactly one of the two may show: the picture, or its alternative text when the count is
        // 0.
        EXPECT_EQ(alt_text, c.images == 0) << c.server.url();
        // One connection means that the picture was asked for and not fetched twice. For the
        // silent server it also proves that the missing picture is due to the wait and not to a
        // request never made.
        EXPECT_EQ(c.server.connections(), 1) << c.server.url();
    }
}

}  // namespace
