// The picture fetcher against servers on 127.0.0.1: URL and response pieces,
// plain and TLS fetches, hostile responses, redirects, missing libraries, the
// time-out, the break signal and what a download process leaves behind.
#include "images/fetch.h"

#include "images/http.h"

#include "dos/dos.h"
#include "exec/exec.h"
#include "host/host.h"
#include "support/httpserver.h"
#include "support/temproot.h"
#include "text/strbuf.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#include <sys/wait.h>
#include <unistd.h>
// With the address sanitizer the leak checker is linked in too, so nothing_held_by_other_processes
// can fork and ask it.
#define MD_LEAK_CHECK 1
#else
// Without the sanitizer nothing_held_by_other_processes answers true without looking, and the
// download test then checks only results and process ends.
#define MD_LEAK_CHECK 0
#endif

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// 4 MiB. The accepted size includes the limit itself: a Content-Length of 4194304 passes and
// 4194305 is refused.
constexpr uint32 kLimit = 4194304;

// Each header passed in must bring its own line end. The last CRLF closes the block, so with no
// headers the result is the status line followed directly by the empty line.
std::string http_head(const std::string &status_line, const std::string &headers = "") {
    return status_line + "\r\n" + headers + "\r\n";
}

// The length is counted from the body, so it matches by construction. Cases that need a wrong
// length build their head by hand.
std::string ok_with_length(const std::string &body) {
    return http_head("HTTP/1.0 200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n") +
           body;
}

// ---- URL and response pieces ---------------------------------------------------------

struct UrlCase {
    std::string url;
    // Compared with the return value of http_parse_url. The fields below are checked only when
    // this is 1, so refused URLs carry zeros and empty strings.
    int ok;
    int tls;
    int port;
    const char *host;
    const char *path;
};

TEST(FetchPieces, UrlsSplitIntoHostPortAndEscapedPath) {
    // The two sides of the host length limit: 127 characters are accepted and 128 refused. host127
    // must outlive the table, which keeps a pointer into it.
    const std::string host127(127, 'h'), host128(128, 'h');
    // A fragment is dropped, and a query with no path gets a slash in front. Spaces, quotes, angle
    // brackets, control bytes and bytes from 0x7F up become %XX, but a percent sign stays, so %41
    // is not escaped twice. Port digits are read up to the first other character, so 99x gives 99,
    // while an empty port, 0 and 65536 are refused. A line break in the host is refused, which
    // keeps a URL from adding header lines to the request.
    const UrlCase cases[] = {
        {"http://example.com", 1, 0, 80, "example.com", "/"},
        {"HTTPS://Example.com/a.png", 1, 1, 443, "Example.com", "/a.png"},
        {"hTtP://h:8080/x", 1, 0, 8080, "h", "/x"},
        {"http://h:99x/p", 1, 0, 99, "h", "/p"},
        {"http://h?q=1&r=%41", 1, 0, 80, "h", "/?q=1&r=%41"},
        {"http://h#top", 1, 0, 80, "h", "/"},
        {"http://h/a b.png#frag", 1, 0, 80, "h", "/a%20b.png"},
        {"http://h/q\"<>'%", 1, 0, 80, "h", "/q%22%3C%3E'%"},
        {"http://h/\t\x7f\xc3\xa9", 1, 0, 80, "h", "/%09%7F%C3%A9"},
        {"http://" + host127 + "/", 1, 0, 80, host127.c_str(), "/"},
        {"http://" + host128 + "/", 0, 0, 0, "", ""},
        {"ftp://h/", 0, 0, 0, "", ""},
        {"http:/h/", 0, 0, 0, "", ""},
        {"http:///x", 0, 0, 0, "", ""},
        {"http://:80/", 0, 0, 0, "", ""},
        {"http://h:/x", 0, 0, 0, "", ""},
        {"http://h:0/", 0, 0, 0, "", ""},
        {"http://h:65536/", 0, 0, 0, "", ""},
        {"http://a b/", 0, 0, 0, "", ""},
        {"http://127.0.0.1\r\nX: y/", 0, 0, 0, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        FetchUrl u;
        StrBuf path;
        strbuf_init(&path);
        ASSERT_EQ(http_parse_url(c.url.c_str(), &u, &path), c.ok);
        if (c.ok) {
            EXPECT_EQ(u.tls, c.tls);
            EXPECT_EQ(u.port, c.port);
            EXPECT_STREQ(u.host, c.host);
            EXPECT_STREQ(strbuf_cstr(&path), c.path);
        }
        strbuf_free(&path);
    }
}

struct RedirectCase {
    int tls;
    int port;
    // The raw Location value, resolved against host h and the path /a/b/c.png for every case.
    const char *location;
    const char *expected;
};

TEST(FetchPieces, RedirectLocationsResolveAgainstTheCurrentRequest) {
    // A relative location replaces what follows the last slash of the current path, so d.png gives
    // /a/b/d.png and ?v=2 gives /a/b/?v=2. The port is written out even when it is 443. A location
    // starting with two slashes takes over only the scheme, not the port, and a full URL is copied
    // as it stands, capitals included.
    const RedirectCase cases[] = {
        {0, 8080, "d.png", "http://h:8080/a/b/d.png"},
        {0, 8080, "?v=2", "http://h:8080/a/b/?v=2"},
        {0, 8080, "/root.png", "http://h:8080/root.png"},
        {1, 443, "x", "https://h:443/a/b/x"},
        {0, 80, "//cdn/x.png", "http://cdn/x.png"},
        {1, 443, "//cdn/x.png", "https://cdn/x.png"},
        {0, 80, "HTTPS://other/y", "HTTPS://other/y"},
        {1, 443, "http://other:81/y", "http://other:81/y"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.location);
        // The fields are filled in by hand rather than parsed, so a mistake in http_parse_url
        // cannot show up here. The path is a separate argument because FetchUrl is used without
        // one.
        FetchUrl u = {};
        u.tls = static_cast<int16>(c.tls);
        u.port = c.port;
        std::strcpy(u.host, "h");
        StrBuf out;
        strbuf_init(&out);
        ASSERT_TRUE(http_redirect_url(&out, &u, "/a/b/c.png", c.location));
        EXPECT_STREQ(strbuf_cstr(&out), c.expected);
        strbuf_free(&out);
    }
}

TEST(FetchPieces, FindHeaderMatchesNamesAtLineStartsWithoutCase) {
    const std::string long_value(300, 'v');
    // The head holds near misses: Location inside the status line, Content-Length as the tail of a
    // longer name, and a space before the colon of Content-Type. None of them may match, since a
    // name must start its line and be followed at once by the colon.
    const std::string head = "HTTP/1.0 200 OK Location: status\r\n"
                             "X-Content-Length: 9\r\n"
                             "content-LENGTH: \t 42 \r\n"
                             "Content-Type :image/png\r\n"
                             "Empty:\r\n"
                             "Long: " + long_value + "\r\n"
                             "Bare: lf\nNext: one";
    // One byte more than the longest stored value, for the terminating zero.
    char value[FETCH_VALUE_MAX + 1];
    // Blanks before the value are skipped but those after it are kept and counted, so "42 " has
    // length 3.
    EXPECT_EQ(find_header(head.c_str(), "Content-Length", value), 3);
    EXPECT_STREQ(value, "42 ");
    EXPECT_EQ(find_header(head.c_str(), "Location", value), -1);
    EXPECT_EQ(find_header(head.c_str(), "Content-Type", value), -1);
    // An empty value returns 0 and a missing header -1. Callers have to keep the two apart.
    EXPECT_EQ(find_header(head.c_str(), "empty", value), 0);
    EXPECT_STREQ(value, "");
    // The result is the full length of the value even where the buffer holds less, so a caller can
    // detect a cut value by comparing the result with FETCH_VALUE_MAX.
    EXPECT_EQ(find_header(head.c_str(), "Long", value), 300);
    EXPECT_EQ(std::string(value), long_value.substr(0, FETCH_VALUE_MAX));
    // A bare line feed ends a value too, and the last line needs no line end at all.
    EXPECT_EQ(find_header(head.c_str(), "Bare", value), 2);
    EXPECT_EQ(find_header(head.c_str(), "Next", value), 3);
}

struct HeadCase {
    std::string head;
    // The verdict may change the status: an HTML page answered with 200 ends up as 415.
    int32 status;  // after the verdict
    // HTTP_LENGTH_NONE means that no usable length was given and the body may still be read.
    // HTTP_LENGTH_BAD means a malformed one and leads to refusal.
    int32 length;
    int verdict;
};

TEST(FetchPieces, ResponseHeadsAreJudged) {
    // The value is 301 characters long. It must be refused, because following a shortened location
    // would fetch some other address.
    const std::string long_location = "HTTP/1.0 302 Found\r\nLocation: /" + std::string(300, 'a');
    // A length too large for 32 bits is held at 0x7fffffff instead of wrapping round to a small
    // number, so the limit still catches it. Digits followed by junk, or a minus sign, make the
    // length bad. A status line that cannot be read gives status 0, and its HTTP must be in
    // capitals. A redirect needs a location that is not empty, and a location on a 404 is ignored.
    const HeadCase cases[] = {
        {"HTTP/1.0 200 OK\r\ncontent-length: 5", 200, 5, HEAD_BODY},
        {"HTTP/1.1 200 OK\r\nContent-Type: image/png", 200, HTTP_LENGTH_NONE, HEAD_BODY},
        {"HTTP/1.1 200 OK\r\nContent-Type: Text/HTML; charset=utf-8", 415, HTTP_LENGTH_NONE,
         HEAD_REFUSE},
        {"HTTP/1.0 200 OK\r\nContent-Length: 4194304", 200, 4194304, HEAD_BODY},
        {"HTTP/1.0 200 OK\r\nContent-Length: 4194305", 200, 4194305, HEAD_REFUSE},
        {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999", 200, 0x7fffffff, HEAD_REFUSE},
        {"HTTP/1.0 200 OK\r\nContent-Length: 12abc", 200, HTTP_LENGTH_BAD, HEAD_REFUSE},
        {"HTTP/1.0 200 OK\r\nContent-Length: -1", 200, HTTP_LENGTH_BAD, HEAD_REFUSE},
        {"HTTP/1.0 302 Found\r\nLocation: /x", 302, HTTP_LENGTH_NONE, HEAD_REDIRECT},
        {"HTTP/1.0 301 Moved\r\nLocation:", 301, HTTP_LENGTH_NONE, HEAD_REFUSE},
        {"HTTP/1.0 301 Moved", 301, HTTP_LENGTH_NONE, HEAD_REFUSE},
        {long_location, 302, HTTP_LENGTH_NONE, HEAD_REFUSE},
        {"HTTP/1.0 404 Not Found\r\nLocation: /x", 404, HTTP_LENGTH_NONE, HEAD_REFUSE},
        {"HTTP/1.0\r\nX: 200", 0, HTTP_LENGTH_NONE, HEAD_REFUSE},
        {"http/1.0 200 OK", 0, HTTP_LENGTH_NONE, HEAD_REFUSE},
        {"HTTP/1.0 OK 200", 0, HTTP_LENGTH_NONE, HEAD_REFUSE},
        // The coding decides the length; a coding other than chunked is refused.
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding:  Chunked \r\nContent-Length: 5", 200,
         HTTP_LENGTH_NONE, HEAD_BODY},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\nContent-Length: 5", 200, 5, HEAD_BODY},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked", 200, HTTP_LENGTH_NONE, HEAD_REFUSE},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunkedx", 200, HTTP_LENGTH_NONE, HEAD_REFUSE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.head);
        ResponseHead h;
        http_parse_head(c.head.c_str(), &h);
        EXPECT_EQ(h.content_length, c.length);
        // The verdict comes before the status check because http_head_verdict writes to the head
        // it is given.
        EXPECT_EQ(http_head_verdict(&h, kLimit), c.verdict);
        EXPECT_EQ(h.status, c.status);
    }
}

TEST(FetchPieces, BlankLineIsFoundOnlyWhole) {
    // The two empty lines start at offsets 2 and 8, and the text is 12 bytes long without its
    // terminating zero.
    const char text[] = "ab\r\n\r\ncd\r\n\r\n";
    EXPECT_EQ(http_find_blank_line(text, 0, 12), 2);
    // The search starts inside the first match and finds the second. The offset returned counts
    // from the start of the text, not from where the search began.
    EXPECT_EQ(http_find_blank_line(text, 3, 12), 8);
    // With only 5 bytes in hand the final line feed is still to come, so nothing is found yet. A
    // reader of a growing buffer has to search again from far enough back to catch a match split
    // between two reads.
    EXPECT_EQ(http_find_blank_line(text, 0, 5), -1);
    // Bare or mixed line feeds do not end a head, although the chunk decoder below accepts them.
    EXPECT_EQ(http_find_blank_line("a\n\n\r\n\n", 0, 6), -1);
}

struct ChunkCase {
    std::string body;     // as it arrives
    std::string decoded;  // the data, when the coding is whole
    int result;           // 1 complete, 0 incomplete, -1 broken
};

// Every case fed whole and in pieces of every size gives the same data and end.
TEST(FetchPieces, ChunkedBodiesAreDecodedInPiecesOfAnySize) {
    // The size line is two characters longer than HTTP_CHUNK_LINE_MAX, so it is refused although
    // the size and its data are well formed.
    const std::string big_extension = "1;" + std::string(HTTP_CHUNK_LINE_MAX, 'e') + "\r\na\r\n0\r\n\r\n";
    // Sizes are hexadecimal: A stands for ten bytes of data. The largest one accepted is FFFFFFF,
    // and 10000000, one more, is refused. The body is complete only after the empty line that
    // follows the last chunk and its trailers, and bytes after that are dropped without an error.
    const ChunkCase cases[] = {
        {"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", 1},
        {"A\r\n0123456789\r\n0\r\n\r\nafter the end", "0123456789", 1},
        {"3;name=value \r\nabc\r\n0 ; last\r\nX-Trailer: 1\r\nY: 2\r\n\r\n", "abc", 1},
        {"3\nabc\n0\n\n", "abc", 1},  // bare line feeds
        {"0003  \r\nabc\r\n00\r\n\r\n", "abc", 1},
        {"0\r\n\r\n", "", 1},
        {"5\r\nhel", "hel", 0},             // cut in the data
        {"5\r\nhello\r\n", "hello", 0},   // no last chunk
        {"5\r\nhello\r\n0\r\n", "hello", 0},  // no empty line after it
        {"", "", 0},
        {"\r\nabc", "", -1},                // no size
        {"x\r\n", "", -1},
        {"3 x\r\nabc", "", -1},             // junk after the size
        {"3\r\nabcd\r\n0\r\n\r\n", "abc", -1},  // data longer than its size
        {"3\r\nabc\rX", "abc", -1},
        {"10000000\r\n", "", -1},           // a chunk over the size limit
        {"FFFFFFF\r\nab", "ab", 0},         // the largest size
        {big_extension, "", -1},
        {"0\r\n" + std::string(HTTP_TRAILER_MAX + 1, 'T'), "", -1},
    };
    for (const ChunkCase &c : cases) {
        SCOPED_TRACE(c.body.substr(0, 40));
        // Sizes go up by one as far as 40 and then in steps of 997 (40, 1037, 2034), which keeps
        // the number of runs small for the long bodies. The bound is one more than the body so
        // that the empty body also gets a run.
        for (size_t piece = 1; piece <= c.body.size() + 1; piece += piece < 40 ? 1 : 997) {
            SCOPED_TRACE(piece);
            ChunkDecoder d;
            http_chunks_init(&d);
            std::string data;
            int result = 0;
            for (size_t at = 0; at < c.body.size() && result >= 0; at += piece) {
                // A copy, because the decoder works in place and must not change the table.
                std::string part = c.body.substr(at, piece);
                // The decoder moves the data to the front of the piece and returns how much there
                // is: "5\r\nhel" fed whole gives 3 and leaves hel at the front. Decoding state
                // such as a half-read size line stays in d between calls.
                int32 n = http_chunks_decode(&d, &part[0], (uint32)part.size());
                if (n < 0)
                    result = -1;
                else
                    data += part.substr(0, (size_t)n);
            }
            // Asked only after all input is used up, since running out of input is not an error to
            // the decoder itself.
            if (result == 0 && http_chunks_done(&d))
                result = 1;
            EXPECT_EQ(result, c.result);
            // Data is not compared for broken bodies because it depends on the piece size. For a
            // chunk of 3 holding abcd, single bytes deliver abc before the d breaks it, while the
            // whole body in one call delivers nothing.
            if (c.result >= 0)
                EXPECT_EQ(data, c.decoded);
        }
    }
}

// ---- Fetches ---------------------------------------------------------------------------

class FetchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki_ = new TestPki();
        // These variables replace the default certificate locations of the TLS library, so the
        // suite trusts its own CA and not those installed on the machine. They have to be set
        // before the first TLS fetch.
        setenv("SSL_CERT_FILE", pki_->ca_file().c_str(), 1);
        setenv("SSL_CERT_DIR", pki_->empty_dir().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }
    void SetUp() override {
        // Clears a CTRL-C still pending from an earlier test, which would otherwise end the first
        // fetch here as interrupted.
        IExec->SetSignal(0, SIGBREAKF_CTRL_C);
        ASSERT_TRUE(net_open());
    }
    void TearDown() override {
        // Every test has to leave the network open for this call. Those that close it themselves
        // open it again.
        net_close();
        IExec->SetSignal(0, SIGBREAKF_CTRL_C);
    }

    // Fetches to T:pic, the file that dest and part_left look at. The short time-out keeps a stuck
    // case from holding up the suite.
    int32 fetch(const std::string &url, uint32 limit = kLimit, int32 timeout = 2) {
        return http_fetch(url.c_str(), "T:pic", limit, SIGBREAKF_CTRL_C, timeout);
    }
    // Contents of the destination, or "<none>".
    std::string dest() const {
        // Read as binary so that the bytes compare exactly. A missing file must differ from an
        // empty one, because a fetch with an empty body succeeds and leaves an empty file.
        std::ifstream in(root_.host("T:pic"), std::ios::binary);
        if (!in)
            return "<none>";
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The temporary file of a fetch to T:pic. It must be gone after success and failure alike.
    bool part_left() const { return fs::exists(root_.host("T:pic.part")); }
    static std::string tls_url(const HttpServer &s, const std::string &host, const std::string &path) {
        return "https://" + host + ":" + std::to_string(s.port()) + path;
    }

    // A new one for each test, so no test sees a picture left by another.
    TempRoot root_;
    // Shared by the whole suite so that the certificates are set up once.
    static TestPki *pki_;
};

TestPki *FetchTest::pki_ = nullptr;

struct ResponseCase {
    const char *name;
    TestReply reply;
    uint32 limit;
    int32 result;
    std::string body;  // the destination afterwards when FETCH_OK
};

TEST_F(FetchTest, ResponsesAreAcceptedOrRefused) {
    // Larger than kLimit and sent without a length, so the limit has to take effect while the body
    // is being read.
    const std::string big(5 * 1024 * 1024, 'x');
    // Filled by fixed arithmetic instead of a random source, so that a failure can be repeated.
    std::string garbage(20000, 0);
    for (size_t i = 0; i < garbage.size(); i++)
        garbage[i] = static_cast<char>((i * 2654435761u) >> 13);
    // The text around the filler takes 24 bytes: 17 for the status line, 3 for the header name and
    // 4 for the two line ends. That makes the block exactly 16384 bytes, the largest accepted. The
    // refused case further down subtracts 23 and so is one byte longer.
    const std::string crlf_block = "HTTP/1.0 200 OK\r\nX: " + std::string(16384 - 24, 'f') + "\r\n\r\n";
    const std::string ok = "HTTP/1.0 200 OK\r\n\r\n";
    const std::string chunked = http_head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n");
    // A second string in a reply is sent over and over, which makes the endless cases. A body
    // without a length ends when the server closes, but one with a length must match it exactly:
    // too short and too long both fail. With chunked coding the Content-Length of 99 is ignored,
    // and a missing last chunk counts as a cut body.
    const ResponseCase cases[] = {
        {"no length, clean close", {ok + "body"}, kLimit, FETCH_OK, "body"},
        {"exact length", {ok_with_length("12345")}, kLimit, FETCH_OK, "12345"},
        {"empty body", {ok_with_length("")}, kLimit, FETCH_OK, ""},
        {"upper-case header name", {http_head("HTTP/1.0 200 OK", "CONTENT-LENGTH: 3\r\n") + "abc"},
         kLimit, FETCH_OK, "abc"},
        {"image type", {http_head("HTTP/1.1 200 OK", "Content-Type: image/png\r\n") + "png"}, kLimit,
         FETCH_OK, "png"},
        {"header block of 16384 bytes", {crlf_block + "z"}, kLimit, FETCH_OK, "z"},
        {"body at the limit", {ok + "0123456789"}, 10, FETCH_OK, "0123456789"},
        {"body over the limit", {ok + "0123456789a"}, 10, FETCH_FAILED, ""},
        {"length over the limit", {ok_with_length("0123456789a")}, 10, FETCH_FAILED, ""},
        {"5 MiB without length", {ok + big}, kLimit, FETCH_FAILED, ""},
        {"length over 4 MiB", {http_head("HTTP/1.0 200 OK", "Content-Length: 4194305\r\n")}, kLimit,
         FETCH_FAILED, ""},
        {"body shorter than length", {http_head("HTTP/1.0 200 OK", "Content-Length: 10\r\n") + "abc"},
         kLimit, FETCH_FAILED, ""},
        {"body longer than length", {http_head("HTTP/1.0 200 OK", "Content-Length: 2\r\n") + "abc"},
         kLimit, FETCH_FAILED, ""},
        {"bad length", {http_head("HTTP/1.0 200 OK", "Content-Length: 3x\r\n") + "abc"}, kLimit,
         FETCH_FAILED, ""},
        {"html with charset",
         {http_head("HTTP/1.0 200 OK", "Content-Type: text/html; charset=UTF-8\r\n") + "<p>"}, kLimit,
         FETCH_FAILED, ""},
        {"404", {http_head("HTTP/1.0 404 Not Found") + "gone"}, kLimit, FETCH_FAILED, ""},
        {"301 without location", {http_head("HTTP/1.0 301 Moved")}, kLimit, FETCH_FAILED, ""},
        {"status line without space", {"HTTP/1.0\r\n\r\nbody"}, kLimit, FETCH_FAILED, ""},
        {"no status line", {"\r\n\r\nbody"}, kLimit, FETCH_FAILED, ""},
        {"bare line feeds, closed", {"HTTP/1.0 200 OK\nContent-Length: 3\n\nabc"}, kLimit,
         FETCH_FAILED, ""},
        {"bare line feeds, endless", {"HTTP/1.0 200 OK\n", "X-Filler: aaaaaaaa\n"}, kLimit,
         FETCH_FAILED, ""},
        {"endless headers", {"HTTP/1.0 200 OK\r\n", "X-Filler: aaaaaaaa\r\n"}, kLimit, FETCH_FAILED,
         ""},
        {"header block of 16385 bytes", {"HTTP/1.0 200 OK\r\nX: " + std::string(16384 - 23, 'f') +
                                         "\r\n\r\nz"},
         kLimit, FETCH_FAILED, ""},
        {"binary garbage", {garbage}, kLimit, FETCH_FAILED, ""},
        {"chunked", {chunked + "4\r\nchun\r\n3;x\r\nked\r\n0\r\n\r\n"}, kLimit, FETCH_OK,
         "chunked"},
        {"chunked with a length", {http_head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n"
                                                            "Content-Length: 99\r\n") +
                                   "2\r\nab\r\n0\r\n\r\n"},
         kLimit, FETCH_OK, "ab"},
        {"chunked, cut before the last chunk", {chunked + "4\r\nchun\r\n"}, kLimit, FETCH_FAILED,
         ""},
        {"chunked, broken", {chunked + "4\r\nchunked\r\n0\r\n\r\n"}, kLimit, FETCH_FAILED, ""},
        {"chunked over the limit", {chunked + "B\r\n0123456789a\r\n0\r\n\r\n"}, 10, FETCH_FAILED,
         ""},
        {"gzip", {http_head("HTTP/1.1 200 OK", "Transfer-Encoding: gzip\r\n") + "\x1f\x8b"}, kLimit,
         FETCH_FAILED, ""},
        {"closed at once", {""}, kLimit, FETCH_FAILED, ""},
    };
    HttpServer server;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Written again before each case, so that a refused response can be seen to leave the
        // earlier picture alone.
        root_.write("T:pic", "old");
        server.set_reply(c.reply);
        // Counted just before the fetch, so that the comparison covers the fetch and nothing else.
        long live = host::live_allocations();
        EXPECT_EQ(fetch(server.url("/p.png"), c.limit), c.result);
        EXPECT_EQ(host::live_allocations(), live);
        EXPECT_EQ(dest(), c.result == FETCH_OK ? c.body : "old");
        EXPECT_FALSE(part_left());
    }
}

// A disk that cannot hold the body (a file size limit here) keeps the old
// picture and no temporary file.
TEST_F(FetchTest, FailedWriteKeepsTheOldFile) {
    HttpServer server;
    // Well over the 4096 bytes allowed below, so the write must fail part of the way through.
    server.set_reply({ok_with_length(std::string(20000, 'p'))});
    root_.write("T:pic", "old");
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered. The hard limit stays, which lets the process raise the soft
    // one again afterwards.
    small.rlim_cur = 4096;
    // Passing the limit raises SIGXFSZ, which by default ends the process. When it is ignored the
    // write fails with an error instead, as on a full disk.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int32 result = fetch(server.url("/p.png"));
    // Restored before any check, because the limit holds for every file this process writes,
    // including a test report.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, FETCH_FAILED);
    EXPECT_EQ(dest(), "old");
    EXPECT_FALSE(part_left());
}

TEST_F(FetchTest, AllocationFailuresFailCleanly) {
    HttpServer server;
    // The redirect comes first so that the allocations for resolving a location and sending a
    // second request are among those that fail.
    server.set_replies({{http_head("HTTP/1.0 302 Found", "Location: b.png\r\n")},
                        {ok_with_length("body")}});
    int failed = 0;
    int32 r = FETCH_FAILED;
    // The bound must stay above the number of allocations one fetch makes. If a fetch comes to
    // need more, the last run fails too and the bound has to grow.
    for (long n = 1; n <= 16; n++) {
        SCOPED_TRACE(n);
        root_.write("T:pic", "old");
        long live = host::live_allocations();
        host::fail_allocation_after(n);
        r = fetch(server.url("/a/a.png"));
        // Zero turns the failures off, before the checks do any work of their own.
        host::fail_allocation_after(0);
        EXPECT_EQ(host::live_allocations(), live);
        EXPECT_FALSE(part_left());
        if (r == FETCH_OK) {
            EXPECT_EQ(dest(), "body");
        } else {
            EXPECT_EQ(r, FETCH_FAILED);
            EXPECT_EQ(dest(), "old");
            failed++;
        }
    }
    // Every allocation of the fetch was made to fail once: the last runs succeed.
    EXPECT_GT(failed, 0);
    EXPECT_EQ(r, FETCH_OK);
}

TEST_F(FetchTest, RequestCarriesEscapedPathAndBareHost) {
    HttpServer server;
    server.set_reply({ok_with_length("x")});
    // The fragment must not reach the server, and the space and the quotes must arrive escaped.
    ASSERT_EQ(fetch(server.url("/dir/a b.png?x=\"1\"#frag")), FETCH_OK);
    ASSERT_EQ(fetch("http://127.0.0.1:" + std::to_string(server.port()) + "?q"), FETCH_OK);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The whole request is compared, so a change to the order or the text of its headers has to be
    // made here as well. The host is sent without its port, although the port is not 80.
    EXPECT_EQ(requests[0],
              "GET /dir/a%20b.png?x=%221%22 HTTP/1.0\r\n"
              "Host: 127.0.0.1\r\n"
              "User-Agent: markdown.datatype (AmigaOS)\r\n"
              "Accept: image/*, */*\r\n\r\n");
    EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "GET /?q HTTP/1.0");
}

TEST_F(FetchTest, RefusedBeforeConnecting) {
    HttpServer server;
    const std::string port = std::to_string(server.port());
    // The first four cases have a URL that is refused. The last two have a good URL but a
    // destination that cannot be written: a missing directory, and a name of 296 characters that
    // grows to 301 with .part added.
    struct Case {
        std::string url, dest;
    } cases[] = {
        {"ftp://127.0.0.1:" + port + "/x", "T:pic"},
        {"http://:" + port + "/x", "T:pic"},
        {"http://" + std::string(128, 'h') + ":" + port + "/", "T:pic"},
        {"http://127.0.0.1:0/x", "T:pic"},
        {server.url("/x"), "T:missing/pic"},
        {server.url("/x"), "T:" + std::string(294, 'd')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url + " -> " + c.dest);
        EXPECT_EQ(http_fetch(c.url.c_str(), c.dest.c_str(), kLimit, SIGBREAKF_CTRL_C, 2), FETCH_FAILED);
    }
    // No connection even for the two good URLs shows that the destination is tried before the
    // server is contacted.
    EXPECT_EQ(server.connections(), 0);
    EXPECT_TRUE(fs::is_empty(root_.host("T:")));
}

TEST_F(FetchTest, ClosedPortFails) {
    int port;
    {
        // The server takes a port and gives it up at the end of the block, which leaves a port
        // number that nothing listens on.
        HttpServer gone;
        port = gone.port();
    }
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(port) + "/x"), FETCH_FAILED);
    EXPECT_FALSE(part_left());
}

TEST_F(FetchTest, FiveRedirectsAreFollowedAndASixthFails) {
    HttpServer server;
    std::vector<TestReply> chain;
    // One location of each form: relative path, absolute path, file name, other host and query
    // alone. The fourth gets the server's port added in the loop, since it is not known until the
    // server runs.
    const char *locations[] = {"b/2.png", "/c/3.png", "4.png", "//127.0.0.1:" /* port below */, "?v=6"};
    for (int i = 0; i < 5; i++) {
        std::string loc = locations[i];
        if (i == 3)
            loc += std::to_string(server.port()) + "/d/5.png";
        chain.push_back({http_head("HTTP/1.0 302 Found", "Location: " + loc + "\r\n")});
    }
    chain.push_back({ok_with_length("end")});
    server.set_replies(chain);
    root_.write("T:pic", "old");
    ASSERT_EQ(fetch(server.url("/a/1.png")), FETCH_OK);
    EXPECT_EQ(dest(), "end");
    // Each path is resolved against the one before it, not against the first: 4.png becomes
    // /c/4.png because the previous request was for /c/3.png.
    const char *paths[] = {"/a/1.png", "/a/b/2.png", "/c/3.png", "/c/4.png", "/d/5.png", "/d/?v=6"};
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 6u);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(requests[i].substr(0, requests[i].find(' ', 4)), std::string("GET ") + paths[i]);

    // The same chain with one redirect more.
    HttpServer longer;
    // A single reply serves every request, so this chain has no end and only the request count can
    // stop it.
    longer.set_reply({http_head("HTTP/1.0 302 Found", "Location: again.png\r\n")});
    EXPECT_EQ(fetch(longer.url("/loop.png")), FETCH_FAILED);
    // The count includes the first request: one original and five redirects make six, and the
    // location in the sixth answer is not followed.
    EXPECT_EQ(longer.connections(), FETCH_MAX_REQUESTS);
    EXPECT_EQ(dest(), "end");
    EXPECT_FALSE(part_left());
}

TEST_F(FetchTest, HugeLocationFailsWithoutFollowing) {
    HttpServer server;
    // The head stays below 16384 bytes, so it is the length of the location that fails here and
    // not the size of the head.
    server.set_reply({http_head("HTTP/1.0 302 Found", "Location: /" + std::string(10000, 'L') + "\r\n")});
    EXPECT_EQ(fetch(server.url("/x")), FETCH_FAILED);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_FALSE(part_left());
}

TEST_F(FetchTest, RedirectsCrossBetweenPlainAndTls) {
    HttpServer tls(pki_->cert_file(TestPki::GOOD), pki_->key_file(TestPki::GOOD));
    HttpServer plain;
    // https -> scheme-relative (stays https) -> absolute http.
    tls.set_replies({{http_head("HTTP/1.0 301 Moved",
                                "Location: //localhost:" + std::to_string(tls.port()) + "/b\r\n")},
                     {http_head("HTTP/1.0 307 Moved", "Location: " + plain.url("/c") + "\r\n")}});
    plain.set_reply({ok_with_length("plain")});
    ASSERT_EQ(fetch(tls_url(tls, "localhost", "/a")), FETCH_OK);
    EXPECT_EQ(dest(), "plain");
    EXPECT_EQ(tls.requests().size(), 2u);
    EXPECT_EQ(plain.requests().size(), 1u);
}

struct TlsCase {
    const char *name;
    TestPki::Identity identity;
    const char *host;
    // When false the server accepts the connection but leaves the handshake unanswered, so the
    // fetch has to time out inside it.
    bool handshake;
    int32 result;
    // Null skips the check. An empty string means that the handshake must arrive without a server
    // name, as is right for an address, since that TLS extension carries host names only.
    const char *server_name;
};

TEST_F(FetchTest, TlsChecksTheCertificate) {
    const TlsCase cases[] = {
        {"by name", TestPki::GOOD, "localhost", true, FETCH_OK, "localhost"},
        {"by address", TestPki::GOOD, "127.0.0.1", true, FETCH_OK, ""},
        {"other host", TestPki::OTHER_HOST, "localhost", true, FETCH_FAILED, nullptr},
        {"unknown CA", TestPki::UNKNOWN_CA, "localhost", true, FETCH_FAILED, nullptr},
        {"unknown CA by address", TestPki::UNKNOWN_CA, "127.0.0.1", true, FETCH_FAILED, nullptr},
        {"silent server", TestPki::GOOD, "localhost", false, FETCH_FAILED, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One server for each case, because its certificate is fixed when it is constructed.
        HttpServer server(pki_->cert_file(c.identity), pki_->key_file(c.identity));
        TestReply reply{ok_with_length("secure")};
        reply.handshake = c.handshake;
        server.set_reply(reply);
        root_.write("T:pic", "old");
        // A scheme in capitals is https all the same.
        std::string url = tls_url(server, c.host, "/s.png");
        url.replace(0, 5, "HTTPS");
        // The shortest time-out used here, since the silent server makes the fetch wait it out.
        EXPECT_EQ(http_fetch(url.c_str(), "T:pic", kLimit, SIGBREAKF_CTRL_C, 1), c.result);
        EXPECT_EQ(dest(), c.result == FETCH_OK ? "secure" : "old");
        EXPECT_FALSE(part_left());
        if (c.server_name) {
            ASSERT_EQ(server.server_names().size(), 1u);
            EXPECT_EQ(server.server_names()[0], c.server_name);
        }
    }
}

TEST_F(FetchTest, MissingSocketLibraryMeansNoNetwork) {
    HttpServer server;
    // SetUp has already opened the library, so it must be closed first for the next net_open to
    // look for it again.
    net_close();
    host::set_library_absent("bsdsocket.library", true);
    EXPECT_FALSE(net_open());
    EXPECT_EQ(fetch(server.url("/x")), FETCH_NO_NETWORK);
    // The setting reaches beyond this test, so it is undone before the remaining checks.
    host::set_library_absent("bsdsocket.library", false);
    EXPECT_EQ(server.connections(), 0);
    EXPECT_FALSE(part_left());
    // A failed open can be repeated once the library is back. It also leaves the network open for
    // TearDown.
    EXPECT_TRUE(net_open());
}

// The TLS library is opened once a server answers, and tried once per session.
TEST_F(FetchTest, MissingTlsLibraryIsTriedOncePerSession) {
    HttpServer tls(pki_->cert_file(TestPki::GOOD), pki_->key_file(TestPki::GOOD));
    HttpServer plain;
    tls.set_reply({ok_with_length("tls")});
    plain.set_reply({ok_with_length("plain")});
    int closed_port;
    {
        HttpServer gone;
        closed_port = gone.port();
    }
    host::set_library_absent("amisslmaster.library", true);
    // Nothing answers on this port, so the fetch fails before it needs the TLS library. The result
    // is a plain failure and not FETCH_NO_TLS.
    EXPECT_EQ(fetch("https://127.0.0.1:" + std::to_string(closed_port) + "/x"), FETCH_FAILED);
    // This is the first attempt to open the library. Its failure is remembered until the network
    // is closed.
    EXPECT_EQ(fetch(tls_url(tls, "localhost", "/x")), FETCH_NO_TLS);
    EXPECT_FALSE(part_left());
    EXPECT_EQ(fetch(plain.url("/x")), FETCH_OK);
    host::set_library_absent("amisslmaster.library", false);
    // The library is available again, but the remembered failure still decides within the same
    // session.
    EXPECT_EQ(fetch(tls_url(tls, "localhost", "/x")), FETCH_NO_TLS);
    EXPECT_TRUE(tls.server_names().empty()) << "no handshake without the library";
    // Closing and opening the network starts a new session, which forgets the failure and lets the
    // library be tried again.
    net_close();
    ASSERT_TRUE(net_open());
    EXPECT_EQ(fetch(tls_url(tls, "localhost", "/x")), FETCH_OK);
    EXPECT_EQ(dest(), "tls");
}

TEST_F(FetchTest, SilentServerTimesOut) {
    HttpServer server;
    TestReply reply;
    // The connection stays open and silent, so the time-out is all that can end the wait.
    reply.hang = true;
    server.set_reply(reply);
    root_.write("T:pic", "old");
    EXPECT_EQ(fetch(server.url("/x"), kLimit, 1), FETCH_FAILED);
    EXPECT_EQ(dest(), "old");
    EXPECT_FALSE(part_left());
}

// Sends CTRL-C to a task after a number of ticks unless cancelled first: ends a
// fetch that nothing else would end.
struct Watchdog {
    Task *target;
    int32 ticks;
    // Atomic because two processes share the object. The test sets cancel and the watchdog sets
    // done.
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
};

// The Watchdog arrives through NP_UserData. Waiting one tick at a time lets a cancel take effect
// quickly instead of after the full count.
int32 watchdog_main(STRPTR, int32, APTR) {
    auto *w = static_cast<Watchdog *>(IExec->FindTask(nullptr)->tc_UserData);
    for (int32 i = 0; i < w->ticks && !w->cancel; i++)
        IDOS->Delay(1);
    if (!w->cancel)
        IExec->Signal(w->target, SIGBREAKF_CTRL_C);
    // The last use of the object. Once this is seen, the test may let it go out of scope.
    w->done = true;
    return 0;
}

TEST_F(FetchTest, TricklingServerIsEndedByTheDeadline) {
    struct Case {
        const char *name;
        bool tls;
        const char *first;  // then one byte every 200 ms, for ever
    };
    const Case cases[] = {
        {"head never ends", false, "HTTP/1.0 200 OK\r\n"},
        {"body never ends", false, "HTTP/1.0 200 OK\r\n\r\n"},
        {"tls body never ends", true, "HTTP/1.0 200 OK\r\n\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Held by pointer because the TLS server and the plain one are built by different
        // constructors.
        std::unique_ptr<HttpServer> server =
            c.tls ? std::make_unique<HttpServer>(pki_->cert_file(TestPki::GOOD),
                                                 pki_->key_file(TestPki::GOOD))
                  : std::make_unique<HttpServer>();
        TestReply reply{c.first, "x"};
        // A byte every 200 ms keeps each single wait short, so the time-out for silence does not
        // come into play.
        reply.trickle_ms = 200;
        server->set_reply(reply);
        root_.write("T:pic", "old");
        std::string url = c.tls ? tls_url(*server, "localhost", "/x") : server->url("/x");
        // Every wait is far shorter than its time-out: only the deadline ends
        // this fetch as failed (the watchdog would end it as interrupted).
        Watchdog dog;
        dog.target = IExec->FindTask(nullptr);
        dog.ticks = 5 * TICKS_PER_SECOND;
        ASSERT_NE(IDOS->CreateNewProcTags(NP_Entry, watchdog_main, NP_Name, "fetch watchdog",
                                          NP_UserData, &dog, TAG_END),
                  nullptr);
        // The last two arguments are the time-out for one wait, 5, and the deadline for the whole
        // fetch, 1.
        EXPECT_EQ(http_fetch_within(url.c_str(), "T:pic", kLimit, SIGBREAKF_CTRL_C, 5, 1),
                  FETCH_FAILED);
        dog.cancel = true;
        for (int i = 0; i < 500 && !dog.done; i++)
            IDOS->Delay(1);
        // A fatal check would end the test here. Otherwise the loop goes on only when the watchdog
        // no longer uses dog, which lives on this stack.
        ASSERT_TRUE(dog.done);
        // The watchdog may have signalled just before it saw the cancel. A CTRL-C left pending
        // would interrupt the fetch of the next case.
        IExec->SetSignal(0, SIGBREAKF_CTRL_C);
        EXPECT_EQ(dest(), "old");
        EXPECT_FALSE(part_left());
        EXPECT_EQ(server->connections(), 1);
    }
}

// Sends CTRL-C to a task once the server has the request.
struct Breaker {
    Task *target;
    const HttpServer *server;
    std::atomic<bool> done{false};
};

int32 breaker_main(STRPTR, int32, APTR) {
    auto *b = static_cast<Breaker *>(IExec->FindTask(nullptr)->tc_UserData);
    // Waiting for the request makes the signal arrive while the fetch is waiting for the answer.
    // After 500 ticks it is sent all the same, so the fetch does not depend on the request being
    // seen.
    for (int i = 0; i < 500 && b->server->requests().empty(); i++)
        IDOS->Delay(1);
    IExec->Signal(b->target, SIGBREAKF_CTRL_C);
    b->done = true;
    return 0;
}

TEST_F(FetchTest, BreakSignalFromAnotherProcessEndsTheWait) {
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        std::unique_ptr<HttpServer> server =
            tls ? std::make_unique<HttpServer>(pki_->cert_file(TestPki::GOOD),
                                               pki_->key_file(TestPki::GOOD))
                : std::make_unique<HttpServer>();
        // The head lacks its empty line, so the fetch has received something and is waiting for
        // more when the signal comes.
        TestReply reply{"HTTP/1.0 200 OK\r\n"};
        reply.hang = true;
        server->set_reply(reply);
        Breaker b;
        b.target = IExec->FindTask(nullptr);
        b.server = server.get();
        ASSERT_NE(IDOS->CreateNewProcTags(NP_Entry, breaker_main, NP_Name, "fetch breaker",
                                          NP_UserData, &b, TAG_END),
                  nullptr);
        // The time-out is far away: only the signal can end this fetch as interrupted.
        std::string url = tls ? tls_url(*server, "localhost", "/x") : server->url("/x");
        EXPECT_EQ(http_fetch(url.c_str(), "T:pic", kLimit, SIGBREAKF_CTRL_C, 10), FETCH_INTERRUPTED);
        EXPECT_FALSE(part_left());
        EXPECT_EQ(dest(), "<none>");
        // The breaker still writes to b after sending the signal, so b must not go out of scope
        // before done is set.
        for (int i = 0; i < 500 && !b.done; i++)
            IDOS->Delay(1);
        ASSERT_TRUE(b.done);
    }
}

// ---- Download processes ----------------------------------------------------------------

struct DownloadRun {
    std::string url;
    // Stays at -1 when the network cannot be opened, so that this shows up as a failed run.
    int32 result = -1;
    std::atomic<bool> fetched{false};
    std::atomic<bool> ended{false};
};

// A download process as the image store runs one: the network for a fetch,
// then, before its end, a wait for CTRL-F. While it waits it has given back
// everything it owns, as it must before a program that disposes of its viewer
// ends under it.
int32 download_run_main(STRPTR, int32, APTR) {
    auto *run = static_cast<DownloadRun *>(IExec->FindTask(nullptr)->tc_UserData);
    if (net_open())
        run->result = http_fetch(run->url.c_str(), "T:pic", kLimit, SIGBREAKF_CTRL_C, 5);
    net_close();
    // Set after net_close, so a caller who sees it can read the result and knows that the network
    // has been given back.
    run->fetched = true;
    // Keeps the process alive with nothing left to do, which is the state the leak check has to
    // look at.
    IExec->Wait(SIGBREAKF_CTRL_F);
    run->ended = true;
    return 0;
}

// Whether the memory of every process but the caller's is freed or reachable
// from the caller: a forked child has only the calling thread, so whatever
// the others hold only in their own stacks or thread storage shows as leaked.
bool nothing_held_by_other_processes() {
#if MD_LEAK_CHECK
    // The check runs in a child so that the test process keeps all its threads.
    pid_t child = fork();
    if (child == 0)
        _exit(__lsan_do_recoverable_leak_check() ? 1 : 0);
    // A fork that fails or a child that does not exit normally counts as a leak, so a check that
    // did not run cannot pass.
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
#else
    return true;
#endif
}

TEST_F(FetchTest, DownloadProcessesGiveBackTheirTlsState) {
    constexpr int kRuns = 8;
    // The processes keep pointers into this array, so each must have ended before the test
    // returns.
    DownloadRun runs[kRuns];
    Process *procs[kRuns] = {};
    {
        HttpServer tls(pki_->cert_file(TestPki::GOOD), pki_->key_file(TestPki::GOOD));
        tls.set_reply({ok_with_length("tls")});
        for (int i = 0; i < kRuns; i++) {
            // Even runs connect by name and odd ones by address, so both ways of checking the
            // certificate leave their state behind.
            runs[i].url = tls_url(tls, i % 2 ? "127.0.0.1" : "localhost", "/x");
            procs[i] = IDOS->CreateNewProcTags(NP_Entry, download_run_main, NP_Name,
                                               "fetch download", NP_UserData, &runs[i], TAG_END);
            ASSERT_NE(procs[i], nullptr);
            // The runs fetch one after another, but each finished process stays in its wait, so
            // all eight are alive together at the leak check.
            for (int w = 0; w < 1000 && !runs[i].fetched; w++)
                IDOS->Delay(1);
            ASSERT_TRUE(runs[i].fetched);
            EXPECT_EQ(runs[i].result, FETCH_OK);
        }
    }  // the server's threads have ended
    // Must come before the CTRL-F signals: a process that has already ended could have its memory
    // freed by its exit, which would hide what it still held while waiting.
    EXPECT_TRUE(nothing_held_by_other_processes());
    for (int i = 0; i < kRuns; i++) {
        // The process pointer is still good here because its process cannot end before it gets
        // this signal.
        IExec->Signal(&procs[i]->pr_Task, SIGBREAKF_CTRL_F);
        for (int w = 0; w < 500 && !runs[i].ended; w++)
            IDOS->Delay(1);
        ASSERT_TRUE(runs[i].ended);
    }
}

}  // namespace
