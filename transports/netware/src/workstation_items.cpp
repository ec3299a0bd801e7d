// NetWare items served from the workstation's client: the file servers it
// knows, logins and the current file server, print queues and who services
// them, the adapter search setting.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "client_services.h"
#include "netware_transport.h"
#include "nw_log.h"
#include "protocol/adapter_layout.h"
#include "settings.h"
#include "transports/common/net_items.h"

namespace wf::netware {

namespace kestrel = ::wf::adapter::kestrel;
using std::filesystem::file_type::block;
using wf::net::NWLOGIN;
using wf::net::NWQUEUELIST;
using wf::net::NWSERVERLIST;

namespace {

// Bindery object types: the single-port adapter's own object, a multi-port adapter's port objects,
// and a 7390's port objects.
constexpr std::uint16_t kSinglePortObject = 0x03D6, kMultiPortObject = 0x03D7, k7390Object = 0x03D5;
// Names per NWSERVERLIST or NWQUEUELIST block, used both when sending blocks to a callback and as
// the most names a caller's queue list may hold.
constexpr std::size_t kBlockNames = 16;
// How many Q_SERVERS members listQueues compares against the port, and how many stopQueues reads
// before deciding whether the adapter still serves a queue.
constexpr std::size_t kMembersCompared = 16, kMembersRead = 32;

// A name within its field, terminated; none when the field holds no NUL.
std::optional<std::string> workstationFieldName(const char* field, std::size_t size) {
  // memchr keeps the search inside the field, so a name that fills all size bytes with no NUL is
  // rejected.
  const void* end = std::memchr(field, 0, size);
  if (!end) return std::nullopt;
  return std::string(field, static_cast<const char*>(end));
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Copies `text` cut to `capacity` bytes, NUL included; false without room.
bool copyOut(const std::string& text, void* buffer, const std::uint16_t* length) {
  if (!buffer || !length || *length == 0) return false;
  // snprintf writes at most *length - 1 characters and terminates them, so a long name is cut to
  // fit.
  std::snprintf(static_cast<char*>(buffer), *length, "%s", text.c_str());
  return true;
}

// Returns one hex digit in either case, or -1 for anything else, which setNetwork treats as bad
// input.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// -1001 supervisor, -1002 user, -1000 not logged in (or no connection).
std::int32_t NetWareTransport::loginStateOf(NWCONN_HANDLE conn) {
  std::uint8_t flags = 0, level = 0;
  // A connection that is not logged in, or whose status cannot be read, counts as not logged in
  // before the access level is asked for.
  if (nw_->NWGetConnectionStatus(conn, &flags) != 0 || !(flags & NW_STATUS_LOGGED_IN))
    return NET_NOT_LOGGED_IN;
  if (nw_->NWGetBinderyAccessLevel(conn, &level, nullptr) != 0) return NET_NOT_LOGGED_IN;
  return level == NW_ACCESS_SUPERVISOR ? NET_LOGGED_IN_SUPERVISOR : NET_LOGGED_IN_USER;
}

// The port's current file server, else the default connection; 0 for none.
NWCONN_HANDLE NetWareTransport::connectionFor(std::uint16_t id) {
  NWCONN_HANDLE conn = 0;
  const auto it = currentServers_.find(id);
  // A remembered name with no live connection handle falls through to the default connection.
  if (it != currentServers_.end() && nw_->NWGetConnectionHandle(it->second.c_str(), &conn) == 0) return conn;
  if (nw_->NWGetDefaultConnectionID(&conn) != 0) return 0;
  return conn;
}

// Builds the bindery name for a port. A multi-port adapter named PORTBAY_1 gives PORTBAY_1_P1 for
// port 1. A 7390 adds _PAR or _SER, chosen by the high nibble of the port kind. A single-port
// adapter uses its own name.
std::string NetWareTransport::portNameOf(const AdapterView& a, const AdapterView::Port& p) {
  switch (a.adapterKind) {
    case AdapterKind::MultiPort:
      return a.name + "_P" + std::to_string(p.number);
    case AdapterKind::External7390:
      return a.name + ((p.kind & 0xF0) == kestrel::kKindParallel7390 ? "_PAR" : "_SER");
    case AdapterKind::SinglePort:
      break;
  }
  return a.name;
}

// ---- Items 4, 8, 17, 18 ----------------------------------------------------------------------

std::int32_t NetWareTransport::knownServers(NETITEMPROC proc) {
  if (!proc) return NET_BADCMD;
  std::vector<FileServerEntry> servers;
  {
    std::lock_guard g(clientMutex_);
    if (!serversScanned_) {
      fileServers_ = scanFileServers(*nw_);
      serversScanned_ = true;
    }
    servers = fileServers_;
  }
  // Names go out in blocks of 16, so 20 servers give one block of 16 and one of 4. An empty list
  // never calls proc and still answers NET_OKAY.
  for (std::size_t from = 0; from < servers.size(); from += kBlockNames) {
    NWSERVERLIST block{};
    const std::size_t n = std::min(kBlockNames, servers.size() - from);
    block.Count = static_cast<std::uint16_t>(n);
    for (std::size_t i = 0; i < n; ++i)
      std::snprintf(block.Names[i], sizeof block.Names[i], "%s", servers[from + i].name.c_str());
    proc(&block, sizeof block);
  }
  return NET_OKAY;
}

// With NET_NO_PORT, only the default connection's login state is answered and the buffer is not
// touched.
std::int32_t NetWareTransport::currentServer(std::uint16_t id, void* buffer, std::uint16_t* length) {
  std::lock_guard g(clientMutex_);
  if (id == NET_NO_PORT) {
    NWCONN_HANDLE conn = 0;
    if (nw_->NWGetDefaultConnectionID(&conn) != 0) return NET_NOT_LOGGED_IN;
    return loginStateOf(conn);
  }
  if (!buffer || !length || *length == 0) return NET_FAIL;
  auto it = currentServers_.find(id);
  // A port asked about for the first time is bound to the default connection's server name, so
  // later changes of the default do not move it.
  if (it == currentServers_.end()) {
    NWCONN_HANDLE conn = 0;
    if (const NWCCODE rc = nw_->NWGetDefaultConnectionID(&conn)) {
      nwLog().write("rc = <0x%X> from NWGetDefaultConnectionID() in GetNWCurrentFileServer()\n", rc);
      return NET_NOT_LOGGED_IN;
    }
    char name[NW_NAME] = {};
    if (const NWCCODE rc = nw_->NWGetFileServerName(conn, name)) {
      nwLog().write("rc = <0x%X> from NWGetFileServerName() in GetNWCurrentFileServer()\n", rc);
      return NET_FAIL;
    }
    name[NW_NAME - 1] = 0;
    it = currentServers_.emplace(id, name).first;
  }
  // The buffer was checked above, so the copy cannot fail here. The answer is the login state of
  // the named server.
  copyOut(it->second, buffer, length);
  NWCONN_HANDLE conn = 0;
  if (nw_->NWGetConnectionHandle(it->second.c_str(), &conn) != 0) return NET_NOT_LOGGED_IN;
  return loginStateOf(conn);
}

// The name must end with a NUL within the first min(length, NW_NAME) bytes and must not be empty.
// The port is switched only when that server has a connection that is logged in.
std::int32_t NetWareTransport::setCurrentServer(std::uint16_t id, const void* buffer, std::uint32_t length) {
  const auto name = buffer ? workstationFieldName(static_cast<const char*>(buffer),
                                                  std::min<std::uint32_t>(length, NW_NAME))
                           : std::nullopt;
  if (!name || name->empty()) return NET_FAIL;
  std::lock_guard g(clientMutex_);
  NWCONN_HANDLE conn = 0;
  if (nw_->NWGetConnectionHandle(name->c_str(), &conn) != 0) return NET_NOT_LOGGED_IN;
  const std::int32_t state = loginStateOf(conn);
  if (state == NET_NOT_LOGGED_IN) return state;
  currentServers_[id] = *name;
  return state;
}

std::int32_t NetWareTransport::login(const void* buffer, std::uint32_t length) {
  if (!buffer || length < sizeof(NWLOGIN)) return NET_FAIL;
  NWLOGIN in;
  std::memcpy(&in, buffer, sizeof in);
  // Each field must hold its NUL. Server and user are upper-cased; the password is passed as
  // given.
  const auto server = workstationFieldName(in.Server, sizeof in.Server);
  const auto user = workstationFieldName(in.LoginName, sizeof in.LoginName);
  const auto password = workstationFieldName(in.Password, sizeof in.Password);
  if (!server || !user || !password) return NET_FAIL;
  const std::string serverName = upper(*server), userName = upper(*user);
  std::lock_guard g(clientMutex_);
  NWCONN_HANDLE conn = 0;
  bool attachedHere = false;
  // An existing connection is reused; otherwise one is attached. attachedHere makes a failed login
  // detach only what this call attached.
  if (nw_->NWGetConnectionHandle(serverName.c_str(), &conn) != 0) {
    if (nw_->NWAttachToFileServer(serverName.c_str(), &conn) != 0) return NET_FAIL;
    attachedHere = true;
  }
  NWCCODE rc = nw_->NWLoginToFileServer(conn, userName.c_str(), NW_OT_USER, password->c_str());
  // The login is retried once, after a logout, when the server asks for it. An already-logged-in
  // answer counts as success.
  if (rc == NW_LOGIN_LOG_OUT_RETRY) {
    nw_->NWLogoutFromFileServer(conn);
    rc = nw_->NWLoginToFileServer(conn, userName.c_str(), NW_OT_USER, password->c_str());
  }
  if (rc != NW_SUCCESS && rc != NW_LOGIN_ALREADY) {
    if (attachedHere) nw_->NWDetachFromFileServer(conn);
    return NET_FAIL;
  }
  std::uint8_t level = 0;
  // The access level call's result is not checked: if it fails, level stays 0 and the answer is
  // user.
  nw_->NWGetBinderyAccessLevel(conn, &level, nullptr);
  return level == NW_ACCESS_SUPERVISOR ? NET_LOGGED_IN_SUPERVISOR : NET_LOGGED_IN_USER;
}

// Answers the search method in byte 0 and the network as eight upper-case hex digits after it,
// read from the registry on each call. For example, network {0x00, 0x00, 0xC0, 0x4A} becomes
// "0000C04A".
std::int32_t NetWareTransport::getNetwork(void* buffer, const std::uint16_t* length) {
  // The dialog passes 9 bytes: the method and 8 digits; the NUL only fits a 10-byte buffer.
  if (!buffer || !length || *length < 9) return NET_FAIL;
  const SearchSettings s = readSearchSettings();
  char text[9];
  std::snprintf(text, sizeof text, "%2.2X%2.2X%2.2X%2.2X", s.network[0], s.network[1], s.network[2],
                s.network[3]);
  auto* out = static_cast<std::uint8_t*>(buffer);
  out[0] = s.method;
  // Copies at most 9 bytes, so a 9-byte buffer gets the 8 digits and a larger one also gets the
  // terminating NUL.
  std::memcpy(out + 1, text, std::min<std::size_t>(*length - 1, 9));
  return NET_OKAY;
}

// Takes the layout getNetwork gives: a method of 1, 2 or 4, and for 4, eight hex digits parsed in
// pairs, so "0000C04A" gives {0x00, 0x00, 0xC0, 0x4A}. Any bad byte returns before anything is
// written. Other methods keep the stored network.
std::int32_t NetWareTransport::setNetwork(const void* buffer, std::uint32_t length) {
  if (!buffer || length < 9) return NET_FAIL;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  SearchSettings s = readSearchSettings();
  if (in[0] != 1 && in[0] != 2 && in[0] != 4) return NET_FAIL;
  s.method = in[0];
  if (s.method == 4) {
    for (std::size_t i = 0; i < 4; ++i) {
      const int high = hexDigit(static_cast<char>(in[1 + 2 * i])),
                low = hexDigit(static_cast<char>(in[2 + 2 * i]));
      if (high < 0 || low < 0) return NET_FAIL;
      s.network[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
  }
  writeSearchSettings(s);
  return NET_OKAY;
}

// ---- Queues: items 6, 7, 9, 10, 19 ---------------------------------------------------------

std::int32_t NetWareTransport::createQueue(std::uint16_t id, const void* buffer, std::uint32_t length,
                                           bool create) {
  const auto name = buffer ? workstationFieldName(static_cast<const char*>(buffer),
                                                  std::min<std::uint32_t>(length, NW_NAME))
                           : std::nullopt;
  if (!name || name->empty()) return NET_FAIL;
  std::lock_guard g(clientMutex_);
  const NWCONN_HANDLE conn = connectionFor(id);
  if (!conn) return NET_FAIL;
  NWOBJ_ID queue = 0;
  if (create) return nw_->NWCreateQueue(conn, name->c_str(), &queue) == 0 ? NET_OKAY : NET_FAIL;
  // last starts at all ones for the scan. Once the scan succeeds, it holds the found queue's id,
  // which is then destroyed.
  NWOBJ_ID last = 0xFFFFFFFFu;
  char found[NW_NAME] = {};
  if (nw_->NWScanObject(conn, name->c_str(), NW_OT_PRINT_QUEUE, &last, found, nullptr) != 0) return NET_FAIL;
  return nw_->NWDestroyQueue(conn, last) == 0 ? NET_OKAY : NET_FAIL;
}

namespace {

bool succeeded(NWCCODE rc, NWCCODE alreadyThere) {
  return rc == 0 || rc == alreadyThere;
}

// Single-port adapters are not told apart here; callers that handle them choose kSinglePortObject
// themselves.
std::uint16_t portObjectType(AdapterKind kind) {
  return kind == AdapterKind::External7390 ? k7390Object : kMultiPortObject;
}

// The names of a queue list, each terminated within its field; none when
// the count is past 16 or a name runs off its field.
std::optional<std::vector<std::string>> queueNames(const void* buffer, std::uint32_t length) {
  if (!buffer || length < sizeof(NWQUEUELIST)) return std::nullopt;
  NWQUEUELIST list;
  std::memcpy(&list, buffer, sizeof list);
  // More than 16 names, or any name without its NUL, rejects the whole list before anything
  // reaches the server.
  if (list.Count > kBlockNames) return std::nullopt;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < list.Count; ++i) {
    auto name = workstationFieldName(list.Names[i], sizeof list.Names[i]);
    if (!name) return std::nullopt;
    names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace

// For each named queue, ensures its Q_SERVERS property exists and adds the adapter object to it,
// plus the port object for multi-port and 7390 adapters. A queue whose property cannot be made is
// logged and skipped, and the call still answers NET_OKAY.
std::int32_t NetWareTransport::serviceQueues(std::uint16_t id, const void* buffer, std::uint32_t length) {
  const auto names = queueNames(buffer, length);
  const auto a = table_.adapterOf(id);
  if (!names || !a) return NET_FAIL;
  const AdapterView::Port& port = *a->portById(id);
  const bool single = a->adapterKind == AdapterKind::SinglePort;
  const std::string portName = portNameOf(*a, port);
  const std::uint16_t portType = portObjectType(a->adapterKind);
  const std::uint16_t adapterType = single ? kSinglePortObject : NW_OT_PRINT_SERVER;
  std::lock_guard g(clientMutex_);
  const NWCONN_HANDLE conn = connectionFor(id);
  if (!conn) return NET_FAIL;
  for (const std::string& queue : *names) {
    if (!single) {
      // The results are not checked, so objects that already exist from an earlier call do not
      // stop the queue being serviced.
      nw_->NWCreateObject(conn, portName.c_str(), portType);
      nw_->NWCreateObject(conn, a->name.c_str(), adapterType);
    }
    const NWCCODE made = nw_->NWCreateProperty(conn, queue.c_str(), NW_OT_PRINT_QUEUE, "Q_SERVERS", 2, 0x31);
    if (!succeeded(made, NW_ERR_PROPERTY_EXISTS)) {
      nwLog().write("NWCreateProperty for %s failed with 0x%X\n", queue.c_str(), made);
      continue;
    }
    if (!single)
      nw_->NWAddObjectToSet(conn, queue.c_str(), NW_OT_PRINT_QUEUE, "Q_SERVERS", portName.c_str(), portType);
    nw_->NWAddObjectToSet(conn, queue.c_str(), NW_OT_PRINT_QUEUE, "Q_SERVERS", a->name.c_str(), adapterType);
  }
  return NET_OKAY;
}

// Member names of a queue's Q_SERVERS set, at most `limit` of them.
std::vector<std::string> NetWareTransport::queueMembers(NWCONN_HANDLE conn, const std::string& queue,
                                                        std::size_t limit) {
  std::vector<NWOBJ_ID> ids = queueServers(*nw_, conn, queue.c_str());
  // The id list is cut before names are looked up, and an id whose name lookup fails is dropped,
  // so fewer than limit names may come back.
  if (ids.size() > limit) ids.resize(limit);
  std::vector<std::string> names;
  for (const NWOBJ_ID member : ids) {
    char name[NW_NAME] = {};
    std::uint16_t type = 0;
    if (nw_->NWGetObjectName(conn, member, name, &type) != 0) continue;
    name[NW_NAME - 1] = 0;
    names.emplace_back(name);
  }
  return names;
}

// Scans every print queue on the port's connection and marks a queue serviced when one of its
// first 16 Q_SERVERS members is the port's or the adapter's name. Names are gathered under the
// lock and sent in blocks of 16 after it is released.
std::int32_t NetWareTransport::listQueues(std::uint16_t id, NETITEMPROC proc) {
  if (!proc) return NET_FAIL;
  const auto a = table_.adapterOf(id);
  if (!a) return NET_FAIL;
  const std::string portName = portNameOf(*a, *a->portById(id));
  std::vector<std::pair<std::string, bool>> queues;
  {
    std::lock_guard g(clientMutex_);
    const NWCONN_HANDLE conn = connectionFor(id);
    if (!conn) return NET_FAIL;
    NWOBJ_ID last = 0xFFFFFFFFu;
    char name[NW_NAME] = {};
    while (nw_->NWScanObject(conn, "*", NW_OT_PRINT_QUEUE, &last, name, nullptr) == 0) {
      name[NW_NAME - 1] = 0;
      const auto members = queueMembers(conn, name, kMembersCompared);
      const bool serviced = std::any_of(members.begin(), members.end(),
                                        [&](const std::string& m) { return m == portName || m == a->name; });
      queues.emplace_back(name, serviced);
    }
  }
  for (std::size_t from = 0; from < queues.size(); from += kBlockNames) {
    NWQUEUELIST block{};
    const std::size_t n = std::min(kBlockNames, queues.size() - from);
    block.Count = static_cast<std::uint16_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
      block.Serviced[i] = queues[from + i].second ? 1 : 0;
      std::snprintf(block.Names[i], sizeof block.Names[i], "%s", queues[from + i].first.c_str());
    }
    proc(&block, sizeof block);
  }
  return NET_OKAY;
}

// Removes the port's object from each named queue's Q_SERVERS set. For a single-port adapter that
// object is the adapter's own, and nothing more is done.
std::int32_t NetWareTransport::stopQueues(std::uint16_t id, const void* buffer, std::uint32_t length) {
  const auto names = queueNames(buffer, length);
  const auto a = table_.adapterOf(id);
  if (!names || !a) return NET_FAIL;
  const bool single = a->adapterKind == AdapterKind::SinglePort;
  const std::string portName = portNameOf(*a, *a->portById(id));
  const std::uint16_t portType = single ? kSinglePortObject : portObjectType(a->adapterKind);
  const std::string pattern = a->name + (a->adapterKind == AdapterKind::MultiPort ? "_P?" : "_???");
  std::lock_guard g(clientMutex_);
  const NWCONN_HANDLE conn = connectionFor(id);
  if (!conn) return NET_FAIL;
  for (const std::string& queue : *names) {
    nw_->NWDeleteObjectFromSet(conn, queue.c_str(), NW_OT_PRINT_QUEUE, "Q_SERVERS", portName.c_str(),
                               portType);
    if (single) continue;
    // The adapter's print-server member is removed only when none of the first 32 members still
    // matches its port-name pattern, such as PORTBAY_1_P? for a multi-port adapter. This way other
    // ports keep the queue serviced.
    const auto members = queueMembers(conn, queue, kMembersRead);
    const bool portsLeft = std::any_of(members.begin(), members.end(), [&](const std::string& m) {
      return namePatternMatches(pattern.c_str(), m.c_str());
    });
    if (!portsLeft)
      nw_->NWDeleteObjectFromSet(conn, queue.c_str(), NW_OT_PRINT_QUEUE, "Q_SERVERS", a->name.c_str(),
                                 NW_OT_PRINT_SERVER);
  }
  return NET_OKAY;
}

// ---- Item 13 ----------------------------------------------------------------------------------

std::int32_t NetWareTransport::currentPrintServer(std::uint16_t id, void* buffer, std::uint16_t* length) {
  const auto a = table_.adapterOf(id);
  if (!a || !buffer || !length || *length == 0) return NET_FAIL;
  const AdapterView::Port& port = *a->portById(id);
  if (a->pserver()) return copyOut(portNameOf(*a, port), buffer, length) ? NET_OKAY : NET_FAIL;
  std::size_t at = 0;
  switch (a->adapterKind) {
    case AdapterKind::MultiPort:
      return NET_FAIL;
    case AdapterKind::SinglePort:
      at = kestrel::kSinglePrintServer;
      break;
    case AdapterKind::External7390:
      at = (port.kind & 0xF0) == kestrel::kKindParallel7390 ? kestrel::kParallelPrintServer
                                                            : kestrel::kSerialPrintServer;
      break;
  }
  std::string name;
  // A block too short for the field leaves the name empty, which is still copied and answered
  // NET_OKAY. A field with no NUL gives its first 47 bytes.
  if (at + 48 <= port.block.size())
    name = workstationFieldName(reinterpret_cast<const char*>(port.block.data() + at), 48)
               .value_or(std::string(reinterpret_cast<const char*>(port.block.data() + at), 47));
  return copyOut(name, buffer, length) ? NET_OKAY : NET_FAIL;
}

}  // namespace wf::netware
