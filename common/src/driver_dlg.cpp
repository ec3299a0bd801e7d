/*
 * Finds the spooler printers that reach an icon's printer and picks one driver. DoModal enumerates
 * the spooler's printers and reads the printer object's bidirectional capabilities. For each port
 * named there, GetDriverInfo reads the driver of every spooler printer on that port into a record
 * in m_drivers. With WFDRV_LISTED_ONLY, comma lists from the registry, or the built-in defaults,
 * decide each driver's emulation, and unlisted drivers are dropped. A single record is taken at
 * once; with several, CWFChooseDriverDlg lets the user choose and stores the choice as the icon's
 * last driver.
 */
#include "common/driver_dlg.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/oid_list.h"
#include "common/printer_icon.h"
#include "framework/controls.h"
#include "framework/global_memory.h"
#include "framework/shell_calls.h"
#include "platform/ascii_case.h"
#include "platform/registry_key.h"

namespace {

constexpr std::size_t kMaxShortName = 260;
constexpr DWORD kMaxListValue = 260;

// Spaces, tabs, carriage returns and line feeds are cut from both ends; text of only these gives
// an empty view.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The pieces of a comma list, each trimmed.
std::vector<std::string_view> commaPieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (true) {
    const auto comma = text.find(',');
    // substr with npos takes the rest, so the last piece is pushed before returning: "a, ,b" gives
    // "a", "" and "b", and an empty text gives one empty piece.
    pieces.push_back(trimmed(text.substr(0, comma)));
    if (comma == std::string_view::npos) return pieces;
    text.remove_prefix(comma + 1);
  }
}

bool listed(CWFoidList* list, const CString& name) {
  return list && list->Find(TextEqualsNoCase, const_cast<char*>(static_cast<const char*>(name)));
}

// One spooler call in the two-call form: a buffer of 2048 bytes, replaced
// once by one of the size the spooler asks for.
template <class Call>
std::uint32_t callWithBuffer(std::vector<std::byte>& buffer, Call call) {
  buffer.assign(2048, std::byte{0});
  std::uint32_t needed = 0;
  std::uint32_t rc = call(buffer.data(), static_cast<std::uint32_t>(buffer.size()), needed);
  // The buffer is replaced only when the spooler reports it too small and asks for more than it
  // holds; the second call's answer is returned as it is.
  if (rc == wf::spool::kInsufficientBuffer && needed > buffer.size()) {
    buffer.assign(needed, std::byte{0});
    rc = call(buffer.data(), static_cast<std::uint32_t>(buffer.size()), needed);
  }
  return rc;
}

// A REG_SZ value replaces `names` when it is not empty and fits 260 bytes.
void readList(wf::HKEY key, const char* value, char (&names)[1024]) {
  char data[kMaxListValue + 1] = {};
  // size starts one below the buffer, so the terminator written at index size always fits. A value
  // longer than that fails the query and leaves names as it was.
  DWORD type = 0, size = kMaxListValue;
  if (wf::RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != 0) return;
  if (type != wf::REG_SZ || size == 0 || data[0] == '\0') return;
  data[size < kMaxListValue ? size : kMaxListValue] = '\0';
  // At most 260 characters are copied, well within the 1024-byte list.
  std::strcpy(names, data);
}

// The format's "%s" in turn replaced by the texts, "%%" by '%'. The texts
// are never read as format text themselves.
CString fillStrings(const CString& format, std::initializer_list<std::string_view> texts) {
  std::string out;
  auto next = texts.begin();
  const std::string_view f = format.str();
  for (std::size_t i = 0; i < f.size(); ++i) {
    // A '%' before any other character, or at the end, is copied as it stands. A "%s" with no text
    // left becomes nothing: "%s on %s (100%%)" with "A" and "B" gives "A on B (100%)".
    if (f[i] == '%' && i + 1 < f.size() && (f[i + 1] == 's' || f[i + 1] == '%')) {
      if (f[i + 1] == '%')
        out += '%';
      else if (next != texts.end())
        out += *next++;
      ++i;
      continue;
    }
    out += f[i];
  }
  return CString(out.c_str());
}

}  // namespace

namespace wf {

CString shortDriverName(const char* driverPath) {
  // Keeps the name after the last back or forward slash, drops the last extension and caps the
  // result at 260 characters: "C:\dir\abc.dll" gives "abc", and a null path gives an empty name.
  std::string_view path = driverPath ? driverPath : "";
  const auto slash = path.find_last_of("\\/");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const auto dot = path.rfind('.');
  if (dot != std::string_view::npos) path = path.substr(0, dot);
  if (path.size() > kMaxShortName) path = path.substr(0, kMaxShortName);
  return CString(path.data(), static_cast<int>(path.size()));
}

void parseDriverNames(const char* text, CWFoidList& list) {
  for (std::string_view piece : commaPieces(text ? text : "")) {
    // Parsing stops at the first empty piece, so "A,,B" adds only A, and an empty text adds
    // nothing.
    if (piece.empty()) return;
    HGLOBAL copy = wf::fw::globalTextCopy(piece);
    if (!copy) continue;  // no memory: that entry is skipped
    auto* item = new CWFoid(copy);
    // When the list refuses the item, both the global copy and the item are freed here.
    if (!list.Add(item)) {
      GlobalFree(copy);
      delete item;
    }
  }
}

}  // namespace wf

// ---- Records ----

CWFDriverRecord::CWFDriverRecord(LPCSTR printerName, LPCSTR portName, LPCSTR shortDriverName,
                                 LPCSTR driverName, USHORT emulation)
    : m_printerName(printerName),
      m_portName(portName),
      m_shortDriverName(shortDriverName),
      m_driverName(driverName),
      m_emulation(emulation) {}

CWFDriverRecord::~CWFDriverRecord() = default;

CWFDriverList::~CWFDriverList() {
  while (!IsEmpty()) delete RemoveHead();
}

BOOL CWFDriverList::Add(CWFDriverRecord* record, ULONG flags) {
  // With WFDRV_ONE_PER_EMULATION, a record whose emulation is already present is refused, and the
  // caller still owns it.
  if (flags & WFDRV_ONE_PER_EMULATION) {
    for (POSITION p = GetHeadPosition(); p;)
      if (static_cast<CWFDriverRecord*>(GetNext(p))->m_emulation == record->m_emulation) return FALSE;
  }
  AddTail(record);
  return TRUE;
}

// ---- The chooser ----

CWFDriverDlg::CWFDriverDlg(CWFPrinterIcon* icon, CWnd* parent, ULONG flags)
    : m_pIcon(icon), m_pParent(parent), m_flags(flags) {
  // Defaults kept when the registry gives no usable list.
  std::strcpy(m_postScriptNames, "CORPS");
  std::strcpy(m_pclNames, "QuorraPCL5A,CVPCL5B,CVPCL5C,CVPCL5R,CVPCL5S");
}

CWFDriverDlg::~CWFDriverDlg() {
  delete m_pPostScriptList;
  delete m_pPCLList;
}

void CWFDriverDlg::Message(UINT id) {
  CString text;
  text.LoadString(id);
  MessageBox(m_pParent ? m_pParent->GetSafeHwnd() : 0, text, AfxGetAppName(), MB_OK);
}

void CWFDriverDlg::ReadDriverLists() {
  WFAppServices* app = WFGetApp();
  const char* appKey = app ? app->GetAppRegistryKey() : nullptr;
  if (appKey) {
    const std::string path = std::string(appKey) + "\\Settings\\Drivers";
    wf::RegistryKey key;
    LONG rc = wf::RegOpenKeyExA(wf::HKEY_CURRENT_USER, path.c_str(), 0, wf::KEY_READ, key.out());
    // A missing key is created as volatile; if neither opening nor creating works, the current
    // lists stay.
    if (rc != 0)
      rc = wf::RegCreateKeyExA(wf::HKEY_CURRENT_USER, path.c_str(), 0, nullptr, wf::REG_OPTION_VOLATILE,
                               wf::KEY_READ, nullptr, key.out(), nullptr);
    if (rc == 0) {
      readList(key.get(), "PostScript", m_postScriptNames);
      readList(key.get(), "PCL", m_pclNames);
    }
  }
  // The name lists are rebuilt on every call, so names from an earlier read do not remain.
  delete m_pPostScriptList;
  delete m_pPCLList;
  m_pPostScriptList = new CWFoidList(OIDLIST_FREEGLOBAL);
  m_pPCLList = new CWFoidList(OIDLIST_FREEGLOBAL);
  wf::parseDriverNames(m_postScriptNames, *m_pPostScriptList);
  wf::parseDriverNames(m_pclNames, *m_pPCLList);
}

int CWFDriverDlg::DoModal() {
  auto* services = static_cast<WFPrinterIconServices*>(m_pIcon);
  // Nothing is searched unless the icon's printer object can be borrowed; the borrow lasts until
  // DoModal returns.
  wf::BorrowedPrinter object(services);
  if (!object) return WFDRV_FAILED;

  auto& spooler = wf::spool::spooler();
  std::vector<std::byte> buffer;
  std::uint32_t count = 0;
  const std::uint32_t rc =
      callWithBuffer(buffer, [&](std::byte* b, std::uint32_t size, std::uint32_t& needed) {
        // Asks for level 5 entries; count receives how many were written.
        return spooler.enumPrinters(5, b, size, needed, count);
      });
  if (rc != wf::spool::kSuccess) {
    Message(IDS_DRIVER_ENUM_FAILED);
    return WFDRV_FAILED;
  }
  if (count == 0) {
    Message(IDS_DRIVER_NO_PRINTERS);
    return WFDRV_FAILED;
  }
  const auto* printers = reinterpret_cast<const wf::spool::PrinterInfo5*>(buffer.data());

  // The name lists are needed only when drivers must be listed, and they are read before any
  // driver is examined.
  if (m_flags & WFDRV_LISTED_ONLY) ReadDriverLists();

  WFPrtObj::BIDICAPABILITIES caps;
  if (!object->getBidiCaps(&caps)) return WFDRV_FAILED;

  auto examinePort = [&](std::string_view port) {
    for (std::uint32_t i = 0; i < count; ++i)
      if (wf::equalsIgnoringAsciiCase(port, printers[i].portName)) GetDriverInfo(&printers[i]);
  };
  // Each redirection piece, up to and including its first colon, is taken as a port ("LPT1:x"
  // gives "LPT1:"); pieces without a colon are skipped.
  if (caps.redirected) {
    for (std::string_view piece : commaPieces(caps.redirections)) {
      const auto colon = piece.find(':');
      if (colon != std::string_view::npos) examinePort(piece.substr(0, colon + 1));
    }
  }
  if (caps.nameCount) {
    // In each display name piece, the text after the first ']', trimmed, is taken as a port.
    for (std::string_view piece : commaPieces(caps.displayName)) {
      const auto bracket = piece.find(']');
      if (bracket != std::string_view::npos) examinePort(trimmed(piece.substr(bracket + 1)));
    }
  }
  // A spooler printer reached through several of these ports is examined each time, so its record
  // repeats unless WFDRV_ONE_PER_EMULATION refuses it.
  if (!caps.portName.empty()) examinePort(caps.portName);

  CWFDriverRecord* chosen = nullptr;
  if (m_drivers.GetCount() == 0) {
    Message(IDS_DRIVER_NONE_MATCHED);
    return WFDRV_FAILED;
  }
  // A single match is taken without showing the chooser.
  if (m_drivers.GetCount() == 1) {
    chosen = static_cast<CWFDriverRecord*>(m_drivers.GetHead());
  } else {
    CWFChooseDriverDlg dialog(m_pParent, &m_drivers, m_pIcon);
    // OK without a selection counts as a cancel.
    if (dialog.DoModal() != IDOK || !dialog.GetSelected()) return WFDRV_CANCELLED;
    chosen = dialog.GetSelected();
  }
  // Only the chosen record's fields are copied; m_drivers keeps the records.
  m_friendlyName = chosen->m_printerName;
  m_portName = chosen->m_portName;
  m_shortDriverName = chosen->m_shortDriverName;
  m_emulation = chosen->m_emulation;
  return WFDRV_CHOSEN;
}

void CWFDriverDlg::GetDriverInfo(const wf::spool::PrinterInfo5* printer) {
  auto& spooler = wf::spool::spooler();
  wf::spool::PrinterHandle handle = 0;
  // A printer that cannot be opened is skipped without a message.
  if (spooler.openPrinter(printer->printerName, handle) != wf::spool::kSuccess) return;
  std::vector<std::byte> buffer;
  const std::uint32_t rc =
      callWithBuffer(buffer, [&](std::byte* b, std::uint32_t size, std::uint32_t& needed) {
        return spooler.getPrinterDriver(handle, 2, b, size, needed);
      });
  if (rc == wf::spool::kSuccess) {
    const auto* info = reinterpret_cast<const wf::spool::DriverInfo2*>(buffer.data());
    const CString shortName = wf::shortDriverName(info->driverPath);
    USHORT emulation = WFDRV_EMUL_ANY;
    // Without WFDRV_LISTED_ONLY, every driver is WFDRV_EMUL_ANY. With it, m_pPostScriptList is
    // checked first, so a name in both lists counts as PostScript, and a name in neither is
    // dropped.
    if (m_flags & WFDRV_LISTED_ONLY) {
      emulation = listed(m_pPostScriptList, shortName) ? WFDRV_EMUL_POSTSCRIPT
                  : listed(m_pPCLList, shortName)      ? WFDRV_EMUL_PCL
                                                       : WFDRV_EMUL_NONE;
    }
    // WFDRV_NO_PCL only drops a driver that a list has marked as PCL; a WFDRV_EMUL_ANY driver is
    // kept.
    if ((m_flags & WFDRV_NO_PCL) && emulation == WFDRV_EMUL_PCL) emulation = WFDRV_EMUL_NONE;
    if (emulation != WFDRV_EMUL_NONE) {
      auto* record =
          new CWFDriverRecord(printer->printerName, printer->portName, shortName, info->name, emulation);
      if (!m_drivers.Add(record, m_flags)) delete record;
    }
  }
  // Reached on every path after a successful open, whether or not the driver was read.
  spooler.closePrinter(handle);
}

HANDLE CWFDriverDlg::GetPrinterHandle() {
  wf::spool::PrinterHandle handle = 0;
  // A handle of -1 tells the caller that the chosen printer could not be opened.
  if (wf::spool::spooler().openPrinter(m_friendlyName.str(), handle) != wf::spool::kSuccess)
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle));
}

// ---- "Choose Driver" ----

BEGIN_MESSAGE_MAP(CWFChooseDriverDlg, CDialog)
ON_LBN_SELCHANGE(IDC_DRIVER_LIST, OnSelChange)
END_MESSAGE_MAP()

CWFChooseDriverDlg::CWFChooseDriverDlg(CWnd* parent, CWFDriverList* records, CWFPrinterIcon* icon)
    : CDialog(IDD_CHOOSE_DRIVER, parent), m_pRecords(records), m_pIcon(icon) {}

CListBox* CWFChooseDriverDlg::list() {
  return static_cast<CListBox*>(GetDlgItem(IDC_DRIVER_LIST));
}

BOOL CWFChooseDriverDlg::OnInitDialog() {
  CListBox* box = list();
  CString format;
  format.LoadString(IDS_DRIVER_LINE);
  if (box) {
    box->ResetContent();
    for (POSITION p = m_pRecords->GetHeadPosition(); p;) {
      auto* record = static_cast<CWFDriverRecord*>(m_pRecords->GetNext(p));
      // Each line is the resource format with the driver name and then the port name filled into
      // its two "%s".
      const CString line = fillStrings(format, {record->m_driverName.str(), record->m_portName.str()});
      const int index = box->AddString(line);
      if (index >= 0) box->SetItemData(index, reinterpret_cast<DWORD_PTR>(record));
    }
    // The head record stays the selection unless the list box reports a current line below.
    if (!m_pRecords->IsEmpty()) m_pSelected = static_cast<CWFDriverRecord*>(m_pRecords->GetHead());
    int selection = 0;
    // A line whose driver name equals the icon's last driver, ignoring case, is preselected;
    // otherwise the first line is.
    const char* last = m_pIcon ? m_pIcon->GetLastDriver() : nullptr;
    if (last) {
      for (int i = 0; i < box->GetCount(); ++i) {
        auto* record = reinterpret_cast<CWFDriverRecord*>(box->GetItemData(i));
        if (wf::equalsIgnoringAsciiCase(record->m_driverName.str(), last)) {
          selection = i;
          break;
        }
      }
    }
    box->SetCurSel(selection);
    // The preselected driver is stored as the icon's last driver at once, even if the dialog is
    // then cancelled; an empty box leaves no current line.
    if (box->GetCurSel() >= 0) {
      m_pSelected = reinterpret_cast<CWFDriverRecord*>(box->GetItemData(box->GetCurSel()));
      if (m_pIcon) m_pIcon->SetLastDriver(m_pSelected->m_driverName);
    }
  }
  return CDialog::OnInitDialog();
}

void CWFChooseDriverDlg::OnSelChange() {
  CListBox* box = list();
  if (!box || box->GetCurSel() < 0) return;
  // Each change of selection is stored as the icon's last driver immediately.
  m_pSelected = reinterpret_cast<CWFDriverRecord*>(box->GetItemData(box->GetCurSel()));
  if (m_pIcon && m_pSelected) m_pIcon->SetLastDriver(m_pSelected->m_driverName);
}
