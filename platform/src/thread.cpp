/*
 * Wraps std::jthread so a named thread can be joined within a time bound and abandoned when it
 * overruns. The Thread and its running body share one State. The body records its kernel thread id
 * when it starts, and sets done under the mutex when it returns. joinFor and joinWithin wait on
 * the condition variable for done before calling join, so a join never blocks past the bound. The
 * destructor and move-assignment ask the body to stop and then join it with no bound.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/trace.h"

namespace wf {

ThreadId currentThreadId() {
  // Cached per thread, so the gettid syscall runs once per thread; the value is the kernel's
  // thread id, not std::thread::id.
  thread_local const ThreadId id = static_cast<ThreadId>(::syscall(SYS_gettid));
  return id;
}

struct Thread::State {
  std::string name;
  std::jthread thread;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  ThreadId id = 0;
};

Thread::Thread(std::string name, std::function<void(std::stop_token)> body)
    : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  // The thread keeps its own reference: an abandoned thread may outlive us.
  auto state = state_;
  state_->thread = std::jthread([state, body = std::move(body)](std::stop_token stop) {
    // Linux limits thread names to 15 characters plus the terminator and rejects longer ones, so
    // the name is cut first.
    pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
    {
      std::lock_guard lock(state->m);
      state->id = currentThreadId();
    }
    body(stop);
    std::lock_guard lock(state->m);
    state->done = true;
    state->cv.notify_all();
  });
}

Thread::Thread(Thread&&) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (joinable()) {
      requestStop();
      state_->thread.join();
    }
    state_ = std::move(other.state_);
  }
  return *this;
}

Thread::~Thread() {
  if (joinable()) {
    requestStop();
    state_->thread.join();
  }
}

bool Thread::joinable() const {
  return state_ && state_->thread.joinable();
}

void Thread::requestStop() {
  if (state_) state_->thread.request_stop();
}

ThreadId Thread::id() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->m);
  return state_->id;
}

const std::string& Thread::name() const {
  static const std::string none;
  return state_ ? state_->name : none;
}

bool Thread::finished() const {
  if (!state_) return true;
  std::lock_guard lock(state_->m);
  return state_->done;
}

namespace {

// True once the thread's body has returned; false when `deadline` came first.
bool endsBy(std::mutex& m, std::condition_variable& cv, const bool& done,
            std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(m);
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    cv.wait(lock, [&] { return done; });
    return true;
  }
  return cv.wait_until(lock, deadline, [&] { return done; });
}

}  // namespace

bool Thread::joinFor(std::uint32_t ms) {
  if (!joinable()) return true;
  if (!endsBy(state_->m, state_->cv, state_->done, deadlineAfter(ms))) {
    platformTrace("abandoning thread \"" + state_->name + "\" that did not end in time");
    // Detached rather than joined: the lambda's copy of State keeps it alive, and joinable() is
    // false from now on, so the destructor will not block on this thread.
    state_->thread.detach();
    return false;
  }
  state_->thread.join();
  return true;
}

bool Thread::joinWithin(std::chrono::steady_clock::duration bound) {
  if (!joinable()) return true;
  if (!endsBy(state_->m, state_->cv, state_->done, std::chrono::steady_clock::now() + bound)) return false;
  state_->thread.join();
  return true;
}

}  // namespace wf
