/*
 * Tests the application object's services: blink and flash lists driven by timers on the main
 * window, the background work queue, the enumeration counter, the log file, the detached
 * driver-update launcher, error formatting, the shutdown sequence and a refused start. Most tests
 * build a fresh CWFApp, use RecordingWindow objects as the main window or as targets, call the
 * services directly and poll asynchronous effects with eventually. Tests that change process-wide
 * state (time scale, fake clock, environment, module search path) set it back before they end. The
 * last test runs this binary again as a child, so that its start meets a broker whose primary is
 * held by another process.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <semaphore>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shutdown_dlg.h"
#include "app/window_list.h"
#include "app_fixture.h"
#include "common/icon_guards.h"
#include "common/printer_icon.h"
#include "common/printer_list.h"
#include "child_process.h"
#include "corwf32/corwf32.h"
#include "eventually.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "test_dirs.h"
#include "wfprtmgr/wfprtmgr.h"

namespace {

using wf::ERROR_SUCCESS;
using wf::HKEY_CURRENT_USER;
using wf::KEY_ALL_ACCESS;
using wf::KEY_READ;
using wf::mapSystemPath;
using wf::REG_DWORD;
using wf::registryDump;
using wf::testing::AppFixture;
using wf::testing::ChildProcess;
using wf::testing::eventually;
using wf::testing::RecordingWindow;

// Adds to AppFixture only a reader for the log file that the app writes at the mapped location of
// c:\wf32.log.
class Services : public AppFixture {
 protected:
  std::string readLog() {
    auto path = mapSystemPath("c:\\wf32.log");
    // The marker "<missing>" differs from an empty string, so a test can tell an absent file from
    // one that was created but has no text yet.
    if (!path || !std::filesystem::exists(*path)) return "<missing>";
    std::ifstream in(*path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(Services, BlinkEntriesEachGetOnePostPerTick) {
  RecordingWindow main;
  RecordingWindow button;
  CWFApp app;
  app.m_pMainWnd = main.wnd();
  // The blink list counts additions per window. Three adds (here, after the first removal, and
  // once more later) are matched by three removals, and only the third removal returns TRUE and
  // stops the timer.
  EXPECT_TRUE(app.AddToBlinkList(button.wnd()));
  EXPECT_TRUE(app.AddToBlinkList(button.wnd()));
  EXPECT_FALSE(app.RemoveFromBlinkList(button.wnd()));
  EXPECT_TRUE(app.blinkTimerRunning());
  // One service tick posts WM_WF_BLINK once to the window, however many times it was added.
  app.ServiceBlinks();
  EXPECT_EQ(button.count(WM_WF_BLINK, 0), 1);
  app.AddToBlinkList(button.wnd());
  app.ServiceBlinks();
  EXPECT_EQ(button.count(WM_WF_BLINK, 0), 2);
  // Timer 101 ticks on the main window.
  EXPECT_TRUE(eventually([&] { return main.count(WM_TIMER, WF_BLINK_TIMER) > 0; }));
  app.RemoveFromBlinkList(button.wnd());
  EXPECT_TRUE(app.RemoveFromBlinkList(button.wnd()));
  EXPECT_FALSE(app.blinkTimerRunning());
  // With the count back at zero, a tick posts nothing to the window.
  app.ServiceBlinks();
  EXPECT_EQ(button.count(WM_WF_BLINK, 0), 0);
  app.m_pMainWnd = nullptr;
}

// Unlike blinking, flashing holds each window once, and SetFlashIcon(FALSE) refuses new entries
// but not removals.
TEST_F(Services, FlashListHoldsEachWindowOnceAndRemovalIsNeverGated) {
  RecordingWindow main;
  RecordingWindow other;
  CWFApp app;
  app.m_pMainWnd = main.wnd();
  app.SetFlashIcon(FALSE);
  // With the flash icon off, the add is refused and nothing is listed.
  EXPECT_FALSE(app.AddToFlashList(other.wnd()));
  EXPECT_EQ(app.flashCount(), 0u);
  app.SetFlashIcon(TRUE);
  EXPECT_TRUE(app.AddToFlashList(other.wnd()));
  // A second add of the same window reports success but leaves the count at one.
  EXPECT_TRUE(app.AddToFlashList(other.wnd()));
  EXPECT_EQ(app.flashCount(), 1u);
  app.ServiceFlash();
  EXPECT_EQ(other.count(WM_WF_FLASH, 0), 1);
  // Turned off meanwhile: the window still leaves the list.
  app.SetFlashIcon(FALSE);
  // This returns FALSE because flashing is off, yet the window still leaves the list and the timer
  // stops, as the next two checks show.
  EXPECT_FALSE(app.RemoveFromFlashList(other.wnd()));
  EXPECT_EQ(app.flashCount(), 0u);
  EXPECT_FALSE(app.flashTimerRunning());
  app.m_pMainWnd = nullptr;
}

TEST_F(Services, TimersMoveWithTheMainWindow) {
  RecordingWindow first;
  RecordingWindow second;
  CWFApp app;
  app.SetFlashIcon(TRUE);
  app.m_pMainWnd = first.wnd();
  app.AddToFlashList(second.wnd());
  app.AddToBlinkList(second.wnd());
  // Both timers move to the new window before m_pMainWnd is pointed there. Draining the old
  // window's queue means later counts see only ticks that came after the move.
  app.MoveTimers(first.wnd(), second.wnd());
  app.m_pMainWnd = second.wnd();
  first.take();
  bool flash = false;
  bool blink = false;
  // take empties the queue on each poll, so the flags gather sightings across polls until both
  // timer ids have reached the second window.
  EXPECT_TRUE(eventually([&] {
    auto got = second.take();
    for (auto [m, w] : got) {
      flash |= m == WM_TIMER && w == WF_FLASH_TIMER;
      blink |= m == WM_TIMER && w == WF_BLINK_TIMER;
    }
    return flash && blink;
  }));
  EXPECT_EQ(first.count(WM_TIMER, WF_FLASH_TIMER), 0);
  app.m_pMainWnd = nullptr;
}

TEST_F(Services, WorkRunsOnlyWhileTheQueueAcceptsIt) {
  // The work function must be captureless to serve as a plain function pointer, so its counter is
  // static and is reset at the start of each run.
  static std::atomic<int> runs{0};
  runs = 0;
  auto work = [](void*) -> UINT {
    ++runs;
    return 0;
  };
  CWFApp app;
  // Work queued before startWorkQueue is never run; runs ends at one, which counts only "during".
  app.BeginThread(work, nullptr, 0, "before", wf::WorkKind::Background);
  app.startWorkQueue();
  char name[] = "during";
  app.BeginThread(work, nullptr, 0, name, wf::WorkKind::Background);
  name[0] = 'X';  // the name is the queue's own copy
  EXPECT_TRUE(eventually([&] { return runs == 1; }));
  app.stopWorkQueue();
  // After stopWorkQueue even user-asked work is dropped: the queue is inactive and empty, and
  // removing its head yields null.
  app.BeginThread(work, nullptr, 0, "after", wf::WorkKind::UserAsked);
  EXPECT_FALSE(app.IsThreadMgrActive());
  EXPECT_TRUE(app.ThreadMgrQIsEmpty());
  EXPECT_EQ(app.ThreadMgrQRemoveHead(), nullptr);
  EXPECT_EQ(runs, 1);
}

TEST_F(Services, EnumerationCountReturnsToZeroUnderManyThreads) {
  CWFApp app;
  std::vector<std::thread> threads;
  // Eight threads each make 1000 paired increments and decrements. Any update lost between threads
  // would leave the final count off zero.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        app.IncreaseEnumSpecCount();
        app.DecreaseEnumSpecCount();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(app.GetEnumSpecCount(), 0);
}

TEST_F(Services, WholeEnumerationWaitsForAHeldUnit) {
  CWFApp app;
  app.IncreaseEnumSpecCount();
  std::atomic<bool> done{false};
  std::thread whole([&] {
    // The waiter blocks while one unit is held and returns only after the matching decrease.
    app.WaitForEnumSpecsComplete();
    done = true;
  });
  // The 50 ms pause gives a waiter that returned too early the time to set done.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  app.DecreaseEnumSpecCount();
  whole.join();
  EXPECT_TRUE(done);
  // After ReleaseAllEnumSpecs the counter still works normally: one increase reads as 1, and the
  // decrease below brings it back to zero.
  app.ReleaseAllEnumSpecs();
  app.IncreaseEnumSpecCount();
  EXPECT_EQ(app.GetEnumSpecCount(), 1);
  app.DecreaseEnumSpecCount();
}

TEST_F(Services, LogOpensOnFirstUseAndWritesStampedLinesAtItsLevel) {
  CWFApp app;
  // At level 0 only level-0 messages are written. The level-1 call still creates the file, since
  // readLog returns an empty string and not the missing marker.
  app.SetLoggingLevel(0);
  app.Log(1, "hidden %d\n", 1);
  EXPECT_EQ(readLog(), "");
  app.Log(0, "shown %s\n", "here");
  const std::string text = readLog();
  // The file holds exactly one line: three two-digit date fields, a time to the second, a space,
  // then the formatted text.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d shown here\n)"))) << text;
  app.CloseLogFile();
}

TEST_F(Services, ALogThatCannotOpenIsRetried) {
  auto path = mapSystemPath("c:\\wf32.log");
  ASSERT_TRUE(path);
  std::filesystem::create_directories(*path);  // a directory where the file should be
  CWFApp app;
  // The open fails on the directory, so "lost" is written nowhere.
  app.Log(0, "lost\n");
  std::filesystem::remove(*path);
  // With the directory gone this call opens the file, so an earlier failed open is not final.
  app.Log(0, "kept\n");
  EXPECT_NE(readLog().find("kept"), std::string::npos);
  EXPECT_EQ(readLog().find("lost"), std::string::npos);
}

TEST_F(Services, DriverUpdateRunsDetachedWithNullHandles) {
  const auto dir = wf::testing::testDataRoot();
  std::filesystem::create_directories(dir);
  const auto script = dir / "update.sh";
  const auto out = dir / "update.out";
  {
    std::ofstream s(script);
    // The script records its arguments, where descriptors 0 to 2 point, and whether it leads its
    // own session. It writes a temporary file and renames it, so the poll below never reads a
    // partial file.
    s << "#!/bin/sh\n"
      << "handles=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
      << "leader=$([ \"$(ps -o sid= -p $$ | tr -d ' ')\" = \"$$\" ] && echo leader)\n"
      << "printf '%s\\n%s\\n%s\\n' \"$*\" \"$handles\" \"$leader\" > " << out.string() << ".tmp\n"
      << "mv " << out.string() << ".tmp " << out.string() << "\n";
  }
  // owner_all includes the execute bit the launcher needs.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // The search path lets GetToolKitDLL load the tool kit; it is cleared again once the reload has
  // been checked.
  wf::setModuleSearchPath({WF_TOOLKIT_DIR});
  CWFApp app;
  HINSTANCE toolKit = app.GetToolKitDLL();
  ASSERT_NE(toolKit, nullptr);
  app.SetDriverUpdateAuto(TRUE);
  app.SetDriverUpdatePath(script.c_str());
  app.CheckDriverUpdate();
  // The update may replace the tool kit: it was let go, and comes back on demand.
  EXPECT_EQ(app.PeekToolKitDLL(), nullptr);
  EXPECT_FALSE(wf::freeModule(toolKit));  // no longer loaded at all
  toolKit = app.GetToolKitDLL();
  ASSERT_NE(toolKit, nullptr);
  // The module reloaded on demand still resolves its entry point.
  EXPECT_NE(wf::moduleEntry(toolKit, wf::toolkit::kEntryName), nullptr);
  EXPECT_TRUE(wf::freeModule(toolKit));
  wf::setModuleSearchPath({});
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out); }));
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  // The script got the single argument -u, all three standard handles on /dev/null, and a session
  // of its own.
  EXPECT_EQ(text.str(), "-u\n/dev/null\n/dev/null\n/dev/null\nleader\n");
  // A successful launch shows no message box.
  EXPECT_TRUE(boxTexts().empty());
}

TEST_F(Services, DriverUpdateThatCannotStartShowsTheBox) {
  CWFApp app;
  app.SetDriverUpdateAuto(TRUE);
  app.CheckDriverUpdate();  // empty path: nothing
  EXPECT_TRUE(boxTexts().empty());
  // A path that cannot be run gives exactly one box, with fixed text, caption and the exclamation
  // icon.
  app.SetDriverUpdatePath("/no/such/update-program");
  app.CheckDriverUpdate();
  const auto calls = shell_.messageBox.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "An error occurred while attempting to run the specified install program.");
  EXPECT_EQ(calls[0].caption, "Driver Update Install Program Failure");
  EXPECT_EQ(calls[0].style & MB_ICONEXCLAMATION, MB_ICONEXCLAMATION);
}

TEST_F(Services, ErrorFormatsBoundedUpToTheLastArgument) {
  // With no argument at all, the format comes back unchanged, its %s untouched.
  const char* none[9] = {};
  EXPECT_EQ(CWFApp::formatError("100%s", none, 9), "100%s");
  // A null before the last argument becomes empty text; "c" at index 2 is the last argument and is
  // still used.
  const char* two[9] = {"a", nullptr, "c"};
  EXPECT_EQ(CWFApp::formatError("%s-%s-%s", two, 9), "a--c");
  // 499 bytes plus a two-byte sequence exceed the 500-byte cap by one. The result stops before the
  // sequence instead of keeping its first byte.
  const std::string wide = std::string(499, 'x') + "\xC3\xA9" + "tail";
  const char* one[9] = {wide.c_str()};
  EXPECT_EQ(CWFApp::formatError("%s", one, 9), std::string(499, 'x'));
  const std::string big(2000, 'z');
  const char* many[9] = {big.c_str(), big.c_str()};
  // Two 2000-byte arguments, 4000 bytes in all, are cut to the 500-byte cap.
  EXPECT_EQ(CWFApp::formatError("%s%s", many, 9).size(), 500u);
  // Message id 0 and an empty string show no box; id 50 shows one with the fixed caption and
  // initialisation text.
  CWFApp::Error(UINT{0});
  CWFApp::Error("");
  EXPECT_TRUE(boxTexts().empty());
  CWFApp::Error(UINT{50});
  ASSERT_EQ(shell_.messageBox.calls().size(), 1u);
  EXPECT_EQ(shell_.messageBox.calls()[0].caption, "Wrenfield");
  EXPECT_EQ(shell_.messageBox.calls()[0].text, "Wrenfield was unable to initialize properly.");
}

TEST_F(Services, NoPrinterManagerNoPrinter) {
  CWFApp app;
  // Without a printer manager, a handle lookup gives null and the app reports itself unregistered.
  EXPECT_EQ(app.GetPrinterFromHandle(11), nullptr);
  EXPECT_EQ(app.GetAppID(), WF_APP_NOT_REGISTERED);
  CFilename file;
  CWFApp::GetModuleFilename(file);
  // The module file name is that of this test binary.
  EXPECT_EQ(std::filesystem::path(file.GetPath().str()).filename(), "app_tests");
}

}  // namespace

namespace {

// The text control 1137 shows in the UI snapshot; empty without one.
std::string shownShutdownStep(const std::filesystem::path& snapshot) {
  // A snapshot that is missing or has no line for that control yields an empty string, so a poll
  // started before the dialog appears simply keeps waiting.
  std::ifstream in(snapshot);
  for (std::string line; std::getline(in, line);) {
    std::stringstream fields(line);
    std::string kind, id, kindOfControl, text;
    std::getline(fields, kind, '\t');
    std::getline(fields, id, '\t');
    std::getline(fields, kindOfControl, '\t');
    std::getline(fields, text, '\t');
    if (kind == "control" && id == "1137") return text;
  }
  return {};
}

// Its stop, as shutdown asks for it, waits until the test lets it go on.
class HeldStopManager : public WFPrtMgr {
 public:
  HeldStopManager() : WFPrtMgr(1) {}
  // Blocks the shutdown's call until the test releases letGo, then does the base stop with the
  // same bound.
  bool stopEnumerations(std::chrono::steady_clock::duration bound) override {
    letGo.acquire();
    return WFPrtMgr::stopEnumerations(bound);
  }
  // The semaphore starts at zero, so the first acquire waits for a release.
  std::binary_semaphore letGo{0};
};

// Each step's text shows in the progress control, as the snapshot reads it,
// while the step runs: the queue's step is held by a running worker, the
// broker's by the printer manager's stop.
TEST_F(Services, ShutdownShowsItsStepsInOrderAndSavesOnlyWhatItRead) {
  const std::string kQueueStep = "Terminating pending operations to all printers.";
  const std::string kBrokerStep = "Shutting down bidirectional communication with all printers.";
  // These statics serve the captureless worker below; workerRuns is reset here for each run.
  static std::binary_semaphore workerLetGo{0};
  static std::atomic<bool> workerRuns{false};
  workerRuns = false;
  auto heldWork = [](void*) -> UINT {
    workerRuns = true;
    workerLetGo.acquire();
    return 0;
  };
  const auto snapshot = wf::testing::testDataRoot() / "ui.snapshot";
  std::filesystem::create_directories(snapshot.parent_path());
  ::setenv("WRENFIELD_UI_SNAPSHOT", snapshot.c_str(), 1);
  // Scales the program's timed waits by 0.2 for this test; the scale is set back to 1.0 after the
  // app is gone.
  wf::setTimeScaleForTest(0.2);
  std::vector<std::string> seen;
  {
    CWFApp app;
    auto* manager = new HeldStopManager;
    app.SetPrtMgr(std::unique_ptr<WFPrtMgr>(manager));
    app.startWorkQueue();
    app.SetMaxThreads(33);
    // The held worker keeps the queue busy, so the queue's shutdown step stays shown until the
    // reader lets it go.
    app.BeginThread(heldWork, nullptr, 0, "held", wf::WorkKind::Background);
    ASSERT_TRUE(eventually([&] { return workerRuns.load(); }));
    // Runs beside ExitInstance. Each hold is released only after its step's text has been seen, or
    // after 60000 ms without it, in which case seen lacks that step.
    std::thread reader([&] {
      auto await = [&](const std::string& step) {
        if (eventually([&] { return shownShutdownStep(snapshot) == step; }, 60000)) seen.push_back(step);
      };
      await(kQueueStep);
      workerLetGo.release();
      await(kBrokerStep);
      manager->letGo.release();
    });
    // ExitInstance can return only after the reader has released both holds.
    EXPECT_EQ(app.ExitInstance(), 0);
    reader.join();
    EXPECT_FALSE(app.IsThreadMgrActive());
  }
  wf::setTimeScaleForTest(1.0);
  ::unsetenv("WRENFIELD_UI_SNAPSHOT");
  std::ifstream last(snapshot);
  // On failure the last snapshot is printed beside the comparison.
  EXPECT_EQ(seen, (std::vector<std::string>{kQueueStep, kBrokerStep})) << last.rdbuf();
  const auto icons = CShutdownDlg::shownIcons();
  ASSERT_GE(icons.size(), 7u);
  // The shown icons cycle through six ids starting at 104. At least seven entries prove that the
  // cycle wraps.
  for (size_t i = 0; i < icons.size(); ++i) EXPECT_EQ(icons[i], 104 + i % 6) << i;
  EXPECT_EQ(CShutdownDlg::greyedSystemCommands(), (std::vector<UINT>{SC_SIZE, SC_MAXIMIZE, SC_CLOSE}));
  // Settings never read in this process are not written over the user's.
  HKEY settings = nullptr;
  // Failing to open Settings shows that shutdown created no settings key from values it never
  // read.
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(CWFApp::kAppKey) + "\\Settings").c_str(), 0,
                          KEY_READ, &settings),
            ERROR_SUCCESS);
}

// The program ends with its last window: what its printers queue as they
// leave is not started. Another window closing changes nothing.
TEST_F(Services, OnlyTheLastWindowGoingStopsStartingWork) {
  CWFApp app;
  app.startWorkQueue();
  CMainFrame* first = openWindow(app, "First");
  CMainFrame* second = openWindow(app, "Second");
  ASSERT_TRUE(first && second);
  // Closing the second of two windows leaves the thread lock off, so queued work may still start.
  second->DestroyWindow();
  EXPECT_FALSE(app.GetThreadMgr()->GetThreadLock());
  first->DestroyWindow();
  // Only the last window's closing sets the lock.
  EXPECT_TRUE(app.GetThreadMgr()->GetThreadLock());
  app.m_pMainWnd = nullptr;
  app.stopWorkQueue();
}

class HeldIcon : public CWFPrinterIcon {
 public:
  // The icon is built with no printer object, only the record; create is the factory that the DLL
  // manager calls for the ids registered with it.
  explicit HeldIcon(void* record) : CWFPrinterIcon(nullptr, record) {}
  static CWFPrinterIcon* create(WFPrtObj*, void* record) { return new HeldIcon(record); }
};

// A worker holding a printer's icon, as an alert arming does while it waits
// for the broker, outlasts the shutdown's bound and is given up: it gives
// the icon's lock back later, so the shutdown must not have deleted it.
TEST_F(Services, ShutdownKeepsThePrintersAWorkerGivenUpStillHolds) {
  static std::binary_semaphore letGo{0};
  static std::atomic<bool> holding{false};
  static std::atomic<bool> returned{false};
  holding = returned = false;
  // Captureless for the same reason as the other workers, so its flags are statics that are reset
  // above.
  auto holdIcon = [](void* icon) -> UINT {
    {
      // The icon's lock is held for as long as the worker waits on letGo.
      wf::IconLock held(static_cast<CWFPrinterIcon*>(icon));
      holding = true;
      letGo.acquire();
    }
    returned = true;
    return 0;
  };
  // The same key is in the registration's id list and in the record, so CreateGhostPrinter builds
  // a HeldIcon for this record.
  constexpr DWORD kHeldFamily = 0x7707;
  std::atomic<std::time_t> now{1'000'000};
  // Calendar time comes from this counter, starting at 1,000,000 seconds, until it is cleared at
  // the end.
  wf::setNowForTest([&] { return now.load(); });
  wf::setTimeScaleForTest(0.2);
  {
    CWFApp app;
    static const DWORD ids[] = {kHeldFamily};
    app.GetPrinterDLLManager()->RegisterDLL(nullptr, "Test", 0, &HeldIcon::create, ids, 1, nullptr);
    ENUMBINARYDATA record{};
    std::strcpy(record.name, "Held");
    record.familyKey = kHeldFamily;
    NETADDRESS address{};
    std::strcpy(address.local, "LPT1");
    CWFPrinterIcon* icon = app.GetPrinterList()->CreateGhostPrinter(&address, &record, 0);
    ASSERT_NE(icon, nullptr);
    app.startWorkQueue();
    app.BeginThread(holdIcon, icon, 0, "ArmAlerts()", wf::WorkKind::Background);
    ASSERT_TRUE(eventually([&] { return holding.load(); }));
    // Calendar time runs on until the queue's bound gives the worker up.
    std::atomic<bool> exited{false};
    std::thread clock([&] {
      while (!exited) {
        // Each 10 ms adds 121 seconds until ExitInstance has returned.
        now += 121;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    EXPECT_EQ(app.ExitInstance(), 0);
    exited = true;
    clock.join();
    // The icon given up with its worker is still listed after shutdown.
    EXPECT_EQ(app.GetPrinterList()->GetIcons(), std::vector<CWFPrinterIcon*>{icon}) << "deleted under its worker";
    // Released only now, the worker leaves its lock scope and returns.
    letGo.release();
    EXPECT_TRUE(eventually([&] { return returned.load(); }));
    app.GetPrinterList()->DeleteAllPrinters();
  }
  wf::setNowForTest({});
  wf::setTimeScaleForTest(1.0);
}

// A walk still out when shutdown comes, as a broker enumeration that
// outlasts the program's windows is: it ends only after shutdown has.
class LateWalkManager : public WFPrtMgr {
 public:
  // The walk runs on `walk`, which outlives the manager, until `shutDown`.
  LateWalkManager(std::atomic<bool>& shutDown, std::thread& walk)
      : WFPrtMgr(1), shutDown_(shutDown), walk_(walk) {}
  // The flag records the deletion without touching the object afterwards.
  ~LateWalkManager() override { deleted = true; }
  bool stopEnumerations(std::chrono::steady_clock::duration bound) override {
    stopped = true;
    return WFPrtMgr::stopEnumerations(bound);
  }
  // The walk runs on a thread the test owns and joins, and it captures only the shutdown flag, the
  // callback and the data, so it never touches the deleted manager.
  void startEnumAllPrinters(void (*)(std::uintptr_t), WFENUMPRINTERSPROC callback, std::uintptr_t data) override {
    // Reads nothing of the manager, which shutdown deletes meanwhile.
    walk_ = std::thread([&shutDown = shutDown_, callback, data] {
      // A shutdown that waits for the walk ends only once it gives up.
      EXPECT_TRUE(eventually([&] { return shutDown.load(); })) << "shutdown waited for the walk";
      // As the manager gives it: a stopped walk's last call is reason 3.
      callback(nullptr, data, stopped ? WF_ENUM_REASON_ABANDONED : WF_ENUM_REASON_NEW);
      // The thread reads this static flag, not a member, because the manager is gone by then.
      walkEnded = true;
    });
  }

  // Static inline, so the test and the walk thread can read these flags after the manager is
  // deleted.
  static inline std::atomic<bool> deleted{false};
  static inline std::atomic<bool> stopped{false};
  static inline std::atomic<bool> walkEnded{false};

 private:
  // Both references point into the test's frame, which outlives the app and the walk.
  std::atomic<bool>& shutDown_;
  std::thread& walk_;
};

TEST_F(Services, ShutdownStopsAWalkStillOutAndDeletesTheManagerWithoutWaitingForIt) {
  std::atomic<bool> shutDown{false};
  std::thread walk;
  // The raw pointer is kept only to pass to EnumeratePrinters; the app owns the manager once
  // SetPrtMgr takes it.
  auto* manager = new LateWalkManager(shutDown, walk);
  wf::setTimeScaleForTest(0.2);
  {
    CWFApp app;
    app.SetPrtMgr(std::unique_ptr<WFPrtMgr>(manager));
    // Starts the walk, which stays out until the test sets shutDown.
    app.GetPrinterList()->EnumeratePrinters(manager, 0);
    // ExitInstance returns while the walk is still out: it stopped enumerations and deleted the
    // manager without waiting.
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_FALSE(LateWalkManager::walkEnded) << "shutdown waited for the walk";
    EXPECT_TRUE(LateWalkManager::stopped);
    EXPECT_TRUE(LateWalkManager::deleted);
    // Lets the walk finish and joins it before the flag and the thread object leave scope.
    shutDown = true;
    walk.join();
  }
  wf::setTimeScaleForTest(1.0);
}

}  // namespace

namespace {

// This process's threads by name, less the framework's services.
std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  // Each entry under /proc/self/task is one thread of this process, and its comm file holds the
  // thread name.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // The framework's own services start with the first window and timer
    // and live as long as the process.
    if (name != "wf-timers" && name != "wf-winrecv") names.push_back(name);
  }
  // Sorting lets two snapshots be compared whatever order the directory listed them in.
  std::sort(names.begin(), names.end());
  return names;
}

std::string settingsDump() {
  std::string text;
  registryDump(HKEY_CURRENT_USER, CWFApp::kAppKey, &text);
  return text;
}

// Set only in the child's environment; its presence makes the test run refusedStart instead of the
// parent side.
constexpr const char* kRefusedChild = "WF_APP_TESTS_REFUSED_START";

// Runs in a second test process whose broker is not the primary: the start
// is refused and everything it began is taken down again.
void refusedStart(wf::fw::ScriptedShell& shell) {
  HKEY settings = nullptr;
  // Writes a setting before the baseline is taken, so any shutdown that writes settings back would
  // change the dump.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(CWFApp::kAppKey) + "\\Settings").c_str(), 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &settings, nullptr),
            ERROR_SUCCESS);
  const DWORD users = 30;
  RegSetValueExA(settings, "maxthreads", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&users), sizeof users);
  RegCloseKey(settings);
  // Both baselines come before the app starts; after the refused start, the settings and threads
  // must match them again.
  const std::string hive = settingsDump();
  const auto threads = threadNames();

  wf::setTimeScaleForTest(0.2);
  CWFApp app;
  // The broker's primary is held by another process, so the registration is refused and
  // InitInstance fails.
  EXPECT_FALSE(app.InitInstance());
  const auto calls = shell.messageBox.calls();
  ASSERT_EQ(calls.size(), 1u);
  // The reason, said first on standard error and in the log, is in the box too.
  EXPECT_EQ(calls[0].text,
            "Wrenfield was unable to initialize properly.\n\nthe broker refused the registration (-12: no "
            "application slot was free, or the broker's primary program did not register in time)");
  // The refused start leaves no printer, main window or listed window behind.
  EXPECT_EQ(app.GetPrinterFromHandle(11), nullptr);
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  EXPECT_EQ(app.GetWFWindowList()->GetCount(), 0);
  EXPECT_EQ(app.ExitInstance(), 0);
  wf::setTimeScaleForTest(1.0);
  EXPECT_FALSE(app.IsThreadMgrActive());
  EXPECT_EQ(settingsDump(), hive);
  // Threads the start began may end after ExitInstance returns, so the names are polled until they
  // match the baseline.
  EXPECT_TRUE(eventually([&] { return threadNames() == threads; }))
      << ::testing::PrintToString(threadNames()) << " vs " << ::testing::PrintToString(threads);
}

TEST_F(Services, RegistrationRefusedWhileAChildHoldsThePrimaryUnregistered) {
  // In the child, point the runtime directory at the one the parent's broker uses, then run the
  // refused start.
  if (const char* primarys = std::getenv(kRefusedChild)) {
    // The broker attaches at its first use: that is in the primary's directory.
    ::setenv("WRENFIELD_RUNTIME_DIR", primarys, 1);
    refusedStart(shell_);
    return;
  }
  // A broker child holds the primary; its reply "ok 1" confirms the hold.
  ChildProcess broker = ChildProcess::withCommands("broker");
  ASSERT_EQ(broker.call("primary"), "ok 1");
  ::setenv(kRefusedChild, std::getenv("WRENFIELD_RUNTIME_DIR"), 1);
  // Runs this binary again, filtered to this test. The variable is set only while the child is
  // spawned, so it inherits the variable and the parent's environment is left as it was.
  ChildProcess refused("app_tests", {"--gtest_filter=Services.RegistrationRefused*"});
  ::unsetenv(kRefusedChild);
  std::string output;
  // Collects the child's output up to the first line that starts with "err", allowing up to 120000
  // ms for each line.
  for (std::string line; (line = refused.readLine(120000)).rfind("err", 0) != 0;) output += line + "\n";
  const int status = refused.waitExit();
  // The child must exit normally with status zero and report exactly one passed test; its output
  // is printed on failure.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
