// The family's alerts: routing by alert type, the 27 operator-intervention
// alerts the user switches on and off, their messages, filter, broker mask
// contribution and help.
#include "common/alert_dlg_list.h"
#include "common/app_services.h"
#include "common/wait_guards.h"
#include "common/wait_objects.h"
#include "framework/shell_services.h"
#include "meridian/meridian_icon.h"
#include "mrguidll_ids.h"
#include "platform/clock.h"
#include "wfresdll_ids.h"

namespace {

// These are the alert types the family routes itself; ProcessAlert sends every other type to the
// base.
constexpr ULONG kDeviceStatus = 1524;
constexpr ULONG kResMgmt = 1525;
constexpr ULONG kJobStat = 1526;
constexpr ULONG kOpPanel = 1527;

// Flag returned once any stored alert is handled in a call.
constexpr UINT kStored = 0x9;
constexpr UINT kIntervention = 5;
// Mask bit switched on when any stored alert is turned on in the list.
constexpr ULONG kInterventionClass = 0x10;
// Mask bit that follows whether job statistics are tracked.
constexpr ULONG kJobStatClass = 0x800;

// One stored alert: its id, its message, its sound event, whether Continue and Reset are enabled,
// and its help context.
struct StoredAlertRow {
  UINT alertId;
  UINT text;
  int soundEvent;
  BOOL enableContinue;
  BOOL enableReset;
  DWORD help;
};
// Row i is the icon's stored-alert flag i.
constexpr StoredAlertRow kRows[CWFMeridianIcon::kStoredAlertCount] = {
    {6137, mrguidll::IDS_SHORT_PAPER_ERROR, 14, 1, 1, 1927},
    {6133, mrguidll::IDS_INCORRECT_MANUAL_FEED, 16, 1, 0, 1916},
    {6127, mrguidll::IDS_DUPLEX_UNIT_MISSING, 17, 0, 0, 1910},
    {6121, mrguidll::IDS_CHANGE_PAPER, 9, 1, 1, 1915},
    {6122, mrguidll::IDS_CHANGE_ENVELOPE, 9, 1, 1, 1917},
    {6134, mrguidll::IDS_MEMORY_FULL_ERROR, 13, 1, 1, 1920},
    {6124, mrguidll::IDS_COMPLEX_PAGE_ERROR, 12, 1, 1, 1902},
    {6130, mrguidll::IDS_FONT_CARTRIDGE_REMOVED, 5, 0, 0, 1912},
    {6120, mrguidll::IDS_PRINTER_HARDWARE_ERROR, 5, 0, 0, 1905},
    {6131, mrguidll::IDS_PRINT_OVERRUN, 5, 1, 1, 1913},
    {6119, mrguidll::IDS_RESOURCE_SAVING_OFF, 5, 1, 0, 1904},
    {6129, mrguidll::IDS_FLASH_FULL, 11, 1, 1, 1911},
    {6139, mrguidll::IDS_PAPER_SIZE_MISMATCH, 5, 1, 0, 1931},
    {6136, mrguidll::IDS_ENVELOPE_SIZE_MISMATCH, 5, 1, 1, 1926},
    {6123, mrguidll::IDS_FUSER_ERROR, 5, 0, 0, 1901},
    {6128, mrguidll::IDS_MEMORY_ERROR, 5, 0, 1, 1908},
    {6126, mrguidll::IDS_DISK_FULL, 10, 1, 1, 1906},
    {6138, mrguidll::IDS_ENVELOPE_FEEDER_MISSING, 5, 1, 0, 1930},
    {6125, mrguidll::IDS_PAPER_TYPE_MISMATCH, 5, 1, 0, 1903},
    {6132, mrguidll::IDS_INPUT_TRAY_MISSING, 5, 1, 1, 1914},
    {6179, mrguidll::IDS_INPUT_TRAY_MISSING, 5, 1, 1, 1914},
    {6135, 631, 5, 1, 0, 1925},
    {6219, mrguidll::IDS_DUPLEX_PAPER_SIZE_ERROR, 5, 1, 0, 1936},
    {6176, mrguidll::IDS_TONER_CARTRIDGE_MISSING, 5, 1, 1, 2224},
    {6177, mrguidll::IDS_TONER_CARTRIDGE_EMPTY, 5, 1, 1, 2225},
    {6175, mrguidll::IDS_PRINTER_WARNING, 5, 1, 1, 2221},
    {6174, wfresdll::IDS_WRONG_TONER_CARTRIDGE_INSTALLED, 18, 0, 0, 1939},
};

// The first row of the id, -1 for none.
int rowOf(UINT alertId) {
  // Linear search; the first matching row wins.
  for (int row = 0; row < CWFMeridianIcon::kStoredAlertCount; ++row)
    if (kRows[row].alertId == alertId) return row;
  return -1;
}

// Returns an empty name when there is no app.
CFilename waveFile(int soundEvent) {
  WFAppServices* app = WFGetApp();
  return app ? app->GetWaveFile(soundEvent) : CFilename();
}

CString loadString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

}  // namespace

UINT CWFMeridianIcon::ProcessAlert(CWFAlert* alert) {
  const ULONG type = alert->GetType();
  if (type < kDeviceStatus || type > kOpPanel) return CWFPrinterIcon::ProcessAlert(alert);
  // While GetBidiActive is false, the family's own types are dropped with 0.
  if (!GetBidiActive()) return 0;
  switch (type) {
    case kDeviceStatus:
      return ProcessDeviceStatusAlert(alert);
    case kResMgmt:
      return ProcessResMgmtAlert(alert);
    case kJobStat:
      return ProcessJobStatAlert(alert);
    // Any remaining type in the range is the operator-panel type.
    default:
      return ProcessOpPanelAlert(alert);
  }
}

UINT CWFMeridianIcon::ProcessUIRAlerts(CWFAlert* alert, UINT count, WFPrtObj::WFPALERTDATA* data,
                                       UINT handled) {
  // A null data array is treated as holding no alerts.
  if (!data) count = 0;
  UINT flags = 0;
  for (UINT k = 0; k < count; ++k) {
    // The specific alert is set for every entry, including entries with no row here.
    alert->SetSpecificAlert(data[k].alertId);
    const int row = rowOf(data[k].alertId);
    if (row < 0) continue;
    // flags accumulates, so every later alert in the call also carries kStored.
    flags |= kStored;
    ++handled;
    const StoredAlertRow& r = kRows[row];
    CompleteAlert(alert, CWFAlert::ACTIVE, flags, kIntervention, BuildAlertString(r.text, 0, 0),
                  mrguidll::IDB_ALERT, waveFile(r.soundEvent), r.enableContinue, r.enableReset, TRUE);
  }
  // The base sees the same entries and the raised handled count.
  return flags | CWFPrinterIcon::ProcessUIRAlerts(alert, count, data, handled);
}

// Hooks for the derived families: the base decodes what is left.
UINT CWFMeridianIcon::ProcessInputAlerts(CWFAlert* a, UINT n, WFPrtObj::WFPALERTDATA* d, UINT handled) {
  // Each hook returns 0 without calling the base once every entry is handled.
  return handled < n ? CWFPrinterIcon::ProcessInputAlerts(a, n, d, handled) : 0;
}
UINT CWFMeridianIcon::ProcessCfgChgAlerts(CWFAlert* a, UINT n, WFPrtObj::WFPALERTDATA* d, UINT handled) {
  return handled < n ? CWFPrinterIcon::ProcessCfgChgAlerts(a, n, d, handled) : 0;
}
UINT CWFMeridianIcon::ProcessOutputAlerts(CWFAlert* a, UINT n, WFPrtObj::WFPALERTDATA* d, UINT handled) {
  return handled < n ? CWFPrinterIcon::ProcessOutputAlerts(a, n, d, handled) : 0;
}
UINT CWFMeridianIcon::ProcessPaperJamAlerts(CWFAlert* a, UINT n, WFPrtObj::WFPALERTDATA* d, UINT handled) {
  return handled < n ? CWFPrinterIcon::ProcessPaperJamAlerts(a, n, d, handled) : 0;
}
UINT CWFMeridianIcon::ProcessServiceReqAlerts(CWFAlert* a, UINT n, WFPrtObj::WFPALERTDATA* d, UINT handled) {
  return handled < n ? CWFPrinterIcon::ProcessServiceReqAlerts(a, n, d, handled) : 0;
}
UINT CWFMeridianIcon::ProcessWarningAlerts(CWFAlert* a, UINT n, WFPrtObj::WFPALERTDATA* d, UINT handled) {
  return handled < n ? CWFPrinterIcon::ProcessWarningAlerts(a, n, d, handled) : 0;
}
UINT CWFMeridianIcon::ProcessSupplyAlerts(CWFAlert* a, UINT n, WFPrtObj::WFPALERTDATA* d, UINT handled) {
  return handled < n ? CWFPrinterIcon::ProcessSupplyAlerts(a, n, d, handled) : 0;
}

void CWFMeridianIcon::SetInitialAlerts(ALERTS* alerts) {
  CWFPrinterIcon::SetInitialAlerts(alerts);
  // The job-statistics bit is set or cleared to match tracking, whatever the base put there.
  if (GetTrackingJS())
    alerts->mask |= kJobStatClass;
  else
    alerts->mask &= ~kJobStatClass;
}

void CWFMeridianIcon::SetBceAlerts(CWFAlertDlgList* list, ALERTS* alerts, int store) {
  // With store set, each row's on or off state is taken from the list before the base runs.
  if (store)
    for (int row = 0; row < kStoredAlertCount; ++row)
      m_storedAlerts[row] = static_cast<BOOL>(list->GetAlertState(kRows[row].alertId));
  CWFPrinterIcon::SetBceAlerts(list, alerts, TRUE);
  // If the base already set the intervention bit, it stays; otherwise any stored alert turned on
  // in the list sets it.
  if (alerts->mask & kInterventionClass) return;
  for (const StoredAlertRow& r : kRows)
    if (list->GetAlertState(r.alertId)) {
      alerts->mask |= kInterventionClass;
      return;
    }
}

CWFPrinterIcon::ALERT_ACTION CWFMeridianIcon::FilterAlerts(CWFAlertMsg* message) {
  const ALERT_ACTION base = CWFPrinterIcon::FilterAlerts(message);
  // Only messages the base leaves to the family are decided here, and only those with a
  // stored-alert row.
  if (base != ALERT_FAMILY || !message) return base;
  const int row = rowOf(message->GetAlert()->GetSpecificAlert());
  if (row < 0) return ALERT_FAMILY;
  // The user's switch for that row shows or hides the alert.
  return m_storedAlerts[row] ? ALERT_SHOW : ALERT_SUPPRESS;
}

void CWFMeridianIcon::UpdateAlertList(CWFAlertDlgList* list) {
  CWFPrinterIcon::UpdateAlertList(list);
  // Each row is listed under its message text with its current state.
  for (int row = 0; row < kStoredAlertCount; ++row) {
    ALERT_DLG_STRUCT item;
    item.name = loadString(kRows[row].text);
    item.key = kRows[row].alertId;
    item.state = static_cast<UINT>(m_storedAlerts[row].load());
    list->Add(&item);
  }
}

void CWFMeridianIcon::ShowHelpforError() {
  int row = -1;
  {
    // The row is looked up under the named lock, which is released before help opens.
    wf::HeldNamedMutex mutex(GetMutexName("AlertLock"));
    CWFAlertMsg* message = GetAlertStorage().Get1stHardErrorMsg();
    // With no hard error, the top alert is used.
    if (!message) message = GetAlertStorage().GetTopAlertMsg();
    if (message) row = rowOf(message->GetAlert()->GetSpecificAlert());
  }
  WFAppServices* app = WFGetApp();
  if (row >= 0 && app) {
    app->WinHelp(kRows[row].help, HELP_CONTEXT);
    return;
  }
  // With no row or no app, the base shows its help.
  CWFPrinterIcon::ShowHelpforError();
}
