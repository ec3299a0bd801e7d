/*
 * Simulates network connections, the user name and the computer name for the program, all driven
 * by a scenario. load parses the "network." sections into a mutex-guarded State, replaces that
 * State only when the whole parse succeeds, and writes the workstation names into the registry.
 * writeRemote appends length-prefixed records to one sink file per remote name in the runtime
 * directory, and writtenTo reads them back. openEnum copies the matching entries into
 * OpenEnumerations under a fresh handle, which WNetEnumResourceA then pages through. Each entry
 * point goes through netConnections(), which hands the scenario follower a loader that calls load
 * before returning the shared instance.
 */
#include "platform/net_connections.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "platform/byte_codec.h"
#include "platform/parallel_port.h"
#include "platform/registry_key.h"
#include "platform/runtime_dir.h"
#include "platform/trace.h"
#include "platform/unique_fd.h"
#include "scenario_follower.h"
#include "text_fold.h"

namespace wf::netconn {
namespace {

// The sink keeps one file per remote name in the runtime directory, so every
// process of a run writes to and reads the same queues.
std::optional<std::filesystem::path> sinkPath(std::string_view remoteName) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a keeps any remote name a short file name
  // The hash runs over the folded name, the same folding writeRemote uses when it matches names,
  // so every spelling that passes that check lands in one file.
  for (char c : foldCase(remoteName)) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char name[32];
  // "netsink/" plus 16 hex digits plus the terminator is 25 bytes, which fits in name.
  std::snprintf(name, sizeof name, "netsink/%016llx", static_cast<unsigned long long>(h));
  auto path = runtimePath(name);
  // If the parent directory cannot be ensured private, the result is nullopt, and callers report a
  // failure instead of writing anywhere else.
  if (path && !ensurePrivateDir(path->parent_path(), true, nullptr)) return std::nullopt;
  return path;
}

// Longer names are refused, never cut.
constexpr std::size_t kMaxNetName = 255;
constexpr const char* kVnetsupKey = "System\\CurrentControlSet\\Services\\VxD\\VNETSUP";

// A backslash is refused because share names are split on it, and a comma because domain lists are
// split on it. Control characters are refused too, so for example "" or a 256-character name
// fails.
bool isPlainNetName(std::string_view name, std::size_t maxLength) {
  if (name.empty() || name.size() > maxLength) return false;
  for (char c : name)
    if (c == '\\' || c == ',' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

// "\\SERVER\SHARE"
bool isShareName(std::string_view name) {
  // With "\\\\SRV\\PRN", dropping the prefix leaves "SRV\\PRN", the slash is at 3, and "SRV" and
  // "PRN" both pass. "\\\\SRV\\A\\B" fails, because the share part "A\\B" holds a backslash.
  if (name.size() > kMaxNetName || !name.starts_with("\\\\")) return false;
  name.remove_prefix(2);
  const auto slash = name.find('\\');
  return slash != std::string_view::npos && isPlainNetName(name.substr(0, slash), kMaxNetName) &&
         isPlainNetName(name.substr(slash + 1), kMaxNetName);
}

void traceSkippedLine(std::string_view section, std::string_view line, std::string_view why) {
  platformTrace("network connections: [" + std::string(section) + "] \"" + std::string(line) +
                "\" skipped: " + std::string(why));
}

// The text and its terminator into `buffer` of `size` bytes, else the size needed into `size`.
bool copyTerminated(const std::string& text, char* buffer, std::uint32_t& size) {
  // A null buffer is treated like one that is too small. For "ALICE", size becomes 6 because the
  // terminator counts, and nothing is copied.
  if (!buffer || size < text.size() + 1) {
    size = static_cast<std::uint32_t>(text.size() + 1);
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

struct Domain {
  std::string name;
  std::vector<std::string> computers;
};

// The neighbourhood as the scenario gives it.
struct Neighbourhood {
  std::vector<std::string> connected;  // "\\SERVER\SHARE"
  std::vector<Domain> domains;
  std::string computerName;  // empty: not given
  std::string workgroup;
  std::string user;
};

// Domains are matched case-insensitively, so a repeated domain line adds its computers to the
// first entry and keeps that entry's spelling. For "Sales = PC1, , PC2", the computers PC1 and PC2
// are added.
void readDomain(const std::string& line, std::vector<Domain>& domains) {
  std::string name, list;
  if (!splitScenarioEntry(line, name, list) || !isPlainNetName(name, kMaxNetName)) {
    traceSkippedLine("network.domains", line, "not 'name = computer, ...'");
    return;
  }
  auto domain = std::find_if(domains.begin(), domains.end(),
                             [&](const Domain& d) { return equalsIgnoringAsciiCase(d.name, name); });
  if (domain == domains.end()) domain = domains.insert(domains.end(), Domain{name, {}});
  std::string_view rest = list;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view computer = trimBlanks(rest.substr(0, comma));
    // When there is no comma, the whole rest is consumed, which ends the loop after this piece.
    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    // Empty pieces from doubled or trailing commas are dropped without a trace.
    if (computer.empty()) continue;
    if (isPlainNetName(computer, kMaxNetName))
      domain->computers.emplace_back(computer);
    else
      traceSkippedLine("network.domains", line, "computer name \"" + std::string(computer) + "\"");
  }
}

// A later line for the same key overwrites the earlier value. Unknown keys and bad values are
// traced and ignored, never fatal.
void readWorkstationLine(const std::string& line, Neighbourhood& n) {
  std::string key, value;
  if (!splitScenarioEntry(line, key, value))
    return traceSkippedLine("network.workstation", line, "not 'key = value'");
  key = foldCase(key);
  std::string* field = key == "computer"    ? &n.computerName
                       : key == "workgroup" ? &n.workgroup
                       : key == "user"      ? &n.user
                                            : nullptr;
  if (!field) return traceSkippedLine("network.workstation", line, "unknown key");
  // A user name may have up to kMaxNetName characters, while the computer name and workgroup are
  // held to MAX_COMPUTERNAME_LENGTH.
  const std::size_t maxLength = field == &n.user ? kMaxNetName : MAX_COMPUTERNAME_LENGTH;
  if (!isPlainNetName(value, maxLength))
    return traceSkippedLine("network.workstation", line,
                            "not a name of 1 to " + std::to_string(maxLength) + " characters");
  *field = value;
}

// Bad lines here are only traced and skipped, unlike bad redirection lines, which make load fail.
Neighbourhood readNeighbourhood(const Scenario& scenario) {
  Neighbourhood n;
  for (const auto& line : scenario.section("network.connected")) {
    if (isShareName(line))
      n.connected.push_back(line);
    else
      traceSkippedLine("network.connected", line, "not \\\\server\\share");
  }
  for (const auto& line : scenario.section("network.domains")) readDomain(line, n.domains);
  for (const auto& line : scenario.section("network.workstation")) readWorkstationLine(line, n);
  return n;
}

// Where programs of the workstation look its names up.
void writeWorkstationNames(const Neighbourhood& n) {
  // When neither name is given, the key is not opened at all.
  if (n.computerName.empty() && n.workgroup.empty()) return;
  LONG result = ERROR_SUCCESS;
  if (const RegistryKey key = openRegistryKey(HKEY_LOCAL_MACHINE, kVnetsupKey, KEY_WRITE, true, &result)) {
    for (const auto& [name, value] :
         {std::pair{"ComputerName", &n.computerName}, {"Workgroup", &n.workgroup}}) {
      // Once one write fails, the remaining values are skipped, so result keeps the first error
      // for the trace.
      if (value->empty() || result != ERROR_SUCCESS) continue;
      result = RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                              static_cast<DWORD>(value->size() + 1));
    }
  }
  if (result != ERROR_SUCCESS)
    platformTrace("network connections: workstation names not written to the registry: error " +
                  std::to_string(result) + " " + registryFailureReason());
}

// The host name up to its first '.', upper-cased and, as a computer name, 15 characters at most.
std::string hostComputerName() {
  // One byte is held back and strnlen bounds the length, so a truncated host name still yields a
  // terminated string. If gethostname fails, the result is empty.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  std::string name(host, ::strnlen(host, sizeof host));
  // min also covers npos when there is no dot. For example, "build01.lab.local" becomes "build01",
  // which is then upper-cased to "BUILD01".
  name.resize(std::min({name.find('.'), name.size(), std::size_t{MAX_COMPUTERNAME_LENGTH}}));
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// Looks up the effective uid with the reentrant call. If that fails or the 4096-byte string area
// is too small, it falls back to $USER, and then to an empty name.
std::string accountName() {
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> strings{};
  if (::getpwuid_r(::geteuid(), &entry, strings.data(), strings.size(), &found) == 0 && found &&
      found->pw_name)
    return found->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "";
}

// What an enumeration lists, fixed at its open.
struct ListedEntry {
  DWORD scope;
  DWORD type;
  DWORD displayType;
  DWORD usage;
  std::string localName;  // empty: none
  std::string remoteName;

  // The buffer space one entry takes: the record plus each non-empty string with its terminator.
  // An empty localName is stored as a null pointer, not as text.
  std::size_t bytes() const {
    return sizeof(NETRESOURCEA) + remoteName.size() + 1 + (localName.empty() ? 0 : localName.size() + 1);
  }
};

// Handles are increasing integers cast to HANDLE, starting at 1, so they are never null and never
// reused. Each handle owns its entry list and a cursor that read advances.
class OpenEnumerations {
 public:
  HANDLE open(std::vector<ListedEntry> entries) {
    std::lock_guard lock(m_);
    open_[++last_] = Enumeration{std::move(entries), 0};
    return reinterpret_cast<HANDLE>(last_);
  }

  DWORD close(HANDLE handle) {
    std::lock_guard lock(m_);
    return open_.erase(reinterpret_cast<std::uintptr_t>(handle)) ? NO_ERROR : ERROR_INVALID_HANDLE;
  }

  // Records are laid down from the front of the buffer and their strings from the back, and an
  // entry is taken only when it fits whole. For example, with room for two entries and *count of
  // 5, two are written, *count becomes 2, and the next call continues from the third.
  DWORD read(HANDLE handle, DWORD* count, void* buffer, DWORD* bufferSize) {
    // The caller reads the front of the buffer as NETRESOURCEA records, so the buffer must be
    // aligned for that type.
    if (!count || !bufferSize || *count == 0 || (!buffer && *bufferSize != 0) ||
        reinterpret_cast<std::uintptr_t>(buffer) % alignof(NETRESOURCEA) != 0)
      return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(m_);
    auto it = open_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == open_.end()) return ERROR_INVALID_HANDLE;
    Enumeration& e = it->second;
    if (e.next == e.entries.size()) return ERROR_NO_MORE_ITEMS;
    auto* base = static_cast<char*>(buffer);
    std::size_t recordsEnd = 0;
    std::size_t textsStart = *bufferSize;
    DWORD n = 0;
    for (; n < *count && e.next < e.entries.size(); ++n, ++e.next) {
      const ListedEntry& entry = e.entries[e.next];
      // The whole entry is checked before any of its text is placed, so no entry is ever written
      // partly.
      if (recordsEnd + entry.bytes() > textsStart) break;
      auto put = [&](const std::string& text) -> char* {
        if (text.empty()) return nullptr;
        textsStart -= text.size() + 1;
        std::memcpy(base + textsStart, text.c_str(), text.size() + 1);
        return base + textsStart;
      };
      const NETRESOURCEA record{entry.scope,
                                entry.type,
                                entry.displayType,
                                entry.usage,
                                put(entry.localName),
                                put(entry.remoteName),
                                nullptr,
                                nullptr};
      std::memcpy(base + recordsEnd, &record, sizeof record);
      recordsEnd += sizeof record;
    }
    // When even the first pending entry does not fit, the cursor stays put and *bufferSize reports
    // what that entry needs.
    if (n == 0) {
      *bufferSize = static_cast<DWORD>(e.entries[e.next].bytes());
      return ERROR_MORE_DATA;
    }
    *count = n;
    return NO_ERROR;
  }

 private:
  struct Enumeration {
    std::vector<ListedEntry> entries;
    std::size_t next;
  };
  std::mutex m_;
  std::map<std::uintptr_t, Enumeration> open_;
  std::uintptr_t last_ = 0;
};

OpenEnumerations& openEnumerations() {
  static auto* instance = new OpenEnumerations;  // never destroyed: a thread may still enumerate at exit
  return *instance;
}

}  // namespace

struct NetConnections::State {
  mutable std::mutex m;
  // Index 0 is never used, because parallelPortNumber gives 0 only for names that are not ports.
  std::array<std::string, 10> remote;  // by port number 1..9
  std::set<std::string> unreachable;   // folded remote names
  Neighbourhood neighbourhood;
};

NetConnections::NetConnections() : state_(std::make_unique<State>()) {}
NetConnections::~NetConnections() = default;

// Everything is parsed into locals and swapped in under the lock, so a bad redirection line leaves
// the previous state untouched. The workstation names are written to the registry before the swap,
// without holding the lock. A later line for the same port replaces the earlier one.
bool NetConnections::load(const Scenario& scenario, std::string* error) {
  std::array<std::string, 10> remote;
  for (const auto& line : scenario.section("network.redirections")) {
    std::string local, name;
    int n = splitScenarioEntry(line, local, name) ? parallelPortNumber(local) : 0;
    if (n == 0 || name.empty()) {
      if (error) *error = "network.redirections: \"" + line + "\" is not 'LPTn = remote name'";
      return false;
    }
    remote[n] = name;
  }
  std::set<std::string> unreachable;
  for (const auto& line : scenario.section("network.unreachable")) unreachable.insert(foldCase(line));
  Neighbourhood neighbourhood = readNeighbourhood(scenario);
  writeWorkstationNames(neighbourhood);
  std::lock_guard lock(state_->m);
  state_->remote = std::move(remote);
  state_->unreachable = std::move(unreachable);
  state_->neighbourhood = std::move(neighbourhood);
  return true;
}

void NetConnections::clear() {
  std::lock_guard lock(state_->m);
  state_->remote = {};
  state_->unreachable.clear();
  state_->neighbourhood = {};
}

// An empty remoteName makes the port read as not connected in getConnection and getUser.
bool NetConnections::setRedirection(std::string_view localName, std::string remoteName) {
  int n = parallelPortNumber(localName);
  if (n == 0) return false;
  std::lock_guard lock(state_->m);
  state_->remote[n] = std::move(remoteName);
  return true;
}

void NetConnections::setReachable(std::string_view remoteName, bool reachable) {
  std::lock_guard lock(state_->m);
  if (reachable)
    state_->unreachable.erase(foldCase(remoteName));
  else
    state_->unreachable.insert(foldCase(remoteName));
}

// The name is copied under the lock and handed out after the lock is released. A name that is not
// a port gives kBadDevice, and a buffer that is too small gives kMoreData with length set to the
// size needed.
std::uint32_t NetConnections::getConnection(std::string_view localName, char* remoteName,
                                            std::uint32_t& length) const {
  int n = parallelPortNumber(localName);
  if (n == 0) return kBadDevice;
  std::string name;
  {
    std::lock_guard lock(state_->m);
    name = state_->remote[n];
  }
  if (name.empty()) return kNotConnected;
  return copyTerminated(name, remoteName, length) ? kNoError : kMoreData;
}

// The remote name must be the target of some port's redirection, and must not be marked
// unreachable. The lock covers only that check, not the file write. For data "AB", the record is
// 02 00 00 00 'A' 'B': a little-endian 32-bit length, then the bytes.
std::uint32_t NetConnections::writeRemote(std::string_view remoteName, std::string_view data) {
  {
    std::lock_guard lock(state_->m);
    auto key = foldCase(remoteName);
    bool known = false;
    for (const auto& r : state_->remote) known = known || (!r.empty() && foldCase(r) == key);
    if (!known) return kBadNetName;
    if (state_->unreachable.count(key)) return kBadNetPath;
  }
  auto path = sinkPath(remoteName);
  if (!path) return kGenFailure;
  const std::string record = ByteWriter().le32(static_cast<std::uint32_t>(data.size())).bytes(data).take();
  // O_APPEND together with the single write call is what keeps concurrent writers' records whole.
  UniqueFd fd(::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return kGenFailure;
  // One append per record keeps records from different processes whole.
  return ::write(fd.get(), record.data(), record.size()) == static_cast<ssize_t>(record.size()) ? kNoError
                                                                                                : kGenFailure;
}

// A missing file gives an empty list, and reading stops at the first record that is cut short.
std::vector<std::string> NetConnections::writtenTo(std::string_view remoteName) const {
  std::vector<std::string> writes;
  auto path = sinkPath(remoteName);
  if (!path) return writes;
  std::ifstream in(*path, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  ByteReader records(bytes);
  std::uint32_t n = 0;
  std::string_view record;
  while (records.le32(n) && records.bytes(n, record)) writes.emplace_back(record);
  return writes;
}

// Fallbacks are taken outside the lock: a missing computer name comes from the host, and a missing
// user from the account. The workgroup has no fallback.
NetConnections::Workstation NetConnections::workstation() const {
  Workstation w;
  {
    std::lock_guard lock(state_->m);
    w = {state_->neighbourhood.computerName, state_->neighbourhood.workgroup, state_->neighbourhood.user};
  }
  if (w.computerName.empty()) w.computerName = hostComputerName();
  if (w.user.empty()) w.user = accountName();
  return w;
}

// The entries are copied now, so later scenario changes do not affect an open handle. A type
// without the print bit lists nothing, but still gets a handle whose first read returns
// ERROR_NO_MORE_ITEMS.
DWORD NetConnections::openEnum(DWORD scope, DWORD type, DWORD usage, const NETRESOURCEA* resource,
                               HANDLE* enumHandle) const {
  if (!enumHandle) return ERROR_INVALID_PARAMETER;
  std::vector<ListedEntry> entries;
  std::lock_guard lock(state_->m);
  if (scope == RESOURCE_CONNECTED) {
    if (type == RESOURCETYPE_ANY || (type & RESOURCETYPE_PRINT) != 0) {
      for (int n = 1; n <= 9; ++n) {
        const std::string& remote = state_->remote[n];
        if (remote.empty()) continue;
        // A redirection that is not a share name is traced and left out of the list, but still
        // counts for getConnection and writeRemote.
        if (!isShareName(remote)) {
          platformTrace("network connections: LPT" + std::to_string(n) + " is redirected to \"" + remote +
                        "\", not a \\\\server\\share: not listed");
          continue;
        }
        entries.push_back({RESOURCE_CONNECTED, RESOURCETYPE_PRINT, RESOURCEDISPLAYTYPE_SHARE,
                           RESOURCEUSAGE_CONNECTABLE, "LPT" + std::to_string(n), remote});
      }
      for (const auto& remote : state_->neighbourhood.connected)
        entries.push_back({RESOURCE_CONNECTED, RESOURCETYPE_PRINT, RESOURCEDISPLAYTYPE_SHARE,
                           RESOURCEUSAGE_CONNECTABLE, "", remote});
    }
  } else if (scope == RESOURCE_GLOBALNET) {
    // A global enumeration needs a domain name to list, and an unknown domain gives
    // ERROR_BAD_NETPATH.
    if (!resource || !resource->lpRemoteName) return ERROR_INVALID_PARAMETER;
    const std::string name = foldCase(resource->lpRemoteName);
    const auto& domains = state_->neighbourhood.domains;
    auto domain = std::find_if(domains.begin(), domains.end(),
                               [&](const Domain& d) { return foldCase(d.name) == name; });
    if (domain == domains.end()) return ERROR_BAD_NETPATH;
    if (usage == 0 || (usage & RESOURCEUSAGE_CONTAINER) != 0)
      for (const auto& computer : domain->computers)
        entries.push_back({RESOURCE_GLOBALNET, RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_SERVER,
                           RESOURCEUSAGE_CONTAINER, "", "\\\\" + computer});
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  *enumHandle = openEnumerations().open(std::move(entries));
  return NO_ERROR;
}

// A null or empty name skips the connection check. Otherwise the name must be a redirected port, a
// redirection target, or a connected share, all compared case-insensitively.
DWORD NetConnections::getUser(const char* name, char* userName, DWORD* length) const {
  if (!length) return ERROR_INVALID_PARAMETER;
  if (name && *name) {
    const std::string folded = foldCase(name);
    bool connected = false;
    {
      std::lock_guard lock(state_->m);
      const int n = parallelPortNumber(name);
      connected = n != 0 && !state_->remote[n].empty();
      for (const auto& remote : state_->remote)
        connected = connected || (!remote.empty() && foldCase(remote) == folded);
      for (const auto& remote : state_->neighbourhood.connected)
        connected = connected || foldCase(remote) == folded;
    }
    if (!connected) return ERROR_NOT_CONNECTED;
  }
  // The user is taken through workstation(), so the account name is used when the scenario names
  // none.
  const std::string user = workstation().user;
  if (user.empty()) return ERROR_NO_NETWORK;
  return copyTerminated(user, userName, *length) ? NO_ERROR : static_cast<DWORD>(ERROR_MORE_DATA);
}

namespace {

// The process's connections and the scenario they follow.
struct ProcessConnections {
  NetConnections connections;
  ScenarioFollower scenario{"network.", "network connections"};
};

ProcessConnections& processConnections() {
  // Never destroyed: an abandoned thread may still call it at exit.
  static auto* instance = new ProcessConnections;
  return *instance;
}

}  // namespace

NetConnections& netConnections() {
  ProcessConnections& p = processConnections();
  // Loading writes the workstation's names into the data root's registry.
  p.scenario.follow([&](const Scenario& s, std::string* error) { return p.connections.load(s, error); });
  return p.connections;
}

}  // namespace wf::netconn

namespace wf {

DWORD WNetOpenEnumA(DWORD scope, DWORD type, DWORD usage, const NETRESOURCEA* resource, HANDLE* enumHandle) {
  return netconn::netConnections().openEnum(scope, type, usage, resource, enumHandle);
}

DWORD WNetEnumResourceA(HANDLE enumHandle, DWORD* count, void* buffer, DWORD* bufferSize) {
  return netconn::openEnumerations().read(enumHandle, count, buffer, bufferSize);
}

DWORD WNetCloseEnum(HANDLE enumHandle) {
  return netconn::openEnumerations().close(enumHandle);
}

DWORD WNetGetUserA(const char* name, char* userName, DWORD* length) {
  return netconn::netConnections().getUser(name, userName, length);
}

// On success, *size excludes the terminator, for example 7 for "BUILD01". When the buffer is too
// small, the call returns FALSE with *size holding the length plus the terminator.
BOOL GetComputerNameA(char* buffer, DWORD* size) {
  if (!size) return FALSE;
  const std::string name = netconn::netConnections().workstation().computerName;
  if (!netconn::copyTerminated(name, buffer, *size)) return FALSE;
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}

}  // namespace wf
