#pragma once
// For a thread whose own loop waits on descriptors (the Qt GUI thread).
#include <poll.h>

#include "platform/platform_export.h"

namespace wf {

// poll(), but once the calling thread has windows a call that may block also
// waits on this process's window inbox, as getMessage does, and reads it: a
// message from another process wakes that thread alone.
WF_PLATFORM_EXPORT int pollWithWindowInbox(pollfd* fds, nfds_t n, int timeoutMs);

}  // namespace wf
