/*
 * Hands the primary its worker table: the last table a test installed, loaded with acquire
 * ordering, or else the built-in table of MF functions.
 */
#include "workers.h"

#include "broker.h"

namespace wf::bce {

namespace {
const Workers kProductWorkers;
}

const Workers& workers() {
  const Workers* replaced = Broker::instance().workers.load(std::memory_order_acquire);
  return replaced ? *replaced : kProductWorkers;
}

void setWorkersForTest(const Workers& replacement) {
  Broker& broker = Broker::instance();
  broker.workers.store(&broker.testWorkers.emplace_back(replacement), std::memory_order_release);
}

}  // namespace wf::bce
