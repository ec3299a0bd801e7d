// A transport-shaped library: named entry points, one of them spelled the way
// one real transport spells it, plus attach and detach.
#include <chrono>
#include <fstream>
#include <thread>

#include "module_events.h"
#include "platform/module.h"

namespace {

bool attach() {
  if (wf::testmodules::attachRefused("testnet32")) {
    wf::testmodules::noteEvent("testnet32 refused");
    return false;
  }
  wf::testmodules::noteEvent("testnet32 attach");
  return true;
}

// With "detach-waits" in the runtime directory, detach waits (bounded) for
// another thread to load and free a module meanwhile, as a transport's
// detach waits for calls that may load one.
void detach() {
  const auto waits = wf::runtimePath("detach-waits");
  if (waits && std::ifstream(*waits).good()) {
    wf::testmodules::noteEvent("testnet32 detaching");
    const auto loaded = wf::runtimePath("loaded-during-detach");
    bool seen = false;
    for (int i = 0; i < 3000 && !seen; ++i) {
      seen = loaded && std::ifstream(*loaded).good();
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    wf::testmodules::noteEvent(seen ? "testnet32 saw a load during its detach" : "testnet32 saw no load");
  }
  wf::testmodules::noteEvent("testnet32 detach");
}

}  // namespace

WF_MODULE_ENTRY(attach, detach)

WF_MODULE_EXPORT unsigned short NetGetVersion() {
  return 0x0B11;
}
WF_MODULE_EXPORT void NetShutdown() {
  wf::testmodules::noteEvent("testnet32 shutdown");
}
