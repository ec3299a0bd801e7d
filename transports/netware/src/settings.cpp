/*
 * Reads and writes the transport's option groups, each kept under a named subkey of the settings
 * key in HKEY_LOCAL_MACHINE. Every call opens a Subkey for its group. The Subkey returns a value's
 * bytes or a default, and stores the default when the value is absent, so a first read fills in
 * the registry. The free functions turn those bytes into SearchSettings, LogSettings and
 * CaptureSettings.
 */
#include "settings.h"

#include <cstring>
#include <vector>

#include "nw_log.h"
#include "platform/registry_key.h"

namespace wf::netware {
namespace {

// Holds one group's subkey, opened on construction. When opening fails, key_ is empty, so every
// read returns its fallback and every write does nothing.
class Subkey {
 public:
  explicit Subkey(const char* name)
      : name_(name),
        key_(openRegistryKey(HKEY_LOCAL_MACHINE, (std::string(kSettingsKey) + "\\" + name).c_str(),
                             KEY_ALL_ACCESS, true)) {}
  Subkey(const Subkey&) = delete;
  Subkey& operator=(const Subkey&) = delete;

  // The value's bytes when it has `type` and (for a fixed size) `size`;
  // written with `fallback` when missing; else the fallback.
  std::vector<std::uint8_t> read(const char* value, DWORD type, std::vector<std::uint8_t> fallback,
                                 bool fixedSize) {
    if (!key_) return fallback;
    DWORD actualType = 0, size = 0;
    // This query passes no buffer and only learns the size. Its failure is taken as a missing
    // value, which is then stored as the fallback.
    if (RegQueryValueExA(key_.get(), value, nullptr, &actualType, nullptr, &size) != ERROR_SUCCESS) {
      RegSetValueExA(key_.get(), value, 0, type, fallback.data(), static_cast<DWORD>(fallback.size()));
      return fallback;
    }
    std::vector<std::uint8_t> bytes(size);
    // A wrong type, or a wrong length when fixedSize is set, is logged and answered with the
    // fallback. The stored value is left as it is.
    if (RegQueryValueExA(key_.get(), value, nullptr, &actualType, bytes.data(), &size) != ERROR_SUCCESS ||
        actualType != type || (fixedSize && size != fallback.size())) {
      nwLog().write("Registry value %s\\%s has an unexpected type or size; using its default\n", name_,
                    value);
      return fallback;
    }
    bytes.resize(size);
    return bytes;
  }

  void write(const char* value, DWORD type, const std::vector<std::uint8_t>& bytes) {
    if (key_) RegSetValueExA(key_.get(), value, 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
  }

  std::string readText(const char* value, const std::string& fallback, std::size_t limit) {
    std::vector<std::uint8_t> f(fallback.begin(), fallback.end());
    f.push_back(0);
    const auto bytes = read(value, REG_SZ, f, false);
    std::string text(bytes.begin(), bytes.end());
    // The fallback gets a NUL so it is stored as a terminated string. The result is cut at its
    // first NUL and then to limit characters.
    text = text.substr(0, text.find('\0'));
    return text.substr(0, limit);
  }

 private:
  const char* name_;
  RegistryKey key_;
};

}  // namespace

SearchSettings readSearchSettings() {
  Subkey key("Search Options");
  SearchSettings s;
  s.method = key.read("Search Method", REG_BINARY, {2}, true)[0];
  // Only method 4 reads the network number; other methods keep the network SearchSettings starts
  // with.
  if (s.method == 4) {
    const auto n = key.read("Network Number", REG_BINARY, {0, 0, 0, 0}, true);
    std::memcpy(s.network.data(), n.data(), 4);
  }
  return s;
}

void writeSearchSettings(const SearchSettings& s) {
  Subkey key("Search Options");
  key.write("Search Method", REG_BINARY, {s.method});
  // The network number is written whatever the method, so it always stores whatever network s
  // carries.
  key.write("Network Number", REG_BINARY, {s.network.begin(), s.network.end()});
}

LogSettings readLogSettings() {
  Subkey key("Debug Options");
  LogSettings s;
  s.level = key.read("Logging Level", REG_BINARY, {0}, true)[0];
  s.path = key.readText("Log File Path", s.path, 260);
  s.name = key.readText("Log File Name", s.name, 260);
  return s;
}

CaptureSettings readCaptureSettings() {
  Subkey key("Enumeration Options");
  CaptureSettings s;
  const auto wait = key.read("Capture Enum Wait", REG_DWORD, {44, 1, 0, 0}, true);
  // The value is assembled little-endian, so the default {44, 1, 0, 0} gives 44 + 1 × 256 = 300.
  s.enumWaitSeconds = std::uint32_t{wait[0]} | std::uint32_t{wait[1]} << 8 | std::uint32_t{wait[2]} << 16 |
                      std::uint32_t{wait[3]} << 24;
  s.ignoreRprinter = key.read("Ignore RPRINTER Capture", REG_BINARY, {0}, true)[0] != 0;
  return s;
}

}  // namespace wf::netware
