// TWPRTGUI as a printer family: its resource library, its registration with
// the family registry and its icon factory.
#include <new>

#include "meridian/meridian_family.h"
#include "tidewater/tw_family.h"
#include "tidewater/tw_icon.h"

namespace {

// Factory handed to the family registry; with std::nothrow a failed allocation yields a null icon
// instead of throwing.
CWFPrinterIcon* CreateTidewaterIcon(WFPrtObj* object, void* record) {
  return new (std::nothrow) CWFTwIcon(object, record);
}

// The entry count is taken from the array itself, so ids added to kTidewaterFamilyIds are counted
// without editing this line.
constinit wf::FamilyModule gFamily({"TWGUIDLL.DLL", "Tidewater", kTidewaterFamilyIds,
                                    sizeof kTidewaterFamilyIds / sizeof kTidewaterFamilyIds[0], 502,
                                    &CreateTidewaterIcon, &CWFTwIcon::SetResourceInst,
                                    &CWFTwIcon::SetPrinterDLL});

bool attachTidewater() {
  return gFamily.attach();
}

void detachTidewater() {
  gFamily.detach();
}

}  // namespace

// Exported under the family-init ordinal; the host's module handle and registration callback go
// straight to the family module.
void InitTidewaterGuiDLL(HINSTANCE module, PFNREGISTERDLL registerDLL) {
  gFamily.registerFamily(module, registerDLL);
}

WF_ORDINAL_EXPORTS(WF_ORDINAL(WF_FAMILY_INIT_ORDINAL, InitTidewaterGuiDLL));
WF_MODULE_ENTRY_WHEN_LINKED(attachTidewater, detachTidewater)
