// What the windows show of a printer: names, ports, protocols, addresses,
// status and model, derived from the request object's capabilities.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "common/icon_guards.h"
#include "common/printer_icon.h"
#include "common/wait_guards.h"
#include "common/wait_objects.h"
#include "framework/resources.h"
#include "icon_strings.h"
#include "platform/clock.h"
#include "prtobj/prtobj_util.h"
#include "wfguidll_ids.h"
#include "wfresdll_ids.h"

using wf::prtgui::loadString;

namespace {

bool isLocalPortType(UINT type) {
  return type == WFPrtObj::PORT_LPT || type == WFPrtObj::PORT_COM || type == WFPrtObj::PORT_OTHER_LOCAL;
}

struct AdapterName {
  UINT portType;
  UINT stringId;
  const char* jobStatsName;
};
// Port types 4 to 10 have adapter names; any other port type gets empty strings from
// GetAdapterType and GetJSAdapterType.
constexpr AdapterName kAdapterNames[] = {
    {4, 73, "Portbay XLe PAR1"}, {5, 74, "Portbay XLe PAR2"}, {6, 75, "Portbay XLe SER"}, {7, 69, "7390 PAR"},
    {8, 70, "7390 SER"},         {9, 71, "Portbay"},          {10, 72, "Portbay XL"},
};

const AdapterName* adapterOf(UINT portType) {
  for (const auto& a : kAdapterNames)
    if (a.portType == portType) return &a;
  return nullptr;
}

}  // namespace

ULONG CWFPrinterIcon::GetValidProtocols() {
  if (m_bGhost) return 0;
  WFPrtObj::BIDICAPABILITIES caps;
  if (!readCaps(&caps)) return 0;
  static constexpr struct {
    UINT capsBit;
    ULONG protocol;
  } kBits[] = {{0x1, 0x1}, {0x2, 0x2}, {0x10, 0x4}, {0x4, 0x8}, {0x8, 0x10}};
  ULONG protocols = 0;
  for (const auto& b : kBits)
    if (caps.transports & b.capsBit) protocols |= b.protocol;
  if (isLocalPortType(caps.portType)) protocols |= BCE_NET_LOCAL;
  return protocols;
}

BOOL CWFPrinterIcon::IsNetworkPrinter() {
  // 0x1F covers exactly the five bits the transport table can set, so the local flag on its own
  // does not make a network printer.
  return (GetValidProtocols() & 0x1F) != 0;
}

BOOL CWFPrinterIcon::IsLocalPrinter() {
  // A ghost answers from the stored m_portType, which SetPortType leaves unchanged for ghosts.
  if (m_bGhost) return isLocalPortType(m_portType);
  WFPrtObj::BIDICAPABILITIES caps;
  if (!readCaps(&caps)) return FALSE;
  // A nonzero name count makes the printer local even when its port type is not a local one.
  return caps.nameCount != 0 || isLocalPortType(caps.portType);
}

BOOL CWFPrinterIcon::IsUserAdmin() {
  // A ghost is never an admin; otherwise bit 0x8000 of the connection flags decides.
  return !m_bGhost && (m_connections & 0x8000) != 0;
}

ULONG CWFPrinterIcon::GetConnection() {
  if (m_connections & BCE_NET_LOCAL) return 0;
  // Returns the lowest set bit from 0x10000 to 0x1000000, e.g. flags 0x50000 give 0x10000; IP and
  // IPX are tried only when none of these is set, and 0xFFFFFFFF means no connection bit was
  // found.
  for (ULONG bit = 0x10000; bit <= 0x1000000; bit <<= 1)
    if (m_connections & bit) return bit;
  if (m_connections & 0x2000000) return BCE_NET_IP;
  if (m_connections & 0x4000000) return BCE_NET_IPX;
  return 0xFFFFFFFF;
}

BOOL CWFPrinterIcon::GetBidiActive() {
  // Ghosts and snapshotted capabilities answer from readCaps without borrowing the object.
  if (m_bGhost || m_capsSnapshot.load()) {
    if (IsUnknownPrinter()) return FALSE;
    WFPrtObj::BIDICAPABILITIES caps;
    return readCaps(&caps) && caps.bidiActive;
  }
  // The family and the capabilities under one borrow: every alert and every
  // row added asks this more than once.
  wf::BorrowedPrinter object(this);
  if (!object) return FALSE;
  ULONG family = WF_GENERIC_FAMILY_KEY;
  // If getPrinterType leaves the family untouched it stays generic and the answer is FALSE.
  object->getPrinterType(&family, nullptr);
  WFPrtObj::BIDICAPABILITIES caps;
  return family != WF_GENERIC_FAMILY_KEY && object->getBidiCaps(&caps) && caps.bidiActive;
}

void CWFPrinterIcon::SetPortType() {
  if (m_bGhost) return;
  WFPrtObj::BIDICAPABILITIES caps;
  if (readCaps(&caps)) m_portType = static_cast<WFPrtObj::PORTTYPE>(caps.portType);
}

void CWFPrinterIcon::SetPort() {
  // A single space, not an empty string, marks a column with no value; addNames skips it as it
  // skips an empty one.
  CString text = " ";
  WFPrtObj::BIDICAPABILITIES caps;
  if (!m_bGhost && readCaps(&caps)) {
    // Three cases: the plain port name, the redirections, or both joined with a comma, e.g. "R"
    // and "D" give "R,D".
    if (!caps.redirected && caps.nameCount == 0) {
      text = caps.portName.c_str();
    } else {
      text = "";
      if (caps.redirected) text = caps.redirections.c_str();
      if (caps.nameCount != 0) {
        if (caps.redirected) text += ",";
        text += caps.displayName.c_str();
      }
    }
  }
  setText(m_port, text);
}

void CWFPrinterIcon::SetNetAddress() {
  CString text = " ";
  WFPrtObj::BIDICAPABILITIES caps;
  if (!m_bGhost) {
    if (readCaps(&caps)) text = caps.adapterAddress.c_str();
  } else if (!std::all_of(m_node, m_node + 6, [](BYTE b) { return b == 0; }) && !IsLocalPrinter()) {
    PRTINFO info{};
    std::memcpy(info.node, m_node, sizeof m_node);
    std::string parsed;
    parseAdapterAddress(&info, &parsed);
    text = parsed.c_str();
  }
  setText(m_netAddress, text);
}

void CWFPrinterIcon::SetNWLogin() {
  CString text = " ";
  WFPrtObj::BIDICAPABILITIES caps;
  // Each network column is filled only when its own transport bit is set; otherwise it keeps the
  // single-space placeholder.
  if (!m_bGhost && readCaps(&caps) && (caps.transports & 0x1)) text = caps.netwareName.c_str();
  setText(m_nwLogin, text);
}

void CWFPrinterIcon::SetCLNickname() {
  CString text = " ";
  WFPrtObj::BIDICAPABILITIES caps;
  if (!m_bGhost && readCaps(&caps) && (caps.transports & (0x4 | 0x10))) text = caps.ipxName.c_str();
  setText(m_clNickname, text);
}

void CWFPrinterIcon::SetTCPHost() {
  CString text = " ";
  WFPrtObj::BIDICAPABILITIES caps;
  if (!m_bGhost && readCaps(&caps) && (caps.transports & 0x2)) text = caps.ipName.c_str();
  setText(m_tcpHost, text);
}

void CWFPrinterIcon::EstablishColumnData() {
  SetPort();
  SetPortType();
  SetNetAddress();
  SetCLNickname();
  SetTCPHost();
  SetNWLogin();
}

CString CWFPrinterIcon::GetPort() {
  return getText(m_port);
}
CString CWFPrinterIcon::GetNetAddress() {
  return getText(m_netAddress);
}
CString CWFPrinterIcon::GetNWLogin() {
  return getText(m_nwLogin);
}
CString CWFPrinterIcon::GetCLNickname() {
  return getText(m_clNickname);
}
CString CWFPrinterIcon::GetTCPHost() {
  return getText(m_tcpHost);
}
CString CWFPrinterIcon::GetName() {
  return getText(m_name);
}
CString CWFPrinterIcon::GetPhysicalName() {
  return getText(m_physicalName);
}
CString CWFPrinterIcon::GetStatus() {
  return getText(m_status);
}
CString CWFPrinterIcon::GetModel() {
  return getText(m_model);
}

void CWFPrinterIcon::SetName(const char* name) {
  // Reset on each call and set only when the printer answered a device-characteristics request,
  // even one with an empty model; AskIdentityAgain reads it.
  m_nameAnswered = false;
  if (name && *name) {
    setText(m_name, name);
    return;
  }
  if (!m_bGhost) {
    wf::BorrowedPrinter object(this);
    if (!object) {
      setText(m_name, loadString(wfguidll::IDS_DEFAULT_PRINTER_NAME));
      return;
    }
    WFPrtObj::BIDICAPABILITIES caps;
    if (readCaps(object.get(), &caps) && caps.bidiActive) {
      WFPrtObj::DEVICECHARS chars;
      const bool answered = object->bidiGetDeviceChars(&chars) == 0;
      m_nameAnswered = answered;
      if (answered && !chars.model.empty()) {
        setText(m_name, chars.model.c_str());
        m_bPrevBidiName = TRUE;
      } else {
        // Capabilities are read again to choose between the unknown-bidirectional name and the
        // default name, because the first answer may no longer hold.
        const bool stillBidi = object->getBidiCaps(&caps) && caps.bidiActive;
        setText(m_name, loadString(stillBidi ? wfresdll::IDS_UNKNOWN_BIDI_PRINTER
                                             : wfguidll::IDS_DEFAULT_PRINTER_NAME));
      }
    } else if (!m_bPrevBidiName) {
      // A printer that once had a model name keeps it when it is not bidirectional now; only one
      // that never had one falls back to the default name.
      setText(m_name, loadString(wfguidll::IDS_DEFAULT_PRINTER_NAME));
    }
    object.release();
    return;
  }
  // A ghost gets the ghost name only if it has no name yet.
  if (GetName().IsEmpty()) setText(m_name, GetGhostName());
}

BOOL CWFPrinterIcon::AskIdentityAgain() {
  if (m_bGhost || m_bUserDefinedName || !GetBidiActive()) return FALSE;
  const CString name = GetName();
  // A name counts as a placeholder only if it equals one of the two stock strings and the printer
  // did not answer; user-defined names have already returned above.
  const bool placeholder = !m_nameAnswered && (name == loadString(wfresdll::IDS_UNKNOWN_BIDI_PRINTER) ||
                                               name == loadString(wfguidll::IDS_DEFAULT_PRINTER_NAME));
  // Nothing is asked again once the name is real and the physical name was answered; otherwise the
  // physical name and model are asked again, and the name only if it is a placeholder.
  if (!placeholder && m_physicalNameAnswered) return FALSE;
  if (placeholder) SetName(nullptr);
  SetPhysicalName();
  DetermineModel();
  return TRUE;
}

CString CWFPrinterIcon::GetGhostName() {
  return loadString(wfguidll::IDS_GHOST_NAME);
}

void CWFPrinterIcon::SetPhysicalName() {
  // Cleared first, so any failure below leaves an empty physical name and the answered flag false.
  setText(m_physicalName, "");
  m_physicalNameAnswered = false;
  if (m_bGhost) return;
  wf::BorrowedPrinter object(this);
  if (!object) return;
  WFPrtObj::BIDICAPABILITIES caps;
  WFPrtObj::DEVICECHARS chars;
  if (!readCaps(object.get(), &caps) || !caps.bidiActive || object->bidiGetDeviceChars(&chars) != 0) return;
  setText(m_physicalName, chars.model.c_str());
  m_physicalNameAnswered = true;
}

void CWFPrinterIcon::SetStatus(const char* status) {
  const CString old = GetStatus();
  CString text;
  // Priority: an explicit text, the ghost status, the first hard error, the first active alert,
  // ready, then the status for printers that are not bidirectional.
  if (status && *status) {
    text = status;
  } else if (m_bGhost) {
    text = loadString(wfguidll::IDS_GHOST_STATUS);
  } else if (GetBidiActive() && !IsUnknownPrinter()) {
    if (GetAnyHardErrors())
      text = Get1stHardErrorStr();
    else if (GetAnyActiveAlerts())
      text = Get1stActiveAlertStr();
    else
      text = loadString(wfguidll::IDS_STATUS_READY);
  } else {
    text = loadString(wfguidll::IDS_STATUS_NO_BIDI);
  }
  setText(m_status, text);
  // No notification on the first status set, when the old text is empty; otherwise it fires even
  // when the text is unchanged.
  if (!old.IsEmpty()) OnSetStatus(old, text);
}

CString CWFPrinterIcon::GetLongName() {
  const CString port = GetPort();
  // Falls back to the net address only when the port text is empty; the single-space placeholder
  // does not count as empty.
  return GetName() + " - " + (port.IsEmpty() ? GetNetAddress() : port);
}

BOOL CWFPrinterIcon::IsOEMPrinter() {
  const CString name = GetPhysicalName();
  // TRUE when the physical name contains neither string, so an empty physical name counts as OEM
  // and DetermineModel then blanks the model.
  return name.Find("Quorra") < 0 && name.Find("Corvane") < 0;
}

CString CWFPrinterIcon::GetAdapterType() {
  const AdapterName* adapter = adapterOf(m_portType);
  return adapter ? loadString(adapter->stringId) : CString();
}

CString CWFPrinterIcon::GetJSAdapterType() {
  const AdapterName* adapter = adapterOf(m_portType);
  return adapter ? CString(adapter->jobStatsName) : CString();
}

long CWFPrinterIcon::readDeviceChars(WFPrtObj* object) {
  // The old record is freed before the fetch, and -18 reports a failed allocation; DetermineModel
  // calls this while it holds the DeviceChars mutex.
  delete std::exchange(m_pDeviceChars, nullptr);
  m_pDeviceChars = new (std::nothrow) WFPrtObj::DEVICECHARS;
  return m_pDeviceChars ? object->bidiGetDeviceChars(m_pDeviceChars) : -18;
}

void CWFPrinterIcon::DetermineModel() {
  // Only a known, bidirectional, non-OEM printer of family 0 gets a model text; every other
  // printer gets an empty one.
  if (GetPrinterFamily() != 0 || !GetBidiActive() || IsUnknownPrinter() || IsOEMPrinter()) {
    setText(m_model, "");
    return;
  }
  wf::fw::ResourceHandleSwitch resources(GetResourceInstance(0));
  wf::BorrowedPrinter object(this);
  if (!object) return;
  // Held until the function returns, so UpdateOutputBins and the reads of m_pDeviceChars below run
  // under it.
  wf::HeldNamedMutex deviceChars(GetMutexName("DeviceChars"));
  const long rc = readDeviceChars(object.get());
  BCEReturnCheck(rc);
  object.release();
  // A failed fetch drops the record, so the size text below stays empty.
  if (rc != 0)
    delete std::exchange(m_pDeviceChars, nullptr);
  else
    UpdateOutputBins();

  CString size;
  if (m_pDeviceChars) {
    // Speeds 10, 12 and 16 have size texts; any other speed leaves size empty, which puts two
    // adjacent spaces in the built model text.
    switch (m_pDeviceChars->speed) {
      case 10:
        size = loadString(wfguidll::IDS_SIZE10);
        break;
      case 12:
        size = loadString(GetOutputCapacity() == 500 ? wfguidll::IDS_SIZE12_HIGH_CAPACITY
                                                     : wfguidll::IDS_SIZE12);
        break;
      case 16:
        size = loadString(wfguidll::IDS_SIZE16);
        break;
      default:
        break;
    }
  }
  // A model containing "Vx20" is shown as reported instead of the built text.
  if (m_pDeviceChars && m_pDeviceChars->model.find("Vx20") != std::string::npos)
    setText(m_model, m_pDeviceChars->model.c_str());
  else
    setText(m_model,
            loadString(wfguidll::IDS_MODEL_MAKER) + " " + size + " " + loadString(wfguidll::IDS_MODEL_KIND));
}
