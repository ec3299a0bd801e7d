// Information items 129 to 137: an adapter's own settings, its firmware and
// its reset, carried as NPA variables (multi-port adapters) or text
// commands (single-port and 7390 adapters).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "netware_transport.h"
#include "nw_log.h"
#include "platform/byte_codec.h"
#include "transports/common/ebcdic.h"
#include "transports/common/net_items.h"

namespace wf::netware {

namespace kestrel = ::wf::adapter::kestrel;
namespace wire = ::wf::adapter;
using wf::net::kAdvancedSupervisor;
using wf::net::kClass7390;
using wf::net::kClassMultiPort;
using wf::net::kClassMultiPortSerial;
using wf::net::kClassSinglePort;
using wf::net::kClassSinglePortRuVa1;
using wf::net::kControlChangeAddress;
using wf::net::kControlSupervisor;
using wf::net::kFlashSegment;
using wf::net::kItemAdapterInfo;
using wf::net::kItemAdapterParms;
using wf::net::kItemAddressCheck;
using wf::net::kItemAdvanced;
using wf::net::kItemFlashBegin;
using wf::net::kItemFlashBlock;
using wf::net::kItemFlashEnd;
using wf::net::kItemPassword;
using wf::net::kItemReset;
using wf::net::kMediaEthernet;
using wf::net::kMediaTokenRing;
using wf::net::kPortTypeParallel;
using wf::net::kPortTypeSerial;
using wf::net::kPortTypeSingle;
using wf::net::NETADAPTERINFO;
using wf::net::NETADAPTERPARMS;
using wf::net::NETADVANCEDSETTINGS;
using wf::net::NETFLASHBEGIN;
using wf::net::NETFLASHBLOCK;
using wf::net::NETPASSWORD;

namespace {

// Builds the IPX destination for one of the adapter's sockets from its network number and IPX
// node. Callers pass the variable socket for NPA traffic and the command socket for text commands.
IpxAddress at(const AdapterView& a, std::uint16_t socket) {
  IpxAddress address;
  address.network = a.network;
  address.node = a.ipxNode;
  address.socket = socket;
  return address;
}

// True when every byte of the node is zero. A change-address request with an all-zero address asks
// the adapter to go back to its universal address.
bool allZero(const Node& n) {
  return std::all_of(n.begin(), n.end(), [](std::uint8_t b) { return b == 0; });
}

// Port 0 maps to the serial group. Any other port number n maps to group 128 + n, so port 1 reads
// group 129 and port 2 reads group 130.
std::uint8_t portGroup(const AdapterView::Port& p) {
  return p.number == 0 ? wire::var::kSerialGroup : static_cast<std::uint8_t>(128 + p.number);
}

// On a multi-port adapter, port 0 is the serial one. On other kinds only the high nibble of the
// port's kind byte is compared, so the low nibble never changes the answer.
bool isSerial(AdapterKind kind, const AdapterView::Port& p) {
  return kind == AdapterKind::MultiPort ? p.number == 0 : (p.kind & 0xF0) == kestrel::kKindSerial7390;
}

// Single-port adapters report the same type for any port. The other kinds report serial or
// parallel, as isSerial decides.
std::uint8_t portType(const AdapterView& a, const AdapterView::Port& p) {
  if (a.adapterKind == AdapterKind::SinglePort) return kPortTypeSingle;
  return isSerial(a.adapterKind, p) ? kPortTypeSerial : kPortTypeParallel;
}

// Multi-port splits on whether the adapter has a serial port. The SinglePort case breaks out of
// the switch, so it reaches the final return, where the ruVa1 flag picks its class.
std::uint8_t adapterClass(const AdapterView& a) {
  switch (a.adapterKind) {
    case AdapterKind::MultiPort:
      return a.serialPort ? kClassMultiPortSerial : kClassMultiPort;
    case AdapterKind::External7390:
      return kClass7390;
    case AdapterKind::SinglePort:
      break;
  }
  return a.ruVa1 ? kClassSinglePortRuVa1 : kClassSinglePort;
}

// Any media value other than Ethernet is reported to the caller as token ring.
std::uint8_t callerMedia(const AdapterView& a) {
  return a.media == kMediaEthernet ? kMediaEthernet : kMediaTokenRing;
}

// Reads a big-endian word at the offset, or 0 when the buffer is too short. For example, a 3-byte
// block gives 0 at offset 2, since 2 + 2 > 3. This is how a missing polling word in a 7390 port
// block becomes 0.
std::uint16_t be16At(const Bytes& b, std::size_t offset) {
  return offset + 2 <= b.size() ? loadBe16(b.data() + offset) : 0;
}

// A variable's value as read, zero-padded to `n` bytes.
Bytes valueOf(const wire::VariableReply& reply, std::uint8_t group, std::uint8_t variable, std::size_t n) {
  // The buffer is pre-sized and zeroed, so a variable that is absent or shorter than n reads as
  // zeros. Callers can then index byte 0 of a one-byte value whatever the reply held.
  Bytes out(n, 0);
  wire::fetchValue(reply, group, variable, out);
  return out;
}

// With valueOf's zero padding, a variable missing from the reply reads as 0.
std::uint16_t wordOf(const wire::VariableReply& reply, std::uint8_t group, std::uint8_t variable) {
  return loadBe16(valueOf(reply, group, variable, 2).data());
}

// Cutting a text to its field is the point: the compiler's truncation warning is noise here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
void copyText(char* out, std::size_t size, const std::string& text) {
  // snprintf writes at most size bytes, terminator included. With size 8, a 10-character text
  // keeps 7 characters and a NUL, so the field always ends inside itself.
  std::snprintf(out, size, "%s", text.c_str());
}
#pragma GCC diagnostic pop

// Grows the buffer with zeros when the word would run past its end, then stores it big-endian. For
// example, a 3-byte buffer written at offset 3 grows to 5 bytes.
void putWord(Bytes& b, std::size_t at, std::uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2, 0);
  storeBe16(b.data() + at, v);
}

// The var 11 bits are tested in order: 0x20 gives 0x01, else 0x10 gives 0x02, else 0x08 gives
// 0x04, so the first match wins. Bit 0x40 adds 0x80. For example, 0x60 maps to 0x81 and 0x18 maps
// to 0x02.
std::uint8_t npapModeOf(std::uint8_t var11) {
  std::uint8_t mode = var11 & 0x20 ? 0x01 : var11 & 0x10 ? 0x02 : var11 & 0x08 ? 0x04 : 0;
  if (var11 & 0x40) mode |= 0x80;
  return mode;
}

// The var 11.<port> value for a caller's mode; none when no mode bit is set.
std::optional<std::uint8_t> var11Of(std::uint8_t npapMode) {
  // Bit 0x02 is tested first, so a caller mode of 0x03 writes 0x10. The 0x80 bit is not looked at,
  // so it never reaches the written value.
  if (npapMode & 0x02) return 0x10;
  if (npapMode & 0x01) return 0x20;
  if (npapMode & 0x04) return 0x08;
  return std::nullopt;
}

// The 7390 port block whose kind matches the asked port.
const wire::PortBlock* blockOfKind(const wire::KestrelParameters& k, std::uint8_t kind) {
  // Returns the first block whose kind has the same high nibble, or null. On null, getAdapterParms
  // leaves that port's settings at zero.
  for (const wire::PortBlock& b : k.ports)
    if ((b.kind() & 0xF0) == (kind & 0xF0)) return &b;
  return nullptr;
}

}  // namespace

// ---- Exchanges ------------------------------------------------------------------------------

namespace {

// One request and its reply into `buffer`, cut to the bytes received.
int exchange(const IpxAddress& to, const Bytes& request, std::uint32_t timeoutMs, bool npa, Bytes& buffer) {
  // Starts as the buffer's capacity and is passed by pointer with the request. On success the
  // buffer is cut to the value it holds after the call. On any failure the buffer is emptied, so
  // no reader sees leftover capacity bytes.
  std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
  ExchangeRequest r;
  r.to = to;
  r.request = request;
  r.reply = buffer.data();
  r.replyLength = &length;
  r.timeoutMs = timeoutMs;
  r.npa = npa;
  const int rc = sendToTheBox(r);
  buffer.resize(rc == NET_OKAY ? length : 0);
  return rc;
}

}  // namespace

// Transport errors come back unchanged. A reply that does not parse gives NET_READFAIL, and a
// parsed reply with a nonzero result gives NET_FAIL. Callers read *out only after NET_OKAY.
int NetWareTransport::variableExchange(const AdapterView& a, const Bytes& packet, std::uint32_t timeoutMs,
                                       std::size_t capacity, std::optional<wire::VariableReply>* out) {
  Bytes reply(capacity);
  if (const int rc = exchange(at(a, wire::kVariableSocket), packet, timeoutMs, true, reply)) return rc;
  *out = wire::readVariableReply(reply);
  if (!*out) return NET_READFAIL;
  return (*out)->result() ? NET_FAIL : NET_OKAY;
}

// Sent without NPA framing. The reply is optional: set commands pass nullptr and use only the
// return code. A failed exchange hands back an empty reply.
int NetWareTransport::textExchange(const AdapterView& a, const Bytes& command, std::uint32_t timeoutMs,
                                   Bytes* reply, std::size_t capacity) {
  Bytes buffer(capacity);
  const int rc = exchange(at(a, wire::kCommandSocket), command, timeoutMs, false, buffer);
  if (reply) *reply = std::move(buffer);
  return rc;
}

// "Query LPA Parameters" to a text-command adapter, its reply read.
int NetWareTransport::queryKestrel(const AdapterView& a, std::optional<wire::KestrelParameters>& out) {
  Bytes reply;
  if (const int rc =
          textExchange(a, wire::textCommand(wire::kTagQueryParameters), wire::kQueryTimeout, &reply))
    return rc;
  out = wire::readKestrelParameters(reply);
  // A reply that parses but lists no port blocks counts as unreadable. A caller given NET_OKAY
  // therefore has at least one port block.
  return out && !out->ports.empty() ? NET_OKAY : NET_READFAIL;
}

// The timeout grows with the number of entries in the write. Only the reply's result is used.
int NetWareTransport::writeVariables(const AdapterView& a, const wire::VariableWrite& w) {
  std::optional<wire::VariableReply> reply;
  return variableExchange(a, w.packet(), wire::variableWriteTimeout(w.entries()), wire::kReplyBuffer, &reply);
}

// The callback is loaded once, so every port of this adapter gets the same one. Each port receives
// the same code and the same data pointer. With no callback set, nothing is raised.
void NetWareTransport::raiseForEveryPort(const AdapterView& a, std::uint32_t code, void* data) {
  const NETEVENTPROC events = events_.load();
  if (!events) return;
  for (const AdapterView::Port& p : a.ports) events(BCE_NET_NETWARE, p.id, code, data);
}

// ---- Item 129 -----------------------------------------------------------------------------

std::int32_t NetWareTransport::getAdapterParms(const AdapterView& a, const AdapterView::Port& port,
                                               NETADAPTERPARMS& out) {
  // Starts zeroed, so any field a path does not fill reaches the caller as 0.
  NETADAPTERPARMS r{};
  r.Control = supervisor_.load() ? kControlSupervisor : 0;
  r.AdapterClass = adapterClass(a);
  r.PortType = portType(a, port);
  const bool serial = isSerial(a.adapterKind, port);
  if (a.adapterKind == AdapterKind::MultiPort) {
    const std::uint8_t group = portGroup(port);
    wire::VariableRead read;
    // One read for everything: media, the port's var 11 entry, firmware, product, model and
    // universal address, then the port group. A serial port reads its whole group; a parallel port
    // reads vars 5, 6, 3 and 4.
    read.add(6, wire::var::kMedia)
        .add(wire::var::kNpaModeGroup, static_cast<std::uint8_t>(port.number))
        .add(6, wire::var::kFirmware)
        .add(6, wire::var::kProduct)
        .add(6, wire::var::kModel)
        .add(6, wire::var::kUniversalAddress);
    if (serial)
      read.add(group, wire::kWholeGroup);
    else
      read.add(group, 5).add(group, 6).add(group, 3).add(group, 4);
    std::optional<wire::VariableReply> v;
    // The whole serial group needs the long reply buffer. The four parallel variables fit in the
    // normal one.
    if (const int rc = variableExchange(a, read.packet(), wire::kSettingsTimeout,
                                        serial ? wire::kLongReplyBuffer : wire::kReplyBuffer, &v))
      return rc;
    r.Media = valueOf(*v, 6, wire::var::kMedia, 1)[0];
    r.NpapMode =
        npapModeOf(valueOf(*v, wire::var::kNpaModeGroup, static_cast<std::uint8_t>(port.number), 1)[0]);
    // Multi-port adapters always report Features 6. The text-command path computes its own value
    // below.
    r.Features = 6;
    // The address comes from the adapter table, not from the reply.
    const Node address = a.canonicalAddress();
    std::copy(address.begin(), address.end(), r.Address);
    Node universal{};
    wire::fetchValue(*v, 6, wire::var::kUniversalAddress, universal);
    // The universal address read from variable 6 goes through swapBitOrder keyed on the media just
    // read.
    universal = swapBitOrder(universal, r.Media);
    std::copy(universal.begin(), universal.end(), r.UniversalAddress);
    const Bytes firmware = valueOf(*v, 6, wire::var::kFirmware, 3);
    // Each of the three firmware bytes prints as a decimal number. Bytes 2, 10 and 0 give
    // "2.10.0", and a missing variable gives "0.0.0".
    std::snprintf(r.Firmware, sizeof r.Firmware, "%hu.%hu.%hu", static_cast<unsigned short>(firmware[0]),
                  static_cast<unsigned short>(firmware[1]), static_cast<unsigned short>(firmware[2]));
    const Bytes product = valueOf(*v, 6, wire::var::kProduct, 7),
                model = valueOf(*v, 6, wire::var::kModel, 7);
    // Product and model are copied as 7 raw bytes, with no conversion and no terminator added.
    std::memcpy(r.ProductId, product.data(), 7);
    std::memcpy(r.ModelId, model.data(), 7);
    if (serial) {
      const std::uint8_t s = wire::var::kSerialGroup;
      r.SerialVar5 = wordOf(*v, s, 5);
      r.SerialVar6 = wordOf(*v, s, 6);
      std::uint8_t* bytes[] = {&r.SerialVar7,  &r.SerialVar8,  &r.SerialVar9,  &r.SerialVar10,
                               &r.SerialVar11, &r.SerialVar12, &r.SerialVar13, &r.SerialVar14};
      // Serial vars 7 to 14 are single bytes, read by index. Vars 5, 6, 3 and 4 are big-endian
      // words.
      for (std::uint8_t i = 0; i < 8; ++i) *bytes[i] = valueOf(*v, s, static_cast<std::uint8_t>(7 + i), 1)[0];
      r.SerialVar3 = wordOf(*v, s, 3);
      r.SerialVar4 = wordOf(*v, s, 4);
    } else {
      r.ParallelVar5 = valueOf(*v, group, 5, 1)[0];
      r.ParallelVar6 = valueOf(*v, group, 6, 1)[0];
      r.ParallelVar3 = wordOf(*v, group, 3);
      r.ParallelVar4 = wordOf(*v, group, 4);
    }
    out = r;
    return NET_OKAY;
  }

  // Single-port and 7390 adapters answer the text query instead of variables. Failures from the
  // query return before anything is written.
  std::optional<wire::KestrelParameters> k;
  if (const int rc = queryKestrel(a, k)) return rc;
  const auto& b = k->block;
  r.Media = (b[kestrel::kMedia] & 0x0F) == kMediaEthernet ? kMediaEthernet : kMediaTokenRing;
  // Bit 0x01 is set unless the media byte has 0x80; bit 0x02 marks a single-port adapter. A
  // single-port adapter with 0x80 clear gets 0x03.
  r.Features = static_cast<std::uint8_t>((b[kestrel::kMedia] & 0x80 ? 0 : 0x01) |
                                         (a.adapterKind == AdapterKind::SinglePort ? 0x02 : 0));
  Node address{};
  std::copy_n(b.begin() + kestrel::kAddress, 6, address.begin());
  if (a.adapterKind == AdapterKind::SinglePort) {
    // The reply must come from the adapter whose block this is.
    if (k->ports.empty() || !k->identity || k->identity->node != address) {
      out.Control = r.Control;
      out.AdapterClass = r.AdapterClass;
      out.PortType = r.PortType;
      out.Media = r.Media;
      return NET_BADCMD;
    }
    // Bit 0x80 in the first port's single flags gives mode 0x82; otherwise 0x01.
    r.NpapMode = k->ports.front().byte(kestrel::kSingleFlags) & 0x80 ? 0x82 : 0x01;
    // For single-port adapters the IPX node itself is reported as the universal address.
    std::copy(a.ipxNode.begin(), a.ipxNode.end(), r.UniversalAddress);
    // Each version byte prints as two decimal digits, so 1, 2 and 3 become "01.02.03".
    std::snprintf(r.Firmware, sizeof r.Firmware, "%02d.%02d.%02d", b[kestrel::kVersion],
                  b[kestrel::kVersion + 1], b[kestrel::kVersion + 2]);
    copyText(r.ProductId, sizeof r.ProductId, wire::ebcdicText(b.data() + kestrel::kProduct, 7));
    copyText(r.ModelId, sizeof r.ModelId, wire::ebcdicText(b.data() + kestrel::kModelTag, 7));
  } else {
    r.NpapMode = 0x01;
    std::string firmware = wire::ebcdicText(b.data() + kestrel::kLevel, 3);
    // When the media byte's 0x80 bit is clear, a level text L becomes "L.01" if the firmware flag
    // is 17 and "L.03" otherwise.
    if (!(b[kestrel::kMedia] & 0x80)) firmware += b[kestrel::kFirmwareFlag] == 17 ? ".01" : ".03";
    copyText(r.Firmware, sizeof r.Firmware, firmware);
    // The model is the 4-character machine type, a dash, then the 3-character model, cut to the
    // field.
    copyText(r.ModelId, sizeof r.ModelId,
             wire::ebcdicText(b.data() + kestrel::kMachineType, 4) + "-" +
                 wire::ebcdicText(b.data() + kestrel::kModel, 3));
    // Port settings are filled only when a block of the port's kind exists.
    if (const wire::PortBlock* pb = blockOfKind(*k, port.kind)) {
      if (serial) {
        r.SerialVar5 = pb->word(kestrel::kSerialVar5);
        r.SerialVar6 = pb->word(kestrel::kSerialVar6);
        std::uint8_t* bytes[] = {&r.SerialVar7,  &r.SerialVar8,  &r.SerialVar9,  &r.SerialVar10,
                                 &r.SerialVar11, &r.SerialVar12, &r.SerialVar13, &r.SerialVar14};
        for (std::size_t i = 0; i < 8; ++i) *bytes[i] = pb->byte(kestrel::kSerialVar7 + i);
        r.SerialVar3 = pb->word(kestrel::kSerialVar3);
        r.SerialVar4 = pb->word(kestrel::kSerialVar4);
      } else {
        r.ParallelVar5 = pb->byte(kestrel::kParallelVar5);
        r.ParallelVar6 = pb->byte(kestrel::kParallelVar6);
        r.ParallelVar3 = pb->word(kestrel::kParallelVar3);
        r.ParallelVar4 = pb->word(kestrel::kParallelVar4);
      }
    }
  }
  // Both text-command kinds end here, with the block's address swapped by the media's low nibble
  // before it is stored.
  address = swapBitOrder(address, b[kestrel::kMedia] & 0x0F);
  std::copy(address.begin(), address.end(), r.Address);
  out = r;
  return NET_OKAY;
}

// After an address change: the adapter back at `node` within the reset wait
// is recorded there, re-read, and every port told its new (canonical)
// address. One that does not come back answers 1, its record unchanged.
std::int32_t NetWareTransport::followMove(const AdapterView& a, const Node& node) {
  // If the adapter is not seen at the new node within the reset limit, this returns before the
  // table is touched. If the port's adapter is no longer found after the re-query, the event
  // carries the node that was waited for.
  if (!waitForReset(a.network, node, wire::kResetLimit)) return NET_FAIL;
  table_.moveAdapter(a.network, a.ipxNode, node);
  queryAdapter(a.network, node, nullptr, nullptr);
  const auto moved = table_.adapterOf(a.ports.front().id);
  Node address = moved ? moved->canonicalAddress() : node;
  raiseForEveryPort(a, NETEVENT_ADDRESS_CHANGED, address.data());
  return NET_OKAY;
}

std::int32_t NetWareTransport::setAdapterParms(const AdapterView& a, const AdapterView::Port& port,
                                               const NETADAPTERPARMS& in) {
  // Settings change only while no port on the adapter is busy.
  if (a.anyBusy()) return NET_NW_ADAPTER_BUSY;
  const bool changeAddress = in.Control & kControlChangeAddress;
  Node wanted{};
  std::copy_n(in.Address, 6, wanted.begin());
  const bool serial = isSerial(a.adapterKind, port);

  if (a.adapterKind == AdapterKind::MultiPort) {
    Node newNode = wanted;
    // An all-zero address sends the adapter back to its universal address. That address is read
    // first, so followMove waits at the node where the adapter will reappear.
    if (changeAddress && allZero(wanted)) {
      // The adapter takes its universal address: that is where it comes back.
      std::optional<wire::VariableReply> v;
      if (const int rc =
              variableExchange(a, wire::VariableRead().add(6, wire::var::kUniversalAddress).packet(),
                               wire::kSettingsTimeout, wire::kReplyBuffer, &v))
        return rc;
      wire::fetchValue(*v, 6, wire::var::kUniversalAddress, newNode);
      newNode = swapBitOrder(newNode, a.media);
    }
    wire::VariableWrite w;
    const std::uint8_t one = 1;
    if (changeAddress) {
      // Address, save and reset go in one write, in that order. The requested address is written
      // as given, zero or not, swapped for the adapter's media.
      const Node tokenRing = swapBitOrder(wanted, a.media);
      w.add(6, wire::var::kAddress, tokenRing);
      w.add(wire::var::kNetWareGroup, wire::var::kNwSave, View(&one, 1));
      w.add(6, wire::var::kReset, View(&one, 1));
    }
    // A mode is written only when the caller set one of the three mode bits.
    if (const auto mode = var11Of(in.NpapMode))
      w.add(wire::var::kNpaModeGroup, static_cast<std::uint8_t>(port.number), View(&*mode, 1));
    std::uint8_t word[2];
    const std::uint8_t g = portGroup(port);
    // Only the even-numbered settings (6, 8, 10, 12, 14 and 4) are sent for a serial port, and
    // only 6 and 4 for a parallel one. The odd ones getAdapterParms reports are never written.
    if (serial) {
      storeBe16(word, in.SerialVar6);
      w.add(g, 6, word);
      w.add(g, 8, View(&in.SerialVar8, 1));
      w.add(g, 10, View(&in.SerialVar10, 1));
      w.add(g, 12, View(&in.SerialVar12, 1));
      w.add(g, 14, View(&in.SerialVar14, 1));
      storeBe16(word, in.SerialVar4);
      w.add(g, 4, word);
    } else {
      w.add(g, 6, View(&in.ParallelVar6, 1));
      storeBe16(word, in.ParallelVar4);
      w.add(g, 4, word);
    }
    // The move is followed only after the write succeeds, and only when an address change was
    // asked for.
    if (const int rc = writeVariables(a, w)) return rc;
    return changeAddress ? followMove(a, newNode) : NET_OKAY;
  }

  // A 7390 port's settings go out first, with the polling interval from its cached block. An
  // interval that is missing from the block is sent as 0.
  if (a.adapterKind == AdapterKind::External7390) {
    const std::size_t polling = serial ? kestrel::kSerialPolling : kestrel::kParallelPolling;
    if (const int rc = sendPortParameters(a, port, in, be16At(port.block, polling))) return rc;
  }
  if (!changeAddress) return NET_OKAY;

  // The media comes from the cached adapter block's low nibble, not from the caller's record.
  const std::uint8_t media = a.block[kestrel::kMedia] & 0x0F;
  const Node tokenRing = swapBitOrder(wanted, media);
  if (const int rc =
          textExchange(a, wire::ControlLpa().address(tokenRing).command(), wire::kSettingsTimeout, nullptr)) {
    nwLog().write("SendToTheBox() with address update failed, rc = 0x%X\n", static_cast<unsigned>(rc));
    return rc;
  }
  // Only single-port adapters with NVRAM also save and reset, each step stopping on failure. Other
  // adapters get just the control command.
  if (a.adapterKind == AdapterKind::SinglePort && a.nvram()) {
    if (const int rc =
            textExchange(a, wire::textCommand(wire::kTagUpdateNvram), wire::kSettingsTimeout, nullptr)) {
      nwLog().write("UpdateNVRam() with address update failed, rc = 0x%X\n", static_cast<unsigned>(rc));
      return rc;
    }
    if (const int rc =
            textExchange(a, wire::textCommand(wire::kTagResetLpa), wire::kSettingsTimeout, nullptr)) {
      nwLog().write("ResetAdapter() with address update failed, rc = 0x%X\n", static_cast<unsigned>(rc));
      return rc;
    }
  }
  // Back to the universal address: where that is the adapter does not say,
  // so it is looked for where it is now.
  return followMove(a, allZero(wanted) ? a.ipxNode : wanted);
}

// "Set LPA Parameters" with a 7390 port's written settings and polling interval.
std::int32_t NetWareTransport::sendPortParameters(const AdapterView& a, const AdapterView::Port& port,
                                                  const NETADAPTERPARMS& in, std::uint16_t polling) {
  // The first byte is the data's own length. Serial: 12, 0x40, word 6, bytes 8, 10, 12 and 14,
  // word 4, polling gives 2 + 2 + 4 + 2 + 2 = 12 bytes. Parallel: 7, 0x81, byte 6, word 4, polling
  // gives 3 + 2 + 2 = 7 bytes. putWord grows the buffer at each step.
  Bytes data;
  if (isSerial(a.adapterKind, port)) {
    data = {12, 0x40};
    putWord(data, 2, in.SerialVar6);
    data.insert(data.end(), {in.SerialVar8, in.SerialVar10, in.SerialVar12, in.SerialVar14});
    putWord(data, 8, in.SerialVar4);
    putWord(data, 10, polling);
  } else {
    data = {7, 0x81, in.ParallelVar6};
    putWord(data, 3, in.ParallelVar4);
    putWord(data, 5, polling);
  }
  const int rc =
      textExchange(a, wire::textCommand(wire::kTagSetParameters, data), wire::kSettingsTimeout, nullptr);
  if (rc) nwLog().write("SendToTheBox() with port update failed, rc = 0x%X\n", static_cast<unsigned>(rc));
  return rc;
}

// ---- Items 130, 131 -------------------------------------------------------------------------

std::int32_t NetWareTransport::getAdvanced(const AdapterView& a, NETADVANCEDSETTINGS& out) {
  // Only multi-port adapters hold these variables; the others answer NET_FAIL.
  if (a.adapterKind != AdapterKind::MultiPort) return NET_FAIL;
  wire::VariableRead read;
  // For each protocol group from CorLink to TCP/IP, var 1 is read as "active" and var 0 as
  // "enabled".
  for (std::uint8_t g = wire::var::kCorLinkGroup; g <= wire::var::kTcpIpGroup; ++g) read.add(g, 1).add(g, 0);
  read.add(6, wire::var::kEndOfJob).add(10, 2).add(10, 3).add(10, 4);
  read.add(6, wire::var::kContact).add(6, wire::var::kLocation);
  std::optional<wire::VariableReply> v;
  if (const int rc = variableExchange(a, read.packet(), wire::kSettingsTimeout, wire::kReplyBuffer, &v))
    return rc;
  NETADVANCEDSETTINGS r{};
  r.Control = supervisor_.load() ? kAdvancedSupervisor : 0;
  for (std::uint8_t g = wire::var::kCorLinkGroup; g <= wire::var::kTcpIpGroup; ++g) {
    // Each group's bit is counted from the CorLink group: the first group is 0x01, the next 0x02,
    // and so on.
    const auto bit = static_cast<std::uint8_t>(1u << (g - wire::var::kCorLinkGroup));
    if (valueOf(*v, g, 1, 1)[0]) r.ProtocolsActive |= bit;
    if (valueOf(*v, g, 0, 1)[0]) r.ProtocolsEnabled |= bit;
  }
  r.EndOfJobTimeout = valueOf(*v, 6, wire::var::kEndOfJob, 1)[0];
  wire::fetchValue(*v, 10, 2, r.IpAddress);
  wire::fetchValue(*v, 10, 3, r.IpNetmask);
  wire::fetchValue(*v, 10, 4, r.IpGateway);
  // The adapter's texts may fill their field: the record keeps its last byte NUL.
  wire::fetchValue(*v, 6, wire::var::kContact,
                   std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(r.ContactName), 63));
  wire::fetchValue(*v, 6, wire::var::kLocation,
                   std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(r.Location), 63));
  out = r;
  return NET_OKAY;
}

std::int32_t NetWareTransport::setAdvanced(const AdapterView& a, const NETADVANCEDSETTINGS& in) {
  if (a.anyBusy()) return NET_NW_ADAPTER_BUSY;
  if (a.adapterKind != AdapterKind::MultiPort) return NET_FAIL;
  wire::VariableWrite w;
  for (std::uint8_t g = wire::var::kCorLinkGroup; g <= wire::var::kTcpIpGroup; ++g) {
    // Only var 0 (enabled) is written per group; the active state is left to the adapter.
    const std::uint8_t on = in.ProtocolsEnabled & (1u << (g - wire::var::kCorLinkGroup)) ? 1 : 0;
    w.add(g, 0, View(&on, 1));
  }
  w.add(6, wire::var::kEndOfJob, View(&in.EndOfJobTimeout, 1));
  w.add(10, 2, in.IpAddress);
  w.add(10, 3, in.IpNetmask);
  w.add(10, 4, in.IpGateway);
  // All 64 bytes of each text field are written as the caller's record holds them, including any
  // bytes after the NUL.
  w.add(6, wire::var::kContact, View(reinterpret_cast<const std::uint8_t*>(in.ContactName), 64));
  w.add(6, wire::var::kLocation, View(reinterpret_cast<const std::uint8_t*>(in.Location), 64));
  return writeVariables(a, w);
}

// ---- Flash ------------------------------------------------------------------------------------

std::int32_t NetWareTransport::flashBegin(const AdapterView& a, const NETFLASHBEGIN& in) {
  if (a.anyBusy()) {
    nwLog().write("FlashBegin() while ports on the adapter were busy, returning NET_NW_ADAPTER_BUSY\n");
    return NET_NW_ADAPTER_BUSY;
  }
  // A single-port adapter is put into program mode before the open. If that fails, nothing is
  // opened and the result is NET_WRITEFAIL.
  if (a.adapterKind == AdapterKind::SinglePort &&
      textExchange(a, wire::ControlLpa().programMode(1).command(), wire::kProgramModeTimeout, nullptr)) {
    nwLog().write("Couldn't set INA control mode to PROGRAM, returning NET_WRITEFAIL from FlashBegin()\n");
    return NET_WRITEFAIL;
  }
  Bytes data(6);
  // The first two bytes of each of the three values are copied in memory order, not converted.
  for (std::size_t i = 0; i < 3; ++i) std::memcpy(data.data() + 2 * i, &in.Values[i], 2);
  Bytes reply;
  const int rc =
      textExchange(a, wire::textCommand(wire::kTagFlashOpen, data), wire::kSettingsTimeout, &reply);
  const auto response = rc == NET_OKAY ? wire::readFlashResponse(reply) : std::nullopt;
  // The open needs both a parsed reply and status 0.
  if (!response || response->status != 0) {
    nwLog().write("Adapter flash open failed, returning NET_WRITEFAIL from FlashBegin()\n");
    return NET_WRITEFAIL;
  }
  std::lock_guard g(flashMutex_);
  // Segment numbering for this adapter, keyed by network and node, starts at 16. flashBlock
  // continues from the stored number.
  flashSequence_[{a.network, a.ipxNode}] = 16;
  return NET_OKAY;
}

std::int32_t NetWareTransport::flashBlock(const AdapterView& a, View firmware) {
  std::uint16_t sequence;
  {
    std::lock_guard g(flashMutex_);
    // operator[] inserts 0 for an adapter with no flashBegin, so numbering would start there.
    sequence = flashSequence_[{a.network, a.ipxNode}];
  }
  // One command per segment of up to kFlashSegment bytes, with the number rising per segment. Two
  // and a half segments starting at s go out as s, s+1 and s+2, and s+3 is stored afterwards.
  for (std::size_t done = 0; done < firmware.size(); done += kFlashSegment, ++sequence) {
    const View segment = firmware.subspan(done, std::min(kFlashSegment, firmware.size() - done));
    Bytes data(2);
    // The segment number goes in front of the data, in memory order.
    std::memcpy(data.data(), &sequence, 2);
    data.insert(data.end(), segment.begin(), segment.end());
    Bytes reply;
    const int rc =
        textExchange(a, wire::textCommand(wire::kTagFlashWrite, data), wire::kSettingsTimeout, &reply);
    const auto response = rc == NET_OKAY ? wire::readFlashResponse(reply) : std::nullopt;
    // The adapter must echo the number it was sent; a different number fails the block like a bad
    // status.
    const bool echoed = response && response->sequence == sequence;
    if (response && !echoed) nwLog().write("Sequence number error in SendMicroCodeSegment()\n");
    if (!response || response->status != 0 || !echoed) {
      nwLog().write("SendMicroCodeSegment() failed, returning NET_WRITEFAIL from FlashData()\n");
      std::lock_guard g(flashMutex_);
      // On failure the number of the failed segment is stored, so the next call starts with it.
      flashSequence_[{a.network, a.ipxNode}] = sequence;
      return NET_WRITEFAIL;
    }
  }
  {
    std::lock_guard g(flashMutex_);
    flashSequence_[{a.network, a.ipxNode}] = sequence;
  }
  nwLog().write("%d bytes sent, returning NET_OKAY from FlashData()\n", static_cast<int>(firmware.size()));
  return NET_OKAY;
}

std::int32_t NetWareTransport::flashEnd(const AdapterView& a) {
  Bytes reply;
  // The close uses its own timeout. After it, the adapter must come back within the flash reset
  // limit.
  const int rc = textExchange(a, wire::textCommand(wire::kTagFlashClose), wire::kFlashCloseTimeout, &reply);
  const auto response = rc == NET_OKAY ? wire::readFlashResponse(reply) : std::nullopt;
  if (!response || response->status != 0) return NET_WRITEFAIL;
  if (!waitForReset(a.network, a.ipxNode, wire::kFlashResetLimit)) {
    nwLog().write("KestrelWaitForReset() returned FALSE, returning NET_FAIL from FlashEnd()\n");
    return NET_FAIL;
  }
  return NET_OKAY;
}

// ---- Reset, address check ------------------------------------------------------------------

std::int32_t NetWareTransport::resetAdapter(const AdapterView& a) {
  // On multi-port, the reset variable is written and then the adapter is awaited. On single-port
  // with NVRAM, the reset is sent only if the block's power-on-reset flag is set, and NET_OKAY
  // comes without sending otherwise. Any other adapter answers NET_FAIL.
  if (a.adapterKind == AdapterKind::MultiPort) {
    const std::uint8_t one = 1;
    wire::VariableWrite w;
    w.add(6, wire::var::kReset, View(&one, 1));
    if (const int rc = writeVariables(a, w)) return rc;
    return waitForReset(a.network, a.ipxNode, wire::kResetLimit) ? NET_OKAY : NET_FAIL;
  }
  if (a.adapterKind == AdapterKind::SinglePort && a.nvram()) {
    if (!(a.block[kestrel::kFlags] & kestrel::kFlagPowerOnReset)) return NET_OKAY;
    return textExchange(a, wire::textCommand(wire::kTagPowerOnReset), wire::kSettingsTimeout, nullptr);
  }
  return NET_FAIL;
}

// Compares against the canonical address of every adapter in the table.
std::int32_t NetWareTransport::checkAddress(const Node& address) {
  for (const AdapterView& a : table_.adapters())
    if (a.canonicalAddress() == address) return NET_ADDRESS_KNOWN;
  return NET_ADDRESS_UNKNOWN;
}

// ---- Dispatch -----------------------------------------------------------------------------

namespace {

// Fills a record of the caller's only when its buffer holds all of it.
template <typename Record>
bool roomFor(void* buffer, const std::uint16_t* length) {
  // False for a null buffer, a null length, or a length smaller than the record.
  return buffer && length && *length >= sizeof(Record);
}

// A copy of the caller's record: sets never change it (a retried set sends
// the same bytes). None when the length does not hold it.
template <typename Record>
std::optional<Record> recordIn(const void* buffer, std::uint32_t length) {
  // The caller's bytes are copied once, so the set works on its own copy.
  if (!buffer || length < sizeof(Record)) return std::nullopt;
  Record r;
  std::memcpy(&r, buffer, sizeof r);
  return r;
}

}  // namespace

std::optional<std::int32_t> NetWareTransport::getAdapterItem(std::uint16_t id, std::uint16_t code,
                                                             void* buffer, std::uint16_t* length) {
  // nullopt means the code is not an adapter item at all. NET_BADID means it is one, but the port
  // or the item is unknown.
  if (code < kItemAdapterParms || code > kItemAddressCheck) return std::nullopt;
  const auto a = table_.adapterOf(id);
  if (!a) return NET_BADID;
  const AdapterView::Port& port = *a->portById(id);
  switch (code) {
    case kItemAdapterParms: {
      if (!roomFor<NETADAPTERPARMS>(buffer, length)) return NET_FAIL;
      // Filled in a copy: a failure leaves the caller's record as it was, but
      // for the fields a single-port node mismatch reports.
      NETADAPTERPARMS r;
      // The copy starts from the caller's bytes, so a NET_BADCMD copy-back keeps every field the
      // mismatch path does not set.
      std::memcpy(&r, buffer, sizeof r);
      const std::int32_t rc = getAdapterParms(*a, port, r);
      if (rc == NET_OKAY || rc == NET_BADCMD) std::memcpy(buffer, &r, sizeof r);
      return rc;
    }
    case kItemAdvanced: {
      if (!roomFor<NETADVANCEDSETTINGS>(buffer, length)) return NET_FAIL;
      NETADVANCEDSETTINGS r;
      const std::int32_t rc = getAdvanced(*a, r);
      // The advanced record reaches the caller only on success.
      if (rc == NET_OKAY) std::memcpy(buffer, &r, sizeof r);
      return rc;
    }
    case kItemPassword: {
      if (!roomFor<NETPASSWORD>(buffer, length)) return NET_FAIL;
      if (a->adapterKind != AdapterKind::MultiPort) return NET_FAIL;
      std::optional<wire::VariableReply> v;
      if (const int rc = variableExchange(*a, wire::VariableRead().add(6, wire::var::kPassword).packet(),
                                          wire::kSettingsTimeout, wire::kReplyBuffer, &v))
        return rc;
      NETPASSWORD r{};
      // The password is fetched into a zeroed record, so a short value leaves zeros after it.
      wire::fetchValue(*v, 6, wire::var::kPassword, r.Password);
      std::memcpy(buffer, &r, sizeof r);
      return NET_OKAY;
    }
    case kItemAdapterInfo: {
      if (!roomFor<NETADAPTERINFO>(buffer, length)) return NET_FAIL;
      // Built from the table alone, with no exchange with the adapter.
      NETADAPTERINFO r{};
      r.AdapterClass = adapterClass(*a);
      r.PortType = portType(*a, port);
      r.Media = callerMedia(*a);
      r.Supervisor = supervisor_.load() ? 1 : 0;
      std::copy(a->ipxNode.begin(), a->ipxNode.end(), r.Node);
      std::memcpy(buffer, &r, sizeof r);
      return NET_OKAY;
    }
    // Any other code in the range has no get and answers NET_BADID.
    default:
      return NET_BADID;
  }
}

std::optional<std::int32_t> NetWareTransport::setAdapterItem(std::uint16_t id, std::uint16_t code,
                                                             const void* buffer, std::uint32_t length) {
  if (code < kItemAdapterParms || code > kItemAddressCheck) return std::nullopt;
  const auto a = table_.adapterOf(id);
  if (!a) return NET_BADID;
  const AdapterView::Port& port = *a->portById(id);
  const auto fits = [&](std::size_t size) { return buffer && length >= size; };
  const bool is7390 = a->adapterKind == AdapterKind::External7390;
  // Used only for the log message when a 7390 is asked to flash.
  const char* flashStep = code == kItemFlashBegin   ? "FlashBegin()"
                          : code == kItemFlashBlock ? "FlashData()"
                                                    : "FlashClose()";
  // A 7390 refuses all three flash steps before any of them is looked at.
  if (is7390 && code >= kItemFlashBegin && code <= kItemFlashEnd) {
    nwLog().write("%s called for a 7390, login name <%s>, returning DEVERR_BADCMD\n", flashStep,
                  a->name.c_str());
    return NET_BADCMD;
  }
  switch (code) {
    case kItemAdapterParms: {
      if (const auto r = recordIn<NETADAPTERPARMS>(buffer, length)) return setAdapterParms(*a, port, *r);
      return NET_FAIL;
    }
    case kItemAdvanced: {
      if (const auto r = recordIn<NETADVANCEDSETTINGS>(buffer, length)) return setAdvanced(*a, *r);
      return NET_FAIL;
    }
    case kItemPassword: {
      if (!fits(sizeof(NETPASSWORD))) return NET_FAIL;
      if (a->adapterKind != AdapterKind::MultiPort) return NET_FAIL;
      wire::VariableWrite w;
      // The caller's bytes are written as they are, as many as the password record holds.
      w.add(6, wire::var::kPassword, View(static_cast<const std::uint8_t*>(buffer), sizeof(NETPASSWORD)));
      return writeVariables(*a, w);
    }
    case kItemFlashBegin: {
      if (const auto r = recordIn<NETFLASHBEGIN>(buffer, length)) return flashBegin(*a, *r);
      return NET_FAIL;
    }
    case kItemFlashBlock: {
      if (!fits(sizeof(NETFLASHBLOCK))) return NET_FAIL;
      std::uint16_t n;
      std::memcpy(&n, buffer, 2);
      // The first two bytes, in memory order, give the data count n. The length must also cover
      // those two bytes plus n, so n = 300 needs at least 302, besides the record-size check
      // above.
      if (length < 2u + n) return NET_FAIL;
      return flashBlock(*a, View(static_cast<const std::uint8_t*>(buffer) + 2, n));
    }
    case kItemFlashEnd:
      return flashEnd(*a);
    case kItemReset:
      return resetAdapter(*a);
    case kItemAddressCheck: {
      // Exactly six bytes of the caller's buffer are taken as the address.
      if (!fits(6)) return NET_FAIL;
      Node address;
      std::memcpy(address.data(), buffer, 6);
      return checkAddress(address);
    }
    default:
      return NET_BADID;
  }
}

}  // namespace wf::netware
