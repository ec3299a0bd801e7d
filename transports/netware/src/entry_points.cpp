// Cornw32's exports: the transport contract's entry points, by their names.
#include <memory>

#include "broker/net_transport.h"
#include "netware_transport.h"
#include "platform/module.h"
#include "transports/common/entry_gate.h"

namespace {

using wf::netware::NetWareTransport;
using wf::transports::EntryGate;

// Set at attach, freed at detach once no call is inside: a call during or
// after detach is refused at the gate.
wf::transports::TransportSlot<NetWareTransport> gSlot("Cornw32");
// gTransport is a reference to the slot's own pointer, so attach filling it and the slot's detach
// freeing it act on the same object.
std::unique_ptr<NetWareTransport>& gTransport = gSlot.transport();
EntryGate& gGate = gSlot.gate();

// The gate opens only after start() returned a transport, so no export reaches a null gTransport;
// a failed start leaves the gate closed and attach reports false.
bool attach() {
  gTransport = NetWareTransport::start();
  if (gTransport) gGate.open();
  return gTransport != nullptr;
}

// The slot both closes the gate and frees the transport, waiting for calls already inside.
void detach() {
  gSlot.detach();
}

}  // namespace

WF_MODULE_ENTRY(attach, detach)

WF_MODULE_EXPORT int32_t NetEnumerate(NETENUMPROC proc) {
  // Each gated export runs its body only while the gate lets it in; a refused call gets the first
  // argument, NET_FAIL here, instead.
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gTransport->enumerate(proc); });
}
NET_CHECK_ENTRY(NetEnumerate);

WF_MODULE_EXPORT int32_t NetGetSpecificAddr(uint16_t portId, NETADDRESS* address) {
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gTransport->specificAddress(portId, address); });
}
NET_CHECK_ENTRY(NetGetSpecificAddr);

WF_MODULE_EXPORT int32_t NetEnumSpecific(const NETADDRESS* address, NETENUMPROC proc) {
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gTransport->enumSpecific(address, proc); });
}
NET_CHECK_ENTRY(NetEnumSpecific);

// Answers 1 without the gate or the transport, so it works before attach and after detach as well.
WF_MODULE_EXPORT int32_t NetEnumQueues(uint32_t, uint32_t, uint32_t) {
  return 1;
}
NET_CHECK_ENTRY(NetEnumQueues);

WF_MODULE_EXPORT int32_t NetOpen(uint16_t portId, NETDATAPROC proc) {
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gTransport->open(portId, proc); });
}
NET_CHECK_ENTRY(NetOpen);

WF_MODULE_EXPORT int32_t NetClose(uint16_t portId) {
  // close() yields no result, so the body reports NET_OKAY itself once it returns.
  return gGate.pass<int32_t>(NET_FAIL, [&] {
    gTransport->close(portId);
    return NET_OKAY;
  });
}
NET_CHECK_ENTRY(NetClose);

WF_MODULE_EXPORT int32_t NetWrite(uint16_t portId, const uint8_t* data, uint32_t length, uint8_t* reply,
                                  uint32_t* replyLength, uint16_t command, uint16_t* status) {
  // A refused write answers 0, not NET_FAIL as most other exports do.
  return gGate.pass<int32_t>(
      0, [&] { return gTransport->write(portId, data, length, reply, replyLength, command, status); });
}
NET_CHECK_ENTRY(NetWrite);

// Nothing happens here; the transport is freed only by detach.
WF_MODULE_EXPORT void NetShutDown(void) {}
NET_CHECK_ENTRY(NetShutDown);

WF_MODULE_EXPORT int32_t NetIsAdmin(void) {
  // A refused call reports 0, the same as a transport that is not supervisor.
  return gGate.pass<int32_t>(0, [] { return gTransport->supervisor() ? 1 : 0; });
}
NET_CHECK_ENTRY(NetIsAdmin);

WF_MODULE_EXPORT int32_t NetIsQueueAdmin(uint32_t) {
  return 1;
}
NET_CHECK_ENTRY(NetIsQueueAdmin);

// A constant, returned without the gate.
WF_MODULE_EXPORT uint16_t NetGetVersion(void) {
  return 0x0102;
}
NET_CHECK_ENTRY(NetGetVersion);

WF_MODULE_EXPORT int32_t NetGetInfo(uint16_t portId, uint16_t infoCode, void* buffer, uint16_t* length,
                                    NETITEMPROC proc) {
  return gGate.pass<int32_t>(NET_FAIL,
                             [&] { return gTransport->getInfo(portId, infoCode, buffer, length, proc); });
}
NET_CHECK_ENTRY(NetGetInfo);

WF_MODULE_EXPORT int32_t NetSetInfo(uint16_t portId, uint16_t infoCode, const void* buffer, uint32_t length) {
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gTransport->setInfo(portId, infoCode, buffer, length); });
}
NET_CHECK_ENTRY(NetSetInfo);

WF_MODULE_EXPORT int32_t NetRegisterCallback(NETEVENTPROC proc) {
  return gGate.pass<int32_t>(NET_FAIL, [&] {
    gTransport->setEventCallback(proc);
    return NET_OKAY;
  });
}
NET_CHECK_ENTRY(NetRegisterCallback);

WF_MODULE_EXPORT void NetUnregisterCallback(void) {
  // The void form of pass: a refused call simply does nothing.
  gGate.pass([] { gTransport->setEventCallback(nullptr); });
}
NET_CHECK_ENTRY(NetUnregisterCallback);

// NetStartDoc and NetEndDoc accept their arguments and do nothing.
WF_MODULE_EXPORT void NetStartDoc(uint16_t, uint32_t) {}
NET_CHECK_ENTRY(NetStartDoc);

WF_MODULE_EXPORT void NetEndDoc(uint16_t) {}
NET_CHECK_ENTRY(NetEndDoc);
