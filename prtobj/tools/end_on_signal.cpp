#include "end_on_signal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace wfprinters {

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr unsigned char kStopWatching = 0;  // no signal has this number

// The pipe's ends, set before the handlers are installed and kept until
// after they are taken away: a handler reads only the writing end.
wf::UniqueFd gReadEnd, gWriteEnd;
std::atomic<int> gWriteFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "a handler reads it");
std::atomic<int> gRequested{0};
std::atomic<int> gRequestedFd{-1};

void tell(int signal) {
  const int saved = errno;
  const auto number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(gWriteFd.load(), &number, 1);  // a full pipe holds a word already
  errno = saved;
}

// A write to a pipe without a reader then fails with EPIPE, and the writer
// tells what that means: a stream of the broker's is none of ours to end on.
void ignoreBrokenPipe(int) {}

// What each signal did before, restored at the end. A signal the program
// was started with ignored (as `nohup` starts it) stays ignored.
struct sigaction gBefore[NSIG];

void install(int signal, void (*handler)(int)) {
  ::sigaction(signal, nullptr, &gBefore[signal]);
  if (gBefore[signal].sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void restore(int signal) {
  ::sigaction(signal, &gBefore[signal], nullptr);
}

bool outputIsPipe() {
  struct stat st {};
  return ::fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

}  // namespace

EndOnSignal::EndOnSignal(std::function<void(int status)> release, std::chrono::milliseconds grace)
    : release_(std::move(release)), grace_(grace), requestedFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    gReadEnd.reset(ends[0]);
    gWriteEnd.reset(ends[1]);
  }
  gWriteFd = gWriteEnd.get();
  gRequestedFd = requestedFd_.get();
  for (const int signal : kEndSignals) install(signal, tell);
  install(SIGPIPE, ignoreBrokenPipe);
  watcher_ = std::thread([this] { watch(); });
}

EndOnSignal::~EndOnSignal() {
  {
    std::lock_guard lock(m_);
    ended_ = true;
  }
  programEnded_.notify_all();
  const unsigned char stop = kStopWatching;
  [[maybe_unused]] const ssize_t n = ::write(gWriteFd.load(), &stop, 1);
  watcher_.join();
  for (const int signal : kEndSignals) restore(signal);
  restore(SIGPIPE);
  gWriteFd = -1;
  gWriteEnd.reset();
  gReadEnd.reset();
}

int EndOnSignal::requested() {
  return gRequested.load();
}

int EndOnSignal::requestedFd() {
  return gRequestedFd.load();
}

void EndOnSignal::outputFailed(int error) {
  if (error == EPIPE) tell(SIGPIPE);
}

void EndOnSignal::watch() {
  // A pipe's writing end reports POLLERR once its reader has gone.
  pollfd waits[2] = {{gReadEnd.get(), POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
  const nfds_t count = outputIsPipe() ? 2 : 1;
  int status = 0;
  while (status == 0) {
    if (::poll(waits, count, -1) < 0) continue;  // EINTR: a handler ran here
    if (waits[0].revents & POLLIN) {
      unsigned char number = kStopWatching;
      if (::read(gReadEnd.get(), &number, 1) != 1) continue;
      if (number == kStopWatching) return;
      status = 128 + number;
    } else if (count == 2 && (waits[1].revents & (POLLERR | POLLHUP))) {
      status = 128 + SIGPIPE;
    }
  }
  gRequested = status;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(requestedFd_.get(), &one, sizeof one);
  release_(status);
  std::unique_lock lock(m_);
  if (!programEnded_.wait_for(lock, grace_, [&] { return ended_; })) std::_Exit(status);
}

}  // namespace wfprinters
