#include "broker_state.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "broker.h"
#include "trace.h"

namespace wf::bce {

BrokerState& state() {
  return Broker::instance().state;
}

namespace {

// Another process may cut a shared file: a word past its end would end this
// process with SIGBUS, so a map no longer whole is given up for words of the
// process's own, said once. The broker goes on alone rather than crash.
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

}  // namespace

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
