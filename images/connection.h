// The fetcher's connections: the class-wide network state (socket library, TLS
// library and client context), one TCP connection with an optional TLS session,
// and its waits, bounded by a time-out per wait, a deadline and a break signal.
// Used by the fetch (images/fetch.cpp) inside the one running download process.
#pragma once

#include "exec/types.h"

struct ssl_st;

// Opens the socket library for the calling process unless it is open; answers
// whether it is available.
int net_open();
// Frees the TLS context and the process's TLS state, closes the TLS and master
// libraries, then the socket library. The next https URL after net_open tries
// the TLS library again.
void net_close();
// Whether the socket library is open.
int net_has_sockets();
// Opens the TLS library and makes the client context on the first call after
// net_open; answers whether the context exists.
int net_has_tls();

// How a connection call ended.
enum NetResult {
    NET_OK = 0,    // done, ready, or (reading) the peer ended the stream cleanly
    NET_FAILED,    // no address, no socket, refused, a socket or TLS error
    NET_TIMEOUT,   // a wait outlasted the time-out, or the deadline passed
    NET_BREAK,     // a signal of the break mask arrived
};

// Ticks (1/50 s) on the system clock; deadlines are counted in them.
int64 net_now();

// One connection; lives on the fetch's stack.
struct Connection {
    int32 socket;  // -1 when closed
    ssl_st *tls;   // null for plain HTTP
    uint32 break_mask;
    int32 timeout;   // seconds per wait; 0 waits without time-out
    int64 deadline;  // net_now() value after which every wait fails; 0: none
};

// A closed connection with these limits.
void conn_init(Connection *c, uint32 break_mask, int32 timeout, int64 deadline);
// Connects to host:port (a name that has no address fails at once).
NetResult conn_open(Connection *c, const char *host, int32 port);
// Starts a TLS session on the open connection that checks the certificate
// chain and the host name; net_has_tls() must have answered true.
NetResult conn_start_tls(Connection *c, const char *host);
// Sends all bytes.
NetResult conn_send(Connection *c, const char *data, uint32 length);
// Reads at most length bytes; answers their number, or 0 with *end telling
// how the stream ended.
int32 conn_read(Connection *c, char *buffer, uint32 length, NetResult *end);
// Ends the session and closes the socket; a closed connection is ignored.
void conn_close(Connection *c);
