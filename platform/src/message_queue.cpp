#include "platform/message_queue.h"
#include "platform/inbox_poll.h"
#include "platform/unique_fd.h"

#include <poll.h>
#include <sys/epoll.h>
#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <optional>
#include <unordered_map>
#include <utility>

#include "message_internal.h"
#include "platform/clock.h"
#include "platform/fd_wait.h"
#include "platform/window_messages.h"

namespace wf {
namespace detail {

bool InboxWaitSet::join(const std::shared_ptr<WindowInbox>& inbox) {
  if (joined == inbox) return true;
  if (!set) set.reset(::epoll_create1(EPOLL_CLOEXEC));
  if (!set) return false;
  if (joined) ::epoll_ctl(set.get(), EPOLL_CTL_DEL, joined->sock.get(), nullptr);
  joined.reset();
  epoll_event e{};
  e.events = EPOLLIN | EPOLLEXCLUSIVE;
  e.data.fd = inbox->sock.get();
  if (::epoll_ctl(set.get(), EPOLL_CTL_ADD, inbox->sock.get(), &e) != 0) return false;
  joined = inbox;
  inbox->putReceiverLast();
  return true;
}

bool InboxWaitSet::watch(int fd, std::uint32_t events) {
  epoll_event e{};
  e.events = events;
  e.data.fd = fd;
  if (::epoll_ctl(set.get(), EPOLL_CTL_MOD, fd, &e) == 0) return true;
  return errno == ENOENT && ::epoll_ctl(set.get(), EPOLL_CTL_ADD, fd, &e) == 0;
}

// Its eventfd is readable exactly while a posted message or a wake is pending,
// so owners can poll it together with their own descriptors.
class PlainQueue final : public MessageQueue {
 public:
  PlainQueue() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  bool post(Message message) override {
    std::lock_guard lock(m_);
    if (closed_) return false;
    posted_.push_back(std::move(message));
    if (!quiet_) signal();
    return true;
  }

  void wake() override {
    std::lock_guard lock(m_);
    woken_ = true;
    // The owner reading its inbox takes the wake next itself (see wait()).
    if (!quiet_) signal();
  }

  void close() {
    std::deque<Message> dropped;
    std::lock_guard lock(m_);
    closed_ = true;
    dropped.swap(posted_);
  }

  enum class Take { Message, Woken, Empty };

  // A pending wake comes first: sent messages run before posted ones.
  Take take(Message& out, PeekMode mode) {
    std::lock_guard lock(m_);
    Take result = Take::Empty;
    if (woken_) {
      woken_ = false;
      result = Take::Woken;
    } else if (!posted_.empty()) {
      if (mode == PeekMode::Remove) {
        out = std::move(posted_.front());
        posted_.pop_front();
      } else {
        out = posted_.front();
      }
      result = Take::Message;
    }
    if (posted_.empty() && !woken_) drain();
    return result;
  }

  int fd() const { return fd_.get(); }

  // Owner thread only. Waits until the queue has something, and with an
  // inbox also takes the messages other processes send there itself. False
  // when `stop` is requested or the wait fails.
  bool wait(std::stop_token stop, const std::shared_ptr<WindowInbox>& inbox) {
    if (!inbox || !join(inbox)) return waitFd(fd(), POLLIN, kInfinite, stop) == FdWait::Ready;
    if (stop.stop_requested()) return false;
    std::optional<std::stop_callback<Interrupt>> onStop;
    if (stop.stop_possible()) onStop.emplace(stop, Interrupt{this});
    epoll_event events[2];
    int n;
    do {
      n = ::epoll_wait(ready_.set.get(), events, 2, -1);
    } while (n < 0 && errno == EINTR);
    const bool waited = n >= 0 && !stop.stop_requested();
    // Read even when only the queue woke us: a datagram that picked this
    // thread as its reader meanwhile woke nobody else. What it brings for
    // this thread is taken next without a round through the eventfd; only
    // a message left behind must keep it readable.
    {
      std::lock_guard lock(m_);
      quiet_ = true;
    }
    inbox->read();
    std::lock_guard lock(m_);
    quiet_ = false;
    if (posted_.size() > 1 || (!waited && (!posted_.empty() || woken_))) signal();
    return waited;
  }

 private:
  struct Interrupt {
    PlainQueue* queue;
    void operator()() const {
      std::lock_guard lock(queue->m_);
      queue->signal();
    }
  };

  bool join(const std::shared_ptr<WindowInbox>& inbox) {
    if (!ready_.join(inbox)) return false;
    if (!queueWatched_) queueWatched_ = ready_.watch(fd(), EPOLLIN);
    return queueWatched_;
  }

  // Under m_: one write per readable stretch, one read to end it.
  void signal() {
    if (signalled_) return;
    std::uint64_t one = 1;
    signalled_ = ::write(fd_.get(), &one, sizeof one) == sizeof one;
  }
  void drain() {
    if (!signalled_) return;
    std::uint64_t v;
    [[maybe_unused]] auto n = ::read(fd_.get(), &v, sizeof v);
    signalled_ = false;
  }

  const UniqueFd fd_;
  // Owner thread only: the queue and the joined inbox, waited on together.
  InboxWaitSet ready_;
  bool queueWatched_ = false;
  std::mutex m_;
  std::deque<Message> posted_;
  bool woken_ = false;
  bool closed_ = false;
  bool signalled_ = false;
  bool quiet_ = false;  // the owner itself reads the inbox and takes its posts next
};

// poll() over an inbox wait set: the caller's descriptors change from call to
// call, so each call puts them in the set again.
class PollWithInbox {
 public:
  // False when a descriptor cannot be waited on through epoll: poll() it is then.
  bool arrange(const pollfd* fds, nfds_t n, const std::shared_ptr<WindowInbox>& inbox) {
    if (!set_.join(inbox)) return false;
    now_.clear();
    for (nfds_t i = 0; i < n; ++i) {
      const int fd = fds[i].fd;
      if (fd < 0 || std::find(now_.begin(), now_.end(), fd) != now_.end()) continue;
      std::uint32_t events = 0;
      for (nfds_t j = i; j < n; ++j)
        if (fds[j].fd == fd) events |= static_cast<std::uint16_t>(fds[j].events);
      now_.push_back(fd);
      if (!set_.watch(fd, events)) {
        forget(now_);
        forget(watched_);
        watched_.clear();
        return false;
      }
    }
    for (int fd : watched_)
      if (std::find(now_.begin(), now_.end(), fd) == now_.end())
        ::epoll_ctl(set_.set.get(), EPOLL_CTL_DEL, fd, nullptr);
    watched_.swap(now_);
    return true;
  }

  int wait(pollfd* fds, nfds_t n, int timeoutMs) {
    ready_.resize(watched_.size() + 1);
    const int got = ::epoll_wait(set_.set.get(), ready_.data(), static_cast<int>(ready_.size()), timeoutMs);
    const int waitError = errno;
    // Read even when only the caller's descriptors woke us: a datagram that
    // picked this thread as its reader meanwhile woke nobody else.
    set_.joined->read();
    if (got < 0) {
      errno = waitError;
      return -1;
    }
    for (nfds_t i = 0; i < n; ++i) fds[i].revents = 0;
    for (int k = 0; k < got; ++k)
      for (nfds_t i = 0; i < n; ++i)
        if (fds[i].fd == ready_[k].data.fd)
          fds[i].revents = static_cast<short>(
              ready_[k].events & (static_cast<std::uint16_t>(fds[i].events) | POLLERR | POLLHUP));
    return static_cast<int>(std::count_if(fds, fds + n, [](const pollfd& p) { return p.revents != 0; }));
  }

 private:
  void forget(const std::vector<int>& fds) {
    for (int fd : fds) ::epoll_ctl(set_.set.get(), EPOLL_CTL_DEL, fd, nullptr);
  }

  InboxWaitSet set_;
  std::vector<int> watched_;  // the caller's descriptors in the set
  std::vector<int> now_;
  std::vector<epoll_event> ready_;
};

namespace {

struct Registry {
  std::mutex m;
  std::unordered_map<ThreadId, std::shared_ptr<ThreadRecord>> records;
};

// Leaked: threads may still end (and retire their records) during process exit.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

void retire(const std::shared_ptr<ThreadRecord>& record) {
  {
    std::lock_guard lock(registry().m);
    registry().records.erase(record->id);
  }
  std::deque<SentMessage> abandoned;
  {
    std::lock_guard lock(record->m);
    record->closed = true;
    abandoned.swap(record->sent);
  }
  for (auto& s : abandoned) answer(*s.ticket, std::nullopt);
  if (record->plain) record->plain->close();
  forgetThreadWindows(record->id);
}

struct ThreadExit {
  std::shared_ptr<ThreadRecord> record;
  ~ThreadExit() {
    if (record) retire(record);
  }
};
thread_local ThreadExit gThreadExit;
thread_local PollWithInbox gInboxPoll;

std::shared_ptr<ThreadRecord> registerThread(std::shared_ptr<MessageQueue> queue, PlainQueue* plain) {
  auto record = std::make_shared<ThreadRecord>();
  record->id = currentThreadId();
  record->queue = std::move(queue);
  record->plain = plain;
  {
    std::lock_guard lock(registry().m);
    registry().records[record->id] = record;
  }
  gThreadExit.record = record;
  return record;
}

std::shared_ptr<ThreadRecord> findThread(ThreadId id) {
  std::lock_guard lock(registry().m);
  auto it = registry().records.find(id);
  return it == registry().records.end() ? nullptr : it->second;
}

PlainQueue* ownPlainQueue() {
  return ownThreadRecord()->plain;
}

}  // namespace

std::shared_ptr<ThreadRecord> ownThreadRecord() {
  if (gThreadExit.record) return gThreadExit.record;
  auto queue = std::make_shared<PlainQueue>();
  PlainQueue* plain = queue.get();
  return registerThread(std::move(queue), plain);
}

// Marks a change of the ticket made under its mutex and wakes its waiter.
void ticketChanged(SendTicket& ticket) {
  // Both sides in sequential order: a sleeper not counted yet finds the
  // count moved when it goes to sleep.
  ticket.changes.fetch_add(1);
  if (ticket.sleepers.load() == 0) return;
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&ticket.changes), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
            nullptr, 0);
}

// Waits until the ticket's change count is no longer `seen`, `until` passes
// (max(): no bound) or a signal comes.
void awaitChange(SendTicket& ticket, std::uint32_t seen, std::chrono::steady_clock::time_point until) {
  timespec at{};
  timespec* bound = nullptr;
  if (until != std::chrono::steady_clock::time_point::max()) {
    // steady_clock is CLOCK_MONOTONIC, the clock of FUTEX_WAIT_BITSET.
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
    at.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    at.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    bound = &at;
  }
  ticket.sleepers.fetch_add(1);
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&ticket.changes), FUTEX_WAIT_BITSET_PRIVATE, seen, bound,
            nullptr, FUTEX_BITSET_MATCH_ANY);
  ticket.sleepers.fetch_sub(1);
}

void answer(SendTicket& ticket, std::optional<LResult> result) {
  std::function<void(std::optional<LResult>)> onAnswer;
  {
    std::lock_guard lock(ticket.m);
    if (ticket.done || ticket.abandoned) return;
    ticket.done = result.has_value();
    ticket.abandoned = !result;
    ticket.result = result.value_or(0);
    onAnswer = std::move(ticket.onAnswer);
  }
  ticketChanged(ticket);  // the caller holds the ticket alive
  if (onAnswer) onAnswer(result);
}

bool queueSend(ThreadRecord& target, SentMessage sent) {
  std::shared_ptr<SendTicket> awaiting;
  {
    std::lock_guard lock(target.m);
    if (target.closed) return false;
    target.sent.push_back(std::move(sent));
    awaiting = target.awaiting;
  }
  target.queue->wake();
  if (awaiting) {
    {
      std::lock_guard lock(awaiting->m);
      awaiting->sentArrived = true;
    }
    ticketChanged(*awaiting);
  }
  return true;
}

std::optional<LResult> awaitAnswer(const std::shared_ptr<SendTicket>& ticket, std::uint32_t ms,
                                   const std::function<bool()>& targetAlive) {
  // Real time between liveness checks of the target.
  constexpr auto kLivenessPoll = std::chrono::milliseconds(20);
  // Without a record nobody can send to this thread, so there is nothing to run.
  const std::shared_ptr<ThreadRecord> self = gThreadExit.record;
  std::shared_ptr<SendTicket> outer;
  if (self) {
    std::lock_guard lock(self->m);
    outer = std::exchange(self->awaiting, ticket);
  }
  const auto deadline = deadlineAfter(ms);
  std::optional<LResult> result;
  for (;;) {
    // Two threads sending to each other would otherwise each wait out the bound.
    if (self) processSentMessages();
    std::unique_lock lock(ticket->m);
    auto woken = [&] { return ticket->done || ticket->abandoned || ticket->sentArrived; };
    auto until =
        targetAlive ? std::min(deadline, std::chrono::steady_clock::now() + kLivenessPoll) : deadline;
    // Read under the lock: a change after the look below moves it.
    for (std::uint32_t seen = ticket->changes.load(std::memory_order_acquire);
         !woken() && std::chrono::steady_clock::now() < until;
         seen = ticket->changes.load(std::memory_order_acquire)) {
      lock.unlock();
      awaitChange(*ticket, seen, until);
      lock.lock();
    }
    if (ticket->done) {
      result = ticket->result;
      break;
    }
    if (ticket->abandoned) break;
    if (std::exchange(ticket->sentArrived, false)) continue;
    if (std::chrono::steady_clock::now() >= deadline) break;
    lock.unlock();
    if (targetAlive && !targetAlive()) break;
  }
  if (self) {
    std::lock_guard lock(self->m);
    self->awaiting = std::move(outer);
  }
  return result;
}

std::optional<LResult> sendToThread(ThreadRecord& target, Message message, std::uint32_t ms) {
  auto ticket = std::make_shared<SendTicket>();
  if (!queueSend(target, {std::move(message), ticket})) return std::nullopt;
  return awaitAnswer(ticket, ms);
}

}  // namespace detail

bool installThreadQueue(std::shared_ptr<MessageQueue> queue) {
  if (!queue || detail::gThreadExit.record) return false;
  detail::registerThread(std::move(queue), nullptr);
  return true;
}

void processSentMessages() {
  auto& record = detail::gThreadExit.record;
  if (!record) return;
  for (;;) {
    detail::SentMessage sent;
    {
      std::lock_guard lock(record->m);
      if (record->sent.empty()) return;
      sent = std::move(record->sent.front());
      record->sent.pop_front();
    }
    detail::answer(*sent.ticket, detail::dispatchSent(sent.message));
  }
}

bool getMessage(Message& out, std::stop_token stop) {
  const std::shared_ptr<detail::ThreadRecord> record = detail::ownThreadRecord();
  detail::PlainQueue* queue = record->plain;
  if (!queue) {
    out = {};
    return false;
  }
  for (;;) {
    switch (queue->take(out, PeekMode::Remove)) {
      case detail::PlainQueue::Take::Message:
        return out.message != WM_QUIT;
      case detail::PlainQueue::Take::Woken:
        processSentMessages();
        break;
      case detail::PlainQueue::Take::Empty:
        if (!queue->wait(stop, record->ownsWindows ? detail::windowInbox() : nullptr)) {
          out = {};
          return false;
        }
        break;
    }
  }
}

bool peekMessage(Message& out, PeekMode mode) {
  detail::PlainQueue* queue = detail::ownPlainQueue();
  if (!queue) return false;
  for (;;) {
    switch (queue->take(out, mode)) {
      case detail::PlainQueue::Take::Message:
        return true;
      case detail::PlainQueue::Take::Woken:
        processSentMessages();
        break;
      case detail::PlainQueue::Take::Empty:
        return false;
    }
  }
}

int pollWithWindowInbox(pollfd* fds, nfds_t n, int timeoutMs) {
  const std::shared_ptr<detail::ThreadRecord>& record = detail::gThreadExit.record;
  std::shared_ptr<detail::WindowInbox> inbox;
  if (timeoutMs != 0 && record && record->ownsWindows) inbox = detail::windowInbox();
  if (!inbox || !detail::gInboxPoll.arrange(fds, n, inbox)) return ::poll(fds, n, timeoutMs);
  return detail::gInboxPoll.wait(fds, n, timeoutMs);
}

int messageQueueFd() {
  detail::PlainQueue* queue = detail::ownPlainQueue();
  return queue ? queue->fd() : -1;
}

bool postThreadMessage(ThreadId thread, std::uint32_t message, WParam wParam, LParam lParam,
                       Payload payload) {
  auto record = detail::findThread(thread);
  if (!record) return false;
  return record->queue->post({0, message, wParam, lParam, std::move(payload)});
}

void postQuitMessage(int exitCode) {
  detail::ownThreadRecord()->queue->post({0, WM_QUIT, static_cast<WParam>(exitCode), 0, {}});
}

}  // namespace wf
