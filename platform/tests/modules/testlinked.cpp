// A library that others link against and that is also loaded by name.
#include <thread>

#include "module_events.h"
#include "platform/module.h"

namespace {

bool attach() {
  if (wf::testmodules::attachRefused("testlinked")) {
    wf::testmodules::noteEvent("testlinked refused");
    wf::setAttachRefusal("told to refuse");
    return false;
  }
  wf::testmodules::noteEvent("testlinked attach");
  return true;
}

// Flagged, it waits for a thread of its own that loads a module, as the
// broker's detach waits for a dispatcher loading a transport.
void detach() {
  if (wf::testmodules::flagged("detach-loads"))
    std::thread([] {
      if (wf::ModuleHandle loaded = wf::loadModule("testnet32")) wf::freeModule(loaded);
    }).join();
  wf::testmodules::noteEvent("testlinked detach");
}

}  // namespace

WF_MODULE_ENTRY_WHEN_LINKED(attach, detach)

WF_MODULE_EXPORT int LinkedQuery() {
  return 7;
}
