/*
 * Keeps the program's list of printer icons, both live printers and ghosts, and finds, adds,
 * replaces and deletes them across threads. Beside the CObList order it keeps several indexes: by
 * printer handle, by 6-byte node address, a set of ghosts, and a table of 4-byte port-text windows
 * that serves substring lookups of ghosts without a node. m_entries ties each icon to its list
 * position, its insertion order and its index state. Lookups hold one unit of a 100-unit semaphore
 * plus m_links, while deletion takes a named mutex and all 100 units. NewPrinterIcon refreshes,
 * adds or replaces the icon an enumeration reports.
 */
#include "common/printer_list.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/printer_dll.h"
#include "common/printer_icon.h"
#include "common/wait_guards.h"
#include "platform/clock.h"
#include "wfguidll_ids.h"
#include "wfprtmgr/wfprtmgr.h"
#include "wfresdll_ids.h"

IMPLEMENT_DYNAMIC(CWFPrinterList, CObList)

namespace {

// A reader holds one unit and takeExclusive drains all of them, so this is the most readers that
// can look up at once.
constexpr LONG kReaderUnits = 100;
constexpr ULONG kAlertTypeStale = 100;
// Bytes of a port window: enough that a sought text's rarest one names few ghosts.
constexpr std::size_t kWindow = 4;

WFAppServices* listApp() {
  return WFGetApp();
}

bool windowsLeft() {
  return listApp() && listApp()->AnyWindowsLeft();
}

// Removes a first active alert of type 100, which a refresh makes stale.
void removeStaleAlert(CWFPrinterIcon* icon) {
  // The alert list is guarded by a per-icon named mutex, held across both the check and the
  // removal.
  wf::HeldNamedMutex lock(icon->GetMutexName("AlertLock"));
  CWFAlertMsg* message = icon->Get1stActiveAlertMsg();
  if (message && message->GetAlert()->GetType() == kAlertTypeStale) icon->RemoveAlertMsg(message);
}

void closeStaleNotebook(CWFPrinterIcon* icon) {
  HWND notebook = icon->GetOpenDlgHandle();
  // A notebook whose page count differs from the icon's current count is closed by posting
  // WM_CLOSE to its frame. A notebook with a matching count stays open.
  if (!notebook || icon->NumPagesInNotebook() == icon->GetPageCount()) return;
  CWnd* window = CWnd::FromHandle(notebook);
  CWnd* frame = window ? window->GetParent() : nullptr;
  if (frame) PostMessage(frame->GetSafeHwnd(), WM_CLOSE, 0, 0);
}

// The 6 node bytes are copied into a zero-filled 64-bit key. Key 0 is what the indexes treat as no
// node.
std::uint64_t nodeKey(const BYTE* node) {
  std::uint64_t key = 0;
  std::memcpy(&key, node, 6);
  return key;
}

std::uint64_t nodeKey(const CWFPrinterIcon* icon) {
  return nodeKey(icon->GetNodeAddress());
}

template <class Map, class Key>
void eraseOne(Map& map, const Key& key, CWFPrinterIcon* icon) {
  auto [from, to] = map.equal_range(key);
  for (auto it = from; it != to; ++it) {
    if (it->second == icon) {
      map.erase(it);
      return;
    }
  }
}

// The icon comes from the factory of the family module registered for the key. The result is null
// when no application, manager, module or factory is found.
CWFPrinterIcon* makeIcon(DWORD familyKey, WFPrtObj* object, void* record) {
  CWFPrinterDLLManager* manager = listApp() ? listApp()->GetPrinterDLLManager() : nullptr;
  CWFPrinterDLL* dll = manager ? manager->FindPrinterDLL(familyKey) : nullptr;
  PFNCREATEPRINTERICON factory = dll ? dll->GetIconCreationFunction() : nullptr;
  return factory ? factory(object, record) : nullptr;
}

}  // namespace

CWFPrinterList::CWFPrinterList() : CObList(10) {
  m_readers.Create("WFPrinterListSemaphore", kReaderUnits, kReaderUnits);
}

CWFPrinterList::~CWFPrinterList() {
  std::lock_guard links(m_links);
  RemoveAll();
  unindexAll();
}

// Called with m_links held, right after the icon is linked at `at`. order grows with each call, so
// earlier() ranks icons by indexing time. A ghost without a node is filed in the port-window
// table. Every other icon, including a live one without a node, is filed under its node key.
void CWFPrinterList::index(CWFPrinterIcon* icon, POSITION at) {
  Entry fresh;
  fresh.at = at;
  fresh.order = m_nextOrder++;
  fresh.handle = icon->GetPrinterHandle();
  Entry& entry = m_entries.emplace(icon, std::move(fresh)).first->second;
  if (entry.handle) m_byHandle.emplace(entry.handle, icon);
  if (icon->IsGhost() && nodeKey(icon) == 0)
    indexPortWindows(icon, entry);
  else
    m_byNode.emplace(nodeKey(icon), icon);
  if (icon->IsGhost()) m_ghosts.insert(icon);
}

// Also undoes an index() that failed part way.
void CWFPrinterList::unindex(CWFPrinterIcon* icon) {
  auto found = m_entries.find(icon);
  if (found == m_entries.end()) return;
  // Uses what the entry recorded at indexing rather than the icon's current handle or ghost state,
  // which may have changed since.
  if (found->second.handle) eraseOne(m_byHandle, found->second.handle, icon);
  if (found->second.byPortWindows)
    unindexPortWindows(found->second);
  else
    eraseOne(m_byNode, nodeKey(icon), icon);
  m_ghosts.erase(icon);
  m_entries.erase(found);
}

// Puts the type from bit 35 up, the four bytes in bits 3 to 34 and the length (0 to 4) in bits 0
// to 2, so the fields don't overlap before mixing.
std::size_t CWFPrinterList::hashOf(const PortWindow& window) {
  return wf::mixedHash((std::uint64_t{static_cast<std::uint32_t>(window.type)} << 35) ^
                       (std::uint64_t{window.bytes} << 3) ^ window.length);
}

template <class Self>
auto CWFPrinterList::slotOf(Self& self, const PortWindow& window) {
  return self.m_byPortWindow.find(hashOf(window),
                                  [&](const WindowOccurrences& slot) { return slot.window == window; });
}

// The first byte goes into the top position, zero-padded, with the true length kept apart.
// Example: "LPT1:" gives 0x4C505431 with length 4, and "AB" gives 0x41420000 with length 2.
// Windows sharing a prefix therefore have neighbouring byte values, which the short-text scan
// relies on.
CWFPrinterList::PortWindow CWFPrinterList::windowAt(int type, std::string_view text) {
  PortWindow window{type, 0, static_cast<std::uint32_t>(std::min(text.size(), kWindow))};
  for (std::size_t i = 0; i < kWindow; ++i)
    window.bytes = window.bytes << 8 | (i < window.length ? static_cast<unsigned char>(text[i]) : 0u);
  return window;
}

// Every position has its window, the end the empty one: every text contains
// the empty text, once. A failure part way leaves at most a window without
// occurrences, which finds nothing.
void CWFPrinterList::indexPortWindows(CWFPrinterIcon* icon, Entry& entry) {
  entry.byPortWindows = true;
  entry.portType = icon->GetPortType();
  entry.addressPort = icon->GetAddressPort().str();
  const std::string_view port = entry.addressPort;
  // places[i] is the index of position i's occurrence within its window's list, which lets
  // unindexing remove it without searching. Example: port "AB" files windows at 0 ("AB"), 1 ("B")
  // and 2 (empty), giving three places.
  entry.places.reserve(port.size() + 1);
  for (std::size_t from = 0; from <= port.size(); ++from) {
    const PortWindow window = windowAt(entry.portType, port.substr(from));
    WindowOccurrences* occurrences = slotOf(*this, window);
    if (!occurrences) {
      m_portWindows.insert(window);
      // A new window enters both the hash table and the ordered set m_portWindows; the ordered set
      // is what prefix scans walk.
      occurrences = m_byPortWindow.insert({window, true, {}});
    }
    occurrences->list.push_back({icon, &entry, static_cast<std::uint32_t>(from)});
    entry.places.push_back(static_cast<std::uint32_t>(occurrences->list.size() - 1));
  }
}

// Recomputes each window from the stored port text and type, exactly as they were filed.
// places.size() is the number of windows filed.
void CWFPrinterList::unindexPortWindows(Entry& entry) {
  const std::string_view port = entry.addressPort;
  for (std::size_t from = 0; from < entry.places.size(); ++from) {
    const PortWindow window = windowAt(entry.portType, port.substr(from));
    WindowOccurrences* occurrences = slotOf(*this, window);
    std::vector<Occurrence>& list = occurrences->list;
    // The last occurrence moves into the leaving one's place.
    const std::uint32_t place = entry.places[from];
    const Occurrence last = list.back();
    // The moved occurrence's own entry is told its new place, keeping places and list in step.
    // When the leaving occurrence is itself the last, this writes its own place back before
    // pop_back drops it.
    last.entry->places[last.at] = place;
    list[place] = last;
    list.pop_back();
    if (list.empty()) {
      // An emptied window leaves both tables, so prefix scans and lookups no longer visit it.
      m_byPortWindow.erase(occurrences);
      m_portWindows.erase(window);
    }
  }
  entry.places.clear();
  entry.byPortWindows = false;
}

// Each indexed ghost whose address IsSameAddress finds the same as the
// icon's: same port type, no node, its port text containing the icon's.
template <class Consider>
void CWFPrinterList::ghostsContaining(CWFPrinterIcon* icon, Consider&& consider) const {
  // Only icons without a node are matched against the port-window table.
  if (nodeKey(icon) != 0) return;
  const int type = icon->GetPortType();
  // The comparison reads the sought text as a C string.
  const std::string text(static_cast<LPCSTR>(icon->GetAddressPort()));
  const std::string_view sought = text;
  auto considerAll = [&](const PortWindow& window) {
    if (const WindowOccurrences* occurrences = slotOf(*this, window))
      for (const Occurrence& occurrence : occurrences->list) consider(occurrence.icon);
  };
  // An empty sought text is contained in every port. Each filed port's end position produced an
  // empty window, so that single window lists each such ghost of the type.
  if (sought.empty()) {
    considerAll(windowAt(type, sought));
    return;
  }
  // Shorter than a window: each window it begins is an occurrence of it.
  if (sought.size() < kWindow) {
    // Example: sought "LP" gives 0x4C500000 and shift 16, so the scan visits windows of this type
    // whose top two bytes are 0x4C50, such as "LPT1" and "LP" itself.
    const PortWindow first = windowAt(type, sought);
    const std::uint32_t shift = 8 * static_cast<std::uint32_t>(kWindow - sought.size());
    for (auto it = m_portWindows.lower_bound(first);
         it != m_portWindows.end() && it->type == type && it->bytes >> shift == first.bytes >> shift; ++it)
      considerAll(*it);
    return;
  }
  // A text containing the sought one holds each of its windows: the rarest
  // names the fewest candidates, each then compared in full.
  const std::vector<Occurrence>* fewest = nullptr;
  std::size_t offset = 0;
  // A containing port must hold every window of the sought text, so one unknown window ends the
  // search with nothing. Example: sought "LPT12" has windows "LPT1" at 0 and "PT12" at 1; if
  // "PT12" has fewer occurrences, offset becomes 1.
  for (std::size_t from = 0; from + kWindow <= sought.size(); ++from) {
    const WindowOccurrences* occurrences = slotOf(*this, windowAt(type, sought.substr(from)));
    if (!occurrences) return;
    if (!fewest || occurrences->list.size() < fewest->size()) {
      fewest = &occurrences->list;
      offset = from;
    }
  }
  for (const Occurrence& occurrence : *fewest) {
    // An occurrence at position at, of the window taken at offset, means the sought text would
    // start at at - offset. A start before 0 is impossible, and starts_with checks the whole text.
    if (occurrence.at < offset) continue;
    const std::string_view port = occurrence.entry->addressPort;
    if (port.substr(occurrence.at - offset).starts_with(sought)) consider(occurrence.icon);
  }
}

// Must be called with m_links held. It brings the handle index in line with the icon's current
// handle, adding the new pair before erasing the old. An icon that is no longer a ghost leaves the
// ghost set and moves from the window table to the node index.
void CWFPrinterList::reindex(CWFPrinterIcon* icon) {
  auto found = m_entries.find(icon);
  if (found == m_entries.end()) return;
  const USHORT handle = icon->GetPrinterHandle();
  if (handle != found->second.handle) {
    if (handle) m_byHandle.emplace(handle, icon);
    if (found->second.handle) eraseOne(m_byHandle, found->second.handle, icon);
    found->second.handle = handle;
  }
  if (!icon->IsGhost()) {
    m_ghosts.erase(icon);
    if (found->second.byPortWindows) {
      unindexPortWindows(found->second);
      m_byNode.emplace(nodeKey(icon), icon);
    }
  }
}

void CWFPrinterList::unindexAll() {
  m_byPortWindow.clear();
  m_portWindows.clear();
  m_entries.clear();
  m_byHandle.clear();
  m_byNode.clear();
  m_ghosts.clear();
}

// Both icons must be indexed, since at() throws for an unknown icon.
bool CWFPrinterList::earlier(CWFPrinterIcon* a, CWFPrinterIcon* b) const {
  return m_entries.at(a).order < m_entries.at(b).order;
}

POSITION CWFPrinterList::positionOf(CWFPrinterIcon* icon) const {
  return icon ? m_entries.at(icon).at : nullptr;
}

// Holds one reader unit for the duration of walk, so takeExclusive, and with it every deletion,
// waits until walk returns.
template <class Walk>
auto CWFPrinterList::underReaderUnit(Walk&& walk) {
  wf::HeldWait reader(m_readers);
  return walk();
}

POSITION CWFPrinterList::Find(USHORT printer) {
  return findUnlocked(printer);
}

POSITION CWFPrinterList::Find(CWFPrinterIcon* icon) {
  return findUnlocked(icon);
}

// Each ghost whose IsSameAddress finds the object's address. That reads the
// object's address again for every ghost it is asked about, so the address
// is read once here and only ghosts at its node and of its port type are
// asked: those at a node through the node index, those at none (few: local
// ports) from the ghosts.
template <class Consider>
void CWFPrinterList::ghostsAt(WFPrtObj* object, Consider&& consider) {
  PRTINFO info{};
  WFPrtObj::BIDICAPABILITIES caps;
  // If the object's info or capabilities cannot be read, no ghost is considered.
  if (object->getPrinterInfo(&info) != 0 || !object->getBidiCaps(&caps)) return;
  auto ask = [&](CWFPrinterIcon* ghost) {
    if (ghost->IsGhost() && ghost->GetPortType() == caps.portType && ghost->IsSameAddress(object))
      consider(ghost);
  };
  // An object with a node is matched only against icons filed under that node, and the m_ghosts
  // check skips the live ones.
  if (const std::uint64_t node = nodeKey(info.node); node != 0) {
    auto [from, to] = m_byNode.equal_range(node);
    for (auto it = from; it != to; ++it)
      if (m_ghosts.count(it->second)) ask(it->second);
    return;
  }
  for (CWFPrinterIcon* ghost : m_ghosts)
    if (nodeKey(ghost) == 0) ask(ghost);
}

POSITION CWFPrinterList::findUnlocked(USHORT printer) {
  WFPrtMgr* manager = listApp() ? listApp()->GetPrtMgr() : nullptr;
  // Without a manager only the handle itself can match.
  WFPrtObj* object = printer && manager ? manager->getPrinterObj(printer) : nullptr;
  std::lock_guard links(m_links);
  // Several icons can match. The earliest indexed one wins, whichever index found it.
  CWFPrinterIcon* first = nullptr;
  auto consider = [&](CWFPrinterIcon* icon) {
    if (!first || earlier(icon, first)) first = icon;
  };
  if (printer) {
    auto [from, to] = m_byHandle.equal_range(printer);
    for (auto it = from; it != to; ++it)
      if (it->second->GetPrinterHandle() == printer) consider(it->second);
  }
  // A ghost matches only the address of a printer object the manager knows.
  if (object && !m_ghosts.empty()) ghostsAt(object, consider);
  return positionOf(first);
}

POSITION CWFPrinterList::findUnlocked(CWFPrinterIcon* icon) {
  // A match by the icon's own handle wins outright. Only without one are icons at the same node
  // that IsSameAddress accepts and nodeless ghosts whose port contains this icon's text
  // considered.
  if (POSITION p = findUnlocked(icon->GetPrinterHandle())) return p;
  std::lock_guard links(m_links);
  CWFPrinterIcon* first = nullptr;
  auto [from, to] = m_byNode.equal_range(nodeKey(icon));
  auto consider = [&](CWFPrinterIcon* listed) {
    if (!first || earlier(listed, first)) first = listed;
  };
  for (auto it = from; it != to; ++it)
    if (it->second->IsSameAddress(icon)) consider(it->second);
  ghostsContaining(icon, consider);
  return positionOf(first);
}

template <class Key>
CWFPrinterIcon* CWFPrinterList::findHeld(Key key) {
  return underReaderUnit([&]() -> CWFPrinterIcon* {
    CWFPrinterIcon* icon = nullptr;
    {
      std::lock_guard links(m_links);
      // findUnlocked locks m_links again while it is held here, which relies on m_links allowing
      // recursive locking.
      if (POSITION p = findUnlocked(key)) icon = static_cast<CWFPrinterIcon*>(GetAt(p));
    }
    // Under the reader unit: no deletion can unlink it meanwhile.
    if (icon) icon->ThreadLock();
    return icon;
  });
}

CWFPrinterIcon* CWFPrinterList::FindPrinterIcon(USHORT printer) {
  return findHeld(printer);
}

CWFPrinterIcon* CWFPrinterList::FindPrinterIcon(CWFPrinterIcon* like) {
  return findHeld(like);
}

// TRUE only for an indexed icon, which is then left thread-locked for the caller. Retired icons
// give FALSE.
BOOL CWFPrinterList::IsInList(CWFPrinterIcon* icon) {
  return underReaderUnit([&]() -> BOOL {
    bool found = false;
    {
      std::lock_guard links(m_links);
      found = icon && m_entries.count(icon) != 0;
    }
    if (found) icon->ThreadLock();
    return found;
  });
}

// Links and indexes under one m_links hold, so no lookup sees the icon half-added. On allocation
// failure the partial index and the list node are undone, and FALSE is returned.
BOOL CWFPrinterList::append(CWFPrinterIcon* icon) {
  std::lock_guard links(m_links);
  POSITION at = nullptr;
  try {
    at = AddTail(icon);
    index(icon, at);
  } catch (const std::bad_alloc&) {
    unindex(icon);
    if (at) RemoveAt(at);
    return FALSE;
  }
  return TRUE;
}

// When an icon of the same family is already there, it is refreshed in place and the result is
// REFRESHED. Otherwise the family factory makes a new icon, which is appended as NEW_ICON. If an
// icon of another family was found, the new one replaces it, giving REFRESHED. NOTHING_DONE is
// returned for no object, no windows, no factory icon, or a failed append.
CWFPrinterList::ErrorValue CWFPrinterList::NewPrinterIcon(WFPrtObj* object, void* record) {
  if (!object || !windowsLeft()) return NOTHING_DONE;
  // The guard adopts the thread lock that FindPrinterIcon took on the found icon.
  wf::IconLock existing(FindPrinterIcon(object->getBCEHandle()), wf::kAdoptIconLock);
  ULONG familyKey = WF_GENERIC_FAMILY_KEY;
  ULONG second = 0;
  // familyKey keeps the generic value unless getPrinterType writes another.
  object->getPrinterType(&familyKey, &second);

  if (existing && existing->BelongsToFamily(familyKey)) {
    {
      std::lock_guard links(m_links);
      existing->SetPrinterObj(object);
      reindex(existing.get());
    }
    if (existing->GetAnyActiveAlerts()) removeStaleAlert(existing.get());
    {
      std::lock_guard links(m_links);
      existing->SetGhostStatus(FALSE);
      reindex(existing.get());
    }
    if (auto* stored = static_cast<ENUMBINARYDATA*>(record)) {
      // A stored record's name replaces the icon's unless the user chose that name.
      if (!stored->userDefinedName) {
        existing->SetName(nullptr);
        wf::copyRecordName(stored->name, existing->GetName());
      }
    } else if (!existing->HasUserDefinedName() && !existing->NameWasAnswered() && existing->GetBidiActive()) {
      // A name the printer could not be asked for (its primary ended during
      // the question) is asked again by each walk that finds it; one that
      // answered an empty model keeps the placeholder.
      CString defaultName, unknownName;
      defaultName.LoadString(wfguidll::IDS_DEFAULT_PRINTER_NAME);
      unknownName.LoadString(wfresdll::IDS_UNKNOWN_BIDI_PRINTER);
      const CString name = existing->GetName();
      if (name == defaultName || name == unknownName) existing->SetName(nullptr);
    }
    closeStaleNotebook(existing.get());
    existing->PrinterReEnum(record);
    return REFRESHED;
  }

  CWFPrinterIcon* icon = makeIcon(familyKey, object, record);
  // With no icon found by handle, the new icon's address may find one to replace, such as a ghost
  // for this printer.
  if (!existing && icon) existing = wf::IconLock(FindPrinterIcon(icon), wf::kAdoptIconLock);
  if (!icon) return NOTHING_DONE;
  bool appended = false;
  {
    // m_append lets only one thread append at a time.
    std::lock_guard appending(m_append);
    appended = append(icon);
  }
  if (!appended) {
    delete icon;
    return NOTHING_DONE;
  }
  if (!existing) return NEW_ICON;
  // Outside the append lock: deleting waits for the icon's holders, and one
  // may be another report of this printer waiting to append.
  CWFPrinterIcon* replaced = existing.get();
  // Retired first, so no lookup finds it, then swapped in the windows, and only then deleted.
  retire(replaced);
  ReplacePrinter(replaced, icon);
  existing.release();
  DeletePrinterIcon(replaced);
  return REFRESHED;
}

CWFPrinterIcon* CWFPrinterList::CreateGhostPrinter(const NETADDRESS* address, void* record, HWND notify) {
  const auto* stored = static_cast<const ENUMBINARYDATA*>(record);
  // Without a stored record the generic family's factory makes the ghost.
  CWFPrinterIcon* ghost = makeIcon(stored ? stored->familyKey : WF_GENERIC_FAMILY_KEY, nullptr, record);
  if (!ghost) return nullptr;
  // The address first: without it the lookup compares an empty port text,
  // which every other ghost's contains.
  ghost->SetGhostAddress(address);
  if (wf::IconLock found(FindPrinterIcon(ghost), wf::kAdoptIconLock); found) {
    CWFPrinterIcon* replaced = found.get();
    // The replacement takes over the replaced icon's printer object, if it had one, along with the
    // record's name.
    if (wf::BorrowedPrinter object(replaced); object) {
      ghost->SetPrinterObj(object.get());
      if (stored) ghost->SetName(wf::recordName(*stored));
    }
    retire(replaced);
    ReplacePrinter(replaced, ghost);
    found.release();
    DeletePrinterIcon(replaced);
  }
  // The append lock stays held for the rest of the function, including the post to notify.
  std::lock_guard appending(m_append);
  if (!append(ghost)) {
    delete ghost;
    ghost = nullptr;
  }
  if (notify && ghost) PostMessage(notify, WM_WF_ADDPRINTER, 0, reinterpret_cast<LPARAM>(ghost));
  return ghost;
}

// A user-given name always carries over. Otherwise a name learned while bidirectional talk was
// active carries over only when the new icon's is not, and is marked as a previous bidirectional
// name.
void CWFPrinterList::ReplacePrinter(CWFPrinterIcon* oldIcon, CWFPrinterIcon* newIcon) {
  if (oldIcon->HasUserDefinedName()) {
    newIcon->SetName(oldIcon->GetName());
    newIcon->SetUserDefinedName(TRUE);
  } else if (oldIcon->GetBidiActive() && !newIcon->GetBidiActive()) {
    newIcon->SetName(oldIcon->GetName());
    newIcon->SetPrevBidiName(TRUE);
  }
  if (listApp() && listApp()->GetWindowList()) listApp()->GetWindowList()->ReplacePrinter(oldIcon, newIcon);
}

// Takes the named mutex first, then every reader unit one at a time, waiting until no reader holds
// any. The mutex keeps two exclusive takers from each holding part of the units and waiting on
// each other.
void CWFPrinterList::takeExclusive(CMutex& wholeList) {
  wholeList.Wait(wf::kInfinite);
  for (LONG i = 0; i < kReaderUnits; ++i) m_readers.Wait(wf::kInfinite);
}

// Returns all units in one release and then the mutex, the reverse of takeExclusive.
void CWFPrinterList::releaseExclusive(CMutex& wholeList) {
  m_readers.Release(kReaderUnits);
  wholeList.Release();
}

// A replaced icon leaves every lookup before the windows swap it for its
// successor: a post or snapshot naming it can then no longer add it to a
// window after the swap, which would keep it shown beside its successor.
void CWFPrinterList::retire(CWFPrinterIcon* icon) {
  // The icon leaves the list and the indexes but stays in m_retired, so DeletePrinterIcon and
  // DeleteAllPrinters can still find and free it.
  CMutex wholeList("WFLockAllPrinterList");
  takeExclusive(wholeList);
  {
    std::lock_guard links(m_links);
    if (auto entry = m_entries.find(icon); entry != m_entries.end()) {
      const POSITION at = entry->second.at;
      unindex(icon);
      RemoveAt(at);
      m_retired.insert(icon);
    }
  }
  releaseExclusive(wholeList);
}

// Returns TRUE when the icon is listed or retired, even when a nonzero usage count keeps it from
// being deleted; such an icon stays where it was. The delete itself runs after all locks are
// released.
BOOL CWFPrinterList::DeletePrinterIcon(CWFPrinterIcon* icon) {
  CMutex wholeList("WFLockAllPrinterList");
  takeExclusive(wholeList);
  bool found = false;
  bool unlinked = false;
  if (icon) {
    std::lock_guard links(m_links);
    if (auto entry = m_entries.find(icon); entry != m_entries.end()) {
      found = true;
      if (icon->GetUsageCount() == 0) {
        const POSITION at = entry->second.at;
        unindex(icon);
        RemoveAt(at);
        unlinked = true;
      }
    } else if (m_retired.count(icon)) {
      found = true;
      if (icon->GetUsageCount() == 0) unlinked = m_retired.erase(icon) != 0;
    }
  }
  releaseExclusive(wholeList);
  if (unlinked) delete icon;
  return found;
}

// Gathers listed and retired icons under the locks, then deletes each one afterwards regardless of
// usage count.
void CWFPrinterList::DeleteAllPrinters() {
  CMutex wholeList("WFLockAllPrinterList");
  takeExclusive(wholeList);
  std::vector<CWFPrinterIcon*> icons;
  {
    std::lock_guard links(m_links);
    while (!IsEmpty()) icons.push_back(static_cast<CWFPrinterIcon*>(RemoveHead()));
    icons.insert(icons.end(), m_retired.begin(), m_retired.end());
    m_retired.clear();
    unindexAll();
  }
  releaseExclusive(wholeList);
  for (CWFPrinterIcon* icon : icons) delete icon;
}

// Copies the pointers in list order under a reader unit. Unlike FindPrinterIcon, it does not
// thread-lock the icons.
std::vector<CWFPrinterIcon*> CWFPrinterList::GetIcons() {
  std::vector<CWFPrinterIcon*> icons;
  underReaderUnit([&] {
    std::lock_guard links(m_links);
    for (POSITION p = GetHeadPosition(); p;) icons.push_back(static_cast<CWFPrinterIcon*>(GetNext(p)));
    return 0;
  });
  return icons;
}

CWFoidList* CWFPrinterList::GetPrinterListEnumerated() {
  // Flags 0, so the list's RemoveAll does not GlobalFree the wrapped infos.
  auto* list = new (std::nothrow) CWFoidList(0);
  if (!list) return nullptr;
  underReaderUnit([&] {
    std::lock_guard links(m_links);
    for (POSITION p = GetHeadPosition(); p;) {
      auto* icon = static_cast<CWFPrinterIcon*>(GetNext(p));
      auto* info = new (std::nothrow) _WF_PRINTER_INFO;
      // An info or wrapper that cannot be allocated is skipped, and the walk goes on.
      if (!info) continue;
      info->hPrinter = icon->GetPrinterHandle();
      info->strName = icon->GetName();
      auto* item = new (std::nothrow) CWFoid(info);
      if (!item || !list->Add(item)) {
        delete item;
        delete info;
      }
    }
    return 0;
  });
  // An empty result is freed and null returned, so callers get either null or a list with at least
  // one item.
  if (list->IsEmpty()) {
    delete list;
    return nullptr;
  }
  return list;
}
