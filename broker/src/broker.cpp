#include "broker.h"

namespace wf::bce {

// Leaked: detach and the transports' threads use it after static destruction.
Broker& Broker::instance() {
  static Broker* broker = new Broker;
  return *broker;
}

}  // namespace wf::bce
