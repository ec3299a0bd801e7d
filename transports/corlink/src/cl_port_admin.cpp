// Adapter administration: changes to a port's adapter go as command packets
// on its server's administration pipe, with printing to the adapter's queues
// stopped around them. A caller's record shorter than the item's answers 1
// and sends nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "corlink_transport.h"
#include "platform/ascii_case.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"

namespace wf::corlink {
namespace {

// Builds adapter administration commands and sends them on a server's administration pipe.
// administer chooses the operation from the item number and checks the caller's record length. It
// holds the server's administration mutex, plus flashLock_ for items 132 to 134. Each operation
// builds a body with adapterBody and appendField, frames it with npuPacket, and sends it through
// sendNpuCommand, which reads the answer as a status via npuExchange. Flashing is an ordered
// series: startFlash sets flash_, writeFlash sends blocks only for that port, and stopFlash clears
// flash_, restarts printing and waits for the adapter.
constexpr std::uint8_t kNpuMark = 0xCC;
constexpr std::uint8_t kAnswerFailed = 0xFF;
constexpr std::uint8_t kAnswerAccepted = 0xAA;
// Status used by sendNpuCommand and switchPrinting when no answer came back at all.
constexpr std::uint16_t kNpuNoAnswer = 3;

enum : std::uint8_t {
  kNpuStatusQuery = 0x22,
  kNpuUniversalAddress = 0x30,
  kNpuLocalAddress = 0x31,
  kNpuPortParameters = 0x51,
  kNpuNickname = 0x61,
  kNpuStopPrinting = 0x80,
  kNpuStartPrinting = 0x81,
  kNpuFlashEnd = 0x90,
  kNpuFlashBegin = 0x91,
  kNpuFlashBlock = 0x92,
  kNpuAdvanced = 0xC0,
  kNpuPassword = 0xC1,
  kNpuProtocols = 0xC2,
  kNpuReset = 0xEF,
};

// Smallest caller record lengths accepted for items 129, 130, 131 and 132; each must cover the
// highest offset its method reads, e.g. portParameters reads record[68..69], so 70.
constexpr std::uint32_t kAdapterRecordBytes = 70;
constexpr std::uint32_t kAdvancedRecordBytes = 144;
constexpr std::uint32_t kPasswordBytes = 8;
constexpr std::uint32_t kFlashBeginBytes = 6;
// One byte wider than the name limit, because appendField keeps at most width - 1 text bytes; a
// name of full limit length still gets its terminating zero inside the field.
constexpr std::size_t kNicknameField = kNicknameLimit + 1;
constexpr std::size_t kQueueField = kQueueNameLimit + 1;
constexpr std::size_t kAdvancedText = 64;
// Size of the zero-filled buffer handed to NETEVENT_RENAMED callbacks; a longer name is cut to 79
// bytes so the last byte stays zero.
constexpr std::size_t kRenamedEventText = 80;
// The adapter's restart: so many status queries, each after this wait (system ms).
constexpr int kAdapterQueries = 60;
// At most 60 × 5,000 = 300,000 ms, five minutes, before waitForAdapter gives up.
constexpr std::uint32_t kAdapterQueryWait = 5'000;

// Frame: two length bytes, the mark, the command, then the body. A 7-byte adapterBody gives an
// 11-byte packet. The length is cast to 16 bits, which is why writeFlash keeps 4 + body within
// 0xFFFF.
Bytes npuPacket(std::uint8_t command, const Bytes& body) {
  Bytes p = {0, 0, kNpuMark, command};
  // GCC 12 takes the four-byte start for the vector's whole size once this
  // is inlined and warns that the insert copies past it; it does not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
  p.insert(p.end(), body.begin(), body.end());
#pragma GCC diagnostic pop
  // Written after the insert, so the length counts the four header bytes as well as the body.
  storeBe16(p.data(), static_cast<std::uint16_t>(p.size()));
  return p;
}

// The addressed adapter (node, PortNumber) and what follows it.
Bytes adapterBody(const PortContext& port, std::initializer_list<std::uint8_t> more = {}) {
  // Six node bytes, then the port number: seven bytes before anything in `more`.
  Bytes b(port.record.node, port.record.node + 6);
  b.push_back(port.record.portNumber);
  b.insert(b.end(), more.begin(), more.end());
  return b;
}

// `width` bytes of text, NUL-padded, ending inside the field.
void appendField(Bytes& out, const char* text, std::size_t limit, std::size_t width) {
  // Capping at width - 1 leaves at least one zero byte. The field is always exactly `width` bytes:
  // with limit and width both 64, at most 63 text bytes are kept and the rest is zeros.
  const std::size_t n = strnlen(text, std::min(limit, width - 1));
  out.insert(out.end(), text, text + n);
  out.insert(out.end(), width - n, 0);
}

// "0x%04X" of a 16-bit value is at most six characters plus the NUL, so 8 bytes is enough; status
// 3 gives "0x0003".
std::string statusText(std::uint16_t status) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", status);
  return text;
}

// True for a node of six zero bytes. setAddressAndParameters reads this as "no address given" and
// resets to the universal address.
bool allZero(const std::uint8_t* node) {
  return std::all_of(node, node + 6, [](std::uint8_t b) { return b == 0; });
}

// The port parameters packet from the adapter record (serial with a PortHi, else parallel).
Bytes portParameters(const PortContext& port, const std::uint8_t* record) {
  // record[4] of 1 gives mode 0 and 2 gives 1; any other value, including 0, gives 2.
  const std::uint8_t mode = record[4] == 1 ? 0 : record[4] == 2 ? 1 : 2;
  // Only the low four bits of portLo are sent; the upper bits of that byte mark serial (0x40) or
  // parallel (0x80).
  const auto low = static_cast<std::uint8_t>(port.record.portLo & 0x0F);
  // The record keeps its numbers little-endian; the packet carries them big-endian.
  Bytes body;
  ByteWriter fields;
  // The serial branch reads record bytes 50 to 63; the parallel branch reads 65, 68 and 69.
  if (port.record.portHi) {
    body = adapterBody(port, {0x0B, static_cast<std::uint8_t>(low | 0x40)});
    fields.be16(loadLe16(record + 50));
    for (const int at : {53, 55, 57, 59}) fields.u8(record[at]);
    fields.be16(loadLe16(record + 62));
  } else {
    body = adapterBody(port, {0x06, static_cast<std::uint8_t>(low | 0x80), record[65]});
    fields.be16(loadLe16(record + 68));
  }
  fields.u8(mode);
  body.insert(body.end(), fields.str().begin(), fields.str().end());
  return npuPacket(kNpuPortParameters, body);
}

}  // namespace

// Returns false when the port has no server or the exchange fails; callers treat both as "no
// answer".
bool CorLinkTransport::npuExchange(const PortContext& port, const Bytes& packet, Bytes* answer) {
  const auto server = serverOf(port);
  if (!server) return false;
  // A pipe closed after a failed answer: a restarting adapter's server may answer again.
  if (servers_.needsAdminPipe(*server)) servers_.openAdminPipe(*server);
  return servers_.adminExchange(*server, packet, answer);
}

// Status 0 means an answer whose third byte is not kAnswerFailed. For example, an answer with 0xFF
// there and 0x12 at byte 4 gives status 0x0012 and logs "rc = 0x0012". Whatever the exchange left
// in `got` (which starts empty) is moved to `answer` even on failure.
std::uint16_t CorLinkTransport::sendNpuCommand(const PortContext& port, const Bytes& packet, Bytes* answer) {
  Bytes got;
  std::uint16_t status = kNpuNoAnswer;
  if (npuExchange(port, packet, &got)) {
    status = 0;
    // An error answer is a failure even where its code is missing or 0.
    if (got[2] == kAnswerFailed) status = got.size() > 4 && got[4] ? got[4] : kAnswerFailed;
  }
  if (status)
    log_.write(kLogAdmin,
               {portAddress(port.block()), " SendNPUCommand() error (rc = ", statusText(status), ")\r\n"});
  if (answer) *answer = std::move(got);
  return status;
}

// Stops or starts printing on one queue (onePort) or on every known port that shares this port's
// node. Ports without a queue name are skipped, so no queues means true with nothing sent. The
// first refused queue ends the loop, leaving later queues unchanged, and returns false. Only
// startFlash acts on the result.
bool CorLinkTransport::switchPrinting(const PortContext& port, bool start, bool onePort) {
  // Contexts are copied out of ports_ so the exchanges run after the walk has finished.
  std::vector<PortContext> queues;
  if (onePort) {
    if (!port.record.queueName.empty()) queues.push_back(port);
  } else {
    ports_.each([&](PortContext& p) {
      if (std::memcmp(p.record.node, port.record.node, 6) == 0 && !p.record.queueName.empty())
        queues.push_back(p);
    });
  }
  for (const PortContext& q : queues) {
    Bytes body;
    appendField(body, q.record.queueName.c_str(), kQueueNameLimit, kQueueField);
    Bytes answer;
    const bool answered =
        npuExchange(q, npuPacket(start ? kNpuStartPrinting : kNpuStopPrinting, body), &answer);
    if (answered && answer[2] == kAnswerAccepted) continue;
    // Logged rc: 3 when nothing came back; otherwise the big-endian bytes 4–5 of the answer, or 0
    // when it is shorter than 6 bytes.
    const std::uint16_t rc = !answered ? kNpuNoAnswer : answer.size() >= 6 ? loadBe16(answer.data() + 4) : 0;
    log_.write(kLogAdmin, {portAddress(q.block()), " Unable to ", start ? " start " : " stop ",
                           "printing (rc = ", statusText(rc), ")\r\n"});
    return false;
  }
  return true;
}

// The query is sent only after each wait, so even an adapter that is already back takes at least 5
// s. A false result means either the stop token fired or 60 queries passed without a reply longer
// than the header.
bool CorLinkTransport::waitForAdapter(const PortContext& port) {
  const Bytes query = npuPacket(kNpuStatusQuery, adapterBody(port));
  for (int i = 0; i < kAdapterQueries; ++i) {
    if (!sleepFor(kAdapterQueryWait, stopping_.get_token())) return false;  // shutting down
    Bytes answer;
    // No answer at all counts as not back yet.
    if (npuExchange(port, query, &answer) && answer.size() != kAdminHeaderSize) return true;
  }
  log_.write(kLogAdmin, {portAddress(port.block()), " Adapter did not come back\r\n"});
  return false;
}

std::int32_t CorLinkTransport::administer(const PortContext& port, std::uint16_t item,
                                          const std::uint8_t* record, std::uint32_t length) {
  // One administration at a time per server; other servers' calls go on.
  const auto server = serverOf(port);
  // A port without a server gets an empty lock, so those calls are not serialised here.
  std::unique_lock one = server ? std::unique_lock(server->administration) : std::unique_lock<std::mutex>();
  std::unique_lock flash(flashLock_, std::defer_lock);
  // Flash items also take the transport-wide flashLock_, so two servers cannot run flash steps at
  // the same time.
  if (item >= 132 && item <= 134) flash.lock();
  switch (item) {
    case 1: {
      if (!record) return NET_FAIL;
      const auto* text = reinterpret_cast<const char*>(record);
      // Example: length 10 and text "PRINTER" with its NUL gives n = 7, which is accepted. Ten
      // bytes with no NUL give n = 10, which is refused.
      const std::size_t within = std::min<std::size_t>(length, kNicknameField);
      const std::size_t n = strnlen(text, within);
      if (n == within) return NET_FAIL;  // the name must end inside 25 bytes and the caller's length
      return setNickname(port, std::string(text, n));
    }
    case 129:
      return record && length >= kAdapterRecordBytes ? setAddressAndParameters(port, record) : NET_FAIL;
    case 130:
      return record && length >= kAdvancedRecordBytes ? setAdvanced(port, record) : NET_FAIL;
    case 131:
      return record && length >= kPasswordBytes ? setPassword(port, record) : NET_FAIL;
    case 132:
      return record && length >= kFlashBeginBytes ? startFlash(port, record) : NET_FAIL;
    case 133:
      // No minimum length here; writeFlash checks the count prefix against length itself.
      return record ? writeFlash(port, record, length) : NET_FAIL;
    case 134:
      return stopFlash(port);
    // Any item number not listed above resets the adapter.
    default:  // 136
      return resetAdapter(port);
  }
}

// Bit 0x80 of record[0] asks for an address change and bit 0x40 for port parameters. A value of
// 0xC0 does both, address first. A failed address change returns NET_FAIL before the parameters
// are tried. Adapter classes 1 and 16 never get parameters, and that case still returns NET_OKAY.
std::int32_t CorLinkTransport::setAddressAndParameters(const PortContext& port, const std::uint8_t* record) {
  PortContext current = port;
  if (record[0] & 0x80) {
    const std::uint8_t* wanted = record + 6;
    const std::uint8_t* universal = record + 12;
    // Record bytes 6–11 hold the wanted address and bytes 12–17 the universal one. An all-zero or
    // identical wanted address means a reset to universal.
    const bool toUniversal = allZero(wanted) || std::memcmp(wanted, universal, 6) == 0;
    const std::string at = portAddress(port.block());
    log_.write(kLogAdmin, {at,
                           toUniversal ? " Attempting to reset adapter's address to UAA"
                                       : " Attempting to set adapter's LAA",
                           "\r\n"});
    // The address belongs to the whole adapter, so printing stops on every queue of its node. Port
    // parameters below stop only this port's queue.
    switchPrinting(port, false, false);
    Bytes body = adapterBody(port);
    body.insert(body.end(), toUniversal ? universal : wanted, (toUniversal ? universal : wanted) + 6);
    Bytes answer;
    const std::uint16_t status =
        sendNpuCommand(port, npuPacket(toUniversal ? kNpuUniversalAddress : kNpuLocalAddress, body), &answer);
    switchPrinting(port, true, false);
    if (status) return NET_FAIL;
    std::uint8_t node[6];
    if (toUniversal) {
      // A reset answer must carry the new address right after the header; the node is taken from
      // the answer, not from the record.
      if (answer.size() < kAdminHeaderSize + 6) {
        log_.write(kLogAdmin, {at, " Adapter address reset without the address\r\n"});
        return NET_FAIL;
      }
      std::memcpy(node, answer.data() + kAdminHeaderSize, 6);
    } else {
      std::memcpy(node, wanted, 6);
    }
    log_.write(kLogAdmin, {at, toUniversal ? " Adapter address reset to " : " Adapter's LAA set to ",
                           nodeText(node), "\r\n"});
    // Every port on the old node takes the new one, so current is read again so the parameters
    // packet addresses the new node. If the port is gone, the old context is used.
    moveAdapter(port.record.node, node);
    current = ports_.get(port.id).value_or(port);
  }
  const auto cls = current.record.adapterClass;
  if (!(record[0] & 0x40) || cls == 1 || cls == 16) return NET_OKAY;
  const std::string at = portAddress(current.block());
  log_.write(kLogAdmin, {at, " Attempting to set port parameters\r\n"});
  switchPrinting(current, false, true);
  const std::uint16_t status = sendNpuCommand(current, portParameters(current, record));
  switchPrinting(current, true, true);
  if (status) return NET_FAIL;
  log_.write(kLogAdmin, {at, " Port parameters successfully set\r\n"});
  return NET_OKAY;
}

// Record layout: byte 1 selects protocol bits, byte 2 gives their wanted state, byte 3 is the last
// body byte, and bytes 16–79 and 80–143 hold two texts. The protocol commands are sent only after
// the advanced command succeeds. Printing restarts whatever the result.
std::int32_t CorLinkTransport::setAdvanced(const PortContext& port, const std::uint8_t* record) {
  const std::string at = portAddress(port.block());
  log_.write(kLogAdmin, {at, " Attempting to set advanced settings\r\n"});
  switchPrinting(port, false, false);
  Bytes body = adapterBody(port);
  body.insert(body.end(), record + 4, record + 16);  // address, mask, gateway
  appendField(body, reinterpret_cast<const char*>(record + 16), kAdvancedText, kAdvancedText);
  appendField(body, reinterpret_cast<const char*>(record + 80), kAdvancedText, kAdvancedText);
  body.push_back(record[3]);
  bool ok = sendNpuCommand(port, npuPacket(kNpuAdvanced, body)) == 0;
  if (ok) {
    log_.write(kLogAdmin, {at, " Advanced settings successfully set\r\n"});
    std::uint8_t enable = 0, disable = 0;
    // Example: record[1] = 0x06 and record[2] = 0x04 give enable 0x04 and disable 0x02, so two
    // protocol commands go out, enable first. Bits other than 0x02, 0x04 and 0x08 are ignored.
    for (const std::uint8_t bit : {0x02, 0x04, 0x08})
      if (record[1] & bit) (record[2] & bit ? enable : disable) |= bit;
    for (const auto& [mask, on] : {std::pair{enable, true}, std::pair{disable, false}}) {
      if (!mask) continue;
      log_.write(
          kLogAdmin,
          {at, on ? " Attempting to enable protocol(s)" : " Attempting to disable protocol(s)", "\r\n"});
      // A failed enable is not hidden by a disable that succeeds after it.
      if (sendNpuCommand(port,
                         npuPacket(kNpuProtocols,
                                   adapterBody(port, {on ? std::uint8_t{1} : std::uint8_t{0}, mask}))) != 0) {
        ok = false;
        continue;
      }
      log_.write(
          kLogAdmin,
          {at, on ? " Protocol(s) enabled successfully" : " Protocol(s) disabled successfully", "\r\n"});
    }
  }
  switchPrinting(port, true, false);
  return ok ? NET_OKAY : NET_FAIL;
}

std::int32_t CorLinkTransport::setPassword(const PortContext& port, const std::uint8_t* record) {
  const std::string at = portAddress(port.block());
  log_.write(kLogAdmin, {at, " Attempting to set password\r\n"});
  switchPrinting(port, false, false);
  Bytes body = adapterBody(port);
  // The eight password bytes go out raw; nothing requires a terminator.
  body.insert(body.end(), record, record + kPasswordBytes);
  const std::uint16_t status = sendNpuCommand(port, npuPacket(kNpuPassword, body));
  switchPrinting(port, true, false);
  if (status) return NET_FAIL;
  log_.write(kLogAdmin, {at, " Password successfully set\r\n"});
  return NET_OKAY;
}

std::int32_t CorLinkTransport::setNickname(const PortContext& port, const std::string& name) {
  bool taken = false;
  // The name counts as taken only when it is held, ignoring ASCII case, by a port on a different
  // node. Renaming an adapter to its current name therefore passes.
  ports_.each([&](PortContext& p) {
    taken = taken || (std::memcmp(p.record.node, port.record.node, 6) != 0 &&
                      equalsIgnoringAsciiCase(p.record.portName, name));
  });
  if (taken) return NET_NAME_IN_USE;
  const std::string at = portAddress(port.block());
  log_.write(kLogAdmin, {at, " Attempting to adapter's nickname to ", name, "\r\n"});
  switchPrinting(port, false, false);
  Bytes body = adapterBody(port);
  appendField(body, name.c_str(), kNicknameLimit, kNicknameField);
  const std::uint16_t status = sendNpuCommand(port, npuPacket(kNpuNickname, body));
  switchPrinting(port, true, false);
  if (status) return NET_FAIL;
  log_.write(kLogAdmin, {at, " Adapter's nickname successfully set\r\n"});
  std::vector<std::uint16_t> renamed;
  // Every port of the adapter takes the name; events are raised after the walk so callbacks run
  // outside ports_.each.
  ports_.each([&](PortContext& p) {
    if (std::memcmp(p.record.node, port.record.node, 6) != 0) return;
    p.record.portName = name;
    renamed.push_back(p.id);
  });
  for (const auto id : renamed) {
    char text[kRenamedEventText] = {};
    std::memcpy(text, name.data(), std::min(name.size(), kRenamedEventText - 1));
    raise(id, NETEVENT_RENAMED, text);
  }
  return NET_OKAY;
}

// Unlike the other operations, a failure to stop printing aborts before anything is sent. Printing
// is restarted only by stopFlash.
std::int32_t CorLinkTransport::startFlash(const PortContext& port, const std::uint8_t* record) {
  if (!switchPrinting(port, false, false)) return NET_FAIL;
  const std::uint16_t status = sendNpuCommand(port, npuPacket(kNpuFlashBegin, adapterBody(port)));
  if (status) {
    log_.write(kLogAdmin,
               {portAddress(port.block()), " StartFlash() failed (rc = ", statusText(status), ")\r\n"});
    return NET_FAIL;
  }
  Flash f;
  f.port = port.id;
  // Bytes kept from the begin record to go ahead of the first block; administer requires the
  // record to be at least kFlashBeginBytes long.
  std::memcpy(f.kept, record, sizeof f.kept);
  // Set only once the begin command is accepted; it replaces any earlier session.
  flash_ = f;
  return NET_OKAY;
}

std::int32_t CorLinkTransport::writeFlash(const PortContext& port, const std::uint8_t* record,
                                          std::uint32_t length) {
  if (length < 2 || !flash_ || flash_->port != port.id) return NET_FAIL;
  std::uint16_t n = 0;
  // The record starts with a two-byte count in host byte order, followed by that many data bytes.
  // Example: n = 1000 needs length ≥ 1002.
  std::memcpy(&n, record, 2);
  const std::size_t head = flash_->firstBlock ? sizeof flash_->kept : 0;
  // Keeps npuPacket's 16-bit length from wrapping, counting the four header bytes and any kept
  // bytes.
  if (std::size_t{n} + 2 > length || 4 + head + n > 0xFFFF) return NET_FAIL;
  Bytes body;
  if (head) body.assign(flash_->kept, flash_->kept + head);
  body.insert(body.end(), record + 2, record + 2 + n);
  // Cleared before the send, so the kept bytes go out once whether or not that block is accepted.
  flash_->firstBlock = false;
  const std::uint16_t status = sendNpuCommand(port, npuPacket(kNpuFlashBlock, body));
  if (status) {
    log_.write(kLogAdmin,
               {portAddress(port.block()), " WriteFlash() failed (rc = ", statusText(status), ")\r\n"});
    return NET_FAIL;
  }
  return NET_OKAY;
}

std::int32_t CorLinkTransport::stopFlash(const PortContext& port) {
  // Cleared first, so later writeFlash calls fail even if the end command is refused.
  flash_.reset();
  const std::uint16_t status = sendNpuCommand(port, npuPacket(kNpuFlashEnd, {0x3C}));
  if (status)
    log_.write(kLogAdmin,
               {portAddress(port.block()), " StopFlash() failed (rc = ", statusText(status), ")\r\n"});
  switchPrinting(port, true, false);
  // The adapter is waited for only when the end command was accepted; printing is restarted either
  // way.
  return status == 0 && waitForAdapter(port) ? NET_OKAY : NET_FAIL;
}

std::int32_t CorLinkTransport::resetAdapter(const PortContext& port) {
  const std::uint16_t status = sendNpuCommand(port, npuPacket(kNpuReset, adapterBody(port)));
  if (status) {
    log_.write(kLogAdmin,
               {portAddress(port.block()), " ResetAdapter() failed (rc = ", statusText(status), ")\r\n"});
    return NET_FAIL;
  }
  // A reset leaves printing untouched and succeeds only once the adapter answers status queries
  // again.
  return waitForAdapter(port) ? NET_OKAY : NET_FAIL;
}

}  // namespace wf::corlink
