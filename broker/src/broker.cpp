#include "broker.h"

#include <atomic>

#include "platform/module.h"
#include "registration.h"

namespace wf::bce {
namespace {

std::atomic<bool> gAttachSettled{false};

}  // namespace

void attachOnFirstUse() {
  if (!gAttachSettled.load(std::memory_order_acquire) && wfAttachOnFirstUse())
    gAttachSettled.store(true, std::memory_order_release);
}

// Leaked: detach and the transports' threads use it after static destruction.
Broker& Broker::instance() {
  attachOnFirstUse();
  static Broker* broker = new Broker;
  return *broker;
}

}  // namespace wf::bce
