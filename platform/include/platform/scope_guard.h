#pragma once
// Runs a call when the scope ends, on every way out, unless dismissed: the
// pair of a call with no owner of its own (a handle closed, a flag put back).
#include <type_traits>
#include <utility>

namespace wf {

template <typename F>
class [[nodiscard]] ScopeGuard {
 public:
  explicit ScopeGuard(F onExit) : onExit_(std::move(onExit)) {}
  ScopeGuard(ScopeGuard&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
      : onExit_(std::move(other.onExit_)), armed_(std::exchange(other.armed_, false)) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ScopeGuard& operator=(ScopeGuard&&) = delete;
  ~ScopeGuard() {
    if (armed_) onExit_();
  }

  // The call will not run: what it would undo is kept.
  void dismiss() { armed_ = false; }

 private:
  F onExit_;
  bool armed_ = true;
};

}  // namespace wf
