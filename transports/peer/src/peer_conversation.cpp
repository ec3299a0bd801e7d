// The worker's conversations with the peers' printer-sharing program.
#include <algorithm>
#include <cstring>

#include "peer_items.h"
#include "peer_transport.h"
#include "platform/ascii_case.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/net_connections.h"
#include "platform/registry.h"

namespace wf::peer {
namespace {

// DDE topic of every peer conversation, paired in connect and reconnect with the service
// "<pc>\NDDE$".
constexpr const char* kPeerTopicName = "CORPPS$";
// Transaction time-outs (system ms).
constexpr DWORD kHelloWait = 5'500;
constexpr DWORD kHelloAgainWait = 8'500;
constexpr DWORD kEnumWait = 17'500;
constexpr DWORD kListWait = 3'500;
constexpr DWORD kUpdateWait = 1'500;
constexpr DWORD kAdviseWait = 2'500;
constexpr DWORD kCaptureWait = 3'500;
constexpr DWORD kReleaseWait = 1'500;
constexpr DWORD kUnadviseWait = 1'500;
constexpr DWORD kWritePokeWait = 8'500;
constexpr DWORD kWriteReplyWait = 3'500;
// WriteData pokes are tried at most this many times, with kWriteTryGap passed to sleepFor between
// tries.
constexpr int kWriteTries = 5;
constexpr std::uint32_t kWriteTryGap = 10;

// The hello poke carries this many zero bytes.
constexpr std::size_t kHelloBytes = 10;
// A ListPrinters answer shorter than this is refused, so the fixed offsets below always fall
// inside the record.
constexpr std::size_t kRecordBytes = 100;
constexpr std::size_t kRecordShare = 6;
constexpr std::size_t kRecordShareEnd = 86;  // the share text ends here at the latest
// Offset of the peer's little-endian 16-bit printer id.
constexpr std::size_t kRecordId = 86;
// Offset of the little-endian 16-bit flags copied into NETPORTINFO.
constexpr std::size_t kRecordFlags = 88;
// Byte size of each WNetEnumResourceA buffer.
constexpr std::size_t kWalkBuffer = 16384;
constexpr std::size_t kPortNameMax = 80;
// Buffer for one LPT redirection's remote name.
constexpr std::size_t kRedirectionBytes = 27;

// The share text of a printer record: up to its terminator, at most to byte 85.
std::string shareText(const std::vector<std::uint8_t>& record) {
  const char* text = reinterpret_cast<const char*>(record.data() + kRecordShare);
  // strnlen stops at 80 bytes, so a record with no terminator in its share field still yields at
  // most bytes 6 to 85.
  return std::string(text, strnlen(text, kRecordShareEnd - kRecordShare));
}

}  // namespace

// Runs one synchronous DDE client transaction on an item and returns 0 on success or a DDE error
// code; callers treat any nonzero value as failure. Only XTYP_REQUEST copies the answer out.
UINT PeerTransport::transact(HCONV conv, const char* item, UINT type, DWORD timeout,
                             const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>* answer) {
  HSZ hsz = DdeCreateStringHandleA(instance_, item, CP_WINANSI);
  HDDEDATA result =
      DdeClientTransaction(data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()), conv, hsz,
                           CF_TEXT, type, timeout, nullptr);
  UINT error = DdeGetLastError(instance_);
  // A failed transaction that records no error is reported as DMLERR_NO_CONV_ESTABLISHED, so the
  // caller still sees a nonzero code.
  if (!result && error == DMLERR_NO_ERROR) error = DMLERR_NO_CONV_ESTABLISHED;  // a stale conversation
  // Only a request's result is read and freed here; other transaction types just test the result
  // for success.
  if (result && type == XTYP_REQUEST) {
    if (answer) {
      // A first DdeGetData with a null buffer gives the size; the second call copies into the
      // resized vector.
      answer->resize(DdeGetData(result, nullptr, 0, 0));
      DdeGetData(result, answer->data(), static_cast<DWORD>(answer->size()), 0);
    }
    DdeFreeDataHandle(result);
  }
  DdeFreeStringHandle(instance_, hsz);
  return result ? DMLERR_NO_ERROR : error;
}

void PeerTransport::refreshRedirections() {
  // Slot n-1 holds the remote name of LPTn, and a port with no connection keeps an empty string.
  redirections_.assign(9, "");
  netconn::NetConnections& net = netconn::netConnections();  // takes up the world once
  for (int n = 1; n <= 9; ++n) {
    char remote[kRedirectionBytes] = {};
    std::uint32_t length = sizeof remote;
    // strnlen keeps a 27-byte name with no terminator inside the buffer.
    if (net.getConnection("LPT" + std::to_string(n), remote, length) == netconn::kNoError)
      redirections_[n - 1].assign(remote, strnlen(remote, sizeof remote));
  }
}

// Linear search by conversation handle; returns null for a conversation with no host. No lock is
// taken.
PeerHost* PeerTransport::hostOf(HCONV conv) {
  for (auto& h : hosts_) {
    if (h->conv == conv) return h.get();
  }
  return nullptr;
}

// Searches the ports of every host for portId; both pointers are null when no port has it.
std::pair<PeerHost*, PeerPort*> PeerTransport::findPort(std::uint16_t portId) {
  for (auto& h : hosts_) {
    for (auto& p : h->ports) {
      if (p.portId == portId) return {h.get(), &p};
    }
  }
  return {nullptr, nullptr};
}

// Returns 1 once a callback stops the enumeration, else 0. Hosts are walked in this order: the own
// workgroup if the setting asks for it, the listed workgroups, then the listed computers.
std::uint32_t PeerTransport::enumerateAll(NETENUMPROC proc) {
  refreshRedirections();
  ensurePeerKeys();
  if (readDoDefaultWorkgroup() && walkWorkgroup(ownWorkgroup_, proc) == 1) return 1;
  // A missing list key ends the walk early.
  const auto workgroups = readPeerNames(PeerList::Workgroups);
  // With no Workgroups list the listed computers are skipped as well.
  if (!workgroups) return 0;
  for (const std::string& workgroup : *workgroups) {
    if (walkWorkgroup(workgroup, proc) == 1) return 1;
  }
  const auto computers = readPeerNames(PeerList::Computers);
  if (!computers) return 0;
  for (const std::string& computer : *computers) {
    // Listed computers are stored bare, so the UNC prefix is added before connecting.
    const std::string pc = "\\\\" + computer;
    trace_.line(1, "Called Extra PC %s\n", pc.c_str());
    if (connect({pc, proc, 0, ""}) == 1) return 1;
  }
  return 0;
}

std::uint32_t PeerTransport::walkWorkgroup(const std::string& workgroup, NETENUMPROC proc) {
  NETRESOURCEA container{};
  container.dwScope = RESOURCE_GLOBALNET;
  container.dwType = 3;
  container.dwDisplayType = RESOURCEDISPLAYTYPE_DOMAIN;
  container.dwUsage = RESOURCEUSAGE_CONTAINER;
  std::string name = workgroup;
  container.lpRemoteName = name.data();
  HANDLE walk = nullptr;
  // A workgroup that cannot be opened is skipped: the others still count.
  if (WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &container, &walk) != NO_ERROR) {
    trace_.line(0, "EnumWorkGroup: cannot open workgroup %s", workgroup.c_str());
    return 0;
  }
  bool stopped = false;
  // The loop runs until WNetEnumResourceA reports anything other than NO_ERROR, including the end
  // of the list, or a callback stops it.
  for (DWORD status = NO_ERROR; status == NO_ERROR && !stopped;) {
    // The buffer is made of 64-bit words so the NETRESOURCEA entries cast from it are suitably
    // aligned.
    std::vector<std::uint64_t> buffer(kWalkBuffer / sizeof(std::uint64_t));
    // A count of 0xFFFFFFFF asks for as many entries as fit in the buffer.
    DWORD count = 0xFFFFFFFF;
    DWORD size = kWalkBuffer;
    status = WNetEnumResourceA(walk, &count, buffer.data(), &size);
    if (status != NO_ERROR) break;
    const auto* entries = reinterpret_cast<const NETRESOURCEA*>(buffer.data());
    for (DWORD i = 0; i < count && !stopped; ++i) {
      const NETRESOURCEA& e = entries[i];
      if (e.dwDisplayType != RESOURCEDISPLAYTYPE_SERVER || !e.lpRemoteName) continue;
      const std::string remote = e.lpRemoteName;
      const std::string bare = remote.starts_with("\\\\") ? remote.substr(2) : remote;
      // This computer is skipped, compared without the leading backslashes and without regard to
      // case.
      if (equalsIgnoringAsciiCase(bare, ownComputer_)) continue;
      trace_.line(1, "EnumWorkGroup: Calling with PC %s\n", remote.c_str());
      stopped = connect({remote, proc, 0, workgroup}) == 1;
    }
  }
  const bool closed = WNetCloseEnum(walk) == NO_ERROR;
  if (!closed || stopped) {
    trace_.line(1, " Exit EnumWorkGroup() FAIL");
    return 1;
  }
  trace_.line(1, " Exit EnumWorkGroup() OK");
  return 0;
}

// Returns 1 only when a report callback stops the enumeration. A known PC name goes to reconnect;
// a PC that cannot be reached or refuses the hello gives 0, so the enumeration moves on.
std::uint32_t PeerTransport::connect(const ConnectRequest& request) {
  for (auto& h : hosts_) {
    if (h->pcName == request.pcName) return reconnect(*h, request);
  }
  HSZ service = DdeCreateStringHandleA(instance_, (request.pcName + "\\NDDE$").c_str(), CP_WINANSI);
  HSZ topic = DdeCreateStringHandleA(instance_, kPeerTopicName, CP_WINANSI);
  HCONV conv = DdeConnect(instance_, service, topic, nullptr);
  DdeFreeStringHandle(instance_, service);
  DdeFreeStringHandle(instance_, topic);
  if (!conv) return 0;
  if (UINT e = transact(conv, "CorHi", XTYP_POKE, kHelloWait, std::vector<std::uint8_t>(kHelloBytes))) {
    trace_.line(0, "CorHi Poke failed, ret = %x\n", e);
    DdeDisconnect(conv);
    return 0;
  }
  // The host is added to hosts_ only after the hello succeeds, and the lock is held only for the
  // push.
  auto owned = std::make_unique<PeerHost>();
  owned->pcName = request.pcName;
  owned->workgroup = request.workgroup;
  owned->conv = conv;
  PeerHost& host = *owned;
  {
    std::lock_guard lock(hostsMutex_);
    hosts_.push_back(std::move(owned));
  }
  std::vector<std::uint8_t> answer;
  if (UINT e = transact(conv, "EnumPrinters", XTYP_REQUEST, kEnumWait, {}, &answer); e || answer.size() < 4) {
    trace_.line(0, "Req Enum failed, ret = %x\n", e);
    DdeDisconnect(conv);
    return 0;
  }
  // The printer count is read as signed, so a negative count lists nothing.
  const std::int32_t told = static_cast<std::int32_t>(loadLe32(answer.data()));
  const std::uint32_t count = told < 0 ? 0 : static_cast<std::uint32_t>(told);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::vector<std::uint8_t> record;
    // A failed listing ends this host with 0; ports that were already added stay.
    if (!listPrinter(host, i, record)) return 0;
    // Past kMaxPortsPerHost a printer is still listed on the peer but is given no port and is not
    // reported.
    if (host.ports.size() >= kMaxPortsPerHost) {
      trace_.line(0, "Printer %u of %s not kept: a peer holds %zu", i, host.pcName.c_str(), kMaxPortsPerHost);
      continue;
    }
    PeerPort port;
    // A new port gets a fresh id from nextPortId_, used as both its local and its exported id.
    port.localId = port.portId = nextPortId_++;
    port.peerId = loadLe16(&record[kRecordId]);
    {
      std::lock_guard lock(hostsMutex_);
      host.ports.push_back(port);
      // Clearing advising makes the next capture on this host send ADVSTART again.
      host.advising = false;
    }
    if (!report(host, port, record, request)) {
      trace_.line(0, "Enumeration returning false");
      return 1;
    }
  }
  return 0;
}

// Pokes and requests "ListPrinters" of one index; the record, 100 bytes.
bool PeerTransport::listPrinter(PeerHost& host, std::uint32_t index, std::vector<std::uint8_t>& record) {
  // The poke is 8 bytes: the index as LE32 at 0, nextPortId_ as LE16 at 4, and zeros in bytes 6
  // and 7.
  std::vector<std::uint8_t> which(8);
  storeLe32(&which[0], index);
  storeLe16(&which[4], nextPortId_);
  if (UINT e = transact(host.conv, "ListPrinters", XTYP_POKE, kListWait, which)) {
    trace_.line(0, "ListP Poke failed, ret = %x\n", e);
    return false;
  }
  UINT e = transact(host.conv, "ListPrinters", XTYP_REQUEST, kListWait, {}, &record);
  if (e || record.size() < kRecordBytes) {
    trace_.line(0, "List Req failed, ret = %x\n", e);
    return false;
  }
  return true;
}

bool PeerTransport::report(const PeerHost& host, const PeerPort& port,
                           const std::vector<std::uint8_t>& record, const ConnectRequest& request) {
  // Returns true to keep the enumeration going. A nonzero filter reports only the printer whose
  // peer id matches it.
  if (request.filter != 0 && request.filter != port.peerId) return true;
  if (!request.enumProc) return true;
  const std::string shares = shareText(record);
  NETPORTINFO info{};
  // Builds the name "<pc>\<shares>", cut to 80 characters, and copies at most one byte less than
  // the field so the zeroed info keeps a terminator.
  std::string name = host.pcName + "\\" + shares;
  name.resize(std::min(name.size(), kPortNameMax));
  std::memcpy(info.portName, name.data(), std::min(name.size(), sizeof info.portName - 1));
  info.flags = loadLe16(&record[kRecordFlags]);
  info.portId = port.portId;
  info.connections = kPeerNetworkBit;
  for (std::size_t n = 0; n < redirections_.size(); ++n) {
    if (redirections_[n].empty()) continue;
    // Each comma-separated share is checked against every LPT redirection. For example, with
    // shares "A,B" and LPT2 redirected to "<pc>\B", the pieces are "A" then "B", and the match
    // sets bit 16+1=17.
    for (std::size_t start = 0; start <= shares.size();) {
      const std::size_t comma = std::min(shares.find(',', start), shares.size());
      if (equalsIgnoringAsciiCase(redirections_[n], host.pcName + "\\" + shares.substr(start, comma - start)))
        info.connections |= 1u << (16 + n);
      start = comma + 1;
    }
  }
  // A zero from the callback stops the enumeration.
  return request.enumProc(&info) != 0;
}

std::uint32_t PeerTransport::reconnect(PeerHost& host, const ConnectRequest& request) {
  // Clearing seen lets dropUnseen erase the ports that this pass does not list again.
  for (auto& p : host.ports) p.seen = false;
  // If the hello fails, a new conversation takes the place of the old one, even a null one, and
  // ports that were captured are captured again; the result of each capture is ignored.
  if (UINT e = transact(host.conv, "CorHi", XTYP_POKE, kHelloAgainWait)) {
    trace_.line(0, "CorHi Poke failed, ret = %x\n", e);
    HSZ service = DdeCreateStringHandleA(instance_, (host.pcName + "\\NDDE$").c_str(), CP_WINANSI);
    HSZ topic = DdeCreateStringHandleA(instance_, kPeerTopicName, CP_WINANSI);
    HCONV conv = DdeConnect(instance_, service, topic, nullptr);
    DdeFreeStringHandle(instance_, service);
    DdeFreeStringHandle(instance_, topic);
    {
      std::lock_guard lock(hostsMutex_);
      host.conv = conv;
      // A new conversation has neither the advise loop nor the captures: both are made again.
      host.advising = false;
    }
    // With no new conversation or a second hello failure the host stays, with whatever handle
    // DdeConnect returned.
    if (!conv || transact(conv, "CorHi", XTYP_POKE, kHelloAgainWait)) {
      trace_.line(0, "CorHi Poke failed again");
      return 0;
    }
    for (auto& p : host.ports) {
      if (!p.captured) continue;
      // captured is cleared first so that capture sets it again only if it succeeds.
      p.captured = false;
      capture(p.portId, p.dataProc);
    }
  }
  std::vector<std::uint8_t> answer;
  // Failing to enumerate removes the host and its ports completely.
  if (UINT e = transact(host.conv, "EnumPrinters", XTYP_REQUEST, kEnumWait, {}, &answer);
      e || answer.size() < 4) {
    trace_.line(0, "Req Enum failed, ret = %x\n", e);
    removeHost(host);
    return 0;
  }
  const std::int32_t told = static_cast<std::int32_t>(loadLe32(answer.data()));
  const std::uint32_t count = told < 0 ? 0 : static_cast<std::uint32_t>(told);
  // Erases the ports not seen in this pass. It also runs when a listing fails, so ports not yet
  // reached in that pass are dropped too.
  auto dropUnseen = [&] {
    std::lock_guard lock(hostsMutex_);
    std::erase_if(host.ports, [](const PeerPort& p) { return !p.seen; });
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    std::vector<std::uint8_t> record;
    if (!listPrinter(host, i, record)) {
      dropUnseen();
      return 0;
    }
    const std::uint16_t peerId = loadLe16(&record[kRecordId]);
    // Known printers are matched by the peer's id, not by the port id.
    auto found = std::find_if(host.ports.begin(), host.ports.end(),
                              [&](const PeerPort& p) { return p.peerId == peerId; });
    PeerPort* port = nullptr;
    if (found == host.ports.end()) {
      if (host.ports.size() >= kMaxPortsPerHost) {
        trace_.line(0, "Printer %u of %s not kept: a peer holds %zu", i, host.pcName.c_str(),
                    kMaxPortsPerHost);
        continue;
      }
      PeerPort fresh;
      fresh.localId = fresh.portId = nextPortId_++;
      fresh.peerId = peerId;
      std::lock_guard lock(hostsMutex_);
      host.ports.push_back(fresh);
      host.advising = false;
      // The pointer is used only within this iteration, before any further push_back.
      port = &host.ports.back();
    } else {
      port = &*found;
      // A known port sends UpdateID with its local id as LE32 and its peer id as LE16; the result
      // is ignored.
      std::vector<std::uint8_t> ids(8);
      storeLe32(&ids[0], port->localId);
      storeLe16(&ids[4], port->peerId);
      transact(host.conv, "UpdateID", XTYP_POKE, kUpdateWait, ids);
    }
    port->seen = true;
    {
      std::lock_guard lock(hostsMutex_);
      host.workgroup = request.workgroup;
    }
    // Stopping here returns before dropUnseen, so unseen ports are kept.
    if (!report(host, *port, record, request)) {
      trace_.line(0, "NetReconnectPrinter=> Recon - enum aborted");
      return 1;
    }
  }
  dropUnseen();
  return 0;
}

void PeerTransport::removeHost(PeerHost& host) {
  // The handle is copied out because erasing the entry destroys the host; the disconnect runs
  // after the lock is released.
  HCONV conv = host.conv;
  {
    std::lock_guard lock(hostsMutex_);
    std::erase_if(hosts_, [&](const std::unique_ptr<PeerHost>& h) { return h.get() == &host; });
  }
  if (conv) DdeDisconnect(conv);
}

// Returns 1 for an unknown port or a failed transaction, and 0 once the port is captured. The
// advise loop is started once per host, before the first Capture poke.
std::uint32_t PeerTransport::capture(std::uint16_t portId, NETDATAPROC proc) {
  auto [host, port] = findPort(portId);
  if (!port) return 1;
  if (!host->advising) {
    if (UINT e = transact(host->conv, "PrinterAlerts", XTYP_ADVSTART, kAdviseWait)) {
      trace_.line(0, "CorPeer:NetOpen:Advstart failed, ret = %x\n", e);
      return 1;
    }
  }
  host->advising = true;
  std::vector<std::uint8_t> id(2);
  // Capture and Release identify the port by its 2-byte local id.
  storeLe16(id.data(), port->localId);
  if (UINT e = transact(host->conv, "Capture", XTYP_POKE, kCaptureWait, id)) {
    trace_.line(0, "CorPeer:NetOpen:Capture failed, ret = %x\n", e);
    return 1;
  }
  port->captured = true;
  port->dataProc = proc;
  return 0;
}

void PeerTransport::releasePort(PeerHost& host, PeerPort& port) {
  if (port.captured) {
    std::vector<std::uint8_t> id(2);
    storeLe16(id.data(), port.localId);
    // The result of the Release poke is ignored; the port counts as released anyway.
    transact(host.conv, "Release", XTYP_POKE, kReleaseWait, id);
    port.captured = false;
  }
  // A late alert of the released port reaches no one.
  port.dataProc = nullptr;
  alerts_.shut(port.portId);
  // The advise loop is stopped once no port of the host remains captured.
  if (std::none_of(host.ports.begin(), host.ports.end(), [](const PeerPort& p) { return p.captured; }) &&
      host.advising) {
    transact(host.conv, "PrinterAlerts", XTYP_ADVSTOP, kUnadviseWait);
    host.advising = false;
  }
}

void PeerTransport::release(std::uint16_t portId) {
  auto [host, port] = findPort(portId);
  if (port) releasePort(*host, *port);
}

void PeerTransport::writePort(PeerRequest& r) {
  r.result = 0;
  auto [host, port] = findPort(r.portId);
  if (!port) return;
  const std::uint32_t n = static_cast<std::uint32_t>(r.data.size());
  // The poke holds the local id as LE16 at 0, the command as LE16 at 2, the data length as LE32 at
  // 4, the reply room as LE32 at 8, then the data from 12. For example, 3 bytes with a reply
  // capacity of 64 give a 15-byte poke with 59 at offset 8.
  std::vector<std::uint8_t> poke(12 + n);
  storeLe16(&poke[0], port->localId);
  storeLe16(&poke[2], r.command);
  storeLe32(&poke[4], n);
  // The 5 bytes of reply capacity held back are the header that is prepended further down.
  storeLe32(&poke[8], r.hasReply && r.replyCapacity >= 5 ? r.replyCapacity - 5 : 0);
  std::copy(r.data.begin(), r.data.end(), poke.begin() + 12);
  UINT e = 0;
  for (int attempt = 0; attempt < kWriteTries; ++attempt) {
    if (attempt) sleepFor(kWriteTryGap);
    if (!(e = transact(host->conv, "WriteData", XTYP_POKE, kWritePokeWait, poke))) break;
  }
  if (e) {
    trace_.line(0, "WriteData Poke failed, ret = %x, PC = %s\n", e, host->pcName.c_str());
    r.status = NET_STATUS_UNREADABLE;
    return;
  }
  std::vector<std::uint8_t> answer;
  // The answer carries its payload length as LE32 at 8, a status as LE16 at 12, and the payload
  // from 16.
  if (transact(host->conv, "WriteData", XTYP_REQUEST, kWriteReplyWait, {}, &answer) || answer.size() < 16) {
    r.status = NET_STATUS_UNREADABLE;
    return;
  }
  const std::uint32_t m = loadLe32(&answer[8]);
  const std::uint16_t replyStatus = loadLe16(&answer[12]);
  // The sum is taken in 64 bits so that a huge m cannot wrap past the size check.
  if (std::uint64_t{16} + m > answer.size()) {
    trace_.line(0, "WriteData reply of %u bytes holds %zu", m, answer.size() - 16);
    r.status = NET_STATUS_UNREADABLE;
    return;
  }
  const std::uint32_t sent = static_cast<std::uint32_t>(poke.size() - 12);
  // A zero status still counts the bytes as sent but marks the status unreadable, with an empty
  // reply.
  if (replyStatus == 0) {
    if (r.hasReply) {
      r.replyLength = 0;
      r.replyLengthSet = true;
    }
    r.status = NET_STATUS_UNREADABLE;
    r.result = sent;
    return;
  }
  r.result = sent;
  if (!r.hasReply) {
    r.status = NET_STATUS_COMPLETE;
    return;
  }
  r.status = replyStatus;
  r.replyLengthSet = true;
  if (replyStatus != NET_STATUS_COMPLETE && replyStatus != NET_STATUS_TRUNCATED) {
    r.replyLength = 0;
    return;
  }
  // The reply gets a 5-byte header: bytes 1 and 2 hold m+2 big-endian, and byte 4 holds the low
  // byte of the command. For example, m=4 gives 0x0006 and a replyLength of 9; with a capacity of
  // 7 the packet is cut to 7 bytes and marked truncated, while replyLength stays 9.
  std::vector<std::uint8_t> packet{0xA5, 0, 0, 0x50, static_cast<std::uint8_t>(r.command)};
  storeBe16(&packet[1], static_cast<std::uint16_t>(m + 2));
  packet.insert(packet.end(), answer.begin() + 16, answer.begin() + 16 + m);
  r.replyLength = m + 5;
  if (packet.size() > r.replyCapacity) {
    packet.resize(r.replyCapacity);
    r.status = NET_STATUS_TRUNCATED;
  }
  r.reply = std::move(packet);
}

std::uint32_t PeerTransport::specificAddress(PeerRequest& r) {
  auto [host, port] = findPort(r.portId);
  if (!port) return 1;
  r.pcName = host->pcName;
  // The request's port id is replaced with the peer's own id for that printer.
  r.portId = port->peerId;
  return 0;
}

void PeerTransport::shutDownHosts() {
  std::vector<std::unique_ptr<PeerHost>> hosts;
  for (auto& h : hosts_) {
    // Releases and removes ports from the back while the last one is captured; an uncaptured port
    // at the back ends this for that host.
    while (!h->ports.empty() && h->ports.back().captured) {
      releasePort(*h, h->ports.back());
      std::lock_guard lock(hostsMutex_);
      h->ports.pop_back();
    }
    DdeDisconnect(h->conv);
  }
  std::lock_guard lock(hostsMutex_);
  // Every host is dropped only after all conversations are disconnected.
  hosts_.clear();
}

HDDEDATA PeerTransport::ddeCallback(UINT type, HCONV conv, HDDEDATA data) {
  switch (type) {
    case XTYP_ADVDATA: {
      // The alert is copied out with the same two-call size-then-copy pattern as transact.
      std::vector<std::uint8_t> alert(DdeGetData(data, nullptr, 0, 0));
      DdeGetData(data, alert.data(), static_cast<DWORD>(alert.size()), 0);
      auto packet = peerAlertPacket(alert);
      if (!packet) {
        trace_.line(0, "Advise of %zu bytes dropped", alert.size());
        // Alerts that cannot be converted, or that come from unknown conversations, are still
        // acknowledged.
        return reinterpret_cast<HDDEDATA>(std::uintptr_t{DDE_FACK});
      }
      PeerHost* host = hostOf(conv);
      if (!host) return reinterpret_cast<HDDEDATA>(std::uintptr_t{DDE_FACK});
      const std::uint16_t peerId = loadLe16(alert.data());
      for (const auto& p : host->ports) {
        // The first two bytes of the alert name the peer's printer. alerts_.enter refuses a port
        // that releasePort has shut, and each enter is paired with leave.
        if (p.peerId != peerId || !p.dataProc || !alerts_.enter(p.portId)) continue;
        p.dataProc(p.portId, packet->data(), static_cast<std::uint32_t>(packet->size()));
        alerts_.leave();
      }
      return reinterpret_cast<HDDEDATA>(std::uintptr_t{DDE_FACK});
    }
    case XTYP_DISCONNECT: {
      PeerHost* host = hostOf(conv);
      if (!host) {
        trace_.line(0, "Disconnected from unknown host\n");
        return nullptr;
      }
      // Ids are collected and the callback is copied under eventMutex_, so the callback runs
      // without that lock held. The host itself is not removed here.
      std::vector<std::uint16_t> ids;
      for (const auto& p : host->ports) ids.push_back(p.portId);
      NETEVENTPROC proc;
      {
        std::lock_guard lock(eventMutex_);
        proc = eventProc_;
      }
      if (proc) {
        for (auto id : ids) proc(kPeerNetworkBit, id, NETEVENT_DISCONNECTED, nullptr);
      }
      trace_.line(0, "Disconnect message from PC = %s\n", host->pcName.c_str());
      return nullptr;
    }
    case XTYP_ERROR:
      return nullptr;
    default:
      trace_.line(0, "[CorPeer:DdeClientCallback]We got this message %d", static_cast<int>(type));
      return nullptr;
  }
}

void PeerTransport::announceComputer(const std::string& name) {
  // Names are compared with the leading backslashes, which are added here when missing.
  const std::string pc = name.starts_with("\\\\") ? name : "\\\\" + name;
  std::vector<std::uint16_t> ids;
  {
    // Port ids are collected under the lock and reported as removed only after it is released.
    std::lock_guard lock(hostsMutex_);
    for (auto& h : hosts_) {
      if (h->pcName != pc) continue;
      for (auto& p : h->ports) ids.push_back(p.portId);
    }
  }
  NETEVENTPROC proc;
  {
    std::lock_guard lock(eventMutex_);
    proc = eventProc_;
  }
  if (!proc) return;
  for (auto id : ids) proc(kPeerNetworkBit, id, NETEVENT_REMOVED, nullptr);
}

void PeerTransport::announceWorkgroup(const std::string& workgroup) {
  std::vector<std::string> names;
  {
    // Names are collected first so the lock is not held when announceComputer takes it again.
    std::lock_guard lock(hostsMutex_);
    for (auto& h : hosts_) {
      if (h->workgroup == workgroup) names.push_back(h->pcName);
    }
  }
  for (const auto& n : names) announceComputer(n);
}

}  // namespace wf::peer
