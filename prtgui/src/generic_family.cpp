// WFPRTGUI as the generic printer family: its resource library, its
// registration with the family registry and its icon factory.
#include <new>
#include <utility>

#include "common/printer_dll.h"
#include "common/printer_icon.h"
#include "framework/gdi.h"
#include "platform/module.h"
#include "prtgui/generic_family.h"
#include "wfguidll_ids.h"

namespace {

HINSTANCE gResources = nullptr;

bool attachGeneric() {
  gResources = wf::loadModule("WFGUIDLL.DLL");
  if (!gResources) {
    wf::setAttachRefusal("its resource library WFGUIDLL.DLL cannot be loaded: " + wf::moduleLoadFailure());
    return false;
  }
  CWFPrinterIcon::SetResourceInst(gResources);
  // If the library cannot join the resource chain, it is freed and gResources goes back to null,
  // so InitBaseGuiDLL later registers nothing.
  if (wf::fw::joinResourceChain(gResources)) return true;
  wf::freeModule(std::exchange(gResources, nullptr));
  return false;
}

// Does nothing unless the attach succeeded; the library leaves the resource chain and the icons
// lose it as their instance before it is freed.
void detachGeneric() {
  if (!gResources) return;
  wf::fw::leaveResourceChain(gResources);
  CWFPrinterIcon::SetResourceInst(nullptr);
  wf::freeModule(std::exchange(gResources, nullptr));
}

// Factory handed to the family registry; a failed allocation gives null rather than throwing.
CWFPrinterIcon* CreateBaseIcon(WFPrtObj* object, void* record) {
  return new (std::nothrow) CWFPrinterIcon(object, record);
}

}  // namespace

void InitBaseGuiDLL(HINSTANCE module, PFNREGISTERDLL registerDLL) {
  // Refused at the program's start: the program tells why and ends.
  if (!gResources) return;
  CBitmap bitmap;
  bitmap.LoadBitmap(wfguidll::IDB_FAMILY);
  // Without a registration callback, SetPrinterDLL is never called; the id count is the array's
  // size divided by one element's size.
  if (registerDLL)
    CWFPrinterIcon::SetPrinterDLL(registerDLL(module, "Generic/7301", 0, &CreateBaseIcon, kGenericFamilyIds,
                                              sizeof kGenericFamilyIds / sizeof kGenericFamilyIds[0],
                                              &bitmap));
}

WF_ORDINAL_EXPORTS(WF_ORDINAL(WF_FAMILY_INIT_ORDINAL, InitBaseGuiDLL));
WF_MODULE_ENTRY_WHEN_LINKED_PROGRAM_TELLS(attachGeneric, detachGeneric)
