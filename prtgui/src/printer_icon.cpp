// The printer icon's life: construction, binding to a printer object,
// ghost addresses, family and address comparisons, and destruction.
#include <cstring>
#include <new>
#include <utility>

#include "caps_snapshot.h"
#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/printer_dll.h"
#include "common/printer_icon.h"
#include "common/wait_objects.h"
#include "icon_mutex.h"
#include "platform/clock.h"
#include "prtgui/generic_family.h"
#include "prtgui/supply_tables.h"

IMPLEMENT_DYNCREATE(CWFPrinterIcon, CObject)

using wf::prtgui::underIconMutex;

namespace {

// These are shared by every icon: set through SetPrinterDLL and SetResourceInst, read through
// GetPrinterDLL and GetResourceInstance, and null until set.
CWFPrinterDLL* gRegistration = nullptr;
HINSTANCE gResourceModule = nullptr;

// Both named objects are created with this count as their first two arguments, and the destructor
// waits on ThreadLock this many times.
constexpr LONG kIconUnits = 50;

// A node is six bytes; when they are all zero, the address comparisons fall back to port text.
bool nodeIsZero(const BYTE* node) {
  for (int i = 0; i < 6; ++i)
    if (node[i]) return false;
  return true;
}

// The port text SetPort builds from a printer object's capabilities.
CString portTextOf(WFPrtObj* object) {
  // A failed caps read gives a single space. With no redirection and no names, the port name is
  // used; with both, the redirections and the display name are joined as
  // "redirections,displayName".
  WFPrtObj::BIDICAPABILITIES caps;
  if (!object->getBidiCaps(&caps)) return " ";
  if (!caps.redirected && caps.nameCount == 0) return caps.portName.c_str();
  CString text;
  if (caps.redirected) text = caps.redirections.c_str();
  if (caps.nameCount != 0) {
    if (caps.redirected) text += ",";
    text += caps.displayName.c_str();
  }
  return text;
}

}  // namespace

// While a snapshot is held, it answers and no object is borrowed; otherwise an object is borrowed
// for the read, and a failed borrow answers false.
bool CWFPrinterIcon::readCaps(WFPrtObj::BIDICAPABILITIES* caps) {
  if (ownCapsSnapshot()) return readCaps(nullptr, caps);
  wf::BorrowedPrinter object(this);
  return object && readCaps(object.get(), caps);
}

// With a snapshot held, borrowed is not used and may be null, and caps is left untouched when the
// snapshot's read had failed.
bool CWFPrinterIcon::readCaps(WFPrtObj* borrowed, WFPrtObj::BIDICAPABILITIES* caps) {
  if (const CapsSnapshot* held = ownCapsSnapshot()) {
    if (held->read) *caps = held->caps;
    return held->read;
  }
  return borrowed->getBidiCaps(caps) != 0;
}

CWFPrinterIcon::CapsReadOnce::CapsReadOnce(CWFPrinterIcon* icon) {
  // Ghost icons and icons that already hold a snapshot get none; icon_ stays unset, so the
  // destructor changes nothing.
  if (!icon || icon->m_bGhost || icon->m_capsSnapshot.load()) return;
  auto snapshot = std::make_unique<CapsSnapshot>();
  {
    wf::BorrowedPrinter object(icon);
    if (!object) return;
    // The family starts at the generic key, so a getPrinterType that sets nothing still records
    // that key.
    ULONG family = WF_GENERIC_FAMILY_KEY;
    object->getPrinterType(&family, nullptr);
    snapshot->family = family;
    snapshot->read = icon->readCaps(object.get(), &snapshot->caps);
  }
  const CapsSnapshot* none = nullptr;
  // Compare-exchange lets only one guard publish; a guard that loses frees its own snapshot on
  // return and leaves the other in place.
  if (!icon->m_capsSnapshot.compare_exchange_strong(none, snapshot.get())) return;
  icon_ = icon;
  snapshot_ = std::move(snapshot);
}

CWFPrinterIcon::CapsReadOnce::~CapsReadOnce() {
  // Only the guard that published clears the pointer, after which reads go back to the printer
  // object.
  if (icon_) icon_->m_capsSnapshot.store(nullptr);
}

void CWFPrinterIcon::SetPrinterDLL(CWFPrinterDLL* dll) {
  gRegistration = dll;
}

void CWFPrinterIcon::SetResourceInst(HINSTANCE module) {
  gResourceModule = module;
}

CWFPrinterIcon::CWFPrinterIcon() {
  ConstructorInit();
  SetName(nullptr);
}

CWFPrinterIcon::CWFPrinterIcon(WFPrtObj* object, void* record) {
  ConstructorInit();
  // The tables are made before SetPrinterObj, while m_hPrinter is still the zero set by
  // ConstructorInit.
  m_pInputObj = new (std::nothrow) CWFInputCharArray(m_hPrinter, "InputObj", 7101, 7110);
  m_pOutputObj = new (std::nothrow) CWFOutputCharArray(m_hPrinter, "OutputObj", 7201, 7204);
  SetPrinterObj(object);
  // GetMutexName's names, built in place: every icon makes these two.
  const unsigned long address = wf::prtgui::nameAddress(this);
  // The names combine the printer handle that SetPrinterObj has just set with this icon's address.
  m_prtObjUse.Create(wf::prtgui::objectNameText(m_hPrinter, address, "PrtObjUse").text, kIconUnits,
                     kIconUnits);
  m_threadLock.Create(wf::prtgui::objectNameText(m_hPrinter, address, "ThreadLock").text, kIconUnits,
                      kIconUnits);
  wf::BorrowedPrinter bound(this);
  // A stack snapshot answers readCaps for the rest of construction. Forget is declared after it,
  // so the pointer is cleared before the snapshot's storage ends, on return or on exception.
  CapsSnapshot snapshot;
  snapshot.read = bound && readCaps(bound.get(), &snapshot.caps);
  snapshot.borrowed = bound.get();
  m_capsSnapshot.store(&snapshot);
  struct Forget {
    std::atomic<const CapsSnapshot*>& held;
    ~Forget() { held.store(nullptr); }
  } forget{m_capsSnapshot};

  const auto* stored = static_cast<const ENUMBINARYDATA*>(record);
  // A stored name is used when the user set it or the icon is a ghost; otherwise SetName gets
  // nullptr.
  if (stored && (stored->userDefinedName || m_bGhost)) {
    SetName(wf::recordName(*stored));
    m_bUserDefinedName = stored->userDefinedName != 0;
  } else {
    SetName(nullptr);
  }
  // A stored record supplies the family, alerts, node and port type; the live object adds only
  // connections and the remembered address.
  if (stored) {
    m_storedFamily = stored->familyKey;
    RestoreBaseAlerts(stored->storedAlerts);
    std::memcpy(m_node, stored->node, sizeof m_node);
    m_portType = static_cast<WFPrtObj::PORTTYPE>(stored->portType);
    if (bound) {
      PRTINFO info{};
      m_connections = bound->getPrinterInfo(&info) == 0 ? info.connections : 0;
      rememberAddress(bound.get());
    }
  } else if (bound) {
    // Without a record, the node, connections and port type come from the live object; a failed
    // info read keeps the ConstructorInit defaults.
    PRTINFO info{};
    WFPrtObj::BIDICAPABILITIES caps;
    if (bound->getPrinterInfo(&info) == 0) {
      std::memcpy(m_node, info.node, sizeof m_node);
      m_connections = info.connections;
      m_portType = readCaps(bound.get(), &caps) ? static_cast<WFPrtObj::PORTTYPE>(caps.portType)
                                                : WFPrtObj::PORT_UNKNOWN;
    }
    rememberAddress(bound.get());
  }
  EstablishColumnData();
  SetPhysicalName();
}

void CWFPrinterIcon::ConstructorInit() {
  m_defaultView = 0;
  m_hOpenDlg = 0;
  m_pageCount = 0;
  std::memset(m_node, 0, sizeof m_node);
  m_bPrtObjLocked = FALSE;
  m_portType = WFPrtObj::PORT_UNKNOWN;
  m_hPrinter = 0;
  m_usageCount = 0;
  m_bOpPanelLock = FALSE;
  m_bGhost = FALSE;
  m_storedFamily = WF_GENERIC_FAMILY_KEY;
  m_bPageNumbering = FALSE;
  m_bUserDefinedName = FALSE;
  m_bPrevBidiName = FALSE;
  m_connections = 0;
  m_activeAlerts = ALERTS{0};
  // Every base alert starts enabled; a stored record can change them through RestoreBaseAlerts.
  for (int& flag : m_baseAlertFlags) flag = 1;
  m_bUseCapture = FALSE;
  m_cPowerOnPages = m_cTotalPages = m_cUserPageCount = 0;
  m_lastUpdate = static_cast<ULONG>(wf::tickCount());
  m_alertStorage.SetPrinterIconParent(this);
}

CWFPrinterIcon::~CWFPrinterIcon() {
  // The notebook, its frame and pages borrow the icon.
  closeOpenNotebook();
  // Each pointer is nulled by std::exchange before its object is deleted, under that object's
  // named mutex.
  underIconMutex(this, "DeviceChars", [&] { delete std::exchange(m_pDeviceChars, nullptr); });
  underIconMutex(this, "OutputBins", [&] { delete std::exchange(m_pOutputBins, nullptr); });
  underIconMutex(this, "StorageOpts", [&] { delete std::exchange(m_pStorageOptions, nullptr); });
  underIconMutex(this, "PageCount", [&] { delete std::exchange(m_pPageCounts, nullptr); });
  underIconMutex(this, "OpPanelData", [&] {
    FreeOPPanelData();
    // Queued panel alerts carry data of their own.
    for (POSITION p = m_panelAlerts.GetHeadPosition(); p;)
      FreeOPPanelData(static_cast<CWFPanelAlertMsg*>(m_panelAlerts.GetNext(p))->DetachPanelData());
  });
  underIconMutex(this, "CodeLevels", [&] { delete std::exchange(m_pCodeLevels, nullptr); });
  delete std::exchange(m_pGhostAddress, nullptr);
  delete std::exchange(m_pLastAddress, nullptr);
  WFAppServices* app = WFGetApp();
  // With the thread manager active, ThreadLock is waited on kIconUnits times with no timeout
  // before the tables are deleted.
  if (app && app->IsThreadMgrActive())
    for (LONG i = 0; i < kIconUnits; ++i) m_threadLock.Wait(wf::kInfinite);
  delete m_pInputObj;
  delete m_pOutputObj;
}

int CWFPrinterIcon::SetPrinterObj(WFPrtObj* object) {
  // A null object turns the icon into a ghost with handle 0; otherwise the icon's address is
  // stored as the object's user data.
  if (object) {
    m_hPrinter = object->getBCEHandle();
    object->setUserData(reinterpret_cast<std::uintptr_t>(this));
  } else {
    m_hPrinter = 0;
    m_bGhost = TRUE;
  }
  return TRUE;
}

void CWFPrinterIcon::SetGhostAddress(const NETADDRESS* address) {
  delete std::exchange(m_pGhostAddress, nullptr);
  // A copy of the address is kept; with a null address or a failed allocation there is none, and
  // GetAddressPort answers empty.
  if (address) m_pGhostAddress = new (std::nothrow) NETADDRESS(*address);
}

ULONG CWFPrinterIcon::GetPrinterFamily() {
  // Ghosts answer their stored family; otherwise a held snapshot's family saves a borrow, and with
  // no object the generic key is returned.
  if (m_bGhost) return m_storedFamily;
  if (const CapsSnapshot* held = ownCapsSnapshot(); held && held->family) return *held->family;
  wf::BorrowedPrinter object(this);
  if (!object) return WF_GENERIC_FAMILY_KEY;
  ULONG key = WF_GENERIC_FAMILY_KEY;
  object->getPrinterType(&key, nullptr);
  object.release();
  return key;
}

int CWFPrinterIcon::BelongsToFamily(ULONG key) {
  for (DWORD id : kGenericFamilyIds)
    if (id == key) return TRUE;
  return FALSE;
}

BOOL CWFPrinterIcon::IsSameAddress(WFPrtObj* object) {
  if (!object) return FALSE;
  PRTINFO info{};
  WFPrtObj::BIDICAPABILITIES caps;
  // A failed info or caps read answers FALSE.
  if (object->getPrinterInfo(&info) != 0 || !object->getBidiCaps(&caps)) return FALSE;
  if (caps.portType != m_portType || std::memcmp(info.node, m_node, sizeof m_node) != 0) return FALSE;
  // Equal nonzero nodes decide the match. When the nodes are zero, the match holds if the object's
  // port text appears anywhere inside this icon's address port.
  if (!nodeIsZero(m_node)) return TRUE;
  return GetAddressPort().Find(portTextOf(object)) >= 0;
}

BOOL CWFPrinterIcon::IsSameAddress(CWFPrinterIcon* other) {
  if (!other || other->m_portType != m_portType || std::memcmp(other->m_node, m_node, sizeof m_node) != 0)
    return FALSE;
  if (!nodeIsZero(m_node)) return TRUE;
  return GetAddressPort().Find(other->GetAddressPort()) >= 0;
}

CString CWFPrinterIcon::GetAddressPort() {
  if (!m_bGhost) return GetPort();
  if (!m_pGhostAddress) return CString();
  // A remembered address comes from a stored record: its text may fill the field.
  const char* local = m_pGhostAddress->local;
  // strnlen stops at the field's size, so text without a terminator still ends there.
  return CString(local, static_cast<int>(strnlen(local, sizeof m_pGhostAddress->local)));
}

BOOL CWFPrinterIcon::IsDeleted(CWFPrinterIcon*) {
  return FALSE;
}

CWFPrinterDLL* CWFPrinterIcon::GetPrinterDLL() {
  return gRegistration;
}

HINSTANCE CWFPrinterIcon::GetResourceInstance(UINT) {
  return gResourceModule;
}

int CWFPrinterIcon::GetNormalIconIndex() {
  CWFPrinterDLL* dll = GetPrinterDLL();
  return dll ? dll->GetImageListOffset() : 0;
}

int CWFPrinterIcon::GetErrorIconIndex() {
  // The error image sits two places past the normal one; with no registered DLL the indexes are 0
  // and 2.
  return GetNormalIconIndex() + 2;
}

ULONG CWFPrinterIcon::GetCPowerOnPages() {
  return m_cPowerOnPages;
}
ULONG CWFPrinterIcon::GetCTotalPages() {
  return m_cTotalPages;
}
ULONG CWFPrinterIcon::GetCUserPageCount() {
  return m_cUserPageCount;
}
// Each counter adds the given pages instead of replacing its value.
void CWFPrinterIcon::UpdateCPowerOnPages(ULONG pages) {
  m_cPowerOnPages += pages;
}
void CWFPrinterIcon::UpdateCTotalPages(ULONG pages) {
  m_cTotalPages += pages;
}
void CWFPrinterIcon::UpdateCUserPageCount(ULONG pages) {
  m_cUserPageCount += pages;
}

void CWFPrinterIcon::FreeOPPanelData(void* data) {
  // Deleting a null pointer does nothing, so both forms can run when there is no data.
  delete static_cast<WFPrtObj::OPPANELDATA*>(data);
}

void CWFPrinterIcon::FreeOPPanelData() {
  FreeOPPanelData(std::exchange(m_pOpPanelData, nullptr));
}

CString CWFPrinterIcon::getText(const CString& member) const {
  // The copy that is returned is made while m_textLock is held, and setText assigns under the same
  // lock.
  std::lock_guard lock(m_textLock);
  return member;
}

void CWFPrinterIcon::setText(CString& member, const CString& value) {
  std::lock_guard lock(m_textLock);
  member = value;
}
