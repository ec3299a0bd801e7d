/*
 * Admits calls only while the gate is open and counts the calls inside, so a transport can refuse
 * new calls and then wait, with a deadline, until the calls inside drop to a limit. Call is a
 * scoped admission: its constructor takes a place only if the gate is open, and its destructor
 * gives the place back and wakes waiters. closeFromCall waits for one call to remain, the one that
 * is closing. noteLeftInPlace traces a transport that is not freed.
 */
#include "transports/common/entry_gate.h"

#include <string>

#include "platform/clock.h"
#include "platform/trace.h"

namespace wf::transports {

EntryGate::Call::Call(EntryGate& gate) : gate_(gate) {
  std::lock_guard hold(gate_.mutex_);
  admitted_ = gate_.open_;
  if (admitted_) ++gate_.inside_;
}

EntryGate::Call::~Call() {
  if (!admitted_) return;
  std::lock_guard hold(gate_.mutex_);
  --gate_.inside_;
  gate_.idle_.notify_all();
}

void EntryGate::open() {
  std::lock_guard hold(mutex_);
  open_ = true;
}

void EntryGate::refuse() {
  std::lock_guard hold(mutex_);
  open_ = false;
}

bool EntryGate::awaitInside(int left, std::uint32_t ms) {
  std::unique_lock hold(mutex_);
  // Returns false if the deadline passes with more than left calls still inside; the refusal set
  // by refuse stays in force either way.
  return idle_.wait_until(hold, deadlineAfter(ms), [&] { return inside_ <= left; });
}

bool EntryGate::awaitIdle(std::uint32_t ms) {
  return awaitInside(0, ms);
}

bool EntryGate::close(std::uint32_t ms) {
  refuse();
  return awaitInside(0, ms);
}

bool EntryGate::closeFromCall(std::uint32_t ms) {
  refuse();
  return awaitInside(1, ms);
}

bool EntryGate::isOpen() {
  std::lock_guard hold(mutex_);
  return open_;
}

void noteLeftInPlace(const char* transport, const char* why) {
  platformTrace(std::string(transport) + ": " + why + "; the transport is left in place");
}

}  // namespace wf::transports
