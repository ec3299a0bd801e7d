// The filter predicate, the sort order of the list view and the window list.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/list_view.h"
#include "app/main_frame.h"
#include "app/private_messages.h"
#include "app/window_filter.h"
#include "app/window_list.h"
#include "app_fixture.h"
#include "common/app_work.h"

namespace {

using wf::testing::AppFixture;

// Filter subject whose flags return the public fields as set. Its text fields come from `texts`,
// and a field missing from the map reads as empty. Every text read is appended to `asked`, so a
// test can prove the filter read no text at all.
class FakePrinter : public WFFilterSubject {
 public:
  BOOL local = TRUE;
  BOOL network = FALSE;
  BOOL missing = FALSE;
  BOOL bidi = TRUE;
  WFPrtObj::PORTTYPE port = WFPrtObj::PORT_LPT;
  std::map<std::string, std::string> texts;
  std::vector<std::string> asked;

  BOOL IsLocal() override { return local; }
  BOOL IsNetwork() override { return network; }
  BOOL IsMissing() override { return missing; }
  BOOL BidiActive() override { return bidi; }
  WFPrtObj::PORTTYPE PortType() override { return port; }
  CString Name() override { return text("name"); }
  CString Connection() override { return text("connection"); }
  CString NetAddress() override { return text("address"); }
  CString NWLogin() override { return text("login"); }
  CString CLNickname() override { return text("nickname"); }
  CString TCPHost() override { return text("host"); }

 private:
  CString text(const std::string& field) {
    asked.push_back(field);
    return CString(texts[field].c_str());
  }
};

int matcherCalls = 0;
// Exact, case-sensitive comparison that counts its calls in matcherCalls; tests reset the counter
// before use.
BOOL countingMatch(CString pattern, CString text) {
  ++matcherCalls;
  return pattern == text;
}

TEST(WindowFilter, KindsOfPrinterAndTheirShowFlags) {
  struct Case {
    const char* what;
    BOOL local, network, missing;
    BOOL showLocal, showNetwork, showMissing;
    BOOL passes;
  };
  // Fields in order: local, network, missing, then showLocal, showNetwork, showMissing, then the
  // expected result. The last two rows show that a missing printer that is not local falls under
  // showNetwork, while a local one does not.
  const Case cases[] = {
      {"default shows a local printer", 1, 0, 0, 1, 1, 1, 1},
      {"default shows a missing network printer", 0, 1, 1, 1, 1, 1, 1},
      {"show local off hides a local printer", 1, 0, 0, 0, 1, 1, 0},
      {"show network off hides a network printer", 0, 1, 0, 1, 0, 1, 0},
      {"show missing off hides a missing local printer", 1, 0, 1, 1, 1, 0, 0},
      {"show network off hides a missing non-local printer", 0, 0, 1, 1, 0, 1, 0},
      {"show network off keeps a missing local printer", 1, 0, 1, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    FakePrinter printer;
    printer.local = c.local;
    printer.network = c.network;
    printer.missing = c.missing;
    WINDOWFILTER filter;
    filter.showLocal = c.showLocal;
    filter.showNetwork = c.showNetwork;
    filter.showMissing = c.showMissing;
    EXPECT_EQ(PassesFilter(filter, printer, countingMatch), c.passes) << c.what;
  }
}

// A default filter passes without calling the matcher or reading any text. Setting tcpHost to ""
// makes the filter call the matcher once, and the empty host matches it. With name "Office"
// against "Lab", the printer then fails.
TEST(WindowFilter, StarNeverCallsTheMatcherButAnEmptyPatternDoes) {
  FakePrinter printer;
  printer.texts = {{"name", "Lab"}, {"host", ""}};
  WINDOWFILTER filter;
  matcherCalls = 0;
  EXPECT_TRUE(PassesFilter(filter, printer, countingMatch));
  EXPECT_EQ(matcherCalls, 0);
  EXPECT_TRUE(printer.asked.empty());
  filter.tcpHost = "";
  EXPECT_TRUE(PassesFilter(filter, printer, countingMatch));
  EXPECT_EQ(matcherCalls, 1);
  filter.name = "Office";
  EXPECT_FALSE(PassesFilter(filter, printer, countingMatch));
  // The default matcher is COMMON's wildcard match, without case.
  filter = WINDOWFILTER{};
  // The default matcher takes ? and * as wildcards and ignores case, so "l?B*" matches "Lab".
  filter.name = "l?B*";
  EXPECT_TRUE(PassesFilter(filter, printer));
  filter.bidiOnly = TRUE;
  printer.bidi = FALSE;
  EXPECT_FALSE(PassesFilter(filter, printer));
}

TEST(WindowFilter, AdapterPortTypes) {
  using P = WFPrtObj;
  struct Case {
    P::PORTTYPE port;
    // A pointer to member lets one table say which show flag governs each port type.
    BOOL WINDOWFILTER::*flag;
  };
  const Case cases[] = {{P::PORT_PORTBAY, &WINDOWFILTER::portbay},
                        {P::PORT_PORTBAY_XL, &WINDOWFILTER::portbayXL},
                        {P::PORT_ADAPTER_PARALLEL_1, &WINDOWFILTER::parallel},
                        {P::PORT_ADAPTER_PARALLEL_2, &WINDOWFILTER::parallel},
                        {P::PORT_ADAPTER8_PARALLEL, &WINDOWFILTER::parallel},
                        {P::PORT_ADAPTER_SERIAL, &WINDOWFILTER::serial},
                        {P::PORT_ADAPTER8_SERIAL, &WINDOWFILTER::serial}};
  for (const Case& c : cases) {
    FakePrinter printer;
    printer.port = c.port;
    WINDOWFILTER filter;
    EXPECT_TRUE(PassesFilter(filter, printer)) << c.port;
    filter.*c.flag = FALSE;
    EXPECT_FALSE(PassesFilter(filter, printer)) << c.port;
    // The other adapter flags leave it alone.
    WINDOWFILTER others;
    // Only the flag under test is on, so the printer passes by that flag alone.
    others.portbay = others.portbayXL = others.serial = others.parallel = FALSE;
    others.*c.flag = TRUE;
    EXPECT_TRUE(PassesFilter(others, printer)) << c.port;
  }
  // The default port is LPT, which none of the four adapter flags governs, so it passes even with
  // all four off.
  FakePrinter local;
  WINDOWFILTER none;
  none.portbay = none.portbayXL = none.serial = none.parallel = FALSE;
  EXPECT_TRUE(PassesFilter(none, local));
}

// Printers of one name, identified in any order, keep the order they were found in.
TEST(ListViewSort, BlankKeysLastTiesByNameThenHandleGonePrintersAfterAll) {
  using Key = CWFListView::SortKey;
  // Each key is {present, key, name, found}. Non-blank keys sort first, without case: "paper out"
  // comes before "Ready". Within Ready, names sort without case, Alpha2 before the printers before
  // zeta. Equal names fall back to found: 7, 8, 9. The blank keys "" and " " come after, ordered
  // by name. The gone entry comes last.
  std::vector<Key> keys = {
      {true, "Ready", "zeta", 1},    {true, "", "alpha", 2},        {false, "", "", 3},
      {true, " ", "beta", 4},        {true, "paper out", "b", 5},   {true, "Ready", "Alpha2", 6},
      {true, "Ready", "Printer", 9}, {true, "Ready", "printer", 7}, {true, "Ready", "Printer", 8},
  };
  std::stable_sort(keys.begin(), keys.end(), CWFListView::SortsBefore);
  std::vector<std::string> names;
  for (const auto& key : keys)
    names.push_back(key.present ? key.name.str() + "/" + std::to_string(key.found) : "<gone>");
  EXPECT_EQ(names, (std::vector<std::string>{"b/5", "Alpha2/6", "printer/7", "Printer/8", "Printer/9",
                                             "zeta/1", "alpha/2", "beta/4", "<gone>"}));
}

// The sort folds each text once; every pair must still order as a compare
// of the texts themselves without regard to case would order it.
TEST(ListViewSort, FoldedKeysOrderAsTheTextsCompareWithoutCase) {
  using Key = CWFListView::SortKey;
  // '_' and '[' lie between the upper- and lower-case ASCII letters, so folding to upper case or
  // to lower case would order them differently against letters. The non-ASCII byte sequences check
  // folding beyond ASCII.
  const char* texts[] = {
      "",           " ", "ready", "Ready", "READY", "Ready2",       "ready ",       "Zebra",
      "zebra",      "a", "B",     "_x",    "[x",    "\xC3\x84rger", "\xC3\xA4rger", "\xC3\xA9t\xC3\xA9",
      "Et\xC3\xA9", "~", "123",   "12"};
  // Spells out the order directly: present before gone, and gone entries never before one another.
  // Non-blank keys come before blank ones, and all blank keys tie on key. Then key without case,
  // then name without case, then found.
  auto reference = [](const Key& a, const Key& b) {
    if (a.present != b.present) return a.present;
    if (!a.present) return false;
    auto blank = [](const CString& key) { return key.IsEmpty() || key == " "; };
    if (blank(a.key) != blank(b.key)) return blank(b.key);
    int order = blank(a.key) ? 0 : a.key.CompareNoCase(b.key);
    if (order == 0) order = a.name.CompareNoCase(b.name);
    if (order == 0) return a.found < b.found;
    return order < 0;
  };
  std::vector<Key> keys;
  for (const char* key : texts)
    for (const char* name : {"alpha", "Alpha", "\xC3\x84lpha", "beta"})
      keys.push_back({true, key, name, static_cast<ULONG>(keys.size() % 3)});
  keys.push_back({false, "Ready", "gone"});
  // Every ordered pair is checked, including each key against itself, which must never sort before
  // itself.
  for (const Key& a : keys)
    for (const Key& b : keys)
      EXPECT_EQ(CWFListView::SortsBefore(a, b), reference(a, b))
          << "'" << a.key.str() << "'/" << a.name.str() << " before '" << b.key.str() << "'/" << b.name.str();
}

class WindowList : public AppFixture {
 protected:
  CMainFrame* open(const char* title) {
    CMainFrame* frame = CMainFrame::Make(title);
    EXPECT_NE(frame, nullptr) << title;
    return frame;
  }
  std::vector<std::string> titles() {
    std::vector<std::string> result;
    for (CMainFrame* window : app_.GetWFWindowList()->Windows()) result.push_back(window->GetTitle().str());
    return result;
  }
  void TearDown() override {
    closeWindows(app_);
    AppFixture::TearDown();
  }
  CWFApp app_;
};

// Byte order puts upper case first: B, Ba, a, b. FindWindowA with a string ignores case; with an
// index it covers 0 to 3 only. GetAnotherWindow gives the next window, or for the last one its
// predecessor. A rename to "0 first" moves b to the front, since '0' sorts before 'B'.
TEST_F(WindowList, SortsByteWiseFindsWithoutCase) {
  CWFWindowList* list = app_.GetWFWindowList();
  CMainFrame* b = open("b");
  open("Ba");
  open("B");
  CMainFrame* a = open("a");
  EXPECT_EQ(titles(), (std::vector<std::string>{"B", "Ba", "a", "b"}));
  EXPECT_EQ(list->FindWindowA(CString("bA"))->GetTitle().str(), "Ba");
  EXPECT_EQ(list->FindWindowA(4), nullptr);
  EXPECT_EQ(list->FindWindowA(-1), nullptr);
  EXPECT_EQ(list->FindWindowA(3), b);
  EXPECT_EQ(list->GetAnotherWindow(b), a);  // the last one: its predecessor
  EXPECT_EQ(list->GetAnotherWindow(a), b);
  b->SetTitle("0 first");
  EXPECT_TRUE(list->ReSortRenamedWindow(b));
  EXPECT_EQ(titles().front(), "0 first");
  EXPECT_TRUE(list->ShowExistingWindow("b"));  // by name, not title
  EXPECT_FALSE(list->ShowExistingWindow("0 first"));
}

// A single window has no other. The first Remove returns TRUE and clears its flash entry. A second
// Remove of the now unlisted window returns FALSE, yet the flash list still ends empty. A null
// window is refused.
TEST_F(WindowList, OnlyWindowHasNoOtherAndRemovalLeavesTheFlashList) {
  CWFWindowList* list = app_.GetWFWindowList();
  CMainFrame* only = open("only");
  EXPECT_EQ(list->GetAnotherWindow(only), nullptr);
  app_.m_pMainWnd = only;
  app_.SetFlashIcon(TRUE);
  app_.AddToFlashList(only);
  EXPECT_TRUE(list->Remove(only, CWFWindowList::REMOVE_ONLY));
  EXPECT_EQ(app_.flashCount(), 0u);
  app_.AddToFlashList(only);
  EXPECT_FALSE(list->Remove(only, CWFWindowList::REMOVE_ONLY));
  EXPECT_EQ(app_.flashCount(), 0u);
  EXPECT_FALSE(list->Remove(nullptr, CWFWindowList::REMOVE_ONLY));
  only->DestroyWindow();
}

// Destroying the main window makes the next window the main one. Because that window is on the
// flash list, the flash timer keeps running.
TEST_F(WindowList, ClosingTheMainWindowHandsItAndItsTimersOver) {
  CMainFrame* first = open("first");
  CMainFrame* second = open("second");
  app_.m_pMainWnd = first;
  app_.SetFlashIcon(TRUE);
  app_.AddToFlashList(second);
  first->DestroyWindow();
  EXPECT_EQ(app_.m_pMainWnd, second);
  EXPECT_TRUE(app_.flashTimerRunning());
  EXPECT_EQ(titles(), (std::vector<std::string>{"second"}));
}

}  // namespace

// Workers ask about windows while the user-interface thread opens and closes
// them: each answer comes from a window still listed, never a freed one.
TEST_F(WindowList, WorkersAskingAboutPrintersNeverTouchAClosedWindow) {
  // A worker keeps asking about printer 11 while this thread opens and closes windows. Every
  // window is empty, so no window has it and Traverse visits nothing.
  CWFWindowList* list = app_.GetWFWindowList();
  std::atomic<bool> stop{false};
  std::atomic<int> asked{0};
  std::thread worker([&] {
    while (!stop) {
      EXPECT_FALSE(list->AnyNormalWndFound(11));
      list->RestoreOnError(11);
      EXPECT_EQ(list->Traverse([](CWFPrinterIcon*, void*) { return TRUE; }, nullptr), 0);
      ++asked;
    }
  });
  // Runs at least 200 rounds, and continues until the worker has asked 200 times, so the two
  // really overlap.
  for (int round = 0; round < 200 || asked < 200; ++round) {
    CMainFrame* frame = open("closing");
    // Lets the new window's queued events run before it is destroyed.
    QCoreApplication::processEvents();
    frame->DestroyWindow();
  }
  stop = true;
  worker.join();
  EXPECT_EQ(list->GetCount(), 0);
  wf::Message m;
  // Drains the queue, counting restore-on-error messages the worker's calls may have posted.
  int restores = 0;
  while (wf::peekMessage(m, wf::PeekMode::Remove)) restores += m.message == WM_WF_PRIVATE_RESTOREONERROR;
  EXPECT_EQ(restores, 0);  // no view held printer 11
}

// What the enumeration count posts to the windows, in order.
class PostLog : public WFWindowListServices {
 public:
  // Eight threads post at once, so each post is recorded under the lock; the other services do
  // nothing.
  void PostToAll(UINT message, WPARAM, LPARAM) override {
    std::lock_guard lock(m_);
    posts_.push_back(message);
  }
  void ReplacePrinter(CWFPrinterIcon*, CWFPrinterIcon*) override {}
  void UpdatePrinterViews(USHORT, CWnd*) override {}
  BOOL AnyNormalWndFound(USHORT) override { return FALSE; }
  void RestoreOnError(USHORT) override {}
  int GetCount() override { return 1; }
  void RemovePrinter(USHORT, CWnd*) override {}
  void AnyAlerts() override {}
  std::vector<UINT> posts() {
    std::lock_guard lock(m_);
    return posts_;
  }

 private:
  std::mutex m_;
  std::vector<UINT> posts_;
};

// Eight threads count up and down together: the count ends at 0 and each
// return to 0 posts one resort and one select, in that order.
TEST(EnumerationCount, EachReturnToZeroPostsOneResortAndSelect) {
  // The up barrier holds every decrease until all eight increases are in, so each round climbs to
  // 8 and falls once to 0. The down barrier keeps the next round's increases from mixing with this
  // round's decreases. 1000 rounds therefore yield 2000 posts: a resort then a select each time.
  wf::EnumSpecCounter counter;
  ASSERT_TRUE(counter.create());
  PostLog windows;
  constexpr int kThreads = 8;
  constexpr int kRounds = 1000;
  std::barrier up(kThreads), down(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        counter.increase();
        up.arrive_and_wait();  // all eight held: exactly one 1->0 per round
        counter.decrease(&windows);
        // Without this wait, a fast thread's next increase could keep the count from reaching 0 in
        // this round.
        down.arrive_and_wait();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter.count(), 0);
  const std::vector<UINT> posts = windows.posts();
  ASSERT_EQ(posts.size(), 2u * kRounds);
  for (size_t i = 0; i < posts.size(); i += 2) {
    EXPECT_EQ(posts[i], WM_WF_RESORT) << i;
    EXPECT_EQ(posts[i + 1], WM_WF_SELECTITEM) << i;
  }
}
