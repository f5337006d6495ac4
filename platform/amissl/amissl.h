// amisslmaster.library: opens the TLS library for the calling process. Each
// process opens its own master base ("amisslmaster.library" version 5,
// interface "main" 1) and calls OpenAmiSSLTags once; the TLS interface it
// hands out stays valid until CloseAmiSSL. The TLS calls are made through that
// interface, as IAmiSSL->SSL_new(...): they are the host OpenSSL's own, with
// its types from <openssl/ssl.h>, loaded on the first opening so that programs
// without a TLS connection do not map OpenSSL. They work on the sockets of the
// bsdsocket.library given at opening. Used by the picture fetcher
// (images/connection.cpp).
#pragma once

#include <openssl/ssl.h>

#include "exec/exec.h"

// Highest API version OpenAmiSSLTags offers.
#define AMISSL_API_MAX 46

// Tags of OpenAmiSSLTags.
#define AmiSSL_Dummy TAG_USER
#define AmiSSL_ISocket (AmiSSL_Dummy + 7)     // SocketIFace *: the opener's socket interface (required)
#define AmiSSL_ErrNoPtr (AmiSSL_Dummy + 11)   // int32 *: the opener's error-number variable;
                                              // kept, as OpenSSL here reads the host errno
#define AmiSSL_Reserved12 (AmiSSL_Dummy + 12) // the TLS library's own option; ignored here
#define AmiSSL_GetIAmiSSL (AmiSSL_Dummy + 15) // AmiSSLIFace **: receives the TLS interface (required)

// The TLS interface: the OpenSSL calls the fetcher makes, each as OpenSSL
// documents it.
struct AmiSSLIFace {
    Interface Data;

    void RAND_seed(const void *buffer, int count);
    void ERR_clear_error();
    void OPENSSL_thread_stop();
    const SSL_METHOD *TLS_client_method();
    SSL_CTX *SSL_CTX_new(const SSL_METHOD *method);
    int SSL_CTX_set_default_verify_paths(SSL_CTX *ctx);
    void SSL_CTX_set_verify(SSL_CTX *ctx, int mode, SSL_verify_cb callback);
    void SSL_CTX_free(SSL_CTX *ctx);
    SSL *SSL_new(SSL_CTX *ctx);
    int SSL_set_fd(SSL *ssl, int fd);
    long SSL_ctrl(SSL *ssl, int command, long larg, void *parg);
    int SSL_set1_host(SSL *ssl, const char *host);
    int SSL_connect(SSL *ssl);
    int SSL_get_error(const SSL *ssl, int ret);
    long SSL_get_verify_result(const SSL *ssl);
    X509 *SSL_get0_peer_certificate(const SSL *ssl);
    int SSL_write(SSL *ssl, const void *buffer, int count);
    int SSL_read(SSL *ssl, void *buffer, int count);
    int SSL_is_init_finished(const SSL *ssl);
    int SSL_shutdown(SSL *ssl);
    void SSL_free(SSL *ssl);
};

struct AmiSSLMasterIFace {
    Interface Data;

    // Opens the TLS library: answers 0 on success (the TLS interface is stored
    // through AmiSSL_GetIAmiSSL), non-zero when the API version is not offered,
    // a required tag is missing, the TLS library cannot start, or it is
    // already open for this base.
    int32 OpenAmiSSLTagList(int32 api_version, const TagItem *tags);
    template <typename... A>
    int32 OpenAmiSSLTags(int32 api_version, A... tags) {
        platform_detail::TagPack<A...> p(tags...);
        return OpenAmiSSLTagList(api_version, p.items);
    }
    // Closes what OpenAmiSSLTags opened; the TLS interface is gone after it.
    void CloseAmiSSL();
};
