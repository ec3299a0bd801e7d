#pragma once
// Locks with a time-out that ThreadSanitizer sees: the standard timed mutexes
// lock through calls GCC 12's sanitizer does not intercept, which leaves it
// blind to their ordering. std::unique_lock and std::shared_lock hold them.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include "platform/platform_export.h"

namespace wf {

// Readers share it, a writer holds it alone; a waiting writer does not keep
// new readers out.
class WF_PLATFORM_EXPORT SharedTimedMutex {
 public:
  using Clock = std::chrono::steady_clock;

  SharedTimedMutex() = default;
  SharedTimedMutex(const SharedTimedMutex&) = delete;
  SharedTimedMutex& operator=(const SharedTimedMutex&) = delete;

  void lock();
  bool try_lock_until(Clock::time_point deadline);
  bool try_lock_for(Clock::duration bound);
  void unlock();

  // A reader waits without a bound.
  void lock_shared();
  void unlock_shared();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool writer_ = false;
  unsigned readers_ = 0;
};

// Held by one thread at a time: the writer's side alone.
class TimedMutex {
 public:
  using Clock = SharedTimedMutex::Clock;

  void lock() { m_.lock(); }
  bool try_lock_until(Clock::time_point deadline) { return m_.try_lock_until(deadline); }
  bool try_lock_for(Clock::duration bound) { return m_.try_lock_for(bound); }
  void unlock() { m_.unlock(); }

 private:
  SharedTimedMutex m_;
};

}  // namespace wf
