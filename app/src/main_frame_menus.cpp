// The printer window's menus: the Window menu and its commands, the bars,
// sorting, help, the enabling of the printer commands and the window's own
// context menu.
#include <algorithm>

#include "app/main_frame.h"
#include "app/wf_app.h"
#include "app/window_list.h"
#include "common/printer_list.h"
#include "framework/menu.h"
#include "framework/shell_calls.h"
#include "framework/shell_services.h"
#include "wfresdll_ids.h"

namespace {

// Only the first nine open windows get numbered Window-menu items, from ID_WINDOW_1 upward. With
// more windows, a single More Windows item follows them.
constexpr int kNumberedWindows = 9;

// The sort commands in column order.
constexpr UINT kSortCommands[WF_COLUMNS] = {
    wfresdll::ID_SORT_BY_NAME,   wfresdll::ID_SORT_BY_MODEL,    wfresdll::ID_SORT_BY_CONNECTION,
    wfresdll::ID_SORT_BY_STATUS, wfresdll::ID_SORT_BY_ADAPTER,  wfresdll::ID_SORT_BY_ADDRESS,
    wfresdll::ID_SORT_BY_LOGIN,  wfresdll::ID_SORT_BY_NICKNAME, wfresdll::ID_SORT_BY_HOST};

// The command's place in kSortCommands is its column. For example, ID_SORT_BY_STATUS is the fourth
// entry and gives column 3. Any id not in the table gives -1.
int columnOfSortCommand(UINT id) {
  const auto* found = std::find(std::begin(kSortCommands), std::end(kSortCommands), id);
  return found == std::end(kSortCommands) ? -1 : static_cast<int>(found - std::begin(kSortCommands));
}

// The callers below return early on null, so a missing app object turns each Window-menu command
// into a no-op.
CWFWindowList* menusWindowList() {
  CWFApp* app = WFGetWFApp();
  return app ? app->GetWFWindowList() : nullptr;
}

}  // namespace

// Commands the frame's own handlers leave unhandled are offered to the view when lParam is 0 (menu
// or accelerator, not a control) and the id is nonzero. FALSE is still returned after the offer.
BOOL CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (CFrameWnd::OnCommand(wParam, lParam)) return TRUE;
  const UINT id = LOWORD(wParam);
  if (lParam == 0 && id != 0 && m_pView) m_pView->OfferExtraCommand(id);
  return FALSE;
}

void CMainFrame::OnRButtonDown(UINT, CPoint) {
  // The view handles right clicks.
}

// `position` picks a submenu of the tray menu resource. Nothing is shown if the resource fails to
// load or has no submenu there.
void CMainFrame::WindowContextMenu(int position, CPoint screen) {
  CMenu menu;
  if (!menu.LoadMenu(MAKEINTRESOURCE(wfresdll::IDR_TRAY_MENU))) return;
  CMenu* popup = menu.GetSubMenu(position);
  if (!popup) return;
  if (position == 0 && m_pView) {
    static const UINT kModeCommands[] = {wfresdll::ID_VIEW_LARGE_ICONS, wfresdll::ID_VIEW_DETAILS,
                                         wfresdll::ID_VIEW_SMALL_ICONS,
                                         wfresdll::ID_VIEW_LIST};  // by view mode 0-3
    // Only submenu 0 gets the view-mode check. The mode is masked with 3, so any value indexes the
    // four entries; mode 1 checks Details.
    popup->CheckMenuItem(kModeCommands[m_pView->GetViewMode() & 3], MF_BYCOMMAND | MF_CHECKED);
  }
  // Commands picked from the popup are routed to this frame.
  popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, this);
}

// ---- Help ----

void CMainFrame::OnHelpIndex() {
  // Each help command goes through the app object and does nothing when there is none.
  if (CWFApp* app = WFGetWFApp()) app->WinHelp(0, HELP_INDEX);
}

void CMainFrame::OnHelpOnHelp() {
  if (CWFApp* app = WFGetWFApp()) app->WinHelp(0, HELP_HELPONHELP);
}

void CMainFrame::OnHelpFinder() {
  if (CWFApp* app = WFGetWFApp()) app->WinHelp(0, HELP_FINDER);
}

void CMainFrame::OnContextHelp() {
  EnterContextHelpMode();
}

// ---- The Window menu ----

void CMainFrame::OnActivateWindow(UINT id) {
  CWFWindowList* windows = menusWindowList();
  // The command's offset from ID_WINDOW_1 is the window's index in the list, so ID_WINDOW_1 + 2
  // finds the third window.
  CMainFrame* window = windows ? windows->FindWindowA(static_cast<int>(id - wfresdll::ID_WINDOW_1)) : nullptr;
  if (!window) return;
  // Restore is posted, with WF_RESTORE_FROM_ICON as lParam, before the window is raised.
  if (window->IsIconic()) window->PostMessage(WM_SYSCOMMAND, SC_RESTORE, WF_RESTORE_FROM_ICON);
  window->BringWindowToTop();
}

// Rebuilds the Window menu on every update. It finds the popup whose first item is New Window,
// strips the numbered items, and appends items for the current list.
void CMainFrame::OnUpdateWindowMenu(CCmdUI*) {
  CMenu* bar = GetMenu();
  CMenu* popup = nullptr;
  const UINT count = bar ? bar->GetMenuItemCount() : 0;
  // GetMenuItemCount reports failure as 0xFFFFFFFF, and the loop must not walk that many submenus.
  for (UINT i = 0; i < count && count != 0xFFFFFFFF && !popup; ++i) {
    CMenu* candidate = bar->GetSubMenu(static_cast<int>(i));
    if (candidate && candidate->GetMenuItemID(0) == wfresdll::ID_NEW_WINDOW) popup = candidate;
  }
  if (!popup) return;
  // Every id from ID_WINDOW_1 to ID_MORE_WINDOWS is deleted, so items from the previous rebuild
  // never pile up.
  for (UINT id = wfresdll::ID_WINDOW_1; id <= wfresdll::ID_MORE_WINDOWS; ++id)
    popup->DeleteMenu(id, MF_BYCOMMAND);
  CWFWindowList* windows = menusWindowList();
  if (!windows) return;
  const std::vector<CMainFrame*> open = windows->Windows();
  // With 12 open windows, items "&1. title" through "&9. title" are appended, then the More
  // Windows text. The & makes each digit a mnemonic.
  for (int i = 0; i < std::min<int>(kNumberedWindows, static_cast<int>(open.size())); ++i) {
    CString text;
    text.Format("&%d. %s", i + 1, open[i]->GetTitle().str().c_str());
    popup->AppendMenu(MF_STRING, wfresdll::ID_WINDOW_1 + i, text);
  }
  if (open.size() > kNumberedWindows) {
    CString more;
    more.LoadString(wfresdll::IDS_MORE_WINDOWS_TEXT);
    popup->AppendMenu(MF_STRING, wfresdll::ID_MORE_WINDOWS, more);
  }
}

// Closes every printer window, unless one of them holds a dialog; then nothing is closed.
void CMainFrame::OnCloseAll() {
  CWFWindowList* windows = menusWindowList();
  if (!windows) return;
  const std::vector<CMainFrame*> open = windows->Windows();
  std::vector<HWND> handles;
  for (CMainFrame* window : open) handles.push_back(window->GetSafeHwnd());
  // A dialog of the program is a top-level window owned by (or a child of) a printer window.
  for (HWND top : GetTopLevelWindows()) {
    const HWND owner = GetWindowOwner(top);
    // A window with no owner is tested by its parent instead.
    const HWND holder = owner ? owner : GetWindowParent(top);
    if (holder && std::find(handles.begin(), handles.end(), holder) != handles.end()) {
      CString text;
      text.LoadString(wfresdll::IDS_OPEN_DIALOGS);
      CString caption;
      caption.LoadString(wfresdll::IDS_PRODUCT_TITLE);
      // The first dialog found stops the whole command after one message box.
      MessageBox(GetSafeHwnd(), text, caption, MB_OK);
      return;
    }
  }
  // Handles were gathered before the dialog scan. Close is posted, not sent, so the windows close
  // after this handler returns.
  for (HWND window : handles) ::PostMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void CMainFrame::OnMinimizeAll() {
  CWFWindowList* windows = menusWindowList();
  if (!windows) return;
  for (CMainFrame* window : windows->Windows()) {
    window->BringWindowToTop();
    // Each window is raised first, then posted a minimise, with the same lParam the restore paths
    // use.
    window->PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, WF_RESTORE_FROM_ICON);
  }
}

// ---- Bars and sorting ----

void CMainFrame::OnToggleBar(UINT id) {
  // Any id other than the status-bar command toggles the toolbar.
  CControlBar* bar =
      id == wfresdll::ID_VIEW_STATUS_BAR ? static_cast<CControlBar*>(&m_statusBar) : &m_toolBar;
  // Visibility flips and the layout is recalculated at once. The view is then repositioned for the
  // changed client area.
  ShowControlBar(bar, !bar->IsWindowVisible(), FALSE);
  if (m_pView) m_pView->Reposition(TRUE);
}

void CMainFrame::OnSortBy(UINT id) {
  const int column = columnOfSortCommand(id);
  // Ids with no column (-1) are ignored.
  if (m_pView && column >= 0) m_pView->SetSortColumn(column, TRUE);
}

void CMainFrame::OnUpdateSortBy(CCmdUI* ui) {
  // The radio mark goes to the command whose column equals the view's sort column. With no view,
  // every mark is cleared.
  ui->SetRadio(m_pView && m_pView->GetSortColumn() == columnOfSortCommand(ui->m_nID));
}

// ---- Enabling ----

void CMainFrame::OnUpdateTransfer(CCmdUI* ui) {
  CWFWindowList* windows = menusWindowList();
  // Transfer needs a second window to send to and at least one selected printer.
  ui->Enable(windows && windows->GetCount() > 1 && m_pView && m_pView->GetSelectedCount() > 0);
}

void CMainFrame::OnUpdateDelete(CCmdUI* ui) {
  ui->Enable(m_pView && m_pView->GetSelectedCount() > 0);
}
