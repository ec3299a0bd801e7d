/*
 * Counts the deliveries running on each port so that closing a port can wait for them. A
 * thread-local list holds the (Deliveries, port) pairs the current thread is inside, so a callback
 * that closes its own port waits only for other threads. Each started must be matched by one end.
 */
#include "transports/common/deliveries.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace wf::transports {
namespace {
// The deliveries this thread is making: a callback closing its own port must not wait for itself.
thread_local std::vector<std::pair<const Deliveries*, std::uint16_t>> tMaking;
}  // namespace

void Deliveries::started(std::uint16_t port) {
  ++running_[port];
  tMaking.emplace_back(this, port);
}

void Deliveries::end(std::uint16_t port) {
  std::lock_guard hold(mutex_);
  const auto own = std::find(tMaking.rbegin(), tMaking.rend(), std::pair<const Deliveries*, std::uint16_t>{this, port});
  // std::next(own).base() turns the reverse iterator into the forward one for the latest matching
  // entry, so only that one entry is erased.
  if (own != tMaking.rend()) tMaking.erase(std::next(own).base());
  if (--running_[port] == 0) running_.erase(port);
  ended_.notify_all();
}

void Deliveries::awaitEnd(std::uint16_t port, std::unique_lock<std::mutex>& hold) {
  // For example, a thread inside one port-5 delivery gets own 1, so its wait ends once running_[5]
  // falls to 1.
  const auto own = std::count(tMaking.begin(), tMaking.end(), std::pair<const Deliveries*, std::uint16_t>{this, port});
  ended_.wait(hold, [&] {
    const auto it = running_.find(port);
    return it == running_.end() || it->second <= own;
  });
}

}  // namespace wf::transports
