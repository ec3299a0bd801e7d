#pragma once
// The data callbacks a transport is running, per port, so NetClose returns
// only once no delivery to its port runs or can start. No lock is held while
// a callback runs; a callback may close its own port (it is not waited for).
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "broker/net_transport.h"
#include "transports/common/transports_export.h"

namespace wf::transports {

class WF_TRANSPORTS_EXPORT Deliveries {
 public:
  // The port's callback as `current()` gives it, counted as running until
  // end(); null (nothing counted) when there is none.
  template <typename Current>
  NETDATAPROC begin(std::uint16_t port, Current&& current) {
    std::lock_guard hold(mutex_);
    const NETDATAPROC proc = current();
    if (proc) started(port);
    return proc;
  }
  void end(std::uint16_t port);
  // `clear()` (which takes the port's callback away) and then the wait for
  // the deliveries running, but the calling thread's own.
  template <typename Clear>
  auto close(std::uint16_t port, Clear&& clear) {
    std::unique_lock hold(mutex_);
    auto result = clear();
    awaitEnd(port, hold);
    return result;
  }

 private:
  void started(std::uint16_t port);
  void awaitEnd(std::uint16_t port, std::unique_lock<std::mutex>& hold);

  std::mutex mutex_;  // taken before the transport's port-table lock
  std::condition_variable ended_;
  std::map<std::uint16_t, int> running_;
};

}  // namespace wf::transports
