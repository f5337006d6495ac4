// bsdsocket.library: a base per OpenLibrary (per process, as on the platform)
// with its interface, socket table, error number and lookup answer. The calls
// check their arguments and translate the platform's option values; the host
// work is in host_sockets.cpp.
#include "bsdsocket/bsdsocket.h"
#include "bsdsocket/host_sockets.h"
#include "host/registry.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <vector>

namespace {

struct SocketBase : Library {
    SocketIFace iface;
    // Guards the socket table, not the error number or the lookup answer. It is not recursive, so
    // code that holds it must not call owns().
    std::mutex lock;
    // The descriptors this base handed out and has not closed: it decides which numbers the calls
    // accept and what close_base has to close.
    std::set<int32> sockets;
    int32 error = 0;
    // gethostbyname's answer.
    hostent entry;
    char name[256];
    char address[4];
    char *addresses[2];
    char *aliases[1];
};

SocketBase *base_of(SocketIFace *iface) { return static_cast<SocketBase *>(iface->Data.Data.LibBase); }

// Answers -1 so that callers can return it directly. It takes no lock, which lets CloseSocket call
// it while holding one.
int32 fail(SocketBase *b, int err) {
    b->error = err;
    return -1;
}

// The lock covers the lookup alone, so a host call that blocks afterwards does not hold up other
// users of the base.
bool owns(SocketBase *b, int32 s) {
    std::lock_guard<std::mutex> guard(b->lock);
    return b->sockets.count(s) != 0;
}

Library *open_base(uint32 version) {
    auto *b = new (std::nothrow) SocketBase();
    if (!b)
        return nullptr;
    b->lib_Node.ln_Type = NT_LIBRARY;
    b->lib_Node.ln_Name = const_cast<char *>("bsdsocket.library");
    b->lib_Version = 4;
    b->lib_Revision = 1;
    b->lib_IdString = "bsdsocket.library 4.1";
    b->iface.Data.Data.Link.ln_Type = NT_INTERFACE;
    b->iface.Data.Data.Link.ln_Name = const_cast<char *>("main");
    b->iface.Data.Data.LibBase = b;
    b->iface.Data.Data.Version = 1;
    b->iface.Data.Data.IFaceName = "main";
    return b;
}

void close_base(Library *library) {
    auto *b = static_cast<SocketBase *>(library);
    // Entries need not be erased one by one, as the table goes with the base.
    for (int32 s : b->sockets)
        bsd_host::close_socket(s);
    delete b;
}

Interface *base_interface(Library *library, const char *name, uint32 version) {
    if (std::strcmp(name, "main") != 0 || version > 1)
        return nullptr;
    return &static_cast<SocketBase *>(library)->iface.Data;
}

struct Registration {
    Registration() {
        host::register_library({"bsdsocket.library", 4, nullptr, nullptr, 0, open_base, close_base,
                                base_interface});
    }
} registration;

}  // namespace

int32 SocketIFace::socket(int32 domain, int32 type, int32 protocol) {
    SocketBase *b = base_of(this);
    if (domain != AF_INET)
        return fail(b, EAFNOSUPPORT);
    if (type != SOCK_STREAM || (protocol != 0 && protocol != IPPROTO_TCP))
        return fail(b, EPROTONOSUPPORT);
    int err = 0;
    int fd = bsd_host::stream_socket(&err);
    if (fd < 0)
        return fail(b, err);
    // A socket number is also a bit index into SocketSet: 1023 is the last bit of bits[31], while
    // 1024 would reach bits[32], past the array. Such a descriptor is closed again, as it never
    // enters the table.
    if (fd >= SOCKSET_SIZE) {
        bsd_host::close_socket(fd);
        return fail(b, EMFILE);
    }
    std::lock_guard<std::mutex> guard(b->lock);
    b->sockets.insert(fd);
    return fd;
}

int32 SocketIFace::connect(int32 s, const sockaddr *name, uint32 namelen) {
    SocketBase *b = base_of(this);
    if (!owns(b, s))
        return fail(b, EBADF);
    if (!name || namelen < sizeof(sockaddr_in))
        return fail(b, EINVAL);
    if (name->sa_family != AF_INET)
        return fail(b, EAFNOSUPPORT);
    // Copied, not cast: sockaddr consists of bytes only, so name need not be aligned for the wider
    // fields of sockaddr_in.
    sockaddr_in in;
    std::memcpy(&in, name, sizeof in);
    int err = 0;
    // Address and port stay in network order all the way. EINPROGRESS from a non-blocking socket
    // takes the failure path too.
    if (bsd_host::connect_inet(s, in.sin_addr.s_addr, in.sin_port, &err) != 0)
        return fail(b, err);
    return 0;
}

int32 SocketIFace::send(int32 s, CONST_APTR msg, int32 len, int32 flags) {
    SocketBase *b = base_of(this);
    if (!owns(b, s))
        return fail(b, EBADF);
    // A null msg is accepted with length 0. No flags are translated for the host, so any flag is
    // refused.
    if (len < 0 || (!msg && len > 0) || flags != 0)
        return fail(b, EINVAL);
    int err = 0;
    long n = bsd_host::send_bytes(s, msg, len, 0, &err);
    // May be less than len, in which case the caller sends the rest itself; the cast cannot lose
    // anything, since n never exceeds len.
    return n < 0 ? fail(b, err) : static_cast<int32>(n);
}

int32 SocketIFace::recv(int32 s, APTR buf, int32 len, int32 flags) {
    SocketBase *b = base_of(this);
    if (!owns(b, s))
        return fail(b, EBADF);
    if (len < 0 || (!buf && len > 0) || flags != 0)
        return fail(b, EINVAL);
    int err = 0;
    long n = bsd_host::recv_bytes(s, buf, len, 0, &err);
    return n < 0 ? fail(b, err) : static_cast<int32>(n);
}

int32 SocketIFace::getsockopt(int32 s, int32 level, int32 optname, APTR optval, uint32 *optlen) {
    SocketBase *b = base_of(this);
    if (!owns(b, s))
        return fail(b, EBADF);
    if (!optval || !optlen || *optlen < sizeof(int32))
        return fail(b, EINVAL);
    if (level != SOL_SOCKET || optname != SO_ERROR)
        return fail(b, ENOPROTOOPT);
    // value is the socket's pending error, err the reason the query itself failed. After a refused
    // connection the call answers 0 and stores ECONNREFUSED in optval.
    int value = 0, err = 0;
    if (bsd_host::take_error(s, &value, &err) != 0)
        return fail(b, err);
    int32 v = value;
    std::memcpy(optval, &v, sizeof v);
    *optlen = sizeof v;
    return 0;
}

int32 SocketIFace::setsockopt(int32 s, int32 level, int32 optname, CONST_APTR optval,
                              uint32 optlen) {
    SocketBase *b = base_of(this);
    if (!owns(b, s))
        return fail(b, EBADF);
    if (!optval || optlen < sizeof(int32))
        return fail(b, EINVAL);
    if (level != IPPROTO_TCP || optname != TCP_NODELAY)
        return fail(b, ENOPROTOOPT);
    int32 v;
    // optval has no known alignment, hence the copy; any non-zero value switches the option on.
    std::memcpy(&v, optval, sizeof v);
    int err = 0;
    if (bsd_host::set_nodelay(s, v != 0, &err) != 0)
        return fail(b, err);
    return 0;
}

int32 SocketIFace::IoctlSocket(int32 s, uint32 request, APTR argp) {
    SocketBase *b = base_of(this);
    if (!owns(b, s))
        return fail(b, EBADF);
    if (request != FIONBIO)
        return fail(b, EINVAL);
    if (!argp)
        return fail(b, EFAULT);
    int32 v;
    std::memcpy(&v, argp, sizeof v);
    int err = 0;
    if (bsd_host::set_nonblocking(s, v != 0, &err) != 0)
        return fail(b, err);
    return 0;
}

int32 SocketIFace::CloseSocket(int32 s) {
    SocketBase *b = base_of(this);
    {
        // The number leaves the table before the descriptor is closed. In the other order the host
        // could give the same number to a socket() call in another thread, and this erase would
        // then remove the new socket's entry.
        std::lock_guard<std::mutex> guard(b->lock);
        if (!b->sockets.erase(s))
            return fail(b, EBADF);
    }
    bsd_host::close_socket(s);
    return 0;
}

int32 SocketIFace::WaitSelect(int32 nfds, SocketSet *read, SocketSet *write, SocketSet *except,
                              TimeVal *timeout, uint32 *signals) {
    SocketBase *b = base_of(this);
    // The mask is saved before *signals is cleared, so the early error returns below report no
    // signals.
    uint32 mask = signals ? *signals : 0;
    if (signals)
        *signals = 0;
    // nfds is one past the highest number, so 1024 itself is allowed.
    if (nfds < 0 || nfds > SOCKSET_SIZE)
        return fail(b, EINVAL);
    if (timeout && timeout->Microseconds >= 1000000)
        return fail(b, EINVAL);

    std::vector<bsd_host::WaitItem> items;
    for (int32 s = 0; s < nfds; s++) {
        bool r = read && SOCKSET_ISSET(s, read);
        bool w = write && SOCKSET_ISSET(s, write);
        bool e = except && SOCKSET_ISSET(s, except);
        if (!r && !w && !e)
            continue;
        // One number that is not in the table fails the whole call, with the caller's sets still
        // unchanged.
        if (!owns(b, s))
            return fail(b, EBADF);
        items.push_back({s, r, w, e, false, false, false});
    }

    int timeout_ms = -1;
    if (timeout) {
        // Rounds up, so a short wait does not become a poll without waiting: 1 microsecond gives 1
        // ms and 1500 give (1500 + 999) / 1000 = 2 ms. The 64-bit product cannot overflow, and the
        // next line caps it at the largest int.
        uint64 ms = uint64(timeout->Seconds) * 1000 + (timeout->Microseconds + 999) / 1000;
        timeout_ms = ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
    }
    uint32 received = 0;
    int err = 0;
    int n = bsd_host::wait_items(items.data(), static_cast<unsigned>(items.size()), timeout_ms,
                                 mask, &received, &err);
    // Stored before the error test, so signals taken during a failed wait still reach the caller.
    if (signals)
        *signals = received;
    if (n < 0)
        return fail(b, err);
    // The request now lives in items, so the sets can be emptied and refilled with what is ready;
    // after a time-out they stay empty.
    if (read)
        SOCKSET_ZERO(read);
    if (write)
        SOCKSET_ZERO(write);
    if (except)
        SOCKSET_ZERO(except);
    for (const auto &item : items) {
        // A result flag is set only where the matching want flag was, so the set used here is not
        // null.
        if (item.readable)
            SOCKSET_SET(item.fd, read);
        if (item.writable)
            SOCKSET_SET(item.fd, write);
        if (item.exceptional)
            SOCKSET_SET(item.fd, except);
    }
    // Counts sockets, not bits: one that is both readable and writable counts once.
    return n;
}

uint32 SocketIFace::inet_addr(CONST_STRPTR cp) {
    uint32 addr = 0;
    if (!cp || !bsd_host::parse_dotted(cp, &addr))
        return INADDR_NONE;
    return addr;
}

hostent *SocketIFace::gethostbyname(CONST_STRPTR name) {
    SocketBase *b = base_of(this);
    uint32 addr = 0;
    // A name of 255 characters and its terminator just fill b->name, which the strcpy below relies
    // on.
    if (!name || !*name || std::strlen(name) >= sizeof b->name) {
        fail(b, EINVAL);
        return nullptr;
    }
    if (!bsd_host::resolve_ipv4(name, &addr)) {
        fail(b, ENOENT);
        return nullptr;
    }
    std::strcpy(b->name, name);
    std::memcpy(b->address, &addr, 4);
    // The answer points into the base itself: the caller frees nothing, and the next successful
    // lookup overwrites it.
    b->addresses[0] = b->address;
    b->addresses[1] = nullptr;
    b->aliases[0] = nullptr;
    b->entry.h_name = b->name;
    b->entry.h_aliases = b->aliases;
    b->entry.h_addrtype = AF_INET;
    b->entry.h_length = 4;
    b->entry.h_addr_list = b->addresses;
    return &b->entry;
}

// Successful calls do not reset the number, so it means something only right after a failure.
int32 SocketIFace::Errno() { return base_of(this)->error; }
