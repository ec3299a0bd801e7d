/*
 * Tests the platform clock, thread and descriptor-wait helpers. setTimeScaleForTest shrinks every
 * scaled wait so long timeouts run fast; the scale is shared state that later cases read, so most
 * cases set it back to 1.0 before they end. Thread is checked for its name and id, and for what a
 * timed-out join does: joinFor abandons the thread while joinWithin keeps it joinable. waitFd is
 * checked on a socket pair for readiness, timeout and a stop request.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "eventually.h"
#include "platform/clock.h"
#include "platform/fd_wait.h"
#include "platform/thread.h"
#include "platform/trace.h"
#include "platform/unique_fd.h"

namespace wf {
using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(Clock, ScaleAppliesToEveryWaitButInfinite) {
  setTimeScaleForTest(0.001);
  // At scale 0.001, 30'000 ms becomes 30 ms; kInfinite is exempt and maps to the largest duration,
  // so an infinite wait stays infinite.
  EXPECT_EQ(duration_cast<milliseconds>(scaled(30'000)).count(), 30);
  EXPECT_EQ(scaled(kInfinite), steady_clock::duration::max());
  setTimeScaleForTest(1.0);
  EXPECT_EQ(duration_cast<milliseconds>(scaled(30'000)).count(), 30'000);
}

TEST(Clock, ScaledSleepEndsAndStopWakesEarly) {
  setTimeScaleForTest(0.001);
  EXPECT_TRUE(sleepFor(20'000));  // 20 ms real
  std::stop_source stop;
  Thread stopper("stopper", [&](std::stop_token) {
    // At scale 0.001 this is about 10 microseconds of real time before the stop is requested.
    sleepFor(10);
    stop.request_stop();
  });
  // The stop request cuts the infinite sleep short, and sleepFor answers false for a sleep that
  // did not run its full time.
  EXPECT_FALSE(sleepFor(kInfinite, stop.get_token()));
}

TEST(Clock, NowIsInjectable) {
  setNowForTest([] { return std::time_t{1'000'000}; });
  EXPECT_EQ(now(), 1'000'000);
  setNowForTest({});
  // With the hook cleared, now() reads the real clock again, whose seconds since the epoch are
  // well past 1'600'000'000.
  EXPECT_GT(now(), 1'600'000'000);
}

TEST(Clock, TickCountAdvances) {
  auto a = tickCount();
  // Scale reset so the 5 ms sleep is real; the gap is taken as uint32_t so a counter that wraps
  // between the two reads still gives the right difference.
  setTimeScaleForTest(1.0);
  sleepFor(5);
  EXPECT_GE(static_cast<std::uint32_t>(tickCount() - a), 5u);
}

TEST(Thread, NamedWithIdAndJoinedWithinBound) {
  std::atomic<ThreadId> seen{0};
  Thread t("worker", [&](std::stop_token) { seen = currentThreadId(); });
  EXPECT_TRUE(t.joinFor(5'000));
  // A nonzero id that differs from the test thread's shows the body ran on a thread of its own.
  EXPECT_NE(seen.load(), 0u);
  EXPECT_NE(seen.load(), currentThreadId());
  EXPECT_EQ(t.name(), "worker");
}

TEST(Thread, StuckThreadIsAbandonedNotKilled) {
  setTimeScaleForTest(0.001);
  std::atomic<bool> release{false}, ended{false};
  std::string traced;
  setPlatformTraceSink([&](std::string_view l) { traced = l; });
  {
    Thread t("stuck", [&](std::stop_token) {
      while (!release) std::this_thread::sleep_for(milliseconds(1));
      ended = true;
    });
    // At scale 0.001 the 10 ms bound ends almost at once; the thread is then let go (no longer
    // joinable) rather than killed, and a trace line naming it reaches the sink.
    EXPECT_FALSE(t.joinFor(10));
    EXPECT_FALSE(t.joinable());
  }
  EXPECT_NE(traced.find("stuck"), std::string::npos);
  release = true;
  EXPECT_TRUE(testing::eventually([&] { return ended.load(); }));  // it finished on its own
  setPlatformTraceSink({});
  setTimeScaleForTest(1.0);  // the cases after it wait their own times
}

// A bound of real time: a tiny scale does not shorten it, and a thread still
// running at its end stays joinable, so its owner keeps what it uses.
TEST(Thread, AJoinWithinRealTimeGivesUpWithoutLettingTheThreadGo) {
  setTimeScaleForTest(0.001);
  std::atomic<bool> release{false};
  Thread t("held", [&](std::stop_token) {
    while (!release) std::this_thread::sleep_for(milliseconds(1));
  });
  const auto start = steady_clock::now();
  // joinWithin counts real time, unaffected by the 0.001 scale, so the failed wait lasts at least
  // the full 200 ms.
  EXPECT_FALSE(t.joinWithin(milliseconds(200)));
  EXPECT_GE(steady_clock::now() - start, milliseconds(200));
  EXPECT_TRUE(t.joinable());
  EXPECT_FALSE(t.finished());
  release = true;
  EXPECT_TRUE(t.joinWithin(std::chrono::minutes(2)));
  EXPECT_FALSE(t.joinable());
  setTimeScaleForTest(1.0);
}

TEST(FdWait, StopWakesBlockedRead) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const UniqueFd end0(sv[0]), end1(sv[1]);
  std::atomic<int> result{-1};
  Thread reader("reader", [&](std::stop_token stop) {
    // The token given to waitFd is the thread's own, so requestStop below is what wakes the
    // blocked wait.
    result = static_cast<int>(waitFd(sv[0], POLLIN, kInfinite, stop));
  });
  std::this_thread::sleep_for(milliseconds(20));
  reader.requestStop();
  EXPECT_TRUE(reader.joinFor(5'000));
  EXPECT_EQ(result.load(), static_cast<int>(FdWait::Stopped));
}

TEST(FdWait, ReadyAndTimedOut) {
  setTimeScaleForTest(0.01);
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const UniqueFd end0(sv[0]), end1(sv[1]);
  // At scale 0.01 the 1'000 ms bound is 10 ms; nothing has been written yet, so the wait times
  // out.
  EXPECT_EQ(waitFd(sv[0], POLLIN, 1'000), FdWait::TimedOut);
  ASSERT_EQ(::write(sv[1], "x", 1), 1);
  EXPECT_EQ(waitFd(sv[0], POLLIN, 1'000), FdWait::Ready);
  setTimeScaleForTest(1.0);
}

}  // namespace wf
