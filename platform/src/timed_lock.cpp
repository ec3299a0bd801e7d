#include "platform/timed_lock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace wf {
namespace {

// Held at the clock's end rather than wrapping past it.
std::chrono::steady_clock::time_point deadlineIn(std::chrono::steady_clock::duration bound) {
  auto now = std::chrono::steady_clock::now();
  if (bound > std::chrono::steady_clock::time_point::max() - now)
    return std::chrono::steady_clock::time_point::max();
  return now + bound;
}

}  // namespace

void SharedTimedMutex::lock() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return !writer_ && readers_ == 0; });
  writer_ = true;
}

bool SharedTimedMutex::try_lock_until(Clock::time_point deadline) {
  std::unique_lock lock(m_);
  if (!cv_.wait_until(lock, deadline, [&] { return !writer_ && readers_ == 0; })) return false;
  writer_ = true;
  return true;
}

bool SharedTimedMutex::try_lock_for(Clock::duration bound) {
  return try_lock_until(deadlineIn(bound));
}

// Readers and writers wait on one condition: every waiter is woken, as
// either kind may be the one that can go on.
void SharedTimedMutex::unlock() {
  {
    std::lock_guard lock(m_);
    writer_ = false;
  }
  cv_.notify_all();
}

void SharedTimedMutex::lock_shared() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return !writer_; });
  ++readers_;
}

void SharedTimedMutex::unlock_shared() {
  bool last = false;
  {
    std::lock_guard lock(m_);
    last = --readers_ == 0;
  }
  if (last) cv_.notify_all();
}

}  // namespace wf
