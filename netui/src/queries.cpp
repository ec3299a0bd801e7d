// The three queries the hosts bind by name: each answers whether the library
// has a page or dialog for a printer or protocol, with its factory and caption.
#include <cstring>

#include "broker_binding.h"
#include "cornetui_ids.h"
#include "factories.h"

namespace wf::netui {
namespace {

// Passed in place of a printer number for the workstation probes.
constexpr uint16_t kWorkstation = 0xFFFF;
// The return code of the NetWare probe that makes the search dialog available.
constexpr uint16_t kLoggedInSupervisor = 0xFC17;
constexpr std::uint8_t kSupervisor = 1;
constexpr uint16_t kParmsLength = sizeof(wf::net::NETADAPTERPARMS);
constexpr uint16_t kInfoLength = sizeof(wf::net::NETADAPTERINFO);
constexpr uint16_t kLoginCheckLength = 48;

// The adapter's protocols in the order they are asked.
constexpr uint32_t kAdapterSearchOrder[] = {BCE_NET_IPX, BCE_NET_NETWARE, BCE_NET_CORLINK, BCE_NET_IP};

// Only the low 16 bits of the result count. Example: 0x00010000 is success and 0x0001 is failure.
bool ok(int32_t rc) {
  return static_cast<uint16_t>(rc) == 0;
}

bool askSupervisor(USHORT printer, uint32_t bit) {
  wf::net::NETADAPTERINFO info{};
  uint16_t length = kInfoLength;
  // True only when the call succeeds and the adapter reports Supervisor equal to 1.
  return ok(broker().getNetInfo(printer, bit, wf::net::kItemAdapterInfo, &info, &length, nullptr)) &&
         info.Supervisor == kSupervisor;
}

bool askRecord(USHORT printer, uint32_t bit) {
  // Set before every request: a failure may leave a shorter length behind.
  uint16_t length = kParmsLength;
  // A successful answer leaves the record in moduleState().record, where adapterPage and the pages
  // read it.
  return ok(
      broker().getNetInfo(printer, bit, wf::net::kItemAdapterParms, &moduleState().record, &length, nullptr));
}

// Pass 1 wants supervisor rights and the record, pass 2 the record alone;
// the first bit that answers is the protocol, 0 when none.
uint32_t findAdapterRecord(USHORT printer, uint32_t usable) {
  for (const bool supervisorPass : {true, false}) {
    for (const uint32_t bit : kAdapterSearchOrder) {
      if (!(usable & bit)) continue;
      if (supervisorPass && !askSupervisor(printer, bit)) continue;
      // The first success returns at once, leaving that protocol's record in module state.
      if (askRecord(printer, bit)) return bit;
    }
  }
  return 0;
}

struct PageChoice {
  NetUIFactoryProc factory;
  UINT caption;
};

// Null factory: the adapter has no page.
PageChoice adapterPage(uint32_t protocol, const wf::net::NETADAPTERPARMS& record) {
  using namespace wf::net;
  // With no protocol found, the plain adapter page is offered whatever the record holds.
  if (protocol == 0) return {&CreateConAdIn, cornetui::IDS_ADAPTER_SETTINGS};
  switch (record.AdapterClass) {
    case kClassSinglePort:
    case kClassSinglePortRuVa1:
      return {&CreateConAdIn, cornetui::IDS_ADAPTER_SETTINGS};
    case kClass7390:
      if (record.PortType == kPortTypeParallel)
        return {&CreateConAdP4, cornetui::IDS_ADAPTER_SETTINGS_7390_PARALLEL};
      if (record.PortType == kPortTypeSerial)
        return {&CreateConAdS4, cornetui::IDS_ADAPTER_SETTINGS_7390_SERIAL};
      // Any other port type falls through to no page.
      break;
    case kClassMultiPort:
    case kClassMultiPortSerial:
      if (record.PortType == kPortTypeParallel)
        return {&CreateConAdPR, cornetui::IDS_ADAPTER_SETTINGS_MULTIPORT_PARALLEL};
      if (record.PortType == kPortTypeSerial)
        return {&CreateConAdSR, cornetui::IDS_ADAPTER_SETTINGS_MULTIPORT_SERIAL};
      break;
    default:
      break;
  }
  return {nullptr, 0};
}

// Either out pointer may be null; the result is always TRUE.
BOOL offer(PageChoice choice, NetUIFactoryProc* factory, CString* caption) {
  if (factory) *factory = choice.factory;
  if (caption) caption->LoadString(choice.caption);
  return TRUE;
}

// The probes of the workstation dialogs, on the raw procedures.
bool probeSettings(UINT protocol) {
  if (!LoadBceFunctions()) return false;
  bool offered = false;
  if (protocol == BCE_NET_NETWARE) {
    char buffer[kLoginCheckLength] = {};
    uint16_t length = kLoginCheckLength;
    // The answer is the call's return code itself, compared with kLoggedInSupervisor.
    offered = static_cast<uint16_t>(broker().getNetInfo(
                  kWorkstation, BCE_NET_NETWARE, wf::net::kItemNwCurrentServer, buffer, &length, nullptr)) ==
              kLoggedInSupervisor;
  } else {
    // Every other protocol asks the workstation's CorLink adapter for supervisor rights.
    offered = askSupervisor(kWorkstation, BCE_NET_CORLINK);
  }
  // The menu asks at every opening: keep no reference behind.
  FreeBceFunctions();
  return offered;
}

}  // namespace
}  // namespace wf::netui

BOOL NetUIQueryPIPPage(USHORT printer, NetUIFactoryProc* factory, CString* caption) {
  using namespace wf::netui;
  // Every return after a successful load frees the functions again.
  if (!LoadBceFunctions()) return FALSE;
  PRTINFO info{};
  if (!ok(broker().getPrtInfo(printer, &info, 1))) {
    FreeBceFunctions();
    return FALSE;
  }
  // The connections are stored even if a later step fails.
  moduleState().connections = info.connections;
  uint32_t nets = 0;
  if (!ok(broker().getNets(&nets))) {
    FreeBceFunctions();
    return FALSE;
  }
  // Only protocols that both the printer's connections and the workstation's nets have are tried.
  // Example: connections IPX and IP with nets IP tries IP alone.
  const uint32_t protocol = findAdapterRecord(printer, info.connections & nets);
  FreeBceFunctions();
  // Without a protocol the stored printer is 0.
  moduleState().printer = protocol ? printer : 0;
  moduleState().protocol = protocol;
  const PageChoice choice = adapterPage(protocol, moduleState().record);
  // Only an unknown adapter class or port type ends here with FALSE.
  if (!choice.factory) return FALSE;
  return offer(choice, factory, caption);
}

BOOL NetUIQuerySettings(UINT protocol, NetUIFactoryProc* factory, CString* caption) {
  using namespace wf::netui;
  switch (protocol) {
    case BCE_NET_NETWARE:
      if (!probeSettings(protocol)) return FALSE;
      // NetWare and CorLink are offered only when the probe passes; IP and peer-to-peer are always
      // offered.
      return offer({&CreateNWSearch, cornetui::IDS_NETWARE}, factory, caption);
    case BCE_NET_IP:
      return offer({&CreateIPConf, cornetui::IDS_TCP_IP}, factory, caption);
    case BCE_NET_CORLINK:
      if (!probeSettings(protocol)) return FALSE;
      return offer({&CreateCLConf, cornetui::IDS_CORLINK}, factory, caption);
    case BCE_NET_PEER:
      return offer({&CreateP2PConf, cornetui::IDS_PEER_TO_PEER}, factory, caption);
    default:
      // An unknown protocol clears the factory and gets a one-space caption.
      if (factory) *factory = nullptr;
      if (caption) *caption = " ";
      return FALSE;
  }
}

BOOL NetUIQueryNetPage(USHORT printer, UINT protocol, NetUIFactoryProc* factory, CString* caption) {
  using namespace wf::netui;
  // The printer is stored even when the protocol is not handled.
  moduleState().printer = printer;
  switch (protocol) {
    case BCE_NET_NETWARE:
      return offer({&CreateNWConf, cornetui::IDS_NETWARE_SETTINGS}, factory, caption);
    case BCE_NET_IP:
      return offer({&CreateNPPIP, cornetui::IDS_TCP_IP_SETTINGS}, factory, caption);
    case BCE_NET_IPX:
    // IPX shares the CorLink page.
    case BCE_NET_CORLINK:
      return offer({&CreateNPPCL, cornetui::IDS_CORLINK_SETTINGS}, factory, caption);
    default:
      return FALSE;
  }
}
