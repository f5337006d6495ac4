// The picture fetcher: one http or https URL into one file, for the image
// store's download process. HTTP/1.0 over bsdsocket.library, HTTPS through the
// TLS library of amisslmaster.library. The network state (socket library, TLS
// library and client context) is class-wide and belongs to the one download
// process that runs at a time: it calls net_open when it starts, http_fetch
// per picture and net_close when it ends.
#pragma once

#include "exec/types.h"

struct StrBuf;

// Results of http_fetch.
enum {
    FETCH_OK = 0,           // the body is in the destination file
    FETCH_NO_NETWORK = 1,   // the socket library is not open
    FETCH_NO_TLS = 2,       // an https URL, but no TLS library or client context
    FETCH_FAILED = 3,       // bad URL, lookup, connection, time-out, TLS, status, HTML body,
                            // size limit, file error, too many redirects
    FETCH_INTERRUPTED = 4,  // the break signal ended the fetch
};

#define FETCH_PATH_MAX 300       // destination path plus ".part" and its terminator
#define FETCH_HOST_MAX 127       // bytes of a host name
#define FETCH_HEAD_MAX 16384     // bytes of a response header block, with its blank line
#define FETCH_VALUE_MAX 255      // bytes of a header value that find_header keeps
#define FETCH_MAX_REQUESTS 6     // requests per fetch: the first and five redirects

// Fetches url into the file dest (at most 295 bytes), through dest".part",
// which replaces dest only after a complete response. The body may have at
// most size_limit bytes. Every network wait ends after timeout seconds (0:
// none) or when a signal of break_mask arrives. A failure leaves dest as it
// was and no ".part" file behind.
int32 http_fetch(const char *url, const char *dest, uint32 size_limit, uint32 break_mask,
                 int32 timeout);

// Opens the socket library for the calling process unless it is open; answers
// whether it is available.
int net_open();
// Frees the TLS context, closes the TLS and master libraries, then the socket
// library. The next https URL after net_open tries the TLS library again.
void net_close();

// ---- Pieces of the fetcher, exported for tests and the fuzz target -----------------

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

#define HTTP_LENGTH_NONE -1  // no Content-Length header
#define HTTP_LENGTH_BAD -2   // a Content-Length that is no decimal number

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
