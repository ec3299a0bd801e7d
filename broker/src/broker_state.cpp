#include "broker_state.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "broker.h"
#include "printer_list.h"
#include "trace.h"

namespace wf::bce {

BrokerState& state() {
  return Broker::instance().state;
}

namespace {

// Another process may cut a shared file: what the cut took is gone and the
// map's pages are this process's own from then on, so a map no longer whole
// is given up for words of the process's own, said once. The broker goes on
// alone rather than act on words nobody else sees.
std::atomic_ref<std::uint32_t> sharedWord(const SharedMemory& map, std::size_t index, std::uint32_t* own) {
  if (map.whole()) return map.word(index);
  static std::once_flag told;
  std::call_once(told, [&] {
    const std::string why = map.damage();
    bceTrace("The shared tables are not used: %s\n", why.c_str());
    std::fprintf(stderr, "broker: the shared tables are not used: %s\n", why.c_str());
  });
  return std::atomic_ref<std::uint32_t>(own[index]);
}

std::uint32_t ownAppTable[kAppTableWords];
std::uint32_t ownInterrupt[1];

constexpr std::size_t kNetworkHeldWord = 2 * BCE_MAX_APPS + 4;
constexpr std::size_t kOtherLocalHeldWord = kNetworkHeldWord + 1;

void raiseTo(std::uint16_t handle, std::atomic<std::uint16_t>& own, std::size_t shared) {
  for (std::uint16_t seen = own.load(); seen < handle && !own.compare_exchange_weak(seen, handle);) {
  }
  std::atomic_ref<std::uint32_t> mark = sharedWord(*state().appTable, shared, ownAppTable);
  for (std::uint32_t seen = mark.load(); seen < handle && !mark.compare_exchange_weak(seen, handle);) {
  }
}

std::uint16_t highestOf(const std::atomic<std::uint16_t>& own, std::size_t shared) {
  const std::uint32_t mark = sharedWord(*state().appTable, shared, ownAppTable).load();
  return static_cast<std::uint16_t>(std::max<std::uint32_t>(own.load(), std::min<std::uint32_t>(mark, 0xFFFF)));
}

}  // namespace

void noteHandleHeld(std::uint16_t handle) {
  BrokerState& s = state();
  if (handle >= kFirstNetworkHandle)
    raiseTo(handle, s.highestNetworkHeld, kNetworkHeldWord);
  else if (handle >= kFirstOtherLocalHandle)
    raiseTo(handle, s.highestOtherLocalHeld, kOtherLocalHeldWord);
}

HeldHandles handlesHeld() {
  BrokerState& s = state();
  return {highestOf(s.highestNetworkHeld, kNetworkHeldWord),
          highestOf(s.highestOtherLocalHeld, kOtherLocalHeldWord)};
}

std::atomic_ref<std::uint32_t> registrationWindow(unsigned appId) {
  return sharedWord(*state().appTable, appId * 2, ownAppTable);
}
std::atomic_ref<std::uint32_t> alertWindow(unsigned appId) {
  return sharedWord(*state().appTable, appId * 2 + 1, ownAppTable);
}
std::atomic_ref<std::uint32_t> stopEnumerationFlag() {
  return sharedWord(*state().interrupt, 0, ownInterrupt);
}

bool isPrimary() {
  return state().isPrimary;
}

std::int16_t ownAppId() {
  return state().own.load().id;
}

bool registrationCheck(std::uint32_t appId) {
  const BrokerState::Registration own = state().own.load();
  const auto id = static_cast<std::int16_t>(appId & 0xFFFF);
  if (!own.registered || id != own.id || id < 0 || id >= BCE_MAX_APPS) return false;
  return registrationWindow(static_cast<unsigned>(id)).load() == own.window;
}

int registeredAppCount() {
  int n = 0;
  for (unsigned i = 0; i < BCE_MAX_APPS; ++i) n += registrationWindow(i).load() != 0;
  return n;
}

}  // namespace wf::bce
