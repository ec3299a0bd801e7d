#pragma once
// One main program per user, and what the running one is doing, for a later
// start to go by. The instance owns the instance mutex its whole life and,
// from the moment it closes, the closing mutex as well; starts that come
// meanwhile hand their window name over one at a time, each owning the
// hand-over mutex while it writes the name and the instance reads it. All
// three are file locks the kernel drops with the process, so a killed
// instance leaves no state behind.
#include <optional>
#include <string>
#include <utility>

#include "platform/cross_process_mutex.h"

namespace wf::app {

class InstanceClaim {
 public:
  enum class Found {
    Claimed,  // this process is the instance from now on
    Closing,  // the instance closes: its end frees the claim
    Running,  // the instance starts or runs: it takes names over
  };

  // Empty with *error when the runtime directory cannot hold the locks.
  static std::optional<InstanceClaim> open(std::string* error);

  Found look();
  // The instance: later starts wait for its end from now on.
  void announceClosing();
  // The instance, at its end: a start that waits becomes the instance.
  void release();

  // A start that hands over: false while another one does.
  bool takeHandOverTurn() { return m_handOver.tryAcquire(); }
  void endHandOverTurn() { m_handOver.release(); }

 private:
  InstanceClaim(CrossProcessMutex instance, CrossProcessMutex closing, CrossProcessMutex handOver)
      : m_instance(std::move(instance)), m_closing(std::move(closing)), m_handOver(std::move(handOver)) {}
  CrossProcessMutex m_instance;
  CrossProcessMutex m_closing;
  CrossProcessMutex m_handOver;
};

}  // namespace wf::app
