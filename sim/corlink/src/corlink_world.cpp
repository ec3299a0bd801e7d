/*
 * Builds the byte records a CorLink server hands out about its adapters and ports, finds ports by
 * address, queue or nickname, and parses port and knob settings from scenario lines.
 * CorLinkAdapter::adapterClass picks a class from the adapter kind, and address derives each
 * port's hi, lo, number and kind from that class. find, portRecord, portSettings and adapterRecord
 * all rely on that derivation, so changing it moves ports and changes record bytes together. Every
 * text lookup compares case-insensitively through sameText.
 */
#include "sim/corlink/corlink_world.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "platform/byte_codec.h"
#include "sim/adapter/adapter_model.h"

namespace wf::sim::corlink {
namespace {

// Case-insensitive equality through toupper. Unequal lengths fail before any character is
// compared, so "ALICEX" never matches "ALICE".
bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Strips spaces and tabs at both ends, and an all-blank or empty input gives an empty string.
// Example: " Q_SER " becomes "Q_SER".
std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

// A text field of `width` bytes: NUL-padded, or (knob) filled to the end without one.
void putField(Bytes& record, std::size_t at, std::string_view text, std::size_t width, bool unterminated) {
  // At most width - 1 characters are kept, so the zero-filled record leaves a NUL at the end. With
  // unterminated set, the field is padded with 'X' to the full width. For width 25, "VIREO1"
  // becomes 6 letters and 19 'X's, so byte 24 is not zero. The record must already be zeroed and
  // hold at + width bytes.
  std::string field(text.substr(0, width - 1));
  if (unterminated) field.resize(width, 'X');
  std::copy(field.begin(), field.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
}

// Stores the reason only when the caller gave somewhere to put it. It always returns false, so a
// caller can return it directly.
bool failWith(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

}  // namespace

// Multi-port gives 4 with a serial port and 2 without. Single-port gives 16 for the model tag
// RU_VA_1 and 1 otherwise. The 7390 kind gives 8, and a kind outside the switch falls back to 1.
std::uint16_t CorLinkAdapter::adapterClass() const {
  switch (config.kind) {
    case adapter::Kind::MultiPort:
      return config.serialPort ? 4 : 2;
    case adapter::Kind::SinglePort:
      return config.modelTag == "RU_VA_1" ? 16 : 1;
    case adapter::Kind::External7390:
      return 8;
  }
  return 1;
}

// Classes 1 and 16 put every port at hi 0x80, lo 0. On other classes, port 0 sits at hi 1, lo 1
// and port n at hi 0, lo n. Example: port 1 of a class-4 adapter gives hi 0, lo 1, number 1, kind
// 3.
PortAddress CorLinkAdapter::address(const CorLinkPort& port) const {
  PortAddress a;
  a.node = node;
  a.number = static_cast<std::uint8_t>(port.number);
  const std::uint16_t cls = adapterClass();
  if (cls == 1 || cls == 16) {
    a.hi = 0x80;
    a.lo = 0;
  } else if (port.number == 0) {
    a.hi = 1;
    a.lo = 1;
  } else {
    a.hi = 0;
    a.lo = static_cast<std::uint8_t>(port.number);
  }
  // Kind 2 for classes 1 and 16, 3 for classes 2 and 4, and 1 for class 8.
  a.kind = cls == 1 || cls == 16 ? 2 : cls == 2 || cls == 4 ? 3 : 1;
  return a;
}

bool CorLinkServer::isAdministrator(std::string_view user) const {
  return std::any_of(administrators.begin(), administrators.end(),
                     [&](const std::string& a) { return sameText(a, user); });
}

// Only node, hi and lo are matched, never number or kind. On a class 1 or 16 adapter every port
// shares hi 0x80 and lo 0, so the first port listed there is the one found.
std::optional<std::pair<CorLinkAdapter*, CorLinkPort*>> CorLinkServer::find(const PortAddress& block) {
  for (auto& a : adapters)
    for (auto& p : a.ports) {
      const PortAddress at = a.address(p);
      if (at.node == block.node && at.hi == block.hi && at.lo == block.lo) return std::pair{&a, &p};
    }
  return std::nullopt;
}

// Ports with an empty queue are skipped, so an empty query never matches. The first match in
// adapter-then-port order wins.
std::optional<std::pair<CorLinkAdapter*, CorLinkPort*>> CorLinkServer::findByQueue(std::string_view queue) {
  for (auto& a : adapters)
    for (auto& p : a.ports)
      if (!p.queue.empty() && sameText(p.queue, queue)) return std::pair{&a, &p};
  return std::nullopt;
}

// Unlike findByQueue, empty nicknames are compared too. The first match in adapter-then-port order
// wins.
std::optional<std::pair<CorLinkAdapter*, CorLinkPort*>> CorLinkServer::findByNickname(
    std::string_view nickname) {
  for (auto& a : adapters)
    for (auto& p : a.ports)
      if (sameText(p.nickname, nickname)) return std::pair{&a, &p};
  return std::nullopt;
}

// Ids compare case-insensitively, so applyToServer's duplicate check treats "a" and "A" as one
// adapter.
CorLinkAdapter* CorLinkServer::adapter(std::string_view id) {
  for (auto& a : adapters)
    if (sameText(a.id, id)) return &a;
  return nullptr;
}

// Record layout: nickname at 0 (25 bytes), queue at 25 (65 bytes), little-endian flags at 90, node
// at 92, network at 98, socket at 102, adapter class at 104, then hi, lo and number at 106 to 108.
// An empty queue stays all zeros even with the unterminated-texts knob set.
Bytes portRecord(const CorLinkServer& server, const CorLinkAdapter& adapter, const CorLinkPort& port) {
  Bytes r(kPortRecordSize, 0);
  putField(r, 0, port.nickname, 25, server.knobs.unterminatedTexts);
  putField(r, 25, port.queue, 65, server.knobs.unterminatedTexts && !port.queue.empty());
  const PortAddress at = adapter.address(port);
  storeLe16(&r[90], port.flags);
  std::copy(at.node.begin(), at.node.end(), r.begin() + 92);
  std::copy(adapter.config.network.begin(), adapter.config.network.end(), r.begin() + 98);
  // The socket is 0 for the 7390 kind and 0x862C for single-port. On multi-port adapters it is
  // 0x862C plus the port number, so port 2 gets 0x862E.
  const std::uint16_t socket = adapter.config.kind == adapter::Kind::External7390 ? 0
                               : adapter.config.kind == adapter::Kind::SinglePort
                                   ? 0x862C
                                   : static_cast<std::uint16_t>(0x862C + port.number);
  storeLe16(&r[102], socket);
  storeLe16(&r[104], adapter.adapterClass());
  r[106] = at.hi;
  r[107] = at.lo;
  r[108] = at.number;
  return r;
}

Bytes portSettings(const CorLinkAdapter& adapter, const CorLinkPort& port) {
  // The block bytes as configured or last set, else the adapter's defaults.
  const auto configured = adapter.config.ports.find(port.number);
  const Bytes* settings = configured != adapter.config.ports.end() && !configured->second.settings.empty()
                              ? &configured->second.settings
                              : nullptr;
  // A port counts as serial when its address has a nonzero hi byte on a class other than 1 or 16.
  // On classes 2, 4 and 8 that means port 0 alone. Serial ports get a 16-byte area and the others
  // 6 bytes.
  const std::uint16_t cls = adapter.adapterClass();
  const bool serial = adapter.address(port).hi != 0 && cls != 1 && cls != 16;
  Bytes area = serial ? Bytes{0x25, 0x80, 0x00, 0x60, 8, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x1E, 0x00, 0x3C}
                      : Bytes{0xE0, 0x80, 0x00, 0x1E, 0x00, 0x3C};  // every print mode offered, standard set
  // Configured bytes overwrite the defaults from the front. A shorter setting keeps the remaining
  // default bytes, and a longer one is cut to the area's length.
  if (settings) std::copy_n(settings->begin(), std::min(settings->size(), area.size()), area.begin());
  return area;
}

// Layout: media at 0, a kind byte at 1, and record flags at 2 (the record-flags override, else
// 0x02 for single-port and 0 otherwise). Then the universal address at 3, firmware or level at 9,
// product at 12, model at 19, a class-8 model field at 28, and the port's settings area from 31. A
// serial port's area reaches byte 46.
Bytes adapterRecord(const CorLinkServer& server, const CorLinkAdapter& adapter, const CorLinkPort& port) {
  const auto& c = adapter.config;
  Bytes r(kAdapterRecordSize, 0);
  r[0] = c.media;
  r[1] = c.kind == adapter::Kind::MultiPort ? 0x50 : c.kind == adapter::Kind::SinglePort ? 0x01 : 0;
  r[2] = adapter.recordFlags.value_or(c.kind == adapter::Kind::SinglePort ? 0x02 : 0x00);
  std::copy(c.universal.begin(), c.universal.end(), r.begin() + 3);
  const std::uint16_t cls = adapter.adapterClass();
  if (cls == 8) {
    const Bytes level = adapter::ebcdicField(c.level, 3);
    std::copy(level.begin(), level.end(), r.begin() + 9);
  } else {
    std::copy(c.firmware.begin(), c.firmware.end(), r.begin() + 9);
  }
  // Product text goes in raw for classes 2 and 4 and through ebcdicField otherwise. Either way at
  // most 7 bytes are copied, and a shorter text leaves zeros.
  const bool asciiTexts = cls == 2 || cls == 4;
  const Bytes product =
      asciiTexts ? Bytes(c.product.begin(), c.product.end()) : adapter::ebcdicField(c.product, 7);
  std::copy_n(product.begin(), std::min<std::size_t>(product.size(), 7), r.begin() + 12);
  // Classes 1 and 16 report the model tag in place of the model.
  const std::string& model = cls == 1 || cls == 16 ? c.modelTag : c.model;
  const Bytes modelBytes =
      cls == 1 || cls == 16 ? adapter::ebcdicField(model, 7) : Bytes(model.begin(), model.end());
  std::copy_n(modelBytes.begin(), std::min<std::size_t>(modelBytes.size(), 7), r.begin() + 19);
  if (cls == 8) {
    const Bytes m = adapter::ebcdicField(c.model, 3);
    std::copy(m.begin(), m.end(), r.begin() + 28);
  }
  const Bytes area = portSettings(adapter, port);
  std::copy(area.begin(), area.end(), r.begin() + 31);
  // The knob cuts the record to 40 bytes only after it is fully built.
  if (server.knobs.shortAdapterRecord) r.resize(40);
  return r;
}

// Takes one to four comma-separated parts, each trimmed: nickname (required, up to 24 characters
// for its 25-byte field), queue (up to 64 for 65 bytes), hex flags and printer profile. "VIREO1,
// Q_VIREO, 8001, meridian-vireo10.profile" gives flags 0x8001. "SPARE2" alone leaves queue and
// profile empty and flags 0. Fields set before a failing check stay set in port.
bool parsePort(std::string_view value, CorLinkPort& port, std::string* error) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in{std::string(value)};
  while (std::getline(in, part, ',')) parts.push_back(trimmed(part));
  if (parts.empty() || parts.size() > 4 || parts[0].empty())
    return failWith(error, "a port is <nickname>, <queue>, <hex flags>, <profile>");
  if (parts[0].size() > 24) return failWith(error, "nickname " + parts[0] + " is longer than 24 characters");
  port.nickname = parts[0];
  port.queue = parts.size() > 1 ? parts[1] : "";
  if (port.queue.size() > 64) return failWith(error, "queue " + port.queue + " is longer than 64 characters");
  port.flags = 0;
  if (parts.size() > 2 && !parts[2].empty()) {
    char* end = nullptr;
    const unsigned long flags = std::strtoul(parts[2].c_str(), &end, 16);
    // end must land on the string's end, so a trailing non-hex character is refused, and so is a
    // value over 0xFFFF.
    if (*end || flags > 0xFFFF) return failWith(error, "flags " + parts[2] + " are not a 16-bit hex number");
    port.flags = static_cast<std::uint16_t>(flags);
  }
  port.printerProfile = parts.size() > 3 ? parts[3] : "";
  return true;
}

// *known turns false only when the key names no knob. The result is then false with error
// untouched, so the caller can try other keys. A known key with a bad value returns false with
// *known still true.
bool applyKnob(ServerKnobs& knobs, std::string_view key, std::string_view value, bool* known,
               std::string* error) {
  *known = true;
  long number = 0;
  std::istringstream in{std::string(value)};
  // A value counts as numeric when it starts with a non-negative integer. Each knob below applies
  // its own bounds.
  const bool numeric = static_cast<bool>(in >> number) && number >= 0;
  std::map<std::string_view, bool*> flags = {
      {"silent", &knobs.silent},
      {"ack-without-final", &knobs.ackWithoutFinal},
      {"ack-with-data", &knobs.ackWithData},
      {"oversize-frame", &knobs.oversizeFrame},
      {"block-length-7", &knobs.blockLengthSeven},
      {"short-frame", &knobs.shortFrame},
      {"adapter-error", &knobs.adapterError},
      {"refuse-stop-start", &knobs.refuseStopStart},
      {"never-back", &knobs.neverBack},
      {"bare-address-reset", &knobs.bareAddressReset},
      {"transact-without-nul", &knobs.transactWithoutNul},
      {"partial-record", &knobs.partialRecord},
      {"unterminated-texts", &knobs.unterminatedTexts},
      {"short-adapter-record", &knobs.shortAdapterRecord},
      {"short-advanced-record", &knobs.shortAdvancedRecord},
      {"short-password-record", &knobs.shortPasswordRecord},
  };
  if (auto it = flags.find(key); it != flags.end()) {
    // On/off knobs take exactly 0 or 1, so "silent = 7" fails with "silent is 0 or 1".
    if (!numeric || number > 1) return failWith(error, std::string(key) + " is 0 or 1");
    *it->second = number == 1;
    return true;
  }
  if (key == "reply-frame") {
    if (!numeric || number < 10 || number > 512) return failWith(error, "reply-frame is 10 to 512 bytes");
    knobs.replyFrame = static_cast<std::size_t>(number);
    return true;
  }
  if (key == "unanswered-queries") {
    if (!numeric) return failWith(error, "unanswered-queries is a count of queries");
    knobs.unansweredQueries = static_cast<int>(number);
    return true;
  }
  if (key == "drop-after") {
    if (!numeric) return failWith(error, "drop-after is a count of frames");
    // Zero clears the limit, and any positive count sets it.
    knobs.dropAfterFrames = number ? std::optional<int>(static_cast<int>(number)) : std::nullopt;
    return true;
  }
  *known = false;
  return false;
}

}  // namespace wf::sim::corlink
