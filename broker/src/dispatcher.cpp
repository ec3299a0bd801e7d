#include "dispatcher.h"

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "broker.h"
#include "broker_state.h"
#include "broker_timeouts.h"
#include "local_ports.h"
#include "mail.h"
#include "platform/clock.h"
#include "platform/mailslot.h"
#include "platform/thread.h"
#include "registration.h"
#include "request_dispatch.h"
#include "trace.h"

namespace wf::bce {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStartDispatchers = 4;

// A dispatcher's stop: process end also ends its wait for a reader's room.
thread_local std::stop_token tDispatcherStop;

PrimaryChannel& primary() {
  return Broker::instance().primary;
}

int liveDispatchers(const PrimaryChannel& p) {
  return p.live.load();
}

// An idle dispatcher beyond the pool's need ends itself: not the first,
// only the last of the table, only while more than four spare remain, and
// never the last one free to read. The count drops before the busy ones
// are looked at: one taking a request meanwhile sees the smaller count and
// asks for another reader, which waits for this lock.
bool shouldRetire(PrimaryChannel& p, int index) {
  if (index == 0) return false;
  for (int i = index + 1; i < kMaxDispatchers; ++i)
    if (p.dispatchers[i]) return false;
  if (liveDispatchers(p) <= kStartDispatchers + registeredAppCount()) return false;
  if (p.busy.load() >= --p.live) {
    ++p.live;
    return false;
  }
  p.retired.push_back(std::move(p.dispatchers[index]));
  return true;
}

void startDispatcherLocked(PrimaryChannel& p);

// Starts another dispatcher when every one is busy, so that the mail of the
// others is still read while a worker waits (a printer's whole time-out, or
// room in a slow reader's queue).
void keepAReader(PrimaryChannel& p) {
  std::lock_guard lock(p.lock);
  if (p.mailslot && p.busy.load() >= liveDispatchers(p)) startDispatcherLocked(p);
}

void dispatcherLoop(int index, std::stop_token stop) {
  PrimaryChannel& p = primary();
  tDispatcherStop = stop;
  std::shared_ptr<Mailslot> mailslot;
  {
    std::lock_guard lock(p.lock);
    mailslot = p.mailslot;
  }
  while (!stop.stop_requested() && mailslot) {
    Bytes message;
    MailslotStatus status = MailslotStatus::TimedOut;  // also when the turn did not come in the idle time
    if (std::unique_lock turn(p.readTurn, std::defer_lock);
        turn.try_lock_for(scaled(timeouts::kDispatcherIdle)))
      status = mailslot->read(message, timeouts::kDispatcherIdle, stop);
    if (status == MailslotStatus::Ok) {
      if (auto mail = decodeMail(message)) {
        if (++p.busy >= liveDispatchers(p) && liveDispatchers(p) < kMaxDispatchers) keepAReader(p);
        dispatchRequest(*mail);
        --p.busy;
      } else {
        bceTrace("Dropped a malformed request of %zu bytes\n", message.size());
      }
    } else if (status == MailslotStatus::TimedOut) {
      std::lock_guard lock(p.lock);
      if (shouldRetire(p, index)) return;
    } else if (status == MailslotStatus::Stopped) {
      return;
    }
  }
}

void startDispatcherLocked(PrimaryChannel& p) {
  for (auto& t : p.retired)
    if (t->finished()) t.reset();
  std::erase(p.retired, nullptr);
  for (int i = 0; i < kMaxDispatchers; ++i) {
    if (p.dispatchers[i]) continue;
    p.dispatchers[i] =
        std::make_unique<Thread>("bce-dispatch", [i](std::stop_token st) { dispatcherLoop(i, st); });
    ++p.live;
    return;
  }
}

}  // namespace

bool openPrimaryChannel() {
  PrimaryChannel& p = primary();
  std::lock_guard lock(p.lock);
  if (p.mailslot) return true;
  auto slot = Mailslot::create(kPrimaryMailslot);
  if (!slot) return false;
  p.mailslot = std::make_shared<Mailslot>(std::move(*slot));
  return true;
}

bool servePrimaryChannel() {
  PrimaryChannel& p = primary();
  std::lock_guard lock(p.lock);
  if (!p.mailslot) return false;
  while (liveDispatchers(p) < kStartDispatchers) startDispatcherLocked(p);
  return true;
}

void startDispatcher() {
  PrimaryChannel& p = primary();
  std::lock_guard lock(p.lock);
  if (p.mailslot) startDispatcherLocked(p);
}

void stopPrimaryChannel(void (*servedLast)()) {
  PrimaryChannel& p = primary();
  std::vector<std::unique_ptr<Thread>> threads;
  // Held here to the end: a dispatcher busy meanwhile finds none in the
  // channel and starts no other, which nobody would stop.
  std::shared_ptr<Mailslot> served;
  {
    std::lock_guard lock(p.lock);
    served = std::move(p.mailslot);
    for (auto& t : p.dispatchers)
      if (t) threads.push_back(std::move(t));
    p.live = 0;
    for (auto& t : p.retired) threads.push_back(std::move(t));
    p.retired.clear();
  }
  for (auto& t : threads) t->requestStop();
  for (auto& t : threads)
    if (!t->joinFor(timeouts::kShutdownJoin)) p.abandoned.push_back(std::move(t));
  // The secondaries see the primary gone once its mailslot is: the one that
  // takes its place probes the ports at once, and a port this process still
  // held for a secondary would answer busy until the process had ended.
  closeEveryLocalPort();
  servedLast();
  served.reset();
  std::lock_guard lock(p.lock);
  for (auto& r : p.replies) r.writer.reset();
}

bool openReplyChannel(unsigned appId) {
  if (appId >= BCE_MAX_APPS) return false;
  auto writer = MailslotWriter::open(appMailslotName(appId));
  if (!writer) return false;
  PrimaryChannel& p = primary();
  std::lock_guard lock(p.lock);
  PrimaryChannel::ReplyChannel& channel = p.replies[appId];
  channel.writer = std::make_shared<MailslotWriter>(std::move(*writer));
  channel.fullSince = 0;  // a new reader: what the last one left unread is no more
  channel.dropSaid = false;
  return true;
}

void closeReplyChannel(unsigned appId) {
  if (appId >= BCE_MAX_APPS) return;
  PrimaryChannel& p = primary();
  std::lock_guard lock(p.lock);
  p.replies[appId].writer.reset();
}

namespace {

// The one point where a reply meets a reader that has gone. The channel
// closes (unless the application has registered anew meanwhile), so its
// later replies cost nothing until it registers again.
void replyReaderGone(PrimaryChannel& p, unsigned appId, const std::shared_ptr<MailslotWriter>& writer) {
  {
    std::lock_guard lock(p.lock);
    if (p.replies[appId].writer != writer) return;
    p.replies[appId].writer.reset();
  }
  bceTrace("Replies to application %u dropped: its reader is gone\n", appId);
}

// When the reader's queue was first found without room in this spell: now,
// unless another reply found it so before.
Clock::time_point fullSinceOrNow(PrimaryChannel::ReplyChannel& channel) {
  const Clock::rep now = Clock::now().time_since_epoch().count();
  Clock::rep since = 0;
  if (channel.fullSince.compare_exchange_strong(since, now)) since = now;
  return Clock::time_point(Clock::duration(since));
}

}  // namespace

ReplyOutcome writeReply(unsigned appId, std::uint32_t serial, std::uint32_t code,
                        std::span<const std::uint8_t> data) {
  if (appId >= BCE_MAX_APPS) return ReplyOutcome::NoChannel;
  PrimaryChannel& p = primary();
  PrimaryChannel::ReplyChannel& channel = p.replies[appId];
  std::shared_ptr<MailslotWriter> writer;
  {
    std::lock_guard lock(p.lock);
    writer = channel.writer;
  }
  if (!writer) return ReplyOutcome::NoChannel;
  BCEMAILHEADER header{};
  header.sender = appId;
  header.serial = serial;
  header.code = code;
  header.word = tickCount();
  const Bytes message = encodeMail(header, data);
  MailslotStatus status = writer->writeBy(message.data(), message.size(), Clock::time_point{});
  if (status == MailslotStatus::Full) {
    const Clock::time_point deadline = fullSinceOrNow(channel) + scaled(timeouts::kReplyRoomWait);
    if (Clock::now() < deadline) status = writer->writeBy(message.data(), message.size(), deadline, tDispatcherStop);
  }
  switch (status) {
    case MailslotStatus::Ok:
      if (channel.fullSince.load(std::memory_order_relaxed) != 0) {
        channel.fullSince.store(0);
        channel.dropSaid.store(false);
      }
      return ReplyOutcome::Delivered;
    case MailslotStatus::ReaderGone:
      replyReaderGone(p, appId, writer);
      forgetIfEnded(appId);
      return ReplyOutcome::ReaderGone;
    case MailslotStatus::Full:
      if (!channel.dropSaid.exchange(true))
        bceTrace("Replies to application %u dropped: its queue has had no room for %lu ms\n", appId,
                 static_cast<unsigned long>(timeouts::kReplyRoomWait));
      return ReplyOutcome::ReaderBehind;
    default:
      bceTrace("failed to send msg ID %ld, message = %ld, mailslothandle = %d\n", static_cast<long>(serial),
               static_cast<long>(code), static_cast<int>(appId));
      return ReplyOutcome::Failed;
  }
}

int dispatcherCountForTest() {
  PrimaryChannel& p = primary();
  std::lock_guard lock(p.lock);
  return liveDispatchers(p);
}

}  // namespace wf::bce
