#pragma once
// An application that closes does not wait long for a primary that does not
// answer (a stopped one, say): from applicationClosing() until its
// registration ends (BceUnregisterApp), each wait for the primary's reply
// ends at most 3 s (scaled by the clock) after the later of the closing and
// the request, also a registration's, and the first wait that runs out ends
// every wait under way; later requests are not waited for. A request
// finding the primary's queue full is given up, not retried, except the
// unregistration, which the primary needs to free the slot: it waits for
// room within the same bound. Replies of a primary that answers are taken
// as ever.
// A primary's own calls wait for no mail and are not bounded.

// Exported beside the Bce functions: the application calls it directly.
#define WF_BCE_CLOSING_API __attribute__((visibility("default")))

namespace wf::bce {

WF_BCE_CLOSING_API void applicationClosing();

}  // namespace wf::bce
