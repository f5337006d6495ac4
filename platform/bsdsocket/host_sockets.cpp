// bsdsocket.library's host calls: POSIX sockets, poll through exec's
// descriptor wait (so that signals wake it), getaddrinfo for IPv4 lookups.
#include "bsdsocket/host_sockets.h"
#include "host/tasks.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace bsd_host {

namespace {
// Must directly follow the failed call, before anything else can change errno.
int fail(int *err) {
    *err = errno;
    return -1;
}
}  // namespace

int stream_socket(int *err) {
    // Close-on-exec is set as the descriptor is created, so no program started meanwhile can
    // inherit it.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd < 0 ? fail(err) : fd;
}

int connect_inet(int fd, uint32 addr, uint16 port, int *err) {
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = port;
    sa.sin_addr.s_addr = addr;
    // A non-blocking descriptor normally ends up here with EINPROGRESS, which only *err tells
    // apart from a real failure.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
        return fail(err);
    return 0;
}

long send_bytes(int fd, const void *data, long length, int flags, int *err) {
    // MSG_NOSIGNAL gives EPIPE in place of the signal. length must not be negative, as the cast
    // would make it huge; SocketIFace::send checks that.
    ssize_t n = ::send(fd, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
    return n < 0 ? fail(err) : static_cast<long>(n);
}

long recv_bytes(int fd, void *data, long length, int flags, int *err) {
    ssize_t n = ::recv(fd, data, static_cast<size_t>(length), flags);
    return n < 0 ? fail(err) : static_cast<long>(n);
}

int set_nodelay(int fd, int on, int *err) {
    return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 ? fail(err) : 0;
}

int take_error(int fd, int *value, int *err) {
    socklen_t len = sizeof *value;
    // SOL_SOCKET and SO_ERROR are the host's values here, which is why the platform's numbers are
    // not passed in.
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, value, &len) != 0 ? fail(err) : 0;
}

int set_nonblocking(int fd, int on, int *err) {
    // The current flags are read first so that only O_NONBLOCK changes.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return fail(err);
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) != 0 ? fail(err) : 0;
}

void close_socket(int fd) { ::close(fd); }

int wait_items(WaitItem *items, unsigned count, int timeout_ms, uint32 mask, uint32 *received,
               int *err) {
    // With a count of 0 the wait is for the signals or the time-out alone.
    std::vector<pollfd> fds(count);
    for (unsigned i = 0; i < count; i++) {
        short events = 0;
        if (items[i].want_read)
            events |= POLLIN;
        if (items[i].want_write)
            events |= POLLOUT;
        if (items[i].want_except)
            events |= POLLPRI;
        fds[i] = {items[i].fd, events, 0};
    }
    int n = host::wait_descriptors(fds.data(), count, timeout_ms, mask, received);
    if (n < 0)
        return fail(err);
    // Counted from the flags rather than taken from n: an item that wants only exceptions but gets
    // POLLERR has revents set, yet none of its flags, and is not counted.
    int ready = 0;
    for (unsigned i = 0; i < count; i++) {
        short r = fds[i].revents;
        // poll reports these without being asked. Treating them as ready lets the caller's next
        // send or recv meet the error instead of waiting on.
        bool trouble = (r & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        items[i].readable = items[i].want_read && ((r & POLLIN) || trouble);
        items[i].writable = items[i].want_write && ((r & POLLOUT) || trouble);
        items[i].exceptional = items[i].want_except && (r & POLLPRI);
        if (items[i].readable || items[i].writable || items[i].exceptional)
            ready++;
    }
    return ready;
}

bool parse_dotted(const char *text, uint32 *addr) {
    in_addr a;
    // inet_pton takes four decimal parts only, so a short form such as "127.1" is refused.
    if (::inet_pton(AF_INET, text, &a) != 1)
        return false;
    *addr = a.s_addr;
    return true;
}

bool resolve_ipv4(const char *name, uint32 *addr) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0 || !list)
        return false;
    bool found = false;
    for (addrinfo *ai = list; ai; ai = ai->ai_next) {
        // The address is copied out here because the list is freed before the return.
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            *addr = reinterpret_cast<sockaddr_in *>(ai->ai_addr)->sin_addr.s_addr;
            found = true;
            break;
        }
    }
    ::freeaddrinfo(list);
    return found;
}

}  // namespace bsd_host
