// bsdsocket.library: IPv4 TCP sockets. Every process opens its own base
// ("bsdsocket.library" version 4, interface "main" 1), which has its own
// socket table and error number; closing the base closes the sockets left in
// it. Socket numbers are the host's descriptors, so the TLS library can work on
// them directly. Used by the picture fetcher (images/fetch.cpp).
//
// Error numbers (Errno(), SO_ERROR) are the C library's: compare them with
// <cerrno>'s EWOULDBLOCK, EINPROGRESS, EINTR, as on the platform, where the
// socket library and the C library share one numbering. Option levels, names
// and ioctl requests are the platform's own values below; the library
// translates them. This header cannot share a file with the host's socket
// headers.
#pragma once

#include "exec/exec.h"

#if defined(AF_INET) || defined(SOL_SOCKET) || defined(FIONBIO) || defined(INADDR_NONE)
#error "bsdsocket.h: the host's socket headers are already included in this file"
#endif

// ---- Constants (platform values) ------------------------------------------------

#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define IPPROTO_TCP 6

#define SOL_SOCKET 0xffff   // level of socket options
#define SO_ERROR 0x1007     // int32: pending error, cleared when read
#define TCP_NODELAY 0x01    // level IPPROTO_TCP, int32: 1 sends without coalescing

#define FIONBIO 0x8004667eUL  // IoctlSocket, int32 *: 1 non-blocking, 0 blocking

#define INADDR_NONE 0xffffffffUL  // inet_addr of a text that is no dotted address

// ---- Addresses -------------------------------------------------------------------------

// Addresses and ports are in network byte order (big-endian), as on the
// platform; these convert from and to the host's order (the compiler's).
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define htons(x) ((uint16)(x))
#define htonl(x) ((uint32)(x))
#else
#define htons(x) ((uint16)((((uint16)(x) & 0xffu) << 8) | (((uint16)(x) >> 8) & 0xffu)))
#define htonl(x)                                                                          \
    ((uint32)((((uint32)(x) & 0xffu) << 24) | (((uint32)(x) & 0xff00u) << 8) |            \
              (((uint32)(x) >> 8) & 0xff00u) | (((uint32)(x) >> 24) & 0xffu)))
#endif
#define ntohs(x) htons(x)
#define ntohl(x) htonl(x)

struct in_addr {
    uint32 s_addr;  // network order
};

struct sockaddr {
    uint8 sa_len;
    uint8 sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    uint8 sin_len;     // sizeof(sockaddr_in)
    uint8 sin_family;  // AF_INET
    uint16 sin_port;   // network order
    in_addr sin_addr;
    char sin_zero[8];
};

// Answer of gethostbyname; lives in the base until its next lookup.
struct hostent {
    char *h_name;
    char **h_aliases;     // null-terminated (empty)
    int32 h_addrtype;     // AF_INET
    int32 h_length;       // 4
    char **h_addr_list;   // null-terminated list of 4-byte addresses in network order
};

// ---- WaitSelect --------------------------------------------------------------------

// The platform's fd_set and FD_* macros, under names that do not meet the
// host C library's.
#define SOCKSET_SIZE 1024
struct SocketSet {
    uint32 bits[SOCKSET_SIZE / 32];
};
#define SOCKSET_ZERO(set)                                                                 \
    do {                                                                                  \
        for (int sockset_i_ = 0; sockset_i_ < SOCKSET_SIZE / 32; sockset_i_++)            \
            (set)->bits[sockset_i_] = 0;                                                  \
    } while (0)
#define SOCKSET_SET(s, set) ((set)->bits[(uint32)(s) / 32] |= (1UL << ((uint32)(s) % 32)))
#define SOCKSET_CLR(s, set) ((set)->bits[(uint32)(s) / 32] &= ~(1UL << ((uint32)(s) % 32)))
#define SOCKSET_ISSET(s, set) (((set)->bits[(uint32)(s) / 32] >> ((uint32)(s) % 32)) & 1UL)

struct TimeVal {
    uint32 Seconds;
    uint32 Microseconds;
};

// ---- The interface ------------------------------------------------------------------

// Calls answer -1 and set the base's error number on failure. A socket
// number that this base did not hand out gives EBADF.
struct SocketIFace {
    Interface Data;

    // A socket of AF_INET; SOCK_STREAM only.
    int32 socket(int32 domain, int32 type, int32 protocol);
    // A non-blocking socket answers -1 with EINPROGRESS while it connects.
    int32 connect(int32 s, const sockaddr *name, uint32 namelen);
    // send never raises the host's broken-pipe signal; it fails with EPIPE.
    int32 send(int32 s, CONST_APTR msg, int32 len, int32 flags);
    int32 recv(int32 s, APTR buf, int32 len, int32 flags);  // 0 at the end of the stream
    int32 getsockopt(int32 s, int32 level, int32 optname, APTR optval, uint32 *optlen);
    int32 setsockopt(int32 s, int32 level, int32 optname, CONST_APTR optval, uint32 optlen);
    int32 IoctlSocket(int32 s, uint32 request, APTR argp);
    int32 CloseSocket(int32 s);

    // Waits until a socket of the sets (numbers below nfds) is ready, one of
    // the signals in *signals reaches the calling task, or the time-out passes
    // (null: none). Answers the number of ready sockets with the sets reduced
    // to them, 0 on time-out or signal (sets emptied), -1 on error; *signals
    // gets the signals of its mask that arrived, which are cleared as Wait()
    // clears them. Signal() from another process wakes it. A socket with an
    // error or a hang-up counts as ready in the read and write sets it is in.
    int32 WaitSelect(int32 nfds, SocketSet *read, SocketSet *write, SocketSet *except,
                     TimeVal *timeout, uint32 *signals);

    uint32 inet_addr(CONST_STRPTR cp);  // INADDR_NONE when cp is no dotted address
    // IPv4 name lookup; blocks and cannot be interrupted. Null when unknown.
    hostent *gethostbyname(CONST_STRPTR name);

    int32 Errno();  // error number of the last failed call of this base
};
