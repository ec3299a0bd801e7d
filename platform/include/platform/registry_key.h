#pragma once
// The owner of an opened registry key: closed exactly once, by whoever holds
// it last.
#include <utility>

#include "platform/registry.h"

namespace wf {

class RegistryKey {
 public:
  RegistryKey() = default;
  explicit RegistryKey(HKEY key) : key_(key) {}
  RegistryKey(RegistryKey&& other) noexcept : key_(other.release()) {}
  RegistryKey& operator=(RegistryKey&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() { reset(); }

  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }
  // For the result of RegOpenKeyExA or RegCreateKeyExA: a key held before
  // is closed first.
  HKEY* out() {
    reset();
    return &key_;
  }
  // Gives the key up without closing it.
  HKEY release() { return std::exchange(key_, nullptr); }
  void reset(HKEY key = nullptr) {
    if (key_) RegCloseKey(key_);
    key_ = key;
  }

 private:
  HKEY key_ = nullptr;
};

// Opens (or, with `create`, creates) `subKey` below `parent`; an empty key
// when that fails, with the result code in *result when asked.
inline RegistryKey openRegistryKey(HKEY parent, const char* subKey, REGSAM access, bool create = false,
                                   LONG* result = nullptr) {
  RegistryKey key;
  const LONG r = create ? RegCreateKeyExA(parent, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                          nullptr, key.out(), nullptr)
                        : RegOpenKeyExA(parent, subKey, 0, access, key.out());
  if (result) *result = r;
  if (r != ERROR_SUCCESS) key.reset();
  return key;
}

}  // namespace wf
