// Unsolicited alerts from the adapters: gathered from their pieces and
// handed to the data callback of the port they came for; and the callbacks
// the broker registers.
#include <algorithm>
#include <cstring>

#include "coripx_transport.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "protocol/adapter_layout.h"

namespace wf::coripx {
namespace {

namespace alertwire = ::wf::adapter::coripx;
// When a scan takes nothing, the alerts thread waits up to this long for a newer datagram.
constexpr std::uint32_t kAlertScanMs = 500;
// Datagrams shorter than this are never taken as alerts, so they stay in the pool for the other
// consumers.
constexpr std::size_t kAlertShortest = 30;

bool alertTagIs(const Received& d, const char* tag) {
  // Called only on datagrams that have passed the size check, so the tag offset lies inside the
  // bytes.
  return tagIs(d.bytes.data() + alertwire::kTag, d.bytes.size() - alertwire::kTag, tag);
}

bool isAlertDatagram(const Received& d) {
  // Anything without the alert bit, or without one of the three tags, is left in the pool for the
  // pacing thread and the reply collectors.
  if (d.bytes.size() < kAlertShortest || !(d.bytes[alertwire::kFunction] & alertwire::kReplyAlert))
    return false;
  return alertTagIs(d, alertwire::kTagDsa) || alertTagIs(d, alertwire::kTagIntervention) ||
         alertTagIs(d, alertwire::kTagProgramCheck);
}

}  // namespace

void CorIpx::alerts(std::stop_token stop) {
  while (!stop.stop_requested()) {
    // The generation is read before taking, so a datagram put between the take and the wait ends
    // the wait instead of being missed.
    const std::uint64_t seen = pool_.generation();
    const auto taken = pool_.takeAll(&isAlertDatagram);
    for (const Received& d : taken) onAlertDatagram(d);
    if (taken.empty()) pool_.waitNewer(seen, kAlertScanMs, stop);
  }
}

void CorIpx::onAlertDatagram(const Received& d) {
  const auto& b = d.bytes;
  // Intervention alerts are taken and dropped silently; program checks are only logged.
  if (alertTagIs(d, alertwire::kTagIntervention)) return;
  if (alertTagIs(d, alertwire::kTagProgramCheck)) {
    log_.write("prog check %02x%02x%02x%02x-%x", b[0], b[1], b[2], b[3], b[alertwire::kLength]);
    return;
  }
  const std::size_t size = b.size();
  // L counts its own two bytes, so the piece copied below is L - 2 bytes long starting at kData.
  // An L of 2 gives an empty piece.
  const std::uint32_t L = size >= alertwire::kData ? loadBe16(b.data() + alertwire::kLength) : 0;
  if (size < alertwire::kData || L < 2 || L > size - alertwire::kLength) {
    log_.write("Alert of %d bytes with length %d dropped", static_cast<int>(size), static_cast<int>(L));
    return;
  }
  const std::uint8_t nibble = b[alertwire::kPort] & 0x0F;
  // The low nibble names the port. An alert is dropped unless a port with that number exists at
  // the sending node.
  if (!findPortByAddress(d.from, nibble)) {
    log_.write("Alert from %x%x port %d: no such port, dropped", d.from.node[4], d.from.node[5], nibble);
    return;
  }
  Bytes piece(b.begin() + alertwire::kData, b.begin() + alertwire::kData + (L - 2));
  // Pieces are gathered per (node, port) in partial_ while the more flag is set. A final piece
  // without the flag joins whatever was gathered, or stands alone if nothing was.
  const bool more = size > alertwire::kMoreFlag && (b[alertwire::kMoreFlag] & ::wf::adapter::kNpaMore);
  Bytes whole;
  {
    std::lock_guard g(partialMutex_);
    auto it = std::find_if(partial_.begin(), partial_.end(),
                           [&](const PartialAlert& p) { return p.node == d.from.node && p.port == nibble; });
    if (more) {
      if (it == partial_.end()) {
        partial_.push_front(PartialAlert{d.from.node, nibble, {}});
        it = partial_.begin();
      }
      // A port that has already sent kAlertPieces pieces loses the whole partial alert, not just
      // the newest piece.
      if (it->pieces.size() == alertwire::kAlertPieces) {
        log_.write("Alert of more than %d pieces for port %d dropped",
                   static_cast<int>(alertwire::kAlertPieces), nibble);
        partial_.erase(it);
        return;
      }
      it->pieces.push_back(std::move(piece));
      return;
    }
    if (it != partial_.end()) {
      for (const Bytes& p : it->pieces) whole.insert(whole.end(), p.begin(), p.end());
      partial_.erase(it);
    }
  }
  whole.insert(whole.end(), piece.begin(), piece.end());
  // Delivery happens after partialMutex_ is released, so a callback that runs for a long time does
  // not hold up gathering for other ports.
  deliverAlert(d.from, nibble, whole);
}

// The callback runs without the lock, which NetOpen and NetClose take: a
// host that holds a lock of its own around NetOpen while its callback takes
// that lock cannot deadlock with us. NetClose waits for this delivery.
void CorIpx::deliverAlert(const IpxAddress& from, std::uint8_t nibble, const Bytes& data) {
  IPXPORT* port = nullptr;
  NETDATAPROC proc = nullptr;
  {
    std::lock_guard g(alertRead_);
    // The port and its callback are read under alertRead_, the lock open and close take, so a
    // close cannot clear the callback between this lookup and the marking of the delivery.
    port = findPortByAddress(from, nibble);
    proc = port ? port->DataCallback.load() : nullptr;
    if (!proc) return;
    delivering_ = port;
    deliverer_ = currentThreadId();
  }
  // Only one delivery is tracked at a time in delivering_ and deliverer_. They are set before the
  // call so close can tell whether it is running inside this callback.
  proc(port->PortId, data.data(), static_cast<std::uint32_t>(data.size()));
  {
    std::lock_guard g(alertRead_);
    delivering_ = nullptr;
  }
  // Woken after delivering_ is cleared, so a close waiting on this port sees the change.
  delivered_.notify_all();
}

std::size_t CorIpx::pendingAlerts() const {
  std::lock_guard g(partialMutex_);
  return partial_.size();
}

IPXPORT* CorIpx::findPortByAddress(const IpxAddress& from, std::uint8_t nibble) {
  std::lock_guard g(portsMutex_);
  // The first port with that number sent by the node wins; the false argument excludes the
  // adapter's query socket.
  for (auto& p : ports_)
    if (p->PortNumber == nibble && p->sentBy(from, false)) return p.get();
  return nullptr;
}

int CorIpx::open(std::uint16_t id, NETDATAPROC proc) {
  std::lock_guard g(alertRead_);
  IPXPORT* port = FindPortById(id);
  if (!port) return NET_FAIL;
  // Setting the callback under alertRead_ keeps it from changing between deliverAlert's lookup and
  // its marking of the delivery.
  port->DataCallback = proc;
  return NET_OKAY;
}

int CorIpx::close(std::uint16_t id) {
  // Waits for a delivery under way: no callback runs after this returns
  // (unless the callback itself closes its port: that one ends first).
  std::unique_lock g(alertRead_);
  IPXPORT* port = FindPortById(id);
  if (!port) return kCloseAnswer;
  // The callback is cleared before any wait, so no delivery that starts after this point can pick
  // it up.
  port->DataCallback = nullptr;
  if (deliverer_ != currentThreadId() || delivering_ != port)
    delivered_.wait(g, [&] { return delivering_ != port; });
  return kCloseAnswer;
}

int CorIpx::registerCallback(NETEVENTPROC proc) {
  // Registration first starts the transport and fails if it cannot start. Only one event callback
  // is held; a second registration fails until unregisterCallback clears the first.
  if (!ensureStarted()) return NET_FAIL;
  std::lock_guard g(eventMutex_);
  if (eventProc_) return NET_FAIL;
  eventProc_ = proc;
  return NET_OKAY;
}

void CorIpx::unregisterCallback() {
  std::lock_guard g(eventMutex_);
  eventProc_ = nullptr;
}

}  // namespace wf::coripx
