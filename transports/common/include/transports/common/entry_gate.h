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
//
// A module keeps its gate and transport in a TransportSlot, which the
// program's exit leaves standing.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>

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

// Where a transport is left rather than freed under a call or a thread.
WF_TRANSPORTS_EXPORT void noteLeftInPlace(const char* transport, const char* why);

// A transport module's gate and the transport behind it, in the library's
// own storage and never destroyed: the program's threads may still be inside
// an entry point when its exit runs the library's destructors. Detach and
// exit close the gate and free the transport only once no call is inside and
// `ended` says its own threads have ended (bounded); otherwise it is left,
// never freed under them. The storage leaves with the library.
template <typename T>
class TransportSlot {
 public:
  using Ended = bool (*)(T&);
  explicit TransportSlot(const char* name, Ended ended = &withoutThreads) : name_(name), ended_(ended) {
    ::new (static_cast<void*>(storage_)) State();
  }
  // The program's exit, or the unload after detach: no wait for the calls inside.
  ~TransportSlot() { closeAndFree(0, "at exit"); }
  TransportSlot(const TransportSlot&) = delete;
  TransportSlot& operator=(const TransportSlot&) = delete;

  EntryGate& gate() { return state().gate; }
  std::unique_ptr<T>& transport() { return state().transport; }
  void detach() { closeAndFree(kEntryDrainWait, "at detach"); }

 private:
  struct State {
    EntryGate gate;
    std::unique_ptr<T> transport;
  };
  State& state() { return *std::launder(reinterpret_cast<State*>(storage_)); }
  static bool withoutThreads(T&) { return true; }

  void closeAndFree(std::uint32_t ms, const char* moment) {
    std::unique_ptr<T>& t = transport();
    const bool idle = gate().close(ms);
    if (!t) return;
    const char* why = !idle ? "calls still inside" : !ended_(*t) ? "its worker still runs" : nullptr;
    if (!why) {
      t.reset();
      return;
    }
    noteLeftInPlace(name_, (std::string(why) + " " + moment).c_str());
    (void)t.release();
  }

  const char* name_;
  Ended ended_;
  alignas(State) unsigned char storage_[sizeof(State)];
};

}  // namespace wf::transports
