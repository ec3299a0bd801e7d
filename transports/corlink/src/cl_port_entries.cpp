// CORCL32's port side: enumeration, one address, NetOpen/NetClose, NetWrite,
// the port items, and what the alert readers hand over. Broker callbacks
// run on copies, with no lock of the transport held.
#include <algorithm>
#include <cstring>

#include "corlink_transport.h"
#include "platform/ascii_case.h"

namespace wf::corlink {
namespace {

// Handles the port entry points and the alert hand-offs: listing ports, looking one up by address,
// attaching data callbacks, writing to a port and turning alerts into events. Ports are held in
// ports_ and read or changed through with/each. Servers are reached through serverOf and exchange.
// enumerate and enumSpecific ask servers for port records, register them with findOrAdd, and set
// access bits: the admin bit plus LPT bits from the local printer connections that name the port's
// queue. They then pass NETPORTINFO copies to the caller's proc. Events go through raise to the
// single registered callback, with port ids collected inside each walk and raised after it.
constexpr std::uint32_t kEventKind = 8;

// "\\SERVER\...\SHARE": the server and the text after the last "\".
std::pair<std::string, std::string> splitRemote(const std::string& remote) {
  if (remote.size() < 3 || remote.compare(0, 2, "\\\\") != 0) return {};
  const std::size_t end = remote.find('\\', 2);
  const std::size_t last = remote.rfind('\\');
  return {remote.substr(2, end == std::string::npos ? std::string::npos : end - 2),
          last >= 2 && end != std::string::npos ? remote.substr(last + 1) : std::string()};
}

// Request bodies carry the text with a terminating zero.
Bytes textBytes(const std::string& text) {
  Bytes b(text.begin(), text.end());
  b.push_back(0);
  return b;
}

// Stops at the first zero byte or at limit; a reply with no zero byte is taken whole.
std::string replyText(const Bytes& reply, std::size_t limit) {
  const auto* p = reinterpret_cast<const char*>(reply.data());
  return std::string(p, strnlen(p, std::min(reply.size(), limit)));
}

}  // namespace

std::shared_ptr<ServerEntry> CorLinkTransport::serverOf(const PortContext& port) {
  // An empty server name, which dropPorts leaves behind, gives nullptr without asking servers_.
  return port.server.empty() ? nullptr : servers_.share(port.server);
}

std::uint32_t CorLinkTransport::exchange(ServerEntry& server, const PortBlock* block, const Bytes& data,
                                         std::uint8_t command, Bytes* reply) {
  return servers_.exchange(server, block, data.data(), data.size(), command, reply);
}

// ORs the bit of each connection whose local name has a non-zero access bit and whose remote names
// this server and share, ignoring ASCII case. Two local names mapped to the same share give both
// bits.
std::uint32_t CorLinkTransport::lptBitsFor(const std::string& server, const std::string& share,
                                           const std::vector<PrinterConnection>& connections) {
  std::uint32_t bits = 0;
  for (const auto& c : connections) {
    const std::uint32_t bit = lptAccessBit(c.local);
    if (!bit) continue;
    const auto [s, q] = splitRemote(c.remote);
    if (equalsIgnoringAsciiCase(s, server) && equalsIgnoringAsciiCase(q, share)) bits |= bit;
  }
  return bits;
}

// Reports each port at most once per enumeration. It returns true (keep going) when the port is
// unknown or was already reported, and otherwise returns whether proc answered non-zero. proc runs
// on a copy, outside ports_.with.
bool CorLinkTransport::report(std::uint16_t id, NETENUMPROC proc) {
  std::optional<NETPORTINFO> info;
  ports_.with(id, [&](PortContext& p) {
    if (p.reported) return;
    p.reported = true;
    info = p.info();
  });
  return !info || proc(&*info) != 0;
}

std::int32_t CorLinkTransport::enumerate(NETENUMPROC proc) {
  if (shutDown_ || !discover()) return NET_FAIL;
  const EnumerationOptions options = enumerationOptions();
  // Access is rebuilt from scratch, so a port that no connection or admin server vouches for this
  // time ends with no bits.
  ports_.each([](PortContext& p) {
    p.reported = false;
    p.access = 0;
  });
  // What each server answers is asked of all of them at once, each on its
  // own connection; the walk then reports in the order of asking them one
  // after another, with no lock held while the callback runs.
  const auto connections = discovery_.printerConnections();
  struct Share {
    std::shared_ptr<ServerEntry> server;
    std::uint32_t lpt = 0;
    std::optional<PortRecord> record;
  };
  struct Queue {
    PortRecord record;
    std::uint32_t bits = kAccessAdmin;
  };
  struct Asked {
    std::shared_ptr<ServerEntry> server;
    std::vector<std::size_t> shares;  // indexes into `shares`
    bool listsQueues = false;
    std::vector<Queue> queues;
  };
  std::vector<Share> shares;
  std::vector<Asked> asked;  // a server's place: the first share it serves, else the list's order
  auto askedOf = [&](const std::shared_ptr<ServerEntry>& server) -> Asked& {
    for (auto& a : asked)
      if (a.server == server) return a;
    return asked.emplace_back(Asked{server, {}, false, {}});
  };
  std::vector<std::string> shareNames;
  for (const auto& c : connections) {
    const auto [serverName, share] = splitRemote(c.remote);
    // Connections to this computer, and to servers not already known to servers_, are skipped.
    if (serverName.empty() || discovery_.isOwnComputer(serverName)) continue;
    auto server = servers_.share(serverName);
    if (!server) continue;
    askedOf(server).shares.push_back(shares.size());
    shares.push_back({server, lptAccessBit(c.local), std::nullopt});
    shareNames.push_back(share);
  }
  // Administrators' servers' queues, over a copy of the list.
  std::vector<std::shared_ptr<ServerEntry>> listing;
  for (const auto& name : servers_.names())
    if (auto server = servers_.share(name); server && server->admin) {
      askedOf(server).listsQueues = true;
      listing.push_back(server);
    }
  atOnce(asked.size(), [&](std::size_t i) {
    Asked& a = asked[i];
    for (const std::size_t s : a.shares) {
      Bytes reply;
      if (exchange(*a.server, nullptr, textBytes(shareNames[s]), kCmdShare, &reply) == 0 &&
          reply.size() >= kPortRecordSize)
        shares[s].record = readPortRecord(reply.data());
    }
    // Servers where the caller is not an administrator are asked only about shares.
    if (!a.listsQueues) return;
    Bytes listed;
    if (exchange(*a.server, nullptr, {}, options.onlyQueues ? kCmdQueuePorts : kCmdPorts, &listed) != 0) return;
    for (const auto& record : readPortRecords(listed)) {
      Queue q{record};
      if (!record.queueName.empty()) {
        const auto known = ports_.find(record.node, record.portHi, record.portLo);
        const auto port = known ? ports_.get(*known) : std::nullopt;
        // A port not yet known is addressed through a temporary context built from the listed
        // record.
        const PortBlock block = port ? port->block() : PortContext{0, {}, record}.block();
        Bytes share;
        if (exchange(*a.server, &block, {}, kCmdQueue, &share) == 0)
          q.bits |= lptBitsFor(a.server->name, replyText(share, share.size()), connections);
      }
      a.queues.push_back(std::move(q));
    }
  });
  // With a null proc the servers are still asked, but no port is added or reported. Once proc
  // returns 0, both reporting loops stop, yet the result is still NET_OKAY.
  bool going = proc != nullptr;
  for (const Share& s : shares) {
    if (!going) break;
    if (!s.record) continue;
    const auto id = ports_.findOrAdd(*s.record, s.server->name);
    if (!id) continue;
    const bool admin = s.server->admin;
    ports_.with(*id, [&](PortContext& p) {
      if (admin) p.access |= kAccessAdmin;
      p.access |= s.lpt;
    });
    going = report(*id, proc);
  }
  for (const auto& server : listing) {
    // askedOf finds the entry made for this server above, so no new entry is added here.
    for (const Queue& q : askedOf(server).queues) {
      if (!going) break;
      const auto id = ports_.findOrAdd(q.record, server->name);
      if (!id) continue;
      ports_.with(*id, [&](PortContext& p) { p.access |= q.bits; });
      going = report(*id, proc);
    }
  }
  log_.write(kLogConnections, {"Enumeration completed\r\n"});
  return NET_OKAY;
}

std::int32_t CorLinkTransport::specificAddress(std::uint16_t portId, NETADDRESS* address) {
  if (shutDown_) return NET_BADID;
  const auto port = ports_.get(portId);
  if (!port) {
    log_.write(kLogLoad, {"NetGetSpecificAddr() error (invalid handle ", portIdText(portId), ")\r\n"});
    return NET_BADID;
  }
  if (!address) return NET_NULL_BUFFER;
  auto* a = reinterpret_cast<std::uint8_t*>(address);
  std::memset(a + NETADDRESS_CL_SERVER, 0, NETADDRESS_CL_SERVER_SIZE);
  std::memcpy(a + NETADDRESS_CL_SERVER, port->server.data(),
              std::min<std::size_t>(port->server.size(), NETADDRESS_CL_SERVER_SIZE - 1));
  std::memcpy(a + NETADDRESS_CL_NODE, port->record.node, 6);
  std::memcpy(a + NETADDRESS_CL_CLASS, &port->record.adapterClass, 2);
  // Example: portHi 0x12 and portLo 0x34 give selector 0x1234. portHi 0x80 gives 0, matching
  // enumSpecific, which rebuilds 0x80/0 for classes 1 and 16.
  const std::uint16_t selector =
      port->record.portHi == 0x80
          ? 0
          : static_cast<std::uint16_t>(port->record.portHi * 256 + port->record.portLo);
  std::memcpy(a + NETADDRESS_CL_SELECTOR, &selector, 2);
  a[NETADDRESS_CL_PORT_NUMBER] = port->record.portNumber;
  return NET_OKAY;
}

std::int32_t CorLinkTransport::enumSpecific(const NETADDRESS* address, NETENUMPROC proc) {
  if (shutDown_ || !address) return NET_FAIL;
  const auto* a = reinterpret_cast<const std::uint8_t*>(address);
  const auto* nameField = reinterpret_cast<const char*>(a + NETADDRESS_CL_SERVER);
  const std::string name(nameField, strnlen(nameField, NETADDRESS_CL_SERVER_SIZE - 1));
  if (name.empty()) return NET_FAIL;
  auto server = servers_.share(name);
  // A server not yet connected is connected to on the spot.
  if (!server) server = servers_.connectAll({name}).front();
  if (!server) return NET_FAIL;
  PortBlock block;
  std::memcpy(block.node, a + NETADDRESS_CL_NODE, 6);
  std::uint16_t adapterClass = 0, selector = 0;
  std::memcpy(&adapterClass, a + NETADDRESS_CL_CLASS, 2);
  std::memcpy(&selector, a + NETADDRESS_CL_SELECTOR, 2);
  if (adapterClass == 1 || adapterClass == 16) {
    block.portHi = 0x80;
    block.portLo = 0;
  } else {
    block.portHi = static_cast<std::uint8_t>(selector >> 8);
    block.portLo = static_cast<std::uint8_t>(selector);
  }
  block.portNumber = a[NETADDRESS_CL_PORT_NUMBER];
  block.kind = portKindOfClass(adapterClass);
  Bytes reply;
  if (exchange(*server, &block, {}, kCmdPort, &reply) != 0 || reply.size() < kPortRecordSize) return NET_FAIL;
  const PortRecord record = readPortRecord(reply.data());
  const auto id = ports_.findOrAdd(record, server->name);
  if (!id) return NET_FAIL;
  // Access is replaced, not ORed: admin bit plus the LPT bits of this port's queue.
  std::uint32_t bits = server->admin ? kAccessAdmin : 0;
  if (!record.queueName.empty()) {
    Bytes share;
    const PortBlock own = ports_.get(*id)->block();
    if (exchange(*server, &own, {}, kCmdQueue, &share) == 0)
      bits |= lptBitsFor(server->name, replyText(share, share.size()), discovery_.printerConnections());
  }
  std::optional<NETPORTINFO> info;
  ports_.with(*id, [&](PortContext& p) {
    p.access = bits;
    info = p.info();
  });
  if (proc) proc(&*info);
  // The administrator check and admin pipe come after the callback, so the caller sees the port
  // first.
  if (!server->adminChecked) servers_.checkAdministrator(*server);
  if (servers_.needsAdminPipe(*server)) servers_.openAdminPipe(*server);
  return NET_OKAY;
}

std::int32_t CorLinkTransport::open(std::uint16_t portId, NETDATAPROC proc) {
  if (shutDown_) return NET_FAIL;
  // Only attaches the data callback; nothing is sent to the server.
  if (!ports_.with(portId, [&](PortContext& p) { p.dataCallback = proc; })) {
    log_.write(kLogLoad, {"NetOpen() error (invalid handle ", portIdText(portId), ")\r\n"});
    return NET_FAIL;
  }
  return NET_OKAY;
}

std::int32_t CorLinkTransport::close(std::uint16_t portId) {
  if (shutDown_) return NET_FAIL;
  const bool known = deliveries_.close(
      portId, [&] { return ports_.with(portId, [](PortContext& p) { p.dataCallback = nullptr; }); });
  // Returns NET_OKAY even for an unknown id, which is only logged.
  if (!known)
    log_.write(kLogLoad, {"NetClose() error (invalid handle ", portIdText(portId), ")\r\n"});
  return NET_OKAY;
}

std::int32_t CorLinkTransport::write(std::uint16_t portId, const std::uint8_t* data, std::uint32_t length,
                                     std::uint8_t* reply, std::uint32_t* replyLength, std::uint16_t* status) {
  // Returns 0 for every failure before or during the send; otherwise it returns length, even when
  // reading the reply fails.
  if (shutDown_) return 0;
  const auto port = ports_.get(portId);
  if (!port) {
    log_.write(kLogLoad, {"NetWrite() error (invalid handle ", portIdText(portId), ")\r\n"});
    return 0;
  }
  const auto server = serverOf(*port);
  if (!server) {
    log_.write(kLogLoad, {"NetWrite() error (no server available)\r\n"});
    return 0;
  }
  if (!data && length) return 0;
  const PortBlock block = port->block();
  // Every line below is a data line: no text is made for a log without them.
  const std::string address = log_.on(kLogData) ? portAddress(block) : std::string();
  if (log_.on(kLogData))
    log_.write(kLogData, {address, " NetWrite(): ", hexBytes(data, length, length), "\r\n"});
  // Held across both send and reply so another write's reply cannot be taken for this one.
  std::lock_guard request(server->requestLock);  // the request and its reply
  const std::uint32_t sent = servers_.sendRequest(*server, &block, data, length, kCmdWrite);
  if (sent != 0) {
    log_.write(kLogData, {address, " NetWrite(): error (rc = ", hex8(sent), ")\r\n"});
    return 0;
  }
  if (!reply || !replyLength) {
    // Nothing to read: every frame was acknowledged.
    if (status) *status = NET_STATUS_COMPLETE;
    return static_cast<std::int32_t>(length);
  }
  Bytes answer;
  const std::uint32_t r = servers_.readReply(*server, &answer);
  std::uint16_t result = NET_STATUS_COMPLETE;
  if (r != 0) {
    log_.write(kLogData, {address, " NetRead():  error (rc = ", hex8(r), ")\r\n"});
    result = r == kStatusPrinterError ? NET_STATUS_ADAPTER_ERROR : NET_STATUS_UNREADABLE;
    *replyLength = 0;
  } else if (answer.size() > *replyLength) {
    std::memcpy(reply, answer.data(), *replyLength);
    result = NET_STATUS_TRUNCATED;
  } else {
    std::memcpy(reply, answer.data(), answer.size());
    *replyLength = static_cast<std::uint32_t>(answer.size());
    if (log_.on(kLogData))
      log_.write(kLogData, {address, " NetRead():  ", hexBytes(answer.data(), answer.size(), 64), "\r\n"});
  }
  if (status) *status = result;
  return static_cast<std::int32_t>(length);
}

// True only once some server has been checked and found to grant administrator rights.
bool CorLinkTransport::isAdmin() {
  if (shutDown_) return false;
  for (const auto& name : servers_.names())
    if (auto e = servers_.share(name); e && e->adminChecked && e->admin) return true;
  return false;
}

std::int32_t CorLinkTransport::registerCallback(NETEVENTPROC proc) {
  if (shutDown_) return NET_FAIL;
  NETEVENTPROC none = nullptr;
  // Only the first registration succeeds; a second one fails while the first is kept. A null proc
  // registered while none is set succeeds and leaves none.
  return eventProc_.compare_exchange_strong(none, proc) ? NET_OKAY : NET_FAIL;
}

void CorLinkTransport::raise(std::uint16_t id, std::uint32_t code, void* data) {
  // Reads the callback once; with none registered the event is dropped.
  if (NETEVENTPROC proc = eventProc_) proc(kEventKind, id, code, data);
}

// Every port whose node equals `from` takes `to`, and each gets a NETEVENT_ADDRESS_CHANGED event
// once the walk is over.
void CorLinkTransport::moveAdapter(const std::uint8_t* from, const std::uint8_t* to) {
  std::uint8_t node[6];
  std::memcpy(node, to, 6);
  std::vector<std::uint16_t> moved;
  ports_.each([&](PortContext& p) {
    if (std::memcmp(p.record.node, from, 6) != 0) return;
    std::memcpy(p.record.node, node, 6);
    moved.push_back(p.id);
  });
  for (const auto m : moved) {
    std::uint8_t data[6];  // each callback gets its own copy
    std::memcpy(data, node, 6);
    raise(m, NETEVENT_ADDRESS_CHANGED, data);
  }
}

void CorLinkTransport::dropPorts(const std::string& server) {
  std::vector<std::uint16_t> dropped;
  ports_.each([&](PortContext& p) {
    // Ports are kept with their server cleared, so later writes and administration find no server.
    if (!equalsIgnoringAsciiCase(p.server, server)) return;
    p.server.clear();
    dropped.push_back(p.id);
  });
  for (const auto id : dropped) raise(id, NETEVENT_REMOVED, nullptr);
}

void CorLinkTransport::deliver(ServerEntry&, const std::optional<PortBlock>& block, const Bytes& data) {
  // Alerts without a port block, or for a port not in ports_, are dropped.
  if (!block) return;
  const auto id = ports_.find(block->node, block->portHi, block->portLo);
  if (!id) return;
  if (log_.on(kLogAlerts))
    log_.write(kLogAlerts,
               {portAddress(*block), " ReadDSA():  ", hexBytes(data.data(), data.size(), 64), "\r\n"});
  // Counted while it runs, so NetClose can wait for it; no lock held.
  const NETDATAPROC proc = deliveries_.begin(*id, [&] {
    NETDATAPROC current = nullptr;
    ports_.with(*id, [&](PortContext& p) { current = p.dataCallback; });
    return current;
  });
  // end is paired only with a non-null proc, after the callback returns.
  if (proc) {
    proc(*id, data.data(), static_cast<std::uint32_t>(data.size()));
    deliveries_.end(*id);
  }
}

void CorLinkTransport::notice(std::uint32_t code, const std::optional<PortBlock>& block, const Bytes& data) {
  const auto id = block ? ports_.find(block->node, block->portHi, block->portLo) : std::nullopt;
  if (id)
    log_.write(kLogAlerts,
               {portAddress(*block), " Internal WFS Alert received - ", noticeName(code), "\r\n"});
  else
    log_.write(kLogAlerts, {"Internal WFS Alert received - ", noticeName(code), "\r\n"});
  if (code == 135) {
    // Bytes 0–5 hold the old node and bytes 6–11 the new one; this is handled even when no known
    // port matched.
    if (data.size() < 12) {
      log_.write(kLogAlerts,
                 {"Address change notice of ", std::to_string(data.size()), " bytes ignored\r\n"});
      return;
    }
    moveAdapter(data.data(), data.data() + 6);
    return;
  }
  // Only a known port gets these events: 129 raises DISCONNECTED and 130 raises RESYNC. Other
  // codes are only logged.
  if (id && (code == 129 || code == 130))
    raise(*id, code == 129 ? NETEVENT_DISCONNECTED : NETEVENT_RESYNC, nullptr);
}

}  // namespace wf::corlink
