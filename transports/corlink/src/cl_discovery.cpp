/*
 * Finds CorLink servers and serves the workstation items that read and edit the "Servers" and
 * "Domains" lists. The sources are WNet enumeration of connected print resources, the two registry
 * lists, and the workgroup named under kVnetsupKey. run gathers unique names, leaving out this
 * computer and servers already in the ServerTable, and connects them. It then runs the
 * administrator check and the pipe opening for every known entry through atOnce. The edit items do
 * a read-change-write through readList/writeList under editLock_. Removals then drop servers from
 * the table and report each one through the dropped_ callback.
 */
#include "cl_discovery.h"

#include <algorithm>
#include <cstring>

#include "cl_log.h"
#include "cl_servers.h"
#include "platform/ascii_case.h"
#include "platform/net_connections.h"
#include "platform/registry.h"
#include "platform/registry_key.h"

namespace wf::corlink {
namespace {

// Buffer bytes per WNetEnumResourceA call.
constexpr DWORD kResourceBuffer = 16384;
// A list entry is 17 bytes: one kind byte, up to 15 name characters, and a terminating zero.
constexpr std::size_t kNameLimit = 15;

// A whole entry matches, case ignored, so "srv" finds "SRV" but not "SRV2".
bool listHas(const std::vector<std::string>& entries, std::string_view name) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const std::string& e) { return equalsIgnoringAsciiCase(e, name); });
}

// Entries are joined with bare commas: {"A","B"} gives "A,B".
std::string joinEntries(const std::vector<std::string>& entries) {
  std::string text;
  for (const auto& e : entries) text += (text.empty() ? "" : ",") + e;
  return text;
}

// Every entry of an open enumeration, all entries per call.
std::vector<NETRESOURCEA> enumerateAll(HANDLE handle, std::vector<std::vector<char>>& buffers) {
  std::vector<NETRESOURCEA> out;
  for (;;) {
    // Each round gets its own buffer, because the returned records point at strings inside it.
    // Moving inner vectors when the outer one grows keeps their storage, so the records in out
    // stay valid while the caller keeps buffers.
    buffers.emplace_back(kResourceBuffer);
    // A count of 0xFFFFFFFF asks for as many entries as fit. The loop ends on the first error,
    // which includes the end of the enumeration.
    DWORD count = 0xFFFFFFFF, size = kResourceBuffer;
    if (WNetEnumResourceA(handle, &count, buffers.back().data(), &size) != NO_ERROR) break;
    const auto* records = reinterpret_cast<const NETRESOURCEA*>(buffers.back().data());
    out.insert(out.end(), records, records + count);
  }
  // The handle is closed here, so callers must not close it themselves.
  WNetCloseEnum(handle);
  return out;
}

// A list entry (17 bytes: kind, name ending inside); empty when malformed.
std::optional<std::pair<std::uint8_t, std::string>> listEntryOf(const void* buffer, std::uint32_t length) {
  if (!buffer || length < kListEntrySize) return std::nullopt;
  const auto* b = static_cast<const std::uint8_t*>(buffer);
  const auto* name = reinterpret_cast<const char*>(b + 1);
  // The name sits in bytes 1 to 16. If there is no zero among them, the entry is malformed; so a
  // 16-character name is rejected and 15 is the longest accepted.
  const std::size_t size = strnlen(name, kListEntrySize - 1);
  if (size == kListEntrySize - 1) return std::nullopt;
  return std::pair{b[0], std::string(name, size)};
}

}  // namespace

// Blank and empty entries are skipped. For example, " a , ,b," gives {"a","b"}, and "" gives none.
std::vector<std::string> listEntries(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The test uses <= so that the text after the last comma, even when empty, is still examined.
  // start then passes size and the loop ends.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    std::string_view e = text.substr(start, comma - start);
    const auto first = e.find_first_not_of(" \t");
    if (first != std::string_view::npos)
      out.emplace_back(e.substr(first, e.find_last_not_of(" \t") - first + 1));
    start = comma + 1;
  }
  return out;
}

bool Discovery::isOwnComputer(std::string_view name) {
  // A failed GetComputerNameA counts as not this computer.
  char own[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof own;
  return GetComputerNameA(own, &size) && equalsIgnoringAsciiCase(own, name);
}

std::optional<std::string> Discovery::serverOf(const char* remoteName, const char* what, const char* own) {
  const std::string_view remote = remoteName ? remoteName : "";
  // A server name needs the two backslashes and at least one character after them.
  if (remote.size() < 3 || remote.substr(0, 2) != "\\\\") {
    log_.write(kLogConnections, {what, remote, " names no server; skipped\r\n"});
    return std::nullopt;
  }
  // A share names the server of its first component.
  std::string server(remote.substr(2, remote.find('\\', 2) - 2));
  if (isOwnComputer(server)) {
    log_.write(kLogConnections, {what, remote, own});
    return std::nullopt;
  }
  return server;
}

std::vector<PrinterConnection> Discovery::printerConnections() {
  std::vector<PrinterConnection> out;
  HANDLE handle = nullptr;
  // If the enumeration cannot be opened, no connections are returned.
  if (WNetOpenEnumA(RESOURCE_CONNECTED, RESOURCETYPE_PRINT, 0, nullptr, &handle) != NO_ERROR) return out;
  std::vector<std::vector<char>> buffers;
  for (const NETRESOURCEA& r : enumerateAll(handle, buffers)) {
    if (r.dwDisplayType != RESOURCEDISPLAYTYPE_DOMAIN && r.dwDisplayType != RESOURCEDISPLAYTYPE_SERVER &&
        r.dwDisplayType != RESOURCEDISPLAYTYPE_SHARE)
      continue;
    // Null local or remote names become empty strings.
    out.push_back({r.lpLocalName ? r.lpLocalName : "", r.lpRemoteName ? r.lpRemoteName : ""});
  }
  return out;
}

std::vector<std::string> Discovery::connectedServers() {
  std::vector<std::string> out;
  for (const auto& c : printerConnections())
    if (auto server = serverOf(c.remote.c_str(), "Connected printer ", " is on this computer; skipped\r\n"))
      out.push_back(*server);
  return out;
}

std::vector<std::string> Discovery::browse(const std::string& container) {
  std::vector<std::string> out;
  // A writable, zero-terminated copy, since lpRemoteName is a non-const char*.
  std::vector<char> name(container.begin(), container.end());
  name.push_back(0);
  NETRESOURCEA resource{};
  resource.dwScope = RESOURCE_GLOBALNET;
  resource.dwUsage = RESOURCEUSAGE_CONTAINER;
  resource.lpRemoteName = name.data();
  HANDLE handle = nullptr;
  if (WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, RESOURCEUSAGE_CONTAINER, &resource, &handle) !=
      NO_ERROR)
    return out;
  std::vector<std::vector<char>> buffers;
  for (const NETRESOURCEA& r : enumerateAll(handle, buffers)) {
    if (r.dwDisplayType != RESOURCEDISPLAYTYPE_SERVER && r.dwDisplayType != RESOURCEDISPLAYTYPE_SHARE)
      continue;
    if (auto server = serverOf(r.lpRemoteName, "Browsed name ", " is this computer; skipped\r\n"))
      out.push_back(*server);
  }
  return out;
}

std::optional<std::string> Discovery::workgroup() {
  const RegistryKey key = openRegistryKey(HKEY_LOCAL_MACHINE, kVnetsupKey, KEY_READ);
  if (!key) {
    log_.write(kLogConnections, {"Unable to open ", kVnetsupKey, " in registry\r\n"});
    return std::nullopt;
  }
  // A name over 15 characters, or an unterminated one, is bounded by the 16-byte buffer: the query
  // fails or strnlen stops at 16.
  char name[16] = {};
  DWORD type = 0, size = sizeof name;
  const LONG r =
      RegQueryValueExA(key.get(), "Workgroup", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  if (r != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  return std::string(name, strnlen(name, sizeof name));
}

bool Discovery::run(const EnumerationOptions& options) {
  // Every server found, in the order found, each once; then all of them
  // asked at once, so a silent one costs its reply wait and no more.
  std::vector<std::string> found;
  auto add = [&](const std::string& name) {
    // A name is skipped if it was already found (case ignored), names this computer, or is already
    // in the server table.
    if (!listHas(found, name) && !isOwnComputer(name) && !servers_.find(name)) found.push_back(name);
  };
  // The search order is: connected printers, the "Servers" list, the own workgroup when
  // enumerateDomain is set, and then each entry of "Domains".
  for (const auto& server : connectedServers()) add(server);
  for (const auto& server : listEntries(options.servers)) add(server);
  if (options.enumerateDomain)
    if (auto group = workgroup(); group && !group->empty())
      for (const auto& server : browse(*group)) add(server);
  for (const auto& domain : listEntries(options.domains))
    for (const auto& server : browse(domain)) add(server);
  servers_.connectAll(found);
  std::vector<std::shared_ptr<ServerEntry>> known;
  // known covers every server in the table, including those connected on earlier runs, not just
  // the ones found now.
  for (const auto& name : servers_.names())
    if (auto e = servers_.share(name)) known.push_back(std::move(e));
  atOnce(known.size(), [&](std::size_t i) {
    ServerEntry& e = *known[i];
    servers_.checkAdministrator(e);
    if (servers_.needsAdminPipe(e)) servers_.openAdminPipe(e);
  });
  // True whenever the table holds any server, even if this run found none.
  return !known.empty();
}

std::int32_t Discovery::getLists(NETITEMPROC proc) {
  if (!proc) return NET_FAIL;
  for (const auto& [kind, value] :
       {std::pair{kListDomain, kValueDomains}, std::pair{kListServer, kValueServers}}) {
    // If the registry key cannot be opened, the list reads as "" and no entry is reported.
    for (const auto& name : listEntries(readList(value, log_).value_or(""))) {
      if (name.size() > kNameLimit) {
        log_.write(kLogConnections, {"List entry ", name, " is longer than 15 characters; skipped\r\n"});
        continue;
      }
      // The entry is zero-filled past the kind byte, so the name ends with a zero. For example,
      // "SRV" gives {2,'S','R','V',0,...}.
      std::uint8_t entry[kListEntrySize] = {kind};
      std::memcpy(entry + 1, name.data(), name.size());
      proc(entry, kListEntrySize);
    }
  }
  return NET_OKAY;
}

std::int32_t Discovery::getFlags(void* buffer, std::uint16_t* length) {
  // length may be null; when given, it must allow the two flag bytes.
  if (!buffer || (length && *length < 2)) return NET_FAIL;
  auto options = readEnumerationOptions(log_);
  if (!options) return NET_FAIL;
  auto* b = static_cast<std::uint8_t*>(buffer);
  b[0] = static_cast<std::uint8_t>(options->enumerateDomain);
  b[1] = static_cast<std::uint8_t>(options->onlyQueues);
  if (length) *length = 2;
  return NET_OKAY;
}

std::int32_t Discovery::addName(const void* buffer, std::uint32_t length) {
  const auto entry = listEntryOf(buffer, length);
  if (!entry || entry->second.empty()) return NET_FAIL;
  // Any kind other than kListServer edits the "Domains" list.
  const char* value = entry->first == kListServer ? kValueServers : kValueDomains;
  std::lock_guard edit(editLock_);
  const auto text = readList(value, log_);
  if (!text) return NET_FAIL;
  auto entries = listEntries(*text);
  // A name already listed (case ignored) succeeds without a write.
  if (listHas(entries, entry->second)) return NET_OKAY;
  entries.push_back(entry->second);
  const std::string added = joinEntries(entries);
  // The joined text must leave room for a terminator within kListBytes.
  if (added.size() >= kListBytes) {
    log_.write(kLogConnections, {"List ", value, " has no room for ", entry->second, "\r\n"});
    return NET_FAIL;
  }
  return writeList(value, added) ? NET_OKAY : NET_FAIL;
}

std::int32_t Discovery::removeName(const void* buffer, std::uint32_t length) {
  const auto entry = listEntryOf(buffer, length);
  if (!entry) return NET_FAIL;
  const bool server = entry->first == kListServer;
  const char* value = server ? kValueServers : kValueDomains;
  {
    std::lock_guard edit(editLock_);
    const auto text = readList(value, log_);
    if (!text) return NET_FAIL;
    auto entries = listEntries(*text);
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const std::string& e) {
      return equalsIgnoringAsciiCase(e, entry->second);
    });
    // A name that is not listed counts as removed.
    if (it == entries.end()) return NET_OKAY;
    entries.erase(it);
    if (!writeList(value, joinEntries(entries))) return NET_FAIL;
  }
  // The drop raises events: after the edit, with no lock held.
  if (server) {
    // A server is kept in the table while a connected printer still uses it.
    if (!listHas(connectedServers(), entry->second)) drop(entry->second);
  } else {
    dropServersOf(entry->second);
  }
  return NET_OKAY;
}

std::int32_t Discovery::setFlags(const void* buffer, std::uint32_t length) {
  if (!buffer || length < 2) return NET_FAIL;
  const auto* b = static_cast<const std::uint8_t*>(buffer);
  // Byte 0 sets enumerateDomain and byte 1 sets onlyQueues, the same order as getFlags.
  const bool domainWritten = writeDword(kValueEnumerateDomain, b[0]);
  // Turning workgroup enumeration off drops the workgroup's servers that are not otherwise kept,
  // but only once the write has succeeded.
  if (domainWritten && b[0] == 0)
    if (auto group = workgroup(); group && !group->empty()) dropServersOf(*group);
  const bool queuesWritten = writeDword(kValueOnlyQueues, b[1]);
  // Both writes are attempted even when the first one fails.
  return domainWritten && queuesWritten ? NET_OKAY : NET_FAIL;
}

void Discovery::dropServersOf(const std::string& container) {
  const auto listed = listEntries(readList(kValueServers, log_).value_or(""));
  const auto connected = connectedServers();
  for (const auto& server : browse(container))
    if (!listHas(listed, server) && !listHas(connected, server)) drop(server);
}

void Discovery::drop(const std::string& name) {
  ServerEntry* e = servers_.find(name);
  if (!e) return;
  // The name is copied before the entry is removed, so the callback gets a string of its own.
  const std::string gone = e->name;
  servers_.remove(*e);
  // The callback is optional.
  if (dropped_) dropped_(gone);
}

}  // namespace wf::corlink
