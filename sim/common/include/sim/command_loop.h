#pragma once
// The simulator programs' standard input: blocks SIGINT and SIGTERM (call
// before any thread starts), then answers each line with what `onLine`
// returns, until "quit" or a stop signal. Input that ends leaves the program
// running until a signal; input that cannot be read or waited for ends the
// loop, said on standard error. Without a descriptor for the signals they
// stay unblocked and end the program.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

#include "platform/unique_fd.h"
#include "sim/short_head.h"

namespace wf::sim {

// The most of a refusal ("err ...") a program writes, before its escapes:
// whatever a refusal quotes of a line stays within it.
constexpr std::size_t kRefusalBytes = 512;
// The longest line taken; a longer one is refused, quoted by its head.
constexpr std::size_t kCommandLineBytes = 2 << 20;

class CommandLoop {
 public:
  CommandLoop() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stopSignals, &before);
    signals_ = UniqueFd(signalfd(-1, &stopSignals, SFD_CLOEXEC));
    if (signals_) return;
    say("no descriptor for SIGINT and SIGTERM, which end it at once", errno);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  CommandLoop(const CommandLoop&) = delete;
  CommandLoop& operator=(const CommandLoop&) = delete;

  // `onLine` takes a line and returns its answer line ("ok ..." or "err ...").
  // Returns the program's exit status: 0 after "quit" or a stop signal, 1
  // when its input failed, so a simulator deaf to its commands never passes
  // for one that ended as told.
  template <typename OnLine>
  int run(OnLine onLine) {
    bool reading = true;
    bool overlong = false;  // the rest of a refused line is dropped up to its end
    std::string pending;
    for (;;) {
      pollfd fds[2] = {{signals_.get(), POLLIN, 0}, {reading ? STDIN_FILENO : -1, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return say("cannot wait for its input", errno), 1;
      }
      if (fds[0].revents) return 0;
      if (!fds[1].revents) continue;
      char buffer[4096];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) return say("cannot read its input", errno), 1;
      if (n == 0) {
        reading = false;
        continue;
      }
      pending.append(buffer, static_cast<std::size_t>(n));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (std::exchange(overlong, false)) continue;
        if (line == "quit") return 0;
        answer(line.size() > kCommandLineBytes ? refusalOf(line) : onLine(line));
      }
      if (pending.size() > kCommandLineBytes) {
        if (!overlong) answer(refusalOf(pending));
        overlong = true;
        pending.clear();
      }
    }
  }

 private:
  static std::string refusalOf(const std::string& line) {
    return "err line longer than " + std::to_string(kCommandLineBytes) + " bytes: '" + shortHead(line) + "'";
  }
  static void answer(const std::string& line) {
    std::cout << (line.starts_with("err ") ? shortHead(line, kRefusalBytes) : line) << std::endl;
  }
  static void say(const char* what, int error) {
    std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, what, std::strerror(error));
  }

  UniqueFd signals_;
};

}  // namespace wf::sim
