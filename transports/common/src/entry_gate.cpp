#include "transports/common/entry_gate.h"

#include "platform/clock.h"

namespace wf::transports {

EntryGate::Call::Call(EntryGate& gate) : gate_(gate) {
  std::lock_guard hold(gate_.mutex_);
  admitted_ = gate_.open_;
  if (admitted_) ++gate_.inside_;
}

EntryGate::Call::~Call() {
  if (!admitted_) return;
  std::lock_guard hold(gate_.mutex_);
  if (--gate_.inside_ == 0) gate_.idle_.notify_all();
}

void EntryGate::open() {
  std::lock_guard hold(mutex_);
  open_ = true;
}

void EntryGate::refuse() {
  std::lock_guard hold(mutex_);
  open_ = false;
}

bool EntryGate::awaitIdle(std::uint32_t ms) {
  std::unique_lock hold(mutex_);
  return idle_.wait_until(hold, deadlineAfter(ms), [this] { return inside_ == 0; });
}

bool EntryGate::close(std::uint32_t ms) {
  refuse();
  return awaitIdle(ms);
}

bool EntryGate::isOpen() {
  std::lock_guard hold(mutex_);
  return open_;
}

}  // namespace wf::transports
