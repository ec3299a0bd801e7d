/*
 * Emulates Win32-style menu handles in memory: each HMENU is really a pointer to a MenuData
 * holding an item vector, and a process-wide set of live MenuData pointers lets every operation
 * reject stale or unknown handles before touching them. A CMenu either owns a handle, set by
 * Attach and cleared by Detach or DestroyMenu, or is a non-owning view that FromHandle makes on
 * demand. Items are built by makeItem or copied from resource tables and found by position or
 * command id through findItem. Popups are nested menus, destroyed along with their parent.
 * TrackPopupMenu snapshots the tree as MenuItemView values and hands it to the installed
 * MenuTrackingService.
 */
#include "framework/menu.h"

#include <QAction>
#include <QMenu>

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "platform/trace.h"
#include "wnd_widget.h"

IMPLEMENT_DYNAMIC(CMenu, CObject)

namespace wf::fw {
namespace {

// makeItem keeps only state, popup and separator bits in flags; id is meaningful for command items
// and popup for submenu items.
struct MenuItem {
  UINT flags = 0;
  UINT id = 0;
  HMENU popup = nullptr;
  std::string text;
};

// owner is the CMenu attached to this handle; handleView exists only while no owner does, and
// Attach drops it.
struct MenuData {
  std::vector<MenuItem> items;
  std::unique_ptr<CMenu> handleView;  // what FromHandle gives when no CMenu owns it
  CMenu* owner = nullptr;
};

struct LiveMenus {
  std::mutex m;
  std::unordered_set<MenuData*> menus;
};
// Registry of every handle from newMenu that destroyMenu has not yet removed; dataOf trusts a
// pointer only if it is listed here.
LiveMenus& liveMenus() {
  static auto* l = new LiveMenus;  // leaked: menus may go during process exit
  return *l;
}

// The installed tracker; while it is null TrackPopupMenu traces and returns FALSE.
std::atomic<MenuTrackingService*> gTracker{nullptr};

// A null, destroyed or never-created handle yields null, because such pointers are never in the
// set; the lock covers only the lookup.
MenuData* dataOf(HMENU menu) {
  std::lock_guard lock(liveMenus().m);
  auto* data = static_cast<MenuData*>(menu);
  return liveMenus().menus.count(data) ? data : nullptr;
}

HMENU newMenu() {
  auto* data = new MenuData;
  std::lock_guard lock(liveMenus().m);
  liveMenus().menus.insert(data);
  return data;
}

// The entry is unregistered before recursion so later lookups treat it as dead. Popup-less items
// pass null, which dataOf rejects.
void destroyMenu(HMENU menu) {
  MenuData* data = dataOf(menu);
  if (!data) return;
  {
    std::lock_guard lock(liveMenus().m);
    liveMenus().menus.erase(data);
  }
  for (const MenuItem& item : data->items) destroyMenu(item.popup);
  // Nulling the owner's handle stops its DestroyMenu and destructor from acting on freed data.
  if (data->owner) {
    data->owner->m_hMenu = nullptr;
  }
  delete data;
}

// The item `item` names, and the menu holding it; by command the popups are searched depth first.
std::pair<MenuData*, std::size_t> findItem(HMENU menu, UINT item, UINT flags) {
  MenuData* data = dataOf(menu);
  if (!data) return {nullptr, 0};
  // By position only the top level is searched and the index is bounds-checked.
  if (flags & MF_BYPOSITION)
    return item < data->items.size() ? std::pair{data, std::size_t{item}}
                                     : std::pair{nullptr, std::size_t{0}};
  // By command, popups are searched before later siblings: for [File{Open=100}, Exit=101], looking
  // up 100 yields File's popup and index 0. A popup entry itself never matches an id.
  for (std::size_t i = 0; i < data->items.size(); ++i) {
    const MenuItem& entry = data->items[i];
    if (entry.popup) {
      if (auto found = findItem(entry.popup, item, flags); found.first) return found;
    } else if (!(entry.flags & MF_SEPARATOR) && entry.id == item) {
      return {data, i};
    }
  }
  return {nullptr, 0};
}

constexpr UINT kStateFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED | MFT_RADIOCHECK | MF_HELP;

// MF_POPUP wins over MF_SEPARATOR; a separator gets no id and no text.
MenuItem makeItem(UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  MenuItem item;
  item.flags = flags & (kStateFlags | MF_POPUP | MF_SEPARATOR);
  if (flags & MF_POPUP) {
    item.popup = reinterpret_cast<HMENU>(idOrPopup);
  } else if (!(flags & MF_SEPARATOR)) {
    item.id = static_cast<UINT>(idOrPopup);
  }
  if (text && !(flags & MF_SEPARATOR)) item.text = text;
  return item;
}

// A popup item is accepted only if its submenu handle is live.
bool validNewItem(const MenuItem& item) {
  return !(item.flags & MF_POPUP) || dataOf(item.popup);
}

// into must be live, since data is used unchecked. Resource flags are copied unmasked, and each
// popup gets a freshly created menu filled recursively.
void copyResource(HMENU into, const res::MenuItem* items, UINT count) {
  MenuData* data = dataOf(into);
  for (UINT i = 0; i < count; ++i) {
    const res::MenuItem& r = items[i];
    MenuItem item;
    item.flags = r.flags;
    item.id = r.id;
    item.text = r.text ? r.text : "";
    if (r.flags & res::MF_POPUP) {
      item.popup = newMenu();
      copyResource(item.popup, r.children, r.childCount);
    }
    data->items.push_back(std::move(item));
  }
}

}  // namespace

// Copies the tree so the tracker holds no pointers into MenuData; non-popup items get empty
// children because dataOf(nullptr) is null.
std::vector<MenuItemView> viewOfMenu(HMENU menu) {
  std::vector<MenuItemView> view;
  MenuData* data = dataOf(menu);
  if (!data) return view;
  for (const MenuItem& item : data->items)
    view.push_back({item.id, item.flags, item.text, viewOfMenu(item.popup)});
  return view;
}

// Returns the service it replaced so the caller can restore it later.
MenuTrackingService* installMenuTrackingService(MenuTrackingService* service) {
  return gTracker.exchange(service);
}

namespace {

// Every action's lambda writes into the caller's chosen, which stays alive in track while exec
// runs.
void fillQtMenu(QMenu& menu, const std::vector<MenuItemView>& items, UINT& chosen) {
  for (const MenuItemView& item : items) {
    if (item.flags & MF_SEPARATOR) {
      menu.addSeparator();
      continue;
    }
    // Resource menus separate the shortcut text with "\t"; Qt shows it the same way.
    const QString text = QString::fromStdString(item.text);
    if (item.flags & MF_POPUP) {
      QMenu* sub = menu.addMenu(text);
      fillQtMenu(*sub, item.children, chosen);
      sub->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
      continue;
    }
    QAction* action = menu.addAction(text);
    action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    // An item is checkable only while it is checked.
    action->setCheckable(item.flags & MF_CHECKED);
    action->setChecked(item.flags & MF_CHECKED);
    const UINT id = item.id;
    QObject::connect(action, &QAction::triggered, [&chosen, id] { chosen = id; });
  }
}

}  // namespace

// chosen stays 0 when the menu closes with no action triggered.
UINT QtMenuTracker::track(const PopupMenuRequest& request) {
  QMenu menu(widgetOf(request.owner));
  UINT chosen = 0;
  fillQtMenu(menu, request.items, chosen);
  menu.exec(QPoint(request.x, request.y));
  return chosen;
}

// Installs itself on construction and restores the previous service on destruction, so nested
// instances must be destroyed in reverse order.
ScriptedMenuTracker::ScriptedMenuTracker() : Scripted(0u), previous_(installMenuTrackingService(this)) {}
ScriptedMenuTracker::~ScriptedMenuTracker() {
  installMenuTrackingService(previous_);
}

}  // namespace wf::fw

using wf::fw::dataOf;

CMenu::~CMenu() {
  if (owns_) DestroyMenu();
}

// The attached CMenu is preferred; otherwise a view owned by the MenuData is created once and
// lives until Attach or destruction of the menu.
CMenu* CMenu::FromHandle(HMENU menu) {
  auto* data = dataOf(menu);
  if (!data) return nullptr;
  if (data->owner) return data->owner;
  if (!data->handleView) {
    data->handleView = std::make_unique<CMenu>();
    data->handleView->m_hMenu = menu;
  }
  return data->handleView.get();
}

BOOL CMenu::CreateMenu() {
  return Attach(wf::fw::newMenu());
}
BOOL CMenu::CreatePopupMenu() {
  return CreateMenu();
}

// Fails if this CMenu already holds a handle or the resource is not found.
BOOL CMenu::LoadMenu(const wf::fw::ResourceId& id) {
  if (m_hMenu) return FALSE;
  const wf::fw::res::Menu* resource = wf::fw::findMenu(id);
  if (!resource) return FALSE;
  HMENU menu = wf::fw::newMenu();
  wf::fw::copyResource(menu, resource->items, resource->count);
  return Attach(menu);
}

// A stale handle is cleared but reported as FALSE.
BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  if (!dataOf(m_hMenu)) {
    m_hMenu = nullptr;
    return FALSE;
  }
  wf::fw::destroyMenu(m_hMenu);
  m_hMenu = nullptr;
  owns_ = false;
  return TRUE;
}

// Fails if this object already has a handle, the handle is dead, or another CMenu owns it. Views
// handed out earlier by FromHandle are deleted here.
BOOL CMenu::Attach(HMENU menu) {
  auto* data = dataOf(menu);
  if (m_hMenu || !data || data->owner) return FALSE;
  data->owner = this;
  data->handleView.reset();
  m_hMenu = menu;
  owns_ = true;
  return TRUE;
}

// The owner link is cleared only when this object owned it; the handle is returned either way.
HMENU CMenu::Detach() {
  if (auto* data = dataOf(m_hMenu); data && owns_) data->owner = nullptr;
  owns_ = false;
  return std::exchange(m_hMenu, nullptr);
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  auto* data = dataOf(m_hMenu);
  wf::fw::MenuItem item = wf::fw::makeItem(flags, idOrPopup, text);
  if (!data || !wf::fw::validNewItem(item)) return FALSE;
  data->items.push_back(std::move(item));
  return TRUE;
}

BOOL CMenu::InsertMenu(UINT item, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  wf::fw::MenuItem entry = wf::fw::makeItem(flags, idOrPopup, text);
  if (!wf::fw::validNewItem(entry)) return FALSE;
  auto* data = dataOf(m_hMenu);
  // Before the item named; a position past the end appends.
  if (data && (flags & MF_BYPOSITION) && item >= data->items.size()) {
    data->items.push_back(std::move(entry));
    return TRUE;
  }
  auto [holder, index] = wf::fw::findItem(m_hMenu, item, flags);
  if (!holder) return FALSE;
  holder->items.insert(holder->items.begin() + static_cast<std::ptrdiff_t>(index), std::move(entry));
  return TRUE;
}

BOOL CMenu::ModifyMenu(UINT item, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  wf::fw::MenuItem entry = wf::fw::makeItem(flags, idOrPopup, text);
  if (!wf::fw::validNewItem(entry)) return FALSE;
  auto [holder, index] = wf::fw::findItem(m_hMenu, item, flags);
  if (!holder) return FALSE;
  wf::fw::MenuItem& old = holder->items[index];
  // A popup replaced by something else goes: callers never free a replaced popup.
  if (old.popup && old.popup != entry.popup) wf::fw::destroyMenu(old.popup);
  old = std::move(entry);
  return TRUE;
}

BOOL CMenu::DeleteMenu(UINT item, UINT flags) {
  auto [holder, index] = wf::fw::findItem(m_hMenu, item, flags);
  if (!holder) return FALSE;
  HMENU popup = holder->items[index].popup;
  holder->items.erase(holder->items.begin() + static_cast<std::ptrdiff_t>(index));
  // The popup is destroyed with the item; RemoveMenu below leaves it live for the caller.
  wf::fw::destroyMenu(popup);
  return TRUE;
}

BOOL CMenu::RemoveMenu(UINT item, UINT flags) {
  auto [holder, index] = wf::fw::findItem(m_hMenu, item, flags);
  if (!holder) return FALSE;
  holder->items.erase(holder->items.begin() + static_cast<std::ptrdiff_t>(index));
  return TRUE;
}

UINT CMenu::GetMenuItemCount() const {
  auto* data = dataOf(m_hMenu);
  return data ? static_cast<UINT>(data->items.size()) : 0xFFFFFFFF;
}

UINT CMenu::GetMenuItemID(int position) const {
  auto [holder, index] = wf::fw::findItem(m_hMenu, static_cast<UINT>(position), MF_BYPOSITION);
  // A popup item reports 0xFFFFFFFF rather than its id.
  if (!holder || position < 0 || holder->items[index].popup) return 0xFFFFFFFF;
  return holder->items[index].id;
}

CMenu* CMenu::GetSubMenu(int position) const {
  auto [holder, index] = wf::fw::findItem(m_hMenu, static_cast<UINT>(position), MF_BYPOSITION);
  // A command item has a null popup, so FromHandle returns null.
  return holder && position >= 0 ? FromHandle(holder->items[index].popup) : nullptr;
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
  auto [holder, index] = wf::fw::findItem(m_hMenu, item, flags);
  text = holder ? CString(holder->items[index].text) : CString();
  return text.GetLength();
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const {
  auto [holder, index] = wf::fw::findItem(m_hMenu, item, flags);
  if (!holder) return 0xFFFFFFFF;
  const wf::fw::MenuItem& entry = holder->items[index];
  // A popup's state carries its item count in the high byte.
  const UINT count = entry.popup ? CMenu::FromHandle(entry.popup)->GetMenuItemCount() << 8 : 0;
  return entry.flags | count;
}

UINT CMenu::EnableMenuItem(UINT item, UINT enable) {
  // enable doubles as the lookup flags, so MF_BYPOSITION selects by position; the previous grayed
  // and disabled bits are returned.
  auto [holder, index] = wf::fw::findItem(m_hMenu, item, enable);
  if (!holder) return 0xFFFFFFFF;
  UINT& flags = holder->items[index].flags;
  const UINT previous = flags & (MF_GRAYED | MF_DISABLED);
  flags = (flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return previous;
}

UINT CMenu::CheckMenuItem(UINT item, UINT check) {
  // check also selects the lookup mode; only MF_CHECKED is copied into the item.
  auto [holder, index] = wf::fw::findItem(m_hMenu, item, check);
  if (!holder) return 0xFFFFFFFF;
  UINT& flags = holder->items[index].flags;
  const UINT previous = flags & MF_CHECKED;
  flags = (flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return previous;
}

// Each id or position in first..last is looked up; absent ones are skipped. Others lose MF_CHECKED
// but keep any radio flag. Returns whether item was in range and found.
BOOL CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags) {
  if (!dataOf(m_hMenu)) return FALSE;
  bool found = false;
  for (UINT i = first; i <= last; ++i) {
    auto [holder, index] = wf::fw::findItem(m_hMenu, i, flags);
    if (!holder) continue;
    UINT& f = holder->items[index].flags;
    if (i == item) {
      f |= MF_CHECKED | MFT_RADIOCHECK;
      found = true;
    } else {
      f &= ~MF_CHECKED;
    }
  }
  return found;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT) {
  if (!dataOf(m_hMenu) || !owner) return FALSE;
  // Sent before the snapshot so changes the owner makes while handling it appear in the shown
  // menu.
  if (!(flags & TPM_NONOTIFY)) owner->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(m_hMenu), 0);
  wf::fw::MenuTrackingService* service = wf::fw::gTracker.load();
  if (!service) {
    wf::platformTrace("framework: no menu tracking service");
    return FALSE;
  }
  const UINT chosen = service->track({owner->m_hWnd, x, y, flags, wf::fw::viewOfMenu(m_hMenu)});
  // With TPM_RETURNCMD the chosen id, or 0, is returned directly and no WM_COMMAND is posted.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (chosen == 0) return FALSE;
  owner->PostMessage(WM_COMMAND, chosen, 0);
  return TRUE;
}
