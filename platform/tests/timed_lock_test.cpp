#include "platform/timed_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "eventually.h"
#include "platform/thread.h"
#include "thread_asleep.h"

namespace wf {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough that a loaded machine still sees the other side move first.
constexpr auto kGenerous = 120s;

// Holds `m` on a thread of its own until told to let go.
template <typename Mutex>
class Holder {
 public:
  explicit Holder(Mutex& m) {
    thread_ = std::thread([&m, this] {
      std::unique_lock hold(m);
      held_.set_value();
      release_.get_future().wait();
    });
    held_.get_future().wait();
  }
  void letGo() {
    if (thread_.joinable()) {
      release_.set_value();
      thread_.join();
    }
  }
  ~Holder() { letGo(); }

 private:
  std::promise<void> held_;
  std::promise<void> release_;
  std::thread thread_;
};

template <typename Mutex>
class TimedLocks : public ::testing::Test {};
using LockKinds = ::testing::Types<TimedMutex, SharedTimedMutex>;
TYPED_TEST_SUITE(TimedLocks, LockKinds);

TYPED_TEST(TimedLocks, ATimeOutComesNoSoonerThanItsBoundAndHoldsNothing) {
  TypeParam m;
  Holder<TypeParam> other(m);
  auto start = Clock::now();
  EXPECT_FALSE(m.try_lock_for(50ms));
  EXPECT_GE(Clock::now() - start, 50ms);
  EXPECT_FALSE(m.try_lock_until(Clock::now() - 1s));
  other.letGo();
  // Nothing was left held by the failed tries.
  ASSERT_TRUE(m.try_lock_for(0ms));
  m.unlock();
}

TYPED_TEST(TimedLocks, AWaitEndsWhenTheHolderLetsGoAndAnEndlessBoundDoesNotWrap) {
  for (auto bound : {Clock::duration(kGenerous), Clock::duration::max()}) {
    TypeParam m;
    Holder<TypeParam> other(m);
    auto waiter = std::async(std::launch::async, [&] {
      bool got = m.try_lock_for(bound);
      if (got) m.unlock();
      return got;
    });
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout) << "took a held lock";
    other.letGo();
    EXPECT_TRUE(waiter.get());
  }
}

// Every thread's section runs alone: the plain counter ends exact, and a
// ThreadSanitizer build sees the ordering that makes it so.
TYPED_TEST(TimedLocks, OneHolderAtATimeUnderContention) {
  TypeParam m;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        std::unique_lock lock(m, std::defer_lock);
        if (t % 2 == 0)
          lock.lock();
        else
          ASSERT_TRUE(lock.try_lock_for(kGenerous));
        long seen = counter;
        std::this_thread::yield();
        counter = seen + 1;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 4 * 2000);
}

TEST(SharedTimedMutex, ReadersShareAndAWriterWaitsForTheLastOfThem) {
  SharedTimedMutex m;
  std::shared_lock first(m);
  // A second reader gets in while the first holds.
  auto second = std::async(std::launch::async, [&] {
    std::shared_lock lock(m);
    return true;
  });
  ASSERT_EQ(second.wait_for(kGenerous), std::future_status::ready);
  EXPECT_FALSE(m.try_lock_for(20ms));

  std::shared_lock third(m);
  auto writer = std::async(std::launch::async, [&] {
    bool got = m.try_lock_for(kGenerous);
    if (got) m.unlock();
    return got;
  });
  first.unlock();
  EXPECT_EQ(writer.wait_for(100ms), std::future_status::timeout) << "a writer came in beside a reader";
  third.unlock();
  EXPECT_TRUE(writer.get());
}

// A writer already asleep in its wait (nothing else it does sleeps) is woken
// by the last reader out, whether it waits without a bound or with one
// far away: left asleep, it would come in only at its bound.
TEST(SharedTimedMutex, TheLastReaderOutWakesAWriterAsleepInItsWait) {
  for (const bool bounded : {false, true}) {
    SCOPED_TRACE(bounded ? "bounded wait" : "endless wait");
    SharedTimedMutex m;
    std::shared_lock first(m);
    std::shared_lock second(m);
    std::atomic<ThreadId> writerTid{0};
    std::atomic<bool> writing{false};
    std::thread writer([&] {
      writerTid = currentThreadId();
      if (bounded)
        ASSERT_TRUE(m.try_lock_for(std::chrono::hours(24)));
      else
        m.lock();
      writing = true;
      m.unlock();
    });
    EXPECT_TRUE(testing::eventually([&] { return writerTid != 0 && testing::threadAsleep(writerTid); }));
    first.unlock();
    EXPECT_FALSE(writing) << "a writer came in beside a reader";
    second.unlock();
    const bool woken = testing::eventually([&] { return writing.load(); });
    EXPECT_TRUE(woken) << "the last reader out left the writer asleep";
    // Wakes a writer left asleep, so the case ends.
    if (!woken && m.try_lock_for(0ms)) m.unlock();
    writer.join();
    if (!woken) break;
  }
}

TEST(SharedTimedMutex, AReaderWaitsForTheWriterButNotForOneThatWaits) {
  SharedTimedMutex m;
  {
    Holder<SharedTimedMutex> writer(m);
    std::atomic<bool> reading{false};
    auto reader = std::async(std::launch::async, [&] {
      std::shared_lock lock(m);
      reading = true;
    });
    EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
    EXPECT_FALSE(reading);
    writer.letGo();
    ASSERT_EQ(reader.wait_for(kGenerous), std::future_status::ready);
    EXPECT_TRUE(reading);
  }

  std::shared_lock held(m);
  std::promise<void> writerWaits;
  auto writer = std::async(std::launch::async, [&] {
    writerWaits.set_value();
    bool got = m.try_lock_for(kGenerous);
    if (got) m.unlock();
    return got;
  });
  writerWaits.get_future().wait();
  auto reader = std::async(std::launch::async, [&] { std::shared_lock lock(m); });
  EXPECT_EQ(reader.wait_for(kGenerous), std::future_status::ready) << "a waiting writer kept a reader out";
  held.unlock();
  EXPECT_TRUE(writer.get());
}

}  // namespace
}  // namespace wf
