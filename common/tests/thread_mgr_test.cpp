#include "common/thread_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/wait_objects.h"
#include "eventually.h"
#include "fake_wf_app.h"
#include "platform/clock.h"

namespace {

using wf::testing::eventually;
using wf::testing::FakeWFApp;

constexpr std::time_t kThreadMgrStart = 1'000'000;

class ThreadMgrTest;

// One work item that runs until the test lets it end.
struct Job {
  int id = 0;
  ThreadMgrTest* owner = nullptr;
  CEvent release{nullptr, TRUE};
};

class ThreadMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scale_ = wf::timeScale();
    wf::setTimeScaleForTest(0.01);
    wf::setNowForTest([this] { return now_.load(); });
  }
  void TearDown() override {
    for (auto& job : jobs_) job.release.Signal();
    manager_.Shutdown();
    wf::setNowForTest({});
    wf::setTimeScaleForTest(scale_);
  }

  Job& queue(int priority = 0, const char* name = nullptr, wf::WorkKind kind = wf::WorkKind::Background) {
    Job& job = jobs_.emplace_back();
    job.id = static_cast<int>(jobs_.size()) - 1;
    job.owner = this;
    app_.BeginThread(&ThreadMgrTest::run, &job, priority, name, kind);
    return job;
  }
  Job& queueUserAsked(const char* name) { return queue(0, name, wf::WorkKind::UserAsked); }

  std::vector<int> started() {
    std::lock_guard lock(m_);
    return started_;
  }
  std::size_t startedCount() { return started().size(); }

  // Lets at least `polls` whole polls of the dispatcher pass.
  void waitPolls(int polls) {
    const auto from = app_.queueChecks();
    ASSERT_TRUE(eventually([&] { return app_.queueChecks() >= from + (polls + 1) * 21; }));
  }

  // Shutdown on a thread of its own, seen by the dispatcher; `done` once it returned.
  std::thread shutDownAside(std::atomic<bool>& done) {
    std::thread shutdown([this, &done] {
      manager_.Shutdown();
      done = true;
    });
    EXPECT_TRUE(eventually([&] { return manager_.GetThreadLock() == TRUE; }));
    waitPolls(2);
    return shutdown;
  }

  // Shutdown with the calendar past the queue's bound, 2 minutes from the flag.
  void shutDownPastTheBound() {
    std::atomic<bool> done{false};
    std::thread shutdown = shutDownAside(done);
    now_ = kThreadMgrStart + 121;
    EXPECT_TRUE(eventually([&] { return done.load(); }));
    shutdown.join();
  }

  static UINT run(void* param) {
    auto* job = static_cast<Job*>(param);
    {
      std::lock_guard lock(job->owner->m_);
      job->owner->started_.push_back(job->id);
    }
    job->release.Wait(0xFFFFFFFF);
    return 0;
  }

  std::atomic<std::time_t> now_{kThreadMgrStart};
  FakeWFApp app_;
  CWFThreadMgr manager_;
  std::deque<Job> jobs_;

 private:
  double scale_ = 1;
  std::mutex m_;
  std::vector<int> started_;
};

TEST(ThreadQueue, OrdersByPriorityThenArrival) {
  CWFThreadQ queue;
  for (auto [priority, name] : std::initializer_list<std::pair<int, const char*>>{
           {0, "a"}, {0, "b"}, {1, "c"}, {1, "d"}, {0, "e"}, {2, "f"}, {-1, "g"}}) {
    auto* item = new CWFThread(nullptr, nullptr, priority, wf::WorkKind::Background);
    item->SetString(name);
    ASSERT_TRUE(queue.Add(item));
  }
  std::string order;
  for (POSITION p = queue.GetHeadPosition(); p;)
    order += static_cast<CWFThread*>(queue.GetNext(p))->GetString();
  EXPECT_EQ(order, "fcdabeg");
  EXPECT_FALSE(queue.Add(nullptr));
}  // the destructor deletes what is left

TEST_F(ThreadMgrTest, RunsAtMostMaxThreadsAndStartsTheRestAsSlotsFree) {
  for (int i = 0; i < 25; ++i) queue();
  manager_.Initialize();
  ASSERT_TRUE(eventually([&] { return startedCount() == 20; }));
  auto first = started();
  EXPECT_EQ(std::set<int>(first.begin(), first.end()),
            (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  waitPolls(3);
  EXPECT_EQ(startedCount(), 20u);
  EXPECT_FALSE(app_.ThreadMgrQIsEmpty());

  jobs_[3].release.Signal();
  ASSERT_TRUE(eventually([&] { return startedCount() == 21; }));
  EXPECT_EQ(started().back(), 20) << "the queue's head takes the freed slot";
  for (int i = 0; i < 20; ++i) jobs_[i].release.Signal();
  ASSERT_TRUE(eventually([&] { return startedCount() == 25; }));
}

TEST_F(ThreadMgrTest, HigherPriorityRunsFirstAndEqualsInQueueOrder) {
  for (int i = 0; i < 20; ++i) queue();
  manager_.Initialize();
  ASSERT_TRUE(eventually([&] { return startedCount() == 20; }));
  queue(0);  // 20
  queue(0);  // 21
  queue(1);  // 22
  for (int expected : {22, 20, 21}) {
    const std::size_t before = startedCount();
    jobs_[before - 20].release.Signal();
    ASSERT_TRUE(eventually([&] { return startedCount() == before + 1; }));
    EXPECT_EQ(started().back(), expected);
  }
}

TEST_F(ThreadMgrTest, GivesUpAWorkerOlderThanTwoMinutesOnlyWhenEverySlotIsBusy) {
  queue(0, "old");
  manager_.Initialize();
  ASSERT_TRUE(eventually([&] { return startedCount() == 1; }));
  now_ = kThreadMgrStart + 60;
  for (int i = 0; i < 19; ++i) queue();
  ASSERT_TRUE(eventually([&] { return startedCount() == 20; }));
  queue(0, "waiting");  // 20

  now_ = kThreadMgrStart + 120;  // "old" has run exactly two minutes
  waitPolls(3);
  EXPECT_EQ(startedCount(), 20u);
  EXPECT_TRUE(app_.logLines().empty());

  now_ = kThreadMgrStart + 121;
  ASSERT_TRUE(eventually([&] { return startedCount() == 21; }));
  EXPECT_EQ(started().back(), 20);
  EXPECT_EQ(app_.logLines(), std::vector<std::string>{"[ThreadMgr] Terminating to free slot: old\n"});

  // The given-up worker finishes on its own; its objects go at a later poll.
  jobs_[0].release.Signal();
  waitPolls(2);
  EXPECT_EQ(app_.logLines().size(), 1u);
}

TEST_F(ThreadMgrTest, ShutdownWithNothingToDoEndsAtTheNextPoll) {
  manager_.Initialize();
  waitPolls(1);
  manager_.Shutdown();
  EXPECT_TRUE(app_.logLines().empty());
}

// Each item could wait a time-out of its own: at shutdown only the running
// ones are waited for, together, and the queued background ones never
// start, each said by its name.
TEST_F(ThreadMgrTest, ShutdownDropsWhatIsQueuedAndWaitsOnlyForWhatRuns) {
  for (int i = 0; i < 20; ++i) queue();
  manager_.Initialize();
  ASSERT_TRUE(eventually([&] { return startedCount() == 20; }));
  queue(0, "queued");
  queue(1, "queued too");
  std::atomic<bool> done{false};
  std::thread shutdown = shutDownAside(done);
  EXPECT_FALSE(done) << "returned while workers still ran";
  // A freed slot takes nothing from the queue now.
  jobs_[0].release.Signal();
  waitPolls(2);
  EXPECT_EQ(startedCount(), 20u);
  for (auto& job : jobs_) job.release.Signal();
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  shutdown.join();
  EXPECT_EQ(startedCount(), 20u);
  EXPECT_TRUE(app_.ThreadMgrQIsEmpty());
  EXPECT_FALSE(manager_.LeftWorkersRunning());
  EXPECT_EQ(app_.logLines(), (std::vector<std::string>{"[ThreadMgr] Never started at shutdown: queued too\n",
                                                       "[ThreadMgr] Never started at shutdown: queued\n"}));
}

// The program ending sets the flag before its shutdown: work its windows
// queue as they go never starts, also once the dispatcher has ended.
TEST_F(ThreadMgrTest, WorkQueuedOnceTheFlagIsSetNeverStarts) {
  queue(0, "running");
  manager_.Initialize();
  ASSERT_TRUE(eventually([&] { return startedCount() == 1; }));
  manager_.SetThreadLock(TRUE);
  queue(0, "released as its window goes");
  waitPolls(2);
  EXPECT_EQ(startedCount(), 1u);
  jobs_[0].release.Signal();
  queue(0, "after the last worker");
  manager_.Shutdown();
  EXPECT_EQ(started(), std::vector<int>{0});
  EXPECT_TRUE(app_.ThreadMgrQIsEmpty()) << "left for the queue to delete without its parameter";
  EXPECT_FALSE(manager_.LeftWorkersRunning());
}

// What the user asked for (a settings Apply, a panel button) still starts
// while the queue drains, as slots free up; background work before and
// after it in the queue is dropped and named.
TEST_F(ThreadMgrTest, TheUserAskedWriteQueuedBehindBusyWorkersStartsWhileTheQueueDrains) {
  for (int i = 0; i < 20; ++i) queue();
  manager_.Initialize();
  ASSERT_TRUE(eventually([&] { return startedCount() == 20; }));
  queue(1, "ArmAlerts()");
  queueUserAsked("SendSettings()");  // 21
  queue(0, "UpdateROPData()");
  queueUserAsked("PressROPButtons()");  // 23
  std::atomic<bool> done{false};
  std::thread shutdown = shutDownAside(done);
  EXPECT_EQ(startedCount(), 20u) << "no slot was free";
  // Failures go on to the end: the shutdown's thread is joined there.
  jobs_[0].release.Signal();
  EXPECT_TRUE(eventually([&] { return startedCount() == 21; }));
  EXPECT_EQ(started().back(), 21);
  jobs_[1].release.Signal();
  EXPECT_TRUE(eventually([&] { return startedCount() == 22; }));
  EXPECT_EQ(started().back(), 23);
  for (int i = 2; i < 20; ++i) jobs_[i].release.Signal();
  waitPolls(2);
  EXPECT_FALSE(done) << "returned before the user's writes ended";
  jobs_[21].release.Signal();
  jobs_[23].release.Signal();
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  shutdown.join();
  EXPECT_EQ(startedCount(), 22u);
  EXPECT_FALSE(manager_.LeftWorkersRunning());
  EXPECT_EQ(app_.logLines(), (std::vector<std::string>{"[ThreadMgr] Never started at shutdown: ArmAlerts()\n",
                                                       "[ThreadMgr] Never started at shutdown: UpdateROPData()\n"}));
}

// The last window going sets the flag before the shutdown asks for the
// queue's end: a write the user asked for in the last moment still starts
// at once, a refresh queued with it does not.
TEST_F(ThreadMgrTest, TheUserAskedWriteQueuedAsTheLastWindowGoesStartsAtOnce) {
  manager_.Initialize();
  waitPolls(1);
  manager_.SetThreadLock(TRUE);
  queue(0, "UpdateGraphicInfo()");
  queueUserAsked("LockROP()");
  ASSERT_TRUE(eventually([&] { return startedCount() == 1; }));
  EXPECT_EQ(started(), std::vector<int>{1});
  queueUserAsked("Print()");
  ASSERT_TRUE(eventually([&] { return startedCount() == 2; }));
  for (auto& job : jobs_) job.release.Signal();
  manager_.Shutdown();
  EXPECT_EQ(started(), (std::vector<int>{1, 2}));
  EXPECT_EQ(app_.logLines(), std::vector<std::string>{"[ThreadMgr] Never started at shutdown: UpdateGraphicInfo()\n"});
}

// The queue's bound ends the drain: writes still waiting then are named at
// the log's first level, as is a write still running; background work only
// at the next.
TEST_F(ThreadMgrTest, WhatTheUserAskedForAndTheBoundLeftIsLoggedByName) {
  app_.loggingLevel = 0;
  queueUserAsked("DoPartition()");
  for (int i = 0; i < 19; ++i) queue(0, "hung");
  manager_.Initialize();
  ASSERT_TRUE(eventually([&] { return startedCount() == 20; }));
  queueUserAsked("FormatResourceFunc()");
  queue(0, "ArmRMAlerts()");
  shutDownPastTheBound();
  EXPECT_EQ(startedCount(), 20u);
  EXPECT_TRUE(manager_.LeftWorkersRunning());
  EXPECT_EQ(app_.logLines(), (std::vector<std::string>{"[ThreadMgr] Terminating on shutdown: DoPartition()\n",
                                                       "[ThreadMgr] Never started at shutdown: FormatResourceFunc()\n"}));
}

// The flag is asked again for each item taken, not taken from the poll's
// start: the last window may go between the two. The application double
// sets the flag just as the dispatcher takes the item, after its poll read
// the flag unset.
TEST_F(ThreadMgrTest, BackgroundWorkTakenAsTheLastWindowGoesNeverStarts) {
  queue(0, "running");
  manager_.Initialize();
  ASSERT_TRUE(eventually([&] { return startedCount() == 1; }));
  std::atomic<int> taken{0};
  app_.setOnItemTaken([&] {
    ++taken;
    manager_.SetThreadLock(TRUE);
  });
  queue(0, "ArmAlerts()");
  ASSERT_TRUE(eventually([&] { return taken == 1; }));
  waitPolls(2);
  EXPECT_EQ(startedCount(), 1u);
  app_.setOnItemTaken({});
  for (auto& job : jobs_) job.release.Signal();
  manager_.Shutdown();
  EXPECT_EQ(started(), std::vector<int>{0});
  EXPECT_EQ(app_.logLines(), std::vector<std::string>{"[ThreadMgr] Never started at shutdown: ArmAlerts()\n"});
}

// What the program reads after its shutdown is of that run only.
TEST_F(ThreadMgrTest, AManagerStartedAgainHasLeftNoWorkerRunning) {
  queue(0, "hung");
  manager_.Initialize();
  ASSERT_TRUE(eventually([&] { return startedCount() == 1; }));
  shutDownPastTheBound();
  ASSERT_TRUE(manager_.LeftWorkersRunning());
  manager_.SetThreadLock(FALSE);
  manager_.Initialize();
  EXPECT_FALSE(manager_.LeftWorkersRunning());
  queue(0, "second run");
  ASSERT_TRUE(eventually([&] { return startedCount() == 2; }));
}

TEST_F(ThreadMgrTest, ShutdownGivesUpAHungWorkerAfterTheDeadline) {
  queue(0, "hung");
  queue(0);
  manager_.Initialize();
  ASSERT_TRUE(eventually([&] { return startedCount() == 2; }));
  std::atomic<bool> done{false};
  std::thread shutdown = shutDownAside(done);
  now_ = kThreadMgrStart + 120;
  waitPolls(2);
  EXPECT_FALSE(done) << "still within the two minutes";
  now_ = kThreadMgrStart + 121;
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  shutdown.join();
  EXPECT_EQ(app_.logLines(), (std::vector<std::string>{"[ThreadMgr] Terminating on shutdown: hung\n",
                                                       "[ThreadMgr] Terminating on shutdown: (unknown)\n"}));
  EXPECT_TRUE(manager_.LeftWorkersRunning());
}

TEST_F(ThreadMgrTest, NothingRunsOnceWorkIsNoLongerAccepted) {
  app_.workQueue().setAccepting(false);
  queue(0, "refused");
  EXPECT_TRUE(app_.ThreadMgrQIsEmpty());
  manager_.Initialize();
  waitPolls(2);
  EXPECT_EQ(startedCount(), 0u);
}

TEST(ThreadMgr, WithoutAnApplicationThereIsNoWork) {
  const double scale = wf::timeScale();
  wf::setTimeScaleForTest(0.01);
  CWFThreadMgr manager;
  EXPECT_TRUE(manager.QueueIsEmpty());
  EXPECT_EQ(manager.QueueRemoveHead(), nullptr);
  EXPECT_EQ(manager.Initialize(), 0);
  manager.Shutdown();
  wf::setTimeScaleForTest(scale);
}

}  // namespace
