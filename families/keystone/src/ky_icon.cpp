/*
 * Builds the Keystone printer icon on the Meridian family icon. While bidirectional communication
 * is active, the icon adds a status page, a job-buffering page and a tray-levels page, with
 * matching menu tabs. It turns the family's intervention, jam and warning alert ids into finished
 * alerts and hands any entries it did not handle to the Meridian decoders. Six show/suppress
 * flags, one per switchable family alert, start all on, are restored from and written to the
 * stored binary record, and decide FilterAlerts for those ids. For job buffering,
 * ActivateResMgmtAlertsNotify records the progress dialog's window; a worker arms the
 * resource-management alerts, and DigestResMgmtData later posts the printer's partition and port
 * confirmations to that window.
 */
#include "keystone/ky_icon.h"

#include "keystone/ky_status.h"
#include "keystone/ky_tray_levels.h"

#include <new>

#include "common/alert_dlg_list.h"
#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/printer_list.h"
#include "common/wait_objects.h"
#include "framework/menu.h"
#include "framework/shell_services.h"
#include "framework/wnd.h"
#include "keystone/ky_jobbuf.h"
#include "kyguidll_ids.h"
#include "platform/clock.h"
#include "wfprm/wfprm.h"

namespace {
// Menu commands of the two extra pages; the tab, page-number and menu handlers all list them job
// buffering first, the same order in which AddExtraOpenPages adds the pages.
constexpr UINT kJobBufferingCommand = 49004;
constexpr UINT kTrayLevelsCommand = 621;

// The family's alerts, in stored-flag order.
struct FamilyAlert {
  UINT id;
  UINT title;
  ULONG classBit;
};
// classBit is the ALERTS mask class that SetBceAlerts switches on when the list shows the alert
// enabled; rows share 0x10 and 0x04, so any one enabled row of a class turns that class on.
constexpr FamilyAlert kFamilyAlerts[CWFKstoneIcon::kFamilyAlertCount] = {
    {6203, kyguidll::IDS_PAPER_LOW, 0x20},
    {6228, kyguidll::IDS_PRINTER_NEEDS_ATTENTION_LOAD, 0x10},
    {6170, kyguidll::IDS_PRINTER_NEEDS_ATTENTION_TONER, 0x10},
    {6156, kyguidll::IDS_PRINTER_NEEDS_ATTENTION_COVER, 0x10},
    {6188, kyguidll::IDS_PAPER_JAM_PAPER_PATH, 0x04},
    {6190, kyguidll::IDS_PAPER_JAM_OUTPUT_BIN, 0x04}};

// Returns -1 for an id that is not one of the switchable family alerts, and FilterAlerts then
// keeps the base's ALERT_FAMILY answer.
int familyAlertIndex(UINT id) {
  for (int i = 0; i < CWFKstoneIcon::kFamilyAlertCount; ++i)
    if (kFamilyAlerts[i].id == id) return i;
  return -1;
}

// One decoded row: text, help id, sound event and the three switches.
struct DecodedAlert {
  UINT id;
  UINT text;
  UINT help;
  UINT sound;
  BOOL canContinue, canReset, hardError;
};
// Ids here are decoded by ProcessUIRAlerts and those in kJams by ProcessPaperJamAlerts; any other
// id is left for the Meridian decoder of the same kind.
constexpr DecodedAlert kInterventions[] = {
    {6156, kyguidll::IDS_PRINTER_NEEDS_ATTENTION_COVER, kyguidll::IDB_ALERT_ATTENTION, 5, 0, 0, 1},
    {6162, kyguidll::IDS_PRINTER_NEEDS_ATTENTION_PRINTER, kyguidll::IDB_ALERT_ATTENTION, 20, 1, 0, 1},
    {6170, kyguidll::IDS_PRINTER_NEEDS_ATTENTION_TONER, kyguidll::IDB_ALERT_ATTENTION, 5, 0, 0, 1},
    {6228, kyguidll::IDS_PRINTER_NEEDS_ATTENTION_LOAD, kyguidll::IDB_ALERT_ATTENTION, 5, 1, 1, 1}};
constexpr DecodedAlert kJams[] = {
    {6187, kyguidll::IDS_PAPER_JAM_INPUT_TRAY, kyguidll::IDB_ALERT_JAM_INPUT_TRAY, 0, 1, 0, 1},
    {6188, kyguidll::IDS_PAPER_JAM_PAPER_PATH, kyguidll::IDB_ALERT_JAM_DUPLEX, 0, 1, 0, 1},
    {6190, kyguidll::IDS_PAPER_JAM_OUTPUT_BIN, kyguidll::IDB_ALERT_PAPER_JAM, 0, 1, 0, 1}};

// Each pair is an alert id and its WinHelp context; ShowHelpforError opens the first pair whose id
// matches the top alert.
constexpr std::pair<UINT, DWORD> kHelp[] = {{6161, 2222}, {6162, 2223}, {6228, 1940},
                                            {6170, 1938}, {6156, 2210}, {6187, 2226},
                                            {6188, 2227}, {6190, 2228}, {6203, 2232}};

}  // namespace

IMPLEMENT_DYNCREATE(CWFKstoneIcon, CWFMeridianIcon)

CWFKstoneIcon::CWFKstoneIcon() {
  // Both constructors run it; the record constructor can then replace the all-on flags with the
  // stored ones.
  ConstructorInit();
}

CWFKstoneIcon::CWFKstoneIcon(WFPrtObj* object, void* record) : CWFMeridianFamilyIcon(object, record) {
  ConstructorInit();
  // Flags are restored only when adoptRecord yields a Keystone record; otherwise the all-on
  // defaults from ConstructorInit stay.
  if (const KEYSTONEBINARYDATA* stored = adoptRecord(record)) RestoreKeystoneAlerts(stored->storedAlerts);
}

void CWFKstoneIcon::ConstructorInit() {
  // Every switchable family alert starts shown, so a new icon suppresses none of them until the
  // user turns some off.
  for (BOOL& flag : m_familyAlerts) flag = 1;
  m_bPageNumbering = TRUE;
  SetTrackingJS(FALSE);
}

int CWFKstoneIcon::BelongsToFamily(ULONG key) {
  // Only family key 7 is claimed; every other key returns 0.
  return key == 7;
}

CString CWFKstoneIcon::GetGhostName() {
  return "Help, missing Vireo N";
}

void CWFKstoneIcon::DetermineModel() {
  loadModel(kyguidll::IDS_MODEL_NAME);
  UpdateInputChars();
}

// ---- pages and menu ----

void CWFKstoneIcon::AddStatusPage(CPropertySheet* sheet) {
  // Uses the same bidi test as NumExtraPages and AddExtraOpenPages, so the notebook's page count
  // matches the pages actually added.
  if (GetBidiActive()) sheet->AddPage(new CKYStatus(this));
}

// Two: the job-buffering page and the tray-levels page that AddExtraOpenPages adds.
UINT CWFKstoneIcon::NumExtraPages() {
  return GetBidiActive() ? 2 : 0;
}

void CWFKstoneIcon::AddExtraOpenPages(CPropertySheet* sheet) {
  if (!GetBidiActive()) return;
  sheet->AddPage(new CKYJobBuf(this));
  sheet->AddPage(new CKYTrayLevels(this));
}

int CWFKstoneIcon::AddExtraOpenTabs(CMenu* menu) {
  // FALSE when bidi is off or no menu was given, and then no tabs are appended.
  if (!GetBidiActive() || !menu) return FALSE;
  appendExtraTabs(menu, {kJobBufferingCommand, kTrayLevelsCommand});
  return TRUE;
}

int CWFKstoneIcon::GetExtraPageNum(UINT* index, int* found, UINT command) {
  if (!GetBidiActive()) return FALSE;
  return extraPageNum(index, found, command, {kJobBufferingCommand, kTrayLevelsCommand});
}

int CWFKstoneIcon::HandleExtraMenuCmd(UINT command) {
  // Returns 0 for any other command so the caller can handle it, and 1 once one of the two extra
  // pages is opened.
  if (command != kJobBufferingCommand && command != kTrayLevelsCommand) return 0;
  OpenPrinterA(command);
  return 1;
}

// Returns 2 on failure and 1 on success; only the low byte of the partition value reaches percent,
// so a partition of 25 gives 25 and anything above 255 loses its higher bits.
short CWFKstoneIcon::GetSpoolBufferPercent(int check, unsigned char* percent) {
  wf::BorrowedPrinter object(this);
  if (!object) return 2;
  WFPrtObj::ULONG partition = 0, count = 0;
  std::vector<RM_JOBBUFFSUMMARY> ports;
  const WFPrtObj::LONG rc = bidiResMgmtQueryJobBufferingSummary(*object, &partition, &count, &ports);
  short answer = 2;
  // The query must return 0; when check is nonzero the result must also pass BCEReturnCheck.
  if (rc == 0 && !(check && !BCEReturnCheck(rc))) {
    if (percent) *percent = static_cast<unsigned char>(partition & 0xFF);
    answer = 1;
  }
  object.release();
  return answer;
}

// ---- stored record ----

ULONG CWFKstoneIcon::CreateKeystoneStoredAlerts() const {
  // Packs the six flags into the ULONG kept in storedAlerts; RestoreKeystoneAlerts unpacks the
  // same layout.
  return packFlags(m_familyAlerts);
}

void CWFKstoneIcon::RestoreKeystoneAlerts(ULONG mask) {
  unpackFlags(m_familyAlerts, mask);
}

void CWFKstoneIcon::CreateSpecificBinaryData(void* out) {
  // The base fills its part of the record first, then the Keystone field is written into the same
  // buffer, which must therefore be a KEYSTONEBINARYDATA.
  CWFMeridianIcon::CreateSpecificBinaryData(out);
  static_cast<KEYSTONEBINARYDATA*>(out)->storedAlerts = CreateKeystoneStoredAlerts();
}

// ---- alerts ----

namespace {

template <std::size_t N>
const DecodedAlert* findRow(const DecodedAlert (&table)[N], UINT id) {
  for (const DecodedAlert& row : table)
    if (row.id == id) return &row;
  return nullptr;
}

}  // namespace

// Generates one decoder per table. A null data pointer counts as zero entries. Every entry is set
// as the alert's specific id, but only ids found in Table are decoded: each match adds result bits
// 9, counts as handled, gets its text built with the family resources switched in, and completes
// the alert with the row's help, sound and switches. When fewer than count entries are handled,
// the Meridian decoder of the same name gets the same array and handled count.
#define WF_KY_DECODER(Name, Table, SubType)                                                            \
  UINT CWFKstoneIcon::Name(CWFAlert* alert, UINT count, WFPrtObj::WFPALERTDATA* data, UINT handled) {  \
    UINT result = 0;                                                                                   \
    if (!data) count = 0;                                                                              \
    WFAppServices* app = WFGetApp();                                                                   \
    for (UINT i = 0; i < count; ++i) {                                                                 \
      alert->SetSpecificAlert(data[i].alertId);                                                        \
      const DecodedAlert* row = findRow(Table, data[i].alertId);                                       \
      if (!row) continue;                                                                              \
      result |= 9;                                                                                     \
      ++handled;                                                                                       \
      CString text;                                                                                    \
      {                                                                                                \
        wf::fw::ResourceHandleSwitch resources(s_resources);                                           \
        text = BuildAlertString(row->text, 0, 0);                                                      \
      }                                                                                                \
      CompleteAlert(alert, CWFAlert::ACTIVE, result, SubType, text, row->help,                         \
                    app ? app->GetWaveFile(row->sound) : CFilename(), row->canContinue, row->canReset, \
                    row->hardError);                                                                   \
    }                                                                                                  \
    if (handled < count) result |= CWFMeridianIcon::Name(alert, count, data, handled);                 \
    return result;                                                                                     \
  }
// Interventions complete with ALERT_SUBTYPE_INTERVENTION and paper jams with subtype 3.
WF_KY_DECODER(ProcessUIRAlerts, kInterventions, ALERT_SUBTYPE_INTERVENTION)
WF_KY_DECODER(ProcessPaperJamAlerts, kJams, 3)
#undef WF_KY_DECODER

UINT CWFKstoneIcon::ProcessWarningAlerts(CWFAlert* alert, UINT count, WFPrtObj::WFPALERTDATA* data,
                                         UINT handled) {
  constexpr UINT kWarning = 6;
  constexpr UINT kHelpId = kyguidll::IDB_ALERT_ATTENTION;
  UINT result = 0;
  if (!data) count = 0;
  WFAppServices* app = WFGetApp();
  // The wave file is looked up once for every warning; with no app object it is an empty file
  // name.
  const CFilename wave = app ? app->GetWaveFile(5) : CFilename();
  for (UINT i = 0; i < count; ++i) {
    alert->SetSpecificAlert(data[i].alertId);
    // Memory almost full is the only warning here that allows continuing.
    if (data[i].alertId == 6161) {
      result |= 9;
      ++handled;
      CString text;
      {
        wf::fw::ResourceHandleSwitch resources(s_resources);
        text = BuildAlertString(kyguidll::IDS_PRINTERS_MEMORY_ALMOST_FULL, 0, 0);
      }
      CompleteAlert(alert, CWFAlert::ACTIVE, result, kWarning, text, kHelpId, wave, TRUE, FALSE, FALSE);
    } else if (data[i].alertId == 6203) {
      // Handled even when no level names the tray: no alert then.
      ++handled;
      // The detail word carries the tray number; an empty string means the input status had no
      // level entry for that tray.
      const CString text = GetPaperLowErrorString(data[i].detail);
      if (text.IsEmpty()) continue;
      result |= 9;
      CompleteAlert(alert, CWFAlert::ACTIVE, result, kWarning, text, kHelpId, wave, FALSE, FALSE, FALSE);
    }
  }
  // For example, three entries with one handled here leaves 1 < 3, so the Meridian warning decoder
  // also runs.
  if (handled < count) result |= CWFMeridianIcon::ProcessWarningAlerts(alert, count, data, handled);
  return result;
}

// Searches the input status for entry 6209 whose detail has the tray in its high byte and the
// level in its low byte: detail 0x0203 is tray 2 at level 3. It stores that level and builds the
// paper-low text from the tray name and the level name; with no match the string stays empty.
CString CWFKstoneIcon::GetPaperLowErrorString(WORD tray) {
  wf::BorrowedPrinter object(this);
  if (!object) return {};
  UINT count = 0;
  WFPrtObj::WFPALERTDATA* entries = nullptr;
  CString text;
  if (BCEReturnCheck(object->bidiQueryInputStatus(&count, &entries)) && entries) {
    for (UINT i = 0; i < count; ++i) {
      if (entries[i].alertId != 6209 || (entries[i].detail >> 8) != tray) continue;
      // The level is stored before the text is built, because GetTrayLevelName reads it at the
      // next step.
      UpdateInputChars();
      SetTrayLevel(tray, static_cast<BYTE>(entries[i].detail & 0xFF));
      CString format;
      {
        wf::fw::ResourceHandleSwitch resources(s_resources);
        format.LoadString(kyguidll::IDS_PAPER_LOW);
      }
      text = BuildAlertString(format, GetTrayName(tray), GetTrayLevelName(tray));
      break;
    }
  }
  // The array from bidiQueryInputStatus is freed here whether or not a match was found.
  delete[] entries;
  object.release();
  return text;
}

void CWFKstoneIcon::ShowHelpforError() {
  // A top alert listed in kHelp opens its Keystone help context; with no match, no top alert or no
  // app, the base help is shown.
  const std::optional<UINT> specific = topAlertSpecific();
  WFAppServices* app = WFGetApp();
  if (specific && app)
    for (const auto& [id, help] : kHelp)
      if (id == *specific) return void(app->WinHelp(help, HELP_CONTEXT));
  CWFMeridianIcon::ShowHelpforError();
}

void CWFKstoneIcon::UpdateAlertList(CWFAlertDlgList* list) {
  // Fills the dialog's list with the six family alerts and their current flags.
  listFamilyAlerts(list, kFamilyAlerts, m_familyAlerts);
}

void CWFKstoneIcon::SetBceAlerts(CWFAlertDlgList* list, ALERTS* alerts, int store) {
  // When store is set, the user's choices in the list are copied into m_familyAlerts before the
  // base runs; the base itself is always called with store TRUE.
  if (store) takeFamilyAlerts(list, kFamilyAlerts, m_familyAlerts);
  CWFMeridianIcon::SetBceAlerts(list, alerts, TRUE);
  // Class bits are only added, never cleared: if the paper-path jam is enabled in the list while
  // the mask lacks 0x04, 0x04 is set.
  for (const FamilyAlert& a : kFamilyAlerts)
    if (!(alerts->mask & a.classBit) && list->GetAlertState(a.id)) alerts->mask |= a.classBit;
}

CWFPrinterIcon::ALERT_ACTION CWFKstoneIcon::FilterAlerts(CWFAlertMsg* message) {
  // Only alerts the base classes as ALERT_FAMILY are decided here; a switchable id shows or is
  // suppressed by its flag.
  const ALERT_ACTION inherited = CWFMeridianIcon::FilterAlerts(message);
  if (inherited != ALERT_FAMILY || !message) return inherited;
  const int index = familyAlertIndex(message->GetAlert()->GetSpecificAlert());
  if (index < 0) return ALERT_FAMILY;
  return m_familyAlerts[index] ? ALERT_SHOW : ALERT_SUPPRESS;
}

// ---- job-buffering results ----

namespace {

// Kinds of the two confirming resource-management alerts; CKYJBStatus::OnAlert marks a power-on
// reset as needed when it receives kind 82.
constexpr BYTE kPartitionChanged = 82;
constexpr BYTE kPortChanged = 83;
// Wait before registering for the alerts when arming.
constexpr std::uint32_t kArmDelayMs = 1000;

// Allocated by ActivateResMgmtAlertsNotify and freed by the worker.
struct ArmNotifyRequest {
  USHORT printer;
  BOOL on;
};

}  // namespace

// Other kinds go to the base. For a confirmation spread over several entries, only the last one
// (moreEntries 0) is reported. A nonzero result posts the not-confirmed error, and a zero result
// posts WM_KY_JBALERT with the kind. With no dialog window recorded, the confirmation is consumed
// and nothing is posted.
BOOL CWFKstoneIcon::DigestResMgmtData(CWFAlert* alert, WFPrtObj::DEVICEMGMTALERTDATA data) {
  if (data.kind != kPartitionChanged && data.kind != kPortChanged)
    return CWFMeridianIcon::DigestResMgmtData(alert, data);
  if (data.moreEntries != 0) return TRUE;
  if (HWND window = m_jobBufWindow) {
    if (data.result != 0)
      PostMessage(window, WM_KY_JBERROR, kyguidll::IDS_ALERT_CAPTION, kyguidll::IDS_NOT_CONFIRMED);
    else
      PostMessage(window, WM_KY_JBALERT, 0, data.kind);
  }
  return TRUE;
}

void CWFKstoneIcon::ActivateResMgmtAlertsNotify(int on, HWND window) {
  // The window is recorded even when the app or the allocation is missing, so confirmations can
  // still reach the dialog.
  m_jobBufWindow = window;
  WFAppServices* app = WFGetApp();
  if (!app) return;
  // Only the printer handle and the flag travel; the worker finds the icon again in the printer
  // list instead of keeping this pointer.
  auto* request = new (std::nothrow) ArmNotifyRequest{GetPrinterHandle(), on ? TRUE : FALSE};
  if (request)
    app->BeginThread(&ArmRMAlertsNotify, request, 0, BuildDescriptiveString("ArmRMAlertsNotify()"),
                     wf::WorkKind::Background);
}

UINT CWFKstoneIcon::ArmRMAlertsNotify(void* param) {
  auto* request = static_cast<ArmNotifyRequest*>(param);
  WFAppServices* app = WFGetApp();
  CWFPrinterList* list = app ? app->GetPrinterList() : nullptr;
  // The icon is held while armNotify runs; a printer no longer listed, or an icon that is not a
  // Keystone one, is skipped, and the request is freed either way.
  if (wf::IconLock found(list ? list->FindPrinterIcon(request->printer) : nullptr, wf::kAdoptIconLock);
      found) {
    if (auto* icon = dynamic_cast<CWFKstoneIcon*>(found.get())) icon->armNotify(request->on);
  }
  delete request;
  return 0;
}

// Registration runs only when turning on alerts that are not yet on, after kArmDelayMs; turning
// off unregisters only alerts that are on. The dialog is told only when turning on: WM_KY_JBARMED
// if the alerts were already on or registration worked, WM_KY_JBERROR if it failed.
void CWFKstoneIcon::armNotify(BOOL on) {
  bool ok = true;
  if (on && !AreRMAlertsOn()) {
    wf::sleepFor(kArmDelayMs);
    if (registerResAlerts(TRUE))
      SetRMAlerts(TRUE);
    else
      ok = false;
  } else if (!on && AreRMAlertsOn()) {
    registerResAlerts(FALSE);
    SetRMAlerts(FALSE);
  }
  HWND window = m_jobBufWindow;
  if (!on || !window) return;
  if (ok)
    PostMessage(window, WM_KY_JBARMED, 0, 0);
  else
    PostMessage(window, WM_KY_JBERROR, kyguidll::IDS_JOB_BUFFERING_49049,
                kyguidll::IDS_PRINTERS_JOB_BUFFERING_ALERTS);
}
