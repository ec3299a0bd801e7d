#pragma once
// What every process that loads the broker keeps: whether it is the primary,
// the shared application table, its own registration and the named objects.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "broker/corbce.h"
#include "platform/shared_memory.h"
#include "platform/sync.h"

namespace wf::bce {

constexpr std::uint32_t kNoWindow = 0xFFFFFFFFu;
// Slot 0 once its primary has ended while other processes still map the
// table: no primary would ever come, so the next registration takes over.
constexpr std::uint32_t kPrimaryLeft = kNoWindow;

// "bcemem_apphandles": 16 BCEAPPSLOT, its header, then the highest network
// and other-local printer handle any process was handed.
constexpr std::size_t kAppTableWords = 2 * BCE_MAX_APPS + 4 + 2;
inline const SharedMemory::Layout kAppTableLayout{0x57464154u, 2, sizeof(BCEAPPSLOT), BCE_MAX_APPS,
                                                  2 * BCE_MAX_APPS};

// The highest printer handles handed to applications: network ones (101
// up) and those of other local names (60-99). Each range is numbered
// upward, so a takeover that numbers above them hands out none still held.
struct HeldHandles {
  std::uint16_t network = 0;
  std::uint16_t otherLocal = 0;
};

struct BrokerState {
  std::atomic<bool> isPrimary{false};     // a secondary whose primary went may take over
  std::optional<SharedMemory> appTable;   // "bcemem_apphandles"
  std::optional<SharedMemory> interrupt;  // "bcemem_Interrupthandle": stop-enumeration flag
  // Set for good once the map is found cut or its header gone: its words
  // are the process's own from then on.
  std::atomic<bool> appTableGivenUp{false};
  std::atomic<bool> interruptGivenUp{false};
  std::vector<SyncHandle> namedObjects;   // the primary's, closed at detach

  // Own id, window and flag change together, under the lock; every call
  // reads them, without it.
  struct Registration {
    std::uint32_t window = kNoWindow;
    std::int16_t id = -1;
    bool registered = false;
  };
  // What the primary handed this process, kept here too: the shared marks
  // go with a cut application table.
  std::atomic<std::uint16_t> highestNetworkHeld{0};
  std::atomic<std::uint16_t> highestOtherLocalHeld{0};
  std::recursive_mutex registrationLock;
  std::atomic<Registration> own;
  static_assert(std::atomic<Registration>::is_always_lock_free);
  // The primary's: the window in each slot whose registration it serves,
  // from the registration request until that registration ends here (0:
  // none). Whoever exchanges it for 0 ends the registration, once.
  std::array<std::atomic<std::uint32_t>, BCE_MAX_APPS> served{};
};

// Valid between attach and detach.
BrokerState& state();

std::atomic_ref<std::uint32_t> registrationWindow(unsigned appId);
std::atomic_ref<std::uint32_t> alertWindow(unsigned appId);
std::atomic_ref<std::uint32_t> stopEnumerationFlag();

// Raises this process's and the shared marks to `handle` before its
// application is given it.
void noteHandleHeld(std::uint16_t handle);
// The highest handles any process of the broker was handed, as far as
// this one can tell: the shared marks, and its own.
HeldHandles handlesHeld();

// The caller's id is this process's own and its slot still holds our window.
bool registrationCheck(std::uint32_t appId);
std::int16_t ownAppId();
bool isPrimary();

// Number of slots holding a registration window.
int registeredAppCount();

}  // namespace wf::bce
