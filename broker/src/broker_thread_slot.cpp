/*
 * Keeps one restartable broker thread under a mutex: start replaces or skips the current thread,
 * end closes the slot and joins outside the lock, and reopen lets start work again.
 */
#include "broker_thread_slot.h"

#include <utility>

namespace wf::bce {

void BrokerThreadSlot::start(std::string name, std::function<void(std::stop_token)> body, Start when) {
  std::lock_guard lock(lock_);
  if (ended_ || (when == Start::UnlessOneRuns && thread_.joinable() && !thread_.finished())) return;
  // Replacing joins the earlier thread.
  thread_ = Thread(std::move(name), std::move(body));
}

void BrokerThreadSlot::end(std::uint32_t ms) {
  Thread last;
  {
    std::lock_guard lock(lock_);
    ended_ = true;
    last = std::move(thread_);
  }
  last.joinFor(ms);
}

void BrokerThreadSlot::reopen() {
  std::lock_guard lock(lock_);
  ended_ = false;
}

}  // namespace wf::bce
