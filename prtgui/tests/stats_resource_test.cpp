// The statistics page's counters, buttons and rights, and the resource base
// page's routing of commands and list-view notifications to its virtuals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/list_ctrl.h"
#include "notebook_fixture.h"

namespace wf::testing {
namespace {

// Each test builds the icon through makeIcon and opens the notebook through openStatistics, so the
// page always starts from the same cached counts.
class StatisticsTest : public NotebookFixture {
 protected:
  // Opens the notebook on the statistics page with the printer's counts cached.
  CPrtOStatistics* openStatistics(CWFPrinterIcon* icon) {
    // The counts are set before UpdatePageCounts queues its read; runWork then runs that read, so
    // the page opens with 40, 12 and 123456 already cached.
    printer(icon)->pageCounts.counters[0] = 123456;
    printer(icon)->pageCounts.counters[1] = 40;
    printer(icon)->pageCounts.counters[3] = 12;
    icon->UpdatePageCounts(FALSE);
    runWork();
    // Opening queues more work, so it runs here and the posted messages are pumped before a page
    // is chosen.
    EXPECT_TRUE(icon->OpenPrinterA(0));
    runWork();
    pump();
    CPrtOpenDlg* notebook = icon->GetOpenFrame()->GetNotebook();
    // The statistics page sits at index 2 for an administrator and at 1 otherwise, as this
    // notebook orders its pages.
    const int index = icon->IsUserAdmin() ? 2 : 1;
    EXPECT_TRUE(notebook->SetActivePage(index));
    pump();
    // Yields null when the page at that index is not the statistics page, which is why every test
    // asserts that the result is not null.
    return dynamic_cast<CPrtOStatistics*>(notebook->GetPage(index));
  }
  static ScriptedPrtObj* printer(CWFPrinterIcon* icon) {
    // Assumes that makeIcon gave the icon a ScriptedPrtObj; another object type here would be a
    // bad cast.
    return static_cast<ScriptedPrtObj*>(icon->GetPrinterObj());
  }
  static std::string text(CWnd* page, int id) {
    CString out;
    page->GetDlgItem(id)->GetWindowText(out);
    return out.str();
  }
  static std::vector<std::string> shown(CWnd* page) {
    // The order is power-on (1014), user (1013), total (1015), which shows counters 1, 3 and 0, so
    // the cached counts read "40", "12", "123456".
    return {text(page, 1014), text(page, 1013), text(page, 1015)};
  }
  static int count(const std::vector<std::string>& calls, const std::string& name) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
  }
};

TEST_F(StatisticsTest, CountersComeFromTheCacheAndRefreshRereadsThem) {
  CWFPrinterIcon* icon = makeIcon(31, {});
  CPrtOStatistics* page = openStatistics(icon);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->GetSafeHwnd(), 0u);
  EXPECT_EQ(shown(page), (std::vector<std::string>{"40", "12", "123456"}));
  EXPECT_TRUE(page->GetDlgItem(1017)->IsWindowEnabled());

  // Refresh queues the reading worker; its WM_WF_JOBSTAT shows the new counts.
  printer(icon)->pageCounts.counters[1] = 41;
  click(page, 1019);
  // Exactly one work item is expected, the page-count reader. A refresh must not reset the
  // printer's count, which the call log confirms.
  const auto work = runWork();
  ASSERT_EQ(work.size(), 1u);
  EXPECT_NE(work[0].first.find("UpdatePC()"), std::string::npos);
  EXPECT_EQ(count(printer(icon)->calls(), "bidiResetHostPageCount"), 0);
  pump();
  // Only counter 1 was changed before the refresh, so only the first value moves from 40 to 41.
  EXPECT_EQ(shown(page), (std::vector<std::string>{"41", "12", "123456"}));

  // Saving reads the controls back and asks the printer nothing.
  const auto before = printer(icon)->calls().size();
  click(page, 1018);
  EXPECT_TRUE(page->UpdateData(TRUE));
  EXPECT_TRUE(app_.ThreadMgrQIsEmpty());
  EXPECT_EQ(printer(icon)->calls().size(), before);
}

// Clicking 1017 queues a worker whose call zeroes counter 3 in the scripted printer; the page
// shows that only after the worker's message is pumped.
TEST_F(StatisticsTest, ResetClearsTheUserCountForAnAdministrator) {
  CWFPrinterIcon* icon = makeIcon(32, {});
  CPrtOStatistics* page = openStatistics(icon);
  ASSERT_NE(page, nullptr);
  click(page, 1017);
  runWork();
  EXPECT_EQ(count(printer(icon)->calls(), "bidiResetHostPageCount"), 1);
  EXPECT_EQ(text(page, 1013), "12");  // until the worker's message arrives
  pump();
  EXPECT_EQ(shown(page), (std::vector<std::string>{"40", "0", "123456"}));
}

// Rights affect only the reset button; refresh (1019) stays enabled for a user who is not an
// administrator.
TEST_F(StatisticsTest, AUserWithoutRightsSeesResetDisabled) {
  PrinterSpec user;
  user.admin = false;
  CPrtOStatistics* page = openStatistics(makeIcon(33, user));
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->GetDlgItem(1017)->IsWindowEnabled());
  EXPECT_TRUE(page->GetDlgItem(1019)->IsWindowEnabled());
}

// The captured counts are added to the cached ones: 40+5=45, 12+1=13 and 123456+7=123463. The
// cache itself keeps 40, as the last check shows.
TEST_F(StatisticsTest, CapturedDataShowsTheIconsOwnCounters) {
  auto* icon = static_cast<NotebookIcon*>(makeIcon(34, {}));
  CPrtOStatistics* page = openStatistics(icon);
  ASSERT_NE(page, nullptr);
  icon->SetUseCapture(TRUE);
  icon->UpdateCPowerOnPages(5);
  icon->UpdateCTotalPages(7);
  icon->UpdateCUserPageCount(1);
  EXPECT_TRUE(page->UpdateData(FALSE));
  EXPECT_EQ(shown(page), (std::vector<std::string>{"45", "13", "123463"}));
  EXPECT_EQ(icon->GetPowerOnPages(), 40u);  // the cache is left alone
}

// A count the printer did not give reads as a dash, never as 0: a reply
// that leaves a counter out or holds none, a refused reading, and the
// counters shown while job statistics are captured.
TEST_F(StatisticsTest, ACountThePrinterDidNotGiveShowsNoValue) {
  const std::string dash = "\xE2\x80\x94";
  const struct {
    const char* what;
    std::vector<int> missing;
    bool refused;
    bool captured;
    std::vector<std::string> shown;  // power-on, user, total
  } cases[] = {
      {"no power-on count", {1}, false, false, {dash, "12", "123456"}},
      {"a reply with no count", {0, 1, 2, 3}, false, false, {dash, dash, dash}},
      {"a refused reading", {}, true, false, {dash, dash, dash}},
      {"captured, no user count", {3}, false, true, {"45", dash, "123463"}},
      {"captured, the reading refused", {}, true, true, {dash, dash, dash}},
  };
  // Each case takes the next handle, so it gets a fresh printer and icon. Its frame is closed and
  // its work drained before the next case starts.
  std::uint16_t handle = 35;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* icon = static_cast<NotebookIcon*>(makeIcon(handle++, {}));
    // The indices match the counters shown: missing {1} blanks the power-on value, and missing {3}
    // blanks the user value.
    for (int counter : c.missing) printer(icon)->pageCounts.missing[counter] = true;
    // Code 5 makes the count reading fail, so nothing is cached. Capture then adds to nothing, and
    // all three values show the dash.
    if (c.refused) printer(icon)->rejects["bidiGetPageCounts"] = 5;
    CPrtOStatistics* page = openStatistics(icon);
    ASSERT_NE(page, nullptr);
    if (c.captured) {
      icon->SetUseCapture(TRUE);
      icon->UpdateCPowerOnPages(5);
      icon->UpdateCTotalPages(7);
      icon->UpdateCUserPageCount(1);
    }
    EXPECT_TRUE(page->UpdateData(FALSE));
    EXPECT_EQ(shown(page), c.shown);
    EXPECT_TRUE(page->UpdateData(TRUE)) << "a dash is never read back as a number";
    icon->GetOpenFrame()->SendMessage(WM_CLOSE, 0, 0);
    runWork();
  }
}

// Job tracking is a family's: the base page keeps its box and totals out of
// sight, and its page counts and buttons in view.
TEST_F(StatisticsTest, TheBasePageShowsNoJobTracking) {
  CPrtOStatistics* page = openStatistics(makeIcon(40, {}));
  ASSERT_NE(page, nullptr);
  // Hidden controls must still exist, so a missing id fails the assertion rather than passing as
  // "not visible".
  for (int id : {1018, 1039, 1040, 1009, 1041, 1010, 1042, 1011, 1043, 1012}) {
    ASSERT_NE(page->GetDlgItem(id), nullptr) << id;
    EXPECT_FALSE(page->GetDlgItem(id)->IsWindowVisible()) << id;
  }
  for (int id : {1061, 1014, 1062, 1015, 1060, 1013, 1017, 1019})
    EXPECT_TRUE(page->GetDlgItem(id)->IsWindowVisible()) << id;
}

// Records each virtual the resource page's message map reaches.
class RecordingResourcePage : public CPrtOResourceMgmt {
 public:
  explicit RecordingResourcePage(std::vector<std::string>* log) : CPrtOResourceMgmt(nullptr), log_(log) {}
  void UpdateCustomData() override { log_->push_back("UpdateCustomData"); }
  void ExchangeResourceInfo(CDataExchange* dx) override {
    log_->push_back(dx->m_bSaveAndValidate ? "ExchangeResourceInfo save" : "ExchangeResourceInfo show");
  }
  void OnResRefresh() override { log_->push_back("OnResRefresh"); }
  void OnResCopy() override { log_->push_back("OnResCopy"); }
  void OnResMove() override { log_->push_back("OnResMove"); }
  void OnResDelete() override { log_->push_back("OnResDelete"); }
  void OnResFormat() override { log_->push_back("OnResFormat"); }
  void OnDownloadFont() override { log_->push_back("OnDownloadFont"); }
  void OnDownloadDemo() override { log_->push_back("OnDownloadDemo"); }
  void OnDownloadOverlay() override { log_->push_back("OnDownloadOverlay"); }
  void OnLVNGetDispInfo(NMHDR* h, LRESULT*) override { note("OnLVNGetDispInfo", h); }
  void OnLVNColumnClick(NMHDR* h, LRESULT*) override { note("OnLVNColumnClick", h); }
  void OnLVNInsertItem(NMHDR* h, LRESULT*) override { note("OnLVNInsertItem", h); }

 private:
  void note(const char* what, NMHDR* h) {
    log_->push_back(std::string(what) + " " + std::to_string(h->idFrom));
  }
  std::vector<std::string>* log_;
};

// Uses the plain PrinterFixture: no icon or notebook is needed, only a sheet holding the page.
class ResourceBaseTest : public PrinterFixture {
 protected:
  // Shows `page` in a sheet of its own, then sends each command and notification.
  std::vector<std::string> drive(CPrtOResourceMgmt* page) {
    // The sheet is local and destroyed before returning, while the page stays the caller's and
    // must outlive the sheet.
    CPropertySheet sheet("Resources");
    sheet.AddPage(page);
    EXPECT_TRUE(sheet.Create());
    EXPECT_NE(page->GetSafeHwnd(), 0u);
    // The order of the expected log maps ids to handlers: 1045 Copy, 1046 Move, 1047 Delete, 1048
    // Format, 1049 Refresh, 1056 Font, 1057 Demo and 1058 Overlay.
    for (int id : {1045, 1046, 1047, 1048, 1049, 1056, 1057, 1058}) {
      CWnd* button = page->GetDlgItem(id);
      EXPECT_NE(button, nullptr) << id;
      page->SendMessage(WM_COMMAND, MAKELONG(id, BN_CLICKED), button ? button->GetSafeHwnd() : 0);
    }
    for (UINT code : {LVN_GETDISPINFO, LVN_COLUMNCLICK, LVN_INSERTITEM}) {
      NMHDR header;
      header.hwndFrom = 0;  // the family's page makes the list
      header.idFrom = 1039;
      header.code = code;
      page->SendMessage(WM_NOTIFY, 1039, reinterpret_cast<LPARAM>(&header));
    }
    // Saving produces the closing pair UpdateCustomData and "ExchangeResourceInfo save"; creating
    // the page produced the opening pair with "show".
    page->UpdateData(TRUE);
    sheet.DestroyWindow();
    return log_;
  }
  std::vector<std::string> log_;
};

TEST_F(ResourceBaseTest, EachCommandAndNotificationReachesItsVirtual) {
  RecordingResourcePage page(&log_);
  EXPECT_EQ(drive(&page),
            (std::vector<std::string>{
                "UpdateCustomData", "ExchangeResourceInfo show", "OnResCopy", "OnResMove", "OnResDelete",
                "OnResFormat", "OnResRefresh", "OnDownloadFont", "OnDownloadDemo", "OnDownloadOverlay",
                "OnLVNGetDispInfo 1039", "OnLVNColumnClick 1039", "OnLVNInsertItem 1039", "UpdateCustomData",
                "ExchangeResourceInfo save"}));
}

// The base class's own handlers record nothing, and its help-id table still has a nonzero first
// entry.
TEST_F(ResourceBaseTest, TheBaseAloneDoesNothing) {
  CPrtOResourceMgmt page(nullptr);
  EXPECT_TRUE(drive(&page).empty());
  EXPECT_NE(page.GetHelpIDs()[0], 0u);
}

}  // namespace
}  // namespace wf::testing
