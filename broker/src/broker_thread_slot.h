#pragma once
// A thread the broker starts again and again (the spooler scan, the event
// callbacks' registration) and joins at its end. After that end nothing
// starts in it until the broker attaches again: a walk left running to the
// process's end would otherwise start a thread that nobody joins.
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

#include "platform/thread.h"

namespace wf::bce {

class BrokerThreadSlot {
 public:
  enum class Start { AfterTheRunningOne, UnlessOneRuns };
  void start(std::string name, std::function<void(std::stop_token)> body, Start when);
  // The broker's end: waits at most `ms` for the thread still running.
  void end(std::uint32_t ms);
  void reopen();

 private:
  std::mutex lock_;
  Thread thread_;
  bool ended_ = false;
};

}  // namespace wf::bce
