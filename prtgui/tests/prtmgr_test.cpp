// The printer manager stand-in over the scripted broker.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "eventually.h"
#include "platform/thread.h"
#include "test_fixture.h"
#include "wfpo_tid/wfpo_tid.h"

namespace wf::testing {
namespace {

using namespace std::chrono_literals;

struct Report {
  std::uint16_t handle;  // 0 for the end call
  WFPrtObj::ULONG reason;
  std::thread::id thread;
};

std::mutex reportsMutex;
std::vector<Report> reports;

WFPrtObj::ULONG record(WFPrtObj* printer, std::uintptr_t, WFPrtObj::ULONG reason) {
  std::lock_guard lock(reportsMutex);
  reports.push_back(
      {printer ? printer->getBCEHandle() : std::uint16_t{0}, reason, std::this_thread::get_id()});
  return 1;
}

std::vector<std::pair<std::uint16_t, WFPrtObj::ULONG>> taken() {
  std::lock_guard lock(reportsMutex);
  std::vector<std::pair<std::uint16_t, WFPrtObj::ULONG>> out;
  for (const Report& r : reports) out.emplace_back(r.handle, r.reason);
  reports.clear();
  return out;
}

bool reported(std::uint16_t handle) {
  std::lock_guard lock(reportsMutex);
  return std::any_of(reports.begin(), reports.end(), [&](const Report& r) { return r.handle == handle; });
}

// The end calls (printer 0) recorded and not yet taken.
std::size_t endsTaken() {
  std::lock_guard lock(reportsMutex);
  return static_cast<std::size_t>(
      std::count_if(reports.begin(), reports.end(), [](const Report& r) { return r.handle == 0; }));
}

// Whether thread `tid` of this process sleeps in a futex wait: a lock's or
// a condition's, not its way there.
bool asleepInFutex(ThreadId tid) {
  std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string number;
  syscall >> number;
  return number == "202";
}

// The calls taken, by printer in the order each printer got them; the end
// call (printer 0) must be the last one.
std::map<std::uint16_t, std::vector<WFPrtObj::ULONG>> takenByPrinter() {
  std::map<std::uint16_t, std::vector<WFPrtObj::ULONG>> out;
  const auto calls = taken();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].first == 0) {
      EXPECT_EQ(i + 1, calls.size()) << "the end call comes last";
    }
    out[calls[i].first].push_back(calls[i].second);
  }
  return out;
}

class PrtMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakebce::reset();
    taken();
    for (std::uint16_t h : {11, 12, 15}) fakebce::setPrtInfoFor(h, prtInfo(h, h == 15 ? "LPT5" : "LPT1"));
    fakebce::setEnumPrinters({prtInfo(11, "LPT1"), prtInfo(12, "LPT2")});
  }
};

TEST_F(PrtMgrTest, AFreshEnumerationReportsNewThenRefreshedPrintersAndEnds) {
  WFPrtMgr manager(4);
  EXPECT_EQ(manager.getBceAppId(), 4);
  EXPECT_EQ(manager.enumAllPrinters(&record, 0), 0);
  using ByPrinter = std::map<std::uint16_t, std::vector<WFPrtObj::ULONG>>;
  EXPECT_EQ(takenByPrinter(), (ByPrinter{{0, {0}}, {11, {0}}, {12, {0}}}));
  const auto enumerations = fakebce::callsOf("BceEnumPrinters");
  ASSERT_EQ(enumerations.size(), 1u);
  EXPECT_EQ(enumerations[0].netMask & BCE_NET_FORCE, BCE_NET_FORCE);
  EXPECT_EQ(enumerations[0].appId, 4u);

  WFPrtObj* first = manager.getPrinterObj(11);
  ASSERT_NE(first, nullptr);
  WFPrtObj::ULONG family = 0;
  first->getPrinterType(&family, nullptr);
  EXPECT_EQ(family, 0xFFFFFFFFu);  // the printer did not say
  EXPECT_EQ(manager.getPrinterObj(99), nullptr);

  // Several printers with slow answers: their brackets never overlap.
  for (std::uint16_t h = 13; h < 20; ++h) fakebce::setPrtInfoFor(h, prtInfo(h, "LPT1"));
  std::vector<PRTINFO> more{prtInfo(11, "LPT1"), prtInfo(12, "LPT2")};
  for (std::uint16_t h = 13; h < 20; ++h) more.push_back(prtInfo(h, "LPT1"));
  fakebce::setEnumPrinters(more);
  manager.enumAllPrinters(&record, 0);
  taken();
  fakebce::setHandleResponder([](std::uint16_t, std::uint32_t, const std::string&) -> fakebce::Reply {
    std::this_thread::sleep_for(1ms);
    return {BCE_ERR_ERROR_RESPONSE, {}};
  });
  manager.enumAllPrinters(&record, 0);
  const auto refreshed = taken();
  ASSERT_EQ(refreshed.size(), 19u);
  for (std::size_t i = 0; i + 1 < refreshed.size(); i += 2) {
    EXPECT_EQ(refreshed[i].second, WF_ENUM_REASON_REINIT_START) << i;
    EXPECT_EQ(refreshed[i + 1], std::make_pair(refreshed[i].first, WF_ENUM_REASON_REINIT_DONE)) << i;
  }
  fakebce::setResponder(nullptr);
  fakebce::setHandleResponder(nullptr);
  fakebce::setEnumPrinters({prtInfo(11, "LPT1"), prtInfo(12, "LPT2")});
  EXPECT_EQ(manager.getPrinterObj(11), first);

  // A forgotten handle comes back as a new printer; the old object lives on.
  manager.removePrinter(11);
  EXPECT_EQ(manager.getPrinterObj(11), nullptr);
  manager.enumAllPrinters(&record, 0);
  EXPECT_EQ(takenByPrinter(), (ByPrinter{{0, {0}}, {11, {0}}, {12, {1, 2}}}));
  EXPECT_NE(manager.getPrinterObj(11), first);
  first->getPrinterType(&family, nullptr);
}

// Each printer reaches the callback as the broker hands it on, while the
// enumeration (of slower ports and every network) goes on.
TEST_F(PrtMgrTest, EachPrinterIsReportedWhileTheEnumerationGoesOn) {
  std::vector<std::uint16_t> reportedInTime;
  fakebce::setAfterEachEnumerated([&](std::uint16_t handle) {
    if (eventually([&] { return reported(handle); })) reportedInTime.push_back(handle);
  });
  WFPrtMgr manager(4);
  EXPECT_EQ(manager.enumAllPrinters(&record, 0), 0);
  EXPECT_EQ(reportedInTime, (std::vector<std::uint16_t>{11, 12}));
  using Calls = std::vector<std::pair<std::uint16_t, WFPrtObj::ULONG>>;
  EXPECT_EQ(taken(), (Calls{{11, 0}, {12, 0}, {0, 0}}));
}

TEST_F(PrtMgrTest, OneAddressIsReportedOnceOnTheManagersThread) {
  fakebce::setSpecificPrinter("LPT5", prtInfo(15, "LPT5"));
  WFPrtMgr manager(0);
  NETADDRESS found{}, missing{};
  std::strcpy(found.local, "LPT5");
  std::strcpy(missing.local, "LPT7");
  EXPECT_EQ(manager.enumSpecificPrinter(&found, &record, 0, TRUE), 0);
  EXPECT_EQ(manager.enumSpecificPrinter(&missing, &record, 0, FALSE), 0);
  EXPECT_EQ(manager.enumSpecificPrinter(&found, &record, 0, TRUE), 0);
  ASSERT_TRUE(eventually([] {
    std::lock_guard lock(reportsMutex);
    return reports.size() >= 4;
  }));
  {
    std::lock_guard lock(reportsMutex);
    for (const Report& r : reports) EXPECT_NE(r.thread, std::this_thread::get_id());
  }
  using Calls = std::vector<std::pair<std::uint16_t, WFPrtObj::ULONG>>;
  // Found, not found, then found again: bracketed, one call not reason 1.
  EXPECT_EQ(taken(), (Calls{{15, 0}, {0, 0}, {15, 1}, {15, 2}}));
}

// The application registers again (its primary ended) while a walk that
// began before goes on: its old id is nobody's any more, so every printer
// the walk makes or asks again from then on asks under the new one, and so
// does each object afterwards.
TEST_F(PrtMgrTest, APrinterFoundAfterTheApplicationRegisteredAgainAsksUnderItsNewId) {
  fakebce::setPrtInfoFor(13, prtInfo(13, "LPT3"));
  fakebce::setEnumPrinters({prtInfo(11, "LPT1"), prtInfo(12, "LPT2"), prtInfo(13, "LPT3")});
  WFPrtMgr manager(1);
  const struct {
    short before, after;
    const char* what;
  } walks[] = {{1, 0, "new printers"}, {0, 2, "known printers asked again"}};
  for (const auto& [before, after, what] : walks) {
    SCOPED_TRACE(what);
    manager.setBceAppId(before);
    // Printer 11 may be asked either side of the change; 12 and 13 are handed on after it.
    fakebce::setAfterEachEnumerated([&, after = after](std::uint16_t handle) {
      if (handle == 11) manager.setBceAppId(after);
    });
    const std::size_t earlier = fakebce::callsOf("BceSendBidi").size();
    EXPECT_EQ(manager.enumAllPrinters(&record, 0), 0);
    taken();
    const auto asked = fakebce::callsOf("BceSendBidi");
    ASSERT_GT(asked.size(), earlier);
    for (std::size_t i = earlier; i < asked.size(); ++i) {
      if (asked[i].handle == 11) continue;
      EXPECT_EQ(asked[i].appId, static_cast<std::uint32_t>(after)) << asked[i].handle;
    }
    for (std::uint16_t handle : {11, 12, 13}) {
      WFPrtObj* object = manager.getPrinterObj(handle);
      ASSERT_NE(object, nullptr);
      WFPrtObj::DEVICECHARS chars;
      object->bidiGetDeviceChars(&chars);
      const auto last = fakebce::callsOf("BceSendBidi");
      ASSERT_FALSE(last.empty());
      EXPECT_EQ(last.back().handle, handle);
      EXPECT_EQ(last.back().appId, static_cast<std::uint32_t>(after)) << handle;
    }
  }
}

// A gate a scripted printer or enumeration waits at. The wait is bounded so
// that a manager that waits for the gated thread ends the test with a
// failure, not a hang: `timedOut` says it ran out.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(m_);
    if (!changed_.wait_for(lock, 10s, [this] { return open_; })) timedOut = true;
    open_ = true;
  }
  void open() {
    {
      std::lock_guard lock(m_);
      open_ = true;
    }
    changed_.notify_all();
  }
  std::atomic<bool> timedOut{false};

 private:
  std::mutex m_;
  std::condition_variable changed_;
  bool open_ = false;
};

// A printer whose questions wait (as one that never answers waits for the
// transport's time-out) holds up neither the others' reports nor the end:
// a new printer, and a known one on a refresh, whose bracket stays whole;
// the order the printers were found in stays the broker's.
TEST_F(PrtMgrTest, APrinterSlowToAnswerDoesNotHoldUpTheOthers) {
  using Calls = std::vector<std::pair<std::uint16_t, WFPrtObj::ULONG>>;
  const struct {
    const char* printers;
    Calls calls;
  } cases[] = {
      {"new", {{12, 0}, {11, 0}, {0, 0}}},
      {"known", {{12, 1}, {12, 2}, {11, 1}, {11, 2}, {0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printers);
    fakebce::reset();
    for (std::uint16_t h : {11, 12}) fakebce::setPrtInfoFor(h, prtInfo(h, h == 11 ? "LPT1" : "LPT2"));
    fakebce::setEnumPrinters({prtInfo(11, "LPT1"), prtInfo(12, "LPT2")});
    WFPrtMgr manager(4);
    if (std::string(c.printers) == "known") {
      manager.enumAllPrinters(&record, 0);
      taken();
      fakebce::reset();
      for (std::uint16_t h : {11, 12}) fakebce::setPrtInfoFor(h, prtInfo(h, h == 11 ? "LPT1" : "LPT2"));
      fakebce::setEnumPrinters({prtInfo(11, "LPT1"), prtInfo(12, "LPT2")});
    }
    Gate firstAnswers;
    fakebce::setHandleResponder(
        [&](std::uint16_t handle, std::uint32_t, const std::string&) -> fakebce::Reply {
          if (handle == 11) firstAnswers.wait();
          return {BCE_ERR_ERROR_RESPONSE, {}};
        });
    std::thread opener([&] {
      if (eventually([] { return reported(12); })) firstAnswers.open();
    });
    EXPECT_EQ(manager.enumAllPrinters(&record, 0), 0);
    opener.join();
    EXPECT_FALSE(firstAnswers.timedOut);
    EXPECT_EQ(taken(), c.calls);
    // The order found stays the broker's, whichever was reported first.
    EXPECT_EQ(manager.getHandOverOrder(11), 0u);
    EXPECT_EQ(manager.getHandOverOrder(12), 1u);
    EXPECT_EQ(manager.getHandOverOrder(13), WFPrtMgr::kNeverHandedOn);
    // Each printer's own questions still go in order, all of them asked.
    std::vector<std::uint32_t> codesOf11, codesOf12;
    for (const auto& call : fakebce::callsOf("BceSendBidi"))
      (call.handle == 11 ? codesOf11 : codesOf12).push_back(call.code);
    EXPECT_FALSE(codesOf11.empty());
    EXPECT_EQ(codesOf11, codesOf12);
    fakebce::setHandleResponder(nullptr);
  }
}

// The callback's calls of one enumeration come one at a time, also when
// many printers are identified at once.
TEST_F(PrtMgrTest, CallsOfOneEnumerationNeverOverlap) {
  std::vector<PRTINFO> many;
  for (std::uint16_t h = 100; h < 140; ++h) {
    many.push_back(prtInfo(h, "LPT1"));
    fakebce::setPrtInfoFor(h, prtInfo(h, "LPT1"));
  }
  fakebce::setEnumPrinters(many);
  static std::atomic<int> inside{0};
  static std::atomic<int> overlaps{0};
  static std::atomic<int> calls{0};
  inside = overlaps = calls = 0;
  auto counting = [](WFPrtObj*, std::uintptr_t, WFPrtObj::ULONG) -> WFPrtObj::ULONG {
    if (inside.fetch_add(1) != 0) ++overlaps;
    std::this_thread::sleep_for(1ms);
    ++calls;
    inside.fetch_sub(1);
    return 1;
  };
  WFPrtMgr manager(4);
  manager.enumAllPrinters(counting, 0);
  EXPECT_EQ(calls, 41);
  EXPECT_EQ(overlaps, 0);
  for (std::uint16_t h = 100; h < 140; ++h) EXPECT_NE(manager.getPrinterObj(h), nullptr) << h;
}

// Deleting the manager waits for no enumeration: what a walk still finds is
// dropped, and each request ends with one call of reason 3.
TEST_F(PrtMgrTest, DeletingTheManagerWaitsForNoEnumeration) {
  Gate walk, specific;
  fakebce::setAfterEachEnumerated([&](std::uint16_t handle) {
    if (handle == 11) walk.wait();
  });
  fakebce::setSpecificPrinter("LPT5", prtInfo(15, "LPT5"));
  fakebce::setHandleResponder([&](std::uint16_t handle, std::uint32_t, const std::string&) -> fakebce::Reply {
    if (handle == 15) specific.wait();
    return {BCE_ERR_ERROR_RESPONSE, {}};
  });
  static std::atomic<int> prepared{0};
  prepared = 0;
  auto manager = std::make_unique<WFPrtMgr>(0);
  manager->startEnumAllPrinters([](std::uintptr_t data) { prepared += static_cast<int>(data); }, &record, 7);
  NETADDRESS found{}, missing{};
  std::strcpy(found.local, "LPT5");
  std::strcpy(missing.local, "LPT7");
  manager->enumSpecificPrinter(&found, &record, 0, TRUE);
  manager->enumSpecificPrinter(&missing, &record, 0, TRUE);
  ASSERT_TRUE(eventually([] { return reported(11); }));
  ASSERT_TRUE(eventually([] { return fakebce::callsOf("BceEnumSpecific").size() == 1; }));
  manager.reset();
  // Had the destructor waited, the gates would have run out first.
  walk.open();
  specific.open();
  EXPECT_FALSE(walk.timedOut);
  EXPECT_FALSE(specific.timedOut);
  // Each request's end is its last call: once all three ended, no call more can come.
  ASSERT_TRUE(eventually([] { return endsTaken() == 3; }));
  EXPECT_EQ(prepared, 7);
  auto calls = taken();
  std::sort(calls.begin(), calls.end());
  using Calls = std::vector<std::pair<std::uint16_t, WFPrtObj::ULONG>>;
  // The walk's end and both one-printer requests, all abandoned; printer 12
  // was found after the manager went and printer 15 was being identified.
  EXPECT_EQ(calls, (Calls{{0, WF_ENUM_REASON_ABANDONED},
                          {0, WF_ENUM_REASON_ABANDONED},
                          {0, WF_ENUM_REASON_ABANDONED},
                          {11, WF_ENUM_REASON_NEW}}));
  // The missing printer was never looked for.
  EXPECT_EQ(fakebce::callsOf("BceEnumSpecific").size(), 1u);
}

// A callback of printer 11 that stays until the case lets it go, noting
// whether the manager's stop had returned meanwhile.
std::atomic<bool> holding{false};
std::atomic<bool> stopReturned{false};
std::atomic<bool> stopReturnedWhileHeld{false};
Gate* holdGate = nullptr;

WFPrtObj::ULONG holdPrinter11(WFPrtObj* printer, std::uintptr_t data, WFPrtObj::ULONG reason) {
  if (printer && printer->getBCEHandle() == 11) {
    holding = true;
    holdGate->wait();
    stopReturnedWhileHeld = stopReturned.load();
  }
  return record(printer, data, reason);
}

// Stopping waits for a callback call already running, never for the walk:
// once it returned, the walk still out makes no call but its end of reason
// 3, so the manager may go while the walk goes on.
TEST_F(PrtMgrTest, StoppingWaitsForARunningCallbackButNotForTheWalk) {
  Gate walk, hold;
  holdGate = &hold;
  holding = stopReturned = stopReturnedWhileHeld = false;
  fakebce::setAfterEachEnumerated([&](std::uint16_t handle) {
    if (handle == 11) walk.wait();
  });
  auto manager = std::make_unique<WFPrtMgr>(0);
  manager->startEnumAllPrinters(nullptr, &holdPrinter11, 0);
  ASSERT_TRUE(eventually([] { return holding.load(); }));
  EXPECT_FALSE(manager->stopEnumerations(0ms)) << "a call still runs";
  bool stopped = false;
  std::atomic<ThreadId> stopperId{0};
  std::thread stopper([&] {
    stopperId = currentThreadId();
    stopped = manager->stopEnumerations(60s);
    stopReturned = true;
  });
  // The stop either returned (wrongly) or waits for the callback.
  ASSERT_TRUE(eventually([&] { return stopReturned || (stopperId != 0 && asleepInFutex(stopperId)); }));
  hold.open();
  stopper.join();
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(stopReturnedWhileHeld) << "the stop returned while a callback still ran";
  manager.reset();
  // Printer 12 is found once the manager has gone.
  walk.open();
  ASSERT_TRUE(eventually([] { return endsTaken() == 1; }));
  using Calls = std::vector<std::pair<std::uint16_t, WFPrtObj::ULONG>>;
  EXPECT_EQ(taken(), (Calls{{11, WF_ENUM_REASON_NEW}, {0, WF_ENUM_REASON_ABANDONED}}));
  EXPECT_FALSE(walk.timedOut);
  EXPECT_FALSE(hold.timedOut);
}

// A printer that names its family only in variable 0x00B2, as the
// Tidewater, Keystone and Halcyon printers do.
void answerFamily(std::uint8_t family) {
  fakebce::setResponder([family](std::uint32_t code, const std::string& request) -> fakebce::Reply {
    if (code != WFPrtObj::DC_READ_MISC_VAR || request.size() < 2) return {0, {}};
    if (static_cast<std::uint8_t>(request[1]) == 0xA7) return {BCE_ERR_ERROR_RESPONSE, {}};
    return {0, std::string("\xEB\x00\x00\xB2", 4) + static_cast<char>(family)};
  });
}

TEST_F(PrtMgrTest, TidewaterFamiliesGetTheirSettingsObjectAndKeepTheirIdentity) {
  const struct {
    std::uint8_t family;
    bool tidewater;
  } cases[] = {{3, true}, {8, true}, {1, false}, {7, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.family));
    answerFamily(c.family);
    WFPrtMgr manager(2);
    manager.enumAllPrinters(&record, 0);
    taken();
    for (std::uint16_t handle : {11, 12}) {
      WFPrtObj* object = manager.getPrinterObj(handle);
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(dynamic_cast<WFTidewaterPrtObj*>(object) != nullptr, c.tidewater);
      EXPECT_EQ(object->getBCEHandle(), handle);
      WFPrtObj::ULONG key = 0;
      object->getPrinterType(&key, nullptr);
      EXPECT_EQ(key, c.family);
    }
    // A refresh keeps the object the family module borrowed, and it takes
    // what the printer answers now.
    WFPrtObj* first = manager.getPrinterObj(11);
    const std::uint8_t now = c.family == 7 ? 1 : 7;
    answerFamily(now);
    manager.enumAllPrinters(&record, 0);
    taken();
    EXPECT_EQ(manager.getPrinterObj(11), first);
    WFPrtObj::ULONG key = 0;
    first->getPrinterType(&key, nullptr);
    EXPECT_EQ(key, now);
  }
}

}  // namespace
}  // namespace wf::testing
