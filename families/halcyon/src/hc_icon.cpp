/*
 * Implements the Halcyon icon's family alerts and job-statistics extras on top of the Meridian
 * icon. Twenty-nine alert rows have on/off flags: construction sets every flag and then restores
 * them from a stored record, and CreateSpecificBinaryData writes them back after the Meridian
 * part. Four decoders match each printer alert entry against a row table by code and sub-code,
 * fill the alert from the matched row, and pass on to the Meridian decoder when entries are left.
 * The alert dialog, BCE mask, message filter and help lookup all key on the row's specific id, so
 * kFamilyAlerts' order is also the flag and stored-bit order.
 */
#include "halcyon/hc_icon.h"

#include <algorithm>
#include <new>
#include <string>

#include "broker/corbce.h"
#include "common/alert_dlg_list.h"
#include "common/app_services.h"
#include "common/wait_guards.h"
#include "common/wait_objects.h"
#include "framework/resources.h"
#include "framework/shell_services.h"
#include "hcguidll_ids.h"
#include "platform/clock.h"
#include "wfguidll_ids.h"
#include "wfresdll_ids.h"

namespace {

// The family's alerts, in stored-flag order: specific id and the string
// that names it in the alert dialog.
struct FamilyAlert {
  UINT id;
  UINT title;
};
// Index i here is flag i in m_familyAlerts and the index ranges of kClassRows, so inserting or
// reordering rows shifts stored masks and class ranges. Ids are unique, so familyAlertIndex finds
// at most one row.
constexpr FamilyAlert kFamilyAlerts[CWFHalcIcon::kFamilyAlertCount] = {
    {11, hcguidll::IDS_TONER_CARTRIDGE_EMPTY},
    {12, hcguidll::IDS_TONER_CARTRIDGE_EMPTY},
    {13, hcguidll::IDS_TONER_CARTRIDGE_EMPTY},
    {14, hcguidll::IDS_TONER_CARTRIDGE_EMPTY},
    {5, hcguidll::IDS_TONER_CARTRIDGE_MISSING},
    {6, hcguidll::IDS_TONER_CARTRIDGE_MISSING},
    {7, hcguidll::IDS_TONER_CARTRIDGE_MISSING},
    {8, hcguidll::IDS_TONER_CARTRIDGE_MISSING},
    {18, wfresdll::IDS_OIL_BOTTLE_MISSING},
    {10, hcguidll::IDS_WASTE_TONER_BOTTLE_NOT_SEATED},
    {9, wfresdll::IDS_WASTE_BOTTLE_MISSING},
    {15, wfresdll::IDS_OIL_BOTTLE_EMPTY},
    {16, wfresdll::IDS_WASTE_BOTTLE_FULL},
    {6182, 530},
    {6185, 530},
    {6183, hcguidll::IDS_PAPER_JAM_FUSER},
    {6184, hcguidll::IDS_PAPER_JAM_DUPLEX_UNIT},
    {0, 538},
    {1, 538},
    {2, 538},
    {3, 538},
    {4, wfresdll::IDS_OIL_BOTTLE_LOW},
    {6156, hcguidll::IDS_PRINTER_NEEDS_ATTENTION_COVER},
    {6163, hcguidll::IDS_PRINTER_NEEDS_ATTENTION_PAPER},
    {6165, wfresdll::IDS_TONER_CARTRIDGE_EJECT_HANDLE},
    {6166, hcguidll::IDS_PRINTER_NEEDS_ATTENTION_TRANSFER},
    {6167, hcguidll::IDS_PRINTER_NEEDS_ATTENTION_FUSER},
    {6168, hcguidll::IDS_WASTE_TONER_BOTTLE_NEARLY_FULL},
    {6169, hcguidll::IDS_TONER_CARTRIDGE_MISSING}};

// Rows [first, last] arm class `bit` when any of them is chosen.
struct ClassRows {
  // Bit ORed into the BCE alert mask.
  ULONG bit;
  int first, last;
};
// The four ranges cover indices 0 to 28 once each; for example, choosing only row 14 (id 6185)
// arms 0x04.
constexpr ClassRows kClassRows[] = {{0x08, 0, 12}, {0x04, 13, 16}, {0x20, 17, 21}, {0x10, 22, 28}};
// The warning class also serves the waste-bottle warning row.
constexpr UINT kAlsoWarning = 6168;

// Linear search over the 29 ids; -1 means the id is not a family alert, which FilterAlerts leaves
// to the default action.
int familyAlertIndex(UINT id) {
  for (int i = 0; i < CWFHalcIcon::kFamilyAlertCount; ++i)
    if (kFamilyAlerts[i].id == id) return i;
  return -1;
}

// Specific id to help context for ShowHelpforError; only the first match is used, and an id not
// listed, such as 18, falls back to the Meridian help.
constexpr std::pair<UINT, DWORD> kHelp[] = {
    {11, 2030},   {12, 2040},   {13, 2050},   {14, 2060},   {5, 2070},    {6, 2080},    {7, 2090},
    {8, 2100},    {10, 1942},   {9, 2020},    {16, 2020},   {15, 2010},   {6182, 1924}, {6185, 1924},
    {6183, 2229}, {6184, 2230}, {0, 2110},    {1, 2120},    {2, 2130},    {3, 2140},    {4, 2150},
    {6156, 2210}, {6163, 2220}, {6165, 2190}, {6166, 2170}, {6167, 2180}, {6168, 1937}, {6169, 2200}};

// A row with this sub-code matches an entry whatever its detail value.
constexpr int kAnySubCode = -1;

}  // namespace

// One decoded row: the printer's code and sub-code, the specific id it
// becomes, the text (message and colour strings), sound event and help id,
// and the three switches.
struct CWFHalcIcon::DecodedAlert {
  USHORT code;
  // Signed int, not USHORT, so kAnySubCode (-1) can never equal a real detail.
  int subCode;
  UINT specific;
  UINT text, colour;
  UINT sound, help;
  BOOL canContinue, canReset, hardError;
};

namespace {

using Row = CWFHalcIcon::DecodedAlert;

}  // namespace

IMPLEMENT_DYNCREATE(CWFHalcIcon, CWFMeridianIcon)

CWFHalcIcon::CWFHalcIcon() {
  // Without a record every family flag stays TRUE.
  ConstructorInit();
}

// ConstructorInit runs before the restore so the stored mask overwrites the all-TRUE defaults;
// when adoptRecord yields null the defaults stay.
CWFHalcIcon::CWFHalcIcon(WFPrtObj* object, void* record) : CWFMeridianFamilyIcon(object, record) {
  ConstructorInit();
  if (const HALCYONBINARYDATA* stored = adoptRecord(record)) RestoreHalcyonAlerts(stored->storedAlerts);
}

void CWFHalcIcon::ConstructorInit() {
  // TRUE means the alert is chosen for showing; FilterAlerts maps it to ALERT_SHOW.
  for (auto& flag : m_familyAlerts) flag = TRUE;
  m_bPageNumbering = TRUE;
  SetTrackingJS(FALSE);
}

int CWFHalcIcon::BelongsToFamily(ULONG key) {
  return key == 6;
}

CString CWFHalcIcon::GetGhostName() {
  return "Help, missing Vireo C";
}

void CWFHalcIcon::DetermineModel() {
  loadModel(hcguidll::IDS_MODEL_NAME);
}

// ---- stored record ----

ULONG CWFHalcIcon::CreateHalcyonStoredAlerts() const {
  // Flag i goes to bit 28 - i, as the record layout requires.
  return packFlags(m_familyAlerts);
}

void CWFHalcIcon::RestoreHalcyonAlerts(ULONG mask) {
  unpackFlags(m_familyAlerts, mask);
}

void CWFHalcIcon::CreateSpecificBinaryData(void* out) {
  // The Meridian part is written first; `out` must have room for the 116-byte HALCYONBINARYDATA,
  // whose mask follows it.
  CWFMeridianIcon::CreateSpecificBinaryData(out);
  static_cast<HALCYONBINARYDATA*>(out)->storedAlerts = CreateHalcyonStoredAlerts();
}

// ---- alert decoding ----

namespace {

// Picture ids that the family's alerts store (Get1stHardErrorBMP); no
// shipped library holds a picture by these numbers.
constexpr UINT kCyanTonerPicture = 11003;
constexpr UINT kMagentaTonerPicture = 11004;
constexpr UINT kYellowTonerPicture = 11005;
constexpr UINT kBlackTonerPicture = 11006;
constexpr UINT kOilBottlePicture = 11007;
constexpr UINT kWasteBottlePicture = 11008;
constexpr UINT kWasteTonerSeatPicture = 10700;
constexpr UINT kCoverPicture = 3522;
constexpr UINT kCartridgePicture = 6600;

// Matched by code and sub-code: for example, alertId 6222 with detail 6 becomes specific 10 with
// sound 5. Each supply row is a hard error that allows neither continue nor reset.
constexpr Row kSupplies[] = {
    {6221, 1, 11, hcguidll::IDS_TONER_CARTRIDGE_EMPTY, hcguidll::IDS_CYAN, 24, kCyanTonerPicture, 0, 0, 1},
    {6221, 2, 12, hcguidll::IDS_TONER_CARTRIDGE_EMPTY, hcguidll::IDS_MAGENTA, 26, kMagentaTonerPicture, 0, 0,
     1},
    {6221, 3, 13, hcguidll::IDS_TONER_CARTRIDGE_EMPTY, hcguidll::IDS_YELLOW, 28, kYellowTonerPicture, 0, 0,
     1},
    {6221, 4, 14, hcguidll::IDS_TONER_CARTRIDGE_EMPTY, hcguidll::IDS_BLACK, 30, kBlackTonerPicture, 0, 0, 1},
    {6221, 5, 15, wfresdll::IDS_OIL_BOTTLE_EMPTY, 0, 32, kOilBottlePicture, 0, 0, 1},
    {6222, 1, 5, hcguidll::IDS_TONER_CARTRIDGE_MISSING, hcguidll::IDS_CYAN, 25, kCyanTonerPicture, 0, 0, 1},
    {6222, 2, 6, hcguidll::IDS_TONER_CARTRIDGE_MISSING, hcguidll::IDS_MAGENTA, 27, kMagentaTonerPicture, 0, 0,
     1},
    {6222, 3, 7, hcguidll::IDS_TONER_CARTRIDGE_MISSING, hcguidll::IDS_YELLOW, 29, kYellowTonerPicture, 0, 0,
     1},
    {6222, 4, 8, hcguidll::IDS_TONER_CARTRIDGE_MISSING, hcguidll::IDS_BLACK, 31, kBlackTonerPicture, 0, 0, 1},
    {6222, 5, 18, wfresdll::IDS_OIL_BOTTLE_MISSING, 0, 33, kOilBottlePicture, 0, 0, 1},
    {6222, 6, 10, hcguidll::IDS_WASTE_TONER_BOTTLE_NOT_SEATED, 0, 5, kWasteTonerSeatPicture, 0, 0, 1},
    {6222, 7, 9, wfresdll::IDS_WASTE_BOTTLE_MISSING, 0, 34, kWasteBottlePicture, 0, 0, 1},
    {6220, 7, 16, wfresdll::IDS_WASTE_BOTTLE_FULL, 0, 35, kWasteBottlePicture, 0, 0, 1}};
// Any sub-code matches, and the specific id equals the printer code; each jam allows continue.
constexpr Row kJams[] = {{6182, kAnySubCode, 6182, hcguidll::IDS_PAPER_JAM_TEXT,
                          hcguidll::IDS_REMOVE_JAMMED_PAPER, 0, wfguidll::IDB_ALERT_JAM_DUPLEX, 1, 0, 1},
                         {6183, kAnySubCode, 6183, hcguidll::IDS_PAPER_JAM_TEXT,
                          hcguidll::IDS_REMOVE_JAMMED_PAPER, 0, wfguidll::IDB_ALERT_JAM_DUPLEX, 1, 0, 1},
                         {6184, kAnySubCode, 6184, hcguidll::IDS_PAPER_JAM_TEXT,
                          hcguidll::IDS_REMOVE_JAMMED_PAPER, 0, wfguidll::IDB_ALERT_JAM_DUPLEX, 1, 0, 1},
                         {6185, kAnySubCode, 6185, hcguidll::IDS_PAPER_JAM_TEXT,
                          hcguidll::IDS_REMOVE_JAMMED_PAPER, 0, wfguidll::IDB_ALERT_JAM_DUPLEX, 1, 0, 1}};
// Warnings are not hard errors and allow continue. Code 6168 also appears in kInterventions with
// other switches, so its handling depends on which decoder receives it.
constexpr Row kWarnings[] = {
    {6223, 1, 0, hcguidll::IDS_TONER_LOW, hcguidll::IDS_CYAN, 36, wfguidll::IDB_ALERT_ATTENTION, 1, 0, 0},
    {6223, 2, 1, hcguidll::IDS_TONER_LOW, hcguidll::IDS_MAGENTA, 37, wfguidll::IDB_ALERT_ATTENTION, 1, 0, 0},
    {6223, 3, 2, hcguidll::IDS_TONER_LOW, hcguidll::IDS_YELLOW, 38, wfguidll::IDB_ALERT_ATTENTION, 1, 0, 0},
    {6223, 4, 3, hcguidll::IDS_TONER_LOW, hcguidll::IDS_BLACK, 39, wfguidll::IDB_ALERT_ATTENTION, 1, 0, 0},
    {6223, 5, 4, wfresdll::IDS_OIL_BOTTLE_LOW, 0, 40, wfguidll::IDB_ALERT_ATTENTION, 1, 0, 0},
    {6168, kAnySubCode, 6168, hcguidll::IDS_WASTE_TONER_BOTTLE_NEARLY_FULL, 0, 5,
     wfguidll::IDB_ALERT_ATTENTION, 1, 0, 0}};
constexpr Row kInterventions[] = {
    {6156, kAnySubCode, 6156, hcguidll::IDS_PRINTER_NEEDS_ATTENTION_COVER, 0, 5, kCoverPicture, 0, 0, 1},
    {6163, kAnySubCode, 6163, hcguidll::IDS_PRINTER_NEEDS_ATTENTION_PAPER, 0, 5,
     wfguidll::IDB_ALERT_ATTENTION, 0, 0, 1},
    {6165, kAnySubCode, 6165, wfresdll::IDS_TONER_CARTRIDGE_EJECT_HANDLE, 0, 19, kCartridgePicture, 0, 0, 1},
    {6166, kAnySubCode, 6166, hcguidll::IDS_PRINTER_NEEDS_ATTENTION_TRANSFER, 0, 5,
     wfguidll::IDB_ALERT_ATTENTION, 1, 0, 1},
    {6167, kAnySubCode, 6167, hcguidll::IDS_PRINTER_NEEDS_ATTENTION_FUSER, 0, 5,
     wfguidll::IDB_ALERT_ATTENTION, 0, 0, 1},
    {6168, kAnySubCode, 6168, hcguidll::IDS_WASTE_TONER_BOTTLE_NEARLY_FULL, 0, 5,
     wfguidll::IDB_ALERT_ATTENTION, 0, 0, 1},
    {6169, kAnySubCode, 6169, hcguidll::IDS_TONER_CARTRIDGE_MISSING, 0, 5, kCartridgePicture, 0, 0, 1}};

// The first row in table order wins, so an exact sub-code row must come before a wildcard row for
// the same code.
template <std::size_t N>
const Row* findRow(const Row (&table)[N], const WFPrtObj::WFPALERTDATA& entry) {
  for (const Row& row : table)
    if (row.code == entry.alertId && (row.subCode == kAnySubCode || row.subCode == entry.detail)) return &row;
  return nullptr;
}

}  // namespace

template <std::size_t N>
UINT CWFHalcIcon::decode(const DecodedAlert (&table)[N], ALERTSUBTYPE subType, CWFAlert* alert, UINT count,
                         WFPrtObj::WFPALERTDATA* data, UINT& handled) {
  UINT result = 0;
  // A null array is treated as an empty one, so nothing is decoded and 0 is returned.
  if (!data) count = 0;
  WFAppServices* app = WFGetApp();
  for (UINT i = 0; i < count; ++i) {
    // Set before the lookup, so an entry with no row leaves the alert carrying the printer's raw
    // code.
    alert->SetSpecificAlert(data[i].alertId);
    const Row* row = findRow(table, data[i]);
    if (!row) continue;
    result |= 9;
    // Counts matched entries through the reference, so the calling decoder can tell whether any
    // are left for Meridian.
    ++handled;
    alert->SetSpecificAlert(row->specific);
    CString text;
    {
      // The resource switch is scoped to building the string only and ends before CompleteAlert.
      wf::fw::ResourceHandleSwitch resources(s_resources);
      text = BuildAlertString(row->text, row->colour, 0);
    }
    // Without an application object the sound is an empty filename.
    CompleteAlert(alert, CWFAlert::ACTIVE, result, subType, text, row->help,
                  app ? app->GetWaveFile(row->sound) : CFilename(), row->canContinue, row->canReset,
                  row->hardError);
  }
  return result;
}

// The Meridian decoder runs only while entries remain and starts from the raw `handled`; for
// example, with count 3 and 2 rows matched, handled is 2 and Meridian is called. The two results
// are ORed.
#define WF_HC_DECODER(Name, Table, SubType)                                                         \
  UINT CWFHalcIcon::Name(CWFAlert* alert, UINT count, WFPrtObj::WFPALERTDATA* data, UINT handled) { \
    UINT result = decode(Table, SubType, alert, count, data, handled);                              \
    if (handled < count) result |= CWFMeridianIcon::Name(alert, count, data, handled);              \
    return result;                                                                                  \
  }
WF_HC_DECODER(ProcessSupplyAlerts, kSupplies, ALERT_SUBTYPE_SUPPLIES)
WF_HC_DECODER(ProcessPaperJamAlerts, kJams, ALERT_SUBTYPE_PAPERJAM)
WF_HC_DECODER(ProcessWarningAlerts, kWarnings, ALERT_SUBTYPE_WARNING)
WF_HC_DECODER(ProcessUIRAlerts, kInterventions, ALERT_SUBTYPE_INTERVENTION)
#undef WF_HC_DECODER

// ---- alert choices and help ----

void CWFHalcIcon::ShowHelpforError() {
  // The family's small ids mean its alerts only within device-status
  // messages: another message's specific id 0 is no empty toner.
  const std::optional<UINT> specific = topAlertSpecific(true);
  // The first kHelp match opens help and returns; with no specific id, no app or no match,
  // Meridian's help is shown.
  WFAppServices* app = WFGetApp();
  if (specific && app)
    for (const auto& [id, help] : kHelp)
      if (id == *specific) return void(app->WinHelp(help, HELP_CONTEXT));
  CWFMeridianIcon::ShowHelpforError();
}

void CWFHalcIcon::UpdateAlertList(CWFAlertDlgList* list) {
  listFamilyAlerts(list, kFamilyAlerts, m_familyAlerts);
}

void CWFHalcIcon::SetBceAlerts(CWFAlertDlgList* list, ALERTS* alerts, int store) {
  // Choices are read back from the list into the flags only when storing; the Meridian part is
  // always called with TRUE.
  if (store) takeFamilyAlerts(list, kFamilyAlerts, m_familyAlerts);
  CWFMeridianIcon::SetBceAlerts(list, alerts, TRUE);
  // A class bit that the Meridian part has already set is left as is; otherwise one chosen row in
  // its range arms it.
  for (const ClassRows& rows : kClassRows) {
    if (alerts->mask & rows.bit) continue;
    for (int i = rows.first; i <= rows.last; ++i)
      if (list->GetAlertState(kFamilyAlerts[i].id)) {
        alerts->mask |= rows.bit;
        break;
      }
    // Example: with only 6168 chosen, 0x10 is armed through row 27 and 0x20 through this check.
    if (rows.bit == 0x20 && !(alerts->mask & rows.bit) && list->GetAlertState(kAlsoWarning))
      alerts->mask |= rows.bit;
  }
}

CWFPrinterIcon::ALERT_ACTION CWFHalcIcon::FilterAlerts(CWFAlertMsg* message) {
  const ALERT_ACTION inherited = CWFMeridianIcon::FilterAlerts(message);
  // Only device-status messages that Meridian leaves to the family are decided here.
  if (inherited != ALERT_FAMILY || !message || message->GetAlert()->GetType() != WM_BCE_DSA_ALERT)
    return inherited;
  const int index = familyAlertIndex(message->GetAlert()->GetSpecificAlert());
  if (index < 0) return ALERT_FAMILY;
  // The user's flag for that row decides the action.
  return m_familyAlerts[index] ? ALERT_SHOW : ALERT_SUPPRESS;
}

// ---- job statistics ----

WFPrtObj::JSALERTDATA* CWFHalcIcon::AllocJobStatData() {
  // Returns null when allocation fails; the value-initialised pairs start at 0.
  return new (std::nothrow) HALCYONJSALERTDATA;
}

const char* CWFHalcIcon::GetExtraJobStatFields(WFPrtObj::JSALERTDATA* data, USHORT count) {
  constexpr int kSlots = HALCYONJSALERTDATA::kPairs;
  // The returned pointer stays valid until this thread calls again; a record that is not Halcyon's
  // yields ten zero pairs.
  thread_local std::string text;
  ULONG slots[kSlots][2] = {};
  const auto* record = dynamic_cast<const HALCYONJSALERTDATA*>(data);
  // The record has ten pairs whatever the printer counts; the tenth
  // source's entry has no slot in the tray table.
  const int entries = record ? std::min<int>(count, kSlots) : 0;
  // Pair k belongs to input entry k + 1. Its counters go to the slot GetInputCode gives for that
  // entry; codes past 9 are dropped, and a later entry with the same slot overwrites.
  for (int k = 0; k < entries; ++k) {
    const UINT entry = static_cast<UINT>(k) + 1;
    if (entry >= kInputCodes) continue;
    // The input-code lookup holds the named "InputChars" mutex and releases it as soon as the code
    // is read.
    wf::HeldNamedMutex mutex(GetMutexName("InputChars"));
    const UINT slot = GetInputCode(entry);
    mutex.release();
    if (slot >= static_cast<UINT>(kSlots)) continue;
    slots[slot][0] = record->pairs[k][0];
    slots[slot][1] = record->pairs[k][1];
  }
  text.clear();
  // The text always has ten pairs, twenty numbers; for example, if entry 1 maps to code 3, pair 0
  // appears fourth.
  for (int slot = 0; slot < kSlots; ++slot) {
    if (slot) text += ',';
    text += std::to_string(slots[slot][0]) + "," + std::to_string(slots[slot][1]);
  }
  return text.c_str();
}
