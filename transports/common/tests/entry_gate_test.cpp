// The entry gate and the count of deliveries running: what a transport's
// detach and NetClose rely on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "transports/common/deliveries.h"
#include "transports/common/entry_gate.h"

namespace wf::transports {
namespace {

TEST(EntryGate, RefusesUntilOpenAndAfterCloseAndWaitsForTheCallsInside) {
  EntryGate gate;
  EXPECT_FALSE(EntryGate::Call(gate)) << "closed until attach opens it";
  gate.open();
  EXPECT_EQ(gate.pass<int>(-1, [] { return 7; }), 7);

  std::mutex m;
  std::condition_variable cv;
  bool inside = false, leave = false;
  std::thread call([&] {
    const EntryGate::Call c(gate);
    ASSERT_TRUE(c);
    std::unique_lock hold(m);
    inside = true;
    cv.notify_all();
    cv.wait(hold, [&] { return leave; });
  });
  {
    std::unique_lock hold(m);
    cv.wait(hold, [&] { return inside; });
  }
  EXPECT_FALSE(gate.close(1)) << "a call is still inside";
  EXPECT_EQ(gate.pass<int>(-1, [] { return 7; }), -1) << "refused once closing";
  {
    std::lock_guard hold(m);
    leave = true;
  }
  cv.notify_all();
  EXPECT_TRUE(gate.awaitIdle(60'000));
  call.join();
  EXPECT_TRUE(gate.close(0));
}

TEST(EntryGate, AShutdownCallClosesItWaitingForTheOthersOnly) {
  EntryGate gate;
  gate.open();
  const EntryGate::Call shutdown(gate);
  ASSERT_TRUE(shutdown);
  EXPECT_TRUE(gate.closeFromCall(0));
  EXPECT_FALSE(gate.isOpen());
  EXPECT_FALSE(gate.awaitIdle(0)) << "the shutdown call itself is still inside";
}

// Detach, and the program's exit, free the transport only when no call is
// inside and its own threads have ended; otherwise it is left, and the
// owner's pointer let go. After the exit a call still inside keeps its gate
// and transport, and a later call is refused.
TEST(TransportSlot, DetachAndExitFreeOnlyATransportNothingStillUses) {
  struct Transport {
    bool* freed;
    bool threadsEnded;
    bool asked = false;
    ~Transport() { *freed = true; }
  };
  using Slot = TransportSlot<Transport>;
  enum class End { detach, exit };
  struct Case {
    const char* what;
    End end;
    bool callInside;
    bool threadsEnded;
    bool freed;
  };
  for (const Case& c : {Case{"detach, idle", End::detach, false, true, true},
                        Case{"detach, a call inside", End::detach, true, true, false},
                        Case{"detach, a worker still running", End::detach, false, false, false},
                        Case{"exit, idle", End::exit, false, true, true},
                        Case{"exit, a call inside", End::exit, true, true, false},
                        Case{"exit, a worker still running", End::exit, false, false, false}}) {
    SCOPED_TRACE(c.what);
    bool freed = false;
    // The slot's own storage outlives its end, as a library's does at exit.
    alignas(Slot) unsigned char place[sizeof(Slot)];
    Slot* slot = ::new (static_cast<void*>(place)) Slot("Test", [](Transport& t) {
      t.asked = true;
      return t.threadsEnded;
    });
    EntryGate& gate = slot->gate();
    slot->transport().reset(new Transport{&freed, c.threadsEnded});
    Transport* const kept = slot->transport().get();
    gate.open();
    std::optional<EntryGate::Call> inside;
    if (c.callInside) inside.emplace(gate);
    setTimeScaleForTest(0.001);  // detach's wait for a call that stays inside
    if (c.end == End::detach) {
      slot->detach();
      EXPECT_EQ(slot->transport(), nullptr) << "the owner lets go either way";
    }
    slot->~Slot();
    setTimeScaleForTest(1.0);
    EXPECT_EQ(freed, c.freed);
    if (freed) continue;
    EXPECT_EQ(kept->asked, !c.callInside) << "its threads are asked after the calls are out";
    EXPECT_EQ(gate.pass<int>(-1, [] { return 7; }), -1) << "refused after the end";
    inside.reset();  // the call inside leaves through its gate
    EXPECT_TRUE(gate.awaitIdle(0));
    delete kept;
  }
}

std::atomic<int> gCalls{0};
std::int32_t counting(std::uint16_t, const std::uint8_t*, std::uint32_t) {
  ++gCalls;
  return 0;
}

TEST(Deliveries, CloseWaitsForTheDeliveryRunningAndNoneStartsAfter) {
  Deliveries deliveries;
  NETDATAPROC callback = &counting;
  std::mutex table;  // the transport's own lock over its callbacks
  auto current = [&] {
    std::lock_guard hold(table);
    return callback;
  };
  const NETDATAPROC proc = deliveries.begin(3, current);
  ASSERT_EQ(proc, &counting);
  std::atomic<bool> closed{false};
  std::thread closing([&] {
    deliveries.close(3, [&] {
      std::lock_guard hold(table);
      callback = nullptr;
      return true;
    });
    closed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time for a close that does not wait
  EXPECT_FALSE(closed) << "closed while a delivery ran";
  proc(3, nullptr, 0);
  deliveries.end(3);
  closing.join();
  EXPECT_TRUE(closed);
  EXPECT_EQ(deliveries.begin(3, current), nullptr) << "none starts after the close";
  EXPECT_EQ(gCalls, 1);
}

TEST(Deliveries, ACallbackClosingItsOwnPortDoesNotWaitForItself) {
  Deliveries deliveries;
  NETDATAPROC callback = &counting;
  auto current = [&] { return callback; };
  ASSERT_TRUE(deliveries.begin(5, current));
  ASSERT_TRUE(deliveries.begin(6, current)) << "another port's delivery on this thread";
  // From inside port 5's callback: port 5 is closed at once.
  EXPECT_TRUE(deliveries.close(5, [&] { return true; }));
  deliveries.end(6);
  deliveries.end(5);
  // Port 6's delivery of another thread is waited for.
  std::atomic<bool> started{false}, ended{false};
  std::thread other([&] {
    deliveries.begin(6, current);
    started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ended = true;
    deliveries.end(6);
  });
  while (!started) std::this_thread::yield();
  deliveries.close(6, [] { return true; });
  EXPECT_TRUE(ended);
  other.join();
}

}  // namespace
}  // namespace wf::transports
