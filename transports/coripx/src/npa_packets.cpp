/*
 * Builds and parses the NPA variable packets of the adapter. Each request starts with the 7-byte
 * header from npaStart, gets its items appended, and is closed by npaFinish. Read and enumeration
 * requests list bare group/variable pairs; write requests carry items as group, variable, a size
 * byte and that many value bytes. readVariableReply splits a reply into items whose values point
 * into the received buffer, so that buffer must outlive the NpaReply. The decoders then copy
 * values out by position, relying on the reply keeping the order the matching request asked in.
 */
#include "npa_packets.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_codec.h"
#include "protocol/adapter_layout.h"

namespace wf::coripx {
namespace {

namespace layout = ::wf::adapter;

// The two zeros at offsets 1 and 2 hold the length until npaFinish fills them; the operation byte
// ends the header.
Bytes npaStart(std::uint8_t operation) {
  return {layout::kNpaStart,       0,        0, layout::kVariableRequestFlags, layout::kVariableCommand,
          layout::kVariableMarker, operation};
}

// The length counts every byte after the start byte and the length field: the 11-byte reset packet
// gets 8. It must run after the last item is appended, or later bytes go uncounted.
Bytes npaFinish(Bytes packet) {
  storeBe16(packet.data() + 1, static_cast<std::uint16_t>(packet.size() - 3));
  return packet;
}

void item(Bytes& p, std::uint8_t g, std::uint8_t v, std::initializer_list<std::uint8_t> value) {
  p.push_back(g);
  p.push_back(v);
  p.push_back(static_cast<std::uint8_t>(value.size()));
  p.insert(p.end(), value);
}

void wordItem(Bytes& p, std::uint8_t g, std::uint8_t v, std::uint16_t w) {
  item(p, g, v, {0, 0});
  storeBe16(p.data() + p.size() - 2, w);
}

// Storing the high half, then the low half, gives the 32-bit value big-endian: 0x01020304 becomes
// 01 02 03 04.
void longItem(Bytes& p, std::uint8_t g, std::uint8_t v, std::uint32_t w) {
  item(p, g, v, {0, 0, 0, 0});
  storeBe16(p.data() + p.size() - 4, static_cast<std::uint16_t>(w >> 16));
  storeBe16(p.data() + p.size() - 2, static_cast<std::uint16_t>(w));
}

// A text field of `size` bytes, NUL-padded; a text that fills it has no terminator.
void textItem(Bytes& p, std::uint8_t g, std::uint8_t v, std::string_view text, std::size_t size) {
  p.push_back(g);
  p.push_back(v);
  p.push_back(static_cast<std::uint8_t>(size));
  // Longer text is cut to size bytes and the rest is zero-filled, so the size byte always equals
  // size.
  const std::size_t n = std::min(text.size(), size);
  p.insert(p.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  p.insert(p.end(), size - n, 0);
}

// strnlen stops at the first NUL or after 64 bytes, so an unterminated field yields all 64
// characters.
std::string_view fieldText(const std::array<char, 64>& field) {
  return {field.data(), ::strnlen(field.data(), field.size())};
}

// A 2- or 4-byte value; anything else reads as 0.
std::uint32_t valueNumber(ByteView v) {
  if (v.size() == 4) return loadBe32(v.data());
  if (v.size() == 2) return loadBe16(v.data());
  return 0;
}

std::uint8_t firstByte(ByteView v) {
  return v.empty() ? 0 : v[0];
}

// No terminator is written; bytes past the value keep their prior contents, which are zero in a
// freshly built SettingsRecord.
void copyField(ByteView v, std::array<char, 64>& out) {
  std::memcpy(out.data(), v.data(), std::min(v.size(), out.size()));
}

}  // namespace

// decodePortEntry tests these bytes: 0x20 leaves both mode bits clear, 0x10 sets flag 0x10 and
// 0x08 sets flag 0x20.
std::uint8_t npaModeByte(std::uint8_t mode) {
  return mode == 0 ? 0x20 : mode == 1 ? 0x10 : 0x08;
}

// The query has no size bytes: 9 adapter pairs, 13 own-port pairs and a mode pair, then per port 5
// pairs and a mode pair, 106 bytes after the header.
Bytes buildEnumerationQuery() {
  Bytes p = npaStart(kNpaEnumerate);
  // decodeEnumerationReply reads it[0] to it[8] in exactly this order.
  const std::uint8_t adapter[][2] = {{0x07, 0x01}, {0x06, 0x01}, {0x06, 0x00}, {0x07, 0x02}, {0x06, 0x02},
                                     {0x06, 0x06}, {0x06, 0x07}, {0x06, 0x05}, {0x06, 0x0D}};
  for (const auto& i : adapter) p.insert(p.end(), {i[0], i[1]});
  for (std::uint8_t v : {0x00, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E})
    p.insert(p.end(), {layout::coripx::kOwnPortGroup, v});
  p.insert(p.end(), {layout::coripx::kModeGroup, 0x00});
  // Each port group combines the base group with port 1 to 5; its five variables plus the mode
  // pair make the 6 items of kPortItems.
  for (std::uint8_t port = 1; port <= 5; ++port) {
    const auto g = static_cast<std::uint8_t>(layout::coripx::kPortGroupBase | port);
    for (std::uint8_t v : {0x00, 0x03, 0x04, 0x05, 0x06}) p.insert(p.end(), {g, v});
    p.insert(p.end(), {layout::coripx::kModeGroup, port});
  }
  return npaFinish(std::move(p));
}

// decodeSettings reads the reply by these positions, so reordering this table changes which field
// each value lands in.
Bytes buildReadSettings() {
  Bytes p = npaStart(kNpaRead);
  const std::uint8_t items[][2] = {{0x06, 0x0A}, {0x06, 0x0B}, {0x0A, 0x02}, {0x0A, 0x03},
                                   {0x0A, 0x04}, {0x06, 0x04}, {0x08, 0x01}, {0x08, 0x00},
                                   {0x09, 0x01}, {0x09, 0x00}, {0x0A, 0x01}, {0x0A, 0x00}};
  for (const auto& i : items) p.insert(p.end(), {i[0], i[1]});
  return npaFinish(std::move(p));
}

// Each flag bit is sent as a 0 or 1 byte: flags 0x06 gives (08,00)=1, (09,00)=1, (0A,00)=0.
Bytes buildWriteSettings(const SettingsWrite& s) {
  Bytes p = npaStart(kNpaWrite);
  longItem(p, 0x0A, 0x02, s.w1);
  longItem(p, 0x0A, 0x03, s.w2);
  longItem(p, 0x0A, 0x04, s.w3);
  textItem(p, 0x06, 0x0A, fieldText(s.text1), 64);
  textItem(p, 0x06, 0x0B, fieldText(s.text2), 64);
  item(p, 0x06, 0x04, {s.value0604});
  item(p, 0x08, 0x00, {static_cast<std::uint8_t>((s.flags & 0x02) ? 1 : 0)});
  item(p, 0x09, 0x00, {static_cast<std::uint8_t>((s.flags & 0x04) ? 1 : 0)});
  item(p, 0x0A, 0x00, {static_cast<std::uint8_t>((s.flags & 0x08) ? 1 : 0)});
  return npaFinish(std::move(p));
}

// Item (06,0D) is the one the enumeration decodes into password.
Bytes buildWrite8(const std::array<std::uint8_t, 8>& value) {
  Bytes p = npaStart(kNpaWrite);
  p.insert(p.end(), {0x06, 0x0D, 8});
  p.insert(p.end(), value.begin(), value.end());
  return npaFinish(std::move(p));
}

Bytes buildWriteAddress(char mode, std::uint32_t high, std::uint16_t low) {
  Bytes p = npaStart(kNpaWrite);
  // Mode '0' sends an all-zero address whatever high and low hold.
  if (mode == '0') high = 0, low = 0;
  // Item (06,01), decoded by the enumeration into node, holds six bytes: the 32-bit high part,
  // then the 16-bit low part, big-endian.
  p.insert(p.end(), {0x06, 0x01, 6, 0, 0, 0, 0, 0, 0});
  storeBe16(p.data() + p.size() - 6, static_cast<std::uint16_t>(high >> 16));
  storeBe16(p.data() + p.size() - 4, static_cast<std::uint16_t>(high));
  storeBe16(p.data() + p.size() - 2, low);
  // The same (06,0E) item that buildWriteReset sends alone follows the address.
  item(p, 0x06, 0x0E, {1});
  return npaFinish(std::move(p));
}

Bytes buildWriteReset() {
  Bytes p = npaStart(kNpaWrite);
  item(p, 0x06, 0x0E, {1});
  return npaFinish(std::move(p));
}

Bytes buildWriteName(std::string_view name) {
  Bytes p = npaStart(kNpaWrite);
  // The enumeration gives back at most 24 bytes of this 25-byte field as name.
  textItem(p, 0x07, 0x02, name, 25);
  return npaFinish(std::move(p));
}

Bytes buildWriteOwnPort(std::uint16_t v06, std::uint8_t v08, std::uint8_t v0A, std::uint8_t v0C,
                        std::uint8_t v0E, std::uint16_t v04, std::uint8_t mode) {
  Bytes p = npaStart(kNpaWrite);
  const std::uint8_t g = layout::coripx::kOwnPortGroup;
  wordItem(p, g, 0x06, v06);
  item(p, g, 0x08, {v08});
  item(p, g, 0x0A, {v0A});
  item(p, g, 0x0C, {v0C});
  item(p, g, 0x0E, {v0E});
  wordItem(p, g, 0x04, v04);
  item(p, layout::coripx::kModeGroup, 0x00, {npaModeByte(mode)});
  return npaFinish(std::move(p));
}

Bytes buildWritePort(std::uint8_t group, std::uint8_t v06, std::uint16_t v04, std::uint8_t mode) {
  Bytes p = npaStart(kNpaWrite);
  item(p, group, 0x06, {v06});
  wordItem(p, group, 0x04, v04);
  // The mode item's variable is the port group plus 0x80, kept to one byte, whereas the
  // enumeration query asks for variable equal to the port number.
  item(p, layout::coripx::kModeGroup, static_cast<std::uint8_t>(group + 0x80), {npaModeByte(mode)});
  return npaFinish(std::move(p));
}

std::optional<NpaReply> readVariableReply(ByteView packet) {
  if (packet.size() < layout::kVariableHeader || packet[0] != layout::kNpaStart) return std::nullopt;
  // The walk ends at the buffer end or at 3 plus the length field, whichever is first: 40 bytes
  // received with length 20 stop at 23.
  const std::size_t end = std::min(packet.size(), std::size_t{3} + loadBe16(packet.data() + 1));
  NpaReply reply;
  reply.flags = packet[3];
  std::size_t at = layout::kVariableHeader;
  while (at + 3 <= end) {
    const std::size_t size = packet[at + 2];
    // An item running past the end stops the walk; earlier items are kept and no error is
    // reported.
    if (at + 3 + size > end) break;
    reply.items.push_back({packet[at], packet[at + 1], packet.subspan(at + 3, size)});
    at += 3 + size;
  }
  return reply;
}

std::optional<SettingsRecord> decodeSettings(const NpaReply& reply) {
  // An error flag or fewer than 12 items gives no record; extra items are ignored.
  if (reply.flags & layout::kNpaError || reply.items.size() < 12) return std::nullopt;
  const auto& it = reply.items;
  SettingsRecord r;
  copyField(it[0].value, r.text1);
  copyField(it[1].value, r.text2);
  r.w1 = valueNumber(it[2].value);
  r.w2 = valueNumber(it[3].value);
  r.w3 = valueNumber(it[4].value);
  r.value0604 = firstByte(it[5].value);
  // A nonzero first byte sets the bit: enabled takes (08,01), (09,01), (0A,01) at indexes 6, 8,
  // 10, set takes (08,00), (09,00), (0A,00) at 7, 9, 11, matching the flags bits of SettingsWrite.
  auto bit = [&](std::size_t i, std::uint8_t b) { return firstByte(it[i].value) ? b : std::uint8_t{0}; };
  r.enabled = static_cast<std::uint8_t>(bit(6, 0x02) | bit(8, 0x04) | bit(10, 0x08));
  r.set = static_cast<std::uint8_t>(bit(7, 0x02) | bit(9, 0x04) | bit(11, 0x08));
  return r;
}

std::size_t decodePortEntry(std::span<const NpaItem> items, PORTENTRY& out) {
  if (items.empty()) return 0;
  // Only the first item's group picks the layout; any other group is read as a 6-item port.
  const bool own = items[0].group == layout::coripx::kOwnPortGroup;
  const std::size_t count = own ? kOwnPortItems : kPortItems;
  if (items.size() < count) return 0;
  out = PORTENTRY{};
  const std::uint8_t first = firstByte(items[0].value);
  // The mode byte is the entry's last item, the mode pair the query puts after each port's
  // variables.
  const std::uint8_t mode = firstByte(items[count - 1].value);
  out.present = first & 0x80;
  out.flags = first & 0x40;
  if (mode & 0x20)
    out.flags &= static_cast<std::uint8_t>(~0x30);
  else
    out.flags |= (mode & 0x10) ? 0x10 : 0x20;
  if (own) {
    out.kindLetter = 'U';
    out.type = 0x40;
    // Own port: variables 03 to 06 become the words, cut to 16 bits, and 07 to 0E the eight bytes.
    for (std::size_t i = 0; i < 4; ++i)
      out.words[i] = static_cast<std::uint16_t>(valueNumber(items[1 + i].value));
    for (std::size_t i = 0; i < 8; ++i) out.bytes[i] = firstByte(items[5 + i].value);
    if (first & 0x40) out.flags |= 0x08;
  } else {
    out.kindLetter = 'K';
    // The group's low nibble is kept: a low nibble of 3 gives type 0x83.
    out.type = static_cast<std::uint8_t>(0x80 | (items[0].group & 0x0F));
    for (std::size_t i = 0; i < 2; ++i)
      out.words[i] = static_cast<std::uint16_t>(valueNumber(items[1 + i].value));
    out.bytes[0] = firstByte(items[3].value);
    out.bytes[1] = firstByte(items[4].value);
    // For a port, 0x08 comes from the mode byte's top bit instead of bit 0x40 of the first byte.
    if (mode > 127) out.flags |= 0x08;
  }
  return count;
}

EnumerationReply decodeEnumerationReply(const NpaReply& reply) {
  EnumerationReply r;
  // An error flag or fewer than 9 items leaves adapter.empty true and no ports.
  if (reply.flags & layout::kNpaError || reply.items.size() < kAdapterItems) return r;
  const auto& it = reply.items;
  AdapterRecord& a = r.adapter;
  a.empty = false;
  a.corLink = firstByte(it[0].value);
  // Shorter values leave the remaining address bytes zero.
  std::memcpy(a.node.data(), it[1].value.data(), std::min<std::size_t>(6, it[1].value.size()));
  std::memcpy(a.otherAddress.data(), it[2].value.data(), std::min<std::size_t>(6, it[2].value.size()));
  const ByteView name = it[3].value.first(std::min<std::size_t>(it[3].value.size(), 24));
  a.name.assign(name.begin(), std::find(name.begin(), name.end(), 0));
  a.typeByte = firstByte(it[4].value);
  a.typeNibble = a.typeByte & 0x0F;
  a.model.assign(it[5].value.begin(), it[5].value.end());
  a.firmware.assign(it[6].value.begin(), it[6].value.end());
  a.product.assign(it[7].value.begin(), it[7].value.end());
  a.password.assign(it[8].value.begin(), it[8].value.end());
  // Entries are taken while decodePortEntry can consume a full one; a short remainder is dropped.
  std::span<const NpaItem> rest(it.begin() + kAdapterItems, it.end());
  while (!rest.empty()) {
    PORTENTRY e;
    const std::size_t used = decodePortEntry(rest, e);
    if (!used) break;
    r.ports.push_back(e);
    rest = rest.subspan(used);
  }
  return r;
}

}  // namespace wf::coripx
