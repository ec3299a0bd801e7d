// The broker's primary went away: the windows say that nothing is watched,
// the program registers again and enumerates again, keeping its windows.
#include <utility>

#include "app/alert_manager.h"
#include "app/list_view.h"
#include "app/main_frame.h"
#include "app/private_messages.h"
#include "app/wf_app.h"
#include "app/window_list.h"
#include "broker/corbce.h"
#include "common/icon_guards.h"
#include "common/printer_icon.h"
#include "common/printer_list.h"
#include "wfprtmgr/wfprtmgr.h"
#include "wfresdll_ids.h"

namespace {

constexpr UINT kRegisterRetryMs = 2000;

// `change` for every icon while the list holds it.
template <class Change>
void forEachHeldIcon(CWFPrinterList& list, Change&& change) {
  for (CWFPrinterIcon* icon : list.GetIcons()) {
    wf::IconLock held(list.IsInList(icon) ? icon : nullptr, wf::kAdoptIconLock);
    if (held) change(held.get());
  }
}

}  // namespace

void CWFApp::NotePrimaryGone() {
  m_primaryGoneNoted = true;
  if (CWFWindowList* windows = GetWFWindowList()) windows->PostToAll(WM_WF_PRIVATE_PRIMARYGONE, 0, 0);
}

void CWFApp::PrimaryGone() {
  // Every window is told: the first to hear acts.
  if (!m_primaryGoneNoted.exchange(false) || m_primaryLost) return;
  m_primaryLost = true;
  Log(0, "The printer service's primary went away: registering again\n");
  CString status;
  status.LoadString(wfresdll::IDS_NOT_WATCHED_STATUS);
  forEachHeldIcon(m_printerList, [&](CWFPrinterIcon* icon) {
    icon->SetStatus(status);
    if (CWFWindowList* windows = GetWFWindowList())
      windows->UpdatePrinterViews(icon->GetPrinterHandle(), nullptr);
  });
  if (CWFWindowList* windows = GetWFWindowList())
    windows->PostToAll(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0);
  // Alerts raised meanwhile reach nobody: take the primary's place at once.
  // While another program is taking it first, the timer tries again.
  RetryRegistration();
}

void CWFApp::RetryRegistration() {
  if (!m_primaryLost || !m_alertManager || !m_prtMgr) return;
  if (const short old = m_appId.exchange(WF_APP_NOT_REGISTERED); old != WF_APP_NOT_REGISTERED)
    BceUnregisterApp(static_cast<std::uint16_t>(old));
  const short id = BceRegisterApp(m_alertManager->GetNotificationWindow());
  if (id < 0) {
    // Another program may be taking the primary's place: its channel is
    // not up yet.
    if (m_pMainWnd) m_pMainWnd->SetTimer(WF_REGISTER_TIMER, kRegisterRetryMs);
    return;
  }
  if (m_pMainWnd) m_pMainWnd->KillTimer(WF_REGISTER_TIMER);
  m_appId = id;
  m_prtMgr->setBceAppId(id);
  // The trace belongs to the primary: a new one starts without it.
  if (GetBidiTrace()) BceStartTrace(nullptr, 0);
  m_rearmed.clear();
  // A walk that began before now ends without the new primary holding the
  // printers: only this one's reports count.
  if (++m_recoveries == 0) ++m_recoveries;
  m_recoveryWalk = m_recoveries;
  m_primaryLost = false;
  Log(0, "Registered again as application %d\n", static_cast<int>(id));
  GlobalReEnum(m_recoveries);
}

namespace {

// The new primary knows no capture of ours, and a condition that began
// while nobody held the printer was never sent: its status is read afresh.
// False when the printer could not be armed now (its object was not to be
// had): it is to be tried again.
bool rearm(CWFPrinterIcon* icon) {
  if (icon->GetUsageCount() == 0) return true;
  if (!icon->ActivateInitialAlerts()) return false;
  WFQueueInitialAlertState(icon->GetPrinterHandle(), "status read again after recovery");
  return true;
}

}  // namespace

void CWFApp::PrinterEnumerated(USHORT printer, UINT recovery) {
  // Each printer is watched again as soon as the new primary has it, not
  // only once every transport has answered.
  if (recovery == 0 || recovery != m_recoveryWalk) return;
  if (CWFWindowList* windows = GetWFWindowList())
    windows->PostToAll(WM_WF_PRIVATE_REARMPRINTER, printer, static_cast<LPARAM>(recovery));
}

void CWFApp::RearmPrinter(USHORT printer, UINT recovery) {
  if (recovery == 0 || recovery != m_recoveryWalk || m_rearmed.count(printer)) return;
  wf::IconLock held(m_printerList.FindPrinterIcon(printer), wf::kAdoptIconLock);
  // One not armed now is left to the walk's end.
  if (held && !rearm(held.get())) return;
  m_rearmed.insert(printer);
  // Alerts flow again: the windows no longer say that nothing is watched.
  if (m_rearmed.size() == 1)
    if (CWFWindowList* windows = GetWFWindowList()) windows->PostToAll(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0);
}

void CWFApp::RearmAlertsAfterRecovery(UINT recovery) {
  if (recovery == 0 || !m_recoveryWalk.compare_exchange_strong(recovery, 0)) return;
  forEachHeldIcon(m_printerList, [&](CWFPrinterIcon* icon) {
    if (!m_rearmed.count(icon->GetPrinterHandle()) && !rearm(icon))
      Log(0, "Printer %u could not be watched again\n", static_cast<unsigned>(icon->GetPrinterHandle()));
  });
  m_rearmed.clear();
  Log(0, "Printers are watched again\n");
  if (CWFWindowList* windows = GetWFWindowList())
    windows->PostToAll(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0);
}
