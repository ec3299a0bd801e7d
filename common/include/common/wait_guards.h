#pragma once
// Scope guards for the wait objects of common/wait_objects.h: what a Wait
// took is given back exactly once, on every way out of the scope. release()
// gives it back early, where a caller must not hold it across a later call.
#include <memory>
#include <utility>

#include "common/wait_objects.h"
#include "platform/clock.h"

namespace wf {

// A CMutex or one unit of a CSemaphore, taken by Wait. Not held after a
// time-out or a failed wait; an abandoned mutex counts as taken.
class HeldWait {
 public:
  [[nodiscard]] explicit HeldWait(CMutex& mutex, DWORD ms = kInfinite)
      : mutex_(&mutex), result_(mutex.Wait(ms)) {
    if (!taken()) mutex_ = nullptr;
  }
  [[nodiscard]] explicit HeldWait(CSemaphore& semaphore, DWORD ms = kInfinite)
      : semaphore_(&semaphore), result_(semaphore.Wait(ms)) {
    if (!taken()) semaphore_ = nullptr;
  }
  HeldWait(HeldWait&& other) noexcept
      : mutex_(std::exchange(other.mutex_, nullptr)),
        semaphore_(std::exchange(other.semaphore_, nullptr)),
        result_(other.result_) {}
  HeldWait& operator=(HeldWait&& other) noexcept {
    if (this != &other) {
      release();
      mutex_ = std::exchange(other.mutex_, nullptr);
      semaphore_ = std::exchange(other.semaphore_, nullptr);
      result_ = other.result_;
    }
    return *this;
  }
  HeldWait(const HeldWait&) = delete;
  HeldWait& operator=(const HeldWait&) = delete;
  ~HeldWait() { release(); }

  bool held() const { return mutex_ != nullptr || semaphore_ != nullptr; }
  explicit operator bool() const { return held(); }
  // What Wait answered: 0 taken, 0x80 abandoned, 258 time-out, 0xFFFFFFFF failed.
  DWORD waitResult() const { return result_; }

  void release() {
    if (CMutex* mutex = std::exchange(mutex_, nullptr)) mutex->Release();
    if (CSemaphore* semaphore = std::exchange(semaphore_, nullptr)) semaphore->Release(1);
  }

 private:
  bool taken() const { return (result_ & ~0x80u) == 0; }

  CMutex* mutex_ = nullptr;
  CSemaphore* semaphore_ = nullptr;
  DWORD result_;
};

// A mutex opened by name for one scope and held; the handle closes with it.
class HeldNamedMutex {
 public:
  [[nodiscard]] explicit HeldNamedMutex(const char* name, DWORD ms = kInfinite)
      : mutex_(std::make_unique<CMutex>(name)), hold_(*mutex_, ms) {}
  HeldNamedMutex(HeldNamedMutex&&) noexcept = default;
  HeldNamedMutex& operator=(HeldNamedMutex&& other) noexcept {
    if (this != &other) {
      hold_ = std::move(other.hold_);
      mutex_ = std::move(other.mutex_);
    }
    return *this;
  }

  bool held() const { return hold_.held(); }
  explicit operator bool() const { return held(); }
  DWORD waitResult() const { return hold_.waitResult(); }
  void release() { hold_.release(); }

 private:
  // Declared first, so the hold is given back before the handle closes.
  std::unique_ptr<CMutex> mutex_;
  HeldWait hold_;
};

}  // namespace wf
