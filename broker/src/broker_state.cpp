#include "broker_state.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "broker.h"
#include "broker/corbce.h"
#include "platform/window_messages.h"
#include "printer_list.h"
#include "trace.h"

namespace wf::bce {

BrokerState& state() {
  return Broker::instance().state;
}

namespace {

// Another process may cut or overwrite a shared file: what a cut took is
// gone and the map's pages are this process's own from then on, and a file
// cut and given its size again before any look holds zeros where the header
// was. So a map no longer whole, or whose header is not this build's, is
// given up for good for words of the process's own, said once, also to the
// application's window. The broker goes on alone rather than act on words
// nobody else sees.
std::atomic_ref<std::uint32_t> sharedWord(const SharedMemory& map, const SharedMemory::Layout* layout,
                                          std::atomic<bool>& givenUp, std::uint32_t* own, std::size_t index) {
  if (!givenUp.load()) {
    std::string why = map.damage(layout);
    if (why.empty()) return map.word(index);
    if (!givenUp.exchange(true)) {
      bceTrace("The shared tables are not used: %s\n", why.c_str());
      std::fprintf(stderr, "broker: the shared tables are not used: %s\n", why.c_str());
      if (const BrokerState::Registration registered = state().own.load(); registered.registered)
        postMessage(registered.window, WM_BCE_SHARED_TABLES_LOST, 0, 0);
    }
  }
  return std::atomic_ref<std::uint32_t>(own[index]);
}

std::uint32_t ownAppTable[kAppTableWords];
std::uint32_t ownInterrupt[1];

std::atomic_ref<std::uint32_t> appTableWord(std::size_t index) {
  BrokerState& s = state();
  return sharedWord(*s.appTable, &kAppTableLayout, s.appTableGivenUp, ownAppTable, index);
}

constexpr std::size_t kNetworkHeldWord = 2 * BCE_MAX_APPS + 4;
constexpr std::size_t kOtherLocalHeldWord = kNetworkHeldWord + 1;

void raiseTo(std::uint16_t handle, std::atomic<std::uint16_t>& own, std::size_t shared) {
  for (std::uint16_t seen = own.load(); seen < handle && !own.compare_exchange_weak(seen, handle);) {
  }
  std::atomic_ref<std::uint32_t> mark = appTableWord(shared);
  for (std::uint32_t seen = mark.load(); seen < handle && !mark.compare_exchange_weak(seen, handle);) {
  }
}

std::uint16_t highestOf(const std::atomic<std::uint16_t>& own, std::size_t shared) {
  const std::uint32_t mark = appTableWord(shared).load();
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
  return appTableWord(appId * 2);
}
std::atomic_ref<std::uint32_t> alertWindow(unsigned appId) {
  return appTableWord(appId * 2 + 1);
}
std::atomic_ref<std::uint32_t> stopEnumerationFlag() {
  BrokerState& s = state();
  return sharedWord(*s.interrupt, nullptr, s.interruptGivenUp, ownInterrupt, 0);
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
