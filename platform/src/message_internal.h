#pragma once
// Shared between the per-thread queues and the window table.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/message_queue.h"
#include "platform/unique_fd.h"

namespace wf::detail {

class PlainQueue;

// The answer slot of a synchronous message. The sending thread waits on it,
// and is also woken there when a send for its own thread comes in.
struct SendTicket {
  std::mutex m;
  // Moves (and wakes the waiter) after each change below. A futex word, not
  // a condition variable: a condition variable's waiter takes the mutex back
  // marked contended, which cost a further system call at every answer.
  std::atomic<std::uint32_t> changes{0};
  std::atomic<std::uint32_t> sleepers{0};  // only woken when someone sleeps on it
  bool done = false;
  bool abandoned = false;
  bool sentArrived = false;
  LResult result = 0;
  // For a sender in another process: carries the answer (empty: none) back.
  std::function<void(std::optional<LResult>)> onAnswer;
};

// Gives the ticket its answer (empty: the message will not be handled). Only
// the first answer counts.
void answer(SendTicket& ticket, std::optional<LResult> result);

struct SentMessage {
  Message message;
  std::shared_ptr<SendTicket> ticket;
};

struct ThreadRecord {
  ThreadId id = 0;
  std::shared_ptr<MessageQueue> queue;
  PlainQueue* plain = nullptr;  // set when `queue` is the platform's own
  std::mutex m;
  std::deque<SentMessage> sent;
  bool closed = false;
  // The answer the owner thread is blocked on, so a send to it wakes it there.
  std::shared_ptr<SendTicket> awaiting;
  // Owner thread only: it has made a window, so it reads the window inbox itself.
  bool ownsWindows = false;
};

constexpr std::size_t kInboxBatch = 8;

// The socket other processes' window messages reach this process on. A thread
// that owns windows waits on it beside its own queue (epoll, EPOLLEXCLUSIVE),
// so a message from another process wakes that thread alone; the receiver
// thread is registered behind such threads and wakes only when none waits.
struct WindowInbox {
  UniqueFd sock;
  std::uint32_t slot = 0;
  UniqueFd receiverWait;  // the receiver thread's epoll set
  std::mutex arranging;
  std::mutex reading;                // one reader at a time keeps the arrival order
  std::vector<std::uint8_t> buffer;  // kInboxBatch datagrams of the largest size

  // Reads and routes every datagram waiting, without blocking on the socket.
  void read();
  void route(const std::uint8_t* p, std::size_t n);
  // Once another thread waits on the socket: the receiver goes behind it.
  void putReceiverLast();
};

// This process's inbox; null before it has a window slot.
std::shared_ptr<WindowInbox> windowInbox();

// An epoll set in which one thread waits on the inbox, as an exclusive
// waiter, beside descriptors of its own.
struct InboxWaitSet {
  UniqueFd set;
  std::shared_ptr<WindowInbox> joined;

  // Puts `inbox` in the set (made on first use) in place of an earlier one.
  bool join(const std::shared_ptr<WindowInbox>& inbox);
  // Waits on `fd` for `events` too (again after it was closed and reopened).
  bool watch(int fd, std::uint32_t events);
};

// The calling thread's record, created with a plain queue on first use.
std::shared_ptr<ThreadRecord> ownThreadRecord();

// Queues `sent` for the owner of `target`. False when that thread has ended.
bool queueSend(ThreadRecord& target, SentMessage sent);

// Waits up to `ms` system milliseconds for the ticket's answer, running the
// sends that come in for the calling thread meanwhile. `targetAlive`, when
// given, is asked now and then; the wait ends once it says no.
std::optional<LResult> awaitAnswer(const std::shared_ptr<SendTicket>& ticket, std::uint32_t ms,
                                   const std::function<bool()>& targetAlive = {});

// Queues `message` for the owner of `target` and waits for its answer.
std::optional<LResult> sendToThread(ThreadRecord& target, Message message, std::uint32_t ms);

// Runs a sent message: unlike a post, its lParam is never the receiver's.
LResult dispatchSent(Message& message);

// A thread ends: its windows go without running their procedures.
void forgetThreadWindows(ThreadId thread);

}  // namespace wf::detail
