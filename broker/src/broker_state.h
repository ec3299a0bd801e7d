#pragma once
// What every process that loads the broker keeps: whether it is the primary,
// the shared application table, its own registration and the named objects.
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

// "bcemem_apphandles": 16 BCEAPPSLOT, then its header.
constexpr std::size_t kAppTableWords = 2 * BCE_MAX_APPS + 4;
inline const SharedMemory::Layout kAppTableLayout{0x57464154u, 1, sizeof(BCEAPPSLOT), BCE_MAX_APPS,
                                                  2 * BCE_MAX_APPS};

struct BrokerState {
  std::atomic<bool> isPrimary{false};     // a secondary whose primary went may take over
  std::optional<SharedMemory> appTable;   // "bcemem_apphandles"
  std::optional<SharedMemory> interrupt;  // "bcemem_Interrupthandle": stop-enumeration flag
  std::vector<SyncHandle> namedObjects;   // the primary's, closed at detach

  // Own id, window and flag change together, under the lock; every call
  // reads them, without it.
  struct Registration {
    std::uint32_t window = kNoWindow;
    std::int16_t id = -1;
    bool registered = false;
  };
  // The highest printer handle the primary handed this process: a takeover
  // that cannot read the table of handles numbers new printers above it.
  std::atomic<std::uint16_t> highestHandleHeld{0};
  std::recursive_mutex registrationLock;
  std::atomic<Registration> own;
  static_assert(std::atomic<Registration>::is_always_lock_free);
};

// Valid between attach and detach.
BrokerState& state();

std::atomic_ref<std::uint32_t> registrationWindow(unsigned appId);
std::atomic_ref<std::uint32_t> alertWindow(unsigned appId);
std::atomic_ref<std::uint32_t> stopEnumerationFlag();

// The caller's id is this process's own and its slot still holds our window.
bool registrationCheck(std::uint32_t appId);
std::int16_t ownAppId();
bool isPrimary();

// Number of slots holding a registration window.
int registeredAppCount();

}  // namespace wf::bce
