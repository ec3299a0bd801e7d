// The whole-system enumeration and the callback that the printer manager
// calls for every printer of every enumeration request.
#include <memory>
#include <new>

#include "common/app_services.h"
#include "common/icon_guards.h"
#include "common/printer_icon.h"
#include "common/printer_list.h"
#include "framework/frame_wnd.h"
#include "wfprtmgr/wfprtmgr.h"

namespace {

WFAppServices* app() {
  return WFGetApp();
}

void postToAll(UINT message, WPARAM wParam = 0) {
  if (app() && app()->GetWindowList()) app()->GetWindowList()->PostToAll(message, wParam, 0);
}

// Runs on the enumeration's thread before the walk.
void prepareWalk(std::uintptr_t) {
  if (app()) {
    app()->WaitForEnumSpecsComplete();
    app()->SetGlobalEnumState(1);
  }
}

// Ends a request: the completion messages of a whole-system enumeration, or
// the ghost of a one-printer request that found nothing.
void endRequest(ENUMPRTDATA* request, bool windowsLeft) {
  if (request->mode == 0) {
    if (windowsLeft) {
      postToAll(WM_WF_ENUMCOMPLETE, request->recovery);
      postToAll(WM_WF_SELECTITEM);
      postToAll(WM_WF_ENUMALLDONE);
    }
    // Always: a later enumeration would wait for the units for ever.
    if (app()) {
      app()->SetGlobalEnumState(0);
      app()->ReleaseAllEnumSpecs();
    }
    // A window may have refreshed its prompt on WM_WF_ENUMCOMPLETE before the
    // state above was cleared, and would say it is still looking.
    if (windowsLeft) postToAll(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE);
    return;
  }
  if (!windowsLeft || !request->pList) return;
  const bool ghost = request->mode == 2 || (request->mode == 1 && app() && app()->GetUseGhosts());
  if (!ghost) return;
  CWFPrinterIcon* icon = request->pList->CreateGhostPrinter(&request->address, request->pStoredRecord, 0);
  if (icon && request->hNotify)
    PostMessage(request->hNotify, WM_WF_ADDPRINTER, 0, reinterpret_cast<LPARAM>(icon));
}

}  // namespace

ENUMPRTDATA::~ENUMPRTDATA() {
  delete[] static_cast<BYTE*>(pStoredRecord);
}

void CWFPrinterList::EnumeratePrinters(WFPrtMgr* manager, HWND notify, UINT recovery) {
  if (!manager) return;
  auto* request = new (std::nothrow) ENUMPRTDATA;
  if (!request) return;
  request->hNotify = notify;
  request->pList = this;
  request->mode = 0;
  request->recovery = recovery;
  // The manager's end call frees the request.
  manager->startEnumAllPrinters(&prepareWalk, &EnumPrintersCallback, reinterpret_cast<std::uintptr_t>(request));
}

ULONG EnumPrintersCallback(WFPrtObj* printer, std::uintptr_t data, ULONG reason) {
  auto* request = reinterpret_cast<ENUMPRTDATA*>(data);
  if (!request) return 0;
  // The manager is gone, and maybe the program's objects with it.
  if (reason == WF_ENUM_REASON_ABANDONED) {
    delete request;
    return 0;
  }
  const ULONG mode = request->mode;
  const bool windowsLeft = app() && app()->AnyWindowsLeft();
  CWFPrinterList* list = request->pList;
  ULONG result = 1;

  if (printer && reason == WF_ENUM_REASON_REINIT_START) {
    if (windowsLeft && list)
      if (wf::IconLock icon(list->FindPrinterIcon(printer->getBCEHandle()), wf::kAdoptIconLock); icon) {
        icon->LockPrinterObj();
      }
    return 1;
  }
  // Unlocked whether or not a window is left: the last window may have
  // closed since reason 1 locked it.
  if (printer && reason == WF_ENUM_REASON_REINIT_DONE && list)
    if (wf::IconLock icon(list->FindPrinterIcon(printer->getBCEHandle()), wf::kAdoptIconLock); icon) {
      if (icon->IsPrinterObjLocked()) icon->UnlockPrinterObj();
    }
  if (printer && windowsLeft && list) {
    const CWFPrinterList::ErrorValue made = list->NewPrinterIcon(printer, request->pStoredRecord);
    if (made == CWFPrinterList::NOTHING_DONE) {
      result = 0;
    } else if (app()) {
      app()->PrinterEnumerated(printer->getBCEHandle(), request->recovery);
    }
    if (made != CWFPrinterList::NOTHING_DONE && request->hNotify) {
      if (wf::IconLock icon(list->FindPrinterIcon(printer->getBCEHandle()), wf::kAdoptIconLock); icon) {
        PostMessage(request->hNotify, WM_WF_ADDPRINTER, 0, reinterpret_cast<LPARAM>(icon.get()));
      }
    }
  } else if (!printer) {
    endRequest(request, windowsLeft);
  }
  // A one-printer request ends with its one call; a whole-system request
  // with its null call.
  if (mode != 0 || !printer) delete request;

  if ((mode == 1 || mode == 2) && windowsLeft && app()) {
    app()->DecreaseEnumSpecCount();
    if (app()->GetEnumSpecCount() == 0) postToAll(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE);
  }
  return result;
}
