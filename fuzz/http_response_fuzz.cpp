// Response head parsing on arbitrary bytes, fed in pieces as the fetcher
// receives them: the blank-line search, the status line and headers, the
// verdict, and for redirects the next URL and its request path.
#include "images/http.h"
#include "text/strbuf.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the size of the pieces (1 to 256 bytes).
    size_t piece = static_cast<size_t>(data[0]) + 1;
    data++;
    size--;

    static char buffer[FETCH_HEAD_MAX + 1];
    uint32 fill = 0;
    int32 at = -1;
    while (size > 0 && at < 0 && fill < FETCH_HEAD_MAX) {
        size_t n = size < piece ? size : piece;
        if (n > FETCH_HEAD_MAX - fill)
            n = FETCH_HEAD_MAX - fill;
        std::memcpy(buffer + fill, data, n);
        data += n;
        size -= n;
        uint32 from = fill >= 3 ? fill - 3 : 0;
        fill += static_cast<uint32>(n);
        buffer[fill] = 0;
        at = http_find_blank_line(buffer, from, fill);
    }
    if (at < 0)
        return 0;
    buffer[at] = 0;

    ResponseHead head;
    http_parse_head(buffer, &head);
    if (http_head_verdict(&head, 4194304) != HEAD_REDIRECT)
        return 0;

    FetchUrl current = {};
    current.tls = 1;
    current.port = 8443;
    std::strcpy(current.host, "pictures.example");
    StrBuf next, path;
    strbuf_init(&next);
    strbuf_init(&path);
    if (http_redirect_url(&next, &current, "/a/b/c.png", head.location)) {
        FetchUrl url;
        http_parse_url(strbuf_cstr(&next), &url, &path);
    }
    strbuf_free(&next);
    strbuf_free(&path);
    return 0;
}
