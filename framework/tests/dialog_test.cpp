/*
 * Exercises the dialog framework over Qt widgets: templates from the test resource library become
 * windows whose controls carry the template's ids, texts, styles and places, and the tests drive
 * them both through framework calls and through the underlying Qt widgets. SettingsDlg logs the
 * notifications its message map routes, so most tests clear its log after Create and compare it
 * afterwards. Modal runs are ended by a call queued from OnInitDialog, by ScriptedDialogs hooks,
 * by an answers file or by the session's end. The later tests grab widgets as images and run the
 * layout checks to judge placement, wrapping and contrast.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWhatsThis>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "framework/controls.h"
#include "framework/ddx.h"
#include "framework/dialog.h"
#include "framework/menu.h"
#include "framework/scripted_shell.h"
#include "framework/win_app.h"
#include "gui_pump.h"
#include "layout_faults.h"
#include "modal_loop.h"
#include "platform/runtime_dir.h"
#include "platform/scope_guard.h"
#include "test_resources.h"
#include "ui_answers.h"
#include "wnd_widget.h"

namespace {

// Template id of the settings dialog; ScriptedDialogs and the answers file's "200:" lines key on
// the same number.
constexpr UINT kSettings = 200;

// The test library's templates are found through the chain.
class DialogTest : public wf::fw::testing::ResourceLibraryTest {
 protected:
  // Records the message boxes the dialogs raise; tests compare messageBox.calls() before and after
  // an action to count the ones it caused.
  wf::fw::ScriptedShell shell;
};

// Shows the dialog and waits until its window is the active one, as keys need; null if it never is.
QWidget* showActive(CDialog& dlg) {
  dlg.ShowWindow(SW_SHOW);
  QWidget* window = wf::fw::widgetOf(dlg.m_hWnd);
  window->activateWindow();
  return wf::fw::testing::pumpUntil([&] { return window->isActiveWindow(); }) ? window : nullptr;
}

void pressKey(CWnd* target, int key) {
  QWidget* w = wf::fw::widgetOf(target->m_hWnd);
  // Keys go to the focus proxy when there is one, the inner widget that takes the focus; sendEvent
  // delivers at once, so the handler has run before this returns.
  if (w->focusProxy()) w = w->focusProxy();
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

// Records the commands and notifications its controls send.
class SettingsDlg : public CDialog {
 public:
  SettingsDlg() : CDialog(kSettings) {}
  // Runs after the base OnInitDialog has exchanged data; the modal tests use it to queue an action
  // into the loop.
  std::function<void(SettingsDlg&)> onInit;
  std::vector<std::string> log;
  // Counts PostNcDestroy calls, so a test sees the final destruction happen exactly once.
  int destroyed = 0;
  int chosen = 0;  // the list closed on an entry

  CString name = "laser";
  int copies = 3;
  int beep = BST_CHECKED;
  // A radio index, not an id: 1 checks the second button of the group starting at 1004, which is
  // 1005.
  int port = 1;
  int listIndex = 1;
  int typeIndex = 2;
  CString model = "Vireo";
  CEdit nameEdit;

  BOOL OnInitDialog() override {
    // The three lists are filled before the base OnInitDialog because that call runs the data
    // exchange, which needs the items present to select index 1, index 2 and the text Vireo.
    for (CListControlBase* list :
         {static_cast<CListControlBase*>(GetDlgItem(1010)), static_cast<CListControlBase*>(GetDlgItem(1011)),
          static_cast<CListControlBase*>(GetDlgItem(1012))}) {
      list->AddString("Kestrel");
      list->AddString("Vireo");
      list->AddString("Osprey");
    }
    CDialog::OnInitDialog();
    if (onInit) onInit(*this);
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override {
    // DDX_Control comes first so nameEdit is the control before any text is exchanged. Each check
    // follows its exchange and the exchange stops at the first failure, so a bad copies value
    // leaves beep and everything after it untouched.
    DDX_Control(dx, 1001, nameEdit);
    DDX_Text(dx, 1001, name);
    // Going out to the control this also sets the edit's limit to 8, which GetLimitText reports.
    DDV_MaxChars(dx, name, 8);
    DDX_Text(dx, 1002, copies);
    DDV_MinMaxInt(dx, copies, 1, 99);
    DDX_Check(dx, 1003, beep);
    DDX_Radio(dx, 1004, port);
    DDX_LBIndex(dx, 1010, listIndex);
    DDX_CBIndex(dx, 1011, typeIndex);
    DDX_CBString(dx, 1012, model);
  }
  // Only counts; the dialogs live on the stack, so nothing here frees them.
  void PostNcDestroy() override { ++destroyed; }

 protected:
  void OnNameChange() { log.push_back("name change"); }
  void OnNameUpdate() { log.push_back("name update"); }
  void OnListChange() { log.push_back("list change"); }
  void OnTypeChange() { log.push_back("type change"); }
  void OnTypeChosen() { ++chosen; }
  void OnModelEdited() { log.push_back("model edited"); }
  void OnModelLeft() { log.push_back("model left"); }
  void OnListDoubleClick() { log.push_back("list double click"); }
  void OnBeep() { log.push_back("beep clicked"); }
  void OnContextMenu(CWnd* window, CPoint) {
    log.push_back("context " + std::to_string(window->GetDlgCtrlID()));
  }
  BOOL OnHelpInfo(HELPINFO* info) {
    log.push_back("help " + std::to_string(info->iCtrlId));
    return TRUE;
  }
  DECLARE_MESSAGE_MAP()
};

// Each entry sends one control notification to a handler that logs it; 1011's SELENDOK counts in
// chosen instead, so a repeated choice shows there without a second type change.
BEGIN_MESSAGE_MAP(SettingsDlg, CDialog)
ON_EN_CHANGE(1001, OnNameChange)
ON_EN_UPDATE(1001, OnNameUpdate)
ON_LBN_SELCHANGE(1010, OnListChange)
ON_CBN_SELCHANGE(1011, OnTypeChange)
ON_CBN_SELENDOK(1011, OnTypeChosen)
ON_CBN_EDITCHANGE(1012, OnModelEdited)
ON_CBN_KILLFOCUS(1012, OnModelLeft)
ON_LBN_DBLCLK(1010, OnListDoubleClick)
ON_BN_CLICKED(1003, OnBeep)
ON_WM_CONTEXTMENU()
ON_WM_HELPINFO()
END_MESSAGE_MAP()

TEST_F(DialogTest, TemplateGivesEachControlItsIdTextStyleAndPlace) {
  SettingsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  CString text;
  dlg.GetWindowText(text);
  EXPECT_EQ(text, CString("Printer Settings"));

  // Each row names a control id, its runtime class, its text, one style bit that must be set and
  // its place in dialog units, converted to pixels for comparison with the widget.
  struct Expect {
    int id;
    const CRuntimeClass* kind;
    const char* text;
    DWORD style;
    int x, y;
  } expected[] = {
      {1001, RUNTIME_CLASS(CEdit), "laser", ES_UPPERCASE, 50, 7},
      {1003, RUNTIME_CLASS(CButton), "&Beep", BS_AUTOCHECKBOX, 7, 45},
      {1005, RUNTIME_CLASS(CButton), "LPT&2", BS_AUTORADIOBUTTON, 107, 64},
      {1010, RUNTIME_CLASS(CListBox), "", LBS_NOTIFY, 7, 100},
      {1011, RUNTIME_CLASS(CComboBox), "", CBS_DROPDOWNLIST, 100, 100},
      {1013, RUNTIME_CLASS(CProgressCtrl), "", WS_BORDER, 7, 155},
      {1015, RUNTIME_CLASS(CSpinButtonCtrl), "", UDS_SETBUDDYINT, 170, 155},
      {IDOK, RUNTIME_CLASS(CButton), "OK", BS_DEFPUSHBUTTON, 128, 178},
  };
  for (const Expect& e : expected) {
    auto* control = dynamic_cast<CControlWnd*>(dlg.GetDlgItem(e.id));
    ASSERT_TRUE(control) << e.id;
    EXPECT_TRUE(control->IsKindOf(e.kind)) << e.id;
    control->GetWindowText(text);
    EXPECT_EQ(text, CString(e.text)) << e.id;
    // Only the listed bit is required; others may be set too.
    EXPECT_EQ(control->GetStyle() & e.style, e.style) << e.id;
    EXPECT_TRUE(control->GetStyle() & WS_CHILD) << e.id;
    QWidget* w = wf::fw::widgetOf(control->m_hWnd);
    EXPECT_EQ(w->pos(), QPoint(dialogUnitsToPixelsX(e.x), dialogUnitsToPixelsY(e.y))) << e.id;
  }
  EXPECT_EQ(dlg.GetDlgItem(4242), nullptr);
  // DDX_Control made the member the control.
  EXPECT_EQ(dlg.GetDlgItem(1001), &dlg.nameEdit);
  // The default button id sits in the low word of GetDefID's result.
  EXPECT_EQ(LOWORD(dlg.GetDefID()), IDOK);
}

TEST_F(DialogTest, ModelessDialogEndsAndIsDestroyed) {
  SettingsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  dlg.ShowWindow(SW_SHOW);
  // On a modeless dialog the cancel command only ends it: hidden, with its window kept.
  dlg.SendMessage(WM_COMMAND, IDCANCEL, 0);
  EXPECT_FALSE(dlg.IsWindowVisible());
  EXPECT_TRUE(IsWindow(dlg.m_hWnd));  // ended, not destroyed
  // The control's handle is taken before DestroyWindow, after which the dialog can no longer be
  // asked for its items.
  const HWND control = dlg.GetDlgItem(1002)->m_hWnd;
  EXPECT_TRUE(dlg.DestroyWindow());
  EXPECT_EQ(dlg.m_hWnd, 0u);
  EXPECT_FALSE(IsWindow(control));
  EXPECT_EQ(dlg.destroyed, 1);
}

TEST_F(DialogTest, DoModalAnswersAsScripted) {
  struct Case {
    const char* what;
    std::function<void(SettingsDlg&)> act;
    INT_PTR expected;
  } cases[] = {
      {"OK command", [](SettingsDlg& d) { d.PostMessage(WM_COMMAND, IDOK, 0); }, IDOK},
      {"Cancel command", [](SettingsDlg& d) { d.PostMessage(WM_COMMAND, IDCANCEL, 0); }, IDCANCEL},
      {"Esc in an edit", [](SettingsDlg& d) { pressKey(d.GetDlgItem(1002), Qt::Key_Escape); }, IDCANCEL},
      {"Enter in an edit", [](SettingsDlg& d) { pressKey(d.GetDlgItem(1002), Qt::Key_Return); }, IDOK},
      {"close box", [](SettingsDlg& d) { d.PostMessage(WM_CLOSE); }, IDCANCEL},
      {"ended in OnInitDialog", [](SettingsDlg& d) { d.EndDialog(77); }, 77},
      {"Enter while OK is disabled",
       [](SettingsDlg& d) {
         d.GetDlgItem(IDOK)->EnableWindow(FALSE);
         pressKey(d.GetDlgItem(1002), Qt::Key_Return);
         d.log.push_back(IsWindow(d.m_hWnd) && d.IsWindowVisible() ? "still open" : "gone");
         d.PostMessage(WM_COMMAND, IDCANCEL, 0);
       },
       IDCANCEL},
  };
  for (const Case& c : cases) {
    SettingsDlg dlg;
    // OnInitDialog runs before the loop starts, so the action is queued to run from within the
    // loop once the dialog is up; c stays valid because DoModal returns before the loop moves on.
    dlg.onInit = [&](SettingsDlg& d) {
      // After the dialog shows: act from the loop.
      QMetaObject::invokeMethod(
          qApp, [&d, &c] { c.act(d); }, Qt::QueuedConnection);
    };
    EXPECT_EQ(dlg.DoModal(), c.expected) << c.what;
    EXPECT_EQ(dlg.m_hWnd, 0u) << c.what;
    // With OK disabled, Enter must leave the dialog open, which the action logged before
    // cancelling.
    if (std::string(c.what) == "Enter while OK is disabled") {
      EXPECT_EQ(dlg.log.back(), "still open");
    }
  }
}

// The session's end (SIGTERM, the log-out) ends every modal loop as a
// cancel, the inner one and the one it runs in, and a dialog begun
// afterwards ends at once instead of waiting for a user who has gone.
TEST_F(DialogTest, TheSessionsEndCancelsEveryModalLoopAndLaterOnes) {
  // As at the end of an application's run: the cases after this one have a session of their own.
  const wf::ScopeGuard over([] { wf::fw::sessionOver(); });
  SettingsDlg outer, inner, later;
  INT_PTR innerResult = 0;
  // Runs nested: the outer dialog's queued call starts the inner one, and the inner's queued call
  // ends the session while both loops run.
  inner.onInit = [](SettingsDlg&) {
    QMetaObject::invokeMethod(
        qApp, [] { wf::fw::endSession(); }, Qt::QueuedConnection);
  };
  outer.onInit = [&](SettingsDlg&) {
    QMetaObject::invokeMethod(
        qApp, [&] { innerResult = inner.DoModal(); }, Qt::QueuedConnection);
  };
  EXPECT_EQ(outer.DoModal(), IDCANCEL);
  EXPECT_EQ(innerResult, IDCANCEL);
  EXPECT_EQ(later.DoModal(), IDCANCEL) << "begun while the session ends";
  EXPECT_EQ(later.m_hWnd, 0u);
}

TEST_F(DialogTest, ModalHookActsOnADialogMadeElsewhere) {
  int selectedInInit = -2;
  {
    wf::fw::ScriptedDialogs dialogs;
    // The hook sees the selection OnInitDialog set, 1, then selects as a user would so
    // LBN_SELCHANGE is logged, and ends the dialog itself.
    dialogs.on(kSettings, [&](CDialog& d) {
      auto* list = static_cast<CListBox*>(d.GetDlgItem(1010));
      selectedInInit = list->GetCurSel();
      list->UserSelect(0);
      d.EndDialog(IDOK);
    });
    // A hook for a template that never runs; runs() stays 0 for it.
    dialogs.on(4711, {});
    SettingsDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(selectedInInit, 1) << "the hook runs after OnInitDialog";
    ASSERT_FALSE(dlg.log.empty());
    EXPECT_EQ(dlg.log.back(), "list change");
    EXPECT_EQ(dialogs.runs(kSettings), 1);
    EXPECT_EQ(dialogs.runs(4711), 0);
  }
  // Gone with its ScriptedDialogs: the dialog runs its own loop again.
  SettingsDlg dlg;
  dlg.onInit = [](SettingsDlg& d) {
    QMetaObject::invokeMethod(
        qApp, [&d] { d.PostMessage(WM_COMMAND, IDCANCEL, 0); }, Qt::QueuedConnection);
  };
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // No hook ran this time, so no user selection was logged.
  EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "list change"), 0);
}

TEST_F(DialogTest, MissingTemplateFailsCleanly) {
  CDialog missing(4711);
  // Template 4711 is absent from the resources: DoModal gives -1 and Create fails without leaving
  // a window.
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_FALSE(missing.Create());
  EXPECT_EQ(missing.m_hWnd, 0u);
}

TEST_F(DialogTest, DataExchangeRoundTripsEveryKind) {
  SettingsDlg dlg;
  ASSERT_TRUE(dlg.Create());  // OnInitDialog writes the members out
  CString text;
  dlg.GetDlgItemText(1001, text);
  EXPECT_EQ(text, CString("laser"));  // only typing is upper-cased
  EXPECT_EQ(dlg.nameEdit.GetLimitText(), 8u);
  EXPECT_EQ(dlg.GetDlgItemInt(1002), 3u);
  EXPECT_EQ(dlg.IsDlgButtonChecked(1003), UINT(BST_CHECKED));
  EXPECT_EQ(dlg.IsDlgButtonChecked(1005), UINT(BST_CHECKED));
  EXPECT_EQ(dlg.IsDlgButtonChecked(1004), UINT(BST_UNCHECKED));
  EXPECT_EQ(static_cast<CListBox*>(dlg.GetDlgItem(1010))->GetCurSel(), 1);
  EXPECT_EQ(static_cast<CComboBox*>(dlg.GetDlgItem(1011))->GetCurSel(), 2);
  // Vireo, the model member's text, is item 1 of the drop down.
  EXPECT_EQ(static_cast<CComboBox*>(dlg.GetDlgItem(1012))->GetCurSel(), 1);

  // The user changes everything.
  dlg.nameEdit.TypeText("duplex unit");  // cut to the limit, upper case
  // The name typed just before is cut to 8 characters, "duplex u", and upper-cased, giving DUPLEX
  // U.
  dlg.SetDlgItemText(1002, "12");
  // An auto check box toggles on a click: checked becomes unchecked.
  static_cast<CButton*>(dlg.GetDlgItem(1003))->Click();
  // 1006 is the third radio, so port reads back as 2.
  static_cast<CButton*>(dlg.GetDlgItem(1006))->Click();
  static_cast<CListBox*>(dlg.GetDlgItem(1010))->UserSelect(2);
  static_cast<CComboBox*>(dlg.GetDlgItem(1011))->UserSelect(0);
  dlg.GetDlgItem(1012)->SetWindowText("Kite");  // typed, not in the list
  ASSERT_TRUE(dlg.UpdateData(TRUE));
  EXPECT_EQ(dlg.name, CString("DUPLEX U"));
  EXPECT_EQ(dlg.copies, 12);
  EXPECT_EQ(dlg.beep, BST_UNCHECKED);
  EXPECT_EQ(dlg.port, 2);
  EXPECT_EQ(dlg.IsDlgButtonChecked(1005), UINT(BST_UNCHECKED));  // the radio group moved its check
  EXPECT_EQ(dlg.listIndex, 2);
  EXPECT_EQ(dlg.typeIndex, 0);
  EXPECT_EQ(dlg.model, CString("Kite"));
  // Every value passed its check, 12 lies within 1..99, so no box was shown.
  EXPECT_TRUE(shell.messageBox.calls().empty());

  // Written back, a prefix of an item selects that item in a drop down.
  dlg.model = "osp";
  // -1 leaves every radio of the group unchecked.
  dlg.port = -1;
  ASSERT_TRUE(dlg.UpdateData(FALSE));
  EXPECT_EQ(static_cast<CComboBox*>(dlg.GetDlgItem(1012))->GetCurSel(), 2);
  for (int id : {1004, 1005, 1006}) EXPECT_EQ(dlg.IsDlgButtonChecked(id), UINT(BST_UNCHECKED)) << id;
}

// The copies field read as a byte instead.
class ByteDlg : public SettingsDlg {
 public:
  BYTE level = 7;
  // Replaces the whole exchange, so only the byte is read and written.
  void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, 1002, level); }
};

TEST_F(DialogTest, AByteTakesZeroTo255AndShowsTheRangeOtherwise) {
  ByteDlg dlg;
  ASSERT_TRUE(dlg.Create());
  EXPECT_EQ(dlg.GetDlgItemInt(1002), 7u);
  const struct {
    const char* typed;
    bool taken;
    BYTE value;
  } cases[] = {{"0", true, 0},   {" 255", true, 255}, {"256", false, 0},
               {"-1", false, 0}, {"x", false, 0},     {"", false, 0}};
  for (const auto& c : cases) {
    // 42 marks the member so a failed read can be seen to leave it alone.
    dlg.level = 42;
    dlg.SetDlgItemText(1002, c.typed);
    const auto before = shell.messageBox.calls().size();
    EXPECT_EQ(dlg.UpdateData(TRUE), c.taken ? TRUE : FALSE) << c.typed;
    if (c.taken) {
      EXPECT_EQ(dlg.level, c.value) << c.typed;
      EXPECT_EQ(shell.messageBox.calls().size(), before);
    } else {
      EXPECT_EQ(dlg.level, 42) << c.typed;
      ASSERT_EQ(shell.messageBox.calls().size(), before + 1) << c.typed;
      EXPECT_EQ(shell.messageBox.calls().back().text, "Please enter an integer between 0 and 255.");
    }
  }
}

TEST_F(DialogTest, FailedCheckKeepsTheDialogOpenWithTheFocusOnTheControl) {
  struct Case {
    const char* typed;
    const char* message;
  } cases[] = {
      {"0", "Please enter an integer between 1 and 99."},
      {"100", "Please enter an integer between 1 and 99."},
      {"", "Please enter an integer."},
  };
  for (const Case& c : cases) {
    SettingsDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(SW_SHOW);
    QWidget* window = wf::fw::widgetOf(dlg.m_hWnd);
    window->activateWindow();
    // Activated first so the focus can be checked on the failing control afterwards.
    ASSERT_TRUE(wf::fw::testing::pumpUntil([&] { return window->isActiveWindow(); }));
    dlg.SetDlgItemText(1002, c.typed);
    dlg.beep = 42;
    const auto before = shell.messageBox.calls().size();
    // SendMessage runs the OK handler to completion: the exchange fails on copies, shows one box
    // and keeps the dialog open.
    dlg.SendMessage(WM_COMMAND, IDOK, 0);
    ASSERT_EQ(shell.messageBox.calls().size(), before + 1) << c.typed;
    EXPECT_EQ(shell.messageBox.calls().back().text, c.message);
    EXPECT_TRUE(dlg.IsWindowVisible()) << c.typed;
    EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(1002)) << c.typed;
    EXPECT_EQ(dlg.beep, 42) << "exchange stops at the failure";
  }
}

TEST_F(DialogTest, EditTellsRealChangesOnly) {
  SettingsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  dlg.log.clear();
  dlg.nameEdit.SetWindowText("laser");  // the same text
  EXPECT_TRUE(dlg.log.empty());
  dlg.nameEdit.SetWindowText("INKJET");
  // Setting the same text again reports nothing, so the log holds one update and one change.
  dlg.SetDlgItemText(1001, "INKJET");
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"name update", "name change"}));
  // Typed through the widget: upper case and the limit apply.
  auto* line = wf::fw::widgetOf(dlg.nameEdit.m_hWnd)->findChild<QLineEdit*>();
  ASSERT_TRUE(line);
  line->setFocus();
  QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
  // The key carries "x"; ES_UPPERCASE turns it into X, within the 8-character limit, and it adds a
  // second update and change.
  QApplication::sendEvent(line, &key);
  CString text;
  dlg.nameEdit.GetWindowText(text);
  EXPECT_EQ(text, CString("INKJETX"));
  EXPECT_EQ(dlg.log.size(), 4u);

  auto* number = static_cast<CEdit*>(dlg.GetDlgItem(1002));
  // The copies field drops non-digits: "1a2-3" leaves "123".
  number->TypeText("1a2-3");
  number->GetWindowText(text);
  EXPECT_EQ(text, CString("123"));
}

TEST_F(DialogTest, SelectionsNotifyOnlyForTheUser) {
  SettingsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  dlg.log.clear();
  auto* list = static_cast<CListBox*>(dlg.GetDlgItem(1010));
  auto* type = static_cast<CComboBox*>(dlg.GetDlgItem(1011));
  list->SetCurSel(0);
  type->SetCurSel(0);
  list->AddString("Harrier");
  type->DeleteString(0);
  // Selecting, adding and deleting from the program send no notifications.
  EXPECT_TRUE(dlg.log.empty());

  // The user, through the widgets.
  wf::fw::widgetOf(list->m_hWnd)->findChild<QListWidget*>()->setCurrentRow(2);
  // activated is the combo's user signal; after deleting item 0 the entries are Vireo and Osprey,
  // so row 1 shows Osprey.
  emit wf::fw::widgetOf(type->m_hWnd)->findChild<QComboBox*>()->activated(1);
  type->UserSelect(1);  // the same item again: no change
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"list change", "type change"}));
  EXPECT_EQ(list->GetCurSel(), 2);
  CString text;
  type->GetWindowText(text);
  EXPECT_EQ(text, CString("Osprey"));

  list->SetItemData(2, 0xBEEF);
  EXPECT_EQ(list->GetItemData(2), DWORD_PTR{0xBEEF});
  // An out-of-range read returns LB_ERR cast to the item data type.
  EXPECT_EQ(list->GetItemData(9), static_cast<DWORD_PTR>(LB_ERR));
  // The exact match ignores case; a start of -1 searches from the first item.
  EXPECT_EQ(list->FindStringExact(-1, "VIREO"), 1);
  // An out-of-range index fails and leaves nothing selected.
  EXPECT_EQ(list->SetCurSel(9), LB_ERR);
  EXPECT_EQ(list->GetCurSel(), -1);
}

TEST_F(DialogTest, AnExtendedSelectionListKeepsSeveralSelectedItems) {
  SettingsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  CListBox list;
  ASSERT_TRUE(
      list.CreateEx(0, "ListBox", "", WS_CHILD | LBS_SORT | LBS_EXTENDEDSEL, 0, 0, 80, 60, dlg.m_hWnd, 2000));
  // LBS_SORT orders them Harrier, Kestrel, Osprey, so the two SetSel calls mark Harrier and
  // Osprey.
  for (const char* name : {"Osprey", "Harrier", "Kestrel"}) list.AddString(name);
  EXPECT_EQ(list.SetSel(0), 0);
  EXPECT_EQ(list.SetSel(2), 0);
  list.InsertString(0, "Buzzard");  // the selection moves with its items
  int items[4] = {};
  // After Buzzard goes in at 0 the marks sit at 1 and 3.
  ASSERT_EQ(list.GetSelItems(4, items), 2);
  EXPECT_EQ(std::vector<int>(items, items + 2), (std::vector<int>{1, 3}));
  EXPECT_EQ(list.GetSelCount(), 2);
  EXPECT_EQ(list.GetSel(0), 0);
  // -1 applies to every item; with FALSE it clears them all.
  EXPECT_EQ(list.SetSel(-1, FALSE), 0);
  EXPECT_EQ(list.GetSelCount(), 0);
  EXPECT_EQ(list.SetSel(9), LB_ERR);
  list.SetSel(1);
  // Emptying the list drops its marks as well.
  list.ResetContent();
  EXPECT_EQ(list.GetSelCount(), 0);
  list.SetHorizontalExtent(240);
  EXPECT_EQ(list.GetHorizontalExtent(), 240);

  // The user's selection through the widget.
  list.AddString("Merlin");
  // Sorted, these are Hobby then Merlin; selecting widget row 1 marks Merlin.
  list.AddString("Hobby");
  QListWidget* widget = wf::fw::widgetOf(list.m_hWnd)->findChild<QListWidget*>();
  widget->item(1)->setSelected(true);
  EXPECT_EQ(list.GetSel(1), 1);
  EXPECT_EQ(list.GetSel(0), 0);

  auto* single = static_cast<CListBox*>(dlg.GetDlgItem(1010));
  // The template's list 1010 takes one selection, so the calls of a many-selection list return
  // LB_ERR.
  EXPECT_EQ(single->SetSel(0), LB_ERR) << "one selection only";
  EXPECT_EQ(single->GetSelCount(), LB_ERR);
}

TEST_F(DialogTest, HelpAndContextMenuNameTheControl) {
  SettingsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  dlg.log.clear();
  // F1 goes to the focused copies field and the help request names it; the context menu on the
  // check box's inner widget names 1003.
  pressKey(dlg.GetDlgItem(1002), Qt::Key_F1);
  QWidget* check = wf::fw::widgetOf(dlg.GetDlgItem(1003)->m_hWnd)->focusProxy();
  QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(2, 2), check->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(check, &right);
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"help 1002", "context 1003"}));
}

// The context-help template; records the help requests.
class HelpDlg : public CDialog {
 public:
  HelpDlg() : CDialog(100u) {}
  std::vector<int> asked;

 protected:
  // Records which control the help request names and reports it handled.
  BOOL OnHelpInfo(HELPINFO* info) {
    asked.push_back(info->iCtrlId);
    return TRUE;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(HelpDlg, CDialog)
ON_WM_HELPINFO()
END_MESSAGE_MAP()

TEST_F(DialogTest, TitleBarHelpThenAClickAsksForHelpOnThatControl) {
  HelpDlg dlg;
  ASSERT_TRUE(dlg.Create());
  dlg.ShowWindow(SW_SHOW);
  EXPECT_TRUE(wf::fw::widgetOf(dlg.m_hWnd)->windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
  SettingsDlg plain;  // its template has no help button
  ASSERT_TRUE(plain.Create());
  EXPECT_FALSE(wf::fw::widgetOf(plain.m_hWnd)->windowFlags().testFlag(Qt::WindowContextHelpButtonHint));

  // What the title-bar button does; the click on the edit field names the control.
  QWhatsThis::enterWhatsThisMode();
  // Entering What's This mode stands for the title-bar button; the press and release on edit 1001
  // then ask for help on it and end the mode.
  QWidget* edit = wf::fw::widgetOf(dlg.GetDlgItem(1001)->m_hWnd)->focusProxy();
  const QPoint at(3, 3);
  QMouseEvent press(QEvent::MouseButtonPress, at, edit->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(edit, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, edit->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(edit, &release);
  EXPECT_EQ(dlg.asked, std::vector<int>{1001});
  // The mode ends through the event loop, hence the pump.
  EXPECT_TRUE(wf::fw::testing::pumpUntil([] { return !QWhatsThis::inWhatsThisMode(); }));

  // Out of the mode a click is only a click.
  QMouseEvent again(QEvent::MouseButtonPress, at, edit->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(edit, &again);
  EXPECT_EQ(dlg.asked.size(), 1u);
}

TEST_F(DialogTest, ProgressAndSpinKeepTheirRanges) {
  SettingsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  auto* bar = static_cast<CProgressCtrl*>(dlg.GetDlgItem(1013));
  // Range 0..30, step 20: StepIt returns the old position 0 and moves to 20; the next step reaches
  // 40, past 30, and comes round to 10.
  bar->SetRange(0, 30);
  bar->SetStep(20);
  EXPECT_EQ(bar->StepIt(), 0);
  EXPECT_EQ(bar->GetPos(), 20);
  bar->StepIt();
  EXPECT_EQ(bar->GetPos(), 10);  // past the end it starts again
  // SetPos returns the previous position and clamps 500 to the top, 30.
  EXPECT_EQ(bar->SetPos(500), 10);
  EXPECT_EQ(bar->GetPos(), 30);

  auto* spin = static_cast<CSpinButtonCtrl*>(dlg.GetDlgItem(1015));
  EXPECT_EQ(spin->GetBuddy(), dlg.GetDlgItem(1014));  // the control before it
  spin->SetRange(1, 3);
  // UDS_SETBUDDYINT writes the position into the buddy as text.
  spin->SetPos(2);
  EXPECT_EQ(dlg.GetDlgItemInt(1014), 2u);
  // Spinning by 5 from 2 stops at the maximum, 3.
  spin->Spin(5);
  EXPECT_EQ(spin->GetPos(), 3);
  dlg.SetDlgItemText(1014, "1");  // typed in the buddy
  EXPECT_EQ(spin->GetPos(), 1);
  // Already at the minimum 1, a step down keeps 1.
  spin->Spin(-1);
  EXPECT_EQ(dlg.GetDlgItemInt(1014), 1u);
}

// An up-down is one control beside its buddy and as tall as it: up above
// down, or down left of up when horizontal, each arrow half of it.
TEST_F(DialogTest, AnUpDownIsOneControlAsTallAsItsBuddyUpAboveDown) {
  SettingsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  dlg.ShowWindow(SW_SHOW);
  CWnd* buddy = dlg.GetDlgItem(1002);
  QWidget* edit = wf::fw::widgetOf(buddy->m_hWnd);
  struct Case {
    const char* what;
    DWORD style;
  } cases[] = {{"right of its buddy", UDS_ALIGNRIGHT},
               {"left of its buddy", UDS_ALIGNLEFT},
               {"horizontal", UDS_ALIGNRIGHT | UDS_HORZ}};
  // Each case takes a fresh id so no two up-downs share one.
  UINT id = 1500;
  for (const Case& c : cases) {
    CSpinButtonCtrl spin;
    // Made anywhere, as a page makes one before it knows its buddy.
    ASSERT_TRUE(spin.CreateEx(0, UPDOWN_CLASS, "", WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | c.style, 0, 0, 16,
                              16, dlg.GetSafeHwnd(), id++))
        << c.what;
    spin.SetRange(1, 99);
    // Attaching the buddy moves the control beside it at the buddy's height and 16 pixels wide: at
    // the buddy's left minus 16 for UDS_ALIGNLEFT, else at its right edge.
    spin.SetBuddy(buddy);
    spin.SetPos(10);
    QWidget* control = wf::fw::widgetOf(spin.m_hWnd);
    EXPECT_EQ(control->y(), edit->y()) << c.what;
    EXPECT_EQ(control->height(), edit->height()) << c.what;
    EXPECT_EQ(control->width(), 16) << c.what;
    EXPECT_EQ(control->x(), (c.style & UDS_ALIGNLEFT) ? edit->x() - 16 : edit->x() + edit->width()) << c.what;

    QToolButton *up = nullptr, *down = nullptr;
    for (QToolButton* arrow : control->findChildren<QToolButton*>()) {
      // A horizontal control uses left and right arrows, so right counts as up and left as down.
      if (arrow->arrowType() == Qt::UpArrow || arrow->arrowType() == Qt::RightArrow) up = arrow;
      if (arrow->arrowType() == Qt::DownArrow || arrow->arrowType() == Qt::LeftArrow) down = arrow;
    }
    ASSERT_TRUE(up && down) << c.what;
    // Laid out once shown.
    ASSERT_TRUE(wf::fw::testing::pumpUntil([&] {
      return up->isVisible() && control->rect().contains(QRect(down->mapTo(control, QPoint(0, 0)), down->size()));
    })) << c.what;
    // Pumped until laid out above, since the arrows only take their places once shown.
    const QRect upPlace(up->mapTo(control, QPoint(0, 0)), up->size());
    const QRect downPlace(down->mapTo(control, QPoint(0, 0)), down->size());
    if (c.style & UDS_HORZ) {
      EXPECT_EQ(downPlace.left(), 0) << c.what;
      EXPECT_EQ(upPlace.left(), downPlace.right() + 1) << c.what;
      EXPECT_EQ(upPlace.right(), control->width() - 1) << c.what;
      EXPECT_EQ(upPlace.height(), control->height()) << c.what;
      EXPECT_EQ(downPlace.height(), control->height()) << c.what;
    } else {
      EXPECT_EQ(upPlace.top(), 0) << c.what;
      EXPECT_EQ(downPlace.top(), upPlace.bottom() + 1) << c.what;
      EXPECT_EQ(downPlace.bottom(), control->height() - 1) << c.what;
      EXPECT_EQ(upPlace.width(), control->width()) << c.what;
      EXPECT_EQ(downPlace.width(), control->width()) << c.what;
    }
    // The halves may differ by one row or column, so their areas may differ by up to width plus
    // height.
    EXPECT_LE(std::abs(upPlace.height() * upPlace.width() - downPlace.height() * downPlace.width()),
              control->width() + control->height())
        << c.what << ": two halves";
    up->click();
    // From 10, one up gives 11 and two downs give 9.
    EXPECT_EQ(dlg.GetDlgItemInt(1002), 11u) << c.what;
    down->click();
    down->click();
    EXPECT_EQ(dlg.GetDlgItemInt(1002), 9u) << c.what;
    // Destroyed each round so the next case's control is the only one beside the buddy.
    spin.DestroyWindow();
  }
}

// Offscreen with nobody to answer, a modal dialog is named on standard error:
// one a user could answer as waiting for that answer, one that offers no
// button and no Close as closing by itself.
TEST_F(DialogTest, TheOffscreenLineSaysWhetherADialogWaitsForAnAnswer) {
  class Dlg : public CDialog {
   public:
    Dlg(UINT templateId, bool greyClose) : CDialog(templateId), greyClose_(greyClose) {}
    BOOL OnInitDialog() override {
      CDialog::OnInitDialog();
      if (CMenu* menu = GetSystemMenu(FALSE); menu && greyClose_)
        menu->EnableMenuItem(SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
      // Posting the cancel ends the dialog without an answer, so the run finishes whatever line
      // was written.
      PostMessage(WM_COMMAND, IDCANCEL, 0);  // the program ends it
      return TRUE;
    }

   private:
    bool greyClose_;
  };
  QCoreApplication* app = QCoreApplication::instance();
  // With the property false, nobodyCanAnswer holds and DoModal writes its line; the guard restores
  // the property for later tests.
  app->setProperty(wf::fw::kAnswersItsOwnBoxes, false);
  const wf::ScopeGuard answersAgain([app] { app->setProperty(wf::fw::kAnswersItsOwnBoxes, true); });
  ASSERT_TRUE(wf::fw::nobodyCanAnswer());
  struct Case {
    UINT templateId;
    bool greyClose;
    bool waits;
  } cases[] = {{kSettings, true, true}, {240, false, true}, {240, true, false}};
  for (const Case& c : cases) {
    Dlg dlg(c.templateId, c.greyClose);
    ::testing::internal::CaptureStderr();
    // Standard error is captured only around DoModal, so the line checked is the one this run
    // wrote.
    const INT_PTR result = dlg.DoModal();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, IDCANCEL) << c.templateId;
    EXPECT_NE(said.find("dialog \""), std::string::npos) << said;
    EXPECT_EQ(said.find("waits for an answer") != std::string::npos, c.waits) << c.templateId << ": " << said;
    EXPECT_EQ(said.find("closes by itself") != std::string::npos, !c.waits) << c.templateId << ": " << said;
  }
}

// Records what its scroll bar tells it and sets the position asked for.
class ScrollOwner : public CWnd {
 public:
  struct Scroll {
    UINT code, position;
    bool fromBar;
    // Defaulted equality lets whole vectors of scrolls be compared.
    bool operator==(const Scroll&) const = default;
  };
  std::vector<Scroll> scrolls;
  CScrollBar* bar = nullptr;
  void OnHScroll(UINT code, UINT position, CScrollBar* from) {
    scrolls.push_back({code, position, from == bar});
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ScrollOwner, CWnd)
ON_WM_HSCROLL()
END_MESSAGE_MAP()

TEST_F(DialogTest, AScrollBarLeavesItsPositionToItsParent) {
  ScrollOwner owner;
  ASSERT_TRUE(owner.CreateEx(0, "ScrollOwner", "owner", WS_OVERLAPPED, 0, 0, 200, 60, 0));
  // The factory returns the control object for a class name; the unique_ptr owns it for the rest
  // of the test.
  std::unique_ptr<CWnd> made = AfxCreateControlObject("ScrollBar");
  auto* bar = dynamic_cast<CScrollBar*>(made.get());
  ASSERT_NE(bar, nullptr);
  owner.bar = bar;
  ASSERT_TRUE(
      bar->CreateEx(0, "ScrollBar", "", WS_CHILD | WS_VISIBLE | SBS_HORZ, 0, 0, 150, 16, owner.m_hWnd, 7));
  bar->SetScrollRange(0, 100);
  // SetScrollPos returns the old position, 0, and clamps 250 to the top, 100.
  EXPECT_EQ(bar->SetScrollPos(250), 0);
  EXPECT_EQ(bar->GetScrollPos(), 100) << "clamped to the range";
  bar->SetScrollRange(10, 50);
  // Narrowing the range to 10..50 pulls the position down to 50.
  EXPECT_EQ(bar->GetScrollPos(), 50);
  int lower = 0, upper = 0;
  bar->GetScrollRange(&lower, &upper);
  EXPECT_EQ(std::pair(lower, upper), std::pair(10, 50));

  using S = ScrollOwner::Scroll;
  // Each user scroll reaches the parent with fromBar true; thumb position and line steps are
  // followed by SB_ENDSCROLL, thumb tracking is not.
  bar->UserScroll(SB_THUMBTRACK, 33);
  bar->UserScroll(SB_THUMBPOSITION, 34);
  bar->UserScroll(SB_LINELEFT);
  EXPECT_EQ(owner.scrolls, (std::vector<S>{{SB_THUMBTRACK, 33, true},
                                           {SB_THUMBPOSITION, 34, true},
                                           {SB_ENDSCROLL, 0, true},
                                           {SB_LINELEFT, 0, true},
                                           {SB_ENDSCROLL, 0, true}}));
  EXPECT_EQ(bar->GetScrollPos(), 50) << "the bar does not move by itself";

  // The widget's own actions come the same way and show the position kept.
  auto* widget = wf::fw::widgetOf(bar->m_hWnd)->findChild<QScrollBar*>();
  // Widget actions map to the page-left and right-end codes and carry no position; afterwards the
  // widget is put back to the kept 30.
  ASSERT_NE(widget, nullptr);
  owner.scrolls.clear();
  bar->SetScrollPos(30);
  widget->triggerAction(QAbstractSlider::SliderPageStepSub);
  widget->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(
      owner.scrolls,
      (std::vector<S>{
          {SB_PAGELEFT, 0, true}, {SB_ENDSCROLL, 0, true}, {SB_RIGHT, 0, true}, {SB_ENDSCROLL, 0, true}}));
  EXPECT_EQ(widget->value(), 30);

  owner.scrolls.clear();
  bar->EnableWindow(FALSE);
  // A disabled bar sends nothing.
  bar->UserScroll(SB_PAGERIGHT);
  EXPECT_TRUE(owner.scrolls.empty());
  bar->DestroyWindow();
  owner.DestroyWindow();
}

}  // namespace

namespace {

// Item texts of the combo in list order.
std::vector<std::string> comboEntries(CDialog& dlg, int id) {
  auto* combo = static_cast<CComboBox*>(dlg.GetDlgItem(id));
  std::vector<std::string> out;
  for (int i = 0; i < combo->GetCount(); ++i) {
    CString text;
    combo->GetLBText(i, text);
    out.push_back(text.str());
  }
  return out;
}

TEST_F(DialogTest, DirectoryListingGivesTheMatchingFilesWithoutRegardToCase) {
  const auto dir = wf::dataRoot().value() / "waves";
  // A directory whose name matches the pattern must not be listed.
  std::filesystem::create_directories(dir / "sub.wav");  // a directory is not listed
  for (const char* name : {"b.wav", "A.WAV", "c.txt", "d.Wav"}) std::ofstream(dir / name) << "x";
  SettingsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  char before[4096];
  // The working directory is recorded to show that listing leaves it unchanged.
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);

  std::string wanted = (dir / "*.WAV").string();
  // wanted.data() passes a writable buffer; *.WAV matches A.WAV, b.wav and d.Wav whatever their
  // case, but not c.txt or the directory.
  EXPECT_TRUE(dlg.DlgDirListComboBox(wanted.data(), 1011, 1001, DDL_READWRITE));
  EXPECT_EQ(comboEntries(dlg, 1011), (std::vector<std::string>{"A.WAV", "b.wav", "d.Wav"}));
  CString shown;
  dlg.GetDlgItemText(1001, shown);
  // Edit 1001 receives the listed directory with a trailing slash.
  EXPECT_EQ(shown, CString((dir.string() + "/").c_str()));
  char after[4096];
  ASSERT_NE(::getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);

  std::string missing = (dir / "gone" / "*.WAV").string();
  // A missing directory fails and leaves the combo empty.
  EXPECT_FALSE(dlg.DlgDirListComboBox(missing.data(), 1011, 0, DDL_READWRITE));
  EXPECT_TRUE(comboEntries(dlg, 1011).empty());
  dlg.DestroyWindow();
}

TEST_F(DialogTest, ChoosingAComboEntryTellsTheChoiceEvenWhenUnchanged) {
  SettingsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  auto* combo = static_cast<CComboBox*>(dlg.GetDlgItem(1011));
  dlg.log.clear();
  combo->UserSelect(0);
  // Choosing the same entry twice sends SELENDOK both times but SELCHANGE only once.
  combo->UserSelect(0);
  EXPECT_EQ(dlg.chosen, 2);
  EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "type change"), 1);
  dlg.DestroyWindow();
}

TEST_F(DialogTest, AComboEditTellsTheUsersTypingAndTheFocusLeaving) {
  SettingsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  ASSERT_NE(showActive(dlg), nullptr);
  auto* model = static_cast<CComboBox*>(dlg.GetDlgItem(1012));
  auto* type = static_cast<CComboBox*>(dlg.GetDlgItem(1011));
  dlg.log.clear();
  // 1012 is a drop down with an edit field; 1011, a drop list, refuses.
  EXPECT_TRUE(model->LimitText(4));
  EXPECT_FALSE(type->LimitText(4)) << "a drop list has no edit field";
  model->SetWindowText("Harrier");  // the program's text: not cut, not told
  EXPECT_TRUE(dlg.log.empty());
  // Typed text is cut to the 4-character limit, "Merl", with the selection starting at 4.
  model->TypeText("Merlins");
  CString text;
  model->GetWindowText(text);
  EXPECT_EQ(text, CString("Merl"));
  EXPECT_EQ(LOWORD(model->GetEditSel()), 4);
  model->TypeText("Merl");  // no change
  EXPECT_EQ(dlg.log, std::vector<std::string>{"model edited"});
  // Typed through the widget.
  auto* line = wf::fw::widgetOf(model->m_hWnd)->findChild<QLineEdit*>();
  ASSERT_TRUE(line);
  // textEdited is the line edit's user signal, so it is reported as the second edit.
  emit line->textEdited("Ow");
  model->GetWindowText(text);
  EXPECT_EQ(text, CString("Ow"));
  EXPECT_EQ(dlg.log.size(), 2u);
  EXPECT_TRUE(model->SetEditSel(0, -1));
  // 0 to -1 selects everything, here both characters of "Ow": MAKELONG(0, 2).
  EXPECT_EQ(model->GetEditSel(), MAKELONG(0, 2));
  EXPECT_FALSE(type->SetEditSel(0, -1));

  model->SetFocus();
  // The focus must be in the combo before it is moved away.
  ASSERT_TRUE(wf::fw::testing::pumpUntil([&] { return CWnd::GetFocus() == model; }));
  dlg.log.clear();
  dlg.GetDlgItem(1002)->SetFocus();
  // CBN_KILLFOCUS arrives through the event loop, so the test pumps until it is logged.
  ASSERT_TRUE(wf::fw::testing::pumpUntil([&] { return !dlg.log.empty(); }));
  EXPECT_EQ(dlg.log, std::vector<std::string>{"model left"});
  dlg.DestroyWindow();
}

TEST_F(DialogTest, ADoubleClickChoosesTheItemThenTellsIt) {
  SettingsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  auto* list = static_cast<CListBox*>(dlg.GetDlgItem(1010));
  dlg.log.clear();
  // A double click first selects, logging the change, then reports the double click.
  list->UserDoubleClick(2);
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"list change", "list double click"}));
  list->UserDoubleClick(7);
  EXPECT_EQ(dlg.log.size(), 2u) << "no item there";
  list->EnableWindow(FALSE);
  list->UserDoubleClick(0);
  EXPECT_EQ(dlg.log.size(), 2u) << "a disabled list hears no clicks";

  CDialog many(220);
  ASSERT_TRUE(many.Create());
  auto* multi = static_cast<CListBox*>(many.GetDlgItem(1201));
  for (const char* bird : {"Kestrel", "Vireo"}) multi->AddString(bird);
  // In template 220's many-selection list a double click marks the item.
  multi->UserDoubleClick(1);
  EXPECT_EQ(multi->GetSel(1), 1);
  many.DestroyWindow();
  dlg.DestroyWindow();
}

TEST_F(DialogTest, AnInsertedRowMovesTheChosenRowsDownOnScreenToo) {
  SettingsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  auto* list = static_cast<CListBox*>(dlg.GetDlgItem(1010));
  auto* shown = wf::fw::widgetOf(list->m_hWnd)->findChild<QListWidget*>();
  ASSERT_TRUE(shown);
  list->SetCurSel(1);
  // Inserting at 0 moves the current row from 1 to 2, both in the CListBox and in the QListWidget.
  list->InsertString(0, "Harrier");
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_EQ(shown->currentRow(), 2);
  ASSERT_EQ(shown->count(), 4);
  EXPECT_EQ(shown->item(0)->text().toStdString(), "Harrier");

  CDialog many(220);
  ASSERT_TRUE(many.Create());
  auto* multi = static_cast<CListBox*>(many.GetDlgItem(1201));
  auto* multiShown = wf::fw::widgetOf(multi->m_hWnd)->findChild<QListWidget*>();
  for (const char* bird : {"Kestrel", "Vireo"}) multi->AddString(bird);
  multi->SetSel(1);
  // In the many-selection list the mark on Vireo moves with it from 1 to 2, and the new row 0
  // stays unmarked.
  multi->InsertString(0, "Harrier");
  EXPECT_EQ(multi->GetSel(2), 1);
  EXPECT_TRUE(multiShown->item(2)->isSelected());
  EXPECT_FALSE(multiShown->item(0)->isSelected());
  many.DestroyWindow();
  dlg.DestroyWindow();
}

TEST_F(DialogTest, ListBoxOfManySelectionsAndTheEditCaret) {
  CDialog dialog(220);
  ASSERT_TRUE(dialog.Create());
  auto* many = static_cast<CListBox*>(dialog.GetDlgItem(1201));
  for (const char* bird : {"Kestrel", "Vireo", "Osprey"}) many->AddString(bird);
  EXPECT_EQ(many->GetSelCount(), 0);
  EXPECT_EQ(many->SetSel(0), 0);
  EXPECT_EQ(many->SetSel(2), 0);
  // Index 3 is past the three items.
  EXPECT_EQ(many->SetSel(3), LB_ERR);
  int chosen[3] = {-1, -1, -1};
  EXPECT_EQ(many->GetSelItems(3, chosen), 2);
  EXPECT_EQ(chosen[0], 0);
  EXPECT_EQ(chosen[1], 2);
  EXPECT_EQ(many->GetSel(1), 0);
  // A deleted item takes its mark with it.
  many->DeleteString(0);
  // Deleting the marked Kestrel leaves Osprey's mark, moved from 2 to 1.
  EXPECT_EQ(many->GetSelItems(3, chosen), 1);
  EXPECT_EQ(chosen[0], 1);
  EXPECT_EQ(many->SetSel(-1, FALSE), 0);
  EXPECT_EQ(many->GetSelCount(), 0);
  many->SetHorizontalExtent(300);
  EXPECT_EQ(many->GetHorizontalExtent(), 300);

  auto* edit = static_cast<CEdit*>(dialog.GetDlgItem(1202));
  edit->SetWindowText("LPT1");
  // -1, -1 puts the caret at the end, 4 for "LPT1".
  edit->SetSel(-1, -1);
  int start = 0, end = 0;
  edit->GetSel(start, end);
  EXPECT_EQ(start, 4);
  EXPECT_EQ(end, 4);
  edit->SetSel(1, 3);
  edit->GetSel(start, end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 3);
  dialog.DestroyWindow();
}

TEST_F(DialogTest, SingleSelectionBoxesRefuseTheCallsOfMany) {
  CDialog dialog(kSettings);
  ASSERT_TRUE(dialog.Create());
  auto* single = static_cast<CListBox*>(dialog.GetDlgItem(1010));
  single->AddString("Kestrel");
  // List 1010 of the settings template is single-selection.
  EXPECT_EQ(single->SetSel(0), LB_ERR);
  EXPECT_EQ(single->GetSelCount(), LB_ERR);
  dialog.DestroyWindow();
}

// A program run end to end takes its answers from a file: each line one run.
TEST_F(DialogTest, AnswersFileDrivesDialogsWithoutAHook) {
  // The process id keeps the file name apart from other runs.
  const std::string path = ::testing::TempDir() + "/answers-" + std::to_string(::getpid());
  {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // Each line is a template id, a colon and actions separated by semicolons; the first run of
    // template 200 takes line one, typing kes into 1001, clearing 1003 and clicking 1 (IDOK), and
    // the second run takes line two and clicks 2 (IDCANCEL).
    std::fputs("200: text 1001 kes; check 1003 0; click 1\n200: click 2\nnot a line\n", file);
    std::fclose(file);
  }
  ::setenv("WRENFIELD_UI_ANSWERS", path.c_str(), 1);
  SettingsDlg first;
  EXPECT_EQ(first.DoModal(), IDOK);
  // Typed text passes through the edit's upper-casing, hence KES.
  EXPECT_EQ(first.name.str(), "KES");
  EXPECT_EQ(first.beep, 0);
  SettingsDlg second;
  EXPECT_EQ(second.DoModal(), IDCANCEL);
  ::unsetenv("WRENFIELD_UI_ANSWERS");
  std::remove(path.c_str());
}

}  // namespace

namespace {

constexpr UINT kStatics = 230;

// Where a control draws: the rows and columns of its dark pixels.
QRect inkOf(QWidget* w) {
  // Grabs the widget as drawn and unites a one-pixel rectangle for each pixel darker than mid
  // grey; with no dark pixel the result stays empty.
  const QImage picture = w->grab().toImage();
  QRect ink;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (qGray(picture.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
  return ink;
}

// onInit runs before the base OnInitDialog, unlike SettingsDlg's, so a control can be subclassed
// before the base initialisation.
class StaticsDlg : public CDialog {
 public:
  StaticsDlg() : CDialog(kStatics) {}
  std::function<void()> onInit;
  BOOL OnInitDialog() override {
    if (onInit) onInit();
    return CDialog::OnInitDialog();
  }
  QWidget* widget(int id) const { return wf::fw::widgetOf(GetDlgItem(id)->m_hWnd); }
  // The QLabel inside the control's widget, which holds the shown text and the buddy.
  QLabel* label(int id) const { return widget(id)->findChild<QLabel*>(); }
};

}  // namespace

TEST_F(DialogTest, StaticsWrapByStyleAndStartAtTheTop) {
  StaticsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  dlg.ShowWindow(SW_SHOW);
  const int line = QFontMetrics(dlg.widget(1301)->font()).height();
  struct Case {
    int id;
    bool wraps;
  } cases[] = {{1301, true}, {1302, true}, {1303, true}, {1304, false}, {1305, false}};
  for (const Case& c : cases) {
    const QRect ink = inkOf(dlg.widget(c.id));
    ASSERT_FALSE(ink.isEmpty()) << c.id;
    EXPECT_LT(ink.top(), line / 2) << c.id;  // from the top, not centred in the rectangle
    if (c.wraps)
      EXPECT_GT(ink.height(), line) << c.id;
    else
      EXPECT_LE(ink.height(), line) << c.id;
  }
  // The same lines placed left, centred and right within the same width.
  const QRect left = inkOf(dlg.widget(1301)), centre = inkOf(dlg.widget(1302)),
              right = inkOf(dlg.widget(1303));
  const int width = dlg.widget(1301)->width();
  // Left text starts within a pixel of the left edge, right text ends within two of the right, and
  // centred text's two margins differ by at most 2.
  EXPECT_LE(left.left(), 1);
  EXPECT_GE(right.right(), width - 2);
  EXPECT_NEAR(centre.left(), width - 1 - centre.right(), 2);
}

TEST_F(DialogTest, AStaticsMnemonicMovesTheFocusToTheNextTabStop) {
  StaticsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  ASSERT_NE(showActive(dlg), nullptr);
  struct Case {
    Qt::Key key;
    int focused;  // 0: the focus stays where it was
  } cases[] = {
      {Qt::Key_M, 1307},  // "&Model:" before the combo box
      {Qt::Key_P, 1309},  // "Save && &Print": the letter after the lone "&"
      {Qt::Key_H, 0},     // SS_NOPREFIX: "&" is a plain character
      {Qt::Key_S, 0},     // "&&" marks nothing
  };
  for (const Case& c : cases) {
    dlg.GetDlgItem(1311)->SetFocus();
    // The focus starts on 1311 each time; Alt with the key moves it to the target, or leaves it.
    QTest::keyClick(QApplication::focusWidget(), c.key, Qt::AltModifier);
    QApplication::processEvents();
    const int expected = c.focused ? c.focused : 1311;
    // The focus lands on an inner widget, so ancestry is checked instead of identity.
    EXPECT_TRUE(dlg.widget(expected)->isAncestorOf(QApplication::focusWidget())) << c.key;
  }
  // What each shows: "&&" is one "&"; without a target or with SS_NOPREFIX nothing is underlined.
  EXPECT_EQ(dlg.label(1310)->text(), QStringLiteral("R&&D &here"));
  // Without a target, 1310's label has no buddy.
  EXPECT_EQ(dlg.label(1310)->buddy(), nullptr);
  EXPECT_EQ(dlg.label(1312)->text(), QStringLiteral("Last one & only"));
  // Drawn as "Save & Print", not as its raw text, which is two characters wider.
  const QFontMetrics fm(dlg.label(1308)->font());
  const QRect drawn = inkOf(dlg.widget(1308));
  // The drawn width matches "Save & Print" within 3 pixels.
  EXPECT_NEAR(drawn.width(), fm.horizontalAdvance(QStringLiteral("Save & Print")), 3);
}

TEST_F(DialogTest, AStaticsMnemonicFollowsAMemberThatTookItsTargetsPlace) {
  StaticsDlg dlg;
  CEdit printEdit;
  // Subclassed before the base initialisation, so the mnemonic must find the member now in the
  // control's place.
  dlg.onInit = [&] { ASSERT_TRUE(dlg.SubclassDlgItem(1309, &printEdit)); };
  ASSERT_TRUE(dlg.Create());
  ASSERT_NE(showActive(dlg), nullptr);
  dlg.GetDlgItem(1311)->SetFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::AltModifier);
  EXPECT_EQ(dlg.GetDlgItem(1309), &printEdit);
  EXPECT_TRUE(dlg.widget(1309)->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(DialogTest, AComboBoxIsOneEditLineHighAtTheTemplatesTopAndItsListTakesTheRest) {
  StaticsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  QWidget* combo = dlg.widget(1307);
  const int fontHeight = QFontMetrics(combo->font()).height();
  EXPECT_EQ(combo->pos(), QPoint(dialogUnitsToPixelsX(50), dialogUnitsToPixelsY(60)));
  // One edit line high: the dialog base unit height plus 8, under two font lines.
  EXPECT_EQ(combo->height(), dialogBaseUnits().cy + 8);
  EXPECT_LT(combo->height(), 2 * fontHeight);
  EXPECT_EQ(combo->width(), dialogUnitsToPixelsX(80));
  // The template's 60 units hold the closed box and the open list.
  auto* box = combo->findChild<QComboBox*>();
  ASSERT_NE(box, nullptr);
  // The template's 60 units, less the closed height, divided by fontHeight + 2 per row; were 60
  // units 100 pixels, the box 22 and the font 13, (100 - 22) / 15 would give 5 rows.
  EXPECT_EQ(box->maxVisibleItems(), (dialogUnitsToPixelsY(60) - combo->height()) / (fontHeight + 2));
  // Its label's row does not reach the next one.
  EXPECT_LE(combo->geometry().bottom(), wf::fw::widgetOf(dlg.GetDlgItem(1308)->m_hWnd)->y() + 4);
}

TEST_F(DialogTest, ATemplatesSizeIsTheClientAreaWithTheFrameAroundIt) {
  struct Case {
    UINT templateId;
    int cx, cy;  // dialog units, as the template gives them
  } cases[] = {{kSettings, 240, 200}, {210, 120, 60}, {230, 200, 130}};
  for (const Case& c : cases) {
    CDialog dlg(c.templateId);
    ASSERT_TRUE(dlg.Create()) << c.templateId;
    dlg.ShowWindow(SW_SHOW);
    QWidget* window = wf::fw::widgetOf(dlg.m_hWnd);
    ASSERT_TRUE(wf::fw::testing::pumpUntil([&] { return window->isVisible(); })) << c.templateId;
    CRect client, outer;
    dlg.GetClientRect(&client);
    dlg.GetWindowRect(&outer);
    // The template's size is the client area; the window rectangle adds the frame margins.
    EXPECT_EQ(client.Width(), dialogUnitsToPixelsX(c.cx)) << c.templateId;
    EXPECT_EQ(client.Height(), dialogUnitsToPixelsY(c.cy)) << c.templateId;
    const QMargins frame = wf::fw::frameMargins(window);
    EXPECT_EQ(outer.Width(), client.Width() + frame.left() + frame.right()) << c.templateId;
    EXPECT_EQ(outer.Height(), client.Height() + frame.top() + frame.bottom()) << c.templateId;
  }
}

TEST_F(DialogTest, AGroupBoxsLineRunsThroughItsTitleAboveWhatTheTemplatePlacesInIt) {
  SettingsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  // The "Port" box of the template; its first radio button lies 10 units below the box's top.
  QWidget* box = nullptr;
  // The group box is found among direct children by its template place, (100, 42) units.
  for (QWidget* w : wf::fw::widgetOf(dlg.m_hWnd)->findChildren<wf::fw::WndWidget*>(Qt::FindDirectChildrenOnly))
    if (w->pos() == QPoint(dialogUnitsToPixelsX(100), dialogUnitsToPixelsY(42))) box = w;
  ASSERT_NE(box, nullptr);
  const QImage picture = box->grab().toImage();
  const int fontHeight = QFontMetrics(box->font()).height();
  // The frame's left edge starts where its top line is: the first drawn row of the first column.
  const QColor background = picture.pixelColor(picture.width() / 2, picture.height() / 2);
  int line = -1;
  for (int y = 0; y < picture.height() && line < 0; ++y)
    if (picture.pixelColor(0, y) != background) line = y;
  // The line runs through the title, about half a font height down.
  EXPECT_GE(line, fontHeight / 2 - 2);
  EXPECT_LE(line, fontHeight / 2 + 1);
  const int firstInside = wf::fw::widgetOf(dlg.GetDlgItem(1004)->m_hWnd)->y() - box->y();
  // The first radio must clear the line by at least 6 pixels.
  EXPECT_GE(firstInside, line + 2 + 4) << "the radio button sits on the frame line";
}

// A live dialog checked as the gallery checks templates: nothing to say of
// the settings dialog as made; a control moved over another, and a text
// drawn as faint as its background, are named.
TEST_F(DialogTest, TheLayoutChecksNameAControlOverAnotherAndFaintText) {
  CDialog dlg(kSettings);
  ASSERT_TRUE(dlg.Create());
  dlg.ShowWindow(SW_SHOW);
  QWidget* window = wf::fw::widgetOf(dlg.m_hWnd);
  ASSERT_TRUE(wf::fw::testing::pumpUntil([&] { return window->isVisible(); }));
  // The dialog as made has no faults.
  EXPECT_EQ(wf::fw::frameFaults(window), std::vector<std::string>{});

  CWnd* beep = dlg.GetDlgItem(1003);
  ASSERT_NE(beep, nullptr);
  CRect name;
  dlg.GetDlgItem(1001)->GetWindowRect(&name);
  CPoint corner(name.left, name.top);
  dlg.ScreenToClient(&corner);
  // Moves the check box 4 right and 2 down from the name edit's corner, onto it.
  beep->SetWindowPos(0, corner.x + 4, corner.y + 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  auto* box = wf::fw::widgetOf(dlg.GetDlgItem(1004)->m_hWnd)->findChild<QAbstractButton*>();
  ASSERT_NE(box, nullptr);
  QPalette faint = box->palette();
  // Text 10% darker than the window background, too faint to read.
  faint.setColor(QPalette::WindowText, faint.color(QPalette::Window).darker(110));
  faint.setColor(QPalette::ButtonText, faint.color(QPalette::Window).darker(110));
  box->setPalette(faint);
  QApplication::processEvents();
  const std::vector<std::string> faults = wf::fw::frameFaults(window);
  auto names = [&](const std::string& what) {
    return std::any_of(faults.begin(), faults.end(),
                       [&](const std::string& f) { return f.find(what) != std::string::npos; });
  };
  EXPECT_TRUE(names("control 1001 (Edit) overlaps control 1003 (Button \"&Beep\")"))
      << ::testing::PrintToString(faults);
  EXPECT_TRUE(names("control 1004 (Button \"LPT&1\") has text of contrast"))
      << ::testing::PrintToString(faults);
  // Exactly the two faults and nothing else.
  EXPECT_EQ(faults.size(), 2u) << ::testing::PrintToString(faults);
}

// A greyed field reads as greyed text does elsewhere, and the layout check
// reads the text of a field too: one drawn as faint as its background is named.
TEST_F(DialogTest, AGreyedFieldReadsAndTheLayoutCheckReadsFields) {
  CDialog dlg(kSettings);
  ASSERT_TRUE(dlg.Create());
  dlg.ShowWindow(SW_SHOW);
  QWidget* window = wf::fw::widgetOf(dlg.m_hWnd);
  ASSERT_TRUE(wf::fw::testing::pumpUntil([&] { return window->isVisible(); }));
  CWnd* field = dlg.GetDlgItem(1001);
  ASSERT_NE(field, nullptr);
  field->SetWindowText("0000C04A");
  // A disabled field with its normal greyed text reports nothing.
  field->EnableWindow(FALSE);
  QApplication::processEvents();
  EXPECT_EQ(wf::fw::frameFaults(window), std::vector<std::string>{});

  auto* line = wf::fw::widgetOf(field->m_hWnd)->findChild<QLineEdit*>();
  ASSERT_NE(line, nullptr);
  QPalette faint = line->palette();
  // Greyed text set close to the disabled background is then named as the one fault.
  faint.setColor(QPalette::Disabled, QPalette::Text, faint.color(QPalette::Disabled, QPalette::Base).darker(110));
  line->setPalette(faint);
  QApplication::processEvents();
  const std::vector<std::string> faults = wf::fw::frameFaults(window);
  ASSERT_EQ(faults.size(), 1u) << ::testing::PrintToString(faults);
  EXPECT_NE(faults[0].find("control 1001 (Edit \"0000C04A\"), greyed, has text of contrast"), std::string::npos)
      << faults[0];
}

// A closed list draws its current text unelided, cut at its arrow: the
// layout check names the list whose current choice does not fit.
TEST_F(DialogTest, TheLayoutCheckNamesAClosedListWhoseCurrentTextIsCut) {
  StaticsDlg dlg;
  ASSERT_TRUE(dlg.Create());
  dlg.ShowWindow(SW_SHOW);
  QWidget* window = wf::fw::widgetOf(dlg.m_hWnd);
  ASSERT_TRUE(wf::fw::testing::pumpUntil([&] { return window->isVisible(); }));
  auto* list = dynamic_cast<CComboBox*>(dlg.GetDlgItem(1307));
  ASSERT_NE(list, nullptr);
  const std::string whole = "Off", cut = "On (reprint every jammed page of the job)";
  list->AddString(whole.c_str());
  list->AddString(cut.c_str());
  // Returns the caption fault of 1307, or a text that fails both checks if the list is not among
  // the shown controls.
  auto faultOfList = [&] {
    for (const wf::fw::ShownControl& c : wf::fw::shownControls(dlg))
      if (c.id == 1307) return wf::fw::captionFault(c);
    return std::string("the list is not shown");
  };
  list->SetCurSel(0);
  // "Off" fits, so there is no fault.
  EXPECT_EQ(faultOfList(), "");
  list->SetCurSel(1);
  // rfind at 0 tests the prefix: the long current text is named with what it needs.
  EXPECT_EQ(faultOfList().rfind("current text \"" + cut + "\" needs ", 0), 0u) << faultOfList();
}
