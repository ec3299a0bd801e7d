// The entry gate and the count of deliveries running: what a transport's
// detach and NetClose rely on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

// Detach frees the transport only when no call is inside and its own
// threads have ended; otherwise it is left, and the owner's pointer let go.
TEST(EntryGate, DetachFreesOnlyATransportNothingStillUses) {
  struct Transport {
    bool* freed;
    ~Transport() { *freed = true; }
  };
  struct Case {
    const char* what;
    bool callInside;
    bool threadsEnded;
    bool freed;
  };
  for (const Case& c : {Case{"idle", false, true, true}, Case{"a call inside", true, true, false},
                        Case{"a worker still running", false, false, false}}) {
    SCOPED_TRACE(c.what);
    bool freed = false;
    EntryGate gate;
    gate.open();
    std::unique_ptr<Transport> transport(new Transport{&freed});
    Transport* const kept = transport.get();
    std::optional<EntryGate::Call> inside;
    if (c.callInside) inside.emplace(gate);
    bool asked = false;
    setTimeScaleForTest(0.001);  // the wait for a call that stays inside
    closeAndFree(gate, transport, "Test", [&](Transport&) {
      asked = true;
      return c.threadsEnded;
    });
    setTimeScaleForTest(1.0);
    EXPECT_EQ(freed, c.freed);
    EXPECT_EQ(transport, nullptr) << "the owner lets go either way";
    EXPECT_EQ(asked, !c.callInside) << "its threads are asked after the calls are out";
    if (!freed) delete kept;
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
