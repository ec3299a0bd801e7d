// Items 1 to 4: the workgroups and computers the walk visits, and whether it
// walks the own workgroup. On the caller's thread; only the registry.
#include "peer_items.h"

#include <cstring>

#include "peer_transport.h"
#include "platform/byte_codec.h"
#include "platform/registry.h"
#include "platform/registry_key.h"

namespace wf::peer {
namespace {

// Item codes taken by getInfo and setInfo. List is only read and add and remove are only set,
// while the default-workgroup switch goes both ways. Any other code gets NET_BADCMD.
constexpr std::uint16_t kItemList = 1;
constexpr std::uint16_t kItemAdd = 2;
constexpr std::uint16_t kItemRemove = 3;
constexpr std::uint16_t kItemDefaultWorkgroup = 4;
// Kinds kept in byte 0 of a PEERENTRY; listOfKind maps each to its list.
constexpr std::uint8_t kKindWorkgroup = 1;
constexpr std::uint8_t kKindComputer = 2;
constexpr DWORD kNameRead = 20;  // a listed name is read with at most this many bytes
// A value moved down by a removal may be longer than a name; past this the removal is refused.
constexpr DWORD kMovedValueLimit = 4096;
// Bytes of the name field that starts at offset 1 of a PEERENTRY, terminator included; getInfo
// reads names straight into it.
constexpr std::size_t kEntryName = 16;

// The count value: DWORD-sized, with its type.
std::optional<DWORD> countValue(HKEY key, const char* name, DWORD* type = nullptr) {
  // A value of another size fails here. A shorter one succeeds with a smaller size, and a longer
  // one makes the query report more data, so only a four-byte value counts.
  DWORD value = 0, size = sizeof value;
  if (RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      size != sizeof value)
    return std::nullopt;
  return value;
}
// How many values the key holds: no loop reads more names than that.
DWORD valueCount(HKEY key) {
  // Stays 0 when the query fails, so callers' loops then read nothing. The total includes the
  // count value itself, so it bounds the indices only loosely.
  DWORD n = 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &n, nullptr, nullptr);
  return n;
}
// A name value read with at most `limit` bytes, up to its terminator.
std::optional<std::string> nameValue(HKEY key, const std::string& valueName, DWORD limit,
                                     DWORD* type = nullptr) {
  std::vector<char> buffer(limit);
  DWORD size = limit;
  // A value longer than limit fails the query, so it yields none rather than a cut name.
  if (RegQueryValueExA(key, valueName.c_str(), nullptr, type, reinterpret_cast<BYTE*>(buffer.data()),
                       &size) != ERROR_SUCCESS)
    return std::nullopt;
  // Stops at the first zero within the bytes actually read; an unterminated value keeps all of
  // them.
  return std::string(buffer.data(), strnlen(buffer.data(), size));
}
bool hasValue(HKEY key, const std::string& valueName) {
  DWORD size = 0;
  // With no buffer the query only reports the size, so this succeeds for any existing value,
  // whatever its length.
  return RegQueryValueExA(key, valueName.c_str(), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
}
// A value whole, with its type; none when missing or longer than `limit`.
std::optional<std::pair<DWORD, std::vector<BYTE>>> wholeValue(HKEY key, const std::string& valueName,
                                                              DWORD limit) {
  DWORD type = REG_NONE, size = 0;
  // The first query only sizes the value and the second reads it. If the value grew in between,
  // the second query fails and none is returned.
  if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      size > limit)
    return std::nullopt;
  std::vector<BYTE> bytes(size);
  if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  // Trims to what the second query read, should the value have shrunk since it was sized.
  bytes.resize(size);
  return std::pair{type, std::move(bytes)};
}

// The registry key, count value and numbered value pattern of one list.
struct ListNames {
  const char* key;
  const char* count;
  const char* value;  // with %d
};

// Anything but Computers maps to the workgroup list.
ListNames namesOf(PeerList list) {
  return list == PeerList::Computers ? ListNames{kComputersKey, "NumComp", "Computer%d"}
                                     : ListNames{kWorkgroupsKey, "NumWork", "WorkGroup%d"};
}

std::string valueName(const char* pattern, DWORD i) {
  char name[32];
  // Numbers start at 1: pattern Computer%d with i = 3 gives Computer3.
  std::snprintf(name, sizeof name, pattern, static_cast<int>(i));
  return name;
}

std::optional<PeerList> listOfKind(std::uint8_t kind) {
  if (kind == kKindComputer) return PeerList::Computers;
  if (kind == kKindWorkgroup) return PeerList::Workgroups;
  return std::nullopt;
}

// A PEERENTRY's name: empty when the record is short or the name unterminated.
std::optional<std::string> entryName(const void* buffer, std::uint32_t length) {
  if (!buffer || length < kPeerEntryBytes) return std::nullopt;
  const char* name = static_cast<const char*>(buffer) + 1;
  // With 16 name bytes and no zero among them, strnlen returns 16 and the record is refused; a
  // 15-character name with its terminator is the longest accepted.
  const std::size_t n = strnlen(name, kEntryName);
  if (n == kEntryName) return std::nullopt;
  return std::string(name, n);
}

}  // namespace

void ensurePeerKeys() {
  // A computers key that opens means nothing is rewritten, so existing lists and the switch
  // survive. Otherwise both counts start at zero and the own-workgroup switch at 1, and a key that
  // cannot be opened just skips its value.
  if (openRegistryKey(HKEY_LOCAL_MACHINE, kComputersKey, KEY_QUERY_VALUE)) return;
  const DWORD zero = 0;
  const BYTE one = 1;
  if (const RegistryKey c = openRegistryKey(HKEY_LOCAL_MACHINE, kComputersKey, KEY_ALL_ACCESS, true))
    RegSetValueExA(c.get(), "NumComp", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
  if (const RegistryKey w = openRegistryKey(HKEY_LOCAL_MACHINE, kWorkgroupsKey, KEY_ALL_ACCESS, true))
    RegSetValueExA(w.get(), "NumWork", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
  if (const RegistryKey root = openRegistryKey(HKEY_LOCAL_MACHINE, kCorPeerKey, KEY_ALL_ACCESS, true))
    RegSetValueExA(root.get(), "DoDefaultWorkGroup", 0, REG_BINARY, &one, 1);
}

bool readDoDefaultWorkgroup() {
  const RegistryKey root = openRegistryKey(HKEY_LOCAL_MACHINE, kCorPeerKey, KEY_QUERY_VALUE);
  if (!root) return false;
  BYTE value = 0;
  // Only one byte is read. A longer value fails the query, and that reads as false, as does a
  // missing key or value.
  DWORD size = 1;
  return RegQueryValueExA(root.get(), "DoDefaultWorkGroup", nullptr, nullptr, &value, &size) ==
             ERROR_SUCCESS &&
         value != 0;
}

std::optional<std::vector<std::string>> readPeerNames(PeerList list) {
  const ListNames names = namesOf(list);
  const RegistryKey key = openRegistryKey(HKEY_LOCAL_MACHINE, names.key, KEY_QUERY_VALUE);
  if (!key) return std::nullopt;
  std::vector<std::string> out;
  // The walk is bounded by both the count and the key's value total. Example: NumComp 5 with only
  // NumComp, Computer1 and Computer2 present gives 3, and the missing Computer3 is skipped.
  const DWORD count = std::min(countValue(key.get(), names.count).value_or(0), valueCount(key.get()));
  for (DWORD i = 1; i <= count; ++i) {
    auto name = nameValue(key.get(), valueName(names.value, i), kNameRead);
    // Empty names and values longer than 20 bytes, which fail the read, are left out, so the
    // result may be shorter than the count.
    if (name && !name->empty()) out.push_back(*name);
  }
  return out;
}

// Reads an 8-byte header: bytes 2-3 hold the payload length n (little-endian), bytes 4-7 the kind,
// and the payload follows. It is refused when the header or payload is cut short, and the packet
// is n + 5 zeroed bytes.
std::optional<std::vector<std::uint8_t>> peerAlertPacket(const std::vector<std::uint8_t>& alert) {
  constexpr std::size_t kHeader = 8;
  if (alert.size() < kHeader) return std::nullopt;
  const std::size_t n = loadLe16(&alert[2]);
  const std::uint32_t kind = loadLe32(&alert[4]);
  if (kHeader + n > alert.size()) return std::nullopt;
  std::vector<std::uint8_t> packet(n + 5, 0);
  packet[0] = 0xA5;
  const std::uint8_t* data = alert.data() + kHeader;
  if (kind == 1524) {
    // Bytes 5 to 7 are written below. With n of at least 3 the packet has at least 8 bytes, and
    // data[0] and data[1] lie within the payload.
    if (n < 3) return std::nullopt;
    packet[2] = 0x05;
    packet[3] = 0x42;
    packet[4] = 0xFF;
    if (data[1] & 0x02) packet[5] |= 0x80;
    if (data[1] & 0x01) packet[5] |= 0x40;
    const std::uint8_t toB6[4][2] = {{0x08, 1}, {0x04, 2}, {0x02, 4}, {0x01, 8}};
    const std::uint8_t toB7[4][2] = {{0x80, 1}, {0x20, 2}, {0x40, 4}, {0x10, 8}};
    // Each row pairs a bit of data[0] with the bit it sets. For data[0] = 0x88, byte 6 gets 1 and
    // byte 7 gets 1.
    for (const auto& [bit, value] : toB6) {
      if (data[0] & bit) packet[6] |= value;
    }
    for (const auto& [bit, value] : toB7) {
      if (data[0] & bit) packet[7] |= value;
    }
  } else if (kind >= 1525 && kind <= 1529) {
    // Bytes 1-2 carry n + 2 big-endian, then the payload from byte 5: n = 4 gives a 9-byte packet
    // with length field 6. Other kinds get only byte 0 set.
    storeBe16(&packet[1], static_cast<std::uint16_t>(n + 2));
    packet[3] = 0x42;
    packet[4] = 0xF0;
    std::memcpy(&packet[5], data, n);
  }
  return packet;
}

std::int32_t PeerTransport::getInfo(std::uint16_t code, void* buffer, std::uint16_t* length,
                                    NETITEMPROC proc) {
  trace_.line(1, "Enter NetGetInfo()");
  if (code == kItemList) {
    // Listing needs the callback, because each entry goes to it and nothing is written to buffer.
    if (!proc) return NET_FAIL;
    for (PeerList list : {PeerList::Computers, PeerList::Workgroups}) {
      const ListNames names = namesOf(list);
      const RegistryKey key = openRegistryKey(HKEY_LOCAL_MACHINE, names.key, KEY_QUERY_VALUE);
      if (!key) {
        // A missing computers key still lets workgroups be listed, while a missing workgroups key
        // ends the walk as the last list. Either way the result is NET_OKAY.
        if (list == PeerList::Computers) continue;
        break;
      }
      const DWORD count = std::min(countValue(key.get(), names.count).value_or(0), valueCount(key.get()));
      for (DWORD i = 1; i <= count; ++i) {
        std::uint8_t entry[kPeerEntryBytes] = {};
        entry[0] = list == PeerList::Computers ? kKindComputer : kKindWorkgroup;
        // The name is read straight into the entry after its kind byte, and a value longer than 16
        // bytes fails and is skipped. The last byte is forced to zero so every record passed on
        // ends in a zero byte.
        DWORD size = kEntryName;
        if (RegQueryValueExA(key.get(), valueName(names.value, i).c_str(), nullptr, nullptr, entry + 1,
                             &size) != ERROR_SUCCESS)
          continue;
        entry[kPeerEntryBytes - 1] = 0;
        proc(entry, kPeerEntryBytes);
      }
    }
    return NET_OKAY;
  }
  if (code == kItemDefaultWorkgroup) {
    const RegistryKey root = openRegistryKey(HKEY_LOCAL_MACHINE, kCorPeerKey, KEY_QUERY_VALUE);
    if (!root) {
      if (length) *length = 0;
      trace_.line(0, "Failed to open registry key for dodefaultworkgroup");
      return NET_FAIL;
    }
    if (buffer && length) {
      // The caller's buffer gets the raw value. Length is updated only when the read succeeds, and
      // a failed read still returns NET_OKAY with length as passed.
      DWORD size = *length;
      if (RegQueryValueExA(root.get(), "DoDefaultWorkGroup", nullptr, nullptr, static_cast<BYTE*>(buffer),
                           &size) == ERROR_SUCCESS)
        *length = static_cast<std::uint16_t>(size);
      return NET_OKAY;
    }
    BYTE value = 0;
    DWORD size = 1;
    // Without a buffer the value goes to proc, with size 0 when it cannot be read.
    if (RegQueryValueExA(root.get(), "DoDefaultWorkGroup", nullptr, nullptr, &value, &size) != ERROR_SUCCESS)
      size = 0;
    if (proc) proc(&value, static_cast<std::uint16_t>(size));
    return NET_OKAY;
  }
  return NET_BADCMD;
}

std::int32_t PeerTransport::setInfo(std::uint16_t code, const void* buffer, std::uint32_t length) {
  trace_.line(1, "Enter NetSetInfo()");
  if (code == kItemAdd || code == kItemRemove) {
    // Both add and remove need a well-formed entry; a kind other than workgroup or computer is
    // accepted and ignored.
    auto name = entryName(buffer, length);
    if (!name) return NET_FAIL;
    auto list = listOfKind(*static_cast<const std::uint8_t*>(buffer));
    if (!list) return NET_OKAY;
    const ListNames names = namesOf(*list);
    DWORD countType = REG_DWORD;
    const RegistryKey key = openRegistryKey(HKEY_LOCAL_MACHINE, names.key, KEY_ALL_ACCESS);
    if (!key) return NET_FAIL;
    // The count must be a four-byte value; its stored type is kept whenever it is rewritten.
    auto count = countValue(key.get(), names.count, &countType);
    if (!count) return NET_FAIL;
    if (code == kItemAdd) {
      // Appends at count + 1 without looking for duplicates: NumWork 2 writes WorkGroup3, then
      // NumWork becomes 3. The count moves only if the name was written.
      if (RegSetValueExA(key.get(), valueName(names.value, *count + 1).c_str(), 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(name->c_str()),
                         static_cast<DWORD>(name->size() + 1)) == ERROR_SUCCESS) {
        const DWORD more = *count + 1;
        RegSetValueExA(key.get(), names.count, 0, countType, reinterpret_cast<const BYTE*>(&more),
                       sizeof more);
      }
      return NET_OKAY;
    }
    const DWORD n = std::min(*count, valueCount(key.get()));
    for (DWORD i = 1; i <= n; ++i) {
      auto listed = nameValue(key.get(), valueName(names.value, i), kNameRead);
      // A missing or over-long listed value ends the search with no change. Only the first match
      // is removed.
      if (!listed) return NET_OKAY;
      if (*listed != *name) continue;
      // Every later value is read before anything changes: a list that
      // cannot be moved whole stays as it is.
      std::vector<std::pair<DWORD, std::vector<BYTE>>> later;
      // Later values are gathered up to the first gap, so a gap marks where the shifted part ends.
      for (DWORD j = i + 1; j <= n && hasValue(key.get(), valueName(names.value, j)); ++j) {
        auto value = wholeValue(key.get(), valueName(names.value, j), kMovedValueLimit);
        if (!value) {
          trace_.line(0, "Removal of %s refused: value %u cannot be moved", name->c_str(),
                      static_cast<unsigned>(j));
          return NET_FAIL;
        }
        later.push_back(std::move(*value));
      }
      // Example: count 3, removing entry 1 saves entries 2 and 3, sets the count to 2, writes them
      // to slots 1 and 2 and deletes slot 3.
      const DWORD fewer = *count - 1;
      RegSetValueExA(key.get(), names.count, 0, countType, reinterpret_cast<const BYTE*>(&fewer),
                     sizeof fewer);
      DWORD j = i;
      for (const auto& [type, bytes] : later)
        RegSetValueExA(key.get(), valueName(names.value, j++).c_str(), 0, type, bytes.data(),
                       static_cast<DWORD>(bytes.size()));
      RegDeleteValueA(key.get(), valueName(names.value, j).c_str());
      // The removed name is announced only after the list has been rewritten.
      if (*list == PeerList::Computers)
        announceComputer(*name);
      else
        announceWorkgroup(*name);
      return NET_OKAY;
    }
    return NET_OKAY;
  }
  if (code == kItemDefaultWorkgroup) {
    // Only the first byte is used, and a value of 0 also announces the own workgroup.
    if (!buffer || length < 1) return NET_FAIL;
    const RegistryKey root = openRegistryKey(HKEY_LOCAL_MACHINE, kCorPeerKey, KEY_ALL_ACCESS);
    if (!root) return NET_FAIL;
    const BYTE value = *static_cast<const BYTE*>(buffer);
    RegSetValueExA(root.get(), "DoDefaultWorkGroup", 0, REG_BINARY, &value, 1);
    if (value == 0) announceWorkgroup(ownWorkgroup_);
    return NET_OKAY;
  }
  return NET_BADCMD;
}

}  // namespace wf::peer
