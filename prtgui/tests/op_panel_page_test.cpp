// The operator panel page of a scripted printer: buttons, the panel lock,
// Quick Setup file choice and refusal, and the progress dialog's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/quick_dlg.h"
#include "framework/controls.h"
#include "hostile_places.h"
#include "notebook_fixture.h"
#include "panel_layout.h"
#include "test_dirs.h"
#include "window_shot.h"

namespace wf::testing {
namespace {

// Each test makes a scripted printer icon through the fixture, opens its notebook on the operator
// panel page with open(), drives the page by clicks or messages and then checks the calls the
// scripted printer object logged, the workers that ran and the boxes the shell showed.
class OpPanelPageTest : public NotebookFixture {
 protected:
  // The static_cast does not check the type, so this assumes the icon's printer object is a
  // ScriptedPrtObj.
  static ScriptedPrtObj* printer(CWFPrinterIcon* icon) {
    return static_cast<ScriptedPrtObj*>(icon->GetPrinterObj());
  }
  // The first round of runWork() and pump() lets the opening's reading and its posted refreshes
  // finish; the second lets page 1's activation do the same. Only then is the panel page filled. A
  // page 1 that is not a CPrtOOpPanel gives null, which each test asserts against.
  CPrtOOpPanel* open(CWFPrinterIcon* icon) {
    EXPECT_TRUE(icon->OpenPrinterA(0));
    runWork();
    pump();
    CPrtOpenDlg* notebook = icon->GetOpenFrame()->GetNotebook();
    EXPECT_TRUE(notebook->SetActivePage(1));
    runWork();
    pump();
    return dynamic_cast<CPrtOOpPanel*>(notebook->GetPage(1));
  }
  // rfind(prefix, 0) == 0 is a prefix test, so "bidiROPPushButton 2" is kept for the prefix
  // "bidiROPPushButton"; the calls keep the order the printer object logged them in.
  static std::vector<std::string> calls(CWFPrinterIcon* icon, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& call : printer(icon)->calls())
      if (call.rfind(prefix, 0) == 0) out.push_back(call);
    return out;
  }
  // The switch lasts to the end of the function, so LoadString reads the id from WFGUIDLL.DLL's
  // resources and not from the test program's.
  static CString string(UINT id) {
    wf::fw::ResourceHandleSwitch resources(wf::loadModule("WFGUIDLL.DLL"));
    CString text;
    text.LoadString(id);
    return text;
  }
};

TEST_F(OpPanelPageTest, EachButtonSendsItsCodeAndChangesNothingOnThePage) {
  CWFPrinterIcon* icon = makeIcon(51, {});
  CPrtOOpPanel* page = open(icon);
  ASSERT_NE(page, nullptr);
  CRect before;
  page->GetDlgItem(1037)->GetWindowRect(&before);
  // One click queues exactly one PressROPButtons() worker, and that worker sends code 2 for button
  // 1037.
  click(page, 1037);
  const auto work = runWork();
  ASSERT_EQ(work.size(), 1u);
  EXPECT_NE(work[0].first.find("PressROPButtons()"), std::string::npos);
  EXPECT_EQ(calls(icon, "bidiROPPushButton"), (std::vector<std::string>{"bidiROPPushButton 2"}));
  CRect after;
  page->GetDlgItem(1037)->GetWindowRect(&after);
  EXPECT_EQ(after, before);

  // Ids 1036 to 1043 send 1, 2, 4 and so on up to 128, one bit per button in id order. The list
  // therefore starts with the first click's 2, and 1037's 2 appears again.
  for (int id = 1036; id <= 1043; ++id) click(page, id);
  runWork();
  EXPECT_EQ(
      calls(icon, "bidiROPPushButton"),
      (std::vector<std::string>{"bidiROPPushButton 2", "bidiROPPushButton 1", "bidiROPPushButton 2",
                                "bidiROPPushButton 4", "bidiROPPushButton 8", "bidiROPPushButton 16",
                                "bidiROPPushButton 32", "bidiROPPushButton 64", "bidiROPPushButton 128"}));
}

TEST_F(OpPanelPageTest, ButtonsArePlacedWhereThePanelPictureHasThem) {
  CPrtOOpPanel* page = open(makeIcon(52, {}));
  ASSERT_NE(page, nullptr);
  const struct {
    int id, x, y;
  } places[] = {{1037, 318, 28},  {1038, 318, 56}, {1039, 318, 84},
                {1040, 318, 112}, {1042, 45, 173}, {1041, 325, 173}};
  for (const auto& p : places) {
    CRect rect;
    page->GetDlgItem(p.id)->GetWindowRect(&rect);
    CPoint corner(rect.left, rect.top);
    // The window rect is in screen coordinates; converting the corner makes the expected values
    // offsets within the page.
    page->ScreenToClient(&corner);
    EXPECT_EQ(corner.x, p.x) << p.id;
    EXPECT_EQ(corner.y, p.y) << p.id;
  }
}

// The picture and the template the generic page shares with the families':
// every panel button on the picture, clear of the others and of the label
// strip; the lock and the Quick Setup buttons below the picture.
TEST_F(OpPanelPageTest, EveryPanelButtonLiesOnThePictureAndNothingCrossesItsBorder) {
  CWFPrinterIcon* icon = makeIcon(53, {});
  CPrtOOpPanel* page = open(icon);
  ASSERT_NE(page, nullptr);
  wf::fw::ResourceHandleSwitch resources(wf::loadModule("WFGUIDLL.DLL"));
  const LoadedBitmap picture(2000);
  ASSERT_TRUE(picture.ok);
  // Fields: the whole bitmap as the picture, the eight panel button ids that must lie on it, the
  // lock, save and restore ids that lie below it, and the label strip the buttons must keep clear
  // of. An empty fault list is the pass.
  const PanelLayout layout{CRect(0, 0, picture.size.cx, picture.size.cy),
                           {1036, 1037, 1038, 1039, 1040, 1041, 1042, 1043},
                           {1035, 1033, 1034},
                           {CRect(46, 147, 371, 166)}};
  EXPECT_EQ(panelLayoutFaults(*page, layout), std::vector<std::string>{});
}

TEST_F(OpPanelPageTest, APressForAPrinterDeletedMeanwhileSendsNothing) {
  CWFPrinterIcon* icon = makeIcon(53, {});
  CPrtOOpPanel* page = open(icon);
  ASSERT_NE(page, nullptr);
  // Button 1036 and the lock box 1035 each queue a worker, and both are still queued when the icon
  // is deleted.
  click(page, 1036);
  click(page, 1035);
  auto* object = printer(icon);
  ASSERT_TRUE(list_.DeletePrinterIcon(icon));
  pump();
  runWork();  // both workers end quietly; ASan reports a block left behind
  for (const auto& call : object->calls()) {
    EXPECT_EQ(call.rfind("bidiROPPushButton", 0), std::string::npos) << call;
    EXPECT_EQ(call.rfind("bidiROPSetLock", 0), std::string::npos) << call;
  }
}

TEST_F(OpPanelPageTest, TheLockStaysTickedOrSpringsBackWhenRefused) {
  CWFPrinterIcon* icon = makeIcon(54, {});
  // With the printer's lock at 0, the box opens unticked.
  printer(icon)->panelLock = 0;
  CPrtOOpPanel* page = open(icon);
  ASSERT_NE(page, nullptr);
  auto* box = static_cast<CButton*>(page->GetDlgItem(1035));
  EXPECT_EQ(box->GetCheck(), 0);

  // The box is ticked before the click, the state a user's click would leave, so the click asks
  // for lock 1.
  box->SetCheck(1);
  click(page, 1035);
  EXPECT_TRUE(icon->GetOpPanelLock());  // at once, before the worker
  runWork();
  pump();
  EXPECT_EQ(calls(icon, "bidiROPSetLock"), (std::vector<std::string>{"bidiROPSetLock 1"}));
  EXPECT_EQ(printer(icon)->panelLock, 1);
  EXPECT_EQ(box->GetCheck(), 1);

  // Refused: after the worker's WM_WF_OPPANEL the box shows the printer's state again.
  printer(icon)->lockRc = 0x004D;
  box->SetCheck(0);
  click(page, 1035);
  runWork();
  pump();
  EXPECT_EQ(printer(icon)->panelLock, 1);
  EXPECT_TRUE(icon->GetOpPanelLock());
  EXPECT_EQ(box->GetCheck(), 1);
}

TEST_F(OpPanelPageTest, SaveAsksForAFileToWriteAndCancelEndsIt) {
  CWFPrinterIcon* icon = makeIcon(55, {});
  CPrtOOpPanel* page = open(icon);
  ASSERT_NE(page, nullptr);
  // Nothing is written after the Cancel, so no worker is left queued.
  const auto request = saveCancelled(shell_, page, 1033);
  EXPECT_EQ(request.fileName, "");
  EXPECT_EQ(request.title, string(43).str());
  EXPECT_EQ(request.filter, string(44).str());
  EXPECT_EQ(request.owner, page->GetSafeHwnd());
  EXPECT_TRUE(app_.ThreadMgrQIsEmpty());
}

TEST_F(OpPanelPageTest, RestoreRefusesAWrongFileAndOffersTheDialogAgain) {
  CWFPrinterIcon* icon = makeIcon(56, {});
  CPrtOOpPanel* page = open(icon);
  ASSERT_NE(page, nullptr);

  // Cancel in the first box: no file dialog.
  shell_.messageBox.script(IDCANCEL);
  click(page, 1034);
  EXPECT_TRUE(shell_.fileDialog.calls().empty());
  ASSERT_EQ(shell_.messageBox.calls().size(), 1u);
  EXPECT_EQ(shell_.messageBox.calls()[0].text, string(82).str());
  EXPECT_EQ(shell_.messageBox.calls()[0].caption, string(43).str());

  // A wrong header, then a path that cannot be opened (a '%' in it), then Cancel.
  const auto dir = wf::testing::testRuntimeDir();  // this case's own, owner-only
  const std::string wrong = (dir / "wf-oppanel-wrong.psf").string();
  std::ofstream(wrong) << "not settings";
  const std::string missing = (dir / "wf-100%s-missing.psf").string();
  // A nonzero verifyRc makes the check of the wrong file fail. Only that file, which can be
  // opened, reaches verifyQuickSetupFile, hence the single call.
  printer(icon)->verifyRc = 2;
  const auto boxes = restoreRefusedFiles(shell_, page, 1034, wrong, missing);
  ASSERT_EQ(boxes.size(), 4u);
  CString refused;
  // String 47 is the format and the path its argument.
  refused.Format(string(47).str().c_str(), wrong.c_str());
  EXPECT_EQ(boxes[2].text, refused.str());
  EXPECT_EQ(boxes[2].caption, string(43).str());
  EXPECT_NE(boxes[3].text.find(missing), std::string::npos);  // the '%' is shown, not read as a format
  EXPECT_EQ(calls(icon, "verifyQuickSetupFile").size(), 1u);
  EXPECT_TRUE(app_.ThreadMgrQIsEmpty());
  std::filesystem::remove(wrong);
}

TEST_F(OpPanelPageTest, RestoreRefusesAFifoAndADirectoryUnread) {
  CWFPrinterIcon* icon = makeIcon(57, {});
  CPrtOOpPanel* page = open(icon);
  ASSERT_NE(page, nullptr);
  const auto fifo = wf::testing::testRuntimeDir() / "fifo.psf",
             dir = wf::testing::testRuntimeDir() / "dir.psf";
  wf::testing::makeHostile(wf::testing::Hostile::fifo, fifo);
  wf::testing::makeHostile(wf::testing::Hostile::directory, dir);
  // Without a writer the FIFO would hold the page in its open.
  const auto boxes = restoreRefusedFiles(shell_, page, 1034, fifo.string(), dir.string());
  // Neither path reaches verifyQuickSetupFile; both are refused before any read.
  ASSERT_EQ(boxes.size(), 3u);  // the question, then one refusal each
  EXPECT_NE(boxes[1].text.find(fifo.string()), std::string::npos);
  EXPECT_NE(boxes[2].text.find(dir.string()), std::string::npos);
  EXPECT_TRUE(calls(icon, "verifyQuickSetupFile").empty());
}

TEST_F(OpPanelPageTest, QuickSetupDoneDeletesTheProgressDialog) {
  CWFPrinterIcon* icon = makeIcon(57, {});
  CPrtOOpPanel* page = open(icon);
  ASSERT_NE(page, nullptr);
  // The dialog is allocated with new and handed over in lParam. WM_WF_QSDONE with it has to free
  // it, and with 0 it has nothing to free; both sends return 0.
  auto* dialog = new CQuickDlg(icon, "settings.psf", 0, TRUE, page);
  EXPECT_EQ(page->SendMessage(WM_WF_QSDONE, 0, reinterpret_cast<LPARAM>(dialog)), 0);
  EXPECT_EQ(page->SendMessage(WM_WF_QSDONE, 0, 0), 0);  // ASan reports the dialog if it stayed
}

}  // namespace
}  // namespace wf::testing
