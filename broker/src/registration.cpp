#include "registration.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "broker.h"
#include "broker_state.h"
#include "broker_timeouts.h"
#include "dispatcher.h"
#include "local_ports.h"
#include "mail_client.h"
#include "mail.h"
#include "mail_protocol.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/mailslot.h"
#include "platform/module.h"
#include "printer_list.h"
#include "trace.h"
#include "transports.h"
#include "workers.h"

namespace wf::bce {

namespace {

constexpr auto kPrimaryRegistrationPoll = std::chrono::milliseconds(10);  // real time
constexpr int kRegistrationAttempts = 3;
// How long a registration lets the primary free a slot whose program holds
// no lock before taking it (real time): see takeSlot.
constexpr auto kUnheldSlotGrace = std::chrono::milliseconds(250);

std::atomic<void (*)()> takeOverPause{nullptr};

void createNamedObjects(BrokerState& s) {
  if (!s.namedObjects.empty()) return;  // a takeover that lost a race made them
  auto keep = [&](SyncHandle h) { s.namedObjects.push_back(h); };
  keep(createMutex("bce_MutGlobalIn", false));
  keep(createMutex("bce_MutPrintersAccess", false));
  for (int n = 1; n <= 9; ++n) {
    const std::string d = std::to_string(n);
    keep(createSemaphore("bce_SemPort" + d, 1, 1));
    keep(createSemaphore("bce_SemResponsePort" + d, 0, 1));
    keep(createSemaphore("bce_SemResponseClearPort" + d, 1, 1));
  }
  for (int n = 1; n <= 6; ++n) keep(createSemaphore("bce_SemNetPort" + std::to_string(n), 1, 1));
}

// A claim of slot `id`. A secondary's comes with its reply mailslot,
// created before the slot is taken and held until the slot is free again:
// that mailslot's liveness lock tells the primary the program lives.
struct SlotClaim {
  int id = -1;
  std::optional<Mailslot> replies;
};

// Under slot `id`'s liveness lock, so no other registration competes. A
// window there whose program holds no lock is an ended program's, or one
// whose unregistration the primary has not run yet: given a while to run, it
// cannot end this registration when it comes after it.
bool takeSlot(unsigned id, std::uint32_t window) {
  auto word = registrationWindow(id);
  std::uint32_t seen = word.load();
  const auto giveUp = std::chrono::steady_clock::now() + kUnheldSlotGrace;
  while (seen != 0 && seen != window && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(kPrimaryRegistrationPoll);
    seen = word.load();
  }
  return seen == window || word.compare_exchange_strong(seen, window);
}

// Takes the first slot that is free or already ours, else one whose program
// ended without unregistering. A secondary never takes slot 0: it belongs
// to the primary's own application.
SlotClaim claimSlot(std::uint32_t window, bool primary) {
  if (primary) {
    std::uint32_t current = 0;
    if (registrationWindow(0).compare_exchange_strong(current, window) || current == window) return {0, {}};
  }
  for (const bool unheldToo : {false, true}) {
    for (unsigned i = 1; i < BCE_MAX_APPS; ++i) {
      const std::uint32_t seen = registrationWindow(i).load();
      if (!unheldToo && seen != 0 && seen != window) continue;
      // The lock before the slot: a program is never seen in a slot without it.
      auto replies = Mailslot::create(appMailslotName(i));
      if (replies && takeSlot(i, window)) return {static_cast<int>(i), std::move(replies)};
    }
  }
  return {};
}

void freeSlot(unsigned id, std::uint32_t window) {
  registrationWindow(id).compare_exchange_strong(window, 0);
}

// A primary whose window still shows in slot 0 without a reader of its
// mailslot was killed, or is ending: it opened the mailslot first.
bool primaryEndedSeen() {
  const std::uint32_t window = registrationWindow(0).load();
  return window == kPrimaryLeft || (window != 0 && !mailslotHasReader(kPrimaryMailslot));
}

// A process that saw its primary go, or finds it ended, takes its place,
// unless another did first: the primary mailslot's liveness lock lets one
// process create it. Slot 0 may still name a primary that was killed; it
// becomes ours. The printers keep the handles the others hold: the winner
// reads them before its channel serves, as the first request may list
// printers; a loser reads nothing the winner is writing. The channel serves
// only once the window shows in slot 0 (announce): a secondary answered
// sooner would take the window it found there for its primary's, and ours
// for a loss.

bool takeOver(BrokerState& s, std::uint32_t window) {
  if (s.isPrimary || !(primaryLost() || primaryEndedSeen())) return false;
  createNamedObjects(s);
  if (!takeOverHandles(openPrimaryChannel)) return false;
  s.isPrimary = true;
  if (auto pause = takeOverPause.load()) pause();
  registrationWindow(0).store(window);
  bceTrace("Taking over as the primary\n");
  // Programs that ended while no primary served them left their slots.
  forgetEndedPrograms();
  return true;
}

enum class PrimarySeen { registered, ended, absent };

// A process started together with the primary's may ask before the primary
// has registered its own window: it waits a while for it, holding its slot,
// rather than being refused for coming a moment early. The wait is real
// time: a scaled clock makes no process start faster.
PrimarySeen awaitPrimary(std::chrono::steady_clock::time_point giveUp) {
  for (bool told = false;; told = true) {
    if (primaryEndedSeen()) return PrimarySeen::ended;
    if (registrationWindow(0).load() != 0) return PrimarySeen::registered;
    if (!told) bceTrace("Waiting for the primary to register\n");
    if (std::chrono::steady_clock::now() >= giveUp) {
      bceTrace("No primary registered within %lu ms\n",
               static_cast<unsigned long>(timeouts::kPrimaryRegistrationWait));
      return PrimarySeen::absent;
    }
    std::this_thread::sleep_for(kPrimaryRegistrationPoll);
  }
}

// This process's slot once a primary is there to answer it (0 when it
// became the primary); no id when it is refused.
SlotClaim slotWithPrimary(BrokerState& s, std::uint32_t window, std::chrono::steady_clock::time_point giveUp) {
  for (;;) {
    const bool tookOver = takeOver(s, window);
    // The primary's mailslot takes writers before its window shows in slot 0:
    // a process that sees the window may ask at once.
    if (!tookOver && s.isPrimary && !openPrimaryChannel()) return {};
    SlotClaim claim = tookOver ? SlotClaim{0, {}} : claimSlot(window, s.isPrimary);
    if (claim.id < 0) bceTrace("No application slot is free\n");
    if (claim.id <= 0) return claim;
    // Without a registered primary nobody would ever answer this process;
    // one that ended while it waited is taken over, by it or another.
    const PrimarySeen seen = awaitPrimary(giveUp);
    if (seen == PrimarySeen::registered) return claim;
    freeSlot(static_cast<unsigned>(claim.id), window);
    if (seen == PrimarySeen::absent || std::chrono::steady_clock::now() >= giveUp) return {};
    std::this_thread::sleep_for(kPrimaryRegistrationPoll);
  }
}

// The primary's channel serves once its window shows; a secondary asks the
// primary to register it.
bool announce(SlotClaim& claim, std::uint32_t window) {
  if (claim.id == 0) return servePrimaryChannel();
  if (!openMailClient(claim.replies)) return false;
  const auto id = static_cast<std::uint16_t>(claim.id);
  auto reply = requestReply(BCE_REQ_REGISTER, asBytes(packRequest(BCEREQ_APPID{id})));
  if (!reply || reply->header.code != (BCE_REPLY_FINAL | BCE_REQ_REGISTER)) return false;
  watchPrimary(window);
  return true;
}

void forgetRegistration(BrokerState& s) {
  s.own.store({});
}

}  // namespace

bool attachBroker() {
  BrokerState& s = state();
  std::string error;
  s.appTable = SharedMemory::open("bcemem_apphandles", kAppTableWords * sizeof(std::uint32_t), &error,
                                  &kAppTableLayout);
  if (!s.appTable) {
    setAttachRefusal(error);
    return false;
  }
  s.appTableGivenUp = false;
  s.interruptGivenUp = false;
  Broker::instance().localPorts.spoolerScan.reopen();
  transportTable().callbackRegistration.reopen();
  s.isPrimary = s.appTable->created();
  s.interrupt = SharedMemory::open("bcemem_Interrupthandle", 4, &error);
  if (!s.interrupt || !Broker::instance().handles.open(&error)) {
    s.interrupt.reset();
    s.appTable.reset();
    setAttachRefusal(error);
    return false;
  }
  if (s.isPrimary) {
    createNamedObjects(s);
    shareHandles();
  }
  // Transports loaded by name leave the process before this library's own
  // detach runs, so at exit the broker's threads must stop calling into them
  // first; a later detach finds nothing left to do.
  static const bool stopsAtExit = std::atexit([] { detachBroker(); }) == 0;
  (void)stopsAtExit;
  return true;
}

void detachBroker() {
  BrokerState& s = state();
  if (!s.appTable) return;
  if (s.isPrimary) forgetTransportShutdowns();
  {
    std::lock_guard lock(s.registrationLock);
    if (const BrokerState::Registration own = s.own.load(); own.registered)
      BceUnregisterApp(static_cast<std::uint32_t>(own.id));
  }
  if (s.isPrimary) {
    // Printers found while it still serves are published; what it finds
    // after reaches nobody, and the one that takes its place numbers them.
    stopPrimaryChannel(stopSharingHandles);
    // Processes still mapping the table would wait for this primary in
    // vain: the mark lets their registration take over, unless one has.
    std::uint32_t none = 0;
    registrationWindow(0).compare_exchange_strong(none, kPrimaryLeft);
  }
  stopTransportCallers();
  Broker::instance().localPorts.spoolerScan.end(timeouts::kShutdownJoin);
  closeMailClient();
  for (SyncHandle h : s.namedObjects) closeSyncHandle(h);
  s.namedObjects.clear();
  Broker::instance().handles.close();
  s.interrupt.reset();
  s.appTable.reset();
}

void setTakeOverPauseForTest(void (*pause)()) {
  takeOverPause = pause;
}

namespace {

void shutDownTransportsWhenNoneIsLeft(const ReleasesLeft& left = {}) {
  if (registeredAppCount() == 0) shutDownTransports(left);
}

// What the primary keeps of a secondary's registration goes: its walks end,
// its captures are released, the alerts queued for it are done, its reply
// channel is closed. Its slot is the caller's to free, after this: a program
// registering there meanwhile would lose its own channel.
ReleasesLeft endRegistration(unsigned appId) {
  applicationRegistrationChanged(appId);
  const ReleasesLeft left = releaseLocalPortsOf(appId);
  closeReplyChannel(appId);
  return left;
}

}  // namespace

bool registerWorker(std::uint32_t appId) {
  if (appId == 0 || appId >= BCE_MAX_APPS) return false;
  std::atomic<std::uint32_t>& served = state().served[appId];
  // The new program holds the slot's lock: the one served before ended.
  if (served.exchange(0) != 0) {
    bceTrace("AppID = %d ended without unregistering\n", static_cast<int>(appId));
    endRegistration(appId);
  }
  if (!openReplyChannel(appId)) return false;
  // The id may come back while an enumeration of its last registration
  // still runs here, when that registration never reached us to end.
  applicationRegistrationChanged(appId);
  const std::uint32_t window = registrationWindow(appId).load();
  served.store(window != 0 ? window : kNoWindow);
  return true;
}

void unregisterWorker(std::uint32_t appId) {
  bceTrace("Unregistering AppID = %d\n", static_cast<int>(appId));
  if (appId >= BCE_MAX_APPS || !state().appTable) return;
  if (appId == 0) {
    applicationRegistrationChanged(0);
    const ReleasesLeft left = releaseLocalPortsOf(0);
    registrationWindow(0).store(0);
    shutDownTransports(left);
    return;
  }
  // Nothing left when the primary found the program ended first: its slot
  // may be another's by now.
  std::uint32_t window = state().served[appId].exchange(0);
  if (window == 0) return;
  const ReleasesLeft left = endRegistration(appId);
  registrationWindow(appId).compare_exchange_strong(window, 0);
  shutDownTransportsWhenNoneIsLeft(left);
}

bool forgetIfEnded(unsigned appId) {
  BrokerState& s = state();
  if (appId == 0 || appId >= BCE_MAX_APPS || !s.isPrimary || !s.appTable) return false;
  auto slot = registrationWindow(appId);
  if (slot.load() == 0 && s.served[appId].load() == 0) return false;
  // A registration takes the lock before the slot, and frees the slot before
  // the lock: with the lock held here, a window in the slot is a program's
  // that has ended (or has sent its unregistration), and no registration can
  // claim the slot until its end here is done.
  const std::optional<FileLock> held = holdReaderlessMailslot(appMailslotName(appId));
  if (!held) return false;
  std::uint32_t window = slot.load();
  const std::uint32_t served = s.served[appId].exchange(0);
  if (window == 0 && served == 0) return false;
  bceTrace("AppID = %d ended without unregistering\n", static_cast<int>(appId));
  if (served != 0) endRegistration(appId);
  if (window != 0) slot.compare_exchange_strong(window, 0);
  shutDownTransportsWhenNoneIsLeft();
  return true;
}

void forgetEndedPrograms() {
  for (unsigned id = 1; id < BCE_MAX_APPS; ++id) forgetIfEnded(id);
}

}  // namespace wf::bce

using wf::bce::announce;
using wf::bce::asBytes;
using wf::bce::attachBroker;
using wf::bce::bceTrace;
using wf::bce::BrokerState;
using wf::bce::closeMailClient;
using wf::bce::closingEnds;
using wf::bce::detachBroker;
using wf::bce::forgetRegistration;
using wf::bce::freeSlot;
using wf::bce::kNoWindow;
using wf::bce::kRegistrationAttempts;
using wf::bce::packRequest;
using wf::bce::primaryLost;
using wf::bce::registrationCheck;
using wf::bce::sendMailWaitingForRoom;
using wf::bce::SlotClaim;
using wf::bce::slotWithPrimary;
using wf::bce::state;
using wf::bce::unregisterWorker;

int16_t BceRegisterAppMF(uint32_t window) {
  BrokerState& s = state();
  std::lock_guard lock(s.registrationLock);
  if (const BrokerState::Registration own = s.own.load(); own.registered) return own.id;
  // Refused at the program's start: without the shared tables nothing can register.
  if (!s.appTable) return BCE_ERR_NO_APP_SLOT;
  if (window == 0 || window == kNoWindow) return BCE_ERR_NO_APP_SLOT;
  const auto giveUp =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(wf::bce::timeouts::kPrimaryRegistrationWait);
  for (int attempt = 1;; ++attempt) {
    SlotClaim claim = slotWithPrimary(s, window, giveUp);
    const int id = claim.id;
    if (id < 0) return BCE_ERR_NO_APP_SLOT;
    // The id goes into the registration request itself.
    s.own.store({window, static_cast<std::int16_t>(id), false});
    if (announce(claim, window)) {
      s.own.store({window, static_cast<std::int16_t>(id), true});
      bceTrace("Registered AppID = %d\n", id);
      return static_cast<std::int16_t>(id);
    }
    // The slot goes before its lock (the reply mailslot).
    freeSlot(static_cast<unsigned>(id), window);
    closeMailClient();
    forgetRegistration(s);
    // A primary that ended while it was asked is taken over, as after any loss.
    if (id == 0 || !primaryLost() || attempt == kRegistrationAttempts) return BCE_ERR_NO_APP_SLOT;
  }
}

int16_t BceRegisterApp(uint32_t window) {
  return BceRegisterAppMF(window);
}

void BceUnregisterAppMF(uint32_t appId) {
  unregisterWorker(appId & 0xFFFF);
}

void BceUnregisterApp(uint32_t appId) {
  BrokerState& s = state();
  std::lock_guard lock(s.registrationLock);
  if (!registrationCheck(appId)) return;
  const BrokerState::Registration own = s.own.load();
  const auto id = static_cast<std::uint16_t>(own.id);
  if (id == 0) {
    unregisterWorker(0);
    forgetRegistration(s);
    closingEnds();
    return;
  }
  // A gone primary cannot free the slot: the application does. A live one
  // frees it only on this request, so a closing application still waits
  // for room in its queue, within the closing bound.
  if (primaryLost())
    freeSlot(id, own.window);
  else
    sendMailWaitingForRoom(BCE_REQ_UNREGISTER, asBytes(packRequest(BCEREQ_APPID{id})));
  forgetRegistration(s);
  closeMailClient();
  closingEnds();
}

// A program that cannot have the broker still starts: it is refused at its
// registration and tells the user why (linkedAttachRefusal).
WF_MODULE_ENTRY_WHEN_LINKED_OR_REFUSED(attachBroker, detachBroker)
