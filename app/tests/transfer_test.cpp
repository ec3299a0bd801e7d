// Copy, move and delete of printers between printer windows: the window
// choice, the confirmation answers, the selection afterwards, usage counts,
// and printers that go away while a box is up.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/copy_move_dlg.h"
#include "app/list_view.h"
#include "app/main_frame.h"
#include "app/window_list.h"
#include "app_fixture.h"
#include "common/printer_dll.h"
#include "common/printer_icon.h"
#include "common/printer_list.h"
#include "framework/controls.h"
#include "platform/window_messages.h"
#include "prtgui/printer_menu.h"

namespace {

// Family key that SetUp registers for NamedIcon::create and that printer() stamps on every record,
// so CreateGhostPrinter builds each test printer through that factory.
constexpr DWORD kTestFamily = 0x7E57;

// A printer known by name and handle, without a printer object.
class NamedIcon : public CWFPrinterIcon {
 public:
  // No printer object is passed, so the handle the tests need, for RemovePrinter and usage
  // tracking, is written straight into m_hPrinter.
  NamedIcon(void* record, USHORT handle) : CWFPrinterIcon(nullptr, record) { m_hPrinter = handle; }
  // The factory signature carries no handle, so printer() sets this just before each
  // CreateGhostPrinter call and create() reads it back.
  static USHORT nextHandle;
  static CWFPrinterIcon* create(WFPrtObj*, void* record) { return new NamedIcon(record, nextHandle); }
};
USHORT NamedIcon::nextHandle = 0;

class Transfer : public wf::testing::AppFixture {
 protected:
  // Registers the test family with the DLL manager, then turns off all three confirmations, so
  // only tests that switch one back on see confirmation boxes.
  void SetUp() override {
    AppFixture::SetUp();
    static const DWORD ids[] = {kTestFamily};
    app_.GetPrinterDLLManager()->RegisterDLL(nullptr, "Test", 0, &NamedIcon::create, ids, 1, nullptr);
    app_.SetCopyConf(FALSE);
    app_.SetMoveConf(FALSE);
    app_.SetDeleteConf(FALSE);
  }
  // Closes the windows before deleting the printers, so the views drop their usage counts on icons
  // that still exist.
  void TearDown() override {
    closeWindows(app_);
    app_.GetPrinterList()->DeleteAllPrinters();
    AppFixture::TearDown();
  }

  CMainFrame* open(const char* title) { return openWindow(app_, title); }
  // Builds a ghost printer whose record name and local address are both `name`. Each strncpy
  // copies at most size-1 bytes into a zero-initialised struct, so the text always stays
  // terminated. The icon is remembered under its name for later lookups.
  CWFPrinterIcon* printer(const char* name) {
    ENUMBINARYDATA record{};
    std::strncpy(record.name, name, sizeof record.name - 1);
    record.familyKey = kTestFamily;
    NETADDRESS address{};
    std::strncpy(address.local, name, sizeof address.local - 1);
    // Handles follow creation order: the first printer gets 100, the third 102. A name is created
    // once per fixture, so no two icons share a handle.
    NamedIcon::nextHandle = static_cast<USHORT>(100 + icons_.size());
    CWFPrinterIcon* icon = app_.GetPrinterList()->CreateGhostPrinter(&address, &record, 0);
    // Non-fatal, so a null icon is still stored and returned to the caller.
    EXPECT_NE(icon, nullptr) << name;
    icons_[name] = icon;
    return icon;
  }
  // Printers P1..Pn in `window`, each selected when `select` says so.
  void fill(CMainFrame* window, int count) {
    // Reuses an icon already made under the same name, so filling two windows puts the same icon
    // objects in both, and a fresh fixture after an earlier case keeps handles unchanged.
    for (int i = 1; i <= count; ++i) {
      const std::string name = "P" + std::to_string(i);
      CWFPrinterIcon* icon = icons_.count(name) ? icons_[name] : printer(name.c_str());
      window->GetView()->AddPrinter(icon);
    }
  }
  // Clears selection and focus on every row first, so afterwards exactly `items` are selected; an
  // empty list leaves nothing selected.
  void select(CMainFrame* window, std::vector<int> items) {
    CWFListView* view = window->GetView();
    for (int i = 0; i < view->GetItemCount(); ++i) view->SetItemState(i, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (int i : items) view->SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
  }
  std::vector<std::string> names(CMainFrame* window) {
    std::vector<std::string> out;
    for (CWFPrinterIcon* icon : window->GetView()->Printers()) out.push_back(icon->GetName().str());
    return out;
  }
  // GetNextItem from -1 yields the first selected row, and each later call the next one, until it
  // returns a negative value.
  std::vector<int> selected(CMainFrame* window) {
    std::vector<int> out;
    CWFListView* view = window->GetView();
    for (int i = view->GetNextItem(-1, LVNI_SELECTED); i >= 0; i = view->GetNextItem(i, LVNI_SELECTED))
      out.push_back(i);
    return out;
  }
  // SendMessage runs the command handler to completion. dispatch() then lets anything the handler
  // left queued, such as a selection message, take effect before the test checks the window.
  void command(CMainFrame* window, UINT id) {
    window->SendMessage(WM_COMMAND, id, 0);
    dispatch();
  }
  // Answers the confirmation boxes in turn: a button id, or 0 for Escape.
  void answerConfirmations(std::vector<int> answers, std::function<void(int)> during = {}) {
    // `turn` is the number of boxes already recorded, so confirmTexts_ must be emptied before each
    // new run. The box's caption and text are recorded as "caption|text". `during` runs while the
    // box is still up, before it is answered. Turns past the end of `answers` get No.
    dialogs_.on(IDD_CONFIRM_ALL, [this, answers, during](CDialog& box) {
      const int turn = static_cast<int>(confirmTexts_.size());
      CString text;
      box.GetDlgItemText(IDC_CONFIRM_TEXT, text);
      CString caption;
      box.GetWindowText(caption);
      confirmTexts_.push_back(caption.str() + "|" + text.str());
      if (during) during(turn);
      // With answers {Yes, Stop}, turn 0 clicks Yes and turn 1 clicks Stop. A third box, if one
      // appeared, would get No.
      const int answer = turn < static_cast<int>(answers.size()) ? answers[turn] : IDC_CONFIRM_NO;
      if (answer == 0)
        box.SendMessage(WM_COMMAND, IDCANCEL, 0);
      else
        static_cast<CButton*>(box.GetDlgItem(answer))->Click();
    });
  }
  // Chooses list entry `entry` of the window dialog, or cancels it (-1).
  void chooseWindow(UINT templateId, int entry) {
    // Each run refreshes listed_ with every entry of the window list box, before choosing or
    // cancelling, so tests can check which windows were offered.
    dialogs_.on(templateId, [this, entry](CDialog& dlg) {
      auto* list = static_cast<CListBox*>(dlg.GetDlgItem(IDC_WINDOW_CHOICE));
      listed_.clear();
      for (int i = 0; i < list->GetCount(); ++i) {
        CString text;
        list->GetText(i, text);
        listed_.push_back(text.str());
      }
      if (entry < 0) return dlg.EndDialog(IDCANCEL);
      list->UserSelect(entry);
      dlg.EndDialog(IDOK);
      dlg.UpdateData(TRUE);
    });
  }

  CWFApp app_;
  wf::fw::ScriptedDialogs dialogs_;
  std::map<std::string, CWFPrinterIcon*> icons_;
  std::vector<std::string> confirmTexts_;
  std::vector<std::string> listed_;
};

// The target already holds P2. The copy appends only P1 and P3, reports P2 in one message box, and
// raises no confirmation. Each icon then sits in two windows, so each usage count is 2.
TEST_F(Transfer, CopyWithoutConfirmationCopiesAllAndReportsThoseAlreadyThere) {
  CMainFrame* source = open("A source");
  CMainFrame* target = open("B target");
  fill(source, 3);
  target->GetView()->AddPrinter(icons_["P2"]);
  select(source, {0, 1, 2});
  chooseWindow(IDD_COPY_WINDOW, 0);
  command(source, wf::printer_menu::ID_COPY);
  EXPECT_EQ(listed_, std::vector<std::string>{"B target"}) << "never the calling window";
  EXPECT_EQ(names(target), (std::vector<std::string>{"P2", "P1", "P3"}));
  EXPECT_EQ(names(source), (std::vector<std::string>{"P1", "P2", "P3"}));
  EXPECT_EQ(boxTexts(), std::vector<std::string>{"P2 is already in the destination window."});
  EXPECT_EQ(shell_.messageBox.calls().at(0).caption, "Copy a Printer");
  EXPECT_EQ(confirmTexts_.size(), 0u);
  for (const char* name : {"P1", "P2", "P3"}) EXPECT_EQ(icons_[name]->GetUsageCount(), 2u) << name;
}

// The caller is left out of the list, so entry 1 of {"1 first", "3 third"} reaches the window
// after the caller.
TEST_F(Transfer, TheEntryBelowTheCallerTargetsTheWindowAfterIt) {
  CMainFrame* first = open("1 first");
  CMainFrame* caller = open("2 caller");
  CMainFrame* third = open("3 third");
  fill(caller, 1);
  select(caller, {0});
  chooseWindow(IDD_COPY_WINDOW, 1);
  command(caller, wf::printer_menu::ID_COPY);
  EXPECT_EQ(listed_, (std::vector<std::string>{"1 first", "3 third"}));
  EXPECT_EQ(names(third), std::vector<std::string>{"P1"});
  EXPECT_TRUE(names(first).empty());
}

// Stop ends the run after the current box, Yes to all moves the rest without more boxes, and
// Escape acts as No. In the third case, the Yes answers on turns 1 and 4 move P2 and P5. A moved
// printer is held only by the target, so every count stays 1.
TEST_F(Transfer, ConfirmedMoveAnswers) {
  struct Case {
    const char* what;
    std::vector<int> answers;
    std::vector<std::string> source, target;
    int boxes;
  };
  const Case cases[] = {
      {"stop on the second of five",
       {IDC_CONFIRM_YES, IDC_CONFIRM_STOP},
       {"P2", "P3", "P4", "P5"},
       {"P1"},
       2},
      {"yes to all on the first", {IDC_CONFIRM_YES_ALL}, {}, {"P1", "P2", "P3", "P4", "P5"}, 1},
      {"escape counts as no",
       {0, IDC_CONFIRM_YES, 0, 0, IDC_CONFIRM_YES},
       {"P1", "P3", "P4"},
       {"P2", "P5"},
       5},
  };
  // icons_ outlives the cases, so each case refills fresh windows A and B with the same icons and
  // closes them at the end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMainFrame* source = open("A");
    CMainFrame* target = open("B");
    app_.SetMoveConf(TRUE);
    fill(source, 5);
    select(source, {0, 1, 2, 3, 4});
    confirmTexts_.clear();
    chooseWindow(IDD_MOVE_WINDOW, 0);
    answerConfirmations(c.answers);
    command(source, wf::printer_menu::ID_MOVE);
    EXPECT_EQ(names(source), c.source);
    EXPECT_EQ(names(target), c.target);
    ASSERT_EQ(static_cast<int>(confirmTexts_.size()), c.boxes);
    // The first box always names P1 and the target's title.
    EXPECT_EQ(confirmTexts_[0], "Move a Printer|Are you sure that you want to move P1 to B?");
    for (const auto& [name, icon] : icons_) EXPECT_EQ(icon->GetUsageCount(), 1u) << name;
    closeWindows(app_);
  }
}

// After a delete, the item at the first deleted index is selected, or the new last item if that
// index is now past the end. For example, deleting {3, 4} of five leaves three items; index 3 is
// past the end, so item 2 is selected. Deleting {0, 2, 4} selects index 0, now P2.
TEST_F(Transfer, DeleteSelectsTheItemThatTookTheFirstPlaceOrTheNewLast) {
  struct Case {
    const char* what;
    std::vector<int> selectedItems;
    std::vector<std::string> left;
    std::vector<int> selectedAfter;
  };
  const Case cases[] = {
      {"from the middle", {1, 2}, {"P1", "P4", "P5"}, {1}},
      {"the last items", {3, 4}, {"P1", "P2", "P3"}, {2}},
      {"scattered", {0, 2, 4}, {"P2", "P4"}, {0}},
      {"all", {0, 1, 2, 3, 4}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMainFrame* window = open("A");
    fill(window, 5);
    select(window, c.selectedItems);
    command(window, wf::printer_menu::ID_DELETE);
    EXPECT_EQ(names(window), c.left);
    EXPECT_EQ(selected(window), c.selectedAfter);
    for (const std::string& name : c.left) EXPECT_EQ(icons_[name]->GetUsageCount(), 1u);
    closeWindows(app_);
    // Closing the window releases every icon it still held, so all counts fall to 0.
    for (const auto& [name, icon] : icons_) EXPECT_EQ(icon->GetUsageCount(), 0u) << name;
  }
}

// No keeps P1, Yes deletes P2, and Yes to all deletes P3 and P4 without a fourth box, so three
// texts are recorded.
TEST_F(Transfer, ConfirmedDeleteAnswers) {
  CMainFrame* window = open("A");
  app_.SetDeleteConf(TRUE);
  fill(window, 4);
  select(window, {0, 1, 2, 3});
  answerConfirmations({IDC_CONFIRM_NO, IDC_CONFIRM_YES, IDC_CONFIRM_YES_ALL});
  command(window, wf::printer_menu::ID_DELETE);
  EXPECT_EQ(names(window), std::vector<std::string>{"P1"});
  EXPECT_EQ(confirmTexts_,
            (std::vector<std::string>{"Delete a Printer|Are you sure that you want to delete P1?",
                                      "Delete a Printer|Are you sure that you want to delete P2?",
                                      "Delete a Printer|Are you sure that you want to delete P3?"}));
}

// P2 is removed through the window list while its own box is up, so it leaves both windows.
// Answering Yes then deletes nothing further for P2. The next box is P3's, and Yes deletes P3 from
// window A only, so B keeps it.
TEST_F(Transfer, APrinterRemovedWhileItsBoxIsUpIsSkippedAndNoOtherTouched) {
  CMainFrame* window = open("A");
  CMainFrame* other = open("B");
  app_.SetDeleteConf(TRUE);
  fill(window, 4);
  fill(other, 4);
  select(window, {1, 2});
  // While P2's box is up the printer goes, as a printer-removed event takes it.
  answerConfirmations({IDC_CONFIRM_YES, IDC_CONFIRM_YES}, [&](int turn) {
    // dispatch() runs on both turns, so the removal's queued effects are handled while the box is
    // still up.
    if (turn == 0) app_.GetWFWindowList()->RemovePrinter(icons_["P2"]->GetPrinterHandle(), nullptr);
    dispatch();
  });
  command(window, wf::printer_menu::ID_DELETE);
  EXPECT_EQ(names(window), (std::vector<std::string>{"P1", "P4"}));
  EXPECT_EQ(names(other), (std::vector<std::string>{"P1", "P3", "P4"}));
  EXPECT_EQ(confirmTexts_.size(), 2u);
}

TEST_F(Transfer, NothingHappensWithoutASelectionOrASecondWindow) {
  CMainFrame* window = open("A");
  fill(window, 3);
  select(window, {});
  command(window, wf::printer_menu::ID_DELETE);
  EXPECT_EQ(names(window), (std::vector<std::string>{"P1", "P2", "P3"}));
  EXPECT_TRUE(selected(window).empty());
  // Index -1 and index 3, one past the last of three rows, must both leave the selection empty.
  for (WPARAM outside : {static_cast<WPARAM>(-1), WPARAM{3}}) {
    window->PostMessage(WM_WF_SELECTITEM, outside, 0);
    dispatch();
    EXPECT_TRUE(selected(window).empty()) << "index " << static_cast<long>(outside);
  }

  // The copy handler registered here is never run: with a single window, neither copy nor move
  // opens its window dialog.
  select(window, {0});
  chooseWindow(IDD_COPY_WINDOW, 0);
  command(window, wf::printer_menu::ID_COPY);
  command(window, wf::printer_menu::ID_MOVE);
  EXPECT_EQ(dialogs_.runs(IDD_COPY_WINDOW), 0);
  EXPECT_EQ(dialogs_.runs(IDD_MOVE_WINDOW), 0);
  EXPECT_EQ(names(window), (std::vector<std::string>{"P1", "P2", "P3"}));

  // A cancelled choice changes nothing either.
  CMainFrame* second = open("B");
  // Once a second window exists, the move dialog does run, exactly once, but cancelling it moves
  // nothing.
  chooseWindow(IDD_MOVE_WINDOW, -1);
  command(window, wf::printer_menu::ID_MOVE);
  EXPECT_EQ(dialogs_.runs(IDD_MOVE_WINDOW), 1);
  EXPECT_TRUE(names(second).empty());
  EXPECT_EQ(names(window), (std::vector<std::string>{"P1", "P2", "P3"}));
}

}  // namespace
