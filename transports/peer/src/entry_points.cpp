// CORP2P32's exports: the transport contract's entry points, by their names.
#include <memory>

#include "broker/net_transport.h"
#include "peer_transport.h"
#include "platform/module.h"
#include "transports/common/entry_gate.h"

namespace {

using wf::peer::PeerTransport;
using wf::transports::EntryGate;

// Set at attach, freed at detach once no call is inside and the worker has
// ended: a call during or after detach, or after NetShutDown, is refused at
// the gate.
wf::transports::TransportSlot<PeerTransport> gSlot("CORP2P32",
                                                   [](PeerTransport& peer) { return peer.stopWorker(); });
// The slot owns the transport; the exports below reach it only through these two references, and
// only inside the gate.
std::unique_ptr<PeerTransport>& gPeer = gSlot.transport();
// Every export runs its body through this gate, so a refused call never touches gPeer.
EntryGate& gGate = gSlot.gate();

// Starts the transport at attach and opens the gate only when the start succeeds, so with no
// transport every export is refused; the result tells whether attach succeeded.
bool attachPeer() {
  gPeer = PeerTransport::start();
  if (gPeer) gGate.open();
  return gPeer != nullptr;
}

void detachPeer() {
  // Hands teardown to the slot, which frees the transport under the rule given at gSlot.
  gSlot.detach();
}

}  // namespace

WF_MODULE_ENTRY(attachPeer, detachPeer)

WF_MODULE_EXPORT int32_t NetEnumerate(NETENUMPROC proc) {
  // The first argument to pass is the result of a refused call: NET_FAIL here and for most other
  // exports.
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gPeer->enumerate(proc); });
}
NET_CHECK_ENTRY(NetEnumerate);

WF_MODULE_EXPORT int32_t NetGetSpecificAddr(uint16_t portId, NETADDRESS* address) {
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gPeer->specificAddress(portId, address); });
}
NET_CHECK_ENTRY(NetGetSpecificAddr);

WF_MODULE_EXPORT int32_t NetEnumSpecific(const NETADDRESS* address, NETENUMPROC proc) {
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gPeer->enumSpecific(address, proc); });
}
NET_CHECK_ENTRY(NetEnumSpecific);

// The queue arguments are ignored: once past the gate this only traces and reports NET_OKAY.
WF_MODULE_EXPORT int32_t NetEnumQueues(uint32_t, uint32_t, uint32_t) {
  return gGate.pass<int32_t>(NET_FAIL, [] {
    gPeer->trace().line(1, "Enter NetEnumQueues()");
    return NET_OKAY;
  });
}
NET_CHECK_ENTRY(NetEnumQueues);

WF_MODULE_EXPORT int32_t NetOpen(uint16_t portId, NETDATAPROC proc) {
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gPeer->open(portId, proc); });
}
NET_CHECK_ENTRY(NetOpen);

// Closing has no result of its own, so an admitted close always reports NET_OKAY.
WF_MODULE_EXPORT int32_t NetClose(uint16_t portId) {
  return gGate.pass<int32_t>(NET_FAIL, [&] {
    gPeer->close(portId);
    return NET_OKAY;
  });
}
NET_CHECK_ENTRY(NetClose);

WF_MODULE_EXPORT int32_t NetWrite(uint16_t portId, const uint8_t* data, uint32_t length, uint8_t* reply,
                                  uint32_t* replyLength, uint16_t command, uint16_t* status) {
  // A refused write returns 0 instead of NET_FAIL.
  return gGate.pass<int32_t>(
      0, [&] { return gPeer->write(portId, data, length, reply, replyLength, command, status); });
}
NET_CHECK_ENTRY(NetWrite);

// Later calls are refused; the worker ends the calls already posted.
WF_MODULE_EXPORT void NetShutDown(void) {
  // The gate is refused before shutDown runs, so calls that arrive while it runs are turned away;
  // this call is already inside the gate.
  gGate.pass([] {
    gGate.refuse();
    gPeer->shutDown();
  });
}
NET_CHECK_ENTRY(NetShutDown);

// Reports 0 whether the call is refused or admitted.
WF_MODULE_EXPORT int32_t NetIsAdmin(void) {
  return gGate.pass<int32_t>(0, [] {
    gPeer->trace().line(1, "Enter NetIsAdmin()");
    return 0;
  });
}
NET_CHECK_ENTRY(NetIsAdmin);

WF_MODULE_EXPORT int32_t NetIsQueueAdmin(uint32_t) {
  return gGate.pass<int32_t>(0, [] {
    gPeer->trace().line(1, "Enter NetIsQueueAdmin()");
    return 0;
  });
}
NET_CHECK_ENTRY(NetIsQueueAdmin);

WF_MODULE_EXPORT uint16_t NetGetVersion(void) {
  // The same version, 0x0100, is returned whether the call is refused or admitted.
  return gGate.pass<uint16_t>(0x0100, [] {
    gPeer->trace().line(1, "Enter NetGetVersion()");
    return uint16_t{0x0100};
  });
}
NET_CHECK_ENTRY(NetGetVersion);

WF_MODULE_EXPORT int32_t NetGetInfo(uint16_t, uint16_t infoCode, void* buffer, uint16_t* length,
                                    NETITEMPROC proc) {
  // The first parameter is dropped; only the info code, buffer, length and item callback reach the
  // transport.
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gPeer->getInfo(infoCode, buffer, length, proc); });
}
NET_CHECK_ENTRY(NetGetInfo);

// As with NetGetInfo, the leading parameter is not passed on.
WF_MODULE_EXPORT int32_t NetSetInfo(uint16_t, uint16_t infoCode, const void* buffer, uint32_t length) {
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gPeer->setInfo(infoCode, buffer, length); });
}
NET_CHECK_ENTRY(NetSetInfo);

WF_MODULE_EXPORT int32_t NetRegisterCallback(NETEVENTPROC proc) {
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gPeer->registerCallback(proc); });
}
NET_CHECK_ENTRY(NetRegisterCallback);

WF_MODULE_EXPORT void NetUnregisterCallback(void) {
  gGate.pass([] { gPeer->unregisterCallback(); });
}
NET_CHECK_ENTRY(NetUnregisterCallback);
