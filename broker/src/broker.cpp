#include "broker.h"

#include <atomic>

#include "platform/module.h"

namespace wf::bce {
namespace {

std::atomic<bool> gAttachSettled{false};

}  // namespace

// Leaked: detach and the transports' threads use it after static destruction.
Broker& Broker::instance() {
  if (!gAttachSettled.load(std::memory_order_acquire) && wfAttachOnFirstUse())
    gAttachSettled.store(true, std::memory_order_release);
  static Broker* broker = new Broker;
  return *broker;
}

}  // namespace wf::bce
