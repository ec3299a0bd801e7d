// The printer window's commands on windows themselves: New Window, Rename
// Window, Filter Printers, Columns, More Windows and the save-printers flag.
#include "app/main_frame.h"
#include "app/wf_app.h"
#include "app/window_dialogs.h"
#include "app/window_list.h"
#include "framework/shell_calls.h"
#include "wfresdll_ids.h"

namespace {

// `owner` must be non-null; it is dereferenced before the box is shown.
void warn(CWnd* owner, UINT textId) {
  CString text;
  CString caption;
  text.LoadString(textId);
  caption.LoadString(wfresdll::IDS_WARNING);
  MessageBox(owner->GetSafeHwnd(), text, caption, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

void CMainFrame::focusView() {
  if (m_pView) m_pView->SetFocus();
}

void CMainFrame::OnNewWindow() {
  CWindowNameDlg dialog(this, "");
  // m_replace means the dialog named an existing window. That window then gets its filter dialog
  // instead of a new window being made.
  if (dialog.DoModal() != IDOK) return;
  CWFApp* app = WFGetWFApp();
  CWFWindowList* windows = app ? app->GetWFWindowList() : nullptr;
  if (!app || !windows) return;
  if (dialog.m_replace) {
    if (CMainFrame* open = windows->FindWindowA(dialog.m_name)) open->OnFilterPrinters();
    return;
  }
  CMainFrame* frame = CMainFrame::Make(app->GetNewWindowName());
  // A frame that did not reach the window list counts as a failure, just like no frame at all.
  if (!frame || !windows->IsInWindowList(frame)) {
    warn(this, wfresdll::IDS_NO_NEW_WINDOW);
    return;
  }
  // The title is set before the re-sort, so the list orders the window by its new name.
  frame->SetTitle(dialog.m_name);
  windows->ReSortRenamedWindow(frame);  // the list keeps titles of its own
  frame->ShowWindow(SW_SHOWNORMAL);
  frame->UpdateWindow();
  // Posted, so the new window selects an item once its own messages run.
  frame->PostMessage(WM_WF_SELECTITEM, 0, 0);
  // A failed shortcut only warns; the new window stays open.
  if (!app->CreateWFShortcut(frame->GetName(), dialog.m_name)) warn(this, wfresdll::IDS_NO_SHORTCUT);
}

void CMainFrame::OnRenameWindow() {
  const CString old = GetTitle();
  CWindowNameDlg dialog(this, old);
  if (dialog.DoModal() == IDOK) {
    SetTitle(dialog.m_name);
    // The saved window whose caption equals the old title is given the new one.
    RenameInRegistry(old, dialog.m_name);
    if (CWFApp* app = WFGetWFApp()) {
      app->CreateWFShortcut(m_name, dialog.m_name);
      if (CWFWindowList* windows = app->GetWFWindowList()) windows->ReSortRenamedWindow(this);
    }
  }
  focusView();
}

void CMainFrame::OnFilterPrinters() {
  CFilterDlg dialog(this);
  if (dialog.DoModal() == IDOK && m_pView) {
    // Printers that fail the new filter are removed and passing ones added. The alert icon and
    // selection are then refreshed.
    m_pView->RemoveFilteredOut(m_filter);
    AddPassingPrinters();
    UpdateAlertIcon();
    OnSelectItem(0, 0);
  }
  focusView();
}

void CMainFrame::OnColumns() {
  CSelectColumnsDlg dialog(m_pView, this);
  if (dialog.DoModal() == IDOK && m_pView) {
    // Dialog entries 0 to 7 map to view columns 1 to 8; column 0 is never shown or hidden here.
    for (int column = 1; column <= 8; ++column) m_pView->ShowColumn(column, dialog.m_columns[column - 1]);
  }
  focusView();
}

void CMainFrame::OnUpdateColumns(CCmdUI* ui) {
  // Columns can be chosen only in view mode 1, the mode the context menu shows as Details.
  ui->Enable(m_pView && m_pView->GetViewMode() == 1);
}

void CMainFrame::OnMoreWindows() {
  CWindowsDlg dialog(this);
  if (dialog.DoModal() == IDOK) {
    CWFWindowList* windows = WFGetWFApp() ? WFGetWFApp()->GetWFWindowList() : nullptr;
    if (CMainFrame* chosen = windows ? windows->FindWindowA(dialog.m_index) : nullptr) {
      if (chosen->IsMinimised()) chosen->PostMessage(WM_SYSCOMMAND, SC_RESTORE, WF_RESTORE_FROM_ICON);
      chosen->BringWindowToTop();
    }
  }
  focusView();
}

void CMainFrame::OnSavePrinters() {
  // Only the flag flips here; SaveToRegistry reads it when the window is saved.
  m_savePrinters = !m_savePrinters;
}

void CMainFrame::OnUpdateSavePrinters(CCmdUI* ui) {
  ui->SetCheck(m_savePrinters ? 1 : 0);
}
