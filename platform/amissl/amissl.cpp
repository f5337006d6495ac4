// amisslmaster.library: a master base per OpenLibrary, each with one TLS
// opening over the host's OpenSSL 3.
#include "amissl/amissl.h"
#include "exec/exec_internal.h"
#include "host/registry.h"

#include <openssl/ssl.h>

#include <csignal>
#include <cstring>
#include <new>

namespace {

struct MasterBase : Library {
    AmiSSLMasterIFace iface;
    AmiSSLIFace tls_iface;
    bool opened = false;
    int32 *errno_ptr = nullptr;
    Interface *socket_iface = nullptr;
};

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
    auto *b = new (std::nothrow) MasterBase();
    if (!b)
        return nullptr;
    b->lib_Node.ln_Type = NT_LIBRARY;
    b->lib_Node.ln_Name = const_cast<char *>("amisslmaster.library");
    b->lib_Version = 5;
    b->lib_Revision = 1;
    b->lib_IdString = "amisslmaster.library 5.1";
    init_interface(b->iface.Data, b, "main");
    init_interface(b->tls_iface.Data, b, "amissl");
    return b;
}

void close_base(Library *library) { delete static_cast<MasterBase *>(library); }

Interface *base_interface(Library *library, const char *name, uint32 version) {
    if (std::strcmp(name, "main") != 0 || version > 1)
        return nullptr;
    return &static_cast<MasterBase *>(library)->iface.Data;
}

struct Registration {
    Registration() {
        host::register_library({"amisslmaster.library", 5, nullptr, nullptr, 0, open_base,
                                close_base, base_interface});
    }
} registration;

}  // namespace

int32 AmiSSLMasterIFace::OpenAmiSSLTagList(int32 api_version, const TagItem *tags) {
    MasterBase *b = base_of(this);
    if (b->opened || api_version < 1 || api_version > AMISSL_API_MAX)
        return 1;
    auto *out = reinterpret_cast<AmiSSLIFace **>(exec_host::tag_data(tags, AmiSSL_GetIAmiSSL, 0));
    auto *socket_iface = reinterpret_cast<Interface *>(exec_host::tag_data(tags, AmiSSL_ISocket, 0));
    if (!out || !socket_iface)
        return 1;
    if (OPENSSL_init_ssl(0, nullptr) != 1)
        return 1;
    // OpenSSL writes to sockets with write(), which raises the host's
    // broken-pipe signal when the peer is gone; the platform has none.
    struct sigaction old;
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);
    b->errno_ptr = reinterpret_cast<int32 *>(exec_host::tag_data(tags, AmiSSL_ErrNoPtr, 0));
    b->socket_iface = socket_iface;
    b->opened = true;
    b->tls_iface.Data.Data.RefCount = 1;
    *out = &b->tls_iface;
    return 0;
}

void AmiSSLMasterIFace::CloseAmiSSL() {
    MasterBase *b = base_of(this);
    b->opened = false;
    b->errno_ptr = nullptr;
    b->socket_iface = nullptr;
    b->tls_iface.Data.Data.RefCount = 0;
}
