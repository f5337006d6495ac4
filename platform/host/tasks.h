// Host side of exec's tasks for the stand-in's own libraries: waiting on host
// descriptors and the calling task's signals together (bsdsocket's
// WaitSelect). Internal to platform/.
#pragma once

#include "exec/types.h"

struct pollfd;

namespace host {

// Sleeps until one of the descriptors is ready (poll() events in fds, revents
// filled in), one of the signals in mask reaches the calling task, or
// timeout_ms passes (-1: no limit). Answers poll()'s count of ready
// descriptors (0 when only a signal or the time-out ended the wait, -1 on a
// host error with errno set); *received gets the signals of mask that arrived,
// which are cleared as Wait() clears them. A Forbid held by the caller is
// released while it sleeps, as Wait() does.
int wait_descriptors(struct pollfd *fds, unsigned count, int timeout_ms, uint32 mask,
                     uint32 *received);

}  // namespace host
