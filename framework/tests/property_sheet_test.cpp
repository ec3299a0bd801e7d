/*
 * Tests a property sheet that runs on the framework's Qt-backed window layer. The tests check that
 * pages get windows only when first shown, that the tab bar and SetActivePage drive the same
 * activation path, and that Apply, OK and Cancel reach only shown pages. They also check that
 * pages, controls and buttons lie inside the sheet, and that tabs wrap into several rows.
 * LoggedPage records each callback in a shared Log, so expectations compare the exact call order.
 * Modal tests queue their steps with whenRunning before DoModal so those steps run inside the
 * sheet's loop; modeless tests call Create and act right away.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QStyle>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/controls.h"
#include "framework/ddx.h"
#include "framework/property_sheet.h"
#include "framework/scripted_shell.h"
#include "tab_rows.h"
#include "test_resources.h"
#include "wnd_widget.h"

namespace {

using Log = std::vector<std::string>;

class SheetTest : public wf::fw::testing::ResourceLibraryTest {
 protected:
  // The library loaded here supplies the page templates the tests name (300 to 303); a template
  // the tests expect to be absent makes creation fail.
  SheetTest() : ResourceLibraryTest("wftestres3") {}
  // Its messageBox records each box shown, so a failed field check can be counted.
  wf::fw::ScriptedShell shell;
};

// Tells what the sheet asks of it; its edit (when the template has one) holds `text`.
class LoggedPage : public CPropertyPage {
 public:
  // editId 0 means DoDataExchange touches no control; captionId 0 leaves the tab label to the
  // template.
  LoggedPage(Log& log, std::string name, UINT templateId, int editId = 0, UINT captionId = 0)
      : CPropertyPage(templateId, captionId), log_(log), name_(std::move(name)), editId_(editId) {}
  // When false, OnKillActive returns FALSE without calling the base, so the base check of the
  // controls is skipped too.
  bool allowLeave = true;
  bool allowApply = true;
  // Exchanged with control editId_ in both directions; the first test expects the edit to show
  // "first" on first display.
  CString text = "first";

  BOOL OnInitDialog() override {
    log_.push_back(name_ + " init");
    return CPropertyPage::OnInitDialog();
  }
  BOOL OnSetActive() override {
    log_.push_back(name_ + " active");
    return CPropertyPage::OnSetActive();
  }
  BOOL OnKillActive() override {
    log_.push_back(name_ + " kill");
    // Short-circuits: a refusing page is never validated, yet its "kill" is still logged, once per
    // attempt.
    return allowLeave && CPropertyPage::OnKillActive();
  }
  BOOL OnApply() override {
    log_.push_back(name_ + " apply");
    // A refused apply also skips the base OnApply, which the sheet's Apply state depends on.
    return allowApply && CPropertyPage::OnApply();
  }
  // Only logs, without calling the base, so the sheet alone decides when the dialog ends.
  void OnOK() override { log_.push_back(name_ + " ok"); }
  void OnCancel() override { log_.push_back(name_ + " cancel"); }
  // Pages without an edit exchange nothing, so leaving them cannot fail a check.
  void DoDataExchange(CDataExchange* dx) override {
    if (editId_) DDX_Text(dx, editId_, text);
  }

 private:
  // Held by reference: the Log must outlive the page.
  Log& log_;
  std::string name_;
  int editId_;
};

struct Pages {
  // Declared before the pages so it is built first; members initialise in declaration order, and
  // each page binds to it.
  Log log;
  LoggedPage general{log, "general", 300, 3001};
  LoggedPage copies{log, "copies", 301};
  LoggedPage sounds{log, "sounds", 302, 0, 40};
  // Insertion order fixes the indexes: general 0, copies 1, sounds 2.
  void addTo(CPropertySheet& sheet) {
    sheet.AddPage(&general);
    sheet.AddPage(&copies);
    sheet.AddPage(&sounds);
  }
};

QTabBar* tabsOf(CPropertySheet& sheet) {
  // Finds the first QTabBar below the sheet's widget; findChild yields nullptr when there is none.
  return wf::fw::widgetOf(sheet.m_hWnd)->findChild<QTabBar*>();
}

CString textOf(CWnd* w) {
  CString text;
  w->GetWindowText(text);
  return text;
}

// Runs `act` from the sheet's own loop once it is up.
void whenRunning(std::function<void()> act) {
  // A queued call runs only once an event loop processes events, so a call queued before DoModal
  // runs after the sheet exists, inside its modal loop.
  QMetaObject::invokeMethod(qApp, std::move(act), Qt::QueuedConnection);
}

void clickButton(CPropertySheet& sheet, int id) {
  // Clicking the button sends its command to the sheet the way a user's click would.
  static_cast<CButton*>(sheet.GetDlgItem(id))->Click();
}

}  // namespace

TEST_F(SheetTest, ModelessSheetLivesInItsFrameAndMakesPagesOnFirstShow) {
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, "NotebookFrame", "Printer", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, 0));
  Pages pages;
  // Empty caption, no parent, start page 1, so the active index is 1 even before any window
  // exists.
  CPropertySheet sheet("", nullptr, 1);
  pages.addTo(sheet);
  EXPECT_EQ(sheet.GetPageCount(), 3);
  EXPECT_EQ(sheet.GetActiveIndex(), 1);

  // As a child window the sheet has no button row, unlike the modal sheets below.
  ASSERT_TRUE(sheet.Create(&frame, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_SYSMENU));
  EXPECT_EQ(sheet.GetParent(), &frame);
  EXPECT_EQ(wf::fw::widgetOf(sheet.m_hWnd)->parentWidget(), wf::fw::widgetOf(frame.m_hWnd));
  EXPECT_EQ(sheet.GetDlgItem(IDOK), nullptr) << "a modeless sheet has no buttons";
  // Only the start page was shown; the others have no window and heard nothing.
  EXPECT_EQ(pages.log, (Log{"copies init", "copies active"}));
  EXPECT_EQ(pages.general.m_hWnd, 0u);
  EXPECT_EQ(pages.sounds.m_hWnd, 0u);
  EXPECT_EQ(pages.copies.GetParent(), &sheet);
  EXPECT_EQ(sheet.GetActivePage(), &pages.copies);

  QTabBar* tabs = tabsOf(sheet);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->currentIndex(), 1);
  // The caption string wins over the template's caption.
  EXPECT_EQ(tabs->tabText(0).toStdString(), "General");
  EXPECT_EQ(tabs->tabText(2).toStdString(), "&Sounds");

  // The user picks the first tab: the window is made, then activated.
  pages.log.clear();
  // Changing the tab bar's index stands for a user click and runs the same kill/init/active
  // sequence as SetActivePage.
  tabs->setCurrentIndex(0);
  EXPECT_EQ(pages.log, (Log{"copies kill", "general init", "general active"}));
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  EXPECT_TRUE(pages.general.IsWindowVisible());
  EXPECT_FALSE(pages.copies.IsWindowVisible());
  EXPECT_EQ(textOf(pages.general.GetDlgItem(3001)), CString("first"));

  // Every later activation runs OnSetActive again and shows the members anew.
  pages.log.clear();
  EXPECT_TRUE(sheet.SetActivePage(1));
  pages.general.text = "second";  // changed while the page is away
  EXPECT_TRUE(sheet.SetActivePage(&pages.general));
  // copies already has a window, so it logs only "active", not "init"; each switch logs the
  // outgoing page's kill first.
  EXPECT_EQ(pages.log, (Log{"general kill", "copies active", "copies kill", "general active"}));
  EXPECT_EQ(textOf(pages.general.GetDlgItem(3001)), CString("second"));
  EXPECT_EQ(pages.sounds.m_hWnd, 0u) << "never shown";

  // Index 3 is past the three pages, so activation fails and GetPage returns nullptr.
  EXPECT_FALSE(sheet.SetActivePage(3));
  EXPECT_EQ(sheet.GetPage(3), nullptr);

  // The frame's end takes the sheet and the pages' windows with it.
  const HWND page = pages.general.m_hWnd;
  frame.DestroyWindow();
  EXPECT_EQ(sheet.m_hWnd, 0u);
  EXPECT_FALSE(IsWindow(page));
}

TEST_F(SheetTest, RemovedPageLeavesTheSheetAndItsWindowGoes) {
  Pages pages;
  CPropertySheet sheet("", nullptr, 1);
  pages.addTo(sheet);
  CWnd frame;
  // && makes sheet creation depend on the frame existing first.
  ASSERT_TRUE(frame.CreateEx(0, "RemoveFrame", "Sheet", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, 0) &&
              sheet.Create(&frame, WS_CHILD | WS_VISIBLE));
  const HWND shown = pages.copies.m_hWnd;
  ASSERT_NE(shown, 0u);

  // The active page goes: its window with it, the next page takes its place.
  pages.log.clear();
  sheet.RemovePage(&pages.copies);
  EXPECT_FALSE(IsWindow(shown));
  EXPECT_EQ(sheet.GetPageCount(), 2);
  EXPECT_EQ(sheet.GetPageIndex(&pages.copies), -1);
  EXPECT_EQ(sheet.GetActivePage(), &pages.sounds);
  // The removed active page logs no "kill": it is taken out without being asked to let go, and
  // sounds, never shown before, is built and activated.
  EXPECT_EQ(pages.log, (Log{"sounds init", "sounds active"}));
  EXPECT_EQ(tabsOf(sheet)->count(), 2);
  // sounds moved from index 2 to 1 when copies left.
  EXPECT_EQ(tabsOf(sheet)->currentIndex(), 1);

  // A page before the active one: the active page keeps its page, not its index.
  sheet.RemovePage(0);
  EXPECT_EQ(sheet.GetActivePage(), &pages.sounds);
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  // After the two removals only one page remains, so index 5 is out of range.
  sheet.RemovePage(5);  // a bad index changes nothing
  EXPECT_EQ(sheet.GetPageCount(), 1);
  frame.DestroyWindow();
}

TEST_F(SheetTest, PageThatRefusesToLetGoStaysActive) {
  Pages pages;
  // No start page given, so general at index 0 is shown on Create.
  CPropertySheet sheet("Settings");
  pages.addTo(sheet);
  ASSERT_TRUE(sheet.Create());
  pages.general.allowLeave = false;
  pages.log.clear();

  EXPECT_FALSE(sheet.SetActivePage(1));
  QTabBar* tabs = tabsOf(sheet);
  tabs->setCurrentIndex(2);  // the user's click
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  EXPECT_EQ(pages.copies.m_hWnd, 0u);
  EXPECT_EQ(pages.sounds.m_hWnd, 0u);
  // One "kill" per attempt: the programmatic one and the tab click; neither target page gets a
  // window.
  EXPECT_EQ(pages.log, (Log{"general kill", "general kill"}));
}

TEST_F(SheetTest, FailedCheckOnTheActivePageKeepsIt) {
  // The base OnKillActive reads and checks the controls.
  class CheckedPage : public CPropertyPage {
   public:
    CheckedPage() : CPropertyPage(301) {}
    int copies = 5;
    void DoDataExchange(CDataExchange* dx) override {
      // Template 301 holds control 3011; DDV_MinMaxInt fails for values outside 1 to 99.
      DDX_Text(dx, 3011, copies);
      DDV_MinMaxInt(dx, copies, 1, 99);
    }
  } checked;
  Log log;
  LoggedPage other(log, "other", 300);
  CPropertySheet sheet("Settings");
  sheet.AddPage(&checked);
  sheet.AddPage(&other);
  ASSERT_TRUE(sheet.Create());
  // 500 is above 99, so the base OnKillActive's check fails, shows one message box and keeps the
  // page.
  static_cast<CEdit*>(checked.GetDlgItem(3011))->TypeText("500");
  EXPECT_FALSE(sheet.SetActivePage(1));
  EXPECT_EQ(sheet.GetActivePage(), &checked);
  EXPECT_EQ(shell.messageBox.calls().size(), 1u);
  EXPECT_EQ(other.m_hWnd, 0u);
}

TEST_F(SheetTest, ApplyFollowsSetModifiedAndReachesOnlyShownPages) {
  Pages pages;
  CPropertySheet sheet("Settings");
  pages.addTo(sheet);
  std::vector<bool> applyEnabled;
  // Samples the Apply button's enabled state at each step, giving the {false, true, true, false}
  // sequence checked after the loop ends.
  auto applyState = [&] { applyEnabled.push_back(sheet.GetDlgItem(ID_APPLY_NOW)->IsWindowEnabled()); };
  whenRunning([&] {
    applyState();  // nothing changed yet
    pages.general.SetModified();
    applyState();  // a change enables Apply
    sheet.SetActivePage(1);
    pages.copies.SetModified();
    // general is cleared but copies is still marked, so Apply stays enabled: the button follows
    // any page still changed.
    pages.general.SetModified(FALSE);
    applyState();  // one page still changed
    pages.log.clear();
    // sounds was never shown, so the log has no "sounds apply"; copies, the active page, is asked
    // to let go first.
    clickButton(sheet, ID_APPLY_NOW);
    applyState();  // cleared after the pages applied
    EXPECT_TRUE(IsWindow(sheet.m_hWnd)) << "Apply keeps the sheet open";
    clickButton(sheet, IDOK);
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(applyEnabled, (std::vector<bool>{false, true, true, false}));
  // Apply and OK: the active page lets go, then the shown pages apply in order.
  EXPECT_EQ(pages.log, (Log{"copies kill", "general apply", "general ok", "copies apply", "copies ok",
                            "copies kill", "general apply", "general ok", "copies apply", "copies ok"}));
  EXPECT_EQ(sheet.m_hWnd, 0u);
  EXPECT_EQ(pages.general.m_hWnd, 0u);
}

TEST_F(SheetTest, RefusedApplyKeepsTheSheetOpenOnThatPage) {
  Pages pages;
  // Starts on copies; activating general below makes both pages shown.
  CPropertySheet sheet("Settings", nullptr, 1);
  pages.addTo(sheet);
  whenRunning([&] {
    sheet.SetActivePage(0);
    pages.copies.allowApply = false;
    pages.general.SetModified();
    // OK applies general, then copies refuses, so the sheet stays open and switches to the
    // refusing page at index 1.
    clickButton(sheet, IDOK);
    EXPECT_TRUE(IsWindow(sheet.m_hWnd));
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_TRUE(sheet.GetDlgItem(ID_APPLY_NOW)->IsWindowEnabled()) << "nothing was applied in full";
    clickButton(sheet, IDCANCEL);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  // Counted once: only the OK click reached copies' apply, since Cancel applies nothing.
  EXPECT_EQ(std::count(pages.log.begin(), pages.log.end(), "copies apply"), 1);
  // Cancel reaches the shown pages only.
  EXPECT_EQ(std::vector<std::string>(pages.log.end() - 2, pages.log.end()),
            (Log{"general cancel", "copies cancel"}));
  EXPECT_EQ(std::count(pages.log.begin(), pages.log.end(), "sounds cancel"), 0);
}

TEST_F(SheetTest, KeysAndClosingEndTheModalSheet) {
  auto press = [](CWnd* control, int key) {
    QWidget* w = wf::fw::widgetOf(control->m_hWnd);
    // The key goes to the focus proxy when there is one, where the control's real input widget
    // receives keys.
    if (w->focusProxy()) w = w->focusProxy();
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  struct Case {
    const char* what;
    std::function<void(CPropertySheet&, Pages&)> act;
    INT_PTR expected;
  } cases[] = {
      {"Esc in a page", [&](CPropertySheet&, Pages& p) { press(p.general.GetDlgItem(3001), Qt::Key_Escape); },
       IDCANCEL},
      {"Enter in a page",
       [&](CPropertySheet&, Pages& p) { press(p.general.GetDlgItem(3001), Qt::Key_Return); }, IDOK},
      {"close box", [](CPropertySheet& s, Pages&) { s.PostMessage(WM_CLOSE); }, IDCANCEL},
  };
  // Each case needs a fresh sheet and pages, because DoModal ends and destroys the sheet's
  // windows.
  for (const Case& c : cases) {
    Pages pages;
    CPropertySheet sheet("Settings");
    pages.addTo(sheet);
    // Capturing c by reference is sound: the queued call runs inside DoModal, within this
    // iteration.
    whenRunning([&] { c.act(sheet, pages); });
    EXPECT_EQ(sheet.DoModal(), c.expected) << c.what;
    EXPECT_EQ(pages.general.m_hWnd, 0u) << c.what;
  }
}

TEST_F(SheetTest, SheetWithoutPagesOrWithAMissingTemplateFails) {
  CPropertySheet empty("Empty");
  // A sheet with no pages fails with -1.
  EXPECT_EQ(empty.DoModal(), -1);
  Log log;
  LoggedPage good(log, "good", 300);
  CPropertyPage missing(4711);
  CPropertySheet sheet("Broken");
  sheet.AddPage(&good);
  sheet.AddPage(&missing);
  EXPECT_EQ(sheet.DoModal(), -1);
  EXPECT_FALSE(sheet.Create());
  EXPECT_EQ(sheet.m_hWnd, 0u);
  // The template check fails before any page is initialised, even good, which comes first.
  EXPECT_TRUE(log.empty());
}

namespace {

// Where `w` lies in the client area of `sheet`.
CRect inClientOf(CWnd& sheet, CWnd& w) {
  CRect r;
  // Screen coordinates; only the top-left is converted, since translating leaves the size
  // unchanged.
  w.GetWindowRect(&r);
  CPoint topLeft = r.TopLeft();
  sheet.ScreenToClient(&topLeft);
  return CRect(topLeft, r.Size());
}

bool within(const CRect& outer, const CRect& inner) {
  // Edges may coincide: a rect equal to outer counts as within.
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

std::string shown(const CRect& r) {
  // Formats as "left,top WxH" for failure messages.
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.Width()) + "x" +
         std::to_string(r.Height());
}

// Each page in turn: inside the client area and below the tab row, every control of it inside what
// shows of the page, and the sheet's own buttons (when it has them) below the pages.
void expectLaidOut(CPropertySheet& sheet,
                   const std::vector<std::pair<CPropertyPage*, std::vector<int>>>& pages) {
  CRect client;
  sheet.GetClientRect(&client);
  const QRect tabs = tabsOf(sheet)->geometry();
  // The lowest page bottom over all pages; every button must start at or below it.
  int pagesBottom = 0;
  for (const auto& [page, ids] : pages) {
    // Activating each page first is required: pages get windows only when shown.
    ASSERT_TRUE(sheet.SetActivePage(page));
    const CRect area = inClientOf(sheet, *page);
    SCOPED_TRACE("page " + page->GetCaption().str() + " at " + shown(area) + " in " + shown(client));
    EXPECT_TRUE(within(client, area)) << "the page runs out of the sheet";
    EXPECT_GE(area.top, tabs.y() + tabs.height()) << "the page lies under the tab row";
    pagesBottom = std::max(pagesBottom, static_cast<int>(area.bottom));
    for (int id : ids) {
      CWnd* control = page->GetDlgItem(id);
      ASSERT_NE(control, nullptr) << id;
      const CRect at = inClientOf(sheet, *control);
      EXPECT_TRUE(within(area, at) && within(client, at)) << "control " << id << " at " << shown(at);
    }
  }
  // Missing buttons are skipped, since only modal sheets have a button row.
  for (int id : {IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP}) {
    CWnd* button = sheet.GetDlgItem(id);
    if (!button) continue;
    const CRect at = inClientOf(sheet, *button);
    EXPECT_TRUE(within(client, at)) << "button " << id << " at " << shown(at) << " in " << shown(client);
    EXPECT_GE(at.top, pagesBottom) << "button " << id;
  }
}

TEST_F(SheetTest, PagesTheirControlsAndTheButtonRowLieInsideTheSheet) {
  Pages pages;
  LoggedPage port(pages.log, "port", 303);
  const std::vector<std::pair<CPropertyPage*, std::vector<int>>> controls = {{&pages.general, {3001}},
                                                                             {&pages.copies, {3011}},
                                                                             {&pages.sounds, {3021}},
                                                                             {&port, {3031, 1, 2, 3032}}};
  // Adds port after the three shared pages, so it sits at index 3 in every layout below.
  const auto fill = [&](CPropertySheet& sheet) {
    pages.addTo(sheet);
    sheet.AddPage(&port);
  };
  {
    SCOPED_TRACE("a modeless sheet with a caption and a frame");
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, "AfxWnd", "owner", WS_POPUP, 0, 0, 600, 400, 0));
    // An owned top-level sheet: its caption and frame take space the layout must leave out.
    CPropertySheet sheet("Printer", &owner);
    fill(sheet);
    ASSERT_TRUE(sheet.Create(&owner));
    expectLaidOut(sheet, controls);
    sheet.DestroyWindow();
    owner.DestroyWindow();
  }
  {
    SCOPED_TRACE("a modeless sheet inside a frame");
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, "NotebookFrame", "Printer", WS_OVERLAPPEDWINDOW, 0, 0, 900, 700, 0));
    CPropertySheet sheet("");
    fill(sheet);
    ASSERT_TRUE(sheet.Create(&frame, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_SYSMENU));
    expectLaidOut(sheet, controls);
    sheet.DestroyWindow();
    frame.DestroyWindow();
  }
  {
    SCOPED_TRACE("a modal sheet with its button row");
    CPropertySheet sheet("Printer");
    fill(sheet);
    whenRunning([&] {
      EXPECT_NE(sheet.GetDlgItem(IDOK), nullptr);
      expectLaidOut(sheet, controls);
      // Ends the modal loop with IDCANCEL; DoModal returns that value.
      sheet.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  }
}

// A sheet that does the work of its buttons itself.
class OwnButtonsSheet : public CPropertySheet {
 public:
  explicit OwnButtonsSheet(Log& log) : CPropertySheet("Own"), log_(log) {}

 protected:
  // The log shows "general kill" before "sheet apply": leaveActivePage asks the active page to let
  // go, and its result picks the entry.
  void OnOwnApply() { log_.push_back(leaveActivePage() ? "sheet apply" : "sheet apply refused"); }
  void OnOwnOk() {
    log_.push_back("sheet ok");
    EndDialog(IDOK);
  }
  void OnOwnCancel() {
    log_.push_back("sheet cancel");
    EndDialog(IDCANCEL);
  }
  DECLARE_MESSAGE_MAP()

 private:
  Log& log_;
};

// These entries route the three commands to the sheet's own handlers, so the pages' apply and ok
// are never called.
BEGIN_MESSAGE_MAP(OwnButtonsSheet, CPropertySheet)
ON_COMMAND(ID_APPLY_NOW, OnOwnApply)
ON_COMMAND(IDOK, OnOwnOk)
ON_COMMAND(IDCANCEL, OnOwnCancel)
END_MESSAGE_MAP()

TEST_F(SheetTest, ASheetWithItsOwnButtonHandlersDoesTheirWorkItself) {
  Pages pages;
  OwnButtonsSheet sheet(pages.log);
  pages.addTo(sheet);
  whenRunning([&] {
    pages.general.SetModified();
    pages.log.clear();
    clickButton(sheet, ID_APPLY_NOW);
    clickButton(sheet, IDOK);
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  // The pages' own apply never ran: the sheet's handlers took the buttons.
  EXPECT_EQ(pages.log, (Log{"general kill", "sheet apply", "sheet ok"}));

  Pages others;
  OwnButtonsSheet closing(others.log);
  others.addTo(closing);
  // WM_CLOSE becomes the IDCANCEL command, reaching OnOwnCancel once and never the pages'
  // OnCancel.
  whenRunning([&] { closing.PostMessage(WM_CLOSE); });
  EXPECT_EQ(closing.DoModal(), IDCANCEL);
  EXPECT_EQ(std::count(others.log.begin(), others.log.end(), "sheet cancel"), 1);
  EXPECT_EQ(std::count(others.log.begin(), others.log.end(), "general cancel"), 0);
}

// Eight pages of narrow templates: more tabs than one row holds.
struct ManyPages {
  Log log;
  // unique_ptr keeps each page at a fixed address while the vector grows, since the sheet keeps
  // raw page pointers.
  std::vector<std::unique_ptr<LoggedPage>> pages;
  explicit ManyPages(int count) {
    for (int i = 0; i < count; ++i)
      pages.push_back(std::make_unique<LoggedPage>(log, "page" + std::to_string(i), i % 2 ? 301 : 300));
  }
  void addTo(CPropertySheet& sheet) {
    for (auto& page : pages) sheet.AddPage(page.get());
  }
};

wf::fw::TabRows* rowsOf(CPropertySheet& sheet) {
  // nullptr when the sheet's tab bar is not a TabRows.
  return dynamic_cast<wf::fw::TabRows*>(tabsOf(sheet));
}

// Every label whole and in view, no tab over another, each of several rows filling the width, the
// current tab in the row next to the pages.
void expectEveryTabWhole(wf::fw::TabRows& tabs) {
  const QFontMetrics metrics = tabs.fontMetrics();
  for (int i = 0; i < tabs.count(); ++i) {
    const QRect place = tabs.placeOf(i);
    SCOPED_TRACE("tab " + std::to_string(i));
    EXPECT_TRUE(tabs.rect().contains(place));
    // Text measured as shown, so the mnemonic ampersand adds no width; the tab must exceed that
    // width.
    EXPECT_GT(place.width(), metrics.size(Qt::TextShowMnemonic, tabs.tabText(i)).width());
    for (int j = i + 1; j < tabs.count(); ++j) EXPECT_FALSE(place.intersects(tabs.placeOf(j))) << j;
    // A tab ends its row when it is the last tab or the next tab starts at another top.
    const bool endsRow = i + 1 == tabs.count() || tabs.placeOf(i + 1).top() != place.top();
    if (endsRow && tabs.rowCount() > 1) {
      // QRect::right is x + width - 1, so a full row ends at width - 1.
      EXPECT_EQ(place.right(), tabs.width() - 1);
    }
  }
  // The current tab's row is the bottom one, touching the pages below.
  EXPECT_EQ(tabs.placeOf(tabs.currentIndex()).bottom(), tabs.height() - 1);
}

TEST_F(SheetTest, TabsThatOneRowCannotHoldTakeSeveralRowsWithTheCurrentOneNextToThePage) {
  ManyPages many(8);
  CPropertySheet sheet("Printer");
  many.addTo(sheet);
  ASSERT_TRUE(sheet.Create());
  wf::fw::TabRows* tabs = rowsOf(sheet);
  ASSERT_NE(tabs, nullptr);
  EXPECT_GT(tabs->rowCount(), 1);
  expectEveryTabWhole(*tabs);
  std::vector<std::pair<CPropertyPage*, std::vector<int>>> laidOut;
  for (auto& page : many.pages) laidOut.push_back({page.get(), {}});
  expectLaidOut(sheet, laidOut);

  // A click on a tab of the top row brings its row down to the page.
  ASSERT_TRUE(sheet.SetActivePage(0));
  int top = 0;
  while (top < tabs->count() && tabs->placeOf(top).top() != 0) ++top;
  ASSERT_LT(top, tabs->count());
  QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->placeOf(top).center());
  EXPECT_EQ(sheet.GetActiveIndex(), top);
  expectEveryTabWhole(*tabs);

  // A page that refuses to go keeps its tab, in the row next to it.
  many.pages[static_cast<std::size_t>(top)]->allowLeave = false;
  // Picks a tab other than top: the last one when top is 0, else the first.
  const int other = top == 0 ? tabs->count() - 1 : 0;
  QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->placeOf(other).center());
  EXPECT_EQ(sheet.GetActiveIndex(), top);
  EXPECT_EQ(tabs->currentIndex(), top);
  expectEveryTabWhole(*tabs);
}

TEST_F(SheetTest, AOnePageNotebooksTabIsAsWideAsItsLabel) {
  Log log;
  LoggedPage only(log, "general", 300);
  CPropertySheet sheet("Printer");
  sheet.AddPage(&only);
  ASSERT_TRUE(sheet.Create());
  wf::fw::TabRows* tabs = rowsOf(sheet);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->rowCount(), 1);
  // The label and the style's margins around it, no more.
  const int label = tabs->fontMetrics().size(Qt::TextShowMnemonic, tabs->tabText(0)).width();
  // Upper bound: label width plus the style's horizontal tab space on each side.
  EXPECT_LE(tabs->placeOf(0).width(), label + 2 * tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace));
  // Also under half the bar, so one tab does not stretch across the row.
  EXPECT_LT(tabs->placeOf(0).width(), tabs->width() / 2);
  expectEveryTabWhole(*tabs);
}

TEST_F(SheetTest, PagesAddedAndRemovedOnAShownSheetMoveThePagesBelowTheRows) {
  ManyPages many(8);
  // Start page 1 needs at least two pages, which the first two supply.
  CPropertySheet sheet("Printer", nullptr, 1);
  for (std::size_t i = 0; i < 2; ++i) sheet.AddPage(many.pages[i].get());
  ASSERT_TRUE(sheet.Create());
  wf::fw::TabRows* tabs = rowsOf(sheet);
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->rowCount(), 1);
  // With a single row, the bar's height is one row's height.
  const int rowHeight = tabs->height();
  CRect before;
  sheet.GetClientRect(&before);
  for (std::size_t i = 2; i < many.pages.size(); ++i) sheet.AddPage(many.pages[i].get());
  EXPECT_GT(tabs->rowCount(), 1);
  CRect after;
  sheet.GetClientRect(&after);
  // Each extra row grows the client area by one row height; e.g. three rows add two row heights.
  EXPECT_EQ(after.Height() - before.Height(), (tabs->rowCount() - 1) * rowHeight);
  expectEveryTabWhole(*tabs);
  std::vector<std::pair<CPropertyPage*, std::vector<int>>> laidOut;
  for (auto& page : many.pages) laidOut.push_back({page.get(), {}});
  expectLaidOut(sheet, laidOut);

  while (sheet.GetPageCount() > 2) sheet.RemovePage(sheet.GetPageCount() - 1);
  EXPECT_EQ(tabs->rowCount(), 1);
  sheet.GetClientRect(&after);
  EXPECT_EQ(after.Height(), before.Height());
  laidOut.resize(2);
  expectLaidOut(sheet, laidOut);
}

}  // namespace
