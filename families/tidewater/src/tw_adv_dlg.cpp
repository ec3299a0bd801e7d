/*
 * Runs the advanced page of a Tidewater printer's notebook: jam recovery, power saver, timeout,
 * six check boxes and a PPDS button, plus one-shot printer actions. kAdvancedSettings tells the
 * base page's workers how each setting is read, sent and reset. The controls' change handlers
 * compare what is shown with the icon's cache and call NoteChange, which feeds Set. Test page,
 * directory, PPDS and factory defaults each run TidewaterAdvFunction on its own thread with an
 * ActionBlock. After factory defaults, that worker re-reads the paper and font page, the
 * presentation page and this page.
 */
#include "tidewater/tw_adv_dlg.h"

#include <cstdlib>
#include <memory>

#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/notebook_messages.h"
#include "common/printer_list.h"
#include "framework/ddx.h"
#include "framework/dialog.h"
#include "framework/property_sheet.h"
#include "prtgui/prt_open_dlg.h"
#include "tidewater/tw_setting_rows.h"
#include "twguidll_ids.h"

namespace tidewater {
namespace {

using LONG = WFPrtObj::LONG;
using Printer = WFTidewaterPrtObj;

// Commands passed to the icon's GetPageNum to find the paper and font page and the presentation
// page in the notebook, whose views factory defaults must re-read.
constexpr UINT kPaperFontCommand = 50167;
constexpr UINT kPresentationCommand = 50168;

// A printer whose code level can't handle PPDS is never asked: the cache records PPDS off and the
// row returns 0 at once.
LONG readPPDS(SettingCall& call) {
  if (!call.ppdsCapable) {
    call.cache.SetPPDS(0);
    return 0;
  }
  return readAs<int, &Printer::bidiROPGetPPDSEnable, &CTwSettings::SetPPDS>(call);
}
// Rows in reading order; every row but PPDS owns a change flag.
enum Row {
  kJamRow,
  kPowerSaverRow,
  kTimeoutRow,
  kPageProtectRow,
  kAutoContinueRow,
  kHonorInitRow,
  kPPDSRow,
  kUsRow,
  kLfAfterCrRow,
  kCrAfterLfRow
};

// Resets match the cache's starting values (jam 2, power saver 15, timeout 0, the rest off).
// Honor-init and PPDS have no reset, so Defaults leave them as cached. PPDS has no send, because
// it changes only through its own button.
constexpr PageSetting kAdvancedSettings[] = {
    {readAs<int, &Printer::bidiROPGetJamRecovery, &CTwSettings::SetJamRecovery>,
     sendFrom<&Printer::bidiROPSetJamRecovery, &CTwSettings::GetJamRecovery>,
     resetTo<&CTwSettings::SetJamRecovery, 2>, nullptr},
    {readAs<unsigned, &Printer::bidiROPGetPowerSaver, &CTwSettings::SetPowerSaver>,
     sendFrom<&Printer::bidiROPSetPowerSaver, &CTwSettings::GetPowerSaver>,
     resetTo<&CTwSettings::SetPowerSaver, 15u>, nullptr},
    {readAs<unsigned, &Printer::bidiROPGetPrintTimeout, &CTwSettings::SetTimeout>,
     sendFrom<&Printer::bidiROPSetPrintTimeout, &CTwSettings::GetTimeout>,
     resetTo<&CTwSettings::SetTimeout, 0u>, nullptr},
    {readAs<int, &Printer::bidiROPGetPageProtect, &CTwSettings::SetPageProtect>,
     sendFrom<&Printer::bidiROPSetPageProtect, &CTwSettings::GetPageProtect>,
     resetTo<&CTwSettings::SetPageProtect, 0>, nullptr},
    {readAs<int, &Printer::bidiROPGetAutoContinue, &CTwSettings::SetAutoContinue>,
     sendFrom<&Printer::bidiROPSetAutoContinue, &CTwSettings::GetAutoContinue>,
     resetTo<&CTwSettings::SetAutoContinue, 0>, nullptr},
    {readAs<int, &Printer::bidiROPGetHonorInit, &CTwSettings::SetHonorInit>,
     sendFrom<&Printer::bidiROPSetHonorInit, &CTwSettings::GetHonorInit>, nullptr, nullptr},
    {readPPDS, nullptr, nullptr, nullptr},
    // Unanswered, the printer is taken for a US one.
    {readUS, sendUS, nullptr, resetTo<&CTwSettings::SetUS, 1>},
    {readAs<int, &Printer::bidiROPGetLFafterCR, &CTwSettings::SetLFafterCR>,
     sendFrom<&Printer::bidiROPSetLFafterCR, &CTwSettings::GetLFafterCR>,
     resetTo<&CTwSettings::SetLFafterCR, 0>, nullptr},
    {readAs<int, &Printer::bidiROPGetCRafterLF, &CTwSettings::SetCRafterLF>,
     sendFrom<&Printer::bidiROPSetCRafterLF, &CTwSettings::GetCRafterLF>,
     resetTo<&CTwSettings::SetCRafterLF, 0>, nullptr},
};

// Pairs of control id and help id, ended by a 0,0 pair; the group boxes and the status line map to
// 0.
const DWORD kHelpIDs[] = {twguidll::IDC_JAM_LIST,
                          10101,
                          twguidll::IDC_JAM_LABEL,
                          10101,
                          twguidll::IDC_POWER_SAVER_LABEL,
                          10102,
                          twguidll::IDC_POWER_SAVER_EDIT,
                          10102,
                          twguidll::IDC_TIMEOUT_LABEL,
                          10103,
                          twguidll::IDC_TIMEOUT_EDIT,
                          10103,
                          twguidll::IDC_PAGE_PROTECT,
                          10104,
                          twguidll::IDC_AUTO_CONTINUE,
                          10105,
                          twguidll::IDC_HONOR_INIT,
                          10106,
                          twguidll::IDC_US_DEFAULTS,
                          10107,
                          twguidll::IDC_LF_AFTER_CR,
                          10108,
                          twguidll::IDC_CR_AFTER_LF,
                          10109,
                          twguidll::IDC_TEST_PAGE,
                          10110,
                          twguidll::IDC_FLASH_DIR,
                          10111,
                          twguidll::IDC_FACTORY_DEFAULTS,
                          10112,
                          twguidll::IDC_PPDS,
                          10113,
                          twguidll::IDC_ADVANCED_SET,
                          10406,
                          twguidll::IDC_ADVANCED_DEFAULTS,
                          10407,
                          twguidll::IDC_OPTIONS_GROUP,
                          0,
                          twguidll::IDC_PRINTER_GROUP,
                          0,
                          twguidll::IDC_ADVANCED_STATUS,
                          0,
                          0,
                          0};

// The check boxes and their rows.
struct CheckRow {
  int id;
  Row row;
};
// The order must match the checks[] pointer array in DoDataExchange, which is filled position by
// position from this table.
constexpr CheckRow kChecks[] = {
    {twguidll::IDC_PAGE_PROTECT, kPageProtectRow}, {twguidll::IDC_AUTO_CONTINUE, kAutoContinueRow},
    {twguidll::IDC_HONOR_INIT, kHonorInitRow},     {twguidll::IDC_US_DEFAULTS, kUsRow},
    {twguidll::IDC_LF_AFTER_CR, kLfAfterCrRow},    {twguidll::IDC_CR_AFTER_LF, kCrAfterLfRow}};

// The cached value a check box shows.
int cachedCheck(const CTwSettings& cache, int id) {
  switch (id) {
    case twguidll::IDC_PAGE_PROTECT:
      return cache.GetPageProtect();
    case twguidll::IDC_AUTO_CONTINUE:
      return cache.GetAutoContinue();
    case twguidll::IDC_HONOR_INIT:
      return cache.GetHonorInit();
    case twguidll::IDC_US_DEFAULTS:
      return cache.IsUS();
    case twguidll::IDC_LF_AFTER_CR:
      return cache.GetLFafterCR();
    case twguidll::IDC_CR_AFTER_LF:
      return cache.GetCRafterLF();
  }
  return 0;
}

}  // namespace

const PageTable kAdvancedTable{kAdvancedSettings, twguidll::IDS_ADVANCED_SET_FAILED};

// Takes ownership of the block, so it is freed on every return. The icon is found by handle under
// its lock; a vanished icon or a printer object of another family does nothing.
UINT TidewaterAdvFunction(void* parameter) {
  std::unique_ptr<ActionBlock> block(static_cast<ActionBlock*>(parameter));
  if (!block) return 0;
  WFAppServices* app = WFGetApp();
  CWFPrinterList* list = app ? app->GetPrinterList() : nullptr;
  wf::IconLock icon(list ? list->FindPrinterIcon(block->printer) : nullptr, wf::kAdoptIconLock);
  if (!icon) return 0;
  wf::BorrowedPrinter object(icon.get());
  if (auto* printer = dynamic_cast<WFTidewaterPrtObj*>(object.get())) {
    LONG rc = 0;
    switch (block->action) {
      case AdvancedAction::TestPage:
        rc = printer->bidiROPPrintTestPage();
        break;
      case AdvancedAction::PrintDirectory:
        rc = printer->bidiROPPrintDirectory();
        break;
      case AdvancedAction::FactoryDefaults:
        rc = printer->bidiROPSetFactoryDefaults();
        break;
      case AdvancedAction::PPDS:
        rc = printer->bidiROPSetPPDSEnable(block->ppds);
        break;
    }
    icon->BCEReturnCheck(rc);
    // Factory defaults change the printer's settings behind the pages. Each page that had a window
    // when the action started gets a fresh query run on this thread. Each query is counted as
    // pending and gets a block of its own, which QuerySettings frees.
    if (block->action == AdvancedAction::FactoryDefaults) {
      auto* host = dynamic_cast<CTwSettingsHost*>(icon.get());
      for (const PageRefresh& page : block->refresh) {
        // Entries for pages not yet created stay empty and are skipped.
        if (!page.window || !page.table) continue;
        if (host) host->AddPendingQuery();
        QuerySettings(new SettingsBlock{block->printer, page.window, page.table, 0});
      }
    }
  }
  return 0;
}

}  // namespace tidewater

using tidewater::ActionBlock;
using tidewater::AdvancedAction;
using tidewater::cachedCheck;
using tidewater::CheckRow;
using tidewater::kAdvancedTable;
using tidewater::kChecks;
using tidewater::kHelpIDs;
using tidewater::kJamRow;
using tidewater::kPaperFontCommand;
using tidewater::kPowerSaverRow;
using tidewater::kPresentationCommand;
using tidewater::kTimeoutRow;
using tidewater::TidewaterAdvFunction;

BEGIN_MESSAGE_MAP(CTwAdvDlg, CTwSettingsPage)
ON_BN_CLICKED(twguidll::IDC_TEST_PAGE, OnTidewaterTestPage)
ON_BN_CLICKED(twguidll::IDC_PPDS, OnEnablePPDS)
ON_BN_CLICKED(twguidll::IDC_ADVANCED_DEFAULTS, OnAdvDefaults)
ON_BN_CLICKED(twguidll::IDC_ADVANCED_SET, OnAdvSet)
ON_BN_CLICKED(twguidll::IDC_FACTORY_DEFAULTS, OnFactoryDefaults)
ON_BN_CLICKED(twguidll::IDC_FLASH_DIR, OnFlashDir)
ON_BN_CLICKED(twguidll::IDC_AUTO_CONTINUE, OnChangeAutoContinue)
ON_BN_CLICKED(twguidll::IDC_CR_AFTER_LF, OnChangeCrAfterLf)
ON_BN_CLICKED(twguidll::IDC_HONOR_INIT, OnChangeHonorInit)
ON_BN_CLICKED(twguidll::IDC_LF_AFTER_CR, OnChangeLfAfterCr)
ON_BN_CLICKED(twguidll::IDC_PAGE_PROTECT, OnChangePageProtect)
ON_BN_CLICKED(twguidll::IDC_US_DEFAULTS, OnChangeUsDefaults)
ON_EN_CHANGE(twguidll::IDC_POWER_SAVER_EDIT, OnChangeEditPowerSaver)
ON_EN_CHANGE(twguidll::IDC_TIMEOUT_EDIT, OnChangeEditTimeout)
ON_CBN_SELCHANGE(twguidll::IDC_JAM_LIST, OnSelchangeJamRecovery)
END_MESSAGE_MAP()

CTwAdvDlg::CTwAdvDlg(CWFPrinterIcon* icon)
    : CTwSettingsPage(
          twguidll::IDD_ADVANCED, icon, kAdvancedTable,
          {"UpdateAdvanced() from CTwAdvDlg::OnInitDialog()", "SetAdvanced() from CTwAdvDlg::OnAdvSet()",
           "DefaultsAdvanced() from CTwAdvDlg::OnAdvDefaults()"}) {}

const DWORD* CTwAdvDlg::GetHelpIDs() {
  return kHelpIDs;
}

BOOL CTwAdvDlg::OnInitDialog() {
  // The base runs first so the controls exist before the spins are attached. Spin ranges equal the
  // DDV limits and the setters' ranges (power saver 0 to 120, timeout 0 to 255).
  CTwSettingsPage::OnInitDialog();
  CreateSpin(m_powerSaverSpin, twguidll::IDC_POWER_SAVER_EDIT, 0, 120,
             m_pSettings ? static_cast<int>(m_pSettings->GetPowerSaver()) : 0);
  CreateSpin(m_timeoutSpin, twguidll::IDC_TIMEOUT_EDIT, 0, 255,
             m_pSettings ? static_cast<int>(m_pSettings->GetTimeout()) : 0);
  // Entry 0 stands for jam recovery 2 and entry 1 for 1, the mapping StoreControls and
  // OnSelchangeJamRecovery also use.
  m_jamList.ResetContent();
  m_jamList.AddString(FamilyString(twguidll::IDS_JAM_ON));
  m_jamList.AddString(FamilyString(twguidll::IDS_JAM_OFF));
  m_jamList.SetCurSel(0);
  // Without flash memory there is no directory to print.
  if (m_pIcon && m_pIcon->GetFlashSize() == 0) GetDlgItem(twguidll::IDC_FLASH_DIR)->EnableWindow(FALSE);
  // Discards any change flags noted while the controls were being filled, so Set starts disabled.
  m_changes = 0;
  return TRUE;
}

void CTwAdvDlg::DoDataExchange(CDataExchange* dx) {
  CWFPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, twguidll::IDC_ADVANCED_SET, m_setButton);
  DDX_Control(dx, twguidll::IDC_JAM_LIST, m_jamList);
  DDX_Control(dx, twguidll::IDC_PPDS, m_ppdsButton);
  // When loading, the members are first refreshed from the cache so the DDX calls below show
  // cached values. The jam list and PPDS button aren't DDX-bound, so they are set directly here.
  // When saving, DDX reads the controls and DDV rejects out-of-range edits before anything is
  // stored.
  if (!dx->m_bSaveAndValidate && m_pSettings) {
    m_powerSaver = m_pSettings->GetPowerSaver();
    m_timeout = m_pSettings->GetTimeout();
    int* checks[] = {&m_pageProtect, &m_autoContinue, &m_honorInit,
                     &m_usDefaults,  &m_lfAfterCr,    &m_crAfterLf};
    for (std::size_t i = 0; i < std::size(kChecks); ++i)
      *checks[i] = cachedCheck(*m_pSettings, kChecks[i].id);
    if (m_powerSaverSpin.GetSafeHwnd()) m_powerSaverSpin.SetPos(static_cast<int>(m_powerSaver));
    if (m_timeoutSpin.GetSafeHwnd()) m_timeoutSpin.SetPos(static_cast<int>(m_timeout));
    ShowPPDSText();
    // The button stays disabled when the printer's code level can't handle PPDS.
    m_ppdsButton.EnableWindow(m_pSettings->GetPPDSCapable());
    m_jamList.SetCurSel(m_pSettings->GetJamRecovery() == 2 ? 0 : 1);
  }
  DDX_Text(dx, twguidll::IDC_POWER_SAVER_EDIT, m_powerSaver);
  DDV_MinMaxUInt(dx, m_powerSaver, 0, 120);
  DDX_Text(dx, twguidll::IDC_TIMEOUT_EDIT, m_timeout);
  DDV_MinMaxUInt(dx, m_timeout, 0, 255);
  DDX_Check(dx, twguidll::IDC_PAGE_PROTECT, m_pageProtect);
  DDX_Check(dx, twguidll::IDC_AUTO_CONTINUE, m_autoContinue);
  DDX_Check(dx, twguidll::IDC_HONOR_INIT, m_honorInit);
  DDX_Check(dx, twguidll::IDC_US_DEFAULTS, m_usDefaults);
  DDX_Check(dx, twguidll::IDC_LF_AFTER_CR, m_lfAfterCr);
  DDX_Check(dx, twguidll::IDC_CR_AFTER_LF, m_crAfterLf);
}

// Runs only after DDX and DDV have filled the members. Selection 0 stores jam recovery 2; any
// other selection stores 1.
void CTwAdvDlg::StoreControls() {
  m_pSettings->SetJamRecovery(m_jamList.GetCurSel() == 0 ? 2 : 1);
  m_pSettings->SetPowerSaver(m_powerSaver);
  m_pSettings->SetTimeout(m_timeout);
  m_pSettings->SetPageProtect(m_pageProtect ? 1 : 0);
  m_pSettings->SetAutoContinue(m_autoContinue ? 1 : 0);
  m_pSettings->SetHonorInit(m_honorInit ? 1 : 0);
  m_pSettings->SetUS(m_usDefaults ? 1 : 0);
  m_pSettings->SetLFafterCR(m_lfAfterCr ? 1 : 0);
  m_pSettings->SetCRafterLF(m_crAfterLf ? 1 : 0);
}

// Does nothing until the button's window exists; the label follows the cached PPDS value, not the
// printer's answer.
void CTwAdvDlg::ShowPPDSText() {
  if (m_pSettings && m_ppdsButton.GetSafeHwnd())
    m_ppdsButton.SetWindowText(
        FamilyString(m_pSettings->GetPPDS() ? twguidll::IDS_PPDS_ON : twguidll::IDS_PPDS_OFF));
}

// ---- changes ----

UINT CTwAdvDlg::EditValue(int id) const {
  // Non-numeric text parses as 0 and leading digits are kept: "30x" reads as 30, "" as 0. A
  // missing control also reads as 0.
  CString text;
  if (CWnd* edit = GetDlgItem(id)) edit->GetWindowText(text);
  return static_cast<UINT>(std::strtoul(text, nullptr, 10));
}

// Compares the box as 0 or 1 with the cached value for every kChecks row with this id. Rechecking
// a box back to the cached state clears the row's flag again.
void CTwAdvDlg::CheckChanged(int id) {
  if (!m_pSettings) return;
  const auto* box = dynamic_cast<CButton*>(GetDlgItem(id));
  if (!box) return;
  for (const CheckRow& check : kChecks)
    if (check.id == id) NoteChange(check.row, (box->GetCheck() ? 1 : 0) != cachedCheck(*m_pSettings, id));
}

void CTwAdvDlg::OnChangeAutoContinue() {
  CheckChanged(twguidll::IDC_AUTO_CONTINUE);
}
void CTwAdvDlg::OnChangeCrAfterLf() {
  CheckChanged(twguidll::IDC_CR_AFTER_LF);
}
void CTwAdvDlg::OnChangeHonorInit() {
  CheckChanged(twguidll::IDC_HONOR_INIT);
}
void CTwAdvDlg::OnChangeLfAfterCr() {
  CheckChanged(twguidll::IDC_LF_AFTER_CR);
}
void CTwAdvDlg::OnChangePageProtect() {
  CheckChanged(twguidll::IDC_PAGE_PROTECT);
}
void CTwAdvDlg::OnChangeUsDefaults() {
  CheckChanged(twguidll::IDC_US_DEFAULTS);
}

void CTwAdvDlg::OnChangeEditPowerSaver() {
  // With cache 15, typing "30" flags the row; typing "15" again clears it.
  if (m_pSettings)
    NoteChange(kPowerSaverRow, EditValue(twguidll::IDC_POWER_SAVER_EDIT) != m_pSettings->GetPowerSaver());
}

void CTwAdvDlg::OnChangeEditTimeout() {
  if (m_pSettings)
    NoteChange(kTimeoutRow, EditValue(twguidll::IDC_TIMEOUT_EDIT) != m_pSettings->GetTimeout());
}

void CTwAdvDlg::OnSelchangeJamRecovery() {
  // With cache 2 (entry 0), choosing entry 1 gives 1, which differs and flags the row.
  if (m_pSettings) NoteChange(kJamRow, (m_jamList.GetCurSel() == 0 ? 2 : 1) != m_pSettings->GetJamRecovery());
}

// ---- buttons ----

void CTwAdvDlg::OnAdvSet() {
  // The base validates through DDX, calls StoreControls, then sends only the rows with flags set.
  SetChanged();
}

void CTwAdvDlg::OnAdvDefaults() {
  // Rows without a reset (honor-init, PPDS, US) keep their cached values while the reset rows are
  // sent.
  SetDefaults();
}

void CTwAdvDlg::StartAction(AdvancedAction action, const char* label) {
  WFAppServices* app = WFGetApp();
  // Without the app or an icon nothing starts, and no block is allocated.
  if (!app || !m_pIcon) return;
  auto* block = new ActionBlock;
  block->action = action;
  block->printer = m_pIcon->GetPrinterHandle();
  // Read after OnEnablePPDS has flipped the cache, so a PPDS action carries the new state.
  block->ppds = m_pSettings ? m_pSettings->GetPPDS() : 0;
  // The refresh slots are 0 for paper and font, 1 for presentation and 2 for this page. A page
  // only gets a slot when it already has a window, because the worker posts to that window.
  if (action == AdvancedAction::FactoryDefaults) {
    auto* notebook = dynamic_cast<CPropertySheet*>(GetParent());
    const UINT commands[] = {kPaperFontCommand, kPresentationCommand};
    // A parent that isn't a property sheet skips the loop, leaving only this page to be re-read.
    for (std::size_t i = 0; i < std::size(commands) && notebook; ++i) {
      const int index = m_pIcon->GetPageNum(commands[i]);
      if (auto* page = dynamic_cast<CTwSettingsPage*>(notebook->GetPage(index)); page && page->GetSafeHwnd())
        block->refresh[i] = {page->GetSafeHwnd(), &page->GetTable()};
    }
    block->refresh[2] = {GetSafeHwnd(), &GetTable()};
  }
  // Each action is one the user pressed a button for.
  app->BeginThread(&TidewaterAdvFunction, block, 0, m_pIcon->BuildDescriptiveString(label), wf::WorkKind::UserAsked);
}

void CTwAdvDlg::OnTidewaterTestPage() {
  StartAction(AdvancedAction::TestPage, "TidewaterAdvFunction() from CTwAdvDlg::OnTidewaterTestPage()");
}

void CTwAdvDlg::OnFlashDir() {
  StartAction(AdvancedAction::PrintDirectory, "TidewaterAdvFunction() from CTwAdvDlg::OnFlashDir()");
}

void CTwAdvDlg::OnEnablePPDS() {
  if (!m_pSettings) return;
  // The page does not wait for the printer: the cache and the text flip now.
  m_pSettings->SetPPDS(m_pSettings->GetPPDS() ? 0 : 1);
  ShowPPDSText();
  StartAction(AdvancedAction::PPDS, "TidewaterAdvFunction() from CTwAdvDlg::OnEnablePPDS()");
}

void CTwAdvDlg::OnFactoryDefaults() {
  INT_PTR answer = IDCANCEL;
  {
    // The confirmation template comes from the icon's resource library. The switch lasts only for
    // this block, so the default resources are back before the action starts. Any answer but OK
    // starts nothing.
    wf::fw::ResourceHandleSwitch resources(m_pIcon ? m_pIcon->GetResourceInstance(0) : HINSTANCE{});
    CDialog confirm(twguidll::IDD_FACTORY_DEFAULTS, this);
    answer = confirm.DoModal();
  }
  if (answer != IDOK) return;
  StartAction(AdvancedAction::FactoryDefaults, "TidewaterAdvFunction() from CTwAdvDlg::OnFactoryDefaults()");
}
