// HCPRTGUI as a printer family: its resource library, its registration with
// the family registry and its icon factory.
#include <new>

#include "halcyon/hc_family.h"
#include "halcyon/hc_icon.h"
#include "meridian/meridian_family.h"

namespace {

CWFPrinterIcon* CreateHalcyonIcon(WFPrtObj* object, void* record) {
  return new (std::nothrow) CWFHalcIcon(object, record);
}

constinit wf::FamilyModule gFamily({"HCGUIDLL.DLL", "Vireo C", kHalcyonFamilyIds,
                                    sizeof kHalcyonFamilyIds / sizeof kHalcyonFamilyIds[0], 502,
                                    &CreateHalcyonIcon, &CWFHalcIcon::SetResourceInst,
                                    &CWFHalcIcon::SetPrinterDLL});

bool attachHalcyon() {
  return gFamily.attach();
}

void detachHalcyon() {
  gFamily.detach();
}

}  // namespace

void InitHalcyonGuiDLL(HINSTANCE module, PFNREGISTERDLL registerDLL) {
  gFamily.registerFamily(module, registerDLL);
}

WF_ORDINAL_EXPORTS(WF_ORDINAL(WF_FAMILY_INIT_ORDINAL, InitHalcyonGuiDLL));
WF_MODULE_ENTRY_WHEN_LINKED(attachHalcyon, detachHalcyon)
