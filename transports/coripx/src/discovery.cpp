// Finding the adapters' ports: the two broadcast queries, the collectors of
// their replies, the two reply parsers, and the specific and logical-port
// enumerations built on them.
#include <algorithm>
#include <cstring>

#include "coripx_transport.h"
#include "npa_packets.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/registry_key.h"
#include "protocol/adapter_layout.h"
#include "transports/common/ebcdic.h"

namespace wf::coripx {
namespace {

namespace wire = ::wf::adapter::coripx;
// Name of the semaphore that marks a global collector at work: collect creates it and, when it
// already existed, leaves the replies to the collector that holds it.
constexpr char kGlobalReader[] = "Cor_IPX_ENUMREAD";
// Name of the semaphore that marks a specific enumeration at work; enumSpecific waits until no
// such semaphore can be opened before creating its own.
constexpr char kSpecificReader[] = "Cor_IPX_EnumRead";
constexpr std::uint32_t kAccessIpx = 0x8004;
// copyName writes into a char[25], so at most 24 name bytes plus a terminating zero always fit.
constexpr std::size_t kNameLimit = 24;
constexpr std::size_t kPortDescriptor = 20;  // the broker's port name field

// An index past the end reads as 0, so the reply filters can test fixed offsets on datagrams of
// any length; a 3-byte datagram asked for index 5 gives 0.
std::uint8_t at(const Received& d, std::size_t i) {
  return i < d.bytes.size() ? d.bytes[i] : 0;
}

// Copies as many bytes as a Node holds; the caller must make sure that many bytes follow p.
Node nodeAt(const std::uint8_t* p) {
  Node n;
  std::memcpy(n.data(), p, n.size());
  return n;
}

// Copies up to min(available, 24) bytes, stopping before the first zero, and zero-fills the rest.
// With available 10 and no zero byte, 10 bytes are copied and 15 zeros follow.
void copyName(char (&to)[25], const std::uint8_t* from, std::size_t available) {
  const std::size_t n = std::min(available, kNameLimit);
  const auto* end = std::find(from, from + n, 0);
  std::memset(to, 0, sizeof to);
  std::memcpy(to, from, static_cast<std::size_t>(end - from));
}

// A fixed-size REG_BINARY value; false when missing or of another size.
bool readFixed(HKEY key, const char* name, void* out, DWORD size) {
  // got starts at the expected size: a larger value fails the query (the buffer is too small), and
  // a smaller one succeeds but is rejected by the size check.
  DWORD type = 0, got = size;
  std::vector<std::uint8_t> bytes(size);
  if (RegQueryValueExA(key, name, nullptr, &type, bytes.data(), &got) != ERROR_SUCCESS || got != size)
    return false;
  std::memcpy(out, bytes.data(), size);
  return true;
}

// The raw values of one nickname subkey, read byte for byte as they are stored in the registry.
struct LogicalPort {
  std::uint8_t node[6] = {};
  std::uint8_t address[14] = {};
  std::uint8_t adapterType = 0;
  std::uint16_t portType = 0;
};

// The values of one nickname subkey; false when one is missing or of another size.
bool readLogicalPort(HKEY parent, const char* name, LogicalPort& out) {
  // A subkey that cannot be opened reads as false, the same as a missing value.
  const RegistryKey key = openRegistryKey(parent, name, KEY_READ);
  if (!key) return false;
  return readFixed(key.get(), "Address", out.node, 6) &&
         readFixed(key.get(), "NetAddress", out.address, 14) &&
         readFixed(key.get(), "AdapterType", &out.adapterType, 1) &&
         readFixed(key.get(), "PortType", &out.portType, 2);
}

// False when the key cannot be opened (nor made).
template <typename Visit>
bool forEachSubkey(Visit visit) {
  // Opened with every access right and the creation flag set. Any failure of RegEnumKeyExA, not
  // only the end of the list, ends the walk, as does a visitor that answers false.
  const RegistryKey key = openRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_ALL_ACCESS, true);
  if (!key) return false;
  char name[81];
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key.get(), i, name, &size) != ERROR_SUCCESS) break;
    if (!visit(key.get(), name)) break;
  }
  return true;
}

}  // namespace

// ---- Port records ----------------------------------------------------------------------------

IPXPORT* CorIpx::adopt(std::unique_ptr<IPXPORT> port) {
  {
    // The id is taken under portsMutex_, so concurrent adopters get distinct ids; ids start at 1
    // and are only ever counted up.
    std::lock_guard g(portsMutex_);
    port->PortId = nextPortId_++;
  }
  const std::string id = std::to_string(port->PortId);
  const bool lpa = port->LpaAdapter;
  // The semaphore names carry the port id. PortSem and JobAckSem start empty (count 0, max 1);
  // JobLock starts at 1, so the first taker gets it at once.
  port->PortSem = createSemaphore("Ipx_AdapterSemaphore" + id, 0, 1);
  port->JobAckSem =
      createSemaphore((lpa ? "Ipx_AdapterJob2Semaphore" : "Ipx_AdapterJOB2Semaphore") + id, 0, 1);
  port->JobLock = createSemaphore((lpa ? "Ipx_AdapterJOBSemaphore" : "Ipx_AdapterJobSemaphore") + id, 1, 1);
  (port->NodeAsIs ? anyNodeAsIs_ : anyNodeReversed_) = true;
  // The pointer returned stays valid after later appends, because the deque holds unique_ptrs and
  // the record itself never moves.
  std::lock_guard g(portsMutex_);
  ports_.push_back(std::move(port));
  return ports_.back().get();
}

bool CorIpx::loadNicknames() {
  // The list is built on the side and swapped in under nicknamesMutex_, so findNickname sees
  // either the whole old list or the whole new one.
  std::vector<Nickname> list;
  const bool opened = forEachSubkey([&](HKEY key, const char* name) {
    LogicalPort lp;
    if (!readLogicalPort(key, name, lp)) {
      log_.write("Nickname %s skipped: a value is missing or of another size", name);
      return true;
    }
    Nickname n;
    std::memcpy(n.node.data(), lp.node, 6);
    n.adapterClass = lp.adapterType;
    n.portKind = lp.portType;
    n.name = name;
    list.push_back(std::move(n));
    return true;
  });
  // On failure nicknames_ keeps its earlier contents.
  if (!opened) {
    log_.write("Nicknames not read: the CorIpx key cannot be opened");
    return false;
  }
  std::lock_guard g(nicknamesMutex_);
  nicknames_ = std::move(list);
  return true;
}

// Clears the nickname first, so a port whose entry has been removed loses its name. The match
// needs node, adapter class and port kind together; the first match wins, and the name is cut
// short to keep a terminating zero. The parsers call this while holding the port's recordLock.
void CorIpx::findNickname(IPXPORT& port) {
  std::lock_guard g(nicknamesMutex_);
  port.HasNickname = 0;
  std::memset(port.AltName, 0, sizeof port.AltName);
  for (const auto& n : nicknames_) {
    if (n.node != port.Node || n.adapterClass != port.AdapterClass || n.portKind != port.PortKind) continue;
    port.HasNickname = 1;
    std::memcpy(port.AltName, n.name.data(), std::min(n.name.size(), sizeof port.AltName - 1));
    return;
  }
}

// The fields are copied under recordLock, which is released before the callback runs. The count
// goes up even when proc is null; the result is true unless the callback's low 16 bits are zero.
bool CorIpx::report(IPXPORT& port, NETENUMPROC proc, int* reported) {
  NETPORTINFO info{};
  std::unique_lock record(port.recordLock);
  std::memcpy(info.portName, port.Name, sizeof port.Name);
  std::memcpy(info.secondName, port.AltName, sizeof info.secondName);
  info.flags = port.Flags;
  info.portId = port.PortId;
  info.connections = kAccessIpx;
  std::memcpy(info.node, port.Node.data(), 6);
  info.adapterClass = port.AdapterClass;
  info.portKind = port.PortKind;
  record.unlock();
  if (reported) ++*reported;
  return !proc || (proc(&info) & 0xFFFF) != 0;
}

// Asks the port for more, acknowledged and with the port's next request number; whether it was
// delivered is not checked.
void CorIpx::sendMore(IPXPORT& port) {
  Bytes request = sendMoreRequest(port, nextPacketNumber(port.RequestNumber));
  SendAcknowledged(port, request.data(), request.size(), false);
}

// ---- Parsers ---------------------------------------------------------------------------------

bool CorIpx::parseParameters2(const Received& d, NETENUMPROC proc, int* reported) {
  // A datagram that is too short or carries another tag counts as "go on", so the caller keeps
  // collecting.
  const auto& b = d.bytes;
  if (b.size() < wire::kShortData ||
      !tagIs(b.data() + wire::kShortTag, b.size() - wire::kShortTag, wire::kTagParameters2))
    return true;
  // L is big-endian; end is measured from the tag. The datagram is dropped when end is below the
  // shortest valid reply or L overruns the bytes after the length field.
  const std::size_t L = loadBe16(b.data() + wire::kShortLength);
  const std::size_t end = L + wire::params2::kLengthBias;  // counted from the tag
  if (end < wire::params2::kShortestEnd || L > b.size() - wire::kShortLength) {
    log_.write("LPA Parameters2 of %d bytes with length %d dropped", static_cast<int>(b.size()),
               static_cast<int>(L));
    return true;
  }
  const Node node = nodeAt(b.data() + wire::params2::kNode);
  const bool asIs = b[wire::params2::kMedia] & wire::params2::kMediaAsIs;
  const std::string tag =
      ::wf::adapter::ebcdicText(b.data() + wire::params2::kModelTag, wire::params2::kModelTagSize,
                                ::wf::adapter::EbcdicTable::IpxModelTag);
  // Class 16 when the EBCDIC model tag equals the class-16 tag; every other model gets class 1.
  const std::uint16_t adapterClass = tag == wire::params2::kClass16Tag ? 16 : 1;
  // offset is counted from the tag and entry is absolute, matching end.
  std::size_t offset = wire::params2::kEntries - wire::kShortTag;
  while (offset < end) {
    const std::size_t entry = wire::kShortTag + offset;
    // Each entry is a length byte, a kind byte and a flag byte, then more. A length below 3 would
    // not advance past the three bytes read; an entry running past end stops the walk. With end
    // 40, offset 36 and length 6, 42 > 40 stops.
    const std::size_t length = at(d, entry);
    if (length < 3 || offset + length > end) break;
    const std::uint8_t kindByte = b[entry + 1], flagByte = b[entry + 2];
    // Only entries whose high nibble is the port kind carry a port number (the low nibble). Other
    // entries get number 0 and are never present, so they only refresh an existing number-0 port.
    // Example: a port entry with the NPA bit on an as-is adapter gives flags 0x8003.
    const bool portEntry = (kindByte & 0xF0) == wire::params2::kEntryPortKind;
    const std::uint8_t number = portEntry ? kindByte & 0x0F : 0;
    std::uint16_t flags = 0;
    if (portEntry) {
      flags |= 0x0001;
      if (flagByte & wire::params2::kEntryNpa) flags |= 0x0002;
    }
    if (asIs) flags |= 0x8000;
    const bool present = portEntry && (flagByte & wire::params2::kEntryPresent);
    // Advanced before any lookup, so the continue below moves on to the next entry.
    offset += length;
    IPXPORT* port = FindPortByNumberAndNode(number, node);
    if (!port) {
      // An absent entry with no record is ignored; an absent entry that has a record still
      // refreshes it.
      if (!present) continue;
      auto p = std::make_unique<IPXPORT>();
      p->LpaAdapter = 1;
      p->Address = d.from;
      p->Address.socket = wire::kDataSocket;
      p->Node = node;
      std::memcpy(p->OtherAddress.data(), b.data() + wire::params2::kOtherAddress, 6);
      copyName(p->Name, b.data() + wire::params2::kName, b.size() - wire::params2::kName);
      p->PortNumber = number;
      p->Flags = flags;
      p->NodeAsIs = asIs ? 0x8000 : 0;
      p->ReplyFlag = b[wire::params2::kFeature] & wire::params2::kFeatureBit;
      p->AdapterClass = adapterClass;
      p->PortKind = 0;
      // The nickname is found before adopt, so the first report already carries it.
      findNickname(*p);
      port = adopt(std::move(p));
      // The port is reported before sendMore, and sendMore runs even when the callback asked to
      // stop; only then is the rest of the datagram dropped.
      const bool goOn = report(*port, proc, reported);
      sendMore(*port);
      log_.write("Enumerated an INA via CorIpx, %x,%x\n", node[4], node[5]);
      if (!goOn) return false;
    } else {
      {
        // An existing record keeps its name, address and port number; only its flags, node order,
        // class and nickname are refreshed, under recordLock.
        std::lock_guard record(port->recordLock);
        log_.write("IPX:Re-enum of current device id = %d; nick = %s\n", port->PortId, port->AltName);
        port->Flags = flags;
        port->NodeAsIs = asIs ? 0x8000 : 0;
        port->AdapterClass = adapterClass;
        findNickname(*port);
      }
      (asIs ? anyNodeAsIs_ : anyNodeReversed_) = true;
      if (!report(*port, proc, reported)) return false;
    }
  }
  return true;
}

bool CorIpx::parseNpaReply(const Received& d, NETENUMPROC proc, int portKind, int* reported) {
  const auto& b = d.bytes;
  // As with Parameters2, a foreign or short datagram means "go on".
  if (b.size() < wire::kData || !tagIs(b.data() + wire::kTag, b.size() - wire::kTag, wire::kTagNpa))
    return true;
  const std::size_t L = loadBe16(b.data() + wire::kLength);
  // L counts 2 bytes besides the NPA data, so the data is the L-2 bytes from kData; an L below 2
  // or past the datagram's end drops it.
  if (L < 2 || L > b.size() - wire::kLength) {
    log_.write("LPA NPA of %d bytes with length %d dropped", static_cast<int>(b.size()), static_cast<int>(L));
    return true;
  }
  const auto npa = readVariableReply(ByteView(b).subspan(wire::kData, L - 2));
  if (!npa) return true;
  const EnumerationReply reply = decodeEnumerationReply(*npa);
  // An empty adapter part yields no ports.
  if (reply.adapter.empty) return true;
  const Node node = reply.adapter.node;
  const bool asIs = reply.adapter.typeNibble == 1;
  // The class names the adapter, not the port: the parallel ports of an adapter with a serial port
  // are class 4 too, or the broker would not merge them with NetWare's reports of the same ports.
  const bool anySerial = std::any_of(reply.ports.begin(), reply.ports.end(),
                                     [](const PORTENTRY& e) { return e.present && e.type == 0x40; });
  // Type 0x40 is the serial entry: number 0, class 4, kind 0x0101. Other entries take the low
  // nibble as their number and keep only 0 to 2, with kind 1 for number 1 and 2 otherwise.
  // Example: a present serial entry plus parallel port 1 gives port 1 class 4, kind 1.
  for (const PORTENTRY& e : reply.ports) {
    if (!e.present) continue;
    std::uint8_t number = 0;
    std::uint16_t adapterClass = 4, kind = 0x0101;
    if (e.type != 0x40) {
      number = e.type & 0x0F;
      if (number > 2) {
        log_.write("Port %d of a multi-port adapter skipped", number);
        continue;
      }
      adapterClass = anySerial ? 4 : 2;
      kind = number == 1 ? 1 : 2;
    }
    std::uint16_t flags = 0;
    if (e.flags & 0x08) flags |= 0x0001;
    if (e.flags & 0x40) flags |= 0x0002;
    if (asIs) flags |= 0x8000;
    // With portKind below 0 every kind is wanted. Ports of other kinds are still adopted and sent
    // the request for more, but they are not reported.
    const bool wanted = portKind < 0 || kind == portKind;
    IPXPORT* port = FindPortByNumberAndNode(number, node);
    if (!port) {
      auto p = std::make_unique<IPXPORT>();
      p->LpaAdapter = 0;
      p->Address = d.from;
      p->Address.socket = wire::kDataSocket;
      p->Node = node;
      p->OtherAddress = reply.adapter.otherAddress;
      std::memset(p->Name, 0, sizeof p->Name);
      // Name is zero-filled first, so a name shorter than 24 bytes ends in zeros.
      std::memcpy(p->Name, reply.adapter.name.data(), std::min(reply.adapter.name.size(), kNameLimit));
      p->PortNumber = number;
      p->Flags = flags;
      p->NodeAsIs = asIs ? 0x8000 : 0;
      p->ReplyFlag = reply.adapter.typeByte & 0x40;
      p->AdapterClass = adapterClass;
      p->PortKind = kind;
      std::memcpy(p->Password.data(), reply.adapter.password.data(),
                  std::min(reply.adapter.password.size(), p->Password.size()));
      findNickname(*p);
      port = adopt(std::move(p));
      log_.write("PortAttr = %d, bidiH = %d, AdType = %d, PType = %d, nick = %s\n", port->Flags, port->PortId,
                 port->AdapterClass, port->PortKind, port->Name);
      // A port of a kind that is not wanted counts as "go on".
      const bool goOn = !wanted || report(*port, proc, reported);
      sendMore(*port);
      if (!goOn) return false;
    } else {
      {
        std::lock_guard record(port->recordLock);
        port->Flags = flags;
        port->NodeAsIs = asIs ? 0x8000 : 0;
        port->AdapterClass = adapterClass;
        findNickname(*port);
      }
      (asIs ? anyNodeAsIs_ : anyNodeReversed_) = true;
      log_.write("Enumerated a Kestrel again id = %d\n", port->PortId);
      if (wanted && !report(*port, proc, reported)) return false;
    }
  }
  return true;
}

// ---- Enumerations ----------------------------------------------------------------------------

void CorIpx::collect(NETENUMPROC proc) {
  // Either creation fails or the semaphore already existed because another collector is running;
  // in both cases this call returns without reading.
  bool existed = false;
  const SyncHandle busy = createSemaphore(kGlobalReader, 1, 1, &existed);
  if (!busy) return;
  if (existed) {
    closeSyncHandle(busy);
    return;
  }
  loadNicknames();
  // The quiet window is restarted by each matching reply, so collection ends once enumTimeout_
  // passes with no reply. With the default 5000 ms and replies at 1 s and 3 s, it ends at about 8
  // s.
  auto quietUntil = deadlineAfter(enumTimeout_);
  bool stop = false;
  while (!stop && !shutDown_) {
    // The generation is read before take, so a datagram that arrives between take and the wait
    // wakes the wait rather than being missed.
    const std::uint64_t seen = pool_.generation();
    while (auto d = pool_.take([](const Received& r) {
      return (at(r, wire::kFunction) & wire::kReplyQuery) && at(r, wire::kNumber) == wire::kGlobalNumber &&
             at(r, wire::kKind) != wire::kAck;
    })) {
      quietUntil = deadlineAfter(enumTimeout_);
      // Replies from the query socket are LPA Parameters2 and all others are NPA; nothing is
      // counted, and portKind -1 reports every kind.
      const bool goOn = d->from.socket == wire::kQuerySocket ? parseParameters2(*d, proc, nullptr)
                                                             : parseNpaReply(*d, proc, -1, nullptr);
      if (!goOn) stop = true;
      if (stop) break;
    }
    // waitNewerUntil answers false at the deadline or when ending_ is stopped.
    if (stop || !pool_.waitNewerUntil(seen, quietUntil, ending_.get_token())) break;
  }
  closeSyncHandle(busy);
}

// Waits, polling every 200 ms, for specific enumerations to finish. Then it broadcasts the short
// query, waits 3 s (cutEnumerationsShort makes it NET_FAIL), and broadcasts the NPA query to the
// data socket without checking the send. NET_OKAY is returned even when nothing answered or
// another collector took the replies.
int CorIpx::enumerate(NETENUMPROC proc) {
  if (!ensureStarted()) return NET_FAIL;
  while (specificRunning_ > 0) sleepFor(200);
  log_.write("Global Enumeration beginning called from BCE");
  IpxAddress everyone;
  everyone.node = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  everyone.socket = wire::kQuerySocket;
  if (!sendRaw(shortQuery(wire::kGlobalNumber), everyone)) return NET_FAIL;
  if (!sleepFor(3000, ending_.get_token())) return NET_FAIL;
  // A default record gives the kind form with no particular kind.
  IPXPORT any;  // no port: the kind form's "any other kind"
  Bytes query = headerWith(wire::kFnRequest, kindFormByte(any), wire::kGlobalNumber);
  const Bytes npa = buildEnumerationQuery();
  query.insert(query.end(), npa.begin(), npa.end());
  everyone.socket = wire::kDataSocket;
  sendRaw(query, everyone);
  collect(proc);
  log_.write("Enumeration complete; returning to BCE");
  return NET_OKAY;
}

int CorIpx::enumSpecific(const NETADDRESS* address, NETENUMPROC proc) {
  if (!address || !ensureStarted()) return NET_FAIL;
  const auto* a = reinterpret_cast<const std::uint8_t*>(address);
  // Counted up first, so enumerate waits; every return path below counts it down again.
  ++specificRunning_;
  IpxAddress to;
  // The NETADDRESS is read as bytes at fixed offsets: the socket is big-endian, while the LPA flag
  // and port kind are little-endian.
  std::memcpy(to.network.data(), a + NETADDRESS_IPX_NETWORK, 4);
  std::memcpy(to.node.data(), a + NETADDRESS_IPX_ADDR_NODE, 6);
  to.socket = loadBe16(a + NETADDRESS_IPX_SOCKET);
  const std::uint16_t lpa = loadLe16(a + NETADDRESS_IPX_LPA_ADAPTER);
  const std::uint16_t kind = loadLe16(a + NETADDRESS_IPX_PORT_KIND);
  const std::uint8_t* n = a + NETADDRESS_IPX_NETWORK;
  // Logs the ten bytes from the network field as five big-endian words.
  log_.write("Enum Spec for %4x%4x%4x%4x%4x", loadBe16(n), loadBe16(n + 2), loadBe16(n + 4), loadBe16(n + 6),
             loadBe16(n + 8));
  bool sent = false;
  // An LPA adapter gets the short query on the query socket, replacing the socket in the address;
  // any other adapter gets the NPA query in the kind form of the asked kind, sent to the address
  // as given.
  if (lpa) {
    to.socket = wire::kQuerySocket;
    sent = sendRaw(shortQuery(wire::kSpecificNumber), to);
  } else {
    IPXPORT asked;
    asked.PortKind = kind;
    Bytes query = headerWith(wire::kFnRequest, kindFormByte(asked), wire::kSpecificNumber);
    const Bytes npa = buildEnumerationQuery();
    query.insert(query.end(), npa.begin(), npa.end());
    sent = sendRaw(query, to);
  }
  if (!sent) {
    --specificRunning_;
    return NET_FAIL;
  }
  // Polls every 100 ms until no other specific enumeration's semaphore can be opened, then creates
  // its own.
  for (SyncHandle h; (h = openSyncObject(SyncKind::Semaphore, kSpecificReader)) != kNoSyncHandle;) {
    closeSyncHandle(h);
    sleepFor(100);
  }
  const SyncHandle busy = createSemaphore(kSpecificReader, 1, 1);
  loadNicknames();
  // Replies are accepted from the node in either byte order.
  const Node wanted = nodeAt(a + NETADDRESS_IPX_ADDR_NODE), reversed = reverseNode(wanted);
  int reported = 0;
  // Unlike collect, the deadline is fixed, and only the first matching reply is parsed before the
  // loop ends.
  const auto quietUntil = deadlineAfter(enumTimeout_);
  for (;;) {
    const std::uint64_t seen = pool_.generation();
    auto d = pool_.take([&](const Received& r) {
      return (at(r, wire::kFunction) & wire::kReplyQuery) && at(r, wire::kNumber) == wire::kSpecificNumber &&
             at(r, wire::kKind) != wire::kAck && (r.from.node == wanted || r.from.node == reversed);
    });
    if (d) {
      if (d->from.socket == wire::kQuerySocket)
        parseParameters2(*d, proc, &reported);
      else
        parseNpaReply(*d, proc, kind, &reported);
      break;
    }
    if (shutDown_ || !pool_.waitNewerUntil(seen, quietUntil, ending_.get_token())) break;
  }
  --specificRunning_;
  closeSyncHandle(busy);
  // Success needs at least one reported port; a reply that holds only ports of other kinds counts
  // as failure.
  return reported ? NET_OKAY : NET_FAIL;
}

int CorIpx::enumSpecificPort(const char* name, NETENUMPROC proc) {
  if (!name || !ensureStarted()) return NET_FAIL;
  // Only the first 20 characters are compared, and the match with the subkey name must be exact.
  const std::string wanted(name, ::strnlen(name, kPortDescriptor));
  log_.write("EnumSpecPort for %s", wanted.c_str());
  NETADDRESS address{};
  auto* a = reinterpret_cast<std::uint8_t*>(&address);
  bool found = false;
  forEachSubkey([&](HKEY key, const char* subkey) {
    if (wanted != subkey) return true;
    LogicalPort lp;
    // The walk stops at the matching subkey even when its values cannot be read; found then stays
    // false.
    if (!readLogicalPort(key, subkey, lp)) return false;
    std::memcpy(a + NETADDRESS_IPX_NODE, lp.node, 6);
    std::memcpy(a + NETADDRESS_IPX_ADDRESS, lp.address, 14);
    // Both single-port classes answer only the short query.
    storeLe16(a + NETADDRESS_IPX_LPA_ADAPTER,
              lp.adapterType == 1 || lp.adapterType == 16 ? lp.adapterType : 0);
    // The same NETADDRESS layout that getSpecificAddr fills is fed to enumSpecific.
    storeLe16(a + NETADDRESS_IPX_PORT_KIND, lp.portType);
    found = true;
    return false;
  });
  if (!found) return NET_FAIL;
  return enumSpecific(&address, proc);
}

int CorIpx::getSpecificAddr(std::uint16_t id, NETADDRESS* address) {
  // Fails after shutDown or for an unknown id.
  if (shutDown_ || !address) return NET_FAIL;
  IPXPORT* port = FindPortById(id);
  if (!port) return NET_FAIL;
  auto* a = reinterpret_cast<std::uint8_t*>(address);
  // The node is stored as recorded. The address holds the wire node, reversed unless the port is
  // NodeAsIs, as a SOCKADDR_IPX.
  std::memcpy(a + NETADDRESS_IPX_NODE, port->Node.data(), 6);
  IpxAddress wireAddress = port->address();
  if (!port->NodeAsIs) wireAddress.node = reverseNode(wireAddress.node);
  const SOCKADDR_IPX s = wireAddress.toSockaddr();
  std::memcpy(a + NETADDRESS_IPX_ADDRESS, &s, sizeof s);
  storeLe16(a + NETADDRESS_IPX_LPA_ADAPTER, static_cast<std::uint16_t>(port->LpaAdapter));
  storeLe16(a + NETADDRESS_IPX_PORT_KIND, port->PortKind);
  return NET_OKAY;
}

}  // namespace wf::coripx
