// The enumeration callback: requests of every mode, with and without windows.
#include <algorithm>
#include <thread>

#include "common/wait_objects.h"
#include "framework/frame_wnd.h"
#include "test_fixture.h"

namespace wf::testing {
namespace {

class EnumCallbackTest : public PrinterFixture {
 protected:
  // Builds a heap request aimed at the fixture's printer list with the given mode and port. With
  // withRecord it also attaches a stored record for a user-named LPT printer called "Saved".
  // Nothing here deletes the request or its record: each test passes them to EnumPrintersCallback,
  // and under ASan each record must then be freed exactly once.
  ENUMPRTDATA* request(ULONG mode, const char* port = "LPT1", bool withRecord = false) {
    auto* data = new ENUMPRTDATA;
    data->pList = &list_;
    data->mode = mode;
    // The copy stops one byte short of the field so a long port name cannot fill the last byte.
    std::strncpy(data->address.local, port, sizeof data->address.local - 1);
    if (withRecord) {
      // The empty parentheses zero the buffer, so every record field not set below reads as zero.
      auto* record = new BYTE[sizeof(ENUMBINARYDATA)]();
      auto* r = reinterpret_cast<ENUMBINARYDATA*>(record);
      r->portType = WFPrtObj::PORT_LPT;
      r->familyKey = 0;
      std::strcpy(r->name, "Saved");
      r->userDefinedName = 1;
      data->pStoredRecord = record;
    }
    return data;
  }
  // EnumPrintersCallback takes its request as an integer, so the pointer is passed in that form.
  static std::uintptr_t asData(ENUMPRTDATA* data) { return reinterpret_cast<std::uintptr_t>(data); }
  // Keeps only the recorded window-list calls that begin with "PostToAll"; rfind from position 0
  // works as a prefix test.
  std::vector<std::string> posts() {
    std::vector<std::string> out;
    for (const auto& call : app_.windowList.calls())
      if (call.rfind("PostToAll", 0) == 0) out.push_back(call);
    return out;
  }
};

// One-printer requests (ASan checks each record is freed exactly once).
struct OneCase {
  ULONG mode;
  // Whether a live printer object is passed to the callback; when false, nullptr is passed.
  bool found;
  BOOL useGhosts;
  // The application's window flag for this case; the cases with FALSE expect no icon and no
  // countdown.
  BOOL windowsLeft;
  size_t icons;     // in the list afterwards
  bool ghost;       // the icon is a ghost
  int countedDown;  // 1 when the request was uncounted
};

// Each row is one request and what it should leave behind. For example, {2, false, FALSE, TRUE, 1,
// true, 1} expects a ghost icon and one countdown for a mode-2 request without a printer, even
// with ghosts switched off. {3, false, TRUE, TRUE, 0, false, 0} expects no icon and no countdown,
// because mode 3 is never counted in.
TEST_F(EnumCallbackTest, OnePrinterRequestsByModeFoundGhostSettingAndWindows) {
  const OneCase cases[] = {
      {1, true, FALSE, TRUE, 1, false, 1},  {1, false, FALSE, TRUE, 0, false, 1},
      {1, false, TRUE, TRUE, 1, true, 1},   {2, false, FALSE, TRUE, 1, true, 1},
      {3, false, TRUE, TRUE, 0, false, 0},  {3, true, FALSE, TRUE, 1, false, 0},
      {1, true, FALSE, FALSE, 0, false, 0}, {2, false, TRUE, FALSE, 0, false, 0},
  };
  int index = 0;
  for (const OneCase& c : cases) {
    // The trace shows the index before the increment, counting from 0. The handle below uses the
    // incremented index, so the first case gets handle 21 and every case gets its own handle.
    SCOPED_TRACE(index++);
    list_.DeleteAllPrinters();
    app_.useGhosts = c.useGhosts;
    app_.windowsLeft = c.windowsLeft;
    const std::uint16_t handle = static_cast<std::uint16_t>(20 + index);
    ScriptedPrtObj* object = c.found ? addLocal(handle, "LPT1") : nullptr;
    // Only requests of other modes add to the count, matching the rows where mode 3 expects no
    // countdown.
    if (c.mode != 3) app_.IncreaseEnumSpecCount();
    const int before = app_.GetEnumSpecCount();
    EXPECT_EQ(EnumPrintersCallback(object, asData(request(c.mode, "LPT1", true)), WF_ENUM_REASON_NEW), 1u);
    ASSERT_EQ(icons().size(), c.icons);
    if (c.icons) {
      EXPECT_EQ(icons()[0]->IsGhost(), c.ghost);
    }
    EXPECT_EQ(before - app_.GetEnumSpecCount(), c.countedDown);
    // Leave the count at zero for the next case.
    while (app_.GetEnumSpecCount() > 0) app_.DecreaseEnumSpecCount();
  }
}

TEST_F(EnumCallbackTest, APrinterNoModuleClaimsAnswersZeroAndIsFreedWithItsRequest) {
  // A third argument of 9 is used here; in this test the callback answers 0 and makes no icon, yet
  // the request is still counted down.
  ScriptedPrtObj* unclaimed = addLocal(11, "LPT1", 9);
  app_.IncreaseEnumSpecCount();
  EXPECT_EQ(EnumPrintersCallback(unclaimed, asData(request(1, "LPT1", true)), WF_ENUM_REASON_NEW), 0u);
  EXPECT_TRUE(icons().empty());
  EXPECT_EQ(app_.GetEnumSpecCount(), 0);
}

// START locks the existing icon and detaches its printer object without counting down. DONE
// unlocks it, keeps the single icon, and only then brings the count from 1 to 0.
TEST_F(EnumCallbackTest, ReasonOneLocksTheIconUntilReasonTwoWithoutCountingDown) {
  ScriptedPrtObj* object = addLocal(11, "LPT1");
  list_.NewPrinterIcon(object, nullptr);
  CWFPrinterIcon* icon = icons().at(0);
  app_.IncreaseEnumSpecCount();
  // One request serves both calls, as a START and DONE pair would share it.
  ENUMPRTDATA* data = request(1);
  EXPECT_EQ(EnumPrintersCallback(object, asData(data), WF_ENUM_REASON_REINIT_START), 1u);
  EXPECT_TRUE(icon->IsPrinterObjLocked());
  EXPECT_EQ(icon->GetPrinterObj(), nullptr);
  EXPECT_EQ(app_.GetEnumSpecCount(), 1);
  EXPECT_EQ(EnumPrintersCallback(object, asData(data), WF_ENUM_REASON_REINIT_DONE), 1u);
  EXPECT_FALSE(icon->IsPrinterObjLocked());
  EXPECT_EQ(icons().size(), 1u);
  EXPECT_EQ(app_.GetEnumSpecCount(), 0);

  // The last window closes between the two calls: the lock still goes.
  ENUMPRTDATA* late = request(3);
  EnumPrintersCallback(object, asData(late), WF_ENUM_REASON_REINIT_START);
  // Windows vanish between START and DONE, and the icon must still come out unlocked.
  app_.windowsLeft = FALSE;
  EnumPrintersCallback(object, asData(late), WF_ENUM_REASON_REINIT_DONE);
  EXPECT_FALSE(icon->IsPrinterObjLocked());
}

// Two requests are counted in, so the idle prompt is expected only after the second one ends and
// the count is back at zero.
TEST_F(EnumCallbackTest, TheLastOnePrinterEndShowsTheIdlePrompt) {
  app_.IncreaseEnumSpecCount();
  app_.IncreaseEnumSpecCount();
  // Builds the idle prompt in the same "PostToAll message wParam lParam" shape that posts()
  // returns.
  const std::string idle =
      "PostToAll " + std::to_string(WM_SETMESSAGESTRING) + " " + std::to_string(AFX_IDS_IDLEMESSAGE) + " 0";
  EnumPrintersCallback(nullptr, asData(request(1)), WF_ENUM_REASON_NEW);
  EXPECT_EQ(std::count(posts().begin(), posts().end(), idle), 0);
  EnumPrintersCallback(nullptr, asData(request(2, "LPT9")), WF_ENUM_REASON_NEW);
  const auto after = posts();
  EXPECT_EQ(std::count(after.begin(), after.end(), idle), 1);
}

// A walk for the recovery of a lost primary carries its number to each
// printer's report and to its completion; another walk carries 0.
TEST_F(EnumCallbackTest, AWholeSystemEnumerationMakesIconsThenPostsCompletionInOrder) {
  // Three runs: windows with recovery 0, windows with recovery 7, and no windows.
  for (auto [windows, recovery] : {std::pair<BOOL, UINT>{TRUE, 0}, {TRUE, 7}, {FALSE, 0}}) {
    SCOPED_TRACE(std::to_string(windows) + " " + std::to_string(recovery));
    list_.DeleteAllPrinters();
    app_.windowsLeft = windows;
    // Each run uses a different pair of handles (11, 31 or 21), so printers left from an earlier
    // run cannot match.
    const USHORT first = !windows ? 21 : recovery ? 31 : 11;
    ScriptedPrtObj* a = addLocal(first, "LPT1");
    ScriptedPrtObj* b = addLocal(first + 1, "LPT2", 5);
    // The scripted manager reports the two printers in order, each as new.
    manager_.allSteps = {{a, WF_ENUM_REASON_NEW}, {b, WF_ENUM_REASON_NEW}};
    manager_.results.clear();
    manager_.answered = 0;
    const size_t postsBefore = posts().size();
    const size_t enumeratedBefore = app_.enumerated().size();
    list_.EnumeratePrinters(&manager_, 0, recovery);
    // The start holds every enumeration unit until the end call gives them back.
    ASSERT_TRUE([&] {
      // Polls for up to 1000 × 10 ms, about ten seconds, until three answers arrive. The expected
      // results below list three answers of 1.
      for (int i = 0; i < 1000 && manager_.answered < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return manager_.answered == 3;
    }());
    app_.WaitForEnumSpecsComplete();  // would hang without the units back
    app_.ReleaseAllEnumSpecs();
    EXPECT_EQ(app_.GetGlobalEnumState(), 0);
    const auto all = posts();
    // Keeps only the posts made during this run by skipping those counted before it.
    const std::vector<std::string> added(all.begin() + static_cast<long>(postsBefore), all.end());
    if (windows) {
      EXPECT_EQ(manager_.results, (std::vector<WFPrtObj::ULONG>{1, 1, 1}));
      EXPECT_EQ(icons().size(), 2u);
      // The idle prompt comes again once the state says nothing is enumerating.
      const auto enumerated = app_.enumerated();
      // Each printer is recorded with its handle and the walk's recovery number, in report order.
      EXPECT_EQ(std::vector(enumerated.begin() + static_cast<long>(enumeratedBefore), enumerated.end()),
                (std::vector<std::pair<USHORT, UINT>>{{first, recovery}, {USHORT(first + 1), recovery}}));
      // The first post carries the recovery number, and the idle prompt comes last.
      EXPECT_EQ(added, (std::vector<std::string>{"PostToAll 1139 " + std::to_string(recovery) + " 0",
                                                 "PostToAll 1152 0 0", "PostToAll 1155 0 0",
                                                 "PostToAll " + std::to_string(WM_SETMESSAGESTRING) + " " +
                                                     std::to_string(AFX_IDS_IDLEMESSAGE) + " 0"}));
    } else {
      // With no windows left, the walk makes no icons and posts nothing.
      EXPECT_TRUE(icons().empty());
      EXPECT_TRUE(added.empty());
    }
  }
}

}  // namespace
}  // namespace wf::testing
