// The information items of a port, and the workstation's items that read
// the port table. A caller's buffer shorter than the item's record answers
// 1 with nothing written; so does a server's reply shorter than what the
// item reads from it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "corlink_transport.h"
#include "transports/common/ebcdic.h"

namespace wf::corlink {
namespace {

// The adapter record is 70 bytes: six header bytes, two six-byte fields, texts at offsets 18, 30
// and 38, and kind-specific bytes from 48 to 69.
constexpr std::uint16_t kAdapterItemSize = 70;
// Room for a nickname of kNicknameLimit characters plus its terminator, 25 bytes in all.
constexpr std::uint16_t kNicknameItemSize = kNicknameLimit + 1;
constexpr std::uint16_t kAdvancedItemSize = 144;
// The advanced item reads reply bytes up to index 142, so a shorter reply is refused.
constexpr std::size_t kAdvancedReplyNeeded = 143;
constexpr std::uint16_t kPasswordItemSize = 8;
constexpr std::uint16_t kPortAccessItemSize = 10;
constexpr std::uint16_t kWorkstationAccessItemSize = 4;

// A null length pointer means the caller gave no size, so only the buffer pointer is checked; a
// length of 0 fails every item, since each need is at least 1.
bool roomFor(const void* buffer, const std::uint16_t* length, std::uint16_t need) {
  return buffer && (!length || *length >= need);
}

// Copies at most width − 1 bytes from reply[at], stopping at a zero byte or at the reply's end,
// and always terminates. When `at` is past the reply, only the terminator is written. Example:
// width 25 and an unterminated 30-byte name give 24 bytes and a zero.
void copyReplyText(std::uint8_t* out, const Bytes& reply, std::size_t at, std::size_t width) {
  std::size_t n = 0;
  while (n + 1 < width && at + n < reply.size() && reply[at + n]) ++n;
  if (at < reply.size()) std::memcpy(out, reply.data() + at, n);
  out[n] = 0;
}

// EBCDIC with the full table (0x4F and 0x7D kept), `n` bytes, terminated.
void ebcdicField(char* out, const std::uint8_t* in, std::size_t n) {
  const std::string text = adapter::ebcdicText(in, n, adapter::EbcdicTable::IpxModelTag);
  std::memcpy(out, text.c_str(), text.size() + 1);
}

// Reverses the two bytes of a 16-bit field in place.
void swapBe16(std::uint8_t* at) {
  std::swap(at[0], at[1]);
}

// The adapter record from reply R; false when R is shorter than what the port's class and kind read.
bool adapterRecord(const PortContext& port, bool admin, const Bytes& r, std::uint8_t* out) {
  const auto cls = port.record.adapterClass;
  const std::uint8_t kind = port.itemPortKind();
  // Each class and kind reads up to a different reply byte. Class 8 reads r[28..30] and the others
  // reach r[25]; kind 2 reads r[31..36] and kind 4 reads r[31..46]. Example: class 8 with kind 4
  // needs 47 bytes.
  std::size_t need = cls == 8 ? 31 : 26;
  if (kind == 2) need = std::max<std::size_t>(need, 37);
  if (kind == 4) need = std::max<std::size_t>(need, 47);
  if (r.size() < need) return false;
  // Zeroed first, so text shorter than its slot and any kind-specific bytes a port leaves unfilled
  // read as zero.
  std::memset(out, 0, kAdapterItemSize);
  // The value is 0 for class 8 without a queue name, 7 for classes 2 and 4, and 5 otherwise; bit
  // 0x10 is then added for an administrator.
  out[0] = (cls == 8 && port.record.queueName.empty()) ? 0 : (cls == 2 || cls == 4) ? 7 : 5;
  if (admin) out[0] |= 0x10;
  out[1] = static_cast<std::uint8_t>(cls);
  out[2] = kind;
  out[3] = r[0];
  // A zero byte becomes 1. Otherwise, when the low seven bits equal 1, the 0x82 bits are kept and
  // 2 is set; else the 0x84 bits are kept and 4 is set. Example: 0x81 gives 0x82, and 0x05 gives
  // 0x04.
  out[4] = r[1] == 0 ? 1 : (r[1] & 0x7F) == 1 ? (r[1] & 0x82) | 2 : (r[1] & 0x84) | 4;
  out[5] = r[2];
  std::memcpy(out + 6, port.record.node, 6);
  std::memcpy(out + 12, r.data() + 3, 6);
  auto* text = reinterpret_cast<char*>(out);
  // Slot 18 has 12 bytes. That fits three characters plus ".01" for class 8, or the widest dotted
  // form "255.255.255" and its terminator.
  if (cls == 8) {
    ebcdicField(text + 18, r.data() + 9, 3);
    if (out[5] & 0x04) std::strcat(text + 18, ".01");
  } else {
    std::snprintf(text + 18, 12, "%d.%d.%d", r[9], r[10], r[11]);
  }
  // Classes 2 and 4 take seven bytes as they are, right-justified when shorter; the other classes
  // translate them from EBCDIC.
  if (cls == 2 || cls == 4)
    std::snprintf(text + 30, 8, "%7.7s", reinterpret_cast<const char*>(r.data() + 12));
  else
    ebcdicField(text + 30, r.data() + 12, 7);
  // For class 8, slot 38 gets a fixed five-character prefix with a three-character field at 43.
  // Classes 1 and 16 translate seven bytes from r[19], and the rest copy them.
  if (cls == 8) {
    std::memcpy(text + 38, "7390-", 5);
    ebcdicField(text + 43, r.data() + 28, 3);
  } else if (cls == 1 || cls == 16) {
    ebcdicField(text + 38, r.data() + 19, 7);
  } else {
    std::snprintf(text + 38, 8, "%7.7s", reinterpret_cast<const char*>(r.data() + 19));
  }
  // Kind 2 fills bytes 64 to 69 and swaps only the last two 16-bit fields. Kind 4 fills bytes 48
  // to 63 and swaps the fields at 48, 50, 60 and 62, leaving the others in reply order.
  if (kind == 2) {
    std::memcpy(out + 64, r.data() + 31, 6);
    swapBe16(out + 66);
    swapBe16(out + 68);
  } else if (kind == 4) {
    std::memcpy(out + 48, r.data() + 31, 16);
    for (const int at : {48, 50, 60, 62}) swapBe16(out + at);
  }
  return true;
}

}  // namespace

std::int32_t CorLinkTransport::workstationAccess(void* buffer, std::uint16_t* length) {
  // Only byte 3 is written. It is 1 when this station is an administrator or no server is listed,
  // else 0.
  if (!roomFor(buffer, length, kWorkstationAccessItemSize)) return NET_FAIL;
  bool anyServer = false;
  {
    std::lock_guard list(servers_.listLock());
    anyServer = !servers_.names().empty();
  }
  static_cast<std::uint8_t*>(buffer)[3] = (isAdmin() || !anyServer) ? 1 : 0;
  return NET_OKAY;
}

std::int32_t CorLinkTransport::knownAddress(const void* buffer, std::uint32_t length) {
  if (!buffer || length < 6) return NET_FAIL;
  bool known = false;
  // The buffer's first six bytes are compared with each port's node; once a port matches, the
  // remaining ports skip the compare.
  ports_.each([&](PortContext& p) { known = known || std::memcmp(p.record.node, buffer, 6) == 0; });
  return known ? NET_ADDRESS_KNOWN : NET_ADDRESS_UNKNOWN;
}

std::int32_t CorLinkTransport::portGetInfo(std::uint16_t portId, std::uint16_t item, void* buffer,
                                           std::uint16_t* length) {
  // This is a copy of the port, so the fields read below stay fixed while servers are asked.
  const auto port = ports_.get(portId);
  if (!port) {
    log_.write(kLogLoad, {"NetGetInfo() error (invalid handle ", portIdText(portId), ")\r\n"});
    return NET_BADID;
  }
  // Get accepts item 1 and items 129 to 135. The port is checked first, so a bad id answers
  // NET_BADID whatever the item.
  if (item != 1 && (item < 129 || item > 135)) return NET_BADCMD;
  const auto server = serverOf(*port);
  if (!server) {
    log_.write(kLogLoad, {"NetGetInfo() error (no server available)\r\n"});
    return NET_FAIL;
  }
  // Items 132 to 134 go to the administration path with the caller's buffer as input, before any
  // size check here.
  if (item >= 132 && item <= 134)
    return administer(*port, item, static_cast<const std::uint8_t*>(buffer), length ? *length : 0);
  auto* out = static_cast<std::uint8_t*>(buffer);
  const PortBlock block = port->block();
  Bytes reply;
  switch (item) {
    case 1: {
      if (!roomFor(buffer, length, 1)) return NET_FAIL;
      if (exchange(*server, &block, {}, kCmdNickname, &reply) != 0) return NET_FAIL;
      // The width is the smaller of 25 and the caller's length. Example: a 10-byte buffer receives
      // up to 9 characters and a zero.
      const std::size_t width =
          std::min<std::size_t>(kNicknameItemSize, length ? *length : kNicknameItemSize);
      copyReplyText(out, reply, 0, width);
      return NET_OKAY;
    }
    case 129:
      if (!roomFor(buffer, length, kAdapterItemSize)) return NET_FAIL;
      if (exchange(*server, &block, {}, kCmdAdapter, &reply) != 0) return NET_FAIL;
      return adapterRecord(*port, server->admin, reply, out) ? NET_OKAY : NET_FAIL;
    case 130:
      if (!roomFor(buffer, length, kAdvancedItemSize)) return NET_FAIL;
      if (exchange(*server, &block, {}, kCmdAdvanced, &reply) != 0 || reply.size() < kAdvancedReplyNeeded)
        return NET_FAIL;
      // Byte 0 is 12. Bytes 1 and 2 copy reply[140] and reply[141] with bit 0 set, byte 3 copies
      // reply[142], and bytes 4 to 15 copy reply[128..139]. Then come two 64-byte texts, taken
      // from reply offsets 0 and 64 and placed at 16 and 80.
      std::memset(out, 0, kAdvancedItemSize);
      out[0] = 12;
      std::memcpy(out + 4, reply.data() + 128, 12);
      out[1] = reply[140] | 1;
      out[2] = reply[141] | 1;
      out[3] = reply[142];
      copyReplyText(out + 16, reply, 0, 64);
      copyReplyText(out + 80, reply, 64, 64);
      return NET_OKAY;
    case 131:
      if (!roomFor(buffer, length, kPasswordItemSize)) return NET_FAIL;
      if (exchange(*server, &block, {}, kCmdPassword, &reply) != 0 || reply.size() < kPasswordItemSize)
        return NET_FAIL;
      // The eight bytes are copied as they came, with no terminator added.
      std::memcpy(out, reply.data(), kPasswordItemSize);
      return NET_OKAY;
    default: {  // 135
      // This item is answered from the port table alone, though a server was still required above.
      // Network and socket are copied in this host's byte order.
      if (!roomFor(buffer, length, kPortAccessItemSize)) return NET_FAIL;
      out[0] = static_cast<std::uint8_t>(port->record.adapterClass);
      out[1] = port->itemPortKind();
      out[2] = port->kind;
      out[3] = server->admin ? 1 : 0;
      std::memcpy(out + 4, &port->record.network, 4);
      std::memcpy(out + 8, &port->record.socket, 2);
      return NET_OKAY;
    }
  }
}

std::int32_t CorLinkTransport::portSetInfo(std::uint16_t portId, std::uint16_t item, const void* buffer,
                                           std::uint32_t length) {
  const auto port = ports_.get(portId);
  if (!port) {
    log_.write(kLogLoad, {"NetSetInfo() error (invalid handle ", portIdText(portId), ")\r\n"});
    return NET_BADID;
  }
  // Item 137 is answered before the server lookup, so it needs neither a server nor administrator
  // rights.
  if (item == 137) return knownAddress(buffer, length);
  // Set accepts item 1, items 129 to 134, and item 136; item 135 is refused.
  if (item != 1 && (item < 129 || item > 136 || item == 135)) return NET_BADCMD;
  const auto server = serverOf(*port);
  if (!server) {
    log_.write(kLogLoad, {"NetSetInfo() error (no server available)\r\n"});
    return NET_FAIL;
  }
  // Every other set item requires the port's server to have granted administration.
  if (!server->admin) return NET_FAIL;
  return administer(*port, item, static_cast<const std::uint8_t*>(buffer), length);
}

}  // namespace wf::corlink
