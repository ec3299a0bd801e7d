/*
 * Hooks the library's resources into the framework's resource chain and keeps the shared
 * please-wait box for as long as the library is attached.
 */
#include "module.h"

#include "broker_binding.h"
#include "notices.h"

namespace wf::netui {
namespace {
HINSTANCE gJoined = nullptr;
}

bool attachLibrary(HINSTANCE resources) {
  if (!resources || !wf::fw::joinResourceChain(resources)) return false;
  // Stored only after a successful join, so detach leaves the chain only when it was joined.
  gJoined = resources;
  makeWaitUpdate();
  return true;
}

void detachLibrary() {
  dropWaitUpdate();
  if (gJoined) wf::fw::leaveResourceChain(gJoined);
  gJoined = nullptr;
}

}  // namespace wf::netui
