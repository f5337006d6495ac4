// Loopback test server and test certificates. One server thread takes the
// connections one after another; blocking sockets with send and receive
// time-outs keep every step bounded, and the destructor shuts the sockets
// down to end whatever the thread is doing.
#include "support/httpserver.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

// ---- Certificates ----------------------------------------------------------------

namespace {

// Indexed by TestPki::Identity, so the order must match the enum: OTHER_HOST gives "/other.crt"
// and "/other.key".
const char *const kIdentityNames[] = {"good", "other", "unknown"};

void add_ext(X509 *cert, X509V3_CTX *ctx, int nid, const char *value) {
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (!ext)
        throw std::runtime_error("TestPki: bad extension");
    // X509_add_ext appends a copy, so the extension built here still has to be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for key, signed by issuer (itself when null).
X509 *make_cert(EVP_PKEY *key, const char *cn, X509 *issuer, EVP_PKEY *issuer_key, const char *san,
                long serial) {
    X509 *cert = X509_new();
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
    X509_set_pubkey(cert, key);
    // This is the certificate's own name object, not a copy, so adding the entry edits the
    // certificate directly.
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn),
                               -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // "hash" below is computed from the subject's public key, so the key must be set before the
    // extensions are added.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    add_ext(cert, &ctx, NID_subject_key_identifier, "hash");
    // Without an issuer the result is a self-signed CA that may sign certificates; otherwise it is
    // a server certificate, which needs san.
    if (!issuer) {
        add_ext(cert, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(cert, &ctx, NID_basic_constraints, "CA:FALSE");
        add_ext(cert, &ctx, NID_key_usage, "critical,digitalSignature");
        add_ext(cert, &ctx, NID_ext_key_usage, "serverAuth");
        add_ext(cert, &ctx, NID_subject_alt_name, san);
    }
    // Signing comes last because the signature covers every field set above.
    if (!X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()))
        throw std::runtime_error("TestPki: signing failed");
    return cert;
}

// Either pointer may be null to leave that part out; the key is written without encryption.
void write_pem(const std::string &path, X509 *cert, EVP_PKEY *key) {
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        throw std::runtime_error("TestPki: cannot write " + path);
    if (cert)
        PEM_write_X509(f, cert);
    if (key)
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
}

}  // namespace

TestPki::TestPki() {
    std::string tmpl = (fs::temp_directory_path() / "md-pki-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("TestPki: mkdtemp failed");
    dir_ = buf.data();
    fs::create_directories(empty_dir());
    ca_file_ = dir_ + "/ca.pem";

    EVP_PKEY *ca_key = EVP_EC_gen("P-256");
    EVP_PKEY *stranger_key = EVP_EC_gen("P-256");
    // All three server certificates share this key, so they differ only in names, issuer and
    // serial number.
    EVP_PKEY *server_key = EVP_EC_gen("P-256");
    if (!ca_key || !stranger_key || !server_key)
        throw std::runtime_error("TestPki: key generation failed");
    X509 *ca = make_cert(ca_key, "Test CA", nullptr, nullptr, nullptr, 1);
    X509 *stranger = make_cert(stranger_key, "Unknown CA", nullptr, nullptr, nullptr, 2);
    X509 *good = make_cert(server_key, "localhost", ca, ca_key, "DNS:localhost,IP:127.0.0.1", 3);
    X509 *other = make_cert(server_key, "other.example", ca, ca_key, "DNS:other.example", 4);
    X509 *unknown =
        make_cert(server_key, "localhost", stranger, stranger_key, "DNS:localhost,IP:127.0.0.1", 5);
    // Only this CA is written to disk. The other CA's certificate is just freed below, so a client
    // given ca_file() cannot verify UNKNOWN_CA.
    write_pem(ca_file_, ca, nullptr);
    X509 *certs[] = {good, other, unknown};
    // certs is in enum order, so the enum value picks both the certificate and its file name.
    for (int id = GOOD; id <= UNKNOWN_CA; id++) {
        write_pem(cert_file(static_cast<Identity>(id)), certs[id], nullptr);
        write_pem(key_file(static_cast<Identity>(id)), nullptr, server_key);
    }
    for (X509 *c : {ca, stranger, good, other, unknown})
        X509_free(c);
    for (EVP_PKEY *k : {ca_key, stranger_key, server_key})
        EVP_PKEY_free(k);
}

TestPki::~TestPki() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string TestPki::cert_file(Identity id) const {
    return dir_ + "/" + kIdentityNames[id] + ".crt";
}

std::string TestPki::key_file(Identity id) const {
    return dir_ + "/" + kIdentityNames[id] + ".key";
}

// ---- Server ----------------------------------------------------------------------

struct HttpServer::State {
    int listen_fd = -1;
    int stop_fd = -1;  // eventfd, readable once the server stops
    int port = 0;
    SSL_CTX *ctx = nullptr;

    // Guards the members from replies to current_fd, which the server thread shares with callers.
    // The descriptors, port and ctx are set before the thread starts and stay unchanged until it
    // is joined.
    mutable std::mutex lock;
    // Must hold at least one entry, because run() computes replies.size() - 1.
    std::vector<TestReply> replies{TestReply{}};
    std::vector<std::string> requests;
    std::vector<std::string> names;
    int connections = 0;
    bool stop = false;
    // The connection being served, or -1; the destructor shuts it down to break a blocked read or
    // write.
    int current_fd = -1;
    std::thread thread;

    void start(const std::string &cert, const std::string &key);
    void run();
    void serve(int fd, const TestReply &reply);
    void hang(int fd, SSL *ssl);
};

namespace {

constexpr int kIoTimeoutSeconds = 5;
// Tested before each read, so a head can pass it by almost a buffer: 65535 bytes plus 4096 gives
// 69631.
constexpr size_t kRequestLimit = 65536;

// Both branches return a positive byte count, or zero or less on end of stream, time-out or error.
long io_read(int fd, SSL *ssl, char *buf, int n) {
    return ssl ? SSL_read(ssl, buf, n) : recv(fd, buf, static_cast<size_t>(n), 0);
}

bool io_write_all(int fd, SSL *ssl, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        // Chunks stay within the int that SSL_write takes; 100000 bytes go out as 65536 and then
        // 34464 when each is accepted whole.
        size_t chunk = std::min<size_t>(data.size() - done, 1 << 16);
        long n = ssl ? SSL_write(ssl, data.data() + done, static_cast<int>(chunk))
                     : send(fd, data.data() + done, chunk, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void HttpServer::State::start(const std::string &cert, const std::string &key) {
    // The platform has no broken-pipe signal; OpenSSL writes with write().
    std::signal(SIGPIPE, SIG_IGN);
    // An empty path selects plain HTTP and leaves ctx null, which the other methods test to tell
    // the two modes apart.
    if (!cert.empty()) {
        ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate_file(ctx, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("HttpServer: cannot load the certificate");
    }
    listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    stop_fd = eventfd(0, EFD_CLOEXEC);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below reads back which one.
    sa.sin_port = 0;
    socklen_t len = sizeof sa;
    if (listen_fd < 0 || stop_fd < 0 ||
        bind(listen_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        listen(listen_fd, 16) != 0 ||
        getsockname(listen_fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        throw std::runtime_error("HttpServer: cannot listen on 127.0.0.1");
    port = ntohs(sa.sin_port);
    // Started last, since the thread reads ctx and the descriptors without the lock. The socket is
    // already listening, so clients may connect as soon as the constructor returns.
    thread = std::thread([this] { run(); });
}

void HttpServer::State::run() {
    for (;;) {
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        TestReply reply;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (fd < 0 && (stop || errno != EINTR))
                return;
            if (fd < 0)
                continue;
            // The destructor may have looked at current_fd before this connection was stored
            // there, so it is dropped rather than served with nothing to interrupt it.
            if (stop) {
                close(fd);
                return;
            }
            current_fd = fd;
            size_t i = static_cast<size_t>(connections++);
            // Copied, so set_replies can replace the list while this connection is served. With
            // two replies, connections 0, 1 and 2 get entries 0, 1 and 1.
            reply = replies[std::min(i, replies.size() - 1)];
        }
        // The limit applies to each single send or receive, not to the whole exchange.
        timeval tv{kIoTimeoutSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        serve(fd, reply);
        {
            std::lock_guard<std::mutex> guard(lock);
            // Cleared before close, so the destructor cannot shut down a descriptor number that
            // has since been reused.
            current_fd = -1;
        }
        close(fd);
    }
}

void HttpServer::State::serve(int fd, const TestReply &reply) {
    SSL *ssl = nullptr;
    if (ctx) {
        // With no SSL object, hang() reads the client's handshake bytes raw and discards them.
        if (!reply.handshake) {
            hang(fd, nullptr);
            return;
        }
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        // A failed handshake records neither a name nor a request, though run() has already
        // counted the connection.
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            return;
        }
        const char *name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        // Held only to the end of this block, so the blocking reads below run without the lock.
        std::lock_guard<std::mutex> guard(lock);
        names.push_back(name ? name : "");
    }

    std::string head;
    char buf[4096];
    // The whole head is searched each time because the blank line may be split between two reads.
    // Bytes that arrive with it are kept too.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kRequestLimit) {
        long n = io_read(fd, ssl, buf, sizeof buf);
        // A close or time-out only ends the head: what arrived is still recorded and the reply is
        // still attempted.
        if (n <= 0)
            break;
        head.append(buf, static_cast<size_t>(n));
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        // Recorded before the reply goes out, so a client that has its answer will find its
        // request in requests().
        requests.push_back(head);
    }

    bool ok = io_write_all(fd, ssl, reply.data);
    // Ends when a write fails, as it does once the client has gone, or when the server stops.
    while (ok && !reply.repeat.empty()) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stop)
                break;
        }
        if (reply.trickle_ms > 0) {
            pollfd stop_wait = {stop_fd, POLLIN, 0};
            // The pause is a wait on stop_fd: 0 means the time ran out and the next repeat is due,
            // while a stop ends it early.
            if (poll(&stop_wait, 1, reply.trickle_ms) != 0)
                break;
        }
        ok = io_write_all(fd, ssl, reply.repeat);
    }
    if (ok && reply.hang)
        hang(fd, ssl);
    if (ssl) {
        // The TLS closing message is sent only if the writes succeeded. SSL_free leaves the socket
        // open, and run() closes it.
        if (ok)
            SSL_shutdown(ssl);
        SSL_free(ssl);
    }
}

// Silent until the client goes away or the server stops.
void HttpServer::State::hang(int fd, SSL *ssl) {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        // stop_fd is never read, so once written it stays readable and later waits also return at
        // once.
        if (fds[1].revents)
            return;
        // Input is read and dropped; left unread, it would make poll return immediately and the
        // loop spin.
        if (fds[0].revents) {
            char buf[4096];
            if (io_read(fd, ssl, buf, sizeof buf) <= 0)
                return;
        }
    }
}

HttpServer::HttpServer() : state_(new State) { state_->start("", ""); }

HttpServer::HttpServer(const std::string &cert_file, const std::string &key_file)
    : state_(new State) {
    state_->start(cert_file, key_file);
}

HttpServer::~HttpServer() {
    {
        // Under the lock, run() either has its connection in current_fd, to be shut down here, or
        // sees stop before serving the next one.
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->stop = true;
        if (state_->current_fd >= 0)
            shutdown(state_->current_fd, SHUT_RDWR);
    }
    uint64_t one = 1;
    ssize_t ignored = write(state_->stop_fd, &one, sizeof one);
    (void)ignored;
    // Makes a blocked accept4 return with an error, after which run() sees stop and ends.
    shutdown(state_->listen_fd, SHUT_RDWR);
    if (state_->thread.joinable())
        state_->thread.join();
    // Closed only after the join, because the thread uses both descriptors until it ends.
    close(state_->listen_fd);
    close(state_->stop_fd);
    if (state_->ctx)
        SSL_CTX_free(state_->ctx);
}

int HttpServer::port() const { return state_->port; }

std::string HttpServer::url(const std::string &path) const {
    return std::string(state_->ctx ? "https" : "http") + "://127.0.0.1:" +
           std::to_string(state_->port) + path;
}

// Applies to connections accepted from now on, and the count is not reset: after three
// connections, a new list of two gives its last entry to the next client.
void HttpServer::set_replies(const std::vector<TestReply> &replies) {
    std::lock_guard<std::mutex> guard(state_->lock);
    // An empty list becomes one default reply, which sends nothing and then closes.
    state_->replies = replies.empty() ? std::vector<TestReply>{TestReply{}} : replies;
}

std::vector<std::string> HttpServer::requests() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->requests;
}

std::vector<std::string> HttpServer::server_names() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->names;
}

// Counted on accept, so this can exceed the number of requests.
int HttpServer::connections() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->connections;
}
