// The check and copy threads reach setup's windows through the outlet; the
// end has it close and destroy them. The test thread plays the window
// thread and the end, a thread of its own the worker.
#include "setup/worker_outlet.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>

#include "platform/message_queue.h"

namespace wf::setup {
namespace {

constexpr UINT kReport = WM_USER + 320;

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<CWnd>();
    splash_ = std::make_unique<CWnd>();
    makeWindows();
    outlet_.open(window_.get(), splash_.get());
  }
  void makeWindows() {
    ASSERT_TRUE(window_->CreateEx(0, "Setup", "Corvane", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0));
    ASSERT_TRUE(splash_->CreateEx(0, "#32770", "splash", WS_POPUP, 0, 0, 10, 10, 0));
  }
  // As setup's end does.
  void end() { outlet_.closeAndDestroyWindows(); }
  int reportsQueued() {
    int reports = 0;
    for (Message m; peekMessage(m, PeekMode::Remove);) reports += m.message == kReport;
    return reports;
  }

  WorkerOutlet outlet_;
  std::unique_ptr<CWnd> window_, splash_;
};

TEST_F(Windows, AWorkerReportsToTheWindowWhileItStands) {
  const HWND splash = splash_->m_hWnd;
  bool posted = false;
  HWND owner = 0;
  std::thread worker([&] {
    posted = outlet_.post(kReport);
    owner = outlet_.splashHandle();
  });
  worker.join();
  EXPECT_TRUE(posted);
  EXPECT_EQ(owner, splash);
  EXPECT_EQ(reportsQueued(), 1);
}

// A worker left running when SIGTERM came finishes after the end destroyed
// the windows: it reports nowhere, and never reaches their objects again,
// not even once they hold new windows (as freed memory reused would).
TEST_F(Windows, AWorkerHeldAtItsReportWhileTheEndDestroysTheWindowsReportsNowhere) {
  std::latch held(1), released(1);
  bool posted = true;
  HWND owner = 1;
  std::thread worker([&] {
    held.count_down();
    released.wait();
    posted = outlet_.post(kReport);
    outlet_.showSplash(true);
    owner = outlet_.splashHandle();
  });
  held.wait();
  end();
  EXPECT_EQ(window_->m_hWnd, HWND{0});
  EXPECT_EQ(splash_->m_hWnd, HWND{0});
  makeWindows();
  released.count_down();
  worker.join();
  EXPECT_FALSE(posted);
  EXPECT_EQ(owner, HWND{0});
  EXPECT_EQ(reportsQueued(), 0);
  window_->DestroyWindow();
  splash_->DestroyWindow();
}

// The end comes while a worker keeps reporting, nothing ordering the two
// but the outlet: every report before the end reached the window, none
// after it (under ThreadSanitizer an outlet that does not order them is a
// race here, whenever each side runs).
TEST_F(Windows, TheEndWhileAWorkerKeepsReportingStopsItsReports) {
  std::latch reporting(1);
  int posted = 0;
  std::thread worker([&] {
    while (outlet_.post(kReport)) {
      outlet_.showSplash(true);
      if (++posted == 1) reporting.count_down();
    }
  });
  reporting.wait();
  end();
  worker.join();
  EXPECT_GE(posted, 1);
  EXPECT_FALSE(outlet_.post(kReport));
  EXPECT_EQ(outlet_.splashHandle(), HWND{0});
}

}  // namespace
}  // namespace wf::setup
