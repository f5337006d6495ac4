// HTTP pieces of the picture fetcher, pure functions on text: splitting URLs,
// resolving redirect locations, reading and judging a response head. Called by
// the fetch (images/fetch.cpp), the tests and the fuzz target; no I/O here.
#pragma once

#include "exec/types.h"

struct StrBuf;

constexpr uint32 FETCH_HOST_MAX = 127;    // bytes of a host name
constexpr uint32 FETCH_HEAD_MAX = 16384;  // bytes of a response header block, with its blank line
constexpr uint32 FETCH_VALUE_MAX = 255;   // bytes of a header value that find_header keeps

// Scheme, host and port of a URL.
struct FetchUrl {
    int16 tls;                      // https
    int32 port;                     // 1 to 65535; 443 or 80 when the URL names none
    char host[FETCH_HOST_MAX + 1];
};

// Splits url into its parts and the request path that goes on the GET line:
// "/" first unless the path starts with one, the fragment dropped, bytes 0 to
// 32, 127 to 255, '"', '<' and '>' as "%XX". Answers 0 for another scheme, an
// empty or too long host, a host with a control, space or non-ASCII byte, a
// port outside 1 to 65535, or no memory.
int http_parse_url(const char *url, FetchUrl *out, StrBuf *path);

// The URL a redirect location leads to from the request url/path: absolute
// locations as they are, "//" ones with the current scheme, others after
// "scheme://host:port" and, unless they start with "/", the directory of path.
// Answers 0 when memory runs out.
int http_redirect_url(StrBuf *out, const FetchUrl *url, const char *path, const char *location);

// Looks for the header name (without regard to case, followed directly by
// ":") on the lines after the first of head. The value, spaces and tabs after
// the colon skipped, up to the line's end and cut to FETCH_VALUE_MAX bytes,
// goes to value (FETCH_VALUE_MAX + 1 bytes). Answers the value's whole length,
// or -1 when the header is not there (value empty).
int32 find_header(const char *head, const char *name, char *value);

// Offset of the first "\r\n\r\n" in buffer between from and fill, or -1.
int32 http_find_blank_line(const char *buffer, uint32 from, uint32 fill);

// Content-Length values that are no length.
constexpr int32 HTTP_LENGTH_NONE = -1;  // no Content-Length header
constexpr int32 HTTP_LENGTH_BAD = -2;   // a Content-Length that is no decimal number

// What the fetcher reads from a response header block.
struct ResponseHead {
    int32 status;          // number after the status line's first space; 0 when none
    int32 content_length;  // bytes, or HTTP_LENGTH_NONE / HTTP_LENGTH_BAD
    int32 location_length; // whole length of Location, -1 when absent
    int16 has_content_type;
    char location[FETCH_VALUE_MAX + 1];
    char content_type[FETCH_VALUE_MAX + 1];
};

// Parses a header block cut before its blank line and terminated.
void http_parse_head(const char *head, ResponseHead *out);

// What to do with a parsed response.
enum {
    HEAD_BODY = 0,      // a 200 response whose body is to be read
    HEAD_REDIRECT = 1,  // a 3xx response with a usable Location
    HEAD_REFUSE = 2,    // any other status; an HTML 200 (status becomes 415); a body over
                        // the limit or with a bad length; a Location over FETCH_VALUE_MAX
};
int http_head_verdict(ResponseHead *head, uint32 size_limit);
