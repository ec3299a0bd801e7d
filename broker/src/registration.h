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

// Runs `pause` in a takeover once the primary mailslot is this process's,
// before its window shows in slot 0 (nullptr: none).
void setTakeOverPauseForTest(void (*pause)());

}  // namespace wf::bce
