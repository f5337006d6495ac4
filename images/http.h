// HTTP pieces of the picture fetcher, pure functions on text: splitting URLs,
// resolving redirect locations, reading and judging a response head, decoding
// a chunked body. Called by the fetch (images/fetch.cpp), the tests and the
// fuzz targets; no I/O here.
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

// Transfer codings of a response body (Transfer-Encoding).
enum {
    HTTP_TRANSFER_IDENTITY = 0,  // none: the body as it is
    HTTP_TRANSFER_CHUNKED = 1,   // "chunked" alone: de-chunked on arrival
    HTTP_TRANSFER_OTHER = 2,     // any other coding (gzip, ...), which the fetcher refuses
};

// What the fetcher reads from a response header block.
struct ResponseHead {
    int32 status;          // number after the status line's first space; 0 when none
    int32 content_length;  // bytes, or HTTP_LENGTH_NONE / HTTP_LENGTH_BAD; NONE when chunked
    int16 transfer;        // HTTP_TRANSFER_*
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
                        // the limit, with a bad length or a coding other than chunked; a
                        // Location over FETCH_VALUE_MAX
};
int http_head_verdict(ResponseHead *head, uint32 size_limit);

// ---- Chunked bodies ----

constexpr uint32 HTTP_CHUNK_SIZE_MAX = 0x0FFFFFFF;  // bytes of one chunk, far over any body limit
constexpr uint32 HTTP_CHUNK_LINE_MAX = 4096;  // bytes of a size's digits, of its extension
constexpr uint32 HTTP_TRAILER_MAX = 16384;    // bytes of the trailer after the last chunk

// The state of a chunked body between the pieces it arrives in.
struct ChunkDecoder {
    uint8 step;        // where in the coding the next byte falls (http.cpp)
    uint32 remaining;  // data bytes left in the current chunk; the size while it is read
    uint32 count;      // digits of the size, bytes of the extension or of the trailer
};

void http_chunks_init(ChunkDecoder *d);
// Decodes the next n bytes of the body in place: the data they carry is moved
// to the start of data. Answers its length, or -1 once the coding is broken
// (a size line without hex digits, a size, its digits, an extension or the
// trailer over the limits above, data not followed by its line end).
// Bytes after the last chunk's trailer are dropped.
int32 http_chunks_decode(ChunkDecoder *d, char *data, uint32 n);
// Whether the last chunk and its trailer have arrived whole.
bool http_chunks_done(const ChunkDecoder *d);
