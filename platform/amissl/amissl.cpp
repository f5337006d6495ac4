// amisslmaster.library: a master base per OpenLibrary, each with one TLS
// opening over the host's OpenSSL 3, which the first opening loads.
#include "amissl/amissl.h"
#include "exec/exec_internal.h"
#include "host/hostcalls.h"
#include "host/registry.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/rand.h>

#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace {

// ---- The host's OpenSSL ----------------------------------------------------------------

// Its calls, found by name once libssl (and with it libcrypto) is loaded.
struct TlsCalls {
    // Each type is taken from the OpenSSL headers with decltype, which does not evaluate its
    // operand, so the program gets exact signatures without linking against libssl. A call added
    // here also needs a find() in load_tls and a forwarding method at the end of the file.
    decltype(&::OPENSSL_init_ssl) OPENSSL_init_ssl;
    decltype(&::RAND_seed) RAND_seed;
    decltype(&::ERR_clear_error) ERR_clear_error;
    decltype(&::OPENSSL_thread_stop) OPENSSL_thread_stop;
    decltype(&::TLS_client_method) TLS_client_method;
    decltype(&::SSL_CTX_new) SSL_CTX_new;
    decltype(&::SSL_CTX_set_default_verify_paths) SSL_CTX_set_default_verify_paths;
    decltype(&::SSL_CTX_set_verify) SSL_CTX_set_verify;
    decltype(&::SSL_CTX_free) SSL_CTX_free;
    decltype(&::SSL_new) SSL_new;
    decltype(&::SSL_set_fd) SSL_set_fd;
    decltype(&::SSL_ctrl) SSL_ctrl;
    decltype(&::SSL_set1_host) SSL_set1_host;
    decltype(&::SSL_connect) SSL_connect;
    decltype(&::SSL_get_error) SSL_get_error;
    decltype(&::SSL_get_verify_result) SSL_get_verify_result;
    decltype(&::SSL_get0_peer_certificate) SSL_get0_peer_certificate;
    decltype(&::SSL_write) SSL_write;
    decltype(&::SSL_read) SSL_read;
    decltype(&::SSL_is_init_finished) SSL_is_init_finished;
    decltype(&::SSL_shutdown) SSL_shutdown;
    decltype(&::SSL_free) SSL_free;
};

// Shared by all master bases. load_tls fills it completely or not at all; until then its pointers
// are null, so the TLS calls need a successful OpenAmiSSLTagList first.
TlsCalls tls;

using host::find_call;

// Loads OpenSSL once per process and keeps it (it is not made to be unloaded);
// false when the library or one of its calls is missing.
bool load_tls() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] {
        std::string name = "libssl.so." + std::to_string(OPENSSL_SHLIB_VERSION);
        void *l = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        TlsCalls t;
        loaded = l && find_call(l, "OPENSSL_init_ssl", t.OPENSSL_init_ssl) &&
                 find_call(l, "RAND_seed", t.RAND_seed) &&
                 find_call(l, "ERR_clear_error", t.ERR_clear_error) &&
                 find_call(l, "OPENSSL_thread_stop", t.OPENSSL_thread_stop) &&
                 find_call(l, "TLS_client_method", t.TLS_client_method) &&
                 find_call(l, "SSL_CTX_new", t.SSL_CTX_new) &&
                 find_call(l, "SSL_CTX_set_default_verify_paths", t.SSL_CTX_set_default_verify_paths) &&
                 find_call(l, "SSL_CTX_set_verify", t.SSL_CTX_set_verify) &&
                 find_call(l, "SSL_CTX_free", t.SSL_CTX_free) &&
                 find_call(l, "SSL_new", t.SSL_new) &&
                 find_call(l, "SSL_set_fd", t.SSL_set_fd) &&
                 find_call(l, "SSL_ctrl", t.SSL_ctrl) &&
                 find_call(l, "SSL_set1_host", t.SSL_set1_host) &&
                 find_call(l, "SSL_connect", t.SSL_connect) &&
                 find_call(l, "SSL_get_error", t.SSL_get_error) &&
                 find_call(l, "SSL_get_verify_result", t.SSL_get_verify_result) &&
                 find_call(l, "SSL_get0_peer_certificate", t.SSL_get0_peer_certificate) &&
                 find_call(l, "SSL_write", t.SSL_write) &&
                 find_call(l, "SSL_read", t.SSL_read) &&
                 find_call(l, "SSL_is_init_finished", t.SSL_is_init_finished) &&
                 find_call(l, "SSL_shutdown", t.SSL_shutdown) &&
                 find_call(l, "SSL_free", t.SSL_free);
        if (loaded)
            tls = t;
    });
    return loaded;
}

// ---- The library -----------------------------------------------------------------------

struct MasterBase : Library {
    // Both interfaces are part of the base, so pointers to them end with close_base.
    AmiSSLMasterIFace iface;
    AmiSSLIFace tls_iface;
    // Allows one opening at a time for each base; CloseAmiSSL clears it.
    bool opened = false;
    int32 *errno_ptr = nullptr;
    Interface *socket_iface = nullptr;
};

// Works only on an interface that open_base set up, since it relies on LibBase pointing to a
// MasterBase.
MasterBase *base_of(AmiSSLMasterIFace *iface) {
    return static_cast<MasterBase *>(iface->Data.Data.LibBase);
}

void init_interface(Interface &iface, Library *base, const char *name) {
    iface.Data.Link.ln_Type = NT_INTERFACE;
    iface.Data.Link.ln_Name = const_cast<char *>(name);
    iface.Data.LibBase = base;
    iface.Data.Version = 1;
    iface.Data.IFaceName = name;
}

Library *open_base(uint32 version) {
    // The parentheses zero the fields that have no initializer of their own; nothrow turns lack of
    // memory into a null answer.
    auto *b = new (std::nothrow) MasterBase();
    if (!b)
        return nullptr;
    b->lib_Node.ln_Type = NT_LIBRARY;
    b->lib_Node.ln_Name = const_cast<char *>("amisslmaster.library");
    b->lib_Version = 5;
    b->lib_Revision = 1;
    b->lib_IdString = "amisslmaster.library 5.1";
    init_interface(b->iface.Data, b, "main");
    // This interface is not offered by base_interface; it is handed out through the
    // AmiSSL_GetIAmiSSL tag alone.
    init_interface(b->tls_iface.Data, b, "amissl");
    return b;
}

// The cast restores the type open_base allocated, which delete needs to destroy the whole object.
void close_base(Library *library) { delete static_cast<MasterBase *>(library); }

Interface *base_interface(Library *library, const char *name, uint32 version) {
    // Versions 0 and 1 are accepted; any other name, "amissl" included, answers null.
    if (std::strcmp(name, "main") != 0 || version > 1)
        return nullptr;
    return &static_cast<MasterBase *>(library)->iface.Data;
}

// The static object's constructor registers the library during start-up, so no other code has to
// call anything here.
struct Registration {
    Registration() {
        host::register_library({"amisslmaster.library", 5, nullptr, nullptr, 0, open_base,
                                close_base, base_interface});
    }
} registration;

}  // namespace

// The checks run before anything is loaded or stored, so a refused opening leaves the base and the
// caller's pointer as they were. With AMISSL_API_MAX at 46, versions 1 to 46 pass, while 0 and 47
// answer 1 at once.
int32 AmiSSLMasterIFace::OpenAmiSSLTagList(int32 api_version, const TagItem *tags) {
    MasterBase *b = base_of(this);
    if (b->opened || api_version < 1 || api_version > AMISSL_API_MAX)
        return 1;
    // The default of 0 turns an absent tag into a null pointer, which the test below refuses.
    auto *out = reinterpret_cast<AmiSSLIFace **>(exec_host::tag_data(tags, AmiSSL_GetIAmiSSL, 0));
    auto *socket_iface = reinterpret_cast<Interface *>(exec_host::tag_data(tags, AmiSSL_ISocket, 0));
    if (!out || !socket_iface)
        return 1;
    // load_tls must come first, as the pointer called next is null until it succeeds. OpenSSL
    // allows repeated initialization, so each opening can call it.
    if (!load_tls() || tls.OPENSSL_init_ssl(0, nullptr) != 1)
        return 1;
    // OpenSSL writes to sockets with write(), which raises the host's
    // broken-pipe signal when the peer is gone; the platform has none.
    struct sigaction old;
    // Only the default action is replaced; a handler the program installed stays. The setting
    // holds for the whole host process and is not undone by CloseAmiSSL.
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);
    // Nothing can fail from here on, so the base never holds a half-made opening.
    b->errno_ptr = reinterpret_cast<int32 *>(exec_host::tag_data(tags, AmiSSL_ErrNoPtr, 0));
    b->socket_iface = socket_iface;
    b->opened = true;
    b->tls_iface.Data.Data.RefCount = 1;
    *out = &b->tls_iface;
    return 0;
}

// Returns the base to its unopened state, ready for another opening. OpenSSL stays loaded and tls
// stays filled. The base keeps no record of SSL and SSL_CTX objects, so their owner frees them.
void AmiSSLMasterIFace::CloseAmiSSL() {
    MasterBase *b = base_of(this);
    b->opened = false;
    b->errno_ptr = nullptr;
    b->socket_iface = nullptr;
    b->tls_iface.Data.Data.RefCount = 0;
}

// ---- The TLS calls ---------------------------------------------------------------------

void AmiSSLIFace::RAND_seed(const void *buffer, int count) { tls.RAND_seed(buffer, count); }
// SSL_get_error also looks at the calling thread's error queue, so an old entry left there can
// make a later result look like a failure.
void AmiSSLIFace::ERR_clear_error() { tls.ERR_clear_error(); }
void AmiSSLIFace::OPENSSL_thread_stop() { tls.OPENSSL_thread_stop(); }
const SSL_METHOD *AmiSSLIFace::TLS_client_method() { return tls.TLS_client_method(); }
SSL_CTX *AmiSSLIFace::SSL_CTX_new(const SSL_METHOD *method) { return tls.SSL_CTX_new(method); }
int AmiSSLIFace::SSL_CTX_set_default_verify_paths(SSL_CTX *ctx) { return tls.SSL_CTX_set_default_verify_paths(ctx); }
void AmiSSLIFace::SSL_CTX_set_verify(SSL_CTX *ctx, int mode, SSL_verify_cb callback) {
    tls.SSL_CTX_set_verify(ctx, mode, callback);
}
// Each SSL holds its own reference to its context, so the context may be released while
// connections still use it.
void AmiSSLIFace::SSL_CTX_free(SSL_CTX *ctx) { tls.SSL_CTX_free(ctx); }
SSL *AmiSSLIFace::SSL_new(SSL_CTX *ctx) { return tls.SSL_new(ctx); }
// Takes a bsdsocket.library number directly, as these are host descriptors. SSL_free does not
// close the descriptor; CloseSocket is still needed.
int AmiSSLIFace::SSL_set_fd(SSL *ssl, int fd) { return tls.SSL_set_fd(ssl, fd); }
// The function behind many OpenSSL macros, which pass their command number and arguments through
// it.
long AmiSSLIFace::SSL_ctrl(SSL *ssl, int command, long larg, void *parg) {
    return tls.SSL_ctrl(ssl, command, larg, parg);
}
int AmiSSLIFace::SSL_set1_host(SSL *ssl, const char *host) { return tls.SSL_set1_host(ssl, host); }
int AmiSSLIFace::SSL_connect(SSL *ssl) { return tls.SSL_connect(ssl); }
// ret must come from the last operation on this ssl, made in the same thread with no other OpenSSL
// call in between.
int AmiSSLIFace::SSL_get_error(const SSL *ssl, int ret) { return tls.SSL_get_error(ssl, ret); }
// Also reports success when the peer sent no certificate, so the result means something only
// together with SSL_get0_peer_certificate.
long AmiSSLIFace::SSL_get_verify_result(const SSL *ssl) { return tls.SSL_get_verify_result(ssl); }
// The certificate still belongs to the ssl: the caller must not free it or use it after SSL_free.
X509 *AmiSSLIFace::SSL_get0_peer_certificate(const SSL *ssl) { return tls.SSL_get0_peer_certificate(ssl); }
int AmiSSLIFace::SSL_write(SSL *ssl, const void *buffer, int count) { return tls.SSL_write(ssl, buffer, count); }
int AmiSSLIFace::SSL_read(SSL *ssl, void *buffer, int count) { return tls.SSL_read(ssl, buffer, count); }
int AmiSSLIFace::SSL_is_init_finished(const SSL *ssl) { return tls.SSL_is_init_finished(ssl); }
int AmiSSLIFace::SSL_shutdown(SSL *ssl) { return tls.SSL_shutdown(ssl); }
void AmiSSLIFace::SSL_free(SSL *ssl) { tls.SSL_free(ssl); }
