#include "handle_table.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "trace.h"

namespace wf::bce {

namespace {

// Word 0: the highest handle ever published, so a process that takes over
// numbers new printers above it. Then one record of
// kRecordWords per handle; record 0 (handle 0 names no printer) holds the
// header. A record is a state word, then the keys. The state: 0 = no
// printer; kValid with the keys' check and the network bits = the keys
// that follow; kRewriting = keys being changed (a primary killed there
// leaves it so, and the handle stays taken).
constexpr std::size_t kRecordWords = 24;
constexpr std::size_t kKeyWords = kRecordWords - 1;
constexpr std::size_t kHandles = 0x10000;
constexpr std::uint16_t kLastHandle = 0xFFFE;  // 0xFFFF names the workstation
constexpr std::size_t kTableSize = (1 + kHandles * kRecordWords) * sizeof(std::uint32_t);
constexpr std::uint32_t kValid = 0x80000000u;
constexpr std::uint32_t kRewriting = 0x40000000u;
constexpr std::uint32_t kCheckBits = 0x3FFFF000u;
constexpr std::uint32_t kNetworkBits = 0xFFF;
constexpr int kReadAttempts = 3;  // a record the live primary rewrites meanwhile

const SharedMemory::Layout kLayout{0x57464854u, 2, kRecordWords * sizeof(std::uint32_t), kHandles, 1};

using Keys = std::array<std::uint32_t, kKeyWords>;
static_assert(6 + 2 + 4 + BCE_NAME_LENGTH == sizeof(Keys));

Keys keysOf(const HandleRecord& r) {
  std::uint8_t bytes[sizeof(Keys)] = {};
  std::memcpy(bytes, r.node, 6);
  std::memcpy(bytes + 6, &r.adapterClass, 2);
  std::memcpy(bytes + 8, &r.portKind, 2);
  std::memcpy(bytes + 12, r.name, BCE_NAME_LENGTH);
  bytes[sizeof bytes - 1] = 0;
  Keys keys;
  std::memcpy(keys.data(), bytes, sizeof keys);
  return keys;
}

HandleRecord recordOf(std::uint16_t handle, std::uint32_t state, const Keys& keys) {
  std::uint8_t bytes[sizeof(Keys)];
  std::memcpy(bytes, keys.data(), sizeof bytes);
  HandleRecord r;
  r.handle = handle;
  r.networks = state & kNetworkBits;
  std::memcpy(r.node, bytes, 6);
  std::memcpy(&r.adapterClass, bytes + 6, 2);
  std::memcpy(&r.portKind, bytes + 8, 2);
  std::memcpy(r.name, bytes + 12, BCE_NAME_LENGTH);
  r.name[BCE_NAME_LENGTH - 1] = 0;
  return r;
}

// The state word of a whole record: bytes that were never written as this
// handle's record fail its check.
std::uint32_t stateOf(std::uint16_t handle, std::uint32_t networks, const Keys& keys) {
  std::uint32_t hash = 2166136261u ^ handle;
  auto mix = [&](std::uint32_t w) {
    for (int i = 0; i < 4; ++i, w >>= 8) hash = (hash ^ (w & 0xFF)) * 16777619u;
  };
  mix(networks & kNetworkBits);
  for (std::uint32_t k : keys) mix(k);
  return kValid | ((hash << 12) & kCheckBits) | (networks & kNetworkBits);
}

std::size_t recordWord(std::uint16_t handle) {
  return 1 + std::size_t{handle} * kRecordWords;
}

}  // namespace

void sayHandleTableUnused(const std::string& why) {
  bceTrace("The table of printer handles is not used: %s\n", why.c_str());
  std::fprintf(stderr, "broker: the table of printer handles is not used: %s\n", why.c_str());
}

bool HandleTable::open(std::string* error) {
  std::string why;
  memory_ = SharedMemory::open("bcemem_printerhandles", kTableSize, &why, &kLayout);
  if (!memory_ && errno == EPROTO) sayHandleTableUnused(why);
  if (!memory_ && errno != EPROTO && error) *error = why;
  return memory_ || errno == EPROTO;
}

void HandleTable::close() {
  memory_.reset();
}

bool HandleTable::usable() {
  if (!memory_) return false;
  const std::string why = memory_->damage(&kLayout);
  if (why.empty()) return true;
  sayHandleTableUnused(why);
  memory_.reset();
  return false;
}

void HandleTable::publish(const HandleRecord& record) {
  if (record.handle == 0 || record.handle > kLastHandle || !usable()) return;
  const std::size_t at = recordWord(record.handle);
  const Keys keys = keysOf(record);
  const std::uint32_t state = stateOf(record.handle, record.networks, keys);
  bool same = true;
  for (std::size_t i = 0; i < kKeyWords && same; ++i) same = memory_->word(at + 1 + i).load() == keys[i];
  if (same && memory_->word(at).load() == state) return;
  // Raised first: a primary killed before the record is whole leaves its
  // handle below the mark, never handed to another printer.
  auto highest = memory_->word(0);
  std::uint32_t seen = highest.load();
  while (seen < record.handle && !highest.compare_exchange_weak(seen, record.handle)) {
  }
  if (!same) {
    memory_->word(at).store(kRewriting);
    for (std::size_t i = 0; i < kKeyWords; ++i) memory_->word(at + 1 + i).store(keys[i]);
  }
  memory_->word(at).store(state);
}

void HandleTable::withdraw(std::uint16_t handle) {
  if (handle != 0 && handle <= kLastHandle && usable()) memory_->word(recordWord(handle)).store(0);
}

HandleTable::Contents HandleTable::read() {
  Contents found;
  auto unused = [&](std::string why) {
    sayHandleTableUnused(why);
    memory_.reset();
    found = Contents();
    found.damage = std::move(why);
    return found;
  };
  if (!memory_) {
    found.damage = "it could not be opened";
    return found;
  }
  if (std::string why = memory_->damage(&kLayout); !why.empty()) return unused(std::move(why));
  // Word 0 is checked against the records, not trusted: one lowered by
  // damage would hide every record above it, and their handles are held.
  const std::uint32_t published = memory_->word(0).load();
  std::uint32_t highest = std::min<std::uint32_t>(published, kLastHandle);
  for (std::uint32_t h = 1; h <= kLastHandle; ++h) {
    const auto handle = static_cast<std::uint16_t>(h);
    const std::size_t at = recordWord(handle);
    std::uint32_t state = memory_->word(at).load();
    if (state == 0) continue;
    Keys keys{};
    bool whole = false;
    for (int attempt = 0; attempt < kReadAttempts && !whole && (state & kValid); ++attempt) {
      for (std::size_t i = 0; i < kKeyWords; ++i) keys[i] = memory_->word(at + 1 + i).load();
      // The keys belong to the state only when it did not change meanwhile.
      const std::uint32_t after = memory_->word(at).load();
      whole = after == state && stateOf(handle, state, keys) == state;
      state = after;
    }
    if (state == 0) continue;
    HandleRecord unknown;  // its handle stays taken, matched by no printer
    unknown.handle = handle;
    found.records.push_back(whole ? recordOf(handle, state, keys) : unknown);
    highest = std::max(highest, h);
  }
  // Cut meanwhile: what was read may be this process's own zero pages.
  if (!memory_->whole()) return unused(memory_->damage(&kLayout));
  if (highest > published) {
    bceTrace("The table of printer handles holds handle %u above its highest, %u: new printers go above it\n",
             highest, published);
    std::fprintf(stderr,
                 "broker: the table of printer handles holds handle %u above its highest, %u: new printers go "
                 "above it\n",
                 highest, published);
  }
  found.highest = static_cast<std::uint16_t>(highest);
  return found;
}

}  // namespace wf::bce
