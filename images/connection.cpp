// The fetcher's connections: network state, TLS set-up, connecting, the
// waits with their time-out, deadline and break signal, sending and reading.
#include "images/connection.h"

#include "amissl/amissl.h"
#include "bsdsocket/bsdsocket.h"
#include "dos/dos.h"
#include "exec/exec.h"
#include "text/ascii.h"

#include <cerrno>
#include <cstring>

namespace {

// ---- Network state --------------------------------------------------------------------

constexpr int32 TLS_API_VERSION = 46;  // API version asked of the TLS library
constexpr int TLS_SEED_BYTES = 128;    // bytes mixed into its generator at set-up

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

// A host written as a dotted address: no server name goes with it.
bool is_address_literal(const char *host) {
    for (; *host; host++)
        if (!ascii_is_digit(*host) && *host != '.')
            return false;
    return true;
}

// ---- TLS set-up -----------------------------------------------------------------------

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
    net.iamissl->RAND_seed(bytes, TLS_SEED_BYTES);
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
    SSL_CTX *ctx = net.iamissl->SSL_CTX_new(net.iamissl->TLS_client_method());
    if (!ctx)
        return 0;
    net.iamissl->SSL_CTX_set_default_verify_paths(ctx);
    net.iamissl->SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    net.tls_ctx = ctx;
    return 1;
}

// ---- Connecting -----------------------------------------------------------------------

// How tcp_connect ended.
enum ConnectResult {
    CONNECT_OK,          // connected
    CONNECT_PENDING,     // the connection is still being made
    CONNECT_NO_ADDRESS,  // the host name has no IPv4 address
    CONNECT_NO_SOCKET,   // no socket library, no socket, or no non-blocking mode
    CONNECT_REFUSED,     // refused at once
};

// A non-blocking socket connecting to host:port in *socket (CONNECT_OK or
// CONNECT_PENDING); nothing is left open on the other results.
ConnectResult tcp_connect(const char *host, int32 port, int32 *socket) {
    *socket = -1;
    SocketIFace *is = net.isocket;
    if (!is)
        return CONNECT_NO_SOCKET;
    uint32 addr = is->inet_addr(host);
    if (addr == INADDR_NONE) {
        hostent *he = is->gethostbyname(host);
        if (!he || he->h_length != 4 || !he->h_addr_list || !he->h_addr_list[0])
            return CONNECT_NO_ADDRESS;
        std::memcpy(&addr, he->h_addr_list[0], 4);
    }
    int32 s = is->socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return CONNECT_NO_SOCKET;
    int32 one = 1;
    if (is->IoctlSocket(s, FIONBIO, &one) != 0) {
        // A blocking socket would wait without time-out.
        is->CloseSocket(s);
        return CONNECT_NO_SOCKET;
    }
    is->setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_len = sizeof sa;
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16>(port));
    sa.sin_addr.s_addr = addr;
    *socket = s;
    if (is->connect(s, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0)
        return CONNECT_OK;
    int32 err = is->Errno();
    if (err == EWOULDBLOCK || err == EINPROGRESS)
        return CONNECT_PENDING;
    is->CloseSocket(s);
    *socket = -1;
    return CONNECT_REFUSED;
}

// ---- Waiting --------------------------------------------------------------------------

constexpr int64 TICKS_PER_DAY = int64(24) * 60 * 60 * TICKS_PER_SECOND;
constexpr int64 TICKS_PER_MINUTE = int64(60) * TICKS_PER_SECOND;

// Waits until the socket is readable (or writable, for_write), flagged, or a
// signal of mask arrives, at most wait_ticks (negative: no limit). *got gets
// the signals; answers readiness. A failing WaitSelect counts as ready, so
// that the next read or write reports the trouble.
int wait_socket(int32 s, int for_write, uint32 mask, int64 wait_ticks, uint32 *got) {
    SocketSet rd, wr, ex;
    SOCKSET_ZERO(&rd);
    SOCKSET_ZERO(&wr);
    SOCKSET_ZERO(&ex);
    SOCKSET_SET(s, &rd);
    SOCKSET_SET(s, &ex);
    if (for_write)
        SOCKSET_SET(s, &wr);
    TimeVal tv = {static_cast<uint32>(wait_ticks / TICKS_PER_SECOND),
                  static_cast<uint32>(wait_ticks % TICKS_PER_SECOND * (1000000 / TICKS_PER_SECOND))};
    uint32 signals = mask;
    int32 n = net.isocket->WaitSelect(s + 1, &rd, for_write ? &wr : nullptr, &ex,
                                      wait_ticks >= 0 ? &tv : nullptr, &signals);
    *got = signals & mask;
    if (n < 0)
        return 1;
    return SOCKSET_ISSET(s, &rd) || (for_write && SOCKSET_ISSET(s, &wr)) || SOCKSET_ISSET(s, &ex);
}

bool past_deadline(const Connection *c) { return c->deadline && net_now() >= c->deadline; }

// NET_BREAK when the break signal arrived (even with the socket ready),
// NET_OK when ready, NET_TIMEOUT when the time-out or the deadline came first.
NetResult conn_wait(Connection *c, int for_write) {
    int64 wait = c->timeout > 0 ? int64(c->timeout) * TICKS_PER_SECOND : -1;
    if (c->deadline) {
        int64 left = c->deadline - net_now();
        if (left <= 0)
            return NET_TIMEOUT;
        if (wait < 0 || left < wait)
            wait = left;
    }
    uint32 got = 0;
    int ready = wait_socket(c->socket, for_write, c->break_mask, wait, &got);
    if (got)
        return NET_BREAK;
    return ready ? NET_OK : NET_TIMEOUT;
}

// After a TLS call answered ret: waits as the session asks; NET_OK means the
// call is to be repeated, anything else ends it.
NetResult tls_wait(Connection *c, int ret) {
    switch (net.iamissl->SSL_get_error(c->tls, ret)) {
    case SSL_ERROR_WANT_READ:
        return conn_wait(c, 0);
    case SSL_ERROR_WANT_WRITE:
        return conn_wait(c, 1);
    default:
        return NET_FAILED;
    }
}

}  // namespace

NetResult conn_start_tls(Connection *c, const char *host) {
    c->tls = net.iamissl->SSL_new(net.tls_ctx);
    if (!c->tls || net.iamissl->SSL_set_fd(c->tls, c->socket) != 1)
        return NET_FAILED;
    if (!is_address_literal(host) &&
        net.iamissl->SSL_ctrl(c->tls, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char *>(host)) != 1)
        return NET_FAILED;
    // The certificate must name the host: checked during the handshake.
    if (net.iamissl->SSL_set1_host(c->tls, host) != 1)
        return NET_FAILED;
    for (;;) {
        net.iamissl->ERR_clear_error();
        int r = net.iamissl->SSL_connect(c->tls);
        if (r == 1)
            break;
        NetResult w = tls_wait(c, r);
        if (w != NET_OK)
            return w;
    }
    if (net.iamissl->SSL_get_verify_result(c->tls) != X509_V_OK || !net.iamissl->SSL_get0_peer_certificate(c->tls))
        return NET_FAILED;
    return NET_OK;
}

// ---- Connections ----------------------------------------------------------------------

int64 net_now() {
    DateStamp now;
    IDOS->DateStamp(&now);
    return int64(now.ds_Days) * TICKS_PER_DAY + int64(now.ds_Minute) * TICKS_PER_MINUTE +
           now.ds_Tick;
}

void conn_init(Connection *c, uint32 break_mask, int32 timeout, int64 deadline) {
    c->socket = -1;
    c->tls = nullptr;
    c->break_mask = break_mask;
    c->timeout = timeout < 0 ? 0 : timeout;
    c->deadline = deadline;
}

NetResult conn_open(Connection *c, const char *host, int32 port) {
    ConnectResult r = tcp_connect(host, port, &c->socket);
    if (r != CONNECT_OK && r != CONNECT_PENDING)
        return NET_FAILED;
    if (r == CONNECT_PENDING) {
        NetResult w = conn_wait(c, 1);
        if (w != NET_OK)
            return w;
    }
    int32 err = 0;
    uint32 len = sizeof err;
    if (net.isocket->getsockopt(c->socket, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
        return NET_FAILED;
    return NET_OK;
}

NetResult conn_send(Connection *c, const char *data, uint32 length) {
    if (past_deadline(c))
        return NET_TIMEOUT;
    uint32 done = 0;
    while (done < length) {
        NetResult w;
        if (c->tls) {
            net.iamissl->ERR_clear_error();
            int r = net.iamissl->SSL_write(c->tls, data + done, static_cast<int>(length - done));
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
                return NET_FAILED;
            w = conn_wait(c, 1);
        }
        if (w != NET_OK)
            return w;
    }
    return NET_OK;
}

int32 conn_read(Connection *c, char *buffer, uint32 length, NetResult *end) {
    if (past_deadline(c)) {
        *end = NET_TIMEOUT;
        return 0;
    }
    for (;;) {
        NetResult w;
        if (c->tls) {
            net.iamissl->ERR_clear_error();
            int r = net.iamissl->SSL_read(c->tls, buffer, static_cast<int>(length));
            if (r > 0)
                return r;
            int e = net.iamissl->SSL_get_error(c->tls, r);
            if (e == SSL_ERROR_ZERO_RETURN) {
                *end = NET_OK;
                return 0;
            }
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                *end = r == 0 ? NET_OK : NET_FAILED;
                return 0;
            }
            w = tls_wait(c, r);
        } else {
            int32 r = net.isocket->recv(c->socket, buffer, static_cast<int32>(length), 0);
            if (r > 0)
                return r;
            if (r == 0) {
                *end = NET_OK;
                return 0;
            }
            int32 err = net.isocket->Errno();
            if (err != EWOULDBLOCK && err != EAGAIN && err != EINTR) {
                *end = NET_FAILED;
                return 0;
            }
            w = conn_wait(c, 0);
        }
        if (w != NET_OK) {
            *end = w;
            return 0;
        }
    }
}

void conn_close(Connection *c) {
    if (c->tls) {
        if (net.iamissl->SSL_is_init_finished(c->tls)) {
            net.iamissl->ERR_clear_error();
            net.iamissl->SSL_shutdown(c->tls);
        }
        net.iamissl->SSL_free(c->tls);
        c->tls = nullptr;
        net.iamissl->ERR_clear_error();
    }
    if (c->socket >= 0) {
        net.isocket->CloseSocket(c->socket);
        c->socket = -1;
    }
}

// ---- Opening and closing the network ---------------------------------------------------

int net_has_sockets() { return net.isocket != nullptr; }

int net_has_tls() {
    if (!net.tls_tried) {
        net.tls_tried = 1;
        tls_setup();
    }
    return net.tls_ctx != nullptr;
}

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
        net.iamissl->SSL_CTX_free(net.tls_ctx);
        net.tls_ctx = nullptr;
    }
    // The TLS library keeps error and generator state per process; it goes now,
    // not whenever the process's end gets round to it.
    if (net.tls_opened) {
        net.iamissl->OPENSSL_thread_stop();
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
