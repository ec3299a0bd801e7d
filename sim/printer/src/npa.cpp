/*
 * Encodes and measures NPA packets for the simulated printer. encodeMessage splits data into
 * packets through encode, and packetSize measures the packet at the start of a buffer so decode
 * can read it. partAlerts walks a byte stream packet by packet, collecting alert messages
 * separately from everything else.
 */
#include "sim/printer/npa.h"

#include <algorithm>

#include "platform/byte_codec.h"

namespace wf::sim::npa {

namespace {
// The largest data size for which data plus the counted header bytes still fits the BE16 length.
constexpr std::size_t kMaxData = 0xFFFF - protocol::npa::kLengthCounted;
}

std::string encode(std::uint8_t flags, std::uint8_t command, std::string_view data) {
  ByteWriter out;
  out.u8(kStart).be16(static_cast<std::uint32_t>(data.size() + protocol::npa::kLengthCounted));
  out.u8(flags).u8(command).bytes(data);
  return out.take();
}

std::string encodeMessage(std::uint8_t lastFlags, std::uint8_t command, std::string_view data,
                          std::size_t maxDataPerPacket) {
  // 0 means as large as the length field allows; larger requests are capped at kMaxData.
  const std::size_t chunk = maxDataPerPacket == 0 ? kMaxData : std::min(maxDataPerPacket, kMaxData);
  std::string out;
  std::size_t offset = 0;
  // Strictly greater, so data exactly one chunk long, and empty data, give a single packet; 10
  // bytes in chunks of 4 give 4, 4 and 2.
  while (data.size() - offset > chunk) {
    // Only the final packet speaks for the message (its error flag).
    out += encode(kFlagMore, command, data.substr(offset, chunk));
    offset += chunk;
  }
  // kFlagMore is cleared from lastFlags so that the final packet always ends the message.
  out += encode(static_cast<std::uint8_t>(lastFlags & ~kFlagMore), command, data.substr(offset));
  return out;
}

std::optional<std::size_t> packetSize(std::string_view bytes) {
  ByteReader in(bytes);
  std::uint16_t length = 0;
  if (!in.seek(protocol::npa::kLengthOffset) || !in.be16(length)) return std::nullopt;
  // The length counts from the flags byte, so the whole packet is kFlagsOffset + length bytes.
  const std::size_t size = protocol::npa::kFlagsOffset + length;
  if (bytes.size() < size) return std::nullopt;
  return size;
}

Packet decode(std::string_view packet) {
  Packet p;
  ByteReader in(packet);
  if (in.seek(protocol::npa::kFlagsOffset) && in.u8(p.flags) && in.u8(p.command)) p.data.assign(in.rest());
  return p;
}

Parted partAlerts(std::string_view bytes) {
  Parted out;
  bool inAlert = false;  // the last alert packet said more follows
  while (!bytes.empty()) {
    const auto measured = packetSize(bytes);
    // An unmeasurable tail is taken whole, so the loop always ends.
    const std::size_t size = measured.value_or(bytes.size());
    const std::string_view packet = bytes.substr(0, size);
    const Packet p = decode(packet);
    // Any measured packet whose command is at or above kFirstAlert is an alert. A packet continues
    // the open alert while the previous alert packet carried kFlagMore; otherwise it starts a new
    // one.
    if (measured && static_cast<std::uint8_t>(packet[0]) == kStart && p.command >= kFirstAlert) {
      if (!inAlert) out.alerts.emplace_back();
      out.alerts.back().append(packet);
      inAlert = (p.flags & kFlagMore) != 0;
    } else {
      out.reply.append(packet);
    }
    bytes.remove_prefix(size);
  }
  return out;
}

}  // namespace wf::sim::npa
