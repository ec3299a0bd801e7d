#pragma once
// One unit of a semaphore or a mutex of sync.h, taken by waitForObject and
// given back exactly once, on every way out of the scope.
#include <cstdint>
#include <stop_token>
#include <utility>

#include "platform/clock.h"
#include "platform/sync.h"

namespace wf {

class HeldSyncUnit {
 public:
  // Waits up to `ms` system milliseconds. Holds nothing after a time-out, a
  // stop or a failed wait; a mutex whose owner ended holding it counts as
  // taken.
  [[nodiscard]] HeldSyncUnit(SyncHandle handle, SyncKind kind, std::uint32_t ms = kInfinite,
                             std::stop_token stop = {})
      : handle_(handle), kind_(kind), result_(waitForObject(handle, ms, std::move(stop))) {
    if (result_ != kWaitObject0 && result_ != kWaitAbandoned0) handle_ = kNoSyncHandle;
  }
  // A unit this thread took already (by waitForAny, or one a caller hands in).
  [[nodiscard]] static HeldSyncUnit adopt(SyncHandle handle, SyncKind kind) {
    return HeldSyncUnit(Adopted{}, handle, kind);
  }
  HeldSyncUnit(HeldSyncUnit&& other) noexcept
      : handle_(std::exchange(other.handle_, kNoSyncHandle)), kind_(other.kind_), result_(other.result_) {}
  HeldSyncUnit& operator=(HeldSyncUnit&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = std::exchange(other.handle_, kNoSyncHandle);
      kind_ = other.kind_;
      result_ = other.result_;
    }
    return *this;
  }
  HeldSyncUnit(const HeldSyncUnit&) = delete;
  HeldSyncUnit& operator=(const HeldSyncUnit&) = delete;
  ~HeldSyncUnit() { release(); }

  bool held() const { return handle_ != kNoSyncHandle; }
  explicit operator bool() const { return held(); }
  // What the wait answered (kWaitObject0, kWaitAbandoned0, kWaitTimeout, ...).
  std::uint32_t waitResult() const { return result_; }

  // Gives the unit back now; false when nothing was held or the object
  // refused it.
  bool release() {
    const SyncHandle handle = std::exchange(handle_, kNoSyncHandle);
    if (handle == kNoSyncHandle) return false;
    return kind_ == SyncKind::Mutex ? releaseMutex(handle) : releaseSemaphore(handle, 1);
  }
  // Leaves the unit taken for whoever gives it back later.
  SyncHandle handOver() { return std::exchange(handle_, kNoSyncHandle); }

 private:
  struct Adopted {};
  HeldSyncUnit(Adopted, SyncHandle handle, SyncKind kind)
      : handle_(handle), kind_(kind), result_(kWaitObject0) {}

  SyncHandle handle_;
  SyncKind kind_;
  std::uint32_t result_;
};

}  // namespace wf
