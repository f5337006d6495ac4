// The picture fetcher: URL parsing, the connection (plain or TLS) with its
// waits, the request, the response head and body, redirects, and the
// class-wide network state of the download process.
#include "images/fetch.h"

#include "amissl/amissl.h"
#include "bsdsocket/bsdsocket.h"
#include "dos/dos.h"
#include "exec/exec.h"
#include "text/strbuf.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>

namespace {

// ======================================================================
//  Network state
// ======================================================================

#define TLS_API_VERSION 46   // API version asked of the TLS library
#define TLS_SEED_BYTES 128   // bytes mixed into its generator at set-up

struct NetState {
    Library *socket_base;
    SocketIFace *isocket;
    Library *master_base;
    AmiSSLMasterIFace *imaster;
    AmiSSLIFace *iamissl;
    uint16 tls_opened;  // the TLS library was opened and must be closed
    uint16 tls_tried;   // opening it was attempted by this process
    SSL_CTX *tls_ctx;
    int32 errno_var;    // where the TLS library puts socket error numbers
};

NetState net;

// One request's connection; lives on the fetch's stack.
struct Connection {
    int32 socket;  // -1 when closed
    SSL *tls;      // null for plain HTTP
    uint32 break_mask;
    int32 timeout;  // seconds; 0 waits without time-out
};

// Results of the waits: 0 ready, or the fetch result that ends the fetch.
#define WAIT_READY 0
#define WAIT_TIMEOUT FETCH_FAILED
#define WAIT_BREAK FETCH_INTERRUPTED

// How a response stream ended.
enum { END_CLEAN, END_ERROR, END_BREAK };

// Internal result of one request besides the fetch results.
#define REQUEST_REDIRECT 100

// ======================================================================
//  Text helpers
// ======================================================================

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text starts with prefix, without regard to (ASCII) case.
bool starts_nocase(const char *text, const char *prefix) {
    for (; *prefix; text++, prefix++)
        if (fold(*text) != fold(*prefix))
            return false;
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits at *p, saturated at max; advances p. Answers -1 without digits.
int32 parse_decimal(const char **p, int32 max) {
    const char *s = *p;
    if (!is_digit(*s))
        return -1;
    int64 v = 0;
    for (; is_digit(*s); s++) {
        v = v * 10 + (*s - '0');
        if (v > max)
            v = max;
    }
    *p = s;
    return static_cast<int32>(v);
}

// A host written as a dotted address: no server name goes with it.
bool is_address_literal(const char *host) {
    for (; *host; host++)
        if (!is_digit(*host) && *host != '.')
            return false;
    return true;
}

// ======================================================================
//  TLS set-up
// ======================================================================

// Mixes bytes of a linear congruential generator, started from the task and
// the time, into the TLS library's generator, which keeps its own seeding.
void tls_seed() {
    DateStamp now;
    IDOS->DateStamp(&now);
    uint32 x = static_cast<uint32>(reinterpret_cast<uintptr_t>(IExec->FindTask(nullptr)));
    x ^= (static_cast<uint32>(now.ds_Minute) << 12) ^ static_cast<uint32>(now.ds_Tick);
    unsigned char bytes[TLS_SEED_BYTES];
    for (int i = 0; i < TLS_SEED_BYTES; i++) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<unsigned char>(x >> 24);
    }
    RAND_seed(bytes, TLS_SEED_BYTES);
}

// Opens the TLS library and makes the client context; answers whether the
// context exists. Whatever was opened stays for net_close.
int tls_setup() {
    net.master_base = IExec->OpenLibrary("amisslmaster.library", 5);
    if (!net.master_base)
        return 0;
    net.imaster = reinterpret_cast<AmiSSLMasterIFace *>(
        IExec->GetInterface(net.master_base, "main", 1, nullptr));
    if (!net.imaster)
        return 0;
    if (net.imaster->OpenAmiSSLTags(TLS_API_VERSION, AmiSSL_Reserved12, 0, AmiSSL_GetIAmiSSL,
                                    &net.iamissl, AmiSSL_ISocket, net.isocket, AmiSSL_ErrNoPtr,
                                    &net.errno_var, TAG_END) != 0)
        return 0;
    net.tls_opened = 1;
    tls_seed();
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        return 0;
    SSL_CTX_set_default_verify_paths(ctx);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    net.tls_ctx = ctx;
    return 1;
}

// ======================================================================
//  Connection
// ======================================================================

// A non-blocking, connecting socket to host:port, or -2 (no address), -3
// (no socket library or socket), -4 (refused at once). *pending tells that
// the connection is still being made.
int32 tcp_connect(const char *host, int32 port, int *pending) {
    *pending = 0;
    SocketIFace *is = net.isocket;
    if (!is)
        return -3;
    uint32 addr = is->inet_addr(host);
    if (addr == INADDR_NONE) {
        hostent *he = is->gethostbyname(host);
        if (!he || he->h_length != 4 || !he->h_addr_list || !he->h_addr_list[0])
            return -2;
        std::memcpy(&addr, he->h_addr_list[0], 4);
    }
    int32 s = is->socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return -3;
    int32 one = 1;
    if (is->IoctlSocket(s, FIONBIO, &one) != 0) {
        // A blocking socket would wait without time-out.
        is->CloseSocket(s);
        return -3;
    }
    is->setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_len = sizeof sa;
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16>(port));
    sa.sin_addr.s_addr = addr;
    if (is->connect(s, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0)
        return s;
    int32 err = is->Errno();
    if (err == EWOULDBLOCK || err == EINPROGRESS) {
        *pending = 1;
        return s;
    }
    is->CloseSocket(s);
    return -4;
}

// Waits until the socket is readable (or writable, for_write), flagged, or a
// signal of mask arrives, at most timeout seconds (0: no limit). *got gets
// the signals; answers readiness. A failing WaitSelect counts as ready, so
// that the next read or write reports the trouble.
int wait_socket(int32 s, int for_write, uint32 mask, int32 timeout, uint32 *got) {
    SocketSet rd, wr, ex;
    SOCKSET_ZERO(&rd);
    SOCKSET_ZERO(&wr);
    SOCKSET_ZERO(&ex);
    SOCKSET_SET(s, &rd);
    SOCKSET_SET(s, &ex);
    if (for_write)
        SOCKSET_SET(s, &wr);
    TimeVal tv = {static_cast<uint32>(timeout), 0};
    uint32 signals = mask;
    int32 n = net.isocket->WaitSelect(s + 1, &rd, for_write ? &wr : nullptr, &ex,
                                      timeout > 0 ? &tv : nullptr, &signals);
    *got = signals & mask;
    if (n < 0)
        return 1;
    return SOCKSET_ISSET(s, &rd) || (for_write && SOCKSET_ISSET(s, &wr)) || SOCKSET_ISSET(s, &ex);
}

// WAIT_BREAK when the break signal arrived (even with the socket ready),
// WAIT_READY when ready, WAIT_TIMEOUT otherwise.
int32 conn_wait(Connection *c, int for_write) {
    uint32 got = 0;
    int ready = wait_socket(c->socket, for_write, c->break_mask, c->timeout, &got);
    if (got)
        return WAIT_BREAK;
    return ready ? WAIT_READY : WAIT_TIMEOUT;
}

// After a TLS call answered ret: waits as the session asks; WAIT_READY means
// the call is to be repeated, anything else ends it.
int32 tls_wait(Connection *c, int ret) {
    switch (SSL_get_error(c->tls, ret)) {
    case SSL_ERROR_WANT_READ:
        return conn_wait(c, 0);
    case SSL_ERROR_WANT_WRITE:
        return conn_wait(c, 1);
    default:
        return FETCH_FAILED;
    }
}

void conn_close(Connection *c) {
    if (c->tls) {
        if (SSL_is_init_finished(c->tls)) {
            ERR_clear_error();
            SSL_shutdown(c->tls);
        }
        SSL_free(c->tls);
        c->tls = nullptr;
        ERR_clear_error();
    }
    if (c->socket >= 0) {
        net.isocket->CloseSocket(c->socket);
        c->socket = -1;
    }
}

// Handshake on the connected socket; checks the chain and the host name.
int32 tls_start(Connection *c, const char *host) {
    c->tls = SSL_new(net.tls_ctx);
    if (!c->tls || SSL_set_fd(c->tls, c->socket) != 1)
        return FETCH_FAILED;
    if (!is_address_literal(host) &&
        SSL_ctrl(c->tls, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char *>(host)) != 1)
        return FETCH_FAILED;
    // The certificate must name the host: checked during the handshake.
    if (SSL_set1_host(c->tls, host) != 1)
        return FETCH_FAILED;
    for (;;) {
        ERR_clear_error();
        int r = SSL_connect(c->tls);
        if (r == 1)
            break;
        int32 w = tls_wait(c, r);
        if (w != WAIT_READY)
            return w;
    }
    if (SSL_get_verify_result(c->tls) != X509_V_OK || !SSL_get0_peer_certificate(c->tls))
        return FETCH_FAILED;
    return FETCH_OK;
}

// Sends all bytes; FETCH_OK or the result that ends the fetch.
int32 conn_send(Connection *c, const char *data, uint32 length) {
    uint32 done = 0;
    while (done < length) {
        int32 w;
        if (c->tls) {
            ERR_clear_error();
            int r = SSL_write(c->tls, data + done, static_cast<int>(length - done));
            if (r > 0) {
                done += static_cast<uint32>(r);
                continue;
            }
            w = tls_wait(c, r);
        } else {
            int32 r = net.isocket->send(c->socket, data + done, static_cast<int32>(length - done), 0);
            if (r > 0) {
                done += static_cast<uint32>(r);
                continue;
            }
            int32 err = r < 0 ? net.isocket->Errno() : 0;
            if (err != EWOULDBLOCK && err != EAGAIN && err != EINTR)
                return FETCH_FAILED;
            w = conn_wait(c, 1);
        }
        if (w != WAIT_READY)
            return w;
    }
    return FETCH_OK;
}

// Reads at most length bytes; answers their number, or 0 with *end telling
// how the stream ended.
int32 conn_read(Connection *c, char *buffer, uint32 length, int *end) {
    for (;;) {
        int32 w;
        if (c->tls) {
            ERR_clear_error();
            int r = SSL_read(c->tls, buffer, static_cast<int>(length));
            if (r > 0)
                return r;
            int e = SSL_get_error(c->tls, r);
            if (e == SSL_ERROR_ZERO_RETURN) {
                *end = END_CLEAN;
                return 0;
            }
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                *end = r == 0 ? END_CLEAN : END_ERROR;
                return 0;
            }
            w = tls_wait(c, r);
        } else {
            int32 r = net.isocket->recv(c->socket, buffer, static_cast<int32>(length), 0);
            if (r > 0)
                return r;
            if (r == 0) {
                *end = END_CLEAN;
                return 0;
            }
            int32 err = net.isocket->Errno();
            if (err != EWOULDBLOCK && err != EAGAIN && err != EINTR) {
                *end = END_ERROR;
                return 0;
            }
            w = conn_wait(c, 0);
        }
        if (w != WAIT_READY) {
            *end = w == WAIT_BREAK ? END_BREAK : END_ERROR;
            return 0;
        }
    }
}

// ======================================================================
//  One fetch
// ======================================================================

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
};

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

// A failure while the response is received: interrupted when the break
// signal ended a wait or is pending now.
int32 receive_failure(FetchRun *run, int end) {
    if (end == END_BREAK || (IExec->SetSignal(0, 0) & run->conn.break_mask))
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
    int end = END_CLEAN;
    run->written = 0;
    for (;;) {
        int32 n = conn_read(&run->conn, buf + fill, FETCH_HEAD_MAX - fill, &end);
        if (n <= 0)
            break;
        if (reading_body) {
            if (!store_body(run, buf, static_cast<uint32>(n)))
                return receive_failure(run, END_ERROR);
            continue;
        }
        uint32 from = fill >= 3 ? fill - 3 : 0;
        fill += static_cast<uint32>(n);
        buf[fill] = 0;
        int32 at = http_find_blank_line(buf, from, fill);
        if (at < 0) {
            if (fill > FETCH_HEAD_MAX - 1)
                return receive_failure(run, END_ERROR);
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
            return receive_failure(run, END_ERROR);
        status = head.status;
        content_length = head.content_length;
        reading_body = 1;
        uint32 first = fill - static_cast<uint32>(at) - 4;
        if (first && !store_body(run, buf + at + 4, first))
            return receive_failure(run, END_ERROR);
        fill = 0;
    }
    if (end != END_CLEAN || !reading_body || status != 200 ||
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

    if (url.tls) {
        if (!net.tls_tried) {
            net.tls_tried = 1;
            tls_setup();
        }
        if (!net.tls_ctx)
            return FETCH_NO_TLS;
    }

    int pending = 0;
    int32 s = tcp_connect(url.host, url.port, &pending);
    if (s < 0)
        return FETCH_FAILED;
    run->conn.socket = s;
    if (pending) {
        int32 w = conn_wait(&run->conn, 1);
        if (w != WAIT_READY)
            return w;
    }
    int32 err = 0;
    uint32 len = sizeof err;
    if (net.isocket->getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
        return FETCH_FAILED;

    if (url.tls) {
        int32 r = tls_start(&run->conn, url.host);
        if (r != FETCH_OK)
            return r;
    }

    StrBuf req;
    strbuf_init(&req);
    int built = strbuf_append_cstr(&req, "GET ") && strbuf_append_cstr(&req, strbuf_cstr(&run->path)) &&
                strbuf_append_cstr(&req, " HTTP/1.0\r\nHost: ") && strbuf_append_cstr(&req, url.host) &&
                strbuf_append_cstr(&req,
                                   "\r\nUser-Agent: markdown.datatype (AmigaOS)\r\n"
                                   "Accept: image/*, */*\r\n\r\n");
    int32 sent = built ? conn_send(&run->conn, req.data, req.len) : FETCH_FAILED;
    strbuf_free(&req);
    if (sent != FETCH_OK)
        return sent;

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

// ======================================================================
//  Response pieces
// ======================================================================

int http_parse_url(const char *url, FetchUrl *out, StrBuf *path) {
    const char *p;
    if (starts_nocase(url, "https://")) {
        out->tls = 1;
        out->port = 443;
        p = url + 8;
    } else if (starts_nocase(url, "http://")) {
        out->tls = 0;
        out->port = 80;
        p = url + 7;
    } else {
        return 0;
    }
    const char *host = p;
    while (*p && *p != '#' && *p != '/' && *p != ':' && *p != '?') {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 32 || c >= 127)
            return 0;  // would end up in the Host line
        p++;
    }
    size_t host_len = static_cast<size_t>(p - host);
    if (host_len == 0 || host_len > FETCH_HOST_MAX)
        return 0;
    std::memcpy(out->host, host, host_len);
    out->host[host_len] = 0;
    if (*p == ':') {
        p++;
        int32 port = parse_decimal(&p, 65536);
        if (port < 1 || port > 65535)
            return 0;
        out->port = port;
        while (*p && *p != '#' && *p != '/' && *p != '?')
            p++;
    }
    strbuf_clear(path);
    if (*p != '/' && !strbuf_append_char(path, '/'))
        return 0;
    for (; *p && *p != '#'; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        int ok;
        if (c <= 32 || c >= 127 || c == '"' || c == '<' || c == '>')
            ok = strbuf_appendf(path, "%%%02lX", static_cast<unsigned long>(c));
        else
            ok = strbuf_append_char(path, static_cast<char>(c));
        if (!ok)
            return 0;
    }
    return strbuf_cstr(path) != nullptr;
}

int http_redirect_url(StrBuf *out, const FetchUrl *url, const char *path, const char *location) {
    strbuf_clear(out);
    if (starts_nocase(location, "http://") || starts_nocase(location, "https://"))
        return strbuf_append_cstr(out, location);
    if (location[0] == '/' && location[1] == '/')
        return strbuf_append_cstr(out, url->tls ? "https:" : "http:") &&
               strbuf_append_cstr(out, location);
    if (!strbuf_appendf(out, "%s://%s:%ld", url->tls ? "https" : "http", url->host,
                        static_cast<long>(url->port)))
        return 0;
    if (location[0] != '/') {
        const char *slash = std::strrchr(path, '/');
        uint32 dir = slash ? static_cast<uint32>(slash - path + 1) : 0;
        if (dir && !strbuf_append(out, path, dir))
            return 0;
    }
    return strbuf_append_cstr(out, location);
}

int32 find_header(const char *head, const char *name, char *value) {
    size_t name_len = std::strlen(name);
    value[0] = 0;
    for (const char *nl = std::strchr(head, '\n'); nl; nl = std::strchr(nl + 1, '\n')) {
        const char *line = nl + 1;
        size_t i = 0;
        while (i < name_len && line[i] && fold(line[i]) == fold(name[i]))
            i++;
        if (i < name_len || line[name_len] != ':')
            continue;
        const char *v = line + name_len + 1;
        while (*v == ' ' || *v == '\t')
            v++;
        const char *e = v;
        while (*e && *e != '\r' && *e != '\n')
            e++;
        size_t len = static_cast<size_t>(e - v);
        size_t keep = len > FETCH_VALUE_MAX ? FETCH_VALUE_MAX : len;
        std::memcpy(value, v, keep);
        value[keep] = 0;
        return len > 0x7fffffff ? 0x7fffffff : static_cast<int32>(len);
    }
    return -1;
}

int32 http_find_blank_line(const char *buffer, uint32 from, uint32 fill) {
    for (uint32 i = from; i + 4 <= fill; i++)
        if (buffer[i] == '\r' && buffer[i + 1] == '\n' && buffer[i + 2] == '\r' &&
            buffer[i + 3] == '\n')
            return static_cast<int32>(i);
    return -1;
}

void http_parse_head(const char *head, ResponseHead *out) {
    out->status = 0;
    if (std::strncmp(head, "HTTP/", 5) == 0) {
        // The status follows the first space of the status line.
        const char *p = head;
        while (*p && *p != ' ' && *p != '\r' && *p != '\n')
            p++;
        if (*p == ' ') {
            p++;
            int32 status = parse_decimal(&p, 999999);
            out->status = status < 0 ? 0 : status;
        }
    }

    char value[FETCH_VALUE_MAX + 1];
    out->content_length = HTTP_LENGTH_NONE;
    if (find_header(head, "Content-Length", value) >= 0) {
        const char *p = value;
        int32 n = parse_decimal(&p, 0x7fffffff);
        while (*p == ' ' || *p == '\t')
            p++;
        out->content_length = (n < 0 || *p) ? HTTP_LENGTH_BAD : n;
    }
    out->location_length = find_header(head, "Location", out->location);
    out->has_content_type = find_header(head, "Content-Type", out->content_type) >= 0;
}

int http_head_verdict(ResponseHead *head, uint32 size_limit) {
    if (head->status == 200) {
        if (head->has_content_type && starts_nocase(head->content_type, "text/html")) {
            head->status = 415;
            return HEAD_REFUSE;
        }
        if (head->content_length == HTTP_LENGTH_BAD)
            return HEAD_REFUSE;
        if (head->content_length >= 0 && static_cast<uint32>(head->content_length) > size_limit)
            return HEAD_REFUSE;
        return HEAD_BODY;
    }
    if (head->status >= 300 && head->status <= 399 && head->location_length > 0)
        return head->location_length <= FETCH_VALUE_MAX ? HEAD_REDIRECT : HEAD_REFUSE;
    return HEAD_REFUSE;
}

// ======================================================================
//  Interface
// ======================================================================

int net_open() {
    if (net.isocket)
        return 1;
    net.socket_base = IExec->OpenLibrary("bsdsocket.library", 4);
    if (!net.socket_base)
        return 0;
    net.isocket = reinterpret_cast<SocketIFace *>(
        IExec->GetInterface(net.socket_base, "main", 1, nullptr));
    if (!net.isocket) {
        IExec->CloseLibrary(net.socket_base);
        net.socket_base = nullptr;
        return 0;
    }
    return 1;
}

void net_close() {
    if (net.tls_ctx) {
        SSL_CTX_free(net.tls_ctx);
        net.tls_ctx = nullptr;
    }
    // The TLS library keeps error and generator state per process; it goes now,
    // not whenever the process's end gets round to it.
    if (net.tls_opened) {
        OPENSSL_thread_stop();
        net.imaster->CloseAmiSSL();
    }
    if (net.imaster) {
        IExec->DropInterface(reinterpret_cast<Interface *>(net.imaster));
        net.imaster = nullptr;
    }
    if (net.master_base) {
        IExec->CloseLibrary(net.master_base);
        net.master_base = nullptr;
    }
    net.iamissl = nullptr;
    net.tls_opened = 0;
    net.tls_tried = 0;
    if (net.isocket) {
        IExec->DropInterface(reinterpret_cast<Interface *>(net.isocket));
        net.isocket = nullptr;
    }
    if (net.socket_base) {
        IExec->CloseLibrary(net.socket_base);
        net.socket_base = nullptr;
    }
}

int32 http_fetch(const char *url, const char *dest, uint32 size_limit, uint32 break_mask,
                 int32 timeout) {
    if (!net.isocket)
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
    run.conn.socket = -1;
    run.conn.break_mask = break_mask;
    run.conn.timeout = timeout < 0 ? 0 : timeout;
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
