// One fetch: requests of the URL and its redirects, the response head
// judged, the body (de-chunked when it comes in chunks) into the temporary
// file, which then replaces the destination.
#include "images/fetch.h"

#include "dos/dos.h"
#include "exec/exec.h"
#include "images/http.h"
#include "text/strbuf.h"

#include <cstring>

namespace {

// What one request came to: a fetch result, or a redirect to follow.
constexpr int32 REQUEST_REDIRECT = 100;

struct FetchRun {
    StrBuf url;       // current URL
    StrBuf path;      // its request path
    StrBuf location;  // the next URL after a redirect
    char part[FETCH_PATH_MAX];
    BPTR file;
    int part_exists;
    char *buffer;
    Connection conn;
    uint32 size_limit;
    uint32 written;
    int chunked;          // the body comes in chunks, decoded on arrival
    ChunkDecoder chunks;
};

// The fetch result of a connection call that did not succeed.
int32 failure_of(NetResult r) { return r == NET_BREAK ? FETCH_INTERRUPTED : FETCH_FAILED; }

// Frees what one request holds: buffer, connection, file. Answers whether
// the file closed cleanly.
int release_request(FetchRun *run) {
    if (run->buffer) {
        IExec->FreeVec(run->buffer);
        run->buffer = nullptr;
    }
    conn_close(&run->conn);
    int ok = 1;
    if (run->file) {
        ok = IDOS->Close(run->file) != 0;
        run->file = ZERO;
    }
    return ok;
}

// Body bytes into the temporary file, within the size limit.
int store_body(FetchRun *run, const char *data, uint32 n) {
    if (n > run->size_limit - run->written)
        return 0;
    if (IDOS->Write(run->file, data, static_cast<int32>(n)) != static_cast<int32>(n))
        return 0;
    run->written += n;
    return 1;
}

// Received body bytes, de-chunked when the response is chunked, into the
// temporary file.
int take_body(FetchRun *run, char *data, uint32 n) {
    if (run->chunked) {
        int32 decoded = http_chunks_decode(&run->chunks, data, n);
        if (decoded < 0)
            return 0;
        n = static_cast<uint32>(decoded);
    }
    return n == 0 || store_body(run, data, n);
}

// A failure while the response is received: interrupted when the break
// signal ended a wait or is pending now.
int32 receive_failure(FetchRun *run, NetResult end) {
    if (end == NET_BREAK || (IExec->SetSignal(0, 0) & run->conn.break_mask))
        return FETCH_INTERRUPTED;
    return FETCH_FAILED;
}

// Reads and judges the response; FETCH_OK when the body is complete in the
// (still open) temporary file, REQUEST_REDIRECT with the next URL in
// run->location, or the failure.
int32 receive(FetchRun *run, const FetchUrl *url) {
    run->buffer = static_cast<char *>(
        IExec->AllocVecTags(FETCH_HEAD_MAX + 1, AVT_Type, MEMF_PRIVATE, TAG_END));
    if (!run->buffer)
        return FETCH_FAILED;
    char *buf = run->buffer;
    int reading_body = 0;
    int32 status = 0;
    int32 content_length = HTTP_LENGTH_NONE;
    uint32 fill = 0;
    NetResult end = NET_OK;
    run->written = 0;
    for (;;) {
        int32 n = conn_read(&run->conn, buf + fill, FETCH_HEAD_MAX - fill, &end);
        if (n <= 0)
            break;
        if (reading_body) {
            if (!take_body(run, buf, static_cast<uint32>(n)))
                return receive_failure(run, NET_FAILED);
            continue;
        }
        uint32 from = fill >= 3 ? fill - 3 : 0;
        fill += static_cast<uint32>(n);
        buf[fill] = 0;
        int32 at = http_find_blank_line(buf, from, fill);
        if (at < 0) {
            if (fill > FETCH_HEAD_MAX - 1)
                return receive_failure(run, NET_FAILED);
            continue;
        }
        buf[at] = 0;
        ResponseHead head;
        http_parse_head(buf, &head);
        int verdict = http_head_verdict(&head, run->size_limit);
        if (verdict == HEAD_REDIRECT) {
            if (!http_redirect_url(&run->location, url, strbuf_cstr(&run->path), head.location))
                return FETCH_FAILED;
            return REQUEST_REDIRECT;
        }
        if (verdict != HEAD_BODY)
            return receive_failure(run, NET_FAILED);
        status = head.status;
        content_length = head.content_length;
        run->chunked = head.transfer == HTTP_TRANSFER_CHUNKED;
        http_chunks_init(&run->chunks);
        reading_body = 1;
        uint32 first = fill - static_cast<uint32>(at) - 4;
        if (first && !take_body(run, buf + at + 4, first))
            return receive_failure(run, NET_FAILED);
        fill = 0;
    }
    if (end != NET_OK || !reading_body || status != 200 ||
        (run->chunked && !http_chunks_done(&run->chunks)) ||
        (content_length >= 0 && static_cast<uint32>(content_length) != run->written))
        return receive_failure(run, end);
    return FETCH_OK;
}

// One request of the current URL.
int32 request(FetchRun *run, const char *dest) {
    FetchUrl url;
    if (!http_parse_url(strbuf_cstr(&run->url), &url, &run->path))
        return FETCH_FAILED;

    run->file = IDOS->Open(run->part, MODE_NEWFILE);
    if (!run->file)
        return FETCH_FAILED;
    run->part_exists = 1;
    strbuf_clear(&run->location);

    // The TLS library and its certificates are loaded only once a server answers.
    NetResult opened = conn_open(&run->conn, url.host, url.port);
    if (opened == NET_OK && url.tls) {
        if (!net_has_tls())
            return FETCH_NO_TLS;
        opened = conn_start_tls(&run->conn, url.host);
    }
    if (opened != NET_OK)
        return failure_of(opened);

    StrBuf req;
    strbuf_init(&req);
    int built = strbuf_append_cstr(&req, "GET ") && strbuf_append_cstr(&req, strbuf_cstr(&run->path)) &&
                strbuf_append_cstr(&req, " HTTP/1.0\r\nHost: ") && strbuf_append_cstr(&req, url.host) &&
                strbuf_append_cstr(&req,
                                   "\r\nUser-Agent: markdown.datatype (AmigaOS)\r\n"
                                   "Accept: image/*, */*\r\n\r\n");
    NetResult sent = built ? conn_send(&run->conn, req.data, req.len) : NET_FAILED;
    strbuf_free(&req);
    if (sent != NET_OK)
        return failure_of(sent);

    int32 r = receive(run, &url);
    if (r != FETCH_OK)
        return r;

    // Complete: put the body in place.
    if (!release_request(run))
        return FETCH_FAILED;
    IDOS->DeleteFile(dest);
    if (!IDOS->Rename(run->part, dest))
        return FETCH_FAILED;
    run->part_exists = 0;
    return FETCH_OK;
}

}  // namespace

int32 http_fetch(const char *url, const char *dest, uint32 size_limit, uint32 break_mask,
                 int32 timeout) {
    return http_fetch_within(url, dest, size_limit, break_mask, timeout, FETCH_DEADLINE);
}

int32 http_fetch_within(const char *url, const char *dest, uint32 size_limit, uint32 break_mask,
                        int32 timeout, int32 deadline) {
    if (!net_has_sockets())
        return FETCH_NO_NETWORK;
    if (!url || !dest)
        return FETCH_FAILED;
    size_t dest_len = std::strlen(dest);
    if (dest_len + 5 > FETCH_PATH_MAX)
        return FETCH_FAILED;

    FetchRun run;
    std::memset(&run, 0, sizeof run);
    std::memcpy(run.part, dest, dest_len);
    std::memcpy(run.part + dest_len, ".part", 6);
    conn_init(&run.conn, break_mask, timeout,
              deadline > 0 ? net_now() + int64(deadline) * TICKS_PER_SECOND : 0);
    run.size_limit = size_limit;
    strbuf_init(&run.url);
    strbuf_init(&run.path);
    strbuf_init(&run.location);

    int32 result = FETCH_FAILED;
    if (strbuf_append_cstr(&run.url, url)) {
        for (int i = 0; i < FETCH_MAX_REQUESTS; i++) {
            int32 r = request(&run, dest);
            release_request(&run);
            if (r != REQUEST_REDIRECT) {
                result = r;
                break;
            }
            // The next request starts a new temporary file.
            IDOS->DeleteFile(run.part);
            run.part_exists = 0;
            StrBuf next = run.location;
            run.location = run.url;
            run.url = next;
        }
    }
    if (run.part_exists)
        IDOS->DeleteFile(run.part);
    strbuf_free(&run.url);
    strbuf_free(&run.path);
    strbuf_free(&run.location);
    return result;
}
