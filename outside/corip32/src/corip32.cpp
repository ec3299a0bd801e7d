// The IP transport's stand-in: serves the TCP/IP items and the adapter items
// of bit 2 from the scenario's IP world. Nothing is simulated behind an IP
// adapter: writes are taken whole and answer no reply.
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "broker/net_transport.h"
#include "corip32/corip32_test.h"
#include "ip_world.h"
#include "platform/module.h"
#include "platform/trace.h"
#include "transports/common/deliveries.h"
#include "transports/common/entry_gate.h"
#include "transports/common/net_items.h"

namespace {

namespace net = wf::net;

// Statuses the address-check item answers, cast to int16_t: the first when the given node belongs
// to a network adapter whose address is listed, the second otherwise.
constexpr std::uint16_t kAddressKnown = 0xFB95, kAddressUnknown = 0xFB96;

// Created on first use by s.ports[portId] in NetOpen, portGet or portSet and dropped only when
// attach clears the map; the test API reads flashImage, setParms and resets from here.
struct PortState {
  NETDATAPROC dataProc = nullptr;
  std::vector<std::uint8_t> flashImage;
  // Filled block by block only while downloading is true; item 13 moves it into flashImage.
  std::vector<std::uint8_t> download;  // between items 11 and 13
  bool downloading = false;
  // traps is returned whole by the trap-list item, while trapMasks keeps each destination's
  // condition mask, read back only through the trap-entry item.
  net::IPTRAPLIST traps{};
  std::uint32_t trapMasks[net::kIpTrapDestinations] = {};
  // Empty until the first adapter-parms set; CorIp32SetParms answers 0 while empty, and gets of
  // that item never read it.
  std::optional<net::NETADAPTERPARMS> setParms;
  // Counted only by the reset item and read through CorIp32Count.
  std::uint32_t resets = 0;
  std::optional<net::NETADVANCEDSETTINGS> advanced;  // as last set
  net::NETPASSWORD password{};                       // all zero: none
};

// m guards every member; entry points that read or change state take it, and data, event and item
// callbacks run after it is released.
struct State {
  std::mutex m;
  wf::corip::IpWorld world;
  // A port id absent from the map reads as zero or empty in the test API.
  std::map<std::uint16_t, PortState> ports;                // by port id: network index + 1
  std::map<std::uint16_t, std::uint32_t> workstationSets;  // asked, by item, taken or not
  NETEVENTPROC eventProc = nullptr;
};

// A function-local static, so attach, the entry points and the test API share one instance built
// on first call.
State& state() {
  static State s;
  return s;
}

// A call after detach answers failure, as every transport's does; NetClose
// returns only once no delivery to its port runs.
wf::transports::EntryGate gGate;
// begin and end bracket each CorIp32Deliver callback so NetClose's close can wait for running ones
// before it clears dataProc.
wf::transports::Deliveries gDeliveries;

// Linear search of the workstation list; addresses there are unique, since readIpWorld and the add
// item reject duplicates, so the first match is the only one.
const net::IpAdapterEntry* listedAt(const State& s, const net::IpAddress& address) {
  for (const auto& e : s.world.listed)
    if (e.address == address) return &e;
  return nullptr;
}

// Mutable twin of the lookup above, for changing a listed entry's host name.
net::IpAdapterEntry* listedAt(State& s, const net::IpAddress& address) {
  for (auto& e : s.world.listed)
    if (e.address == address) return &e;
  return nullptr;
}

// A port is a listed adapter that is on the network.
const wf::corip::NetworkAdapter* adapterOf(const State& s, std::uint16_t portId) {
  // Port ids are 1-based: with three network adapters, ports 1 to 3 exist and port 2 maps to
  // network[1]; 0 and 4 give null.
  if (portId == 0 || portId > s.world.network.size()) return nullptr;
  const auto& a = s.world.network[portId - 1u];
  // An adapter whose address is removed from the list stops being a port though it stays on the
  // network, so NetEnumerate skips it and other calls answer NET_BADID.
  return listedAt(s, a.address) ? &a : nullptr;
}

// Used by the add item to tell whether a newly listed address has an adapter behind it.
bool onNetwork(const State& s, const net::IpAddress& address) {
  for (const auto& a : s.world.network)
    if (a.address == address) return true;
  return false;
}

// Truncates to size - 1 bytes and always terminates, so size must be at least 1: "host01" into 4
// bytes gives "hos".
void copyText(char* out, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Precondition: adapterOf(s, portId) is non-null, since the listed entry is dereferenced. portName
// is the host name, or the dotted address when the name is empty; secondName is always dotted.
NETPORTINFO portInfo(const State& s, std::uint16_t portId) {
  const auto& a = s.world.network[portId - 1u];
  const net::IpAdapterEntry* listed = listedAt(s, a.address);
  NETPORTINFO info{};
  const std::string dotted = net::dottedAddress(a.address);
  copyText(info.portName, sizeof info.portName, listed->hostName.empty() ? dotted : listed->hostName);
  copyText(info.secondName, sizeof info.secondName, dotted);
  info.portId = portId;
  info.connections = BCE_NET_IP | (a.supervisor ? 0x8000u : 0u);
  std::memcpy(info.node, a.node.data(), 6);
  info.adapterClass = a.adapterClass;
  info.portKind = a.portType;
  return info;
}

// Copies `bytes` into the caller's buffer when they fit; 1 otherwise.
int32_t answer(const void* bytes, std::size_t size, void* buffer, std::uint16_t* length) {
  // A null buffer or length wins over the size check; a short buffer gets NET_FAIL with nothing
  // written and *length unchanged; on success *length becomes the exact size.
  if (!buffer || !length) return NET_NULL_BUFFER;
  if (*length < size) return NET_FAIL;
  std::memcpy(buffer, bytes, size);
  *length = static_cast<std::uint16_t>(size);
  return NET_OKAY;
}

std::span<const std::uint8_t> bytesOf(const void* buffer, std::uint32_t length) {
  // A null buffer gives an empty span whatever length says, so the record readers see zero bytes
  // instead of dereferencing null.
  return {static_cast<const std::uint8_t*>(buffer), buffer ? length : 0u};
}

// Any load or parse failure records a refusal prefixed "CORIP32: " and leaves the gate closed. On
// success the world, ports, counters and event callback are reset under the lock, and the gate
// opens last.
bool attachCorip32() {
  std::string error;
  const auto scenario = wf::loadScenario(&error);
  std::optional<wf::corip::IpWorld> world;
  if (scenario) world = wf::corip::readIpWorld(*scenario, &error);
  if (!world) {
    wf::setAttachRefusal("CORIP32: " + error);
    return false;
  }
  std::lock_guard lock(state().m);
  state().world = std::move(*world);
  state().ports.clear();
  state().workstationSets.clear();
  state().eventProc = nullptr;
  gGate.open();
  return true;
}

void detachCorip32() {
  // Only the gate closes; state stays, so the test API, which does not pass the gate, still reads
  // it after detach.
  gGate.close();
}

// ---- Items ----

int32_t workstationGet(State& s, std::uint16_t item, NETITEMPROC itemProc,
                       std::vector<std::vector<std::uint8_t>>& out) {
  // Only the adapter list is served at workstation level. Entries are built under the lock and
  // handed to itemProc later by NetGetInfo; a null itemProc fails before any entry is built.
  if (item != net::kItemIpAdapterList) return NET_BADCMD;
  if (!itemProc) return NET_NULL_BUFFER;
  for (const auto& e : s.world.listed) out.push_back(net::buildIpAdapterEntry(e));
  return NET_OKAY;
}

int32_t workstationSet(State& s, std::uint16_t item, const void* buffer, std::uint32_t length) {
  // Counted before the switch, so unknown items and rejected records are counted too.
  ++s.workstationSets[item];
  switch (item) {
    case net::kItemIpAddAdapter: {
      const auto entry = net::readIpAdapterEntry(bytesOf(buffer, length));
      // The new entry must carry an empty port name, a host name of at most 79 characters and an
      // address not yet listed. It is kept even when no network adapter has that address, and the
      // set then answers the not-found code instead of NET_OKAY.
      if (!entry || !entry->portName.empty() || entry->hostName.size() > 79) return NET_FAIL;
      if (listedAt(s, entry->address)) return NET_FAIL;
      s.world.listed.push_back(*entry);
      return onNetwork(s, entry->address) ? NET_OKAY : static_cast<int16_t>(net::kIpAdapterNotFound);
    }
    case net::kItemIpChangeAdapter:
    case net::kItemIpRemoveAdapter: {
      // Change and remove need at least the change-record length, and match on both address and
      // port name. Remove fails for an entry with a port name; change replaces only host name and
      // community.
      if (length < net::kIpChangeRecordLength) return NET_FAIL;
      const auto entry = net::readIpAdapterEntry(bytesOf(buffer, length));
      if (!entry) return NET_FAIL;
      for (auto it = s.world.listed.begin(); it != s.world.listed.end(); ++it) {
        if (it->address != entry->address || it->portName != entry->portName) continue;
        if (item == net::kItemIpRemoveAdapter) {
          if (!it->portName.empty()) return NET_FAIL;
          // Returning right after erase keeps the invalidated iterator from being advanced.
          s.world.listed.erase(it);
        } else {
          it->hostName = entry->hostName;
          it->community = entry->community;
        }
        return NET_OKAY;
      }
      return NET_FAIL;
    }
    // Accepted and counted; nothing else changes.
    case net::kItemIpConfigClosed:
      return NET_OKAY;
    default:
      return NET_BADCMD;
  }
}

// Item 130 before any set: every protocol on, the adapter's own address on a /24.
net::NETADVANCEDSETTINGS firstAdvanced(const wf::corip::NetworkAdapter& a) {
  net::NETADVANCEDSETTINGS r{};
  r.Control = a.supervisor ? net::kAdvancedSupervisor : 0;
  r.ProtocolsActive = r.ProtocolsEnabled =
      net::kProtocolCorLink | net::kProtocolNetWare | net::kProtocolAppleTalk | net::kProtocolTcpIp;
  std::memcpy(r.IpAddress, a.address.data(), 4);
  const std::uint8_t mask[4] = {255, 255, 255, 0};
  std::memcpy(r.IpNetmask, mask, 4);
  std::memcpy(r.IpGateway, a.address.data(), 3);
  r.IpGateway[3] = 1;
  return r;
}

int32_t portGet(State& s, std::uint16_t portId, std::uint16_t item, void* buffer, std::uint16_t* length) {
  // Precondition: the caller has checked adapterOf, as NetGetInfo does. s.ports[portId] creates
  // the port's state on its first get.
  const wf::corip::NetworkAdapter& a = *adapterOf(s, portId);
  PortState& port = s.ports[portId];
  switch (item) {
    case net::kItemIpHost: {
      const auto record = net::buildIpHostRecord({a.address, listedAt(s, a.address)->hostName});
      return answer(record.data(), record.size(), buffer, length);
    }
    case net::kItemIpTrapList:
      return answer(&port.traps, sizeof port.traps, buffer, length);
    // The index comes from the caller's buffer; address and mask are written over that record and
    // it is returned. An index of kIpTrapDestinations or more fails.
    case net::kItemIpTrapEntry: {
      if (!buffer || !length) return NET_NULL_BUFFER;
      if (*length < sizeof(net::IPTRAPENTRY)) return NET_FAIL;
      net::IPTRAPENTRY entry;
      std::memcpy(&entry, buffer, sizeof entry);
      if (entry.index >= net::kIpTrapDestinations) return NET_FAIL;
      std::memcpy(entry.ipAddress, port.traps.destination[entry.index], 4);
      entry.conditionMask = port.trapMasks[entry.index];
      return answer(&entry, sizeof entry, buffer, length);
    }
    case net::kItemAdapterParms: {
      // Built from the network adapter on each get: the node fills both Address and
      // UniversalAddress, and the firmware text is truncated to its field.
      net::NETADAPTERPARMS parms{};
      parms.Control = a.supervisor ? net::kControlSupervisor : 0;
      parms.AdapterClass = a.adapterClass;
      parms.PortType = a.portType;
      parms.Media = a.media;
      std::memcpy(parms.Address, a.node.data(), 6);
      std::memcpy(parms.UniversalAddress, a.node.data(), 6);
      copyText(parms.Firmware, sizeof parms.Firmware, a.firmware);
      parms.Features = 0x06;  // flash update and reset
      return answer(&parms, sizeof parms, buffer, length);
    }
    case net::kItemAdvanced: {
      // The last set record verbatim if any, else the defaults from firstAdvanced.
      const net::NETADVANCEDSETTINGS r = port.advanced.value_or(firstAdvanced(a));
      return answer(&r, sizeof r, buffer, length);
    }
    case net::kItemPassword:
      return answer(&port.password, sizeof port.password, buffer, length);
    case net::kItemAdapterInfo: {
      net::NETADAPTERINFO info{a.adapterClass, a.portType, a.media, a.supervisor, {}};
      std::memcpy(info.Node, a.node.data(), 6);
      return answer(&info, sizeof info, buffer, length);
    }
    default:
      return NET_BADCMD;
  }
}

// Carries a host-name change out of portSet so NetSetInfo can raise the rename event after
// releasing the lock.
struct Rename {
  std::uint16_t portId = 0;
  char name[BCE_NAME_LENGTH] = {};
};

int32_t portSet(State& s, std::uint16_t portId, std::uint16_t item, const void* buffer, std::uint32_t length,
                std::optional<Rename>& rename) {
  // Same precondition as portGet: adapterOf has already been checked.
  const wf::corip::NetworkAdapter& a = *adapterOf(s, portId);
  PortState& port = s.ports[portId];
  switch (item) {
    case net::kItemIpHost: {
      // The name may be at most 79 characters. Duplicates are checked case-insensitively against
      // every other listed entry of equal length, so "Lab" fails when another entry is "LAB", but
      // the port's own name can be set again. An empty name is allowed, and the rename event then
      // carries the dotted address.
      const auto record = net::readIpHostRecord(bytesOf(buffer, length));
      if (!record || record->hostName.size() > 79) return NET_FAIL;
      for (const auto& e : s.world.listed) {
        if (e.address == a.address || e.hostName.size() != record->hostName.size()) continue;
        if (strncasecmp(e.hostName.c_str(), record->hostName.c_str(), e.hostName.size()) == 0)
          return static_cast<int16_t>(net::kIpDuplicateHost);
      }
      listedAt(s, a.address)->hostName = record->hostName;
      rename.emplace();
      rename->portId = portId;
      copyText(rename->name, sizeof rename->name,
               record->hostName.empty() ? net::dottedAddress(a.address) : record->hostName);
      return NET_OKAY;
    }
    // A second begin discards any partial download and starts over.
    case net::kItemIpFlashBegin:
      port.download.clear();
      port.downloading = true;
      return NET_OKAY;
    // Blocks are taken only between begin and end and appended in call order.
    case net::kItemIpFlashBlock: {
      const auto block = net::readIpFlashBlock(bytesOf(buffer, length));
      if (!port.downloading || !block) return NET_FAIL;
      port.download.insert(port.download.end(), block->begin(), block->end());
      return NET_OKAY;
    }
    // End without begin fails; the finished image replaces the previous one for CorIp32FlashImage,
    // and clear leaves the moved-from vector empty.
    case net::kItemIpFlashEnd:
      if (!port.downloading) return NET_FAIL;
      port.flashImage = std::move(port.download);
      port.download.clear();
      port.downloading = false;
      return NET_OKAY;
    // count grows to the highest set index plus one and never shrinks: setting index 3 on an empty
    // list makes it 4, and a later index 1 leaves 4.
    case net::kItemIpTrapEntry: {
      if (length < sizeof(net::IPTRAPENTRY) || !buffer) return NET_FAIL;
      net::IPTRAPENTRY entry;
      std::memcpy(&entry, buffer, sizeof entry);
      if (entry.index >= net::kIpTrapDestinations) return NET_FAIL;
      std::memcpy(port.traps.destination[entry.index], entry.ipAddress, 4);
      port.trapMasks[entry.index] = entry.conditionMask;
      const std::uint16_t inUse = port.traps.count;  // packed: no reference to it
      port.traps.count = std::max<std::uint16_t>(inUse, static_cast<std::uint16_t>(entry.index + 1));
      port.traps.length = sizeof port.traps - 4;
      return NET_OKAY;
    }
    case net::kItemAdapterParms: {
      // Records of at least the record's size are stored whole, extra bytes ignored; only
      // CorIp32SetParms reads them back.
      if (length < sizeof(net::NETADAPTERPARMS) || !buffer) return NET_FAIL;
      net::NETADAPTERPARMS parms;
      std::memcpy(&parms, buffer, sizeof parms);
      port.setParms = parms;
      return NET_OKAY;
    }
    case net::kItemReset:
      ++port.resets;
      return NET_OKAY;
    case net::kItemAdvanced: {
      // Later gets of item 130 return this record unchanged.
      if (length < sizeof(net::NETADVANCEDSETTINGS) || !buffer) return NET_FAIL;
      port.advanced.emplace();
      std::memcpy(&*port.advanced, buffer, sizeof *port.advanced);
      return NET_OKAY;
    }
    case net::kItemPassword:
      // Only a record of exactly the password's size is taken.
      if (length != sizeof port.password || !buffer) return NET_FAIL;
      std::memcpy(&port.password, buffer, sizeof port.password);
      return NET_OKAY;
    case net::kItemAddressCheck: {
      // Known: the node of an adapter on the workstation's list.
      if (length < 6 || !buffer) return NET_FAIL;
      // A node on the network whose address is not listed still reports unknown.
      for (const auto& other : s.world.network)
        if (std::memcmp(other.node.data(), buffer, 6) == 0 && listedAt(s, other.address))
          return static_cast<int16_t>(kAddressKnown);
      return static_cast<int16_t>(kAddressUnknown);
    }
    default:
      return NET_BADCMD;
  }
}

}  // namespace

WF_MODULE_ENTRY(attachCorip32, detachCorip32)

// ---- Entry points ----

WF_MODULE_EXPORT int32_t NetEnumerate(NETENUMPROC proc) {
  // Fails while detached; the same gate check opens each gated entry point.
  const wf::transports::EntryGate::Call call(gGate);
  if (!call) return NET_FAIL;
  std::vector<NETPORTINFO> reports;
  {
    std::lock_guard lock(state().m);
    // Reports are gathered under the lock and proc runs after it; the first return other than 1
    // stops enumeration. Unlisted adapters are skipped, so reported ids can have gaps.
    for (std::size_t i = 0; i < state().world.network.size(); ++i) {
      const auto portId = static_cast<std::uint16_t>(i + 1);
      if (adapterOf(state(), portId)) reports.push_back(portInfo(state(), portId));
    }
  }
  for (const NETPORTINFO& info : reports)
    if (proc && proc(&info) != 1) break;
  return NET_OKAY;
}
NET_CHECK_ENTRY(NetEnumerate);

WF_MODULE_EXPORT int32_t NetOpen(uint16_t portId, NETDATAPROC proc) {
  const wf::transports::EntryGate::Call call(gGate);
  if (!call) return NET_FAIL;
  std::lock_guard lock(state().m);
  // A later open replaces any earlier callback, and a null proc is stored as given.
  if (!adapterOf(state(), portId)) return NET_BADID;
  state().ports[portId].dataProc = proc;
  return NET_OKAY;
}
NET_CHECK_ENTRY(NetOpen);

WF_MODULE_EXPORT int32_t NetClose(uint16_t portId) {
  const wf::transports::EntryGate::Call call(gGate);
  if (!call) return NET_FAIL;
  // close waits through gDeliveries for running deliveries before the callback is cleared; the
  // lambda answers NET_OKAY even for a port never opened.
  return gDeliveries.close(portId, [&] {
    std::lock_guard lock(state().m);
    if (auto it = state().ports.find(portId); it != state().ports.end()) it->second.dataProc = nullptr;
    return NET_OKAY;
  });
}
NET_CHECK_ENTRY(NetClose);

WF_MODULE_EXPORT int32_t NetWrite(uint16_t portId, const uint8_t*, uint32_t length, uint8_t*,
                                  uint32_t* replyLength, uint16_t, uint16_t* status) {
  const wf::transports::EntryGate::Call call(gGate);
  // Answers 0 when detached, not NET_FAIL. Data is ignored: the whole length counts as written,
  // with reply length and status zeroed.
  if (!call) return 0;
  std::lock_guard lock(state().m);
  if (!adapterOf(state(), portId)) return NET_BADID;
  if (replyLength) *replyLength = 0;
  if (status) *status = 0;
  return static_cast<int32_t>(length);
}
NET_CHECK_ENTRY(NetWrite);

WF_MODULE_EXPORT void NetShutDown() {}
NET_CHECK_ENTRY(NetShutDown);

WF_MODULE_EXPORT uint16_t NetGetVersion() {
  return 0x0100;
}
NET_CHECK_ENTRY(NetGetVersion);

WF_MODULE_EXPORT int32_t NetGetInfo(uint16_t portId, uint16_t item, void* buffer, uint16_t* length,
                                    NETITEMPROC itemProc) {
  const wf::transports::EntryGate::Call call(gGate);
  if (!call) return NET_FAIL;
  std::vector<std::vector<std::uint8_t>> items;
  int32_t rc = NET_OKAY;
  {
    std::lock_guard lock(state().m);
    // Port items answer under the lock; the workstation list is only gathered here. When
    // workstationGet fails no entries are built, so the loop below never calls a null itemProc.
    if (portId == NET_NO_PORT)
      rc = workstationGet(state(), item, itemProc, items);
    else if (!adapterOf(state(), portId))
      return NET_BADID;
    else
      return portGet(state(), portId, item, buffer, length);
  }
  // The list goes out before the request returns, without holding the lock.
  for (const auto& entry : items) itemProc(entry.data(), static_cast<uint16_t>(entry.size()));
  return rc;
}
NET_CHECK_ENTRY(NetGetInfo);

WF_MODULE_EXPORT int32_t NetSetInfo(uint16_t portId, uint16_t item, const void* buffer, uint32_t length) {
  const wf::transports::EntryGate::Call call(gGate);
  if (!call) return NET_FAIL;
  std::optional<Rename> rename;
  NETEVENTPROC events = nullptr;
  int32_t rc = NET_OKAY;
  {
    std::lock_guard lock(state().m);
    // Workstation sets return directly, so only port sets can raise an event.
    if (portId == NET_NO_PORT) return workstationSet(state(), item, buffer, length);
    if (!adapterOf(state(), portId)) return NET_BADID;
    rc = portSet(state(), portId, item, buffer, length, rename);
    // The event callback is copied under the lock and called after release, so a callback that
    // re-enters the transport does not block on the non-recursive mutex.
    events = state().eventProc;
  }
  // rename is filled only by a successful host-name set.
  if (rename && events) events(BCE_NET_IP, rename->portId, NETEVENT_RENAMED, rename->name);
  return rc;
}
NET_CHECK_ENTRY(NetSetInfo);

WF_MODULE_EXPORT int32_t NetRegisterCallback(NETEVENTPROC proc) {
  const wf::transports::EntryGate::Call call(gGate);
  if (!call) return NET_FAIL;
  std::lock_guard lock(state().m);
  state().eventProc = proc;
  return NET_OKAY;
}
NET_CHECK_ENTRY(NetRegisterCallback);

WF_MODULE_EXPORT void NetUnregisterCallback() {
  const wf::transports::EntryGate::Call call(gGate);
  if (!call) return;
  std::lock_guard lock(state().m);
  state().eventProc = nullptr;
}
NET_CHECK_ENTRY(NetUnregisterCallback);

// ---- Test API ----

WF_MODULE_EXPORT uint32_t CorIp32Listed(uint32_t index, char* text, uint32_t size) {
  // The test API takes the lock but not the gate, so it keeps working after detach.
  std::lock_guard lock(state().m);
  const auto& listed = state().world.listed;
  // Returns the full line length even when truncated, so a caller can compare it with size to
  // detect a short buffer.
  if (index >= listed.size() || !text || size == 0) return 0;
  const auto& e = listed[index];
  const std::string line =
      net::dottedAddress(e.address) + "\t" + e.community + "\t" + e.hostName + "\t" + e.portName;
  copyText(text, size, line);
  return static_cast<uint32_t>(line.size());
}

WF_MODULE_EXPORT uint32_t CorIp32Count(uint16_t portId, uint16_t item) {
  std::lock_guard lock(state().m);
  // Workstation counts are by item; for a port only the reset item is counted and every other item
  // reads 0.
  if (portId == NET_NO_PORT) {
    auto asked = state().workstationSets.find(item);
    return asked != state().workstationSets.end() ? asked->second : 0;
  }
  auto it = state().ports.find(portId);
  return it != state().ports.end() && item == net::kItemReset ? it->second.resets : 0;
}

WF_MODULE_EXPORT uint32_t CorIp32FlashImage(uint16_t portId, uint8_t* bytes, uint32_t size) {
  std::lock_guard lock(state().m);
  auto it = state().ports.find(portId);
  if (it == state().ports.end()) return 0;
  const auto& image = it->second.flashImage;
  // The full image length is returned whatever was copied, so a call with null bytes gives the
  // size first.
  if (bytes) std::memcpy(bytes, image.data(), std::min<std::size_t>(size, image.size()));
  return static_cast<uint32_t>(image.size());
}

WF_MODULE_EXPORT uint32_t CorIp32SetParms(uint16_t portId, uint8_t* record70) {
  std::lock_guard lock(state().m);
  auto it = state().ports.find(portId);
  if (it == state().ports.end() || !it->second.setParms) return 0;
  // record70 must hold sizeof(NETADAPTERPARMS) bytes.
  if (record70) std::memcpy(record70, &*it->second.setParms, sizeof(net::NETADAPTERPARMS));
  return 1;
}

WF_MODULE_EXPORT int32_t CorIp32Deliver(uint16_t portId, const uint8_t* data, uint32_t length) {
  const wf::transports::EntryGate::Call call(gGate);
  if (!call) return 0;
  // The callback is looked up under the lock, called outside it, and end runs only when begin
  // returned one; 0 means detached, not opened, or closed.
  const NETDATAPROC proc = gDeliveries.begin(portId, [&]() -> NETDATAPROC {
    std::lock_guard lock(state().m);
    auto it = state().ports.find(portId);
    return it != state().ports.end() ? it->second.dataProc : nullptr;
  });
  if (!proc) return 0;
  proc(portId, data, length);
  gDeliveries.end(portId);
  return 1;
}
