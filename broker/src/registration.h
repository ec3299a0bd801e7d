#pragma once
// Load and unload of the broker in a process, and the application registry.
#include <cstdint>

namespace wf::bce {

bool attachBroker();
void detachBroker();
// Attaches the broker on this process's first use of it; cheap once done.
// Every way in calls it before touching what the attach makes.
void attachOnFirstUse();

// The primary's work when application `appId` registers (request 1): false
// when it has no reply mailslot to be answered on.
bool registerWorker(std::uint32_t appId);
// The primary's work when application `appId` goes (request 2 or its own).
void unregisterWorker(std::uint32_t appId);

// The primary's: when the program registered as `appId` has ended without
// unregistering (its slot's liveness lock is free), does for it what its
// unregistration does and says so once in the trace. Never for a program
// that still runs, stopped or not. Cheap, never waits: whoever cannot hand
// a reply to `appId` asks. True when it ended the registration.
bool forgetIfEnded(unsigned appId);
// The same for every slot: at each walk, and when a process takes over.
void forgetEndedPrograms();

// Runs `pause` in a takeover once the primary mailslot is this process's,
// before its window shows in slot 0 (nullptr: none).
void setTakeOverPauseForTest(void (*pause)());

}  // namespace wf::bce
