#pragma once
// A secondary's side of the request channel: requests go to the primary's
// mailslot, replies come back on the application's own mailslot. A request
// that awaits replies is listed under its serial until its final reply is
// taken. One waiting caller at a time reads the mailslot: it takes every
// reply queued there, hands each to the caller it belongs to and wakes that
// caller alone. A reply for no listed request is held until its purge time.
// Waits and purge times are the protocol's; an application that closes
// waits less (broker/closing.h).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>

#include "mail.h"
#include "platform/mailslot.h"

namespace wf::bce {

// The client's state, owned by the process's Broker.
struct MailClient {
  struct Held {
    Mail mail;
    std::chrono::steady_clock::time_point since;
  };
  struct Call;  // one request awaiting replies

  // Guards everything below up to the serial. A call takes no other lock
  // while it holds this one (only a trace line does), and callers are woken
  // after it is released.
  std::mutex lock;
  std::shared_ptr<Mailslot> replies;
  std::shared_ptr<MailslotWriter> primary;
  std::map<std::uint32_t, std::shared_ptr<Call>> calls;  // by serial, from before its write
  std::map<std::uint32_t, std::deque<Held>> unclaimed;   // late or foreign replies, until purged
  std::size_t heldCount = 0;                             // unclaimed and filed for calls
  bool reading = false;                                  // a call holds the reading role
  bool primaryGone = false;                              // sticky until the client opens to a primary again
  // Since the application began closing (applicationClosing), until its
  // registration ends; its stop ends the writes waiting for room in the
  // primary's queue; then whether a wait ran out, which ends every wait.
  std::optional<std::chrono::steady_clock::time_point> closingSince;
  std::stop_source closingStop;
  bool unanswered = false;

  std::atomic<std::uint32_t> serial{0};
  std::atomic<int> outstanding{0};

  // While registered: watches the primary's mailslot reader, so a loss is
  // noticed also when no call is under way.
  std::jthread watcher;
};

// Takes the application's reply mailslot (created with its slot's claim)
// and opens the primary's; `replies` stays with the caller when it fails.
bool openMailClient(std::optional<Mailslot>& replies);
void closeMailClient();

// Until closeMailClient: once the primary's mailslot has lost its reader,
// or another process has taken the primary's place in slot 0 (quicker than
// a look would see the mailslot without one), the loss is latched (every waiting and later call answers 1) and
// WM_BCE_PRIMARY_GONE is posted to `window`.
void watchPrimary(std::uint32_t window);
// The primary this client talked to has gone: a registration may take over.
bool primaryLost();
// applicationClosing was called and the registration has not ended since.
bool applicationIsClosing();
// The application's registration has ended: so has its closing.
void closingEnds();

// Sends a request nothing awaits; its serial, 0 when nothing was sent.
std::uint32_t sendMail(std::uint32_t code, std::span<const std::uint8_t> data);
// The same, but while the application closes a full queue of the primary is
// waited on within the closing bound, not given up at once: for the one
// request the primary must have (the unregistration).
std::uint32_t sendMailWaitingForRoom(std::uint32_t code, std::span<const std::uint8_t> data);

// Request and final reply, waited for as long as the protocol says; empty
// when not sent or not answered in time. The request counts as outstanding
// until its first reply is taken or given up.
std::optional<Mail> requestReply(std::uint32_t code, std::span<const std::uint8_t> data);

// A request answered by items before its final reply. Each item goes to
// `onItem` as it arrives.
std::optional<Mail> requestStream(std::uint32_t code, std::span<const std::uint8_t> data,
                                  const std::function<void(const Mail&)>& onItem);

int outstandingMailForTest();
std::size_t heldRepliesForTest();
// Calls asleep until their reply comes while another call reads.
int waitingCallsForTest();
// The serial of the request written last.
std::uint32_t lastSerialForTest();

}  // namespace wf::bce
