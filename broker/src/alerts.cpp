// Alert capture and delivery: the classes each application asked for, the
// capture commands to the printer, the queue of alerts under their keys and
// the posts to the alert windows.
#include "alerts.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "broker.h"
#include "broker/corbce.h"
#include "bidi.h"
#include "broker/net_transport.h"
#include "broker_state.h"
#include "broker_timeouts.h"
#include "local_ports.h"
#include "mail_client.h"
#include "named_lock.h"
#include "npa.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "platform/window_messages.h"
#include "printer_list.h"
#include "trace.h"
#include "transports.h"
#include "workers.h"

namespace wf::bce {

namespace {

// The classes an application may keep in its alert mask: every alert bit but BCE_ALERT_UNUSED.
// BceCaptureAlertsMF masks what it is given with this before storing it.
constexpr std::uint32_t kStorableClasses = BCE_ALERT_ALL & ~BCE_ALERT_UNUSED;
// Room for the reply to each capture command. sendCapture reads none of these replies; it looks
// only at the result codes.
constexpr std::uint32_t kCaptureReplySize = 100;

using AlertItem = AlertQueue::Item;
using OpenRecord = AlertQueue::OpenRecord;

AlertQueue& alerts() {
  return Broker::instance().alerts;
}

// An item is finished once every application slot is marked done. deliver starts all slots done
// and clears only the ones it posts to.
bool allDone(const AlertItem& item) {
  return std::all_of(std::begin(item.done), std::end(item.done), [](bool d) { return d; });
}

// Caller holds the queue's lock.
void freeFinished() {
  // Drops every item that no application still has to query.
  alerts().items.remove_if(allDone);
}

// Neither 0 (a free slot) nor kNoWindow is a window that can be posted to.
bool canPost(std::uint32_t window) {
  return window != 0 && window != kNoWindow;
}

std::int32_t dataCallback(int index, std::uint16_t portId, const std::uint8_t* data, std::uint32_t length);
// NETDATAPROC carries no transport index, so each transport slot gets its own instantiation with
// its index built in. kDataProcs[i] is what transport i's NetOpen receives.
template <int Index>
std::int32_t dataProc(std::uint16_t portId, const std::uint8_t* data, std::uint32_t length) {
  return dataCallback(Index, portId, data, length);
}
constexpr NETDATAPROC kDataProcs[kNetTransports] = {dataProc<0>, dataProc<1>, dataProc<2>, dataProc<3>,
                                                    dataProc<4>};

// Picks one transport for a printer reached over several: peer first, then IPX, NetWare, CorLink
// and IP. For example, IP|IPX gives IPX's index. The result is -1 when none of these bits is set,
// as for a printer on a local port only.
int alertTransport(std::uint32_t connections) {
  for (std::uint32_t bit : {BCE_NET_PEER, BCE_NET_IPX, BCE_NET_NETWARE, BCE_NET_CORLINK, BCE_NET_IP})
    if (connections & bit) return transportIndexOf(bit);
  return -1;
}

// The transport's port is opened once per printer and shared by every application that captures
// it. Records of (handle, port id, app) count the users. If the transport is not loaded, netOpen
// stays null: the record is still added and BCE_OK is returned.
std::int32_t openNetworkForAlerts(std::uint32_t appId, std::uint16_t handle, std::uint32_t connections,
                                  const std::int16_t* portIds) {
  const int index = alertTransport(connections);
  // Fails when no transport applies, or when the printer has no port id on the chosen transport.
  if (index < 0 || index >= kNetTransports || portIds[index] < 0) return BCE_ERR_PORT_OPEN;
  NetOpenFn netOpen = nullptr;
  {
    // The entry point is read under GlobalInLock but called only after that lock is released. The
    // call runs under netPortLock, which orders opens and closes across all transports.
    GlobalInLock lock;
    const TransportEntry& t = transportTable().nets[index];
    if (t.loaded) netOpen = t.fn.NetOpen;
  }
  std::lock_guard lock(alerts().netPortLock);
  auto& records = alerts().openPorts[index];
  // mine: this application already has a record. others: some application (this one included)
  // already holds the printer, so its port is already open.
  const bool mine = std::any_of(records.begin(), records.end(),
                                [&](const OpenRecord& r) { return r.handle == handle && r.appId == appId; });
  const bool others =
      std::any_of(records.begin(), records.end(), [&](const OpenRecord& r) { return r.handle == handle; });
  if (!others && netOpen &&
      netOpen(static_cast<std::uint16_t>(portIds[index]), kDataProcs[index]) != NET_OKAY)
    return BCE_ERR_PORT_OPEN;  // no alert would ever come: the capture must not look armed
  // A repeated capture by the same application adds no second record.
  if (!mine) records.push_back({handle, portIds[index], appId});
  return BCE_OK;
}

// Without `tellTransport` the records go but the transport's port stays
// open: its NetClose may wait on a far side that does not answer, under the
// lock every transport's opens share.
void closeNetworkForAlerts(std::uint32_t appId, std::uint16_t handle, bool tellTransport = true) {
  // Every transport is searched, because the application's record for this handle may be on any of
  // them. The lock is taken once per transport.
  for (int index = 0; index < kNetTransports; ++index) {
    std::lock_guard lock(alerts().netPortLock);
    auto& records = alerts().openPorts[index];
    const auto before = records.size();
    std::int16_t portId = -1;
    // Removes this application's record and keeps its port id for the close.
    std::erase_if(records, [&](const OpenRecord& r) {
      if (r.handle != handle || r.appId != appId) return false;
      portId = r.portId;
      return true;
    });
    const bool others =
        std::any_of(records.begin(), records.end(), [&](const OpenRecord& r) { return r.handle == handle; });
    // NetClose is called only when this application had a record, no other application still holds
    // the printer there, and tellTransport is set. For example, if two applications captured the
    // printer, the first release leaves the port open.
    if (records.size() == before || others || !tellTransport) continue;
    NetCloseFn netClose = nullptr;
    {
      GlobalInLock g;
      const TransportEntry& t = transportTable().nets[index];
      if (t.loaded) netClose = t.fn.NetClose;
    }
    if (netClose) netClose(static_cast<std::uint16_t>(portId));
  }
}

// The classes any application still wants from the printer, which are what the capture commands
// ask for.
std::uint32_t unionOfMasks(const PrinterEntry& e) {
  std::uint32_t all = 0;
  for (const auto& a : e.apps) all |= a.alertMask;
  return all;
}

// Posts a whole alert message of printer `handle`; `fromLocalPort` gives a
// device-status alert a key of its own.
void deliver(PrinterEntry& e, std::uint8_t command, const std::string& data, bool fromLocalPort) {
  const std::uint16_t handle = e.handle();
  // A device-status alert is not queued. Its class mask travels in lParam, and the key goes in the
  // high 16 bits of wParam: 0 for a network report, a fresh key for one from a local port.
  if (command == protocol::npa::kDeviceStatusAlert) {
    const std::uint32_t mask =
        npa::dsaAlertMask(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    const std::uint32_t key = fromLocalPort ? nextAlertKey() : 0;
    for (unsigned a = 0; a < BCE_MAX_APPS; ++a) {
      const std::uint32_t window = alertWindow(a).load();
      // Only applications whose mask has a DSA bit and that hold a window are posted to.
      if (!(e.apps[a].alertMask & BCE_ALERT_DSA_MASK) || !canPost(window)) continue;
      bceTrace("Posting DSA Alert Message to hWnd 0x%04X...\n", window);
      postMessage(window, WM_BCE_DSA_ALERT, key << 16 | handle, mask);
    }
    return;
  }
  const npa::AlertClass cls = npa::classifyAlert(command, data);
  // An alert that classifyAlert gives no message for reaches no application.
  if (!cls.message) {
    bceTrace("Alert 0x%02X of no class from handle %d dropped\n", command, handle);
    return;
  }
  const std::uint16_t key = nextAlertKey();
  std::lock_guard lock(alerts().lock);
  auto& queue = alerts().items;
  AlertItem& item = queue.emplace_back();
  item.key = key;
  // Every slot starts done, so an application that was never posted to can never hold the item in
  // the queue.
  std::fill(std::begin(item.done), std::end(item.done), true);
  item.data = data;
  for (unsigned a = 0; a < BCE_MAX_APPS; ++a) {
    const std::uint32_t window = alertWindow(a).load();
    if (!(e.apps[a].alertMask & cls.classBit) || !canPost(window)) continue;
    item.done[a] = false;
    bceTrace("Posting Alert Message to hWnd 0x%04X...\n", window);
    // wParam carries the key in its high word and the handle in its low word. The application
    // fetches the data by that key through BceQueryAlertsMF.
    postMessage(window, cls.message, static_cast<std::uint32_t>(key) << 16 | handle, 0);
  }
  // If no application was posted to, the item is removed at once.
  if (allDone(item)) queue.pop_back();
}

// Declared ahead of the dataProc templates so they can name it. It hands the data on to the
// exported callback.
std::int32_t dataCallback(int index, std::uint16_t portId, const std::uint8_t* data, std::uint32_t length) {
  return NetAlertsCallback(index, portId, data, length);
}

// Fixed-width labels for trace output. An index outside the table gets blanks.
const char* transportLabel(int index) {
  static const char* labels[] = {"   NetWare  ", "    IP      ", "    IPX     ", "   CorLink  ",
                                 " PeerToPeer "};
  return index >= 0 && index < kNetTransports ? labels[index] : "            ";
}

}  // namespace

// Called by a transport with unsolicited data from a port opened for alerts. Packets are joined
// while their more-flag is set. The printer is found by transport index and port id. The result is
// 1 whatever happens.
std::int32_t NetAlertsCallback(int index, std::uint16_t portId, const std::uint8_t* data,
                               std::uint32_t length) {
  if (!data || length == 0) return 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data), length);
  bceTraceData("NetAlert:", portId, transportLabel(index), bytes);
  const npa::Message m = npa::unpackPackets(bytes, npa::Joining::WhileMore);
  if (m.packets == 0) {
    bceTrace("NetAlert: no whole packet in %u bytes from port %u, dropped\n", length, portId);
    return 1;
  }
  PrinterListLock lock;
  // The port id is narrowed to match the signed ids the printer list keeps.
  PrinterEntry* e = printerList().findByPort(index, static_cast<std::int16_t>(portId));
  if (e)
    deliver(*e, m.command, m.data, false);
  else
    bceTrace("NetAlert: no printer on port %u, dropped\n", portId);
  return 1;
}

// Alerts read from a local port arrive here by handle, so a device-status alert gets its own key.
void localAlertArrived(std::uint16_t handle, std::uint8_t command, const std::string& data) {
  PrinterListLock lock;
  if (PrinterEntry* e = printerList().findByHandle(handle)) deliver(*e, command, data, true);
}

// Tells the printer the classes to send, in three commands: device-status capture bytes, the
// alert-class byte, then panel alerts on or off. A per-handle mutex, created on first use, keeps
// two captures of one printer in order. The map's own lock is held only while finding that mutex.
std::int32_t sendCapture(std::uint32_t appId, std::uint16_t handle) {
  std::mutex* told;
  {
    std::lock_guard lock(alerts().captureLocksLock);
    told = &alerts().captureLocks[handle];
  }
  // The mask is read under the printer's lock: two captures at once cannot
  // leave it with the older one.
  std::lock_guard lock(*told);
  std::uint32_t mask = 0;
  bool local = false;
  {
    PrinterListLock list;
    const PrinterEntry* e = printerList().findByHandle(handle);
    if (!e) return BCE_ERR_BAD_HANDLE;
    local = e->on(BCE_NET_LOCAL);
    mask = unionOfMasks(*e);
  }
  // A printer on a local port is told its port slot's combined mask, not the union held in the
  // printer list.
  if (const int index = portIndexOfHandle(handle); local && index >= 0) mask = combinedMask(index);
  char reply[kCaptureReplySize];
  const auto dsa = npa::dsaCaptureBytes(mask);
  std::uint32_t length = sizeof reply;
  // If the device-status command fails, the other two are not sent.
  if (BceSendBidiMF(appId, handle, 0, protocol::request::kCaptureDeviceStatus, reply, &length, dsa.data(),
                    dsa.size()) != BCE_OK)
    return BCE_FAIL;
  const std::uint8_t classes = npa::alertClassByte(mask);
  length = sizeof reply;
  // The result of the class command is not checked.
  BceSendBidiMF(appId, handle, 0, protocol::request::kCaptureAlertClasses, reply, &length, &classes, 1);
  length = sizeof reply;
  const std::uint32_t panel =
      mask & BCE_ALERT_ROP ? protocol::request::kPanelAlertsOn : protocol::request::kPanelAlertsOff;
  if (BceSendBidiMF(appId, handle, 0, panel, reply, &length, nullptr, 0) != BCE_OK) return BCE_FAIL;
  return BCE_OK;
}

// Marks every queued alert done for the application and frees the ones only it was still holding.
void dropAlertsOf(std::uint32_t appId) {
  std::lock_guard lock(alerts().lock);
  auto& queue = alerts().items;
  for (AlertItem& item : queue) item.done[appId & 0xF] = true;
  freeFinished();
}

// The application's mask is cleared before sendCapture runs, so the printer is re-told only the
// classes the remaining applications want. When none remain, the mask sent is 0. A mask that is
// already 0 returns BCE_OK and sends nothing.
std::int32_t releaseCapture(std::uint32_t appId, std::uint16_t h, bool tellPrinter, bool keepNetworkPort) {
  std::uint32_t all = 0;
  bool local = false;
  {
    PrinterListLock lock;
    PrinterEntry* e = printerList().findByHandle(h);
    if (!e) return BCE_ERR_BAD_HANDLE;
    if (e->apps[appId].alertMask == 0) {
      bceTrace("->->-> ReleaseAlerts() for appID %d exiting -- already released\n", static_cast<int>(appId));
      return BCE_OK;
    }
    e->apps[appId].alertMask = 0;
    all = unionOfMasks(*e);
    local = e->on(BCE_NET_LOCAL);
  }
  const int index = portIndexOfHandle(h);
  // For a local port, the combined mask is set to the new union before the capture commands read
  // it.
  if (local && index >= 0) setCombinedMask(index, all);
  const std::int32_t rc = tellPrinter ? sendCapture(appId, h) : BCE_OK;
  if (local && index >= 0) {
    PortSlot& slot = portSlot(index);
    std::lock_guard lock(slot.writeLock);
    closePortLocked(slot, appId, 1);
  } else if (!local) {
    // keepNetworkPort drops this application's records but leaves the transport's port open.
    closeNetworkForAlerts(appId, h, !keepNetworkPort);
  }
  return rc;
}

namespace {

// The printers one transport (or the local ports) is to tell of a closing
// application's releases, taken one at a time by its teller; whatever is
// left when the teller gives up, or when the shared deadline has come, is
// released without a word.
struct ReleaseRound {
  std::mutex lock;
  std::deque<std::uint16_t> left;
  bool over = false;

  // Either next or end takes each handle, never both. The lock makes sure that whatever a teller
  // has not yet taken goes to whoever calls end.
  std::optional<std::uint16_t> next() {
    std::lock_guard hold(lock);
    if (over || left.empty()) return std::nullopt;
    const std::uint16_t h = left.front();
    left.pop_front();
    return h;
  }
  std::deque<std::uint16_t> end() {
    std::lock_guard hold(lock);
    // Once over is set, next returns nothing, so a teller stops after the call it is in.
    over = true;
    return std::exchange(left, {});
  }
};

// Who tells printer `h`: the index of its transport, or for a printer on
// a local port (a device of its own) kLocalTeller plus the port's index.
constexpr int kLocalTeller = 100;
// Each local port gets a teller of its own at kLocalTeller plus its index, which keeps it apart
// from transport indices. An unknown handle, or a printer with no transport, gives -1.
int tellerOf(std::uint16_t h) {
  PrinterListLock lock;
  const PrinterEntry* e = printerList().findByHandle(h);
  if (e && e->on(BCE_NET_LOCAL)) return kLocalTeller + portIndexOfHandle(h);
  return e ? alertTransport(e->info.connections) : -1;
}

// A closing application's releases: each transport, and each local port,
// tells its printers beside the others, a transport until its first that
// fails (its network is taken as gone), all within one network time-out: a
// silent transport costs that once, not one time-out per transport
// (CorLink's own is 30 s). A teller still waiting at the deadline is left to
// end on its own and its transport is answered; a printer it did not reach
// is released without a word: it did not answer, or its transport did not.
ReleasesLeft releaseSideBySide(std::uint32_t appId, const std::vector<std::uint16_t>& captured) {
  // Groups the captured handles under their teller.
  std::map<int, std::shared_ptr<ReleaseRound>> rounds;
  for (std::uint16_t h : captured) {
    auto& round = rounds[tellerOf(h)];
    if (!round) round = std::make_shared<ReleaseRound>();
    round->left.push_back(h);
  }
  // One deadline is shared by every teller and every join.
  const auto deadline = deadlineAfter(timeouts::kClosingReleaseWait);
  std::vector<std::pair<int, Thread>> tellers;
  for (auto& [teller, round] : rounds) {
    // The round is held through a shared_ptr, so it lives as long as either this function or the
    // thread holds it.
    tellers.emplace_back(teller, Thread("bce-tell-" + std::to_string(teller), [appId, deadline, round = round](std::stop_token) {
                           const LocalResponseDeadline bounded(deadline);
                           while (const auto h = round->next()) {
                             // The network port is kept open: NetClose could block under
                             // netPortLock.
                             if (releaseCapture(appId, *h, true, true) == BCE_OK) continue;
                             // The first failure ends the round. Every handle still left is
                             // released without telling the printer, and the next call to next
                             // then returns nothing.
                             for (std::uint16_t rest : round->end()) releaseCapture(appId, rest, false, true);
                           }
                         }));
  }
  std::uint32_t stillTelling = 0;
  for (auto& [teller, thread] : tellers) {
    // Each join waits only for the time left until the deadline, in scaled units, so later joins
    // get less time.
    const double left = msUntil(deadline) / timeScale();
    // A transport teller that has not finished sets its index's bit. For example, a stuck IPX
    // teller at index 2 sets 1<<2 = 4. Local tellers and -1 set no bit.
    if (!thread.joinFor(static_cast<std::uint32_t>(std::max(0.0, left))) && teller >= 0 && teller < kNetTransports)
      stillTelling |= 1u << teller;
  }
  // Whatever any teller did not reach is released here without a word.
  for (auto& [teller, round] : rounds)
    for (std::uint16_t rest : round->end()) releaseCapture(appId, rest, false, true);
  return {stillTelling, deadline};
}

}  // namespace

// Gathers the handles this application captured while holding the list lock. When the application
// is closing, the printers are told side by side under the deadline; otherwise they are told one
// after another, ignoring pending alerts. The ReleasesLeft is empty when not closing.
ReleasesLeft releaseLocalPortsOf(std::uint32_t appId) {
  appId &= 0xF;
  std::vector<std::uint16_t> captured;
  {
    PrinterListLock lock;
    for (PrinterEntry* e = printerList().first(); e; e = printerList().next(e))
      if (e->apps[appId].alertMask) captured.push_back(e->handle());
  }
  ReleasesLeft left;
  if (applicationIsClosing()) {
    left = releaseSideBySide(appId, captured);
  } else {
    for (std::uint16_t h : captured) BceReleaseAlertsMF(appId, h, 1);
  }
  // Port slots and queued alerts are dropped only after every release has been made.
  closeLocalPortsOf(appId);
  dropAlertsOf(appId);
  return left;
}

}  // namespace wf::bce

using wf::bce::AlertItem;
using wf::bce::alerts;
using wf::bce::alertWindow;
using wf::bce::bceTrace;
using wf::bce::canPost;
using wf::bce::closeNetworkForAlerts;
using wf::bce::closePortLocked;
using wf::bce::freeFinished;
using wf::bce::kStorableClasses;
using wf::bce::kTransportSlots;
using wf::bce::openNetworkForAlerts;
using wf::bce::openPortLocked;
using wf::bce::portIndexOfHandle;
using wf::bce::PortSlot;
using wf::bce::portSlot;
using wf::bce::PrinterEntry;
using wf::bce::printerList;
using wf::bce::PrinterListLock;
using wf::bce::releaseCapture;
using wf::bce::sendCapture;
using wf::bce::setCombinedMask;
using wf::bce::unionOfMasks;

// When the low byte of flag is 0, the mask replaces the application's classes; otherwise the
// classes are added. For example, with DSA held, ROP and flag 1 give DSA|ROP, while flag 0 gives
// ROP. An empty mask with flag 0 means a release.
int32_t BceCaptureAlertsMF(uint32_t appId, uint32_t handle, const ALERTS* alerts, uint32_t window,
                           uint32_t flag) {
  appId &= 0xF;
  const auto h = static_cast<std::uint16_t>(handle);
  std::uint32_t connections = 0, mine = 0;
  std::int16_t portIds[kTransportSlots];
  {
    PrinterListLock lock;
    const PrinterEntry* e = printerList().findByHandle(h);
    if (!e) return BCE_ERR_BAD_HANDLE;
    if (!(e->info.flags & BCE_PRTINFO_FLAG_NPA)) return BCE_ERR_NOT_CAPABLE;
  }
  bceTrace("\nEntering CaptureAlertsMF() for handle %d\n", h);
  const std::uint32_t given = alerts ? alerts->mask : 0;
  if (given == 0 && (flag & 0xFF) == 0) {
    BceReleaseAlertsMF(appId, h, 1);
    return BCE_OK;
  }
  std::uint32_t all = 0;
  {
    PrinterListLock lock;
    // The printer is looked up again, because the list lock was released in between.
    PrinterEntry* e = printerList().findByHandle(h);
    if (!e) return BCE_ERR_BAD_HANDLE;
    if ((flag & 0xFF) == 0) e->apps[appId].alertMask = 0;
    e->apps[appId].alertMask |= given & kStorableClasses;
    mine = e->apps[appId].alertMask;
    all = unionOfMasks(*e);
    connections = e->info.connections;
    // The port ids are copied under the lock so they can be used after it is released.
    std::copy(std::begin(e->portIds), std::end(e->portIds), portIds);
  }
  std::int32_t rc;
  if (connections & BCE_NET_LOCAL) {
    const int index = portIndexOfHandle(h);
    if (index < 0) return BCE_ERR_BAD_HANDLE;
    PortSlot& slot = portSlot(index);
    std::lock_guard lock(slot.writeLock);
    // openPortLocked receives mine by pointer and may change it.
    rc = openPortLocked(slot, index, appId, h, &mine);
    // A replacement may drop classes: the printer is told the union of what is left.
    if (rc == BCE_OK && (flag & 0xFF) == 0) slot.combinedMask = all;
  } else {
    // The network port is opened only while this application wants some class.
    rc = mine ? openNetworkForAlerts(appId, h, connections, portIds) : BCE_OK;
  }
  if (rc != BCE_OK) return rc;
  // One window per application is stored, and only after the port opened; it serves every printer
  // the application captures.
  alertWindow(appId).store(window);
  return sendCapture(appId, h);
}

int32_t BceReleaseAlertsMF(uint32_t appId, uint32_t handle, uint32_t flag) {
  appId &= 0xF;
  const auto h = static_cast<std::uint16_t>(handle);
  {
    PrinterListLock lock;
    if (!printerList().findByHandle(h)) return BCE_ERR_BAD_HANDLE;
  }
  // An application with no window to post to is treated as having nothing to release.
  if (!canPost(alertWindow(appId).load())) return BCE_OK;
  // With flag 0, the release is refused while any queued alert is still waiting for this
  // application to query it. Any other flag releases anyway.
  if (flag == 0) {
    std::lock_guard lock(alerts().lock);
    auto& queue = alerts().items;
    if (std::any_of(queue.begin(), queue.end(), [&](const AlertItem& i) { return !i.done[appId]; }))
      return BCE_ERR_ALERTS_PENDING;
  }
  return releaseCapture(appId, h, true);
}

int32_t BceQueryAlertsMF(uint32_t appId, uint32_t alertKey, uint32_t, uint32_t flag, void* buffer,
                         uint16_t* length) {
  appId &= 0xF;
  std::uint16_t ignored = 0;
  if (!length) length = &ignored;
  std::lock_guard lock(alerts().lock);
  auto& queue = alerts().items;
  auto it = std::find_if(queue.begin(), queue.end(),
                         [&](const AlertItem& i) { return i.key == (alertKey & 0xFFFF); });
  // An unknown key, matched on its low 16 bits, gives length 0 and BCE_FAIL.
  if (it == queue.end()) {
    *length = 0;
    return BCE_FAIL;
  }
  // A null buffer only asks for the data's size. The item stays pending for this application.
  if (!buffer) {
    *length = 0;
    return static_cast<std::int32_t>(it->data.size());
  }
  // The data is cut to the caller's length without notice. For example, 80 bytes into 50 copies
  // 50, and the item still counts as done for this application.
  const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(*length, it->data.size()));
  std::memcpy(buffer, it->data.data(), n);
  *length = n;
  it->done[appId] = true;
  // Flag 1 also marks every other queued alert done for this application.
  if (flag == 1)
    for (AlertItem& other : queue) other.done[appId] = true;
  freeFinished();
  return BCE_OK;
}
