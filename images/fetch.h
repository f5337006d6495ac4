// The picture fetcher: one http or https URL into one file, for the image
// store's download process: requests, redirects and the body into a temporary
// file, over the connections of images/connection.h and the HTTP pieces of
// images/http.h. The network state is class-wide and belongs to the one
// download process that runs at a time: it calls net_open when it starts,
// http_fetch per picture and net_close when it ends.
#pragma once

#include "exec/types.h"
#include "images/connection.h"

// Results of http_fetch.
enum {
    FETCH_OK = 0,           // the body is in the destination file
    FETCH_NO_NETWORK = 1,   // the socket library is not open
    FETCH_NO_TLS = 2,       // an https URL, but no TLS library or client context
    FETCH_FAILED = 3,       // bad URL, lookup, connection, time-out, deadline, TLS, status,
                            // HTML body, size limit, file error, too many redirects
    FETCH_INTERRUPTED = 4,  // the break signal ended the fetch
};

constexpr uint32 FETCH_PATH_MAX = 300;   // destination path plus ".part" and its terminator
constexpr int FETCH_MAX_REQUESTS = 6;    // requests per fetch: the first and five redirects
// Seconds a whole fetch may take, redirects included: a server that trickles
// a byte now and then keeps every single wait short, but not the fetch.
constexpr int32 FETCH_DEADLINE = 60;

// Fetches url into the file dest (at most 295 bytes), through dest".part",
// which replaces dest only after a complete response. The body may have at
// most size_limit bytes. Every network wait ends after timeout seconds (0:
// none) or when a signal of break_mask arrives; the whole fetch ends after
// FETCH_DEADLINE seconds. A failure leaves dest as it was and no ".part" file
// behind.
int32 http_fetch(const char *url, const char *dest, uint32 size_limit, uint32 break_mask,
                 int32 timeout);
// The same with the overall deadline in seconds (0: none).
int32 http_fetch_within(const char *url, const char *dest, uint32 size_limit, uint32 break_mask,
                        int32 timeout, int32 deadline);
