#pragma once
// The primary's side of the request channel: the mailslot every secondary
// writes to, the pool of dispatcher threads that run each request's worker,
// and the reply writer.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "broker/corbce.h"
#include "platform/mailslot.h"
#include "platform/thread.h"
#include "platform/timed_lock.h"

namespace wf::bce {

constexpr int kMaxDispatchers = 16;

// The primary's channel state, owned by the process's Broker.
struct PrimaryChannel {
  struct ReplyChannel {
    std::shared_ptr<MailslotWriter> writer;
    // Since when (steady ticks) the reader's queue has had no room; 0 while
    // the last write went through. Writers wait for room until this plus
    // kReplyRoomWait, then drop their replies at once.
    std::atomic<std::chrono::steady_clock::rep> fullSince{0};
    std::atomic<bool> dropSaid{false};  // the dropping has been traced since
  };

  std::mutex lock;  // the dispatcher table and the reply writers
  std::shared_ptr<Mailslot> mailslot;
  // Dispatchers take turns to read, so one request wakes one of them; the
  // others wait for the turn, not for the mailslot.
  TimedMutex readTurn;
  std::array<std::unique_ptr<Thread>, kMaxDispatchers> dispatchers;
  std::atomic<int> live{0};  // entries of `dispatchers`, changed under `lock`
  std::vector<std::unique_ptr<Thread>> retired;    // ended themselves; joined later
  std::vector<std::unique_ptr<Thread>> abandoned;  // still in a worker at process end; never joined
  std::array<ReplyChannel, BCE_MAX_APPS> replies;
  std::atomic<int> busy{0};  // dispatchers running a request
};

// Creates the primary mailslot (once): writers may write from then on, and
// what they write waits until the channel serves.
bool openPrimaryChannel();
// Starts the first dispatchers on the open mailslot; false when it is not open.
bool servePrimaryChannel();
// Ends the dispatchers and closes every mailslot (process end).
// `servedLast` runs once no request is served any more, before the primary
// mailslot goes and another process can take this one's place.
void stopPrimaryChannel(void (*servedLast)());

// Registration (request 1) and unregistration of application `appId`.
bool openReplyChannel(unsigned appId);
void closeReplyChannel(unsigned appId);

enum class ReplyOutcome {
  Delivered,
  NoChannel,     // the application has no reply channel: not registered, or its reader went
  ReaderGone,    // its reader has gone: the channel is closed, this reply and later ones dropped
  ReaderBehind,  // its queue had no room within the bound: dropped
  Failed,        // dropped: any other failure, or the channel stops
};

// Sends one reply (final or item) to `appId`: at once while the reader's
// queue has room, else after waiting for room within a bound shared by every
// reply to that application; meanwhile another dispatcher reads the others' mail.
ReplyOutcome writeReply(unsigned appId, std::uint32_t serial, std::uint32_t code,
                        std::span<const std::uint8_t> data);

// Starts one more dispatcher unless the table is full.
void startDispatcher();

int dispatcherCountForTest();

}  // namespace wf::bce
