/*
 * Shows a modal dialog while a worker thread runs the application's shutdown, animating a busy
 * icon until it ends. OnInitDialog greys the close and size commands, loads the busy icons, starts
 * the icon timer, and hands this dialog and the app to ExitInstanceThreadFunc. The worker reports
 * steps through ShowStep, which posts to the dialog's thread. OnClose waits for the worker, stops
 * the timer and frees the icons before ending the dialog. A history guarded by one mutex records
 * the greyed commands and each icon shown, for reading from any thread.
 */
#include "app/shutdown_dlg.h"

#include <mutex>
#include <utility>

#include "app/private_messages.h"
#include "app/wf_app.h"
#include "framework/controls.h"
#include "framework/gdi.h"
#include "framework/menu.h"
#include "wfresdll_ids.h"

namespace {

constexpr UINT kShutdownIconTimer = 103;
constexpr UINT kShutdownIconTick = 200;

std::mutex gHistoryLock;
std::vector<UINT> gIcons;
std::vector<UINT> gGreyed;

}  // namespace

BEGIN_MESSAGE_MAP(CShutdownDlg, CDialog)
ON_WM_TIMER()
ON_WM_CLOSE()
ON_MESSAGE(WM_WF_PRIVATE_SHOWSTEP, OnShowStep)
END_MESSAGE_MAP()

// The worker posts each step: its control is a widget of the dialog's
// thread, and only that thread may set what it shows.
void CShutdownDlg::ShowStep(UINT textId) {
  PostMessage(WM_WF_PRIVATE_SHOWSTEP, textId);
}

LRESULT CShutdownDlg::OnShowStep(WPARAM textId, LPARAM) {
  CString text;
  text.LoadString(static_cast<UINT>(textId));
  SetDlgItemText(wfresdll::IDC_SHUTDOWN_TEXT, text);
  return 0;
}

std::vector<UINT> CShutdownDlg::greyedSystemCommands() {
  // Copies are returned so callers read them without holding the lock.
  std::lock_guard lock(gHistoryLock);
  return gGreyed;
}

std::vector<UINT> CShutdownDlg::shownIcons() {
  std::lock_guard lock(gHistoryLock);
  return gIcons;
}

BOOL CShutdownDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CenterWindow();
  {
    std::lock_guard lock(gHistoryLock);
    // Cleared at each opening, so the history covers only this dialog's run.
    gIcons.clear();
    gGreyed.clear();
  }
  // Shutdown ends the dialog; the user can neither close nor resize it.
  if (CMenu* menu = GetSystemMenu(FALSE)) {
    for (UINT command : {SC_CLOSE, SC_SIZE, SC_MAXIMIZE})
      menu->EnableMenuItem(command, MF_BYCOMMAND | MF_GRAYED);
    std::lock_guard lock(gHistoryLock);
    // Records which commands the menu actually reports as greyed after the change.
    for (UINT command : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE}) {
      if (menu->GetMenuState(command, MF_BYCOMMAND) & MF_GRAYED) gGreyed.push_back(command);
    }
  }
  m_icon = wfresdll::IDI_BUSY1;
  for (UINT n = wfresdll::IDI_BUSY1; n <= wfresdll::IDI_BUSY6; ++n)
    m_icons[n - wfresdll::IDI_BUSY1] = LoadIcon(AfxGetResourceHandle(), n);
  SetTimer(kShutdownIconTimer, kShutdownIconTick);
  auto* pair = new std::pair<CShutdownDlg*, CWFApp*>(this, m_app);
  // The worker receives the pair. If the thread cannot start, the pair is freed here and the
  // dialog closes itself.
  CWinThread* worker = AfxBeginThread(&CWFApp::ExitInstanceThreadFunc, pair);
  if (worker) {
    m_worker = worker->m_hThread;
  } else {
    delete pair;
    PostMessage(WM_CLOSE);
  }
  return TRUE;
}

void CShutdownDlg::OnTimer(UINT_PTR id) {
  if (id != kShutdownIconTimer) return;
  if (auto* picture = dynamic_cast<CStatic*>(GetDlgItem(wfresdll::IDC_SHUTDOWN_ICON))) {
    picture->SetIcon(m_icons[m_icon - wfresdll::IDI_BUSY1]);
  }
  {
    std::lock_guard lock(gHistoryLock);
    gIcons.push_back(m_icon);
  }
  // Cycles from IDI_BUSY1 through IDI_BUSY6, then wraps back to IDI_BUSY1.
  m_icon = m_icon == wfresdll::IDI_BUSY6 ? wfresdll::IDI_BUSY1 : m_icon + 1;
}

void CShutdownDlg::OnClose() {
  // The dialog thread blocks until the worker ends, so the timer and icons are torn down only
  // after the shutdown work is done.
  if (m_worker) WaitForThread(m_worker, INFINITE);
  KillTimer(kShutdownIconTimer);
  if (auto* picture = dynamic_cast<CStatic*>(GetDlgItem(wfresdll::IDC_SHUTDOWN_ICON)))
    picture->SetIcon(nullptr);
  for (HICON& icon : m_icons) {
    if (icon) DestroyIcon(icon);
    icon = nullptr;
  }
  EndDialog(IDOK);
}
