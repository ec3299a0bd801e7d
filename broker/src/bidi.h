#pragma once
// The status poll: one pass over the printer list after each enumeration;
// a bound on the calling thread's waits for local printers.
#include <chrono>
#include <mutex>

#include "platform/thread.h"

namespace wf::bce {

// The poll's thread, owned by the process's Broker.
struct StatusPoll {
  std::mutex lock;  // the three below
  Thread thread;
  bool running = false;
  bool again = false;  // asked for while a pass ran: one more pass after it
};

// Starts a pass unless one runs.
void startStatusPoll();
// Runs one pass on the calling thread (the poll thread's body).
void statusPollPass();
// The poll's thread, taken to be joined at process end.
Thread takeStatusPollThread();

// While it lives, the calling thread's waits for a local printer's response
// end by `deadline` at the latest: a closing application's releases share one.
class LocalResponseDeadline {
 public:
  explicit LocalResponseDeadline(std::chrono::steady_clock::time_point deadline);
  ~LocalResponseDeadline();
  LocalResponseDeadline(const LocalResponseDeadline&) = delete;
  LocalResponseDeadline& operator=(const LocalResponseDeadline&) = delete;
};

}  // namespace wf::bce
