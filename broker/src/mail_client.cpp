#include "mail_client.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "broker.h"
#include "broker/closing.h"
#include "broker/corbce.h"
#include "broker_state.h"
#include "broker_timeouts.h"
#include "mail_protocol.h"
#include "platform/clock.h"
#include "platform/mailslot.h"
#include "platform/window_messages.h"
#include "trace.h"

namespace wf::bce {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kOutstandingLimit = 80;
// How long one read of the own mailslot blocks before its reader looks at
// its deadline and the held replies again (real time).
constexpr auto kReadSlice = std::chrono::milliseconds(20);
// Garbage with ever new serials, or a flood of items, cannot grow the held
// replies without bound.
constexpr std::size_t kMaxHeld = 4096;
// Replies a reader takes from the mailslot in one turn before it files them:
// enough to drain what 16 callers have asked for, few enough that the
// deadlines are looked at soon.
constexpr std::size_t kDrainBatch = 64;

// Wakes one caller without the client's lock. Each wait names its turn, so
// a wake-up meant for an earlier wait of the same call cannot end a later one.
class TurnSignal {
 public:
  void signal(std::uint64_t turn) {
    {
      std::lock_guard lock(lock_);
      signalled_ = std::max(signalled_, turn);
    }
    woken_.notify_one();
  }
  // False when `deadline` came first.
  bool waitUntil(std::uint64_t turn, Clock::time_point deadline) {
    std::unique_lock lock(lock_);
    return woken_.wait_until(lock, deadline, [&] { return signalled_ >= turn; });
  }

 private:
  std::mutex lock_;
  std::condition_variable woken_;
  std::uint64_t signalled_ = 0;
};

}  // namespace

struct MailClient::Call {
  explicit Call(const RequestKind& k) : kind(k) {}
  const RequestKind& kind;
  // Under the client's lock.
  std::deque<Held> filed;  // replies read while the caller was not waiting, oldest first
  bool waiting = false;    // asleep on `woken` for `turn`; whoever clears it signals
  bool reading = false;    // holds the reading role
  std::uint64_t turn = 0;
  // Set by whoever ends a wait, before the signal: the caller takes it once
  // signalled, without the client's lock, as nobody else touches it then.
  std::optional<Mail> handed;
  TurnSignal woken;
};

namespace {

using Call = MailClient::Call;

// Callers to signal once the client's lock is released.
struct Wake {
  std::shared_ptr<Call> call;
  std::uint64_t turn;
};
using Wakes = std::vector<Wake>;

MailClient& client() {
  return Broker::instance().mail;
}

void changeOutstanding(int delta) {
  std::atomic<int>& n = client().outstanding;
  int now = n.load();
  while (!n.compare_exchange_weak(now, std::max(0, now + delta))) {
  }
}

int outstanding() {
  return client().outstanding.load();
}

std::uint32_t nextSerial(MailClient& c) {
  const std::uint32_t serial = c.serial.fetch_add(1) + 1;
  return serial != 0 ? serial : c.serial.fetch_add(1) + 1;
}

std::uint32_t systemMsFor(std::chrono::milliseconds real) {
  const double ms = static_cast<double>(real.count()) / timeScale();
  return ms < 1 ? 1 : static_cast<std::uint32_t>(ms);
}

// Ends the current wait of `call`. Under the client's lock.
void endWait(const std::shared_ptr<Call>& call, Wakes& wakes) {
  call->waiting = false;
  wakes.push_back({call, call->turn});
}

void signalAll(Wakes& wakes) {
  for (Wake& w : wakes) w.call->woken.signal(w.turn);
  wakes.clear();
}

void wakeEveryWaiter(MailClient& c, Wakes& wakes) {
  for (auto& [serial, call] : c.calls)
    if (call->waiting) endWait(call, wakes);
}

// Marks the primary gone and wakes every waiter, which then answers 1.
void latchPrimaryGone(MailClient& c, Wakes& wakes) {
  c.primaryGone = true;
  wakeEveryWaiter(c, wakes);
}

// When a wait for a reply ends: its own time, or while the application
// closes, the closing bound after the later of the closing and the call.
Clock::time_point waitEnd(const MailClient& c, Clock::time_point own, Clock::time_point entered) {
  if (!c.closingSince) return own;
  return std::min(own, std::max(entered, *c.closingSince) + scaled(timeouts::kClosingReplyWait));
}

}  // namespace

bool openMailClient(std::optional<Mailslot>& replies) {
  if (!replies) return false;
  auto writer = MailslotWriter::open(kPrimaryMailslot);
  if (!writer) return false;
  MailClient& c = client();
  std::lock_guard lock(c.lock);
  c.replies = std::make_shared<Mailslot>(std::move(*replies));
  replies.reset();
  c.primary = std::make_shared<MailslotWriter>(std::move(*writer));
  c.primaryGone = false;
  return true;
}

void closeMailClient() {
  MailClient& c = client();
  // Joined outside the lock: the watcher takes it to latch.
  std::jthread watcher = std::move(c.watcher);
  watcher = {};
  std::lock_guard lock(c.lock);
  c.replies.reset();
  c.primary.reset();
  for (const auto& [serial, queue] : c.unclaimed) c.heldCount -= queue.size();
  c.unclaimed.clear();
}

void watchPrimary(std::uint32_t window) {
  MailClient& c = client();
  const std::uint32_t ours = registrationWindow(0).load();
  c.watcher = std::jthread([&c, window, ours](std::stop_token stop) {
    while (sleepFor(timeouts::kPrimaryWatchPoll, stop)) {
      // 0 while our primary registers itself again.
      const std::uint32_t now = registrationWindow(0).load();
      if (mailslotHasReader(kPrimaryMailslot) && (now == ours || now == 0)) continue;
      Wakes wakes;
      {
        std::lock_guard lock(c.lock);
        latchPrimaryGone(c, wakes);
      }
      signalAll(wakes);
      bceTrace("The primary has gone\n");
      postMessage(window, WM_BCE_PRIMARY_GONE, 0, 0);
      return;
    }
  });
}

bool primaryLost() {
  MailClient& c = client();
  std::lock_guard lock(c.lock);
  return c.primaryGone;
}

bool applicationIsClosing() {
  MailClient& c = client();
  std::lock_guard lock(c.lock);
  return c.closingSince.has_value();
}

void closingEnds() {
  MailClient& c = client();
  std::lock_guard lock(c.lock);
  c.closingSince.reset();
  c.closingStop = std::stop_source();
  c.unanswered = false;
}

void applicationClosing() {
  MailClient& c = client();
  Wakes wakes;
  {
    std::lock_guard lock(c.lock);
    if (c.closingSince) return;
    c.closingSince = Clock::now();
    c.closingStop.request_stop();
    // Each looks at its end again.
    wakeEveryWaiter(c, wakes);
  }
  signalAll(wakes);
}

namespace {

// One write of `message`. While the application closes a full queue is
// given up at once, unless the request `waitsForRoom`: then it is waited on
// until the closing bound of a request made at `entered`.
MailslotStatus writeOnce(MailslotWriter& primary, const Bytes& message, std::stop_token closing,
                         bool waitsForRoom, Clock::time_point entered) {
  const MailslotStatus status = primary.write(message.data(), message.size(), closing);
  if (status != MailslotStatus::Stopped || !waitsForRoom) return status;
  Clock::time_point until;
  {
    MailClient& c = client();
    std::lock_guard lock(c.lock);
    until = waitEnd(c, deadlineAfter(kMailslotWriteWait), entered);
  }
  return primary.writeBy(message.data(), message.size(), until);
}

// Writes the request; a `call` is listed under its serial first, so no reply
// can come before it is. The serial, 0 when nothing was sent.
std::uint32_t send(std::uint32_t code, std::span<const std::uint8_t> data, const std::shared_ptr<Call>& call,
                   bool waitsForRoom = false) {
  MailClient& c = client();
  const auto entered = Clock::now();
  const auto giveUp = deadlineAfter(timeouts::kOutstandingGiveUp);
  while (outstanding() > kOutstandingLimit && Clock::now() < giveUp) sleepFor(timeouts::kOutstandingPoll);
  if (int n = outstanding(); n > kOutstandingLimit) {
    bceTrace("Outstanding mail count too high (%d), abandoning SendMsg()\n", n);
    return 0;
  }
  if (call) changeOutstanding(+1);

  BCEMAILHEADER header{};
  header.sender = static_cast<std::uint16_t>(ownAppId());
  header.code = code;
  header.serial = nextSerial(c);
  const std::uint32_t serial = header.serial;
  std::shared_ptr<MailslotWriter> primary;
  std::stop_token closing;
  {
    std::lock_guard lock(c.lock);
    primary = c.primary;
    closing = c.closingStop.get_token();
    if (call) c.calls.insert_or_assign(serial, call);
  }
  // The write itself needs no lock, and a writer waiting for room must not
  // hold up the others.
  const Bytes message = encodeMail(header, data);
  bool written = false;
  for (int attempt = 1; primary && attempt <= timeouts::kMailWriteAttempts; ++attempt) {
    const MailslotStatus status = writeOnce(*primary, message, closing, waitsForRoom, entered);
    if (status == MailslotStatus::Ok) {
      written = true;
      break;
    }
    // The primary is gone, or the application closes while the primary's
    // queue is full (a stopped primary reads nothing): retries would only wait.
    if (status == MailslotStatus::ReaderGone || status == MailslotStatus::Stopped) break;
    if (attempt < timeouts::kMailWriteAttempts) {
      bceTrace("Write failed for %ld, retrying (%d more)...\n", static_cast<long>(serial),
               timeouts::kMailWriteAttempts - attempt);
      if (!sleepFor(timeouts::kMailWriteRetry, closing)) break;
    }
  }
  if (written) return serial;
  if (call) {
    {
      std::lock_guard lock(c.lock);
      c.calls.erase(serial);
    }
    changeOutstanding(-1);
  }
  bceTrace("######## MAIL WRITE FAILED for %ld !!!!  \n", static_cast<long>(serial));
  return 0;
}

// Whether `reply` answers a request of `kind`: a reply under a code that no
// reply to its request has is not one.
bool answers(const RequestKind& kind, const BCEMAILHEADER& reply) {
  return reply.code == kind.finalReply || (kind.itemReply && reply.code == kind.itemReply);
}

void hold(MailClient& c, std::deque<MailClient::Held>& queue, Mail mail) {
  queue.push_back(MailClient::Held{std::move(mail), Clock::now()});
  ++c.heldCount;
}

// Whether one more reply may be held; a reply dropped is traced.
bool roomToHold(const MailClient& c, const BCEMAILHEADER& h) {
  if (c.heldCount < kMaxHeld) return true;
  bceTrace("Dropped reply 0x%lx for serial %ld: too many replies held\n", static_cast<unsigned long>(h.code),
           static_cast<long>(h.serial));
  return false;
}

// The oldest reply for `call`, if any. Under the client's lock.
std::optional<Mail> takeOwn(MailClient& c, Call& call) {
  if (call.handed) {
    std::optional<Mail> mail = std::move(call.handed);
    call.handed.reset();
    return mail;
  }
  if (call.filed.empty()) return std::nullopt;
  Mail mail = std::move(call.filed.front().mail);
  call.filed.pop_front();
  --c.heldCount;
  return mail;
}

// Replies nobody came for within their purge time are dropped.
void purgeStale(MailClient& c, std::uint32_t looker) {
  const auto now = Clock::now();
  for (auto it = c.unclaimed.begin(); it != c.unclaimed.end();) {
    auto& queue = it->second;
    while (!queue.empty() &&
           now - queue.front().since > scaled(purgeTimeOf(queue.front().mail.header.code))) {
      const BCEMAILHEADER& h = queue.front().mail.header;
      bceTrace("Message ID 0x%lx is Purging MsgID 0x%lx (0x%lx) Unique ID is %ld\n",
               static_cast<unsigned long>(looker), static_cast<unsigned long>(h.serial),
               static_cast<unsigned long>(h.code), static_cast<long>(h.word));
      queue.pop_front();
      --c.heldCount;
    }
    it = queue.empty() ? c.unclaimed.erase(it) : std::next(it);
  }
}

struct TakenReply {
  std::size_t bytes;
  std::optional<Mail> mail;  // empty when malformed
};

// Reads what the reply mailslot has for one reading turn: the first reply
// waited for up to the read slice, then every one already queued behind it.
// The status of the first read.
MailslotStatus drainReplies(const std::shared_ptr<Mailslot>& replies, std::vector<TakenReply>& taken) {
  Bytes message;
  const MailslotStatus status =
      replies ? replies->read(message, systemMsFor(kReadSlice)) : MailslotStatus::Failed;
  if (!replies) sleepFor(systemMsFor(kReadSlice));
  if (status != MailslotStatus::Ok) return status;
  do {
    taken.push_back({message.size(), decodeMail(message)});
  } while (taken.size() < kDrainBatch && replies->read(message, 0) == MailslotStatus::Ok);
  return status;
}

// Files what a reading turn took, in the order read: a reply to a call whose
// caller waits is handed to it and that caller alone woken; one to a call
// busy elsewhere is filed under it; one to no call is held unclaimed. Under
// the client's lock.
void fileReplies(MailClient& c, std::vector<TakenReply>& taken, Wakes& wakes) {
  for (TakenReply& reply : taken) {
    const auto listed = reply.mail ? c.calls.find(reply.mail->header.serial) : c.calls.end();
    if (!reply.mail || (listed != c.calls.end() && !answers(listed->second->kind, reply.mail->header))) {
      bceTrace("Dropped a malformed reply of %zu bytes\n", reply.bytes);
      continue;
    }
    const BCEMAILHEADER h = reply.mail->header;
    if (listed == c.calls.end()) {
      if (roomToHold(c, h)) hold(c, c.unclaimed[h.serial], std::move(*reply.mail));
      continue;
    }
    Call& call = *listed->second;
    if (!call.waiting) {
      if (roomToHold(c, h)) hold(c, call.filed, std::move(*reply.mail));
      continue;
    }
    const bool final = h.code == call.kind.finalReply;
    call.handed = std::move(reply.mail);
    endWait(listed->second, wakes);
    // Its caller returns without the lock: a final reply ends the call here.
    if (final) c.calls.erase(listed);
  }
}

// One reading turn of the caller that holds the role: the lock is released
// while it reads. Wakes collected earlier are signalled then.
void readTurn(MailClient& c, std::uint32_t serial, std::unique_lock<std::mutex>& lock, Wakes& wakes) {
  purgeStale(c, serial);
  const std::shared_ptr<Mailslot> replies = c.replies;
  lock.unlock();
  signalAll(wakes);
  std::vector<TakenReply> taken;
  const MailslotStatus status = drainReplies(replies, taken);
  // A quiet mailslot: the answer may never come because the primary has gone.
  const bool gone = status == MailslotStatus::TimedOut && !mailslotHasReader(kPrimaryMailslot);
  lock.lock();
  if (gone) latchPrimaryGone(c, wakes);
  fileReplies(c, taken, wakes);
}

// Gives the reading role to a caller still waiting, so the mailslot is
// never left unread while someone waits: the one listed last, whose reply is
// likely the last to come, so that it files the others' before it leaves
// and the role changes hands seldom.
void handOnReading(MailClient& c, Call& call, Wakes& wakes) {
  if (!call.reading) return;
  call.reading = false;
  c.reading = false;
  for (auto it = c.calls.rbegin(); it != c.calls.rend(); ++it) {
    if (!it->second->waiting) continue;
    it->second->reading = true;
    c.reading = true;
    endWait(it->second, wakes);
    return;
  }
}

// Takes `serial` off the list; what is still filed under it is held
// unclaimed, to be purged.
void unlist(MailClient& c, std::uint32_t serial) {
  const auto listed = c.calls.find(serial);
  if (listed == c.calls.end()) return;
  std::deque<MailClient::Held>& rest = listed->second->filed;
  if (!rest.empty()) {
    std::deque<MailClient::Held>& queue = c.unclaimed[serial];
    std::move(rest.begin(), rest.end(), std::back_inserter(queue));
  }
  c.calls.erase(listed);
}

// The next reply to the listed `call` with `serial`, or empty after `ms`
// system milliseconds (less while the application closes). With `counted`
// the request stops being outstanding, whatever the outcome. A final reply,
// or none, takes the call off the list.
std::optional<Mail> awaitReply(const std::shared_ptr<Call>& listed, std::uint32_t serial, std::uint32_t ms,
                               bool counted) {
  MailClient& c = client();
  Call& call = *listed;
  const auto own = deadlineAfter(ms);
  const auto entered = Clock::now();
  std::optional<Mail> result;
  Wakes wakes;
  std::unique_lock lock(c.lock);
  for (;;) {
    if ((result = takeOwn(c, call))) break;
    if (c.primaryGone) {
      bceTrace("Primary gone while looking for message 0x%lx\n", static_cast<unsigned long>(serial));
      break;
    }
    if (c.unanswered) {
      bceTrace("Primary not answering at closing, message 0x%lx given up\n", static_cast<unsigned long>(serial));
      break;
    }
    const auto deadline = waitEnd(c, own, entered);
    if (Clock::now() >= deadline) {
      bceTrace("Timeout of %ld reached after %ld ms looking for message 0x%lx\n", static_cast<long>(ms),
               static_cast<long>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - entered).count()),
               static_cast<unsigned long>(serial));
      // While closing, one wait that ran out is enough: none waits again.
      if (c.closingSince) {
        c.unanswered = true;
        wakeEveryWaiter(c, wakes);
      }
      break;
    }
    if (!c.reading) c.reading = call.reading = true;
    if (call.reading) {
      readTurn(c, serial, lock, wakes);
      continue;
    }
    const std::uint64_t turn = ++call.turn;
    call.waiting = true;
    lock.unlock();
    signalAll(wakes);
    if (call.woken.waitUntil(turn, deadline) && call.handed) {
      result = std::move(call.handed);
      call.handed.reset();
      if (counted) changeOutstanding(-1);
      return result;
    }
    lock.lock();
    call.waiting = false;  // timed out, unless the one who woke it has cleared it
  }
  handOnReading(c, call, wakes);
  if (!result || result->header.code == call.kind.finalReply) unlist(c, serial);
  lock.unlock();
  signalAll(wakes);
  if (counted) changeOutstanding(-1);
  return result;
}

}  // namespace

std::uint32_t sendMail(std::uint32_t code, std::span<const std::uint8_t> data) {
  return send(code, data, nullptr);
}

std::uint32_t sendMailWaitingForRoom(std::uint32_t code, std::span<const std::uint8_t> data) {
  return send(code, data, nullptr, true);
}

std::optional<Mail> requestReply(std::uint32_t code, std::span<const std::uint8_t> data) {
  const RequestKind& kind = *requestKind(code);
  const auto call = std::make_shared<Call>(kind);
  const std::uint32_t serial = send(code, data, call);
  if (serial == 0) return std::nullopt;
  return awaitReply(call, serial, kind.firstWait, true);
}

std::optional<Mail> requestStream(std::uint32_t code, std::span<const std::uint8_t> data,
                                  const std::function<void(const Mail&)>& onItem) {
  const RequestKind& kind = *requestKind(code);
  const auto call = std::make_shared<Call>(kind);
  const std::uint32_t serial = send(code, data, call);
  if (serial == 0) return std::nullopt;
  auto mail = awaitReply(call, serial, kind.firstWait, true);
  while (mail && mail->header.code == kind.itemReply) {
    onItem(*mail);
    mail = awaitReply(call, serial, kind.nextWait, false);
  }
  return mail;
}

int outstandingMailForTest() {
  return outstanding();
}

std::size_t heldRepliesForTest() {
  MailClient& c = client();
  std::lock_guard lock(c.lock);
  return c.heldCount;
}

int waitingCallsForTest() {
  MailClient& c = client();
  std::lock_guard lock(c.lock);
  return static_cast<int>(std::count_if(c.calls.begin(), c.calls.end(),
                                        [](const auto& listed) { return listed.second->waiting; }));
}

std::uint32_t lastSerialForTest() {
  return client().serial.load();
}

}  // namespace wf::bce
