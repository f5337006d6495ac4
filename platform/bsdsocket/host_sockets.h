// Host side of bsdsocket.library: the POSIX calls behind the interface, with
// neutral parameters so that the interface file never sees the host's socket
// headers. Every call answers -1 on failure with the host errno in *err.
// Internal to platform/bsdsocket/.
#pragma once

#include "exec/types.h"

namespace bsd_host {

int stream_socket(int *err);  // a TCP/IPv4 descriptor (close-on-exec)
// addr and port in network order.
int connect_inet(int fd, uint32 addr, uint16 port, int *err);
long send_bytes(int fd, const void *data, long length, int flags, int *err);
long recv_bytes(int fd, void *data, long length, int flags, int *err);
int set_nodelay(int fd, int on, int *err);
int take_error(int fd, int *value, int *err);  // SO_ERROR
int set_nonblocking(int fd, int on, int *err);
void close_socket(int fd);

// One descriptor of a wait: what to wait for, and what was ready.
struct WaitItem {
    int fd;
    bool want_read, want_write, want_except;
    bool readable, writable, exceptional;
};
// Waits as host::wait_descriptors does (timeout_ms -1: no limit); answers the
// number of items with something ready, 0 on time-out or signal, -1 on error.
int wait_items(WaitItem *items, unsigned count, int timeout_ms, uint32 mask, uint32 *received,
               int *err);

// A dotted IPv4 address in network order, or false.
bool parse_dotted(const char *text, uint32 *addr);
// The first IPv4 address of a name (blocking lookup), or false.
bool resolve_ipv4(const char *name, uint32 *addr);

}  // namespace bsd_host
