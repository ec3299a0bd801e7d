/*
 * Runs a hidden alert window on its own thread and routes broker alert messages from it to a
 * CWFAlertManager. Initialize starts CWFAlertWndThread and waits up to kStartWait ms on a shared
 * start event. InitInstance signals that event whether or not the window was created, and only a
 * created window makes Initialize link the thread back to the manager. Each mapped alert message
 * goes through handleAlert, which delivers through the linked manager's ProcessAlert. The
 * primary-gone and shared-tables-lost messages are only recorded on the app. Shutdown posts
 * WM_CLOSE to the window and waits up to kEndWait ms for the thread to end.
 */
#include "app/alert_manager.h"
#include "app/main_frame.h"
#include "app/wf_app.h"
#include "service_thread.h"
#include "common/app_services.h"

#include "broker/corbce.h"
#include "common/alert_delivery.h"
#include "common/wait_objects.h"

namespace {

constexpr DWORD kStartWait = 3000;
constexpr DWORD kEndWait = 10000;

// Signalled by the alert thread once its window exists.
CEvent& startEvent() {
  // One event serves every start; Initialize resets it first so a signal left from an earlier
  // thread is not taken as this one's.
  static CEvent event;
  return event;
}

}  // namespace

BEGIN_MESSAGE_MAP(CWFAlertWnd, CWFHiddenWnd)
ON_MESSAGE(WM_BCE_DSA_ALERT, OnAlertMessage<WM_BCE_DSA_ALERT>)
ON_MESSAGE(WM_BCE_ALERT_2, OnAlertMessage<WM_BCE_ALERT_2>)
ON_MESSAGE(WM_BCE_JS_ALERT, OnAlertMessage<WM_BCE_JS_ALERT>)
ON_MESSAGE(WM_BCE_ROP_ALERT, OnAlertMessage<WM_BCE_ROP_ALERT>)
ON_MESSAGE(WM_BCE_ALERT_8, OnAlertMessage<WM_BCE_ALERT_8>)
ON_MESSAGE(WM_BCE_ALERT_16, OnAlertMessage<WM_BCE_ALERT_16>)
ON_MESSAGE(1531, OnAlertMessage<1531>)
ON_MESSAGE(1532, OnAlertMessage<1532>)
ON_MESSAGE(1574, OnAlertMessage<1574>)
ON_MESSAGE(1575, OnAlertMessage<1575>)
ON_MESSAGE(1576, OnAlertMessage<1576>)
ON_MESSAGE(WM_BCE_DISCONNECTED, OnAlertMessage<WM_BCE_DISCONNECTED>)
ON_MESSAGE(WM_BCE_RESYNC, OnAlertMessage<WM_BCE_RESYNC>)
ON_MESSAGE(WM_BCE_PRINTER_CHANGED, OnAlertMessage<WM_BCE_PRINTER_CHANGED>)
ON_MESSAGE(WM_BCE_PRINTER_REMOVED, OnAlertMessage<WM_BCE_PRINTER_REMOVED>)
// The broker posts class-4 alerts as well.
ON_MESSAGE(WM_BCE_ALERT_4, OnAlertMessage<WM_BCE_ALERT_4>)
ON_MESSAGE(WM_BCE_PRIMARY_GONE, OnPrimaryGone)
ON_MESSAGE(WM_BCE_SHARED_TABLES_LOST, OnSharedTablesLost)
END_MESSAGE_MAP()

// The windows' thread does the recovery: it owns the printers' windows.
LRESULT CWFAlertWnd::OnPrimaryGone(WPARAM, LPARAM) {
  if (CWFApp* app = WFGetWFApp()) app->NotePrimaryGone();
  return 0;
}

LRESULT CWFAlertWnd::OnSharedTablesLost(WPARAM, LPARAM) {
  if (CWFApp* app = WFGetWFApp()) app->NoteSharedTablesLost();
  return 0;
}

LRESULT CWFAlertWnd::handleAlert(UINT message, WPARAM wParam, LPARAM lParam) {
  // m_pManager stays null until Initialize has passed its start wait, so alerts arriving before
  // then go on with an empty deliver function.
  CWFAlertManager* manager = m_pThread ? m_pThread->m_pManager.load() : nullptr;
  std::function<UINT(CWFAlert*)> deliver;
  if (manager) deliver = [manager](CWFAlert* alert) { return manager->ProcessAlert(alert); };
  WFHandleAlertMessage(WFGetApp(), message, wParam, lParam, deliver);
  return 0;
}

IMPLEMENT_DYNCREATE(CWFAlertWndThread, CWinThread)

CWFAlertWndThread::CWFAlertWndThread() : m_wnd(this) {}

BOOL CWFAlertWndThread::InitInstance() {
  const BOOL created = m_wnd.CreateHidden();
  if (created) {
    m_hWndAlert = m_wnd.GetSafeHwnd();
    m_pMainWnd = &m_wnd;
  } else {
    m_bAutoDelete = FALSE;  // see service_thread.h
  }
  // Signalled on failure too, so Initialize finds the missing window at once instead of waiting
  // out kStartWait.
  startEvent().Signal();
  return created;
}

CWFAlertManager::~CWFAlertManager() {
  // Shutdown returns at once when there is no thread, so destroying a manager that never started
  // or already stopped does nothing.
  Shutdown();
}

BOOL CWFAlertManager::Initialize() {
  startEvent().Reset();
  auto* thread = static_cast<CWFAlertWndThread*>(AfxBeginThread(RUNTIME_CLASS(CWFAlertWndThread)));
  if (!thread) return FALSE;
  // The thread is kept even when it is late, so Shutdown can still end it.
  m_pThread = thread;
  m_hThread = thread->m_hThread;
  if (startEvent().Wait(kStartWait) != WAIT_OBJECT_0) return FALSE;
  // Window creation failed and InitInstance turned auto-delete off, so the thread object still
  // exists and is passed to deleteFailedServiceThread.
  if (!thread->m_hWndAlert) {
    wf::app::deleteFailedServiceThread(m_pThread, m_hThread, kEndWait);
    return FALSE;
  }
  // Linked last, so handleAlert can see a manager only once Initialize is about to return TRUE.
  thread->m_pManager = this;
  return TRUE;
}

void CWFAlertManager::Shutdown() {
  if (!m_pThread) return;
  // A thread that never made its window gets nothing posted and is not waited for; both members
  // are cleared either way.
  if (HWND window = m_pThread->m_hWndAlert) {
    ::PostMessage(window, WM_CLOSE, 0, 0);
    WaitForThread(m_hThread, kEndWait);
  }
  m_pThread = nullptr;
  m_hThread = nullptr;
}

HWND CWFAlertManager::GetNotificationWindow() {
  return m_pThread ? m_pThread->m_hWndAlert.load() : 0;
}

UINT CWFAlertManager::ProcessAlert(CWFAlert* alert) {
  return WFDeliverAlert(WFGetApp(), alert);
}
