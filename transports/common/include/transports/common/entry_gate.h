#pragma once
// The door a transport's entry points go through. The broker's primary may
// shut a transport down or free it while a dispatcher still serves another
// application's last request, and a caller's own teardown may call in after
// detach: a call is admitted only while the gate is open, and closing it
// refuses later calls and waits, bounded, for those already inside, so
// nothing a call may still use is freed under it.
//
//   const EntryGate::Call call(gGate);
//   if (!call) return NET_FAIL;  // the transport's failure
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "transports/common/transports_export.h"

namespace wf::transports {

// How long closing waits for the calls inside (system ms, scaled).
constexpr std::uint32_t kEntryDrainWait = 30'000;

class WF_TRANSPORTS_EXPORT EntryGate {
 public:
  // One entry point's stay in the transport; false when refused.
  class WF_TRANSPORTS_EXPORT Call {
   public:
    explicit Call(EntryGate& gate);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    explicit operator bool() const { return admitted_; }

   private:
    EntryGate& gate_;
    bool admitted_ = false;
  };

  // Attach: calls are admitted from now on.
  void open();
  // Later calls are refused; those inside go on.
  void refuse();
  // True once no admitted call is inside; false when `ms` passed first.
  bool awaitIdle(std::uint32_t ms = kEntryDrainWait);
  // refuse() then awaitIdle(ms).
  bool close(std::uint32_t ms = kEntryDrainWait);
  // The same from inside an admitted call (a shutdown entry point): waits
  // for the other calls only.
  bool closeFromCall(std::uint32_t ms = kEntryDrainWait);
  bool isOpen();

  // f() when admitted, else `refused`.
  template <typename R, typename F>
  R pass(R refused, F&& f) {
    const Call call(*this);
    return call ? f() : refused;
  }
  template <typename F>
  void pass(F&& f) {
    const Call call(*this);
    if (call) f();
  }

 private:
  bool awaitInside(int left, std::uint32_t ms);

  std::mutex mutex_;
  std::condition_variable idle_;
  int inside_ = 0;
  bool open_ = false;
};

// Detach: the gate closed, then the transport freed once no call is inside
// and `ended` says its own threads have ended (each bounded); a call still
// inside or a thread still running keeps it (left, never freed under them).
WF_TRANSPORTS_EXPORT void noteLeftInPlace(const char* transport, const char* why);
template <typename T, typename Ended>
void closeAndFree(EntryGate& gate, std::unique_ptr<T>& transport, const char* name, Ended&& ended) {
  if (!gate.close()) {
    noteLeftInPlace(name, "calls still inside");
  } else if (transport && !ended(*transport)) {
    noteLeftInPlace(name, "its worker still runs");
  } else {
    transport.reset();
    return;
  }
  (void)transport.release();
}
template <typename T>
void closeAndFree(EntryGate& gate, std::unique_ptr<T>& transport, const char* name) {
  closeAndFree(gate, transport, name, [](T&) { return true; });
}

}  // namespace wf::transports
