/*
 * Implements the Tidewater printer icon on top of the Meridian family icon. It adds the family's
 * two intervention alerts, the status, operator-panel and statistics pages, three admin-only
 * settings pages, and a copy of the operator panel's lights. Panel text arrives through
 * SetOpPanelText and UpdateOpPanelText, which copy the lights into m_lights under the printer's
 * "OpPanelData" mutex; GetROPData reads them back under the same mutex with a bounded wait. The
 * per-alert enable flags in m_familyAlerts are saved into and restored from the stored binary
 * record, and FilterAlerts consults them. ProcessUIRAlerts and ShowHelpforError handle the two
 * family alert ids and pass anything else to the Meridian base.
 */
#include "tidewater/tw_icon.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/alert_dlg_list.h"
#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/wait_guards.h"
#include "common/wait_objects.h"
#include "framework/menu.h"
#include "framework/property_sheet.h"
#include "framework/shell_services.h"
#include "platform/clock.h"
#include "prtgui/prt_pages.h"
#include "tidewater/tw_adv_dlg.h"
#include "tidewater/tw_op_panel.h"
#include "tidewater/tw_paper_font_dlg.h"
#include "tidewater/tw_present_dlg.h"
#include "tidewater/tw_status.h"
#include "twguidll_ids.h"
#include "wfguidll_ids.h"

namespace {
// Bounded wait for reads of the panel lights and code levels; writers of the lights wait without
// limit.
constexpr DWORD kLockWaitMs = 3000;

// The family's alerts, in flag order.
struct FamilyAlert {
  UINT id;
  UINT title;
  DWORD help;
};
// The array position is the index into m_familyAlerts, so this order must match the stored flag
// order; each entry pairs an alert id with its title string and help context.
constexpr FamilyAlert kFamilyAlerts[2] = {{6141, twguidll::IDS_PRINTER_NEEDS_ATTENTION_CLEAR, 1935},
                                          {6140, twguidll::IDS_PRINTER_NEEDS_ATTENTION_CHECK, 1934}};
constexpr UINT kInterventionSound = 5;
constexpr UINT kAlertBitmap = wfguidll::IDB_ALERT_ATTENTION;
constexpr ULONG kInterventionClass = 0x10;

// The family's flag index of a specific alert; -1 for none.
int familyAlertIndex(UINT id) {
  // The bound 2 is the size of kFamilyAlerts and must change with the array.
  for (int i = 0; i < 2; ++i)
    if (kFamilyAlerts[i].id == id) return i;
  return -1;
}

// Runs `work` holding the printer's mutex `suffix`; false when not had within `waitMs`.
template <class Work>
bool underMutex(CWFPrinterIcon* icon, const char* suffix, DWORD waitMs, Work&& work) {
  // The guard lives until the function returns, so work runs while the mutex is held.
  wf::HeldNamedMutex mutex(icon->GetMutexName(suffix), waitMs);
  // On timeout work is skipped and the caller's defaults stand; any other wait result runs work.
  if (mutex.waitResult() == wf::kWaitTimeout) return false;
  work();
  return true;
}

}  // namespace

IMPLEMENT_DYNCREATE(CWFTwIcon, CWFMeridianIcon)

CWFTwIcon::CWFTwIcon() {
  ConstructorInit();
}

CWFTwIcon::CWFTwIcon(WFPrtObj* object, void* record) : CWFMeridianFamilyIcon(object, record) {
  ConstructorInit();
  // A record that adoptRecord accepts replaces the all-enabled alert flags set by ConstructorInit
  // with its stored mask.
  if (const TIDEWATERBINARYDATA* stored = adoptRecord(record)) RestoreTidewaterAlerts(stored->storedAlerts);
}

CWFTwIcon::~CWFTwIcon() {
  // The settings pages read the cache as the notebook closes: it goes while
  // the icon is whole.
  closeOpenNotebook();
  FreeOPPanelData();
}

void CWFTwIcon::ConstructorInit() {
  // Both family alerts start enabled; the record constructor may then overwrite them.
  m_familyAlerts[0] = m_familyAlerts[1] = 1;
  ResetSettings();
  ResetPendingQueries();
  m_bPageNumbering = TRUE;
  SetTrackingJS(FALSE);
  // Called here and from OnConnectionUpdated, so the printer object's net type follows the
  // connection.
  tellNetType();
}

void CWFTwIcon::tellNetType() {
  wf::BorrowedPrinter object(this);
  // Without a borrowed printer object nothing is told.
  if (!object) return;
  const ULONG connection = GetConnection();
  // The all-ones connection value is sent as 0; any other value is narrowed to UINT and sent as
  // is.
  object->setBidiQueryNetType(connection == 0xFFFFFFFF ? 0 : static_cast<UINT>(connection));
}

void CWFTwIcon::OnConnectionUpdated() {
  tellNetType();
}

// ---- family identity ----

int CWFTwIcon::BelongsToFamily(ULONG key) {
  // Only keys 3 and 8 are claimed by this family.
  return key == 3 || key == 8;
}

CString CWFTwIcon::GetGhostName() {
  // The switch makes LoadString search the family's resource library rather than the host's.
  wf::fw::ResourceHandleSwitch resources(s_resources);
  CString name;
  name.LoadString(twguidll::IDS_GHOST_NAME);
  return name;
}

void CWFTwIcon::DetermineModel() {
  loadModel(twguidll::IDS_MODEL_NAME);
}

// ---- stored record ----

ULONG CWFTwIcon::CreateTidewaterStoredAlerts() const {
  return packFlags(m_familyAlerts);
}

void CWFTwIcon::RestoreTidewaterAlerts(ULONG mask) {
  unpackFlags(m_familyAlerts, mask);
}

void CWFTwIcon::CreateSpecificBinaryData(void* out) {
  CWFMeridianIcon::CreateSpecificBinaryData(out);
  // The base data is written first, then the family's packed alert mask is added to the same
  // record.
  static_cast<TIDEWATERBINARYDATA*>(out)->storedAlerts = CreateTidewaterStoredAlerts();
}

// ---- pages and menu ----

BOOL CWFTwIcon::IsPJLConnect() {
  // True when any of the local-net bits is set in m_connections.
  return (m_connections & (BCE_NET_LOCAL | BCE_NET_LOCAL_PORT_BITS)) ? TRUE : FALSE;
}

bool CWFTwIcon::extraPagesShown() {
  // Shared gate for NumExtraPages, AddExtraOpenPages, AddExtraOpenTabs and GetExtraPageNum, so the
  // page count, the pages and the menu entries agree.
  return IsUserAdmin() && GetBidiActive() && IsPJLConnect();
}

void CWFTwIcon::AddStatusPage(CPropertySheet* sheet) {
  if (GetBidiActive()) sheet->AddPage(new CTwStatus(this));
}

void CWFTwIcon::AddOpPanelPage(CPropertySheet* sheet) {
  if (IsUserAdmin() && GetBidiActive()) sheet->AddPage(new CTwOpPanel(this));
}

void CWFTwIcon::AddStatsPage(CPropertySheet* sheet) {
  if (GetBidiActive()) sheet->AddPage(new CPrtOStatistics(this));
}

UINT CWFTwIcon::NumExtraPages() {
  // 3 matches the three pages AddExtraOpenPages adds.
  return extraPagesShown() ? 3 : 0;
}

void CWFTwIcon::AddExtraOpenPages(CPropertySheet* sheet) {
  // Pending queries are reset each time the pages are added, even when no extra pages are shown.
  ResetPendingQueries();
  if (!extraPagesShown()) return;
  sheet->AddPage(new CTwPaperFont(this));
  sheet->AddPage(new CTwPresentDlg(this));
  sheet->AddPage(new CTwAdvDlg(this));
}

int CWFTwIcon::AddExtraOpenTabs(CMenu* menu) {
  if (!extraPagesShown() || !menu) return FALSE;
  // The command list here and in GetExtraPageNum must stay in the same order.
  appendExtraTabs(menu, {kPaperFontCommand, kPresentationCommand, kAdvancedCommand});
  return TRUE;
}

int CWFTwIcon::GetExtraPageNum(UINT* index, int* found, UINT command) {
  if (!extraPagesShown()) return FALSE;
  return extraPageNum(index, found, command, {kPaperFontCommand, kPresentationCommand, kAdvancedCommand});
}

int CWFTwIcon::HandleExtraMenuCmd(UINT command) {
  // Commands outside the span from kAdvancedCommand to kPresentationCommand are left to the caller
  // by returning 0.
  if (command < kAdvancedCommand || command > kPresentationCommand) return 0;
  OpenPrinterA(command);
  return 1;
}

// ---- panel ----

void CWFTwIcon::takeLights() {
  // Zero-initialised, so panel text shorter than the lights buffer leaves the remaining bytes
  // zero; longer text is cut to the buffer size.
  Lights lights{};
  // Without panel data m_lights keeps its previous value.
  if (const auto* panel = static_cast<const WFPrtObj::OPPANELDATA*>(m_pOpPanelData)) {
    const std::size_t n = std::min(panel->text.size(), lights.size());
    std::memcpy(lights.data(), panel->text.data(), n);
    m_lights = lights;
  }
}

void CWFTwIcon::SetOpPanelText(CWFPanelAlertMsg* message) {
  CWFMeridianIcon::SetOpPanelText(message);
  // The base call updates the panel data first; the lights are then copied under the mutex the
  // readers use.
  underMutex(this, "OpPanelData", wf::kInfinite, [&] { takeLights(); });
}

void CWFTwIcon::UpdateOpPanelText() {
  CWFMeridianIcon::UpdateOpPanelText();
  underMutex(this, "OpPanelData", wf::kInfinite, [&] { takeLights(); });
}

void CWFTwIcon::FreeOPPanelData() {
  // Cleared before the base frees the panel data the lights were copied from.
  m_lights.reset();
  CWFMeridianIcon::FreeOPPanelData();
}

std::optional<CWFTwIcon::Lights> CWFTwIcon::GetROPData() {
  std::optional<Lights> copy;
  // Stays empty when the lock is not had within kLockWaitMs or no lights were ever copied.
  underMutex(this, "OpPanelData", kLockWaitMs, [&] { copy = m_lights; });
  return copy;
}

// ---- settings ----

CString CWFTwIcon::GetTidewaterMutex() {
  return tidewater::TidewaterMutexName(GetPrinterHandle());
}

BOOL CWFTwIcon::GetPPDSCapable() {
  BOOL capable = FALSE;
  // FALSE both on timeout and when no code levels have been read.
  underMutex(this, "CodeLevels", kLockWaitMs, [&] {
    if (m_pCodeLevels) capable = tidewater::IsPPDSCodeLevel(m_pCodeLevels->revisionLevel.c_str());
  });
  return capable;
}

// ---- alerts ----

void CWFTwIcon::ShowHelpforError() {
  const std::optional<UINT> specific = topAlertSpecific();
  // index is -1 when there is no top alert or it is not a family alert.
  const int index = specific ? familyAlertIndex(*specific) : -1;
  WFAppServices* app = WFGetApp();
  // Non-family alerts, and a missing application, use the Meridian help.
  if (index < 0 || !app) return CWFMeridianIcon::ShowHelpforError();
  app->WinHelp(kFamilyAlerts[index].help, HELP_CONTEXT);
}

UINT CWFTwIcon::ProcessUIRAlerts(CWFAlert* alert, UINT count, WFPrtObj::WFPALERTDATA* data, UINT handled) {
  UINT result = 0;
  // A null data array is treated as no records: the loop does nothing, the base is not called and
  // 0 is returned.
  if (!data) count = 0;
  WFAppServices* app = WFGetApp();
  for (UINT i = 0; i < count; ++i) {
    // Every record's id is set on the alert, including records passed on to the base.
    alert->SetSpecificAlert(data[i].alertId);
    const int index = familyAlertIndex(data[i].alertId);
    if (index < 0) continue;
    result |= 9;
    // handled counts the records this family consumed; the base is called only while it is below
    // count.
    ++handled;
    CString text;
    {
      wf::fw::ResourceHandleSwitch resources(s_resources);
      // The title is built from the family's resource library while the switch is in scope.
      text = BuildAlertString(kFamilyAlerts[index].title, 0, 0);
    }
    CompleteAlert(alert, CWFAlert::ACTIVE, result, ALERT_SUBTYPE_INTERVENTION, text, kAlertBitmap,
                  app ? app->GetWaveFile(kInterventionSound) : CFilename(), TRUE, TRUE, TRUE);
  }
  if (handled < count) result |= CWFMeridianIcon::ProcessUIRAlerts(alert, count, data, handled);
  return result;
}

void CWFTwIcon::UpdateAlertList(CWFAlertDlgList* list) {
  listFamilyAlerts(list, kFamilyAlerts, m_familyAlerts);
}

void CWFTwIcon::SetBceAlerts(CWFAlertDlgList* list, ALERTS* alerts, int store) {
  // With store set, the list's states for the family alerts are first copied into m_familyAlerts.
  if (store) takeFamilyAlerts(list, kFamilyAlerts, m_familyAlerts);
  CWFMeridianIcon::SetBceAlerts(list, alerts, TRUE);
  // The intervention class bit is raised when the base left it clear and any family alert is on in
  // the list.
  if (!(alerts->mask & kInterventionClass))
    for (const FamilyAlert& a : kFamilyAlerts)
      if (list->GetAlertState(a.id)) alerts->mask |= kInterventionClass;
}

CWFPrinterIcon::ALERT_ACTION CWFTwIcon::FilterAlerts(CWFAlertMsg* message) {
  const ALERT_ACTION inherited = CWFMeridianIcon::FilterAlerts(message);
  // Only a base verdict of ALERT_FAMILY is refined; other verdicts, and a null message, return
  // unchanged.
  if (inherited != ALERT_FAMILY || !message) return inherited;
  const int index = familyAlertIndex(message->GetAlert()->GetSpecificAlert());
  if (index < 0) return ALERT_FAMILY;
  // The family alert's enable flag decides between showing and suppressing it.
  return m_familyAlerts[index] ? ALERT_SHOW : ALERT_SUPPRESS;
}
