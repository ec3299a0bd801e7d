/*
 * Tests how windows take messages posted or sent from other threads and from a child process, and
 * how their timers and system menu behave. LogWnd records each handled WM_RECORD, WM_ASK answer
 * and timer tick under one mutex, so a test on the GUI thread can read them while other threads
 * post. The GuiWindow fixture notes the count of live global blocks before it creates the window,
 * and tests compare against it to show that each block passed in lParam was freed. The /proc
 * helpers let one test find the receiver thread by name and count how often it was woken.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "eventually.h"
#include "framework/global_memory.h"
#include "framework/menu.h"
#include "framework/wnd.h"
#include "gui_pump.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "timers.h"
#include "window_client.h"

using wf::fw::testing::pumpUntil;

namespace {

constexpr UINT WM_RECORD = WM_USER + 1;  // what wf-testchild's win-post sends
// Its answer encodes both the argument and whether the handler ran on the window's owner thread.
constexpr UINT WM_ASK = WM_USER + 50;

// Logs each message with the thread it ran on; a global block in lParam is
// read and freed, as the system's receivers do.
class LogWnd : public CWnd {
 public:
  // One handled WM_RECORD; text stays empty when the message carried no block.
  struct Entry {
    UINT message;
    WPARAM wParam;
    std::string text;
    wf::ThreadId thread;
  };
  // Returns a copy taken under the lock, so the caller can read it while the GUI thread keeps
  // appending.
  std::vector<Entry> entries() const {
    std::lock_guard lock(m_);
    return entries_;
  }
  std::size_t count() const {
    std::lock_guard lock(m_);
    return entries_.size();
  }
  std::vector<UINT_PTR> timers() const {
    std::lock_guard lock(m_);
    return timers_;
  }

 protected:
  LRESULT OnRecord(WPARAM w, LPARAM l) {
    std::string text;
    // The block is read only when GlobalSize reports a non-zero size; strnlen keeps the read
    // inside that size even if the text lacks a terminator.
    if (std::size_t size = GlobalSize(reinterpret_cast<HGLOBAL>(l))) {
      const char* p = static_cast<const char*>(GlobalLock(reinterpret_cast<HGLOBAL>(l)));
      text.assign(p, strnlen(p, size));
      GlobalUnlock(reinterpret_cast<HGLOBAL>(l));
      // Freeing here is what brings liveGlobalBlocks back to the fixture's baseline.
      GlobalFree(reinterpret_cast<HGLOBAL>(l));
    }
    std::lock_guard lock(m_);
    entries_.push_back({WM_RECORD, w, text, wf::currentThreadId()});
    return 0;
  }
  LRESULT OnAsk(WPARAM w, LPARAM) {
    // For example, w = 5 on the owner thread gives 5 * 2 + 1 = 11; on any other thread it would
    // give 10.
    return static_cast<LRESULT>(w * 2 + (wf::currentThreadId() == owner ? 1 : 0));
  }
  void OnTimer(UINT_PTR id) {
    std::lock_guard lock(m_);
    timers_.push_back(id);
  }
  DECLARE_MESSAGE_MAP()

 public:
  // Set when the window object is built, which is on the thread running the test.
  wf::ThreadId owner = wf::currentThreadId();

 private:
  // Mutable so the const readers above can lock it.
  mutable std::mutex m_;
  std::vector<Entry> entries_;
  std::vector<UINT_PTR> timers_;
};

BEGIN_MESSAGE_MAP(LogWnd, CWnd)
ON_MESSAGE(WM_RECORD, OnRecord)
ON_MESSAGE(WM_ASK, OnAsk)
ON_WM_TIMER()
END_MESSAGE_MAP()

class GuiWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the window exists, so blocks made by earlier tests don't count against this
    // one.
    baseline = wf::fw::liveGlobalBlocks();
    ASSERT_TRUE(wnd.CreateEx(0, "WfLogWindow", "log", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0));
  }
  std::size_t baseline = 0;
  LogWnd wnd;
};

// Each entry of /proc/self/task is a thread; its comm file holds the thread's name and the
// directory name is its id. Gives nullopt when no thread has that name.
std::optional<pid_t> threadNamed(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return std::stoi(task.path().filename().string());
  }
  return std::nullopt;
}

// How often a thread of this process was woken from a wait.
long wakeUps(pid_t thread) {
  std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
  // 24 is the length of "voluntary_ctxt_switches:", so the rest of the line is the count; -1 means
  // the line was not found.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

// Asleep in poll, ppoll, epoll_wait or epoll_pwait: an idle event loop.
bool waitingForEvents(pid_t thread) {
  std::ifstream syscall("/proc/self/task/" + std::to_string(thread) + "/syscall");
  std::string number;
  // Only the first field, the call the thread is blocked in, is read.
  syscall >> number;
  return number == "7" || number == "271" || number == "232" || number == "281";
}

}  // namespace

TEST_F(GuiWindow, PostsFromAWorkerArriveOnTheGuiThreadInOrder) {
  const HWND hwnd = wnd.m_hWnd;
  std::thread worker([hwnd] {
    for (int i = 0; i < 50; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "job %d", i);
      // Every other message carries a text block; its sender lets go of it.
      LPARAM block = i % 2 ? reinterpret_cast<LPARAM>(wf::fw::globalTextCopy(text)) : 0;
      ASSERT_TRUE(PostMessage(hwnd, WM_RECORD, static_cast<WPARAM>(i), block));
    }
  });
  // Joined before pumping, so all 50 posts sit queued together and their handling order shows the
  // queue's order.
  worker.join();
  ASSERT_TRUE(pumpUntil([&] { return wnd.count() == 50; }));
  auto entries = wnd.entries();
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(entries[i].wParam, static_cast<WPARAM>(i));
    EXPECT_EQ(entries[i].thread, wnd.owner);
    EXPECT_EQ(entries[i].text, i % 2 ? "job " + std::to_string(i) : "");
  }
  EXPECT_EQ(wf::fw::liveGlobalBlocks(), baseline);
}

TEST_F(GuiWindow, SendFromAnotherThreadRunsOnTheOwnerAndReturnsItsResult) {
  EXPECT_EQ(wnd.SendMessage(WM_ASK, 5), 11);  // same thread: direct
  std::atomic<LRESULT> answer{-1};
  std::thread worker([&] { answer = SendMessage(wnd.m_hWnd, WM_ASK, 20, 0); });
  ASSERT_TRUE(pumpUntil([&] { return answer != -1; }));
  worker.join();
  // 20 * 2 + 1 = 41: the +1 shows the handler ran on the owner thread, not the worker.
  EXPECT_EQ(answer, 41);  // ran on the GUI thread
}

TEST_F(GuiWindow, PostsFromAnotherProcessArriveInOrderWithTheirText) {
  wf::testing::ChildProcess child;
  wf::testing::WindowClient windows(child);
  const HWND hwnd = wnd.m_hWnd;
  EXPECT_EQ(windows.find("wflogwindow"), hwnd);
  EXPECT_TRUE(windows.isWindow(hwnd));
  // The child sends 20 posts whose texts are "line" followed by their index, as the checks below
  // expect; 0 means it reports success.
  EXPECT_EQ(windows.post(hwnd, 20, "line"), 0);
  ASSERT_TRUE(pumpUntil([&] { return wnd.count() == 20; }));
  auto entries = wnd.entries();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(entries[i].wParam, static_cast<WPARAM>(i));
    EXPECT_EQ(entries[i].text, "line" + std::to_string(i));
    EXPECT_EQ(entries[i].thread, wnd.owner);
  }
  EXPECT_EQ(wf::fw::liveGlobalBlocks(), baseline);

  const HWND gone = wnd.m_hWnd;
  ASSERT_TRUE(wnd.DestroyWindow());
  EXPECT_FALSE(windows.isWindow(hwnd));
  // After the window is gone the child's post reports 1 instead of 0.
  EXPECT_EQ(windows.post(hwnd, 1, "late"), 1);
  EXPECT_FALSE(IsWindow(gone));
}

TEST_F(GuiWindow, APostFromAnotherProcessWakesTheIdleGuiThreadAlone) {
  wf::testing::ChildProcess child;
  wf::testing::WindowClient windows(child);
  const HWND hwnd = wnd.m_hWnd;
  const pid_t gui = ::gettid();
  // The receiver names itself once it runs, which a busy machine may delay.
  std::optional<pid_t> receiver;
  // Up to 1000 tries 10 ms apart, about ten seconds.
  for (int tries = 0; !receiver && tries < 1000; ++tries) {
    receiver = threadNamed("wf-winrecv");
    if (!receiver) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(receiver);
  constexpr int kPosts = 20;
  long before = 0;
  // Cleared when a wait times out or a post fails; the pacer then stops and the assertions below
  // report it.
  std::atomic<bool> paced{true};
  std::atomic<bool> done{false};
  // Each post finds the GUI thread idle in its loop, as between a user's actions.
  std::thread pacer([&] {
    for (int i = 0; i < kPosts && paced; ++i) {
      // Waits until the previous post was handled and the GUI thread is back asleep in its wait,
      // so every post must wake an idle thread.
      paced = wf::testing::eventually([&] { return wnd.count() == std::size_t(i) && waitingForEvents(gui); });
      // Counted just before the first post, so wakes from the receiver's start-up are excluded.
      if (i == 0) before = wakeUps(*receiver);
      if (paced && windows.post(hwnd, 1, "p" + std::to_string(i) + "-") != 0) paced = false;
    }
    done = true;
  });
  QEventLoop loop;
  QTimer check;
  // Checked every 100 ms; the 60-second single shot ends the loop if the posts never all arrive.
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done && (wnd.count() == kPosts || !paced)) loop.quit();
  });
  check.start(100);
  QTimer::singleShot(60'000, &loop, [&] { loop.quit(); });
  loop.exec();
  pacer.join();
  const long receiverWakeUps = wakeUps(*receiver) - before;

  ASSERT_TRUE(paced);
  ASSERT_EQ(wnd.count(), std::size_t(kPosts));
  auto entries = wnd.entries();
  for (int i = 0; i < kPosts; ++i) {
    EXPECT_EQ(entries[i].text, "p" + std::to_string(i) + "-0");
    EXPECT_EQ(entries[i].thread, wnd.owner);
  }
  // No relay through the receiver thread; it may wake when the GUI thread
  // happened to leave its wait for a timer just as a post came.
  EXPECT_LE(receiverWakeUps, 2);
}

TEST_F(GuiWindow, PostsToADestroyedWindowFailAndFreeTheirBlock) {
  const HWND hwnd = wnd.m_hWnd;
  // Queued before the window goes: dropped with it, never handled.
  ASSERT_TRUE(PostMessage(hwnd, WM_RECORD, 1, reinterpret_cast<LPARAM>(wf::fw::globalTextCopy("queued"))));
  ASSERT_TRUE(wnd.DestroyWindow());
  EXPECT_FALSE(PostMessage(hwnd, WM_RECORD, 2, reinterpret_cast<LPARAM>(wf::fw::globalTextCopy("late"))));
  EXPECT_EQ(SendMessage(hwnd, WM_ASK, 1, 0), 0);
  // Gives any queued delivery its chance, so a count of 0 shows the post was dropped rather than
  // still pending.
  QCoreApplication::processEvents();
  EXPECT_EQ(wnd.count(), 0u);
  EXPECT_EQ(wf::fw::liveGlobalBlocks(), baseline);
}

TEST_F(GuiWindow, TimersRestartByIdStopOnKillAndWithTheWindow) {
  wf::setTimeScaleForTest(0.05);
  EXPECT_EQ(wnd.SetTimer(7, 200), 7u);
  EXPECT_EQ(wnd.SetTimer(7, 100), 7u);  // the same timer, restarted
  EXPECT_EQ(wnd.SetTimer(8, 100), 8u);
  ASSERT_TRUE(pumpUntil([&] {
    auto t = wnd.timers();
    return std::count(t.begin(), t.end(), 7) >= 3 && std::count(t.begin(), t.end(), 8) >= 3;
  }));
  EXPECT_FALSE(wnd.KillTimer(9));
  EXPECT_TRUE(wnd.KillTimer(7));
  EXPECT_FALSE(wnd.KillTimer(7));
  QCoreApplication::processEvents();  // a tick queued before the kill may still arrive
  const auto afterKill = wnd.timers();
  // Counted after the processEvents above, so any 7 seen later is a tick after the kill.
  const auto sevens = std::count(afterKill.begin(), afterKill.end(), 7);
  ASSERT_TRUE(pumpUntil([&] {
    auto t = wnd.timers();
    // Three more ticks of timer 8 show enough time passed for timer 7 to have fired had it
    // survived.
    return std::count(t.begin(), t.end(), 8) >= std::count(afterKill.begin(), afterKill.end(), 8) + 3;
  }));
  auto later = wnd.timers();
  EXPECT_EQ(std::count(later.begin(), later.end(), 7), sevens);

  const HWND hwnd = wnd.m_hWnd;
  ASSERT_TRUE(wnd.DestroyWindow());
  // The timer was removed with the window, and a destroyed window takes no new one.
  EXPECT_FALSE(wf::fw::killWindowTimer(hwnd, 8));  // went with the window
  EXPECT_EQ(wnd.SetTimer(8, 100), 0u);
  wf::setTimeScaleForTest(1);
}

TEST_F(GuiWindow, GreyedSystemMenuEntriesIgnoreTheirCommandsUntilReverted) {
  CMenu* menu = wnd.GetSystemMenu(FALSE);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(wnd.GetSystemMenu(FALSE), menu);  // the window's one copy
  for (UINT command : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE})
    EXPECT_EQ(menu->GetMenuState(command, MF_BYCOMMAND) & MF_GRAYED, 0u) << command;
  // EnableMenuItem returns the item's previous state.
  EXPECT_EQ(menu->EnableMenuItem(SC_MAXIMIZE, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
  menu->EnableMenuItem(SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  EXPECT_EQ(menu->GetMenuState(SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  wnd.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  // With the low bits set the command still counts as the greyed close, so the window survives.
  wnd.SendMessage(WM_SYSCOMMAND, SC_CLOSE | 2, 0);  // low bits are the system's own
  EXPECT_FALSE(wnd.IsZoomed());
  EXPECT_NE(wnd.m_hWnd, HWND{0});
  // Reverting returns no menu and undoes the greying, so maximize works again.
  EXPECT_EQ(wnd.GetSystemMenu(TRUE), nullptr);
  EXPECT_EQ(wnd.GetSystemMenu(FALSE)->GetMenuState(SC_MAXIMIZE, MF_BYCOMMAND) & MF_GRAYED, 0u);
  wnd.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(wnd.IsZoomed());
}
