// Alerts reaching the icon: the broker's printer events, the device-status
// alert with its classes, the decoding of each class's alert list into
// stored messages, the operator-panel alert and the initial status.
#include <iterator>
#include <memory>

#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/printer_icon.h"
#include "common/printer_list.h"
#include "framework/shell_calls.h"
#include "framework/wnd.h"
#include "icon_mutex.h"
#include "icon_strings.h"
#include "wfguidll_ids.h"
#include "wfprtmgr/wfprtmgr.h"
#include "wfresdll_ids.h"

using wf::prtgui::loadString;
using wf::prtgui::underIconMutex;

namespace {

// Routes alerts that reach a printer icon. Broker printer events (disconnect, resync, removal,
// change) act directly on the printer object and the notebook. Device-status alerts carry a class
// mask in their extra data. For each class whose bit is set now or was set before, the icon flags
// that class's stored messages for deletion, queries the printer for the class's element list and
// decodes each element through kDecoderRows into a stored message via CompleteAlert.
// Operator-panel alerts are queued separately, and GetInitialAlerts replays the printer's current
// status through the same class handlers.
constexpr ULONG kDisconnected = 100;
constexpr ULONG kResync = 101;
constexpr ULONG kRemoved = 102;
constexpr ULONG kChanged = 200;
constexpr ULONG kDeviceStatus = 1524;
constexpr ULONG kOpPanel = 1527;

// View flags returned by the handlers and passed to UpdateViews; kStored includes kShown, so every
// stored message also counts as shown.
constexpr UINT kShown = 0x1;
constexpr UINT kEventShown = 0x2;
constexpr UINT kPanelQueued = 0x4;
constexpr UINT kStored = 0x8 | kShown;
constexpr UINT kAllGone = 0x10;
// A removal whose extra data equals kAllConnections means every connection went at once; otherwise
// kLiveConnections selects the bits of the printer's own connection mask that still count as live.
constexpr ULONG kAllConnections = 0xFFF;
constexpr ULONG kLiveConnections = 0x1FF1F;

// One row of a decoder's table; element 0 is the decoder's remainder row.
struct DecoderRow {
  ALERTSUBTYPE subType;
  UINT element;
  UINT detail;    // the wrapped condition a 6223 element must carry; 0 for others
  UINT specific;  // 0: handled without an alert
  UINT text;
  // Event number that waveFile turns into the message's sound file.
  int soundEvent;
  UINT help;
  // Stored on the alert by CompleteAlert; a hard error makes the open notebook's frame flash and
  // show the error icon.
  BOOL enableContinue, enableReset, hardError;
};
// Element 0 never matches an id in findRow; it marks the row used when a list holds elements that
// no other row of the subtype handled.
constexpr UINT kRemainder = 0;
constexpr UINT kWrapper = 6223;

// Rows of one subtype are searched in order and the first match wins. Subtype 6 has no remainder
// row, so its elements without a row are dropped silently.
constexpr DecoderRow kDecoderRows[] = {
    {1, 6113, 0, 6113, wfguidll::IDS_PAPER_OUT, 2, wfguidll::IDB_ALERT_PAPER_OUT, 1, 1, 1},
    {1, 6117, 0, 6117, wfguidll::IDS_INPUT_TRAY_EMPTY, 15, wfguidll::IDB_ALERT_PAPER_OUT, 0, 0, 1},
    {1, 6209, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, kRemainder, 0, 21, wfguidll::IDS_INPUT_PROBLEM, 5, wfguidll::IDB_ALERT_ATTENTION, 0, 0, 1},
    {2, 6114, 0, 6114, wfguidll::IDS_OUTPUT_BIN_FULL, 4, wfguidll::IDB_ALERT_BIN_FULL, 1, 0, 1},
    {2, kRemainder, 0, 22, wfguidll::IDS_PRINTER_NEEDS_ATTENTION, 5, wfguidll::IDB_ALERT_ATTENTION, 0, 0, 1},
    {3, 6104, 0, 6104, wfguidll::IDS_PAPER_JAM, 21, wfguidll::IDB_ALERT_PAPER_JAM, 1, 0, 1},
    {3, 6105, 0, 6105, wfguidll::IDS_PAPER_JAM_INPUT_AREA, 0, wfguidll::IDB_ALERT_JAM_INPUT, 1, 0, 1},
    {3, 6106, 0, 6106, wfguidll::IDS_PAPER_JAM_DUPLEX_UNIT, 22, wfguidll::IDB_ALERT_JAM_DUPLEX, 1, 0, 1},
    {3, 6107, 0, 6107, wfguidll::IDS_PAPER_JAM_OUTPUT_AREA, 23, wfguidll::IDB_ALERT_JAM_OUTPUT, 1, 0, 1},
    {3, 6108, 0, 6108, wfguidll::IDS_PAPER_JAM_ENVELOPE_FEEDER, 0, wfguidll::IDB_ALERT_PAPER_JAM, 1, 0, 1},
    {3, kRemainder, 0, 23, wfguidll::IDS_PAPER_JAM_OTHER, 0, wfguidll::IDB_ALERT_ATTENTION, 0, 0, 1},
    {4, kWrapper, 6116, 17, wfguidll::IDS_TONER_LOW, 6, wfguidll::IDB_ALERT_TONER_LOW, 1, 0, 0},
    {4, kRemainder, 0, 24, wfguidll::IDS_SUPPLIES_PROBLEM, 5, wfguidll::IDB_ALERT_ATTENTION, 0, 0, 1},
    {5, 6102, 0, 6102, wfresdll::IDS_COVER_OPEN, 1, wfguidll::IDB_ALERT_COVER_OPEN, 0, 0, 1},
    {5, 6103, 0, 6103, wfguidll::IDS_DOOR_OPEN, 3, wfguidll::IDB_ALERT_DOOR_OPEN, 0, 0, 1},
    {5, 6118, 0, 6118, wfguidll::IDS_OPERATOR_INTERVENTION_REQUIRED, 5, wfguidll::IDB_ALERT_ATTENTION, 0, 0,
     1},
    {5, kRemainder, 0, 20, wfguidll::IDS_PRINTER_NEEDS_ATTENTION, 5, wfguidll::IDB_ALERT_ATTENTION, 0, 0, 1},
    {6, 6135, 0, 6135, wfguidll::IDS_PRINTER_WARNING, 5, wfguidll::IDB_ALERT_ATTENTION, 1, 0, 0},
    {6, 6226, 0, 6226, wfguidll::IDS_PRINTER_WARNING, 5, wfguidll::IDB_ALERT_ATTENTION, 1, 0, 0},
    {6, kWrapper, 6116, 17, wfguidll::IDS_TONER_LOW, 6, wfguidll::IDB_ALERT_TONER_LOW, 1, 0, 0},
    {8, 6115, 0, 6115, wfguidll::IDS_SERVICE_REQUESTED, 7, wfguidll::IDB_ALERT_ATTENTION, 0, 0, 1},
    {8, kRemainder, 0, 25, wfguidll::IDS_SERVICE_PROBLEM, 5, wfguidll::IDB_ALERT_ATTENTION, 0, 0, 1},
};

// A wrapper element matches only when its detail equals the row's. For example, the supplies
// element {6223, detail 6116} hits the toner-low row, while 6223 with any other detail matches
// nothing here.
const DecoderRow* findRow(ALERTSUBTYPE subType, const WFPrtObj::WFPALERTDATA& element) {
  for (const DecoderRow& row : kDecoderRows)
    if (row.subType == subType && row.element != kRemainder && row.element == element.alertId &&
        (row.element != kWrapper || row.detail == element.detail))
      return &row;
  return nullptr;
}

// Returns null for subtypes without a remainder row.
const DecoderRow* remainderRow(ALERTSUBTYPE subType) {
  for (const DecoderRow& row : kDecoderRows)
    if (row.subType == subType && row.element == kRemainder) return &row;
  return nullptr;
}

// With no app services the sound file is empty, which playAlertSounds treats as nothing to play.
CFilename waveFile(int soundEvent) {
  WFAppServices* app = WFGetApp();
  return app ? app->GetWaveFile(soundEvent) : CFilename();
}

}  // namespace

// Broker events are handled whatever the bidi state; every other type returns 0 unless bidi is
// active.
UINT CWFPrinterIcon::ProcessAlert(CWFAlert* alert) {
  switch (alert->GetType()) {
    case kDisconnected:
    case kResync:
    case kRemoved:
    case kChanged:
      return ProcessBCEGeneralMsg(alert);
    case kDeviceStatus:
      return GetBidiActive() ? ProcessDeviceStatusAlert(alert) : 0;
    case kOpPanel:
      return GetBidiActive() ? ProcessOpPanelAlert(alert) : 0;
    default:
      return GetBidiActive() ? ProcessUnknownAlert(alert) : 0;
  }
}

UINT CWFPrinterIcon::ProcessUnknownAlert(CWFAlert*) {
  return 0;
}

UINT CWFPrinterIcon::ProcessBCEGeneralMsg(CWFAlert* alert) {
  // Each branch releases the borrowed printer as soon as it is done with it, before any window,
  // enumeration or re-enumeration work.
  wf::BorrowedPrinter object(this);
  if (!object) return 0;
  switch (alert->GetType()) {
    case kDisconnected: {
      object.get()->setBidiOff();
      object.release();
      // The frame is closed by a posted WM_CLOSE, and the message box below blocks this thread
      // until the user dismisses it.
      CWnd* notebook = m_hOpenDlg ? CWnd::FromHandle(m_hOpenDlg) : nullptr;
      CWnd* frame = notebook ? notebook->GetParent() : nullptr;
      if (frame) {
        frame->PostMessage(WM_CLOSE, 0, 0);
        CString text;
        AfxFormatString1(text, wfresdll::IDS_CONNECTION_LOST, GetLongName());
        MessageBox(frame->GetSafeHwnd(), text, GetLongName(), MB_OK | MB_ICONSTOP);
      }
      const UINT result = kStored | kEventShown;
      CompleteAlert(alert, CWFAlert::ACTIVE, result, ALERT_SUBTYPE_NONE,
                    loadString(wfresdll::IDS_CONNECTION_LOST_TITLE), 0, CFilename(), FALSE, FALSE, FALSE);
      return result;
    }
    case kResync: {
      // The address is copied out before release, so the enumeration needs no printer object.
      NETADDRESS address{};
      object.get()->getBCENetAddress(&address, 0);
      object.release();
      WFAppServices* app = WFGetApp();
      WFPrtMgr* manager = app ? app->GetPrtMgr() : nullptr;
      if (!manager) return 0;
      // The request lives on the heap because EnumPrintersCallback finishes with it; until the
      // release below, unique_ptr frees it if enumSpecificPrinter throws.
      auto request = std::make_unique<ENUMPRTDATA>();
      request->pList = app->GetPrinterList();
      request->mode = 3;
      request->pStoredRecord = CreateRefreshData();
      request->address = address;
      manager->enumSpecificPrinter(&request->address, &EnumPrintersCallback,
                                   reinterpret_cast<std::uintptr_t>(request.get()), 1);
      request.release();  // the callback frees it
      // The resync is stored as a cleared message of the disconnect type.
      alert->SetType(kDisconnected);
      const UINT result = kStored | kEventShown;
      CompleteAlert(alert, CWFAlert::CLEARED, result, ALERT_SUBTYPE_NONE, CString(), 0, CFilename(), FALSE,
                    FALSE, FALSE);
      return result;
    }
    case kRemoved:
      // When nothing live is left, this returns kAllGone without reinitializing bidi or
      // re-enumerating.
      if (AllConnectionsGone(static_cast<ULONG>(alert->GetExtraData()))) return kAllGone;
      object.get()->bidiInitialize(1);
      object.release();
      PrinterReEnum(nullptr);
      return kStored | kEventShown;
    // A change re-enumerates but returns 0, so no view is updated.
    default:  // printer changed
      object.get()->bidiInitialize(1);
      object.release();
      PrinterReEnum(nullptr);
      return 0;
  }
}

// Failing to borrow the printer or to read its info counts as all gone. Otherwise m_connections is
// refreshed first. Example: info.connections 0x20 shares no bit with 0x1FF1F and yields TRUE,
// while 0x100 yields FALSE.
int CWFPrinterIcon::AllConnectionsGone(UINT connections) {
  if (connections == kAllConnections) return TRUE;
  wf::BorrowedPrinter object(this);
  if (!object) return TRUE;
  PRTINFO info{};
  if (object.get()->getPrinterInfo(&info) != 0) return TRUE;
  object.release();
  m_connections = info.connections;
  OnConnectionUpdated();
  return (info.connections & kLiveConnections) ? FALSE : TRUE;
}

// The alert's extra data replaces m_dsaClassFlags. A class runs when its bit is set in the new or
// the previous mask, so a class that just dropped out still flags its messages and then returns 0.
// Example: old 0x5 and new 0x1 run both input and paper jam, but only input queries the printer.
UINT CWFPrinterIcon::ProcessDeviceStatusAlert(CWFAlert* alert) {
  UINT result = 0;
  if (wf::BorrowedPrinter(this)) {
    const ULONG old = m_dsaClassFlags;
    m_dsaClassFlags = static_cast<ULONG>(alert->GetExtraData());
    using Operation = UINT (CWFPrinterIcon::*)(CWFAlert*);
    static constexpr std::pair<ULONG, Operation> kClasses[] = {
        {0x1, &CWFPrinterIcon::ProcessDSAInput},       {0x2, &CWFPrinterIcon::ProcessDSAOutput},
        {0x4, &CWFPrinterIcon::ProcessDSAPaperJam},    {0x8, &CWFPrinterIcon::ProcessDSASupply},
        {0x10, &CWFPrinterIcon::ProcessDSA_UIR},       {0x20, &CWFPrinterIcon::ProcessDSAWarnings},
        {0x40, &CWFPrinterIcon::ProcessDSAServiceReq}, {0x80, &CWFPrinterIcon::ProcessDSA_CfgChg},
        {0x100, &CWFPrinterIcon::ProcessDSAOffLine}};
    bool called = false;
    for (const auto& [bit, operation] : kClasses) {
      if (!((m_dsaClassFlags | old) & bit)) continue;
      called = true;
      result |= (this->*operation)(alert);
    }
    // With no class bit in either mask, every stored subtype is flagged for deletion.
    if (!called) result |= ProcessDSAUnknown(alert);
  }
  // Runs even when the printer could not be borrowed, so the cleared-message sweep happens on
  // every call.
  return result | ClearAlerts();
}

// The class's stored messages are flagged for deletion before the class bit is checked, so a class
// that left the mask is flagged too.
UINT CWFPrinterIcon::processAlertClass(CWFAlert* alert, ULONG classBit, ALERTSUBTYPE subType,
                                       AlertListQuery query, AlertDecoder decoder) {
  wf::BorrowedPrinter object(this);
  if (!object) return 0;
  underIconMutex(this, "AlertLock", [&] { m_alertStorage.SetDeleteFlag(subType); });
  if (!(m_dsaClassFlags & classBit)) return 0;
  UINT count = 0;
  WFPrtObj::WFPALERTDATA* data = nullptr;
  const LONG rc = (object.get()->*query)(&count, &data);
  // The list handed back through data is owned here and freed with delete[] on every return,
  // including after a failed query.
  std::unique_ptr<WFPrtObj::WFPALERTDATA[]> owned(data);
  if (!BCEReturnCheck(rc)) return 0;
  object.release();
  // A null list counts as empty; the handled count starts at 0.
  return (this->*decoder)(alert, data ? count : 0, data, 0);
}

UINT CWFPrinterIcon::ProcessDSAInput(CWFAlert* alert) {
  return processAlertClass(alert, 0x1, ALERT_SUBTYPE_INPUT, &WFPrtObj::bidiQueryInputStatus,
                           &CWFPrinterIcon::ProcessInputAlerts);
}
UINT CWFPrinterIcon::ProcessDSAOutput(CWFAlert* alert) {
  return processAlertClass(alert, 0x2, ALERT_SUBTYPE_OUTPUT, &WFPrtObj::bidiQueryOutputStatus,
                           &CWFPrinterIcon::ProcessOutputAlerts);
}
UINT CWFPrinterIcon::ProcessDSAPaperJam(CWFAlert* alert) {
  return processAlertClass(alert, 0x4, ALERT_SUBTYPE_PAPERJAM, &WFPrtObj::bidiQueryPaperJams,
                           &CWFPrinterIcon::ProcessPaperJamAlerts);
}
UINT CWFPrinterIcon::ProcessDSASupply(CWFAlert* alert) {
  return processAlertClass(alert, 0x8, ALERT_SUBTYPE_SUPPLIES, &WFPrtObj::bidiQuerySupplies,
                           &CWFPrinterIcon::ProcessSupplyAlerts);
}
UINT CWFPrinterIcon::ProcessDSA_UIR(CWFAlert* alert) {
  return processAlertClass(alert, 0x10, ALERT_SUBTYPE_INTERVENTION, &WFPrtObj::bidiQueryOperatorIV,
                           &CWFPrinterIcon::ProcessUIRAlerts);
}
UINT CWFPrinterIcon::ProcessDSAWarnings(CWFAlert* alert) {
  return processAlertClass(alert, 0x20, ALERT_SUBTYPE_WARNING, &WFPrtObj::bidiQueryWarnings,
                           &CWFPrinterIcon::ProcessWarningAlerts);
}
UINT CWFPrinterIcon::ProcessDSAServiceReq(CWFAlert* alert) {
  return processAlertClass(alert, 0x40, ALERT_SUBTYPE_SERVICE, &WFPrtObj::bidiQueryServiceReq,
                           &CWFPrinterIcon::ProcessServiceReqAlerts);
}
UINT CWFPrinterIcon::ProcessDSA_CfgChg(CWFAlert* alert) {
  return processAlertClass(alert, 0x80, ALERT_SUBTYPE_CONFIGCHANGE, &WFPrtObj::bidiQueryConfigChg,
                           &CWFPrinterIcon::ProcessCfgChgAlerts);
}

// Offline has no element list. When its bit is set, it stores one active message with specific
// alert 6001 and the offline text.
UINT CWFPrinterIcon::ProcessDSAOffLine(CWFAlert* alert) {
  underIconMutex(this, "AlertLock", [&] { m_alertStorage.SetDeleteFlag(ALERT_SUBTYPE_DSOFFLINE); });
  if (!(m_dsaClassFlags & 0x100)) return 0;
  alert->SetSpecificAlert(6001);
  CompleteAlert(alert, CWFAlert::ACTIVE, kStored, ALERT_SUBTYPE_DSOFFLINE, loadString(wfresdll::IDS_OFFLINE),
                wfguidll::IDB_ALERT_ATTENTION, CFilename(), FALSE, FALSE, FALSE);
  return kStored;
}

// Reached when the mask names no class; shows nothing.
UINT CWFPrinterIcon::ProcessDSAUnknown(CWFAlert*) {
  underIconMutex(this, "AlertLock", [&] { m_alertStorage.SetDeleteFlag(ALERT_SUBTYPE_ALL); });
  return 0;
}

// Each element found in a row counts as handled, and stores a message only if the row has a
// specific id. If any element stays unhandled, the remainder row stores one message. Example:
// input {6113, 6209, 7000}: 6113 stores paper out, 6209 is handled silently, and 7000 has no row.
// Handled is then 2 of 3, so the remainder stores specific 21.
UINT CWFPrinterIcon::decodeAlertList(CWFAlert* alert, ALERTSUBTYPE subType, UINT count,
                                     WFPrtObj::WFPALERTDATA* data, UINT handled) {
  UINT result = 0;
  // result already holds kStored when CompleteAlert runs, so each completion updates views.
  auto complete = [&](const DecoderRow& row) {
    alert->SetSpecificAlert(row.specific);
    result |= kStored;
    CompleteAlert(alert, CWFAlert::ACTIVE, result, subType, BuildAlertString(row.text, 0, 0), row.help,
                  waveFile(row.soundEvent), row.enableContinue, row.enableReset, row.hardError);
  };
  if (!data) count = 0;
  for (UINT i = 0; i < count; ++i) {
    // The raw element id is set first and is replaced by the row's specific id only if a message
    // is stored.
    alert->SetSpecificAlert(data[i].alertId);
    const DecoderRow* row = findRow(subType, data[i]);
    if (!row) continue;
    if (row->specific) complete(*row);
    ++handled;
  }
  const DecoderRow* remainder = remainderRow(subType);
  // At most one remainder message per list, however many elements went unhandled.
  if (remainder && handled < count) complete(*remainder);
  return result;
}

UINT CWFPrinterIcon::ProcessInputAlerts(CWFAlert* a, UINT n, WFPrtObj::WFPALERTDATA* d, UINT handled) {
  return decodeAlertList(a, ALERT_SUBTYPE_INPUT, n, d, handled);
}
UINT CWFPrinterIcon::ProcessOutputAlerts(CWFAlert* a, UINT n, WFPrtObj::WFPALERTDATA* d, UINT handled) {
  return decodeAlertList(a, ALERT_SUBTYPE_OUTPUT, n, d, handled);
}
UINT CWFPrinterIcon::ProcessPaperJamAlerts(CWFAlert* a, UINT n, WFPrtObj::WFPALERTDATA* d, UINT handled) {
  return decodeAlertList(a, ALERT_SUBTYPE_PAPERJAM, n, d, handled);
}
UINT CWFPrinterIcon::ProcessSupplyAlerts(CWFAlert* a, UINT n, WFPrtObj::WFPALERTDATA* d, UINT handled) {
  return decodeAlertList(a, ALERT_SUBTYPE_SUPPLIES, n, d, handled);
}
UINT CWFPrinterIcon::ProcessUIRAlerts(CWFAlert* a, UINT n, WFPrtObj::WFPALERTDATA* d, UINT handled) {
  return decodeAlertList(a, ALERT_SUBTYPE_INTERVENTION, n, d, handled);
}
UINT CWFPrinterIcon::ProcessWarningAlerts(CWFAlert* a, UINT n, WFPrtObj::WFPALERTDATA* d, UINT handled) {
  return decodeAlertList(a, ALERT_SUBTYPE_WARNING, n, d, handled);
}
UINT CWFPrinterIcon::ProcessServiceReqAlerts(CWFAlert* a, UINT n, WFPrtObj::WFPALERTDATA* d, UINT handled) {
  return decodeAlertList(a, ALERT_SUBTYPE_SERVICE, n, d, handled);
}

// Only ids 6191 to 6202 count, and each one completes a configuration-change message with the
// result gathered so far. An in-range id with no case, such as 6191 first in the list, therefore
// completes with no view update.
UINT CWFPrinterIcon::ProcessCfgChgAlerts(CWFAlert* alert, UINT count, WFPrtObj::WFPALERTDATA* data, UINT) {
  UINT result = 0;
  if (!data) count = 0;
  for (UINT i = 0; i < count; ++i) {
    const UINT id = data[i].alertId;
    alert->SetSpecificAlert(id);
    if (id < 6191 || id > 6202) continue;
    switch (id) {
      case 6193:
      case 6198:
      case 6199:
        result |= kStored;
        UpdateInputChars();
        break;
      case 6194:
      case 6195:
        result |= kStored;
        UpdateStorageOptions();
        break;
      case 6200:
        result |= kStored;
        UpdateDeviceChars();
        break;
      case 6201:
        result |= kStored;
        PrinterReEnum(nullptr);
        break;
      case 6202:
        result |= kStored;
        GetInputLevels();
        break;
      default:
        break;
    }
    CompleteAlert(alert, CWFAlert::ACTIVE, result, ALERT_SUBTYPE_CONFIGCHANGE, CString(), 0, CFilename(),
                  FALSE, FALSE, FALSE);
  }
  return result;
}

// Clears a set delete flag on the alert before logging it; UpdateViews runs only for non-zero
// viewFlags.
void CWFPrinterIcon::CompleteAlert(CWFAlert* alert, CWFAlert::ACTIVESTATE state, UINT viewFlags, UINT subType,
                                   CString text, UINT helpId, CFilename soundFile, int enableContinue,
                                   int enableReset, int hardError) {
  alert->SetActiveState(state);
  alert->SetSubType(subType);
  alert->SetEnableContinue(enableContinue);
  alert->SetEnableReset(enableReset);
  alert->SetHardError(hardError);
  if (alert->GetDeleteFlag()) alert->SetDeleteFlag(FALSE);
  // The alert may be a stored message's own, which LogEvent replaces: not read after.
  underIconMutex(this, "AlertLock", [&] { m_alertStorage.LogEvent(alert, text, soundFile, helpId); });
  if (viewFlags) UpdateViews(viewFlags);
}

// id1 is always loaded; id2 and id3 load only when non-zero, so a 0 yields an empty part.
CString CWFPrinterIcon::BuildAlertString(UINT id1, UINT id2, UINT id3) {
  return BuildAlertString(loadString(id1), id2 ? loadString(id2) : CString(),
                          id3 ? loadString(id3) : CString());
}

// Joins the non-empty parts with " - ": ("A", "", "C") gives "A - C", and all empty gives an empty
// string.
CString CWFPrinterIcon::BuildAlertString(CString text1, CString text2, CString text3) {
  CString joined;
  for (const CString* part : {&text1, &text2, &text3}) {
    if (part->IsEmpty()) continue;
    if (!joined.IsEmpty()) joined += " - ";
    joined += *part;
  }
  return joined;
}

// The alert id is narrowed to USHORT for the query. After a failed query, any panel data returned
// is freed here; on success it goes to m_panelAlerts, and kPanelQueued sends UpdateViews down its
// panel path.
UINT CWFPrinterIcon::ProcessOpPanelAlert(CWFAlert* alert) {
  wf::BorrowedPrinter object(this);
  if (!object) return 0;
  void* panel = nullptr;
  const LONG rc = object.get()->bidiROPQueryAlert(static_cast<USHORT>(alert->GetAlertID()), &panel);
  object.release();
  if (!BCEReturnCheck(rc)) {
    if (panel) FreeOPPanelData(panel);
    return 0;
  }
  underIconMutex(this, "AlertLock", [&] { m_panelAlerts.Add(alert, panel); });
  UpdateViews(kPanelQueued);
  return kPanelQueued;
}

// Replays the start-up device status through the class handlers, only while bidi is active. Status
// bits differ from class bits, so kOrder maps each one and fixes the order, starting with offline.
// Example: status 0x12 runs offline (class 0x100) and then paper jam (class 0x4).
UINT CWFPrinterIcon::GetInitialAlerts() {
  wf::BorrowedPrinter object(this);
  if (!object) return 0;
  WFPrtObj::PRINTERSTATUS status = 0;
  if (!GetBidiActive() || !BCEReturnCheck(object.get()->bidiQueryDeviceStatus(&status))) return 0;
  WFPrtObj* const printer = object.get();
  object.release();
  using Operation = UINT (CWFPrinterIcon::*)(CWFAlert*);
  struct StatusClass {
    ULONG status, classBit;
    Operation operation;
  };
  static constexpr StatusClass kOrder[] = {{0x2, 0x100, &CWFPrinterIcon::ProcessDSAOffLine},
                                           {0x8, 0x8, &CWFPrinterIcon::ProcessDSASupply},
                                           {0x10, 0x4, &CWFPrinterIcon::ProcessDSAPaperJam},
                                           {0x20, 0x2, &CWFPrinterIcon::ProcessDSAOutput},
                                           {0x40, 0x1, &CWFPrinterIcon::ProcessDSAInput},
                                           {0x80, 0x80, &CWFPrinterIcon::ProcessDSA_CfgChg},
                                           {0x100, 0x20, &CWFPrinterIcon::ProcessDSAWarnings},
                                           {0x200, 0x40, &CWFPrinterIcon::ProcessDSAServiceReq},
                                           {0x400, 0x10, &CWFPrinterIcon::ProcessDSA_UIR}};
  UINT result = 0;
  for (const StatusClass& entry : kOrder) {
    if (!(status & entry.status)) continue;
    // Each class gets its own fresh device-status alert on the stack.
    CWFAlert alert(m_hPrinter, printer, 0, kDeviceStatus, CWFAlert::NOT_PROCESSED, 0, 0, FALSE, FALSE, FALSE,
                   FALSE);
    // Setting the class bit lets processAlertClass pass its mask check; bits already set are kept,
    // and no ClearAlerts sweep follows here.
    m_dsaClassFlags |= entry.classBit;
    result |= (this->*entry.operation)(&alert);
  }
  return result;
}
