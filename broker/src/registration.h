#pragma once
// Load and unload of the broker in a process, and the application registry.
#include <cstdint>

namespace wf::bce {

bool attachBroker();
void detachBroker();
// Attaches the broker on this process's first use of it; cheap once done.
// Every way in calls it before touching what the attach makes.
void attachOnFirstUse();

// The primary's work when application `appId` goes (request 2 or its own).
void unregisterWorker(std::uint32_t appId);

}  // namespace wf::bce
