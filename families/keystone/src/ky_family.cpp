// KYPRTGUI as a printer family: its resource library, its registration with
// the family registry and its icon factory.
#include <new>

#include "keystone/ky_family.h"
#include "keystone/ky_icon.h"
#include "meridian/meridian_family.h"

namespace {

// Returns null instead of throwing when allocation fails, so the registry gets no icon rather than
// an exception.
CWFPrinterIcon* CreateKeystoneIcon(WFPrtObj* object, void* record) {
  return new (std::nothrow) CWFKstoneIcon(object, record);
}

// Bundles the resource library name, the family label, the family id table with its length and the
// icon factory and setters; constinit makes it ready before any attach, detach or register call.
constinit wf::FamilyModule gFamily({"KYGUIDLL.DLL", "Vireo N", kKeystoneFamilyIds,
                                    sizeof kKeystoneFamilyIds / sizeof kKeystoneFamilyIds[0], 502,
                                    &CreateKeystoneIcon, &CWFKstoneIcon::SetResourceInst,
                                    &CWFKstoneIcon::SetPrinterDLL});

bool attachKeystone() {
  return gFamily.attach();
}

void detachKeystone() {
  gFamily.detach();
}

}  // namespace

// The host reaches this through the exported ordinal; it passes its module handle and its
// registration callback to gFamily.
void InitKeystoneGuiDLL(HINSTANCE module, PFNREGISTERDLL registerDLL) {
  gFamily.registerFamily(module, registerDLL);
}

WF_ORDINAL_EXPORTS(WF_ORDINAL(WF_FAMILY_INIT_ORDINAL, InitKeystoneGuiDLL));
WF_MODULE_ENTRY_WHEN_LINKED(attachKeystone, detachKeystone)
