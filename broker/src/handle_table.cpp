#include "handle_table.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace wf::bce {

namespace {

// Word 0: the highest handle ever published, so a reader stops there. Then
// one record of kRecordWords per handle: a state word (kValid and the
// network bits; 0 = no printer), then the keys.
constexpr std::size_t kRecordWords = 24;
constexpr std::size_t kKeyWords = kRecordWords - 1;
constexpr std::size_t kHandles = 0x10000;
constexpr std::size_t kTableSize = (1 + kHandles * kRecordWords) * sizeof(std::uint32_t);
constexpr std::uint32_t kValid = 0x80000000u;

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
  r.networks = state & ~kValid;
  std::memcpy(r.node, bytes, 6);
  std::memcpy(&r.adapterClass, bytes + 6, 2);
  std::memcpy(&r.portKind, bytes + 8, 2);
  std::memcpy(r.name, bytes + 12, BCE_NAME_LENGTH);
  r.name[BCE_NAME_LENGTH - 1] = 0;
  return r;
}

std::size_t recordWord(std::uint16_t handle) {
  return 1 + std::size_t{handle} * kRecordWords;
}

}  // namespace

bool HandleTable::open(std::string* error) {
  memory_ = SharedMemory::open("bcemem_printerhandles", kTableSize, error);
  return memory_.has_value();
}

void HandleTable::close() {
  memory_.reset();
}

void HandleTable::publish(const HandleRecord& record) {
  if (!memory_ || record.handle == 0) return;
  const std::size_t at = recordWord(record.handle);
  const std::uint32_t state = kValid | record.networks;
  const Keys keys = keysOf(record);
  bool same = true;
  for (std::size_t i = 0; i < kKeyWords && same; ++i) same = memory_->word(at + 1 + i).load() == keys[i];
  if (same && memory_->word(at).load() == state) return;
  // Keys change only while the record reads as empty: a reader never takes
  // half of one printer's keys for another's.
  if (!same) {
    memory_->word(at).store(0);
    for (std::size_t i = 0; i < kKeyWords; ++i) memory_->word(at + 1 + i).store(keys[i]);
  }
  memory_->word(at).store(state);
  auto highest = memory_->word(0);
  std::uint32_t seen = highest.load();
  while (seen < record.handle && !highest.compare_exchange_weak(seen, record.handle)) {
  }
}

void HandleTable::withdraw(std::uint16_t handle) {
  if (memory_) memory_->word(recordWord(handle)).store(0);
}

std::vector<HandleRecord> HandleTable::records() const {
  std::vector<HandleRecord> found;
  if (!memory_) return found;
  const std::uint32_t highest = std::min<std::uint32_t>(memory_->word(0).load(), kHandles - 1);
  for (std::uint32_t h = 1; h <= highest; ++h) {
    const std::size_t at = recordWord(static_cast<std::uint16_t>(h));
    const std::uint32_t state = memory_->word(at).load();
    if (!(state & kValid)) continue;
    Keys keys;
    for (std::size_t i = 0; i < kKeyWords; ++i) keys[i] = memory_->word(at + 1 + i).load();
    found.push_back(recordOf(static_cast<std::uint16_t>(h), state, keys));
  }
  return found;
}

}  // namespace wf::bce
