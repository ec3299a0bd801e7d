// wf-printers' side-by-side runner: a doubtful result holds back new work
// until the caller judges it; going on lets all the rest run, stopping ends
// with the results of what ran. A runner that never hands its last result
// over fails the case in bounded time rather than hanging it.
#include "side_by_side.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>

#include "eventually.h"

namespace {

using wfprinters::SideBySide;

constexpr std::size_t kWork = 3 * SideBySide<int>::kThreads;

// Work that waits until the case lets it end: item 0 first, then the others.
class Gates {
 public:
  void openFirst() { open(first_); }
  void openRest() { open(rest_); }
  void pass(std::size_t i) {
    std::unique_lock lock(m_);
    opened_.wait(lock, [&] { return i == 0 ? first_ : rest_; });
  }

 private:
  void open(bool& gate) {
    {
      std::lock_guard lock(m_);
      gate = true;
    }
    opened_.notify_all();
  }

  std::mutex m_;
  std::condition_variable opened_;
  bool first_ = false, rest_ = false;
};

// Takes the runner's results on a thread of its own, going on after the
// doubtful one when told to; the case reads what it took.
class Taker {
 public:
  Taker(SideBySide<std::size_t>& runner, Gates& gates, bool goOn) : runner_(runner), gates_(gates) {
    thread_ = std::thread([this, goOn] {
      while (const auto next = runner_.next()) {
        {
          std::lock_guard lock(m_);
          taken_.insert(next->first);
        }
        if (next->first == 0 && goOn) {
          // Judged only once the case has seen that no new work started meanwhile.
          std::unique_lock lock(m_);
          judge_.wait(lock, [&] { return judged_; });
          lock.unlock();
          runner_.goOn();
        }
      }
      done_ = true;
    });
  }
  // Stops a runner that hangs and lets its work end, so the case ends either way.
  ~Taker() {
    runner_.stop();
    gates_.openFirst();
    gates_.openRest();
    judge();
    thread_.join();
  }

  void judge() {
    {
      std::lock_guard lock(m_);
      judged_ = true;
    }
    judge_.notify_all();
  }
  std::size_t count() {
    std::lock_guard lock(m_);
    return taken_.size();
  }
  bool done() const { return done_; }

 private:
  SideBySide<std::size_t>& runner_;
  Gates& gates_;
  std::mutex m_;
  std::condition_variable judge_;
  bool judged_ = false;
  std::set<std::size_t> taken_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The work of kWork items, item 0 doubtful, each held at its gate.
class SideBySideRun : public ::testing::Test {
 protected:
  // Every thread at work, then item 0's doubt in and taken before the others end.
  void takeTheDoubt(Taker& taker) {
    ASSERT_TRUE(wf::testing::eventually([&] { return started == SideBySide<int>::kThreads; }));
    gates.openFirst();
    ASSERT_TRUE(wf::testing::eventually([&] { return taker.count() == 1; }));
  }

  Gates gates;
  std::atomic<std::size_t> started{0}, finished{0};
  SideBySide<std::size_t> runner{kWork,
                                 [this](std::size_t i) {
                                   ++started;
                                   gates.pass(i);
                                   ++finished;
                                   return i;
                                 },
                                 [](std::size_t i) { return i == 0; }};
};

TEST_F(SideBySideRun, ADoubtHoldsBackNewWorkUntilTheCallerGoesOnThenAllTheRestRuns) {
  Taker taker(runner, gates, true);
  ASSERT_NO_FATAL_FAILURE(takeTheDoubt(taker));
  // Once the others have ended, none starts another while the doubt is judged.
  gates.openRest();
  ASSERT_TRUE(wf::testing::eventually([&] { return finished == SideBySide<int>::kThreads; }));
  EXPECT_EQ(started, SideBySide<int>::kThreads);
  taker.judge();
  EXPECT_TRUE(wf::testing::eventually([&] { return taker.done(); })) << taker.count() << " of " << kWork;
  EXPECT_EQ(taker.count(), kWork);
  EXPECT_EQ(started, kWork);
}

TEST_F(SideBySideRun, StoppedAfterADoubtItHandsOverWhatRanAndNoMore) {
  Taker taker(runner, gates, false);
  ASSERT_NO_FATAL_FAILURE(takeTheDoubt(taker));
  runner.stop();
  gates.openRest();
  EXPECT_TRUE(wf::testing::eventually([&] { return taker.done(); }));
  EXPECT_EQ(taker.count(), SideBySide<int>::kThreads);
  EXPECT_EQ(started, SideBySide<int>::kThreads);
}

}  // namespace
