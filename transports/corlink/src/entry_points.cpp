// CORCL32's exports: 16 entry points of the transport contract, by their
// names (no NetStartDoc or NetEndDoc; the shutdown is spelt "NetShutdown").
#include <memory>

#include "broker/net_transport.h"
#include "corlink_transport.h"
#include "platform/module.h"
#include "transports/common/entry_gate.h"

namespace {

using wf::corlink::CorLinkTransport;
using wf::transports::EntryGate;

// Made at attach; kept shut down after NetShutdown so later calls answer failure.
wf::transports::TransportSlot<CorLinkTransport> gSlot("CORCL32");
// References into the slot, so every export reads the transport and gate that the slot owns.
std::unique_ptr<CorLinkTransport>& gCorLink = gSlot.transport();
EntryGate& gGate = gSlot.gate();

// The gate opens only when the transport started; a failed start leaves it shut and the attach
// reports false.
bool attachCorLink() {
  gCorLink = CorLinkTransport::start();
  if (gCorLink) gGate.open();
  return gCorLink != nullptr;
}

// Later calls are refused; those inside end on their cancelled pipes and waits.
void detachCorLink() {
  // Refusing first keeps new calls from entering while shutdown cancels the pipes under the calls
  // already inside; the slot lets go only after both.
  gGate.refuse();
  gCorLink->shutdown();
  gSlot.detach();
}

}  // namespace

// Binds attach and detach to the module's load and unload.
WF_MODULE_ENTRY(attachCorLink, detachCorLink)

WF_MODULE_EXPORT int32_t NetEnumerate(NETENUMPROC proc) {
  // NET_FAIL is the answer handed to the gate for a call it does not let through; each export
  // names its own.
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gCorLink->enumerate(proc); });
}
NET_CHECK_ENTRY(NetEnumerate);

WF_MODULE_EXPORT int32_t NetGetSpecificAddr(uint16_t portId, NETADDRESS* address) {
  // A refused call here answers NET_BADID rather than NET_FAIL.
  return gGate.pass<int32_t>(NET_BADID, [&] { return gCorLink->specificAddress(portId, address); });
}
NET_CHECK_ENTRY(NetGetSpecificAddr);

WF_MODULE_EXPORT int32_t NetEnumSpecific(const NETADDRESS* address, NETENUMPROC proc) {
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gCorLink->enumSpecific(address, proc); });
}
NET_CHECK_ENTRY(NetEnumSpecific);

// Answered without the gate or the transport: always NET_FAIL, just as NetEnumQueues always
// answers NET_OKAY.
WF_MODULE_EXPORT int32_t NetEnumSpecificPort(const void*, NETENUMPROC) {
  return NET_FAIL;
}
NET_CHECK_ENTRY(NetEnumSpecificPort);

WF_MODULE_EXPORT int32_t NetEnumQueues(uint32_t, uint32_t, uint32_t) {
  return NET_OKAY;
}
NET_CHECK_ENTRY(NetEnumQueues);

WF_MODULE_EXPORT int32_t NetOpen(uint16_t portId, NETDATAPROC proc) {
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gCorLink->open(portId, proc); });
}
NET_CHECK_ENTRY(NetOpen);

WF_MODULE_EXPORT int32_t NetClose(uint16_t portId) {
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gCorLink->close(portId); });
}
NET_CHECK_ENTRY(NetClose);

WF_MODULE_EXPORT int32_t NetWrite(uint16_t portId, const uint8_t* data, uint32_t length, uint8_t* reply,
                                  uint32_t* replyLength, uint16_t, uint16_t* status) {
  // The sixth argument is ignored; a refused write answers 0.
  return gGate.pass<int32_t>(0, [&] { return gCorLink->write(portId, data, length, reply, replyLength, status); });
}
NET_CHECK_ENTRY(NetWrite);

WF_MODULE_EXPORT void NetShutdown(void) {
  // Refusing inside the gate stops later calls; the second shutdown at detach then returns at once
  // through the shutDown_ guard.
  gGate.pass([] {
    gGate.refuse();
    gCorLink->shutdown();
  });
}

WF_MODULE_EXPORT int32_t NetIsAdmin(void) {
  // Maps the check to 1 or 0; a refused call also answers 0.
  return gGate.pass<int32_t>(0, [] { return gCorLink->isAdmin() ? 1 : 0; });
}
NET_CHECK_ENTRY(NetIsAdmin);

WF_MODULE_EXPORT int32_t NetIsQueueAdmin(uint32_t) {
  // NetIsQueueAdmin and NetGetVersion answer constants without the gate, so they answer the same
  // after shutdown.
  return 1;
}
NET_CHECK_ENTRY(NetIsQueueAdmin);

WF_MODULE_EXPORT uint16_t NetGetVersion(void) {
  return 0x0102;
}
NET_CHECK_ENTRY(NetGetVersion);

WF_MODULE_EXPORT int32_t NetGetInfo(uint16_t portId, uint16_t infoCode, void* buffer, uint16_t* length,
                                    NETITEMPROC proc) {
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gCorLink->getInfo(portId, infoCode, buffer, length, proc); });
}
NET_CHECK_ENTRY(NetGetInfo);

WF_MODULE_EXPORT int32_t NetSetInfo(uint16_t portId, uint16_t infoCode, const void* buffer, uint32_t length) {
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gCorLink->setInfo(portId, infoCode, buffer, length); });
}
NET_CHECK_ENTRY(NetSetInfo);

WF_MODULE_EXPORT int32_t NetRegisterCallback(NETEVENTPROC proc) {
  return gGate.pass<int32_t>(NET_FAIL, [&] { return gCorLink->registerCallback(proc); });
}
NET_CHECK_ENTRY(NetRegisterCallback);

WF_MODULE_EXPORT void NetUnregisterCallback(void) {
  // Passed through the gate; once shut down, the transport itself leaves the callback in place.
  gGate.pass([] { gCorLink->unregisterCallback(); });
}
NET_CHECK_ENTRY(NetUnregisterCallback);
