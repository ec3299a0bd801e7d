/*
 * Keeps the application's main frames in a vector ordered by title, each entry holding the frame,
 * its window handle, its view's handle, its title and its name. A mutex guards the vector. Most
 * methods that call out to windows first take a copy through entries() or Windows(), then work on
 * it with the lock released. The thread that built the list is recorded, and UpdatePrinterViews
 * and AnyAlerts use it to choose between direct calls and posted messages. RemovePrinter and
 * ReplacePrinter always send synchronously, so each window has handled the change before they
 * return.
 */
#include "app/window_list.h"

#include <strings.h>
#include <algorithm>
#include <cstring>

#include "app/main_frame.h"
#include "app/private_messages.h"
#include "app/wf_app.h"
#include "platform/window_messages.h"

// The constructing thread is stored so that onOwnThread can tell the GUI thread from worker
// threads.
CWFWindowList::CWFWindowList() : m_guiThread(std::this_thread::get_id()) {}

// This is a plain byte-wise strcmp, so it is case-sensitive ("B" sorts before "a"), unlike
// FindWindowA's strcasecmp.
bool CWFWindowList::TitleBefore(const CString& a, const CString& b) {
  return std::strcmp(a, b) < 0;
}

// Returns a copy taken under the lock, so callers can iterate, send messages or destroy windows
// while other threads change the list.
std::vector<CWFWindowList::Entry> CWFWindowList::entries() const {
  std::lock_guard lock(m_lock);
  return m_entries;
}

std::vector<CMainFrame*> CWFWindowList::Windows() const {
  std::vector<CMainFrame*> windows;
  for (const auto& entry : entries()) windows.push_back(entry.window);
  return windows;
}

// Takes no lock, so every caller must already hold m_lock. The search is linear and returns -1
// when the window is absent.
int CWFWindowList::indexOf(CMainFrame* window) const {
  for (size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].window == window) return static_cast<int>(i);
  }
  return -1;
}

// Finds the first entry whose title is not before the new one, so a new window goes ahead of
// existing equal titles. For titles "A","C", the title "B" gives 1, and "D" gives -1, which means
// append.
int CWFWindowList::GetNewWindowPos(const CString& title) const {
  std::lock_guard lock(m_lock);
  for (size_t i = 0; i < m_entries.size(); ++i) {
    if (!TitleBefore(m_entries[i].title, title)) return static_cast<int>(i);
  }
  return -1;
}

// No check for an existing entry is made; ReSortRenamedWindow erases the old entry before calling
// here.
BOOL CWFWindowList::Add(CMainFrame* window) {
  if (!window) return FALSE;
  const CString title = window->GetTitle();
  const int at = GetNewWindowPos(title);
  std::lock_guard lock(m_lock);
  CWFListView* view = window->GetView();
  // The view handle is stored as 0 when the frame has no view; UpdatePrinterViews posts to this
  // stored handle.
  Entry entry{window, window->GetSafeHwnd(), view ? view->GetSafeHwnd() : 0, title, window->GetName()};
  if (at < 0) {
    m_entries.push_back(entry);
  } else {
    m_entries.insert(m_entries.begin() + at, entry);
  }
  return TRUE;
}

BOOL CWFWindowList::Remove(CMainFrame* window, REMOVEFLAG flag) {
  if (!window) return FALSE;
  // The window leaves the app's flash list even when it is not in this list.
  if (CWFApp* app = WFGetWFApp()) app->RemoveFromFlashList(window);
  {
    std::lock_guard lock(m_lock);
    const int index = indexOf(window);
    // An absent window returns FALSE without being destroyed.
    if (index < 0) return FALSE;
    m_entries.erase(m_entries.begin() + index);
  }
  // Destroyed only after the entry is erased and the lock released.
  if (flag == REMOVE_AND_DESTROY) window->DestroyWindow();
  return TRUE;
}

BOOL CWFWindowList::RemoveAllWindows(REMOVEFLAG flag) {
  // Iterates a snapshot and tells each frame LeaveWindowList before any destroy, then clears the
  // whole vector; always returns TRUE.
  for (CMainFrame* window : Windows()) {
    window->LeaveWindowList();
    if (flag == REMOVE_AND_DESTROY) window->DestroyWindow();
  }
  std::lock_guard lock(m_lock);
  m_entries.clear();
  return TRUE;
}

// Picks the next entry, else the previous one. For [A,B,C], B gives C and C gives B. A lone entry
// gives nullptr. A window not in the list gets the first entry, or nullptr when the list is empty.
CMainFrame* CWFWindowList::GetAnotherWindow(CMainFrame* window) const {
  std::lock_guard lock(m_lock);
  const int index = indexOf(window);
  if (index < 0) return m_entries.empty() ? nullptr : m_entries.front().window;
  if (index + 1 < static_cast<int>(m_entries.size())) return m_entries[index + 1].window;
  if (index > 0) return m_entries[index - 1].window;
  return nullptr;
}

void CWFWindowList::SetNewMainWnd(CMainFrame* window) {
  // The app's main window becomes nullptr when no other frame remains.
  if (CWFApp* app = WFGetWFApp()) app->m_pMainWnd = GetAnotherWindow(window);
}

CMainFrame* CWFWindowList::FindWindowA(const CString& title) const {
  std::lock_guard lock(m_lock);
  for (const auto& entry : m_entries) {
    if (strcasecmp(entry.title, title) == 0) return entry.window;
  }
  return nullptr;
}

CMainFrame* CWFWindowList::FindWindowA(int index) const {
  std::lock_guard lock(m_lock);
  if (index < 0 || index >= static_cast<int>(m_entries.size())) return nullptr;
  return m_entries[index].window;
}

// Matches the window name, not its title, and acts only on the first match.
BOOL CWFWindowList::ShowExistingWindow(const CString& name) {
  for (const auto& entry : entries()) {
    if (entry.name == name) {
      wf::postMessage(entry.hwnd, WM_SYSCOMMAND, SC_RESTORE, WF_RESTORE_FROM_ICON);
      entry.window->BringWindowToTop();
      return TRUE;
    }
  }
  return FALSE;
}

// Erasing and re-adding places the entry by its new title. An unlisted window is simply added.
BOOL CWFWindowList::ReSortRenamedWindow(CMainFrame* window) {
  if (!window) return FALSE;
  {
    std::lock_guard lock(m_lock);
    const int index = indexOf(window);
    if (index >= 0) m_entries.erase(m_entries.begin() + index);
  }
  return Add(window);
}

BOOL CWFWindowList::IsInWindowList(CMainFrame* window) const {
  std::lock_guard lock(m_lock);
  return indexOf(window) >= 0;
}

void CWFWindowList::UpdatePrinterViews(USHORT printer, CWnd* except) {
  for (const auto& entry : entries()) {
    if (entry.window == except) continue;
    if (onOwnThread()) {
      if (CWFListView* view = entry.window->GetView()) view->UpdatePrinter(printer);
    } else {
      wf::postMessage(entry.view, WM_WF_UPDATEPRINTER, 0, printer);
    }
  }
}

void CWFWindowList::RemovePrinter(USHORT printer, CWnd* except) {
  // Sent: the caller deletes the icon next, so every view must be done.
  for (const auto& entry : entries()) {
    if (entry.window != except) ::SendMessage(entry.hwnd, WM_WF_PRIVATE_REMOVEPRINTER, printer, 0);
  }
}

// The pair lives on this stack frame; SendMessage is synchronous, so each handler reads a valid
// pointer before the loop moves on.
void CWFWindowList::ReplacePrinter(CWFPrinterIcon* oldIcon, CWFPrinterIcon* newIcon) {
  std::pair<CWFPrinterIcon*, CWFPrinterIcon*> icons{oldIcon, newIcon};
  for (const auto& entry : entries()) {
    ::SendMessage(entry.hwnd, WM_WF_PRIVATE_REPLACEPRINTER, 0, reinterpret_cast<LPARAM>(&icons));
  }
}

BOOL CWFWindowList::AnyNormalWndFound(USHORT printer) {
  // Under the lock: a window leaves the list before it and its view go.
  std::lock_guard lock(m_lock);
  for (const auto& entry : m_entries) {
    CWFListView* view = entry.window->GetView();
    // Returns FALSE when every listed window is minimised or lacks the printer.
    if (!entry.window->IsMinimised() && view && view->FindItem(printer) >= 0) return TRUE;
  }
  return FALSE;
}

void CWFWindowList::RestoreOnError(USHORT printer) {
  std::vector<HWND> holders;
  {
    std::lock_guard lock(m_lock);
    for (const auto& entry : m_entries) {
      CWFListView* view = entry.window->GetView();
      if (view && view->FindItem(printer) >= 0) holders.push_back(entry.hwnd);
    }
  }
  // Posted even here: the window may go before the message is handled.
  for (HWND hwnd : holders) wf::postMessage(hwnd, WM_WF_PRIVATE_RESTOREONERROR, 0, 0);
}

void CWFWindowList::WFOnTop(BOOL onTop) {
  for (const auto& entry : entries()) {
    entry.window->SetWindowPos(onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
}

int CWFWindowList::Traverse(BOOL (*fn)(CWFPrinterIcon*, void*), void* data) const {
  // The icons are taken under the lock; `fn` runs outside it, on icons the
  // printer list still holds, so it may call back into the window list.
  std::vector<std::vector<CWFPrinterIcon*>> views;
  {
    std::lock_guard lock(m_lock);
    for (const auto& entry : m_entries) {
      if (CWFListView* view = entry.window->GetView()) views.push_back(view->Printers());
    }
  }
  int result = 0;
  // The result is overwritten for each view, so only the last view's return value is returned, or
  // 0 when no view exists.
  for (const auto& icons : views) result = CWFListView::TraverseIcons(icons, fn, data);
  return result;
}

void CWFWindowList::PostToAll(UINT message, WPARAM wParam, LPARAM lParam) {
  for (const auto& entry : entries()) wf::postMessage(entry.hwnd, message, wParam, lParam);
}

void CWFWindowList::AnyAlerts() {
  // Off the GUI thread, each window gets a private message instead of being touched directly.
  if (!onOwnThread()) {
    PostToAll(WM_WF_PRIVATE_ANYALERTS, 0, 0);
    return;
  }
  for (CMainFrame* window : Windows()) window->UpdateAlertIcon();
}

int CWFWindowList::GetCount() {
  std::lock_guard lock(m_lock);
  return static_cast<int>(m_entries.size());
}
