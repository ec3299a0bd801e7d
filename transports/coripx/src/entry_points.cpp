// CORIPX32's exports: the transport contract's entry points, by their names.
// Nothing starts at load; the first enumeration starts the transport.
#include <memory>

#include "broker/net_transport.h"
#include "coripx_transport.h"
#include "platform/module.h"
#include "transports/common/entry_gate.h"

namespace {

using wf::coripx::CorIpx;
using wf::transports::EntryGate;

// The broker's primary may shut its transports down while a dispatcher still
// serves another application's last request, so NetShutDown waits for the
// calls in flight before it frees the ports, and refuses later ones.
wf::transports::TransportSlot<CorIpx> gSlot("CORIPX32");
std::unique_ptr<CorIpx>& gCorIpx = gSlot.transport();
EntryGate& gGate = gSlot.gate();

bool attach() {
  gCorIpx = std::make_unique<CorIpx>();
  gGate.open();
  return true;
}

// Stops and joins every thread when NetShutDown did not.
void detach() {
  gSlot.detach();
}

}  // namespace

WF_MODULE_ENTRY(attach, detach)

WF_MODULE_EXPORT int32_t NetEnumerate(NETENUMPROC proc) {
  const EntryGate::Call call(gGate);
  if (!call) return NET_FAIL;
  return gCorIpx->enumerate(proc);
}
NET_CHECK_ENTRY(NetEnumerate);

WF_MODULE_EXPORT int32_t NetGetSpecificAddr(uint16_t portId, NETADDRESS* address) {
  const EntryGate::Call call(gGate);
  if (!call) return NET_FAIL;
  return gCorIpx->getSpecificAddr(portId, address);
}
NET_CHECK_ENTRY(NetGetSpecificAddr);

WF_MODULE_EXPORT int32_t NetEnumSpecific(const NETADDRESS* address, NETENUMPROC proc) {
  const EntryGate::Call call(gGate);
  if (!call) return NET_FAIL;
  return gCorIpx->enumSpecific(address, proc);
}
NET_CHECK_ENTRY(NetEnumSpecific);

WF_MODULE_EXPORT int32_t NetEnumSpecificPort(const void* portDescriptor, NETENUMPROC proc) {
  const EntryGate::Call call(gGate);
  if (!call) return NET_FAIL;
  return gCorIpx->enumSpecificPort(static_cast<const char*>(portDescriptor), proc);
}
NET_CHECK_ENTRY(NetEnumSpecificPort);

WF_MODULE_EXPORT void NetShutDown(void) {
  const EntryGate::Call call(gGate);
  if (!call) return;
  // An enumeration under way would hold the wait for the calls inside up to
  // its whole quiet time.
  gCorIpx->cutEnumerationsShort();
  // Not freed under a call still inside after the wait.
  if (gGate.closeFromCall())
    gCorIpx->shutDown();
  else
    wf::transports::noteLeftInPlace("CORIPX32", "calls still inside at NetShutDown");
}
NET_CHECK_ENTRY(NetShutDown);

WF_MODULE_EXPORT uint16_t NetGetVersion(void) {
  return 0x0B11;
}
NET_CHECK_ENTRY(NetGetVersion);

WF_MODULE_EXPORT int32_t NetEnumQueues(uint32_t, uint32_t, uint32_t) {
  return NET_OKAY;
}
NET_CHECK_ENTRY(NetEnumQueues);

WF_MODULE_EXPORT int32_t NetOpen(uint16_t portId, NETDATAPROC proc) {
  const EntryGate::Call call(gGate);
  if (!call) return NET_FAIL;
  return gCorIpx->open(portId, proc);
}
NET_CHECK_ENTRY(NetOpen);

WF_MODULE_EXPORT int32_t NetClose(uint16_t portId) {
  const EntryGate::Call call(gGate);
  if (!call) return wf::coripx::kCloseAnswer;
  return gCorIpx->close(portId);
}
NET_CHECK_ENTRY(NetClose);

WF_MODULE_EXPORT int32_t NetWrite(uint16_t portId, const uint8_t* data, uint32_t length, uint8_t* reply,
                                  uint32_t* replyLength, uint16_t command, uint16_t* status) {
  const EntryGate::Call call(gGate);
  if (!call) return 0;  // no bytes taken
  if (status && (*status & 1)) return gCorIpx->jobWrite(portId, data, length, status);
  return gCorIpx->sendBidi(portId, data, length, reply, replyLength, command, status);
}
NET_CHECK_ENTRY(NetWrite);

WF_MODULE_EXPORT int32_t NetIsAdmin(void) {
  return 1;
}
NET_CHECK_ENTRY(NetIsAdmin);

WF_MODULE_EXPORT int32_t NetIsQueueAdmin(uint32_t) {
  return 0;
}
NET_CHECK_ENTRY(NetIsQueueAdmin);

WF_MODULE_EXPORT int32_t NetRegisterCallback(NETEVENTPROC proc) {
  const EntryGate::Call call(gGate);
  if (!call) return NET_FAIL;
  return gCorIpx->registerCallback(proc);
}
NET_CHECK_ENTRY(NetRegisterCallback);

WF_MODULE_EXPORT void NetUnregisterCallback(void) {
  const EntryGate::Call call(gGate);
  if (!call) return;
  gCorIpx->unregisterCallback();
}
NET_CHECK_ENTRY(NetUnregisterCallback);

WF_MODULE_EXPORT void NetStartDoc(uint16_t portId, uint32_t) {
  const EntryGate::Call call(gGate);
  if (!call) return;
  // The job argument is no pointer here: no job texts.
  gCorIpx->startDoc(portId, nullptr);
}
NET_CHECK_ENTRY(NetStartDoc);

WF_MODULE_EXPORT void NetEndDoc(uint16_t portId) {
  const EntryGate::Call call(gGate);
  if (!call) return;
  gCorIpx->endDoc(portId);
}
NET_CHECK_ENTRY(NetEndDoc);

WF_MODULE_EXPORT int32_t NetGetInfo(uint16_t portId, uint16_t infoCode, void* buffer, uint16_t* length,
                                    NETITEMPROC itemProc) {
  const EntryGate::Call call(gGate);
  if (!call) return NET_FAIL;
  return gCorIpx->getInfo(portId, infoCode, buffer, length, itemProc);
}
NET_CHECK_ENTRY(NetGetInfo);

WF_MODULE_EXPORT int32_t NetSetInfo(uint16_t portId, uint16_t infoCode, const void* buffer, uint32_t length) {
  const EntryGate::Call call(gGate);
  if (!call) return NET_FAIL;
  return gCorIpx->setInfo(portId, infoCode, buffer, length);
}
NET_CHECK_ENTRY(NetSetInfo);
