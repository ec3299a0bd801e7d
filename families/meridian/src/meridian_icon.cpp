// The Meridian icon's life, its stored record, its model name and pages.
#include "meridian/meridian_icon.h"

#include <cstring>
#include <new>
#include <utility>

#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/notebook_messages.h"
#include "common/wait_guards.h"
#include "common/wait_objects.h"
#include "framework/resources.h"
#include "meridian/mer_oppanel.h"
#include "meridian/mer_statistics.h"
#include "meridian/resource_page.h"
#include "mrguidll_ids.h"
#include "platform/clock.h"
#include "prtgui/prt_pages.h"

// Keeps the family's registration and resource module in two file-level globals, which the family
// module sets and every Meridian icon reads. On construction an icon takes its defaults, then
// restores its alert flags and tracking setting from a stored record if one is given. It packs the
// same fields back into that record for the registry and for refresh. DetermineModel reads the
// device characteristics under a named mutex and builds the model name from the tray and bin
// capacities. The page adders depend on bidirectional communication being active, and UpdateViews
// drains one queued job-statistics or resource alert per call.
IMPLEMENT_DYNCREATE(CWFMeridianIcon, CWFPrinterIcon)

namespace {

// Shared by every icon of the family; SetPrinterDLL writes it and GetPrinterDLL returns it.
CWFPrinterDLL* gRegistration = nullptr;
HINSTANCE gResourceModule = nullptr;

// Input tray and output bin identifiers passed to the tray and bin queries in DetermineModel.
constexpr UINT kTray1 = 7103;
constexpr UINT kTray2 = 7104;
constexpr UINT kTopBin = 7201;

// Loads from whichever resource module is current at the call: DetermineModel switches to the
// family's module first, while GetGhostName does not.
CString loadMeridianString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

}  // namespace

void CWFMeridianIcon::SetPrinterDLL(CWFPrinterDLL* dll) {
  gRegistration = dll;
}

void CWFMeridianIcon::SetResourceInst(HINSTANCE module) {
  gResourceModule = module;
}

CWFPrinterDLL* CWFMeridianIcon::GetPrinterDLL() {
  return gRegistration;
}

// The argument is ignored, so every id resolves to the one module held in gResourceModule.
HINSTANCE CWFMeridianIcon::GetResourceInstance(UINT) {
  return gResourceModule;
}

// Keys 1 and 5 are the two families that DetermineModel tells apart; any other key is outside the
// family.
int CWFMeridianIcon::BelongsToFamily(ULONG key) {
  return key == 1 || key == 5 ? TRUE : FALSE;
}

CWFMeridianIcon::CWFMeridianIcon() {
  ConstructorInit();
}

// The record may be null; when present it is read as the layout that CreateSpecificBinaryData
// writes.
CWFMeridianIcon::CWFMeridianIcon(WFPrtObj* object, void* record) : CWFPrinterIcon(object, record) {
  ConstructorInit();
  const auto* stored = static_cast<const MERIDIANBINARYDATA*>(record);
  // The base named a ghost while this class was not yet in place; a name
  // from the record stays.
  if (IsGhost() && !(stored && !wf::recordName(stored->base).IsEmpty())) SetName(GetGhostName());
  if (stored) {
    RestoreVireoAlerts(stored->storedAlerts);
    // The stored flag can only switch tracking on: if the application's setting already turned it
    // on in ConstructorInit, a stored zero leaves it on.
    if (!m_bTrackingJS) m_bTrackingJS = stored->trackingJS != 0 ? TRUE : FALSE;
  }
}

// Defaults: every stored alert flag on, all totals zero, and tracking follows the application's
// setting, or stays off when there is no application object.
void CWFMeridianIcon::ConstructorInit() {
  for (auto& flag : m_storedAlerts) flag = TRUE;
  m_totalSheets = m_totalDuplex = m_totalSeconds = m_totalJobs = 0;
  WFAppServices* app = WFGetApp();
  m_bTrackingJS = app && app->GetJSTracking() ? TRUE : FALSE;
  m_bTurningTrackOn = FALSE;
  m_bDiskListingStarted = FALSE;
  m_listingState = 0;
  m_bResAlertsArmed = FALSE;
  m_bFormatInProgress = FALSE;
  m_bPageNumbering = TRUE;
}

CWFMeridianIcon::~CWFMeridianIcon() {
  // The family's pages reach this part of the icon as they go: the
  // notebook must close while it is still whole.
  closeOpenNotebook();
}

CString CWFMeridianIcon::GetGhostName() {
  return loadMeridianString(mrguidll::IDS_GHOST_NAME);
}

// ---- Stored record ----

void CWFMeridianIcon::CreateSpecificBinaryData(void* out) {
  // The base fills its shared part first, so out must hold a whole MERIDIANBINARYDATA.
  CWFPrinterIcon::CreateSpecificBinaryData(out);
  auto* record = static_cast<MERIDIANBINARYDATA*>(out);
  record->storedAlerts = CreateVireoStoredAlerts();
  record->trackingJS = m_bTrackingJS ? 1 : 0;
}

void CWFMeridianIcon::WriteBinaryEnumData(HKEY key) {
  // Zero-initialized, so any field that CreateSpecificBinaryData leaves unset is stored as zero.
  MERIDIANBINARYDATA record{};
  CreateSpecificBinaryData(&record);
  wf::RegSetValueExA(key, "data", 0, wf::REG_BINARY, reinterpret_cast<const BYTE*>(&record), sizeof record);
}

void* CWFMeridianIcon::CreateRefreshData() {
  // Returns null when the allocation fails; the buffer is allocated as a BYTE array.
  auto* record = new (std::nothrow) BYTE[sizeof(MERIDIANBINARYDATA)];
  if (record) CreateSpecificBinaryData(record);
  return record;
}

void CWFMeridianIcon::RestoreAlerts(void* record) {
  if (!record) return;
  CWFPrinterIcon::RestoreAlerts(record);
  RestoreVireoAlerts(static_cast<const MERIDIANBINARYDATA*>(record)->storedAlerts);
}

// Row 0 goes to the highest bit, and only the low bit of each flag counts; were the count 4, flags
// TRUE, FALSE, FALSE, TRUE would give 0b1001, which is 9.
ULONG CWFMeridianIcon::CreateVireoStoredAlerts() {
  ULONG mask = 0;
  for (int row = 0; row < kStoredAlertCount; ++row)
    if (m_storedAlerts[row] & 1) mask |= 1u << (kStoredAlertCount - 1 - row);
  return mask;
}

// The inverse of CreateVireoStoredAlerts; bits at or above kStoredAlertCount are ignored.
void CWFMeridianIcon::RestoreVireoAlerts(ULONG mask) {
  for (int row = 0; row < kStoredAlertCount; ++row)
    m_storedAlerts[row] = (mask >> (kStoredAlertCount - 1 - row)) & 1 ? TRUE : FALSE;
}

// ---- Model ----

void CWFMeridianIcon::DetermineModel() {
  const ULONG family = GetPrinterFamily();
  // Without bidirectional communication, for other families, or for an OEM printer, the model is
  // left empty.
  if (!GetBidiActive() || (family != 1 && family != 5) || IsOEMPrinter()) {
    setText(m_model, "");
    return;
  }
  wf::fw::ResourceHandleSwitch resources(GetResourceInstance(0));
  wf::BorrowedPrinter object(this);
  if (!object) return;
  // Held to the end of the method, covering both the read and every use of the characteristics.
  wf::HeldNamedMutex mutex(GetMutexName("DeviceChars"));
  const BOOL filled = BCEReturnCheck(readDeviceChars(object.get()));
  // After a failed read the old characteristics are dropped, so the check below returns.
  if (!filled) delete std::exchange(m_pDeviceChars, nullptr);
  // The variant is told by the trays and bins: while they cannot be read
  // (the printer service between two primaries), the model stays as shown,
  // rather than naming the variant of empty trays.
  if (!m_pDeviceChars || !UpdateInputChars()) return;
  const auto trayHolds = [&](UINT tray, UINT sheets) { return GetTrayCapacity(tray) == sheets; };
  // For example, in family 1 at speed 12, a 200-sheet tray 2 gives the small-tray variant;
  // otherwise a tray 1 holding 300 sheets gives high capacity, and a tray 1 holding 200 gives
  // plain 12.
  const bool smallTray2 = GetTrayAttached(kTray2) && trayHolds(kTray2, 200);
  UINT variant = 0;
  if (family == 1 && m_pDeviceChars->speed == 12) {
    variant = smallTray2                      ? mrguidll::IDS_VARIANT_TRAY2_SMALL
              : GetTrayCapacity(kTray1) > 200 ? mrguidll::IDS_VARIANT_HIGH_CAPACITY
                                              : mrguidll::IDS_VARIANT12;
  } else if (family == 1 && m_pDeviceChars->speed == 16) {
    // The speed-16 variant also needs the top bin's capacity; while the bins cannot be read, the
    // model stays as shown.
    if (!UpdateOutputBins()) return;
    variant = trayHolds(kTray1, 200) && GetOutputCapacity(kTopBin) == 250 ? mrguidll::IDS_VARIANT_DUPLEX_BIN
                                                                          : mrguidll::IDS_VARIANT16;
  } else if (family == 5) {
    variant = smallTray2               ? mrguidll::IDS_VARIANT_TRAY2_SMALL
              : trayHolds(kTray1, 200) ? mrguidll::IDS_VARIANT_DUPLEX_BIN
                                       : mrguidll::IDS_VARIANT16;
  }
  // With variant 0 (family 1 at any other speed), the name keeps a trailing space.
  CString model = loadMeridianString(mrguidll::IDS_MODEL_NAME) + " " +
                  (variant ? loadMeridianString(variant) : CString());
  if (family == 5) model += "+";
  setText(m_model, model);
}

// ---- Pages ----

void CWFMeridianIcon::AddOpPanelPage(CPropertySheet* sheet) {
  // The operator panel page also requires an administrator.
  if (IsUserAdmin() && GetBidiActive()) sheet->AddPage(new CMerOOpPanel(this));
}

void CWFMeridianIcon::AddStatsPage(CPropertySheet* sheet) {
  if (GetBidiActive()) sheet->AddPage(new CMerOStatistics(this));
}

void CWFMeridianIcon::AddResourcePage(CPropertySheet* sheet) {
  if (GetBidiActive()) sheet->AddPage(new CMerOResourceMgmt(this));
}

// ---- Alert queues on the view path ----

int CWFMeridianIcon::UpdateViews(UINT what) {
  // These are the values that ProcessJobStatAlert and ProcessResMgmtAlert pass in.
  constexpr UINT kJobStat = 0x10;
  constexpr UINT kResMgmt = 0x20;
  // Job statistics are checked first, so a call with both bits set handles only them.
  if (what & kJobStat) {
    if (!m_bTrackingJS) {
      // Left queued, the next digest would take this stale record.
      m_jobStatAlerts.RemoveTopMessage();
      return CWFPrinterIcon::UpdateViews(what);
    }
    CWFJobStatAlertMsg* top = m_jobStatAlerts.GetTopMessage();
    if (!top) return FALSE;
    DigestJobStatData(top->GetData());
    m_jobStatAlerts.RemoveTopMessage();
    // The record is digested even with no notebook open; only the page's notice is skipped.
    if (!m_hOpenDlg) return FALSE;
    PostMessage(m_hOpenDlg, WM_WF_JOBSTAT, 0, 0);
    return TRUE;
  }
  if (what & kResMgmt) {
    // One message per call; an empty queue returns FALSE.
    CWFResMgmtAlertMsg* top = m_resMgmtAlerts.GetTopMessage();
    if (!top) return FALSE;
    DigestResMgmtData(top->GetAlert(), top->GetData());
    m_resMgmtAlerts.RemoveTopMessage();
    return TRUE;
  }
  return CWFPrinterIcon::UpdateViews(what);
}
