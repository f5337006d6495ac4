// amisslmaster.library: opens the TLS library for the calling process. Each
// process opens its own master base ("amisslmaster.library" version 5,
// interface "main" 1) and calls OpenAmiSSLTags once; the TLS interface it
// hands out stays valid until CloseAmiSSL. The TLS calls themselves (SSL_*,
// RAND_*) are the host OpenSSL's own, declared by <openssl/ssl.h>; they work
// on the sockets of the bsdsocket.library given at opening. Used by the
// picture fetcher (images/fetch.cpp).
#pragma once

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

// The TLS interface. On this host it carries no calls of its own.
struct AmiSSLIFace {
    Interface Data;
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
