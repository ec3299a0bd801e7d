// The settings sheet and its simple pages: Options, Confirmations, Status
// Notification and Driver Update.
#include "app/cfg_sheet.h"

#include "app/wf_app.h"
#include "app/window_list.h"
#include "broker/corbce.h"
#include "common/browse.h"
#include "common/printer_icon.h"
#include "framework/controls.h"
#include "framework/ddx.h"
#include "framework/shell_calls.h"
#include "wfresdll_ids.h"

namespace {
constexpr const char* kMainHelp = "WRENFLD.HLP";
constexpr const char* kInventoryHelp = "PRT_INV.HLP";
// Matches the six pages the constructor adds; a start page outside 0..kPages-1 falls back to the
// first.
constexpr int kPages = 6;

// The one sheet currently shown; Show reuses it, and only the sheet it points to clears it on
// destruction.
CCfgPs* gOpenSheet = nullptr;

CString loaded(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// Every icon of every window goes back to the printer's own name.
BOOL restoreName(CWFPrinterIcon* icon, void*) {
  // Clearing the name and the user-defined flag lets the icon fall back to the printer's own name.
  icon->SetName(nullptr);
  icon->SetUserDefinedName(FALSE);
  // A null except argument refreshes every view of the printer.
  if (CWFApp* app = WFGetWFApp())
    if (WFWindowListServices* windows = app->GetWindowList())
      windows->UpdatePrinterViews(icon->GetPrinterHandle(), nullptr);
  return 0;
}

}  // namespace

// Control states go into the members before the page is marked modified, so a later Apply uses
// what is on screen.
void CWFCfgPage::OnChanged() {
  UpdateData(TRUE);
  SetModified(TRUE);
}

// ---- Options ----

BEGIN_MESSAGE_MAP(COptionsPage, CWFPropertyPage)
ON_BN_CLICKED(IDC_CFG_ENUMALL, OnChanged)
ON_BN_CLICKED(IDC_CFG_GHOSTS, OnChanged)
ON_BN_CLICKED(IDC_CFG_BIDITRACE, OnChanged)
ON_BN_CLICKED(IDC_CFG_RESTORE, OnRestore)
END_MESSAGE_MAP()

COptionsPage::COptionsPage() : CWFCfgPage(IDD_CFG_OPTIONS, kMainHelp) {
  CWFApp* app = WFGetWFApp();
  // Each setting and its "Was" copy start from the app, FALSE when there is no app; Revert returns
  // to the "Was" copies.
  m_bEnumAll = m_bEnumAllWas = app && app->GetStartupEnumAll();
  m_bGhosts = m_bGhostsWas = app && app->GetUseGhosts();
  m_bBidiTrace = m_bBidiTraceWas = app && app->GetBidiTrace();
}

void COptionsPage::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  DDX_Check(dx, IDC_CFG_ENUMALL, m_bEnumAll);
  DDX_Check(dx, IDC_CFG_GHOSTS, m_bGhosts);
  DDX_Check(dx, IDC_CFG_BIDITRACE, m_bBidiTrace);
}

const DWORD* COptionsPage::GetHelpIDs() {
  // Pairs of control id and help context id, ended by a 0,0 pair; the restore button and its text
  // share context 502, and both group boxes share 9000.
  static const DWORD ids[] = {wfresdll::IDC_CFG_ENUMALL,
                              500,
                              wfresdll::IDC_CFG_GHOSTS,
                              503,
                              wfresdll::IDC_CFG_BIDITRACE,
                              504,
                              wfresdll::IDC_CFG_RESTORE,
                              502,
                              wfresdll::IDC_CFG_RESTORE_TEXT,
                              502,
                              wfresdll::IDC_CFG_ENUM_GROUP,
                              9000,
                              wfresdll::IDC_CFG_NAMES_GROUP,
                              9000,
                              ID_APPLY_NOW,
                              9001,
                              IDHELP,
                              9002,
                              0,
                              0};
  return ids;
}

void COptionsPage::Apply() {
  CWFApp* app = WFGetWFApp();
  if (!app) return;
  app->SetStartupEnumAll(m_bEnumAll);
  app->SetUseGhosts(m_bGhosts);
  // BOOLs are compared as true or false, so 1 and any other nonzero value count as equal and
  // tracing is started or stopped only on a real change.
  if ((m_bBidiTrace != 0) == (app->GetBidiTrace() != 0)) return;
  app->SetBidiTrace(m_bBidiTrace);
  if (m_bBidiTrace)
    BceStartTrace(nullptr, 0);
  else
    BceStopTrace();
}

// Makes the current values the ones Revert returns to; the sheet calls it after Apply Now.
void COptionsPage::Remember() {
  m_bEnumAllWas = m_bEnumAll;
  m_bGhostsWas = m_bGhosts;
  m_bBidiTraceWas = m_bBidiTrace;
}

void COptionsPage::Revert() {
  m_bEnumAll = m_bEnumAllWas;
  m_bGhosts = m_bGhostsWas;
  m_bBidiTrace = m_bBidiTraceWas;
  // Re-applying puts the app back to the values of the last Apply Now, or of opening when there
  // was none.
  Apply();
}

void COptionsPage::OnRestore() {
  // Takes effect at once on every window's icons; neither Apply nor Revert touches the names.
  if (CWFApp* app = WFGetWFApp()) app->TraverseOnThread(&restoreName, nullptr);
}

// ---- Confirmations ----

BEGIN_MESSAGE_MAP(CConfirmPage, CWFPropertyPage)
ON_BN_CLICKED(IDC_CFG_MOVECONF, OnChanged)
ON_BN_CLICKED(IDC_CFG_COPYCONF, OnChanged)
ON_BN_CLICKED(IDC_CFG_DELETECONF, OnChanged)
END_MESSAGE_MAP()

CConfirmPage::CConfirmPage() : CWFCfgPage(IDD_CFG_CONFIRM, kMainHelp) {
  CWFApp* app = WFGetWFApp();
  // Same pattern as the Options page: live value and "Was" copy from the app, FALSE without one.
  m_bMove = m_bMoveWas = app && app->GetMoveConf();
  m_bCopy = m_bCopyWas = app && app->GetCopyConf();
  m_bDelete = m_bDeleteWas = app && app->GetDeleteConf();
}

void CConfirmPage::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  DDX_Check(dx, IDC_CFG_MOVECONF, m_bMove);
  DDX_Check(dx, IDC_CFG_COPYCONF, m_bCopy);
  DDX_Check(dx, IDC_CFG_DELETECONF, m_bDelete);
}

const DWORD* CConfirmPage::GetHelpIDs() {
  static const DWORD ids[] = {wfresdll::IDC_CFG_MOVECONF,
                              200,
                              wfresdll::IDC_CFG_COPYCONF,
                              201,
                              wfresdll::IDC_CFG_DELETECONF,
                              202,
                              wfresdll::IDC_CFG_CONFIRM_GROUP,
                              9000,
                              ID_APPLY_NOW,
                              9001,
                              IDHELP,
                              9002,
                              0,
                              0};
  return ids;
}

void CConfirmPage::Apply() {
  CWFApp* app = WFGetWFApp();
  if (!app) return;
  app->SetMoveConf(m_bMove);
  app->SetCopyConf(m_bCopy);
  app->SetDeleteConf(m_bDelete);
}

void CConfirmPage::Remember() {
  m_bMoveWas = m_bMove;
  m_bCopyWas = m_bCopy;
  m_bDeleteWas = m_bDelete;
}

void CConfirmPage::Revert() {
  m_bMove = m_bMoveWas;
  m_bCopy = m_bCopyWas;
  m_bDelete = m_bDeleteWas;
  Apply();
}

// ---- Status Notification ----

BEGIN_MESSAGE_MAP(CStatusNotifyPage, CWFPropertyPage)
ON_BN_CLICKED(IDC_CFG_TOPMOST, OnChanged)
ON_BN_CLICKED(IDC_CFG_FOCUS, OnChanged)
ON_BN_CLICKED(IDC_CFG_FLASH, OnChanged)
ON_BN_CLICKED(IDC_CFG_MINSOUNDS, OnChanged)
END_MESSAGE_MAP()

CStatusNotifyPage::CStatusNotifyPage() : CWFCfgPage(IDD_CFG_STATUS, kMainHelp) {
  CWFApp* app = WFGetWFApp();
  m_bTopmost = m_bTopmostWas = app && app->GetWFTopmost();
  m_bFocus = m_bFocusWas = app && app->GetFocusOnAlert();
  m_bFlash = m_bFlashWas = app && app->GetFlashIcon();
  m_bMinSounds = m_bMinSoundsWas = app && app->GetMinSounds();
}

void CStatusNotifyPage::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  DDX_Check(dx, IDC_CFG_TOPMOST, m_bTopmost);
  DDX_Check(dx, IDC_CFG_FOCUS, m_bFocus);
  DDX_Check(dx, IDC_CFG_FLASH, m_bFlash);
  DDX_Check(dx, IDC_CFG_MINSOUNDS, m_bMinSounds);
}

const DWORD* CStatusNotifyPage::GetHelpIDs() {
  static const DWORD ids[] = {wfresdll::IDC_CFG_TOPMOST,
                              900,
                              wfresdll::IDC_CFG_FOCUS,
                              901,
                              wfresdll::IDC_CFG_FLASH,
                              902,
                              wfresdll::IDC_CFG_MINSOUNDS,
                              903,
                              wfresdll::IDC_CFG_STATUS_GROUP,
                              9000,
                              ID_APPLY_NOW,
                              9001,
                              IDHELP,
                              9002,
                              0,
                              0};
  return ids;
}

void CStatusNotifyPage::Apply() {
  CWFApp* app = WFGetWFApp();
  if (!app) return;
  app->SetWFTopmost(m_bTopmost);
  app->SetFlashIcon(m_bFlash);
  app->SetFocusOnAlert(m_bFocus);
  app->SetMinSounds(m_bMinSounds);
}

void CStatusNotifyPage::Remember() {
  m_bTopmostWas = m_bTopmost;
  m_bFocusWas = m_bFocus;
  m_bFlashWas = m_bFlash;
  m_bMinSoundsWas = m_bMinSounds;
}

void CStatusNotifyPage::Revert() {
  m_bTopmost = m_bTopmostWas;
  m_bFocus = m_bFocusWas;
  m_bFlash = m_bFlashWas;
  m_bMinSounds = m_bMinSoundsWas;
  Apply();
}

// ---- Driver Update ----

BEGIN_MESSAGE_MAP(CDriverUpdatePage, CWFPropertyPage)
ON_BN_CLICKED(IDC_DU_AUTO, OnChanged)
ON_BN_CLICKED(IDC_DU_BROWSE, OnBrowse)
ON_BN_CLICKED(IDC_DU_RESET, OnReset)
ON_BN_CLICKED(IDC_DU_START, OnStart)
END_MESSAGE_MAP()

CDriverUpdatePage::CDriverUpdatePage() : CWFCfgPage(IDD_CFG_DRIVER, kInventoryHelp) {
  CWFApp* app = WFGetWFApp();
  // Without an app the members keep their initial values.
  if (!app) return;
  m_bAuto = m_bAutoWas = app->GetDriverUpdateAuto();
  m_strPath = m_strPathWas = app->GetDriverUpdatePath();
  // With no saved path the default is the install server directory plus "\CINSTALL.EXE", so "X"
  // gives "X\CINSTALL.EXE"; it becomes the "Was" value as well, so Reset returns to it.
  if (m_strPath.IsEmpty()) {
    const CString server = app->GetInstallServerDirectory();
    if (!server.IsEmpty()) m_strPath = m_strPathWas = server + "\\CINSTALL.EXE";
  }
}

void CDriverUpdatePage::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  // Only when filling controls: Auto and Start are enabled just when a path is held, judged from
  // the member before DDX_Text shows it.
  if (!dx->m_bSaveAndValidate) {
    const BOOL havePath = !m_strPath.IsEmpty();
    if (CWnd* control = GetDlgItem(IDC_DU_AUTO)) control->EnableWindow(havePath);
    if (CWnd* control = GetDlgItem(IDC_DU_START)) control->EnableWindow(havePath);
  }
  DDX_Check(dx, IDC_DU_AUTO, m_bAuto);
  DDX_Text(dx, IDC_DU_PATH, m_strPath);
}

const DWORD* CDriverUpdatePage::GetHelpIDs() {
  static const DWORD ids[] = {wfresdll::IDC_DU_AUTO,
                              2331,
                              wfresdll::IDC_DU_PATH,
                              2332,
                              wfresdll::IDC_DU_BROWSE,
                              2333,
                              wfresdll::IDC_DU_RESET,
                              2334,
                              wfresdll::IDC_DU_START,
                              2335,
                              ID_APPLY_NOW,
                              9001,
                              IDHELP,
                              9002,
                              0,
                              0};
  return ids;
}

void CDriverUpdatePage::OnBrowse() {
  const CString filter = loaded(wfresdll::IDS_DRIVER_FILTER);
  CWFBrowse browse(TRUE, "exe", "*.exe", OFN_HIDEREADONLY, filter, kBrowseHelpId, this);
  browse.SetTitle(loaded(wfresdll::IDS_DRIVER_TITLE));
  // A cancelled browse keeps the old path; UpdateData(FALSE) still re-runs the enable rule above.
  if (browse.DoModal() == IDOK) m_strPath = browse.GetPathName();
  UpdateData(FALSE);
}

void CDriverUpdatePage::OnReset() {
  // Goes back to the last remembered path, not to whatever is stored in the app.
  m_strPath = m_strPathWas;
  UpdateData(FALSE);
}

void CDriverUpdatePage::OnStart() {
  CWFApp* app = WFGetWFApp();
  if (!app) return;
  // Reads the edit box first so a path typed but not yet applied is the one run.
  UpdateData(TRUE);
  app->FreeToolKitDLL();
  app->RunExecutable(m_strPath, wfresdll::IDS_RUN_ARGUMENTS, wfresdll::IDS_RUN_FAILED_CAPTION,
                     wfresdll::IDS_RUN_FAILED_TEXT, this);
}

void CDriverUpdatePage::Apply() {
  CWFApp* app = WFGetWFApp();
  if (!app) return;
  app->SetDriverUpdateAuto(m_bAuto);
  app->SetDriverUpdatePath(m_strPath);
}

void CDriverUpdatePage::Remember() {
  m_bAutoWas = m_bAuto;
  m_strPathWas = m_strPath;
}

void CDriverUpdatePage::Revert() {
  m_bAuto = m_bAutoWas;
  m_strPath = m_strPathWas;
  Apply();
}

// ---- the sheet ----

BEGIN_MESSAGE_MAP(CCfgPs, CPropertySheet)
ON_COMMAND(ID_APPLY_NOW, OnApplyNow)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
ON_MESSAGE(WM_HELP, OnHelp)
ON_MESSAGE(WM_CONTEXTMENU, OnHelpContextMenu)
END_MESSAGE_MAP()

CCfgPs::CCfgPs(CWnd* parent, UINT startPage)
    : CPropertySheet(wfresdll::IDS_SETTINGS_CAPTION, parent,
                     startPage < static_cast<UINT>(kPages) ? startPage : 0) {
  // Tab order.
  AddPage(&m_optionsPage);
  AddPage(&m_confirmPage);
  AddPage(&m_statusPage);
  AddPage(&m_soundPage);
  AddPage(&m_jobStatsPage);
  AddPage(&m_driverPage);
}

CCfgPs::~CCfgPs() {
  if (gOpenSheet == this) gOpenSheet = nullptr;
  // The pages are members: they leave the sheet before they go.
  if (GetSafeHwnd()) DestroyWindow();
  while (GetPageCount() > 0) RemovePage(0);
}

CCfgPs* CCfgPs::Open() {
  return gOpenSheet;
}

void CCfgPs::Show(CWnd* parent, int startPage) {
  // Bad start pages become 0 here as in the constructor.
  if (startPage < 0 || startPage >= kPages) startPage = 0;
  // A second request only turns the open sheet to the asked page and brings it forward; no new
  // sheet is made.
  if (CCfgPs* sheet = gOpenSheet) {
    sheet->SetActivePage(startPage);
    if (sheet->GetSafeHwnd()) sheet->BringWindowToTop();
    return;
  }
  // The sheet lives for the whole modal loop; its destructor clears gOpenSheet when the unique_ptr
  // ends.
  auto sheet = std::make_unique<CCfgPs>(parent, static_cast<UINT>(startPage));
  gOpenSheet = sheet.get();
  sheet->DoModal();
}

std::array<CWFCfgPage*, 6> CCfgPs::membersInOrder() {
  // Apply, Remember and Revert run in this order, which is not the tab order.
  return {&m_statusPage, &m_soundPage, &m_confirmPage, &m_jobStatsPage, &m_optionsPage, &m_driverPage};
}

void CCfgPs::OnApplyNow() {
  // When leaveActivePage fails nothing is applied and the sheet stays open.
  if (!leaveActivePage()) return;
  for (CWFCfgPage* page : membersInOrder())
    if (page->GetSafeHwnd()) page->Apply();
  for (CWFCfgPage* page : membersInOrder())
    if (page->GetSafeHwnd()) page->Remember();
  // Every page is unmarked, including those without a window.
  for (CWFCfgPage* page : membersInOrder()) page->SetModified(FALSE);
}

void CCfgPs::OnOK() {
  // OK applies without Remember because the sheet ends here.
  if (!leaveActivePage()) return;
  for (CWFCfgPage* page : membersInOrder())
    if (page->GetSafeHwnd()) page->Apply();
  EndDialog(IDOK);
}

void CCfgPs::OnCancel() {
  // Cancel re-applies each created page's "Was" values, so anything stored by Apply Now stays.
  for (CWFCfgPage* page : membersInOrder())
    if (page->GetSafeHwnd()) page->Revert();
  EndDialog(IDCANCEL);
}

LRESULT CCfgPs::OnHelp(WPARAM wParam, LPARAM lParam) {
  CPropertyPage* page = GetActivePage();
  // Help requests go to the active page; 0 when it has no window.
  return page && page->GetSafeHwnd() ? page->SendMessage(WM_HELP, wParam, lParam) : 0;
}

LRESULT CCfgPs::OnHelpContextMenu(WPARAM wParam, LPARAM lParam) {
  CPropertyPage* page = GetActivePage();
  return page && page->GetSafeHwnd() ? page->SendMessage(WM_CONTEXTMENU, wParam, lParam) : 0;
}
