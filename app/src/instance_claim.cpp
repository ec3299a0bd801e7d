#include "app/instance_claim.h"

#include <utility>

namespace wf::app {

std::optional<InstanceClaim> InstanceClaim::open(std::string* error) {
  auto instance = CrossProcessMutex::open("Wrenfield Application Instance", nullptr, error);
  auto closing = CrossProcessMutex::open("Wrenfield Application Instance Closing", nullptr, error);
  auto handOver = CrossProcessMutex::open("Wrenfield Application Hand-over", nullptr, error);
  if (!instance || !closing || !handOver) return std::nullopt;
  return InstanceClaim(std::move(*instance), std::move(*closing), std::move(*handOver));
}

InstanceClaim::Found InstanceClaim::look() {
  if (m_instance.tryAcquire()) return Found::Claimed;
  // The instance takes the closing mutex before it stops taking names, so a
  // start that finds neither asks it and is told to look again.
  return m_closing.ownedElsewhere() ? Found::Closing : Found::Running;
}

void InstanceClaim::announceClosing() {
  m_closing.tryAcquire();
}

void InstanceClaim::release() {
  m_closing.release();
  m_instance.release();
}

}  // namespace wf::app
