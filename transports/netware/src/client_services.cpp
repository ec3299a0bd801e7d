/*
 * Finds which LPT ports are captured to NetWare print queues, and which adapter-attached printers
 * serve those queues; it also provides helpers that list file servers, bindery adapter addresses
 * and supervisor access. scanCapturedPorts reads the LPT1–LPT9 redirections and splits each into
 * server and queue. It resolves the queue's Q_SERVERS members through queueServers, then takes
 * each member's NET_ADDRESS via adapterAddressOf or, for an advertising print server, asks that
 * server for its printers. captureKeyOf and namePatternMatches decide from an object's type and
 * name which capture key a port gets, and addPort records it with a per-LPT bit. All bindery
 * access goes through the NwClient passed in.
 */
#include "client_services.h"

#include <cctype>
#include <cstring>

#include "nw_log.h"
#include "platform/clock.h"
#include "platform/net_connections.h"

namespace wf::netware {
namespace {

// Bindery object types tried, in this order, as adapter types; adapterAddressOf stops at the first
// one that yields an address.
constexpr std::uint16_t kAdapterTypes[] = {0x03D5, 0x03D6, 0x03D7, 0x03D8};
// Buffer size in chars for one LPT redirection's remote name, also passed to getConnection as the
// length.
constexpr std::size_t kRemoteName = 100;

// An adapter's network and node, plus the object type it was found under, which captureKeyOf uses
// to pick a key.
struct Found {
  Network net{};
  Node node{};
  std::uint16_t type = 0;
};

// The member's NET_ADDRESS under the first adapter type that has one.
std::optional<Found> adapterAddressOf(const NwClient& nw, NWCONN_HANDLE conn, const char* name) {
  for (const std::uint16_t type : kAdapterTypes) {
    std::uint8_t value[NW_SEGMENT] = {};
    std::uint8_t more = 0;
    if (nw.NWReadPropertyValue(conn, name, type, "NET_ADDRESS", 1, value, &more) != 0) continue;
    Found f;
    // Bytes 0–3 of the first segment are the network number and bytes 4–9 the node; the rest of
    // the segment is ignored.
    std::memcpy(f.net.data(), value, 4);
    std::memcpy(f.node.data(), value + 4, 6);
    f.type = type;
    return f;
  }
  return std::nullopt;
}

void addPort(CapturedPorts& list, const Found& f, const char* name, int lpt) {
  // Names with no capture key are dropped. The mask puts LPTn at bit 15+n: LPT1 gives 0x10000 and
  // LPT3 gives 0x40000.
  if (const auto key = captureKeyOf(f.type, name)) list.add(f.net, f.node, *key, 0x10000u << (lpt - 1));
}

void searchPrintServer(const NwClient& nw, NWCONN_HANDLE conn, const char* printServer,
                       const std::string& server, const std::string& queue, int lpt, CapturedPorts& list) {
  std::uint16_t session = 0;
  NWCCODE rc = nw.NWPSCommAttachToPrintServer(conn, printServer, &session);
  if (rc) {
    nwLog().write("NWPSCommAttachToPrintServer() returned <0x%X> in ProcessNovellPrintServer()\n", rc);
    return;
  }
  std::uint8_t access = 0;
  // A failed login is only logged, and the printer query still runs on the attached session.
  if ((rc = nw.NWPSCommLoginToPrintServer(session, &access)))
    nwLog().write("NWPSCommLoginToPrintServer() returned <0x%X> in ProcessNovellPrintServer()\n", rc);
  std::uint16_t version = 0;
  nw.NWGetFileServerVersion(conn, &version);
  // Servers reporting a version below 4000 get a 16-entry request, others the full 255-byte
  // buffer; the loop below also stops at this capacity, so a larger returned count never indexes
  // past printers.
  const std::uint16_t capacity = version < 4000 ? 16 : 255;
  std::uint8_t printers[255] = {};
  std::uint16_t count = 0;
  rc = nw.NWPSComGetPrintersServicingQ(session, server.c_str(), queue.c_str(), capacity, &count, printers);
  if (rc) {
    nwLog().write("NWPSComGetPrintersServicingQ() returned <0x%X> in ProcessNovellPrintServer()\n", rc);
    count = 0;
  }
  for (std::uint16_t i = 0; i < count && i < capacity; ++i) {
    std::uint8_t status = 0;
    char name[NW_NAME] = {};
    if ((rc = nw.NWPSComGetPrinterStatus(session, printers[i], &status, name))) {
      nwLog().write("NWPSComGetPrinterStatus() returned <0x%X> in ProcessNovellPrintServer()\n", rc);
      continue;
    }
    if (status == 7) continue;
    // Forces termination in case the status call filled the whole name buffer.
    name[NW_NAME - 1] = 0;
    if (const auto f = adapterAddressOf(nw, conn, name)) addPort(list, *f, name, lpt);
  }
  // Reached on every path after a successful attach, including when no printers were returned.
  nw.NWPSCommDetachFromPrintServer(session);
}

}  // namespace

// The Q_SERVERS members of a queue, segment by segment (32 ids each).
std::vector<NWOBJ_ID> queueServers(const NwClient& nw, NWCONN_HANDLE conn, const char* queue) {
  std::vector<NWOBJ_ID> ids;
  // Without the property the queue has no servers and the result is empty.
  if (nw.NWScanProperty(conn, queue, NW_OT_PRINT_QUEUE, "Q_SERVERS") != 0) return ids;
  // Segments are numbered from 1; the 8-bit counter wraps to 0 after 255, which bounds the loop,
  // and the loop also ends when more is zero or a read fails.
  for (std::uint8_t segment = 1; segment != 0; ++segment) {
    std::uint8_t value[NW_SEGMENT] = {};
    std::uint8_t more = 0;
    if (nw.NWReadPropertyValue(conn, queue, NW_OT_PRINT_QUEUE, "Q_SERVERS", segment, value, &more) != 0)
      break;
    for (std::size_t i = 0; i < NW_SEGMENT; i += 4) {
      // Each 4-byte slot is a big-endian id, so bytes 00 12 34 56 give 0x00123456; zero slots are
      // empty and skipped.
      const NWOBJ_ID id = std::uint32_t{value[i]} << 24 | std::uint32_t{value[i + 1]} << 16 |
                          std::uint32_t{value[i + 2]} << 8 | value[i + 3];
      if (id) ids.push_back(id);
    }
    if (!more) break;
  }
  return ids;
}

// Case-insensitive wildcard match in which '*' matches any run, including none, and '?' exactly
// one character. For example, "*_P?" matches "lab_p1": '*' takes "lab", "_P" matches "_p" ignoring
// case, and '?' takes "1".
bool namePatternMatches(const char* pattern, const char* name) {
  if (!*pattern) return !*name;
  if (*pattern == '*') {
    // Tries every split point, the empty one first, and gives up only after trying the position at
    // the terminator too.
    for (const char* rest = name;; ++rest) {
      if (namePatternMatches(pattern + 1, rest)) return true;
      if (!*rest) return false;
    }
  }
  if (!*name) return false;
  const bool one = *pattern == '?' || std::toupper(static_cast<unsigned char>(*pattern)) ==
                                          std::toupper(static_cast<unsigned char>(*name));
  return one && namePatternMatches(pattern + 1, name + 1);
}

// Returns the capture key for an object of the given adapter type, or nullopt when the type isn't
// one of the four handled or the name doesn't fit that type's naming rule.
std::optional<int> captureKeyOf(std::uint16_t type, const std::string& name) {
  switch (type) {
    case 0x03D5:
      if (!namePatternMatches("*_???", name.c_str())) return std::nullopt;
      // For example, "HP_PAR" gives kCaptureSecond and "HP_SER" gives kCaptureFirst, while
      // "HP_USB" passes the first test but gets no key.
      if (namePatternMatches("*_PAR", name.c_str())) return kCaptureSecond;
      if (namePatternMatches("*_SER", name.c_str())) return kCaptureFirst;
      return std::nullopt;
    case 0x03D6:
      return name.empty() ? std::nullopt : std::optional<int>(kCaptureFirst);
    case 0x03D7:
    case 0x03D8:
      if (!namePatternMatches("*_P?", name.c_str())) return std::nullopt;
      // The last character, e.g. '1' in "LAB_P1", is mapped by captureKeyOfPortCharacter.
      return captureKeyOfPortCharacter(name.back());
    default:
      return std::nullopt;
  }
}

// True when any of up to 64 open connections reports supervisor bindery access; a connection whose
// level can't be read is skipped, and a failed list call gives false.
bool hasSupervisorRights(const NwClient& nw) {
  NWCONN_HANDLE list[64] = {};
  std::uint16_t count = 0;
  if (NWCCODE rc = nw.NWGetConnectionList(list, 64, &count)) {
    nwLog().write("NWGetConnectionList failed with 0x%X\n", rc);
    return false;
  }
  for (std::uint16_t i = 0; i < count && i < 64; ++i) {
    std::uint8_t level = 0;
    if (nw.NWGetBinderyAccessLevel(list[i], &level, nullptr) == 0 && level == NW_ACCESS_SUPERVISOR)
      return true;
  }
  return false;
}

std::vector<FileServerEntry> scanFileServers(const NwClient& nw) {
  std::vector<FileServerEntry> table;
  nwLog().write("Calling NWGetDefaultConnectionID\n");
  NWCONN_HANDLE conn = 0;
  if (nw.NWGetDefaultConnectionID(&conn) == 0) {
    // 0xFFFFFFFF starts the scan; NWScanObject updates last so that each call returns the next
    // file server until it fails.
    NWOBJ_ID last = 0xFFFFFFFFu;
    char name[NW_NAME] = {};
    for (;;) {
      nwLog().write("Calling NWScanObject\n");
      if (nw.NWScanObject(conn, "*", NW_OT_FILE_SERVER, &last, name, nullptr) != 0) {
        nwLog().write("No more file servers\n");
        break;
      }
      name[NW_NAME - 1] = 0;
      FileServerEntry e;
      e.name = name;
      nwLog().write("Calling NWReadPropertyValue\n");
      std::uint8_t value[NW_SEGMENT] = {};
      std::uint8_t more = 0;
      if (nw.NWReadPropertyValue(conn, name, NW_OT_FILE_SERVER, "NET_ADDRESS", 1, value, &more) != 0) {
        nwLog().write("NWReadPropertyValue failed\n");
        // Servers whose address can't be read are left out of the table.
        continue;
      }
      std::memcpy(e.address.data(), value, e.address.size());
      bool duplicate = false;
      // Among duplicates by name, the first entry seen is kept.
      for (const FileServerEntry& f : table) duplicate |= f.name == e.name;
      if (!duplicate) table.push_back(std::move(e));
    }
    char defaultName[NW_NAME] = {};
    // Marks only entries whose name equals the default connection's server; if that call fails, no
    // entry is marked default.
    if (nw.NWGetFileServerName(conn, defaultName) == 0)
      for (FileServerEntry& f : table) f.isDefault = f.name == defaultName;
  }
  nwLog().write("Returning from ScanFileServersForNetworks\n");
  return table;
}

std::vector<std::pair<Network, Node>> binderyAdapterAddresses(const NwClient& nw) {
  std::vector<std::pair<Network, Node>> addresses;
  NWCONN_HANDLE conn = 0;
  if (NWCCODE rc = nw.NWGetDefaultConnectionID(&conn)) {
    nwLog().write("NWGetDefaultConnectionID failed with 0x%X\n", rc);
    return addresses;
  }
  for (const std::uint16_t type : kAdapterTypes) {
    NWOBJ_ID last = 0xFFFFFFFFu;
    char name[NW_NAME] = {};
    while (nw.NWScanObject(conn, "*", type, &last, name, nullptr) == 0) {
      name[NW_NAME - 1] = 0;
      std::uint8_t value[NW_SEGMENT] = {};
      std::uint8_t more = 0;
      if (NWCCODE rc = nw.NWReadPropertyValue(conn, name, type, "NET_ADDRESS", 1, value, &more)) {
        nwLog().write("NWReadPropertyValue for %s failed with 0x%X\n", name, rc);
        continue;
      }
      std::pair<Network, Node> a;
      std::memcpy(a.first.data(), value, 4);
      std::memcpy(a.second.data(), value + 4, 6);
      // Addresses are deduplicated across all types, keeping first-seen order.
      if (std::find(addresses.begin(), addresses.end(), a) == addresses.end()) addresses.push_back(a);
    }
  }
  return addresses;
}

RemoteNames currentRemoteNames() {
  RemoteNames names;
  netconn::NetConnections& net = netconn::netConnections();  // takes up the world once
  // Slot n-1 holds LPTn's remote name; ports without a redirection stay empty.
  for (int n = 1; n <= 9; ++n) {
    char remote[kRemoteName] = {};
    std::uint32_t length = kRemoteName;
    if (net.getConnection("LPT" + std::to_string(n), remote, length) == netconn::kNoError)
      names[static_cast<std::size_t>(n - 1)] = remote;
  }
  return names;
}

CaptureScan scanCapturedPorts(const NwClient& nw, bool ignoreRprinter) {
  CaptureScan scan;
  scan.remoteNames = currentRemoteNames();
  for (int lpt = 1; lpt <= 9; ++lpt) {
    const std::string& remote = scan.remoteNames[static_cast<std::size_t>(lpt - 1)];
    if (remote.empty()) continue;
    // Strips leading backslashes and splits at the next one, so \\FS1\PQ1 gives server FS1 and
    // queue PQ1. An all-backslash name leaves rest empty and is logged below.
    const std::string rest = remote.substr(std::min(remote.find_first_not_of('\\'), remote.size()));
    const auto slash = rest.find('\\');
    if (slash == std::string::npos) {
      nwLog().write("error parsing RemoteName <%s> in SetQAndHostNames()\n", remote.c_str());
      continue;
    }
    const std::string server = rest.substr(0, slash), queue = rest.substr(slash + 1);
    NWCONN_HANDLE conn = 0;
    if (nw.NWGetConnectionHandle(server.c_str(), &conn) != 0) {
      nwLog().write("%s is redirected, but user doesn't have a NetWare connection for it\n",
                    ("LPT" + std::to_string(lpt)).c_str());
      continue;
    }
    for (const NWOBJ_ID id : queueServers(nw, conn, queue.c_str())) {
      char member[NW_NAME] = {};
      std::uint16_t memberType = 0;
      if (NWCCODE rc = nw.NWGetObjectName(conn, id, member, &memberType)) {
        nwLog().write("NWGetObjectName for 0x%X failed with 0x%X\n", id, rc);
        continue;
      }
      member[NW_NAME - 1] = 0;
      // A member with an adapter address is itself a port. A member without one is queried for its
      // printers only when it is an advertising print server and ignoreRprinter is false.
      if (const auto f = adapterAddressOf(nw, conn, member))
        addPort(scan.ports, *f, member, lpt);
      else if (memberType == NW_OT_ADVERTISING_PRINT_SERVER && !ignoreRprinter)
        searchPrintServer(nw, conn, member, server, queue, lpt, scan.ports);
    }
  }
  // The timestamp is taken after all queries finish.
  scan.at = now();
  return scan;
}

}  // namespace wf::netware
