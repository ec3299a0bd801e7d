/*
 * Turns broker window messages into alerts for the printer icons. WFAlertFromMessage unpacks a
 * message into a CWFAlert, and WFDeliverAlert hands it to the icon under an icon lock, then
 * updates the window list. WFHandleAlertMessage runs a caller's delivery and, once a removal is
 * confirmed, takes the printer out of the windows, the manager and the list.
 */
#include "common/alert_delivery.h"

#include "broker/corbce.h"
#include "common/icon_guards.h"
#include "common/printer_icon.h"
#include "common/printer_list.h"
#include "wfprtmgr/wfprtmgr.h"

BOOL WFIsAlertMessage(UINT message) {
  switch (message) {
    case WM_BCE_DISCONNECTED:
    case WM_BCE_RESYNC:
    case WM_BCE_PRINTER_REMOVED:
    case WM_BCE_PRINTER_CHANGED:
    case 1531:
    case 1532:
    case 1574:
    case 1575:
    case 1576:
      return TRUE;
    default:
      // The class-4 alert is among them: the broker posts it too.
      return message >= WM_BCE_DSA_ALERT && message <= WM_BCE_ALERT_4;
  }
}

CWFAlert WFAlertFromMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The low 16 bits of wParam give the printer handle, the high 16 bits the alert id, the message
  // the type and lParam the extra value: wParam 0x00070003 gives printer 3, alert 7.
  return CWFAlert(static_cast<USHORT>(wParam & 0xFFFF), nullptr, static_cast<UINT>((wParam >> 16) & 0xFFFF),
                  message, CWFAlert::NOT_PROCESSED, static_cast<long>(lParam), 0, FALSE, FALSE, FALSE, FALSE);
}

UINT WFDeliverAlert(WFAppServices* app, CWFAlert* alert) {
  if (!alert || !app) return 0;
  CWFPrinterList* list = app->GetPrinterList();
  const USHORT printer = alert->GetPrinterHandle();
  wf::IconLock icon(list ? list->FindPrinterIcon(printer) : nullptr, wf::kAdoptIconLock);
  if (!icon) return 0;
  const UINT result = icon->ProcessAlert(alert);
  WFWindowListServices* windows = app->GetWindowList();
  // Printer views are refreshed only when one of the answer's two low bits is set; AnyAlerts runs
  // after every delivery that found an icon.
  if (windows && (result & 0x3)) windows->UpdatePrinterViews(printer, nullptr);
  if (windows) windows->AnyAlerts();
  icon.release();
  return result;
}

UINT WFHandleAlertMessage(WFAppServices* app, UINT message, WPARAM wParam, LPARAM lParam,
                          const std::function<UINT(CWFAlert*)>& deliver) {
  UINT result = 0;
  {
    // The alert is local to this block, so it has ended before any of the printer's removal below
    // begins.
    CWFAlert alert = WFAlertFromMessage(message, wParam, lParam);
    if (deliver) result = deliver(&alert);
  }
  // The removal runs only for a printer-removed message whose delivery answered
  // WF_ALERT_PRINTER_GONE; every other case returns the delivery's answer unchanged.
  if (message != WM_BCE_PRINTER_REMOVED || result != WF_ALERT_PRINTER_GONE || !app) return result;
  const auto printer = static_cast<USHORT>(wParam & 0xFFFF);
  if (WFWindowListServices* windows = app->GetWindowList()) windows->RemovePrinter(printer, nullptr);
  if (WFPrtMgr* manager = app->GetPrtMgr()) manager->removePrinter(printer);
  CWFPrinterList* list = app->GetPrinterList();
  if (wf::IconLock icon(list ? list->FindPrinterIcon(printer) : nullptr, wf::kAdoptIconLock); icon) {
    // Deleting waits for the icon's holders: this thread must not be one.
    CWFPrinterIcon* removed = icon.get();
    icon.release();
    list->DeletePrinterIcon(removed);
  }
  return result;
}
