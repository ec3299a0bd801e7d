#pragma once
// An end asked of the program from outside while it runs: SIGINT, SIGTERM
// or SIGHUP, or the reader of its standard output gone (a pipe whose reader
// ended, as `wf-printers --all | head -5` makes: SIGPIPE is caught, so a
// write fails with EPIPE instead of ending the program unasked). The
// handlers only write the signal's number into a pipe; a thread of its own
// reads it (and watches a standard output that is a pipe for its reader's
// end) and runs the program's `release` there, once, with the status the
// end takes: 128 and the signal's number (130, 143, 129; 141 for a reader
// gone). The program then winds down as it sees requested(); should it not
// have ended `grace` after `release` returned, the thread ends it with that
// status at once.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/unique_fd.h"

namespace wfprinters {

class EndOnSignal {
 public:
  // Installs the handlers and starts the thread. One at a time.
  EndOnSignal(std::function<void(int status)> release, std::chrono::milliseconds grace);
  // The program's own end: an end under way finishes its `release` first;
  // then the signals take their default actions again.
  ~EndOnSignal();
  EndOnSignal(const EndOnSignal&) = delete;
  EndOnSignal& operator=(const EndOnSignal&) = delete;

  // The status of the end asked for; 0 while none was.
  static int requested();
  // Readable once an end was asked for, to end a wait with.
  static int requestedFd();
  // A write to standard output failed with `error`: a reader gone asks for the end.
  static void outputFailed(int error);

 private:
  void watch();

  std::function<void(int)> release_;
  const std::chrono::milliseconds grace_;
  wf::UniqueFd requestedFd_;
  std::mutex m_;
  std::condition_variable programEnded_;
  bool ended_ = false;
  std::thread watcher_;
};

}  // namespace wfprinters
