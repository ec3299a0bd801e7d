#include "common/app_services.h"

#include <cstdint>
#include <typeinfo>

#include "framework/win_app.h"

namespace {

// Where the services lie in the last application type this thread cast:
// every borrow of a printer object and every list lookup asks, and the
// cross-cast costs hundreds of instructions while the answer depends only
// on the application's type.
thread_local const std::type_info* gCastType = nullptr;
thread_local std::ptrdiff_t gCastOffset = 0;
thread_local bool gCastFound = false;

}  // namespace

WFAppServices* WFGetApp() {
  CWinApp* app = AfxGetApp();
  if (!app) return nullptr;
  const std::type_info* type = &typeid(*app);
  if (type != gCastType) {
    auto* services = dynamic_cast<WFAppServices*>(app);
    gCastFound = services != nullptr;
    gCastOffset = gCastFound ? reinterpret_cast<char*>(services) - reinterpret_cast<char*>(app) : 0;
    gCastType = type;
  }
  return gCastFound ? reinterpret_cast<WFAppServices*>(reinterpret_cast<char*>(app) + gCastOffset) : nullptr;
}
