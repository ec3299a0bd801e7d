/*
 * Turns the servers' 109-byte port listings into PortRecord values, formats nodes, port blocks and
 * ids for log lines, and keeps the port table. Each record is cut at fixed offsets, with
 * little-endian numbers. A PortContext derives three things from its record: the port block sent
 * in frames, the port kind reported by items, and the NETPORTINFO handed to enumeration. PortTable
 * appends ports under its mutex and has no removal, so an id stays the port's vector index. get
 * hands out copies, while with and each run code on the stored port under the lock.
 */
#include "cl_ports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ascii_case.h"

namespace wf::corlink {
namespace {

std::string boundedText(const std::uint8_t* field, std::size_t width) {
  const auto* text = reinterpret_cast<const char*>(field);
  // The length stops at width − 1 even without a terminator, so a full 25-byte name field yields
  // at most 24 characters.
  return std::string(text, strnlen(text, width - 1));
}

std::uint16_t loadLe16At(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

std::string hexBytes(const std::uint8_t* data, std::size_t size, std::size_t limit) {
  std::string out;
  char two[4];
  // Each byte becomes two hex digits and a space, so the result keeps a trailing space.
  for (std::size_t i = 0; i < std::min(limit, size); ++i) {
    std::snprintf(two, sizeof two, "%02X ", data[i]);
    out += two;
  }
  return out;
}

std::string portIdText(std::uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", id);
  return text;
}

std::uint32_t lptAccessBit(std::string_view local) {
  if (local.size() != 4 || !equalsIgnoringAsciiCase(local.substr(0, 3), "LPT") || local[3] < '1' ||
      local[3] > '9')
    return 0;
  // Example: "lpt3" matches case-insensitively and gives kAccessLpt1 << 2.
  return kAccessLpt1 << (local[3] - '1');
}

std::string nodeText(const std::uint8_t node[6]) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", node[0], node[1], node[2], node[3], node[4],
                node[5]);
  return text;
}

std::string portAddress(const PortBlock& b) {
  char text[8];
  std::snprintf(text, sizeof text, ":%02X:%02X", b.portHi, b.portLo);
  return nodeText(b.node) + text;
}

PortRecord readPortRecord(const std::uint8_t* data) {
  PortRecord r;
  // The fixed offsets are name 0–24, queue 25–89, flags 90, node 92–97, and network 98–101 as two
  // little-endian halves, low half first. Socket follows at 102, class at 104, then PortHi, PortLo
  // and the port number in the last three bytes.
  r.portName = boundedText(data, 25);
  r.queueName = boundedText(data + 25, 65);
  r.flags = loadLe16At(data + 90);
  std::memcpy(r.node, data + 92, 6);
  r.network = loadLe16At(data + 98) | (std::uint32_t{loadLe16At(data + 100)} << 16);
  r.socket = loadLe16At(data + 102);
  r.adapterClass = loadLe16At(data + 104);
  r.portHi = data[106];
  r.portLo = data[107];
  r.portNumber = data[108];
  return r;
}

std::vector<PortRecord> readPortRecords(const Bytes& data) {
  std::vector<PortRecord> out;
  // Example: 230 bytes give two records, and the 17 bytes left over are dropped.
  for (std::size_t at = 0; at + kPortRecordSize <= data.size(); at += kPortRecordSize)
    out.push_back(readPortRecord(data.data() + at));
  return out;
}

PortBlock PortContext::block() const {
  PortBlock b;
  std::memcpy(b.node, record.node, 6);
  b.portHi = record.portHi;
  b.portLo = record.portLo;
  b.portNumber = record.portNumber;
  // This kind comes from portKindOfClass, a different scale from both itemPortKind and the
  // context's own kind.
  b.kind = portKindOfClass(record.adapterClass);
  return b;
}

std::uint8_t PortContext::itemPortKind() const {
  if (record.adapterClass == 1 || record.adapterClass == 16) return 1;
  return record.portHi ? 4 : 2;
}

NETPORTINFO PortContext::info() const {
  NETPORTINFO i{};
  std::memcpy(i.portName, record.portName.data(), std::min(record.portName.size(), sizeof i.portName - 1));
  i.flags = record.flags;
  i.portId = id;
  i.connections = access | 8;
  std::memcpy(i.node, record.node, 6);
  i.adapterClass = record.adapterClass;
  const auto c = record.adapterClass;
  // Only classes 2, 4 and 8 get a port kind: 0x0101 when a PortHi is set, else the PortLo value.
  // Other classes keep zero.
  if (c == 2 || c == 4 || c == 8) i.portKind = record.portHi ? 0x0101 : record.portLo;
  return i;
}

std::optional<std::uint16_t> PortTable::find(const std::uint8_t node[6], std::uint8_t portHi,
                                             std::uint8_t portLo) {
  std::lock_guard hold(mutex_);
  for (const auto& p : ports_)
    if (std::memcmp(p.record.node, node, 6) == 0 && p.record.portHi == portHi && p.record.portLo == portLo)
      return p.id;
  return std::nullopt;
}

std::optional<std::uint16_t> PortTable::findOrAdd(const PortRecord& record, const std::string& server) {
  std::lock_guard hold(mutex_);
  for (auto& p : ports_) {
    if (std::memcmp(p.record.node, record.node, 6) == 0 && p.record.portHi == record.portHi &&
        p.record.portLo == record.portLo) {
      // A port found again after its server was dropped is taken over by the server now listing
      // it; a port that still has a server keeps it.
      if (p.server.empty()) p.server = server;
      return p.id;
    }
  }
  // Ids run from 0 to kPortLimit − 1, and each new id is the index the entry takes in the vector.
  if (ports_.size() >= kPortLimit) return std::nullopt;
  PortContext p;
  p.id = static_cast<std::uint16_t>(ports_.size());
  p.server = server;
  p.record = record;
  p.kind = (record.flags & 0x8000) ? 1 : 2;
  ports_.push_back(std::move(p));
  return ports_.back().id;
}

std::optional<PortContext> PortTable::get(std::uint16_t id) {
  std::lock_guard hold(mutex_);
  if (id >= ports_.size()) return std::nullopt;
  return ports_[id];
}

}  // namespace wf::corlink
