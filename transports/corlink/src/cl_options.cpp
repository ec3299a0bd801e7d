/*
 * Keeps the start-up options in the registry under kStartUpKey in HKEY_LOCAL_MACHINE. DWORD
 * options are stored as little-endian REG_DWORD values, and list options as REG_SZ values padded
 * with zeros to kListBytes. prepareStartUpOptions makes sure the key exists and returns the
 * logging level; the readers fall back to 0 or "" for a missing or unfit value and, when asked,
 * write a missing one back. Each public function opens the key afresh, so no handle is kept
 * between calls.
 */
#include "cl_options.h"

#include <vector>

#include "cl_log.h"
#include "platform/byte_codec.h"
#include "platform/registry.h"
#include "platform/registry_key.h"

namespace wf::corlink {
namespace {

// The size query with a null buffer only tests whether the value exists; its type and size are not
// checked here.
bool valueMissing(HKEY key, const char* name) {
  DWORD type = 0, size = 0;
  return RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS;
}

bool setDword(HKEY key, const char* name, std::uint32_t value) {
  BYTE bytes[4];
  // The value goes out little-endian, e.g. 5 becomes 05 00 00 00.
  storeLe32(bytes, value);
  return RegSetValueExA(key, name, 0, REG_DWORD, bytes, 4) == ERROR_SUCCESS;
}

bool setList(HKEY key, const char* name, const std::string& text) {
  // Always writes kListBytes bytes: the text is cut to kListBytes - 1 so that at least one zero
  // byte ends it.
  std::vector<BYTE> bytes(kListBytes, 0);
  std::copy_n(text.begin(), std::min(text.size(), kListBytes - 1), bytes.begin());
  return RegSetValueExA(key, name, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())) ==
         ERROR_SUCCESS;
}

// The DWORD, or the default (logged when the value is there but unfit).
std::uint32_t readDword(HKEY key, const char* name, ClLog* log, bool writeMissing) {
  DWORD type = 0, size = 4;
  BYTE bytes[4] = {};
  const LONG r = RegQueryValueExA(key, name, nullptr, &type, bytes, &size);
  // A missing value reads as 0 and, with writeMissing, is created as 0.
  if (r == ERROR_FILE_NOT_FOUND) {
    if (writeMissing) setDword(key, name, 0);
    return 0;
  }
  // Any other failure counts as unfit, including a value over 4 bytes (the query then fails) and a
  // value of the wrong type or length.
  if (r != ERROR_SUCCESS || type != REG_DWORD || size != 4) {
    // log is null when called from prepareStartUpOptions, which reads silently.
    if (log)
      log->write(kLogConnections, {"Registry value ", name, " is not a 4-byte REG_DWORD; using 0\r\n"});
    return 0;
  }
  return loadLe32(bytes);
}

// The text, or "" (logged when the value is there but unfit).
std::string readListValue(HKEY key, const char* name, ClLog& log, bool writeMissing) {
  DWORD type = 0, size = kListBytes;
  std::vector<BYTE> bytes(kListBytes, 0);
  // A value longer than kListBytes makes the query fail and is logged as unfit.
  const LONG r = RegQueryValueExA(key, name, nullptr, &type, bytes.data(), &size);
  if (r == ERROR_FILE_NOT_FOUND) {
    if (writeMissing) setList(key, name, "");
    return {};
  }
  if (r != ERROR_SUCCESS || type != REG_SZ) {
    log.write(kLogConnections,
              {"Registry value ", name, " is not a REG_SZ of at most 1024 bytes; using \"\"\r\n"});
    return {};
  }
  std::string text(bytes.begin(), bytes.begin() + size);
  // size counts the stored terminator and padding, so the text is cut at its first zero byte.
  return text.substr(0, text.find('\0'));
}

}  // namespace

std::uint32_t prepareStartUpOptions() {
  {
    const RegistryKey existing = openRegistryKey(HKEY_LOCAL_MACHINE, kStartUpKey, KEY_ALL_ACCESS);
    if (existing) {
      // Only the logging level is filled in on an existing key; readEnumerationOptions writes the
      // other values when they are missing.
      if (valueMissing(existing.get(), kValueLoggingLevel)) setDword(existing.get(), kValueLoggingLevel, 0);
      return readDword(existing.get(), kValueLoggingLevel, nullptr, false);
    }
  }
  const RegistryKey created = openRegistryKey(HKEY_LOCAL_MACHINE, kStartUpKey, KEY_ALL_ACCESS, true);
  // 0 is the default level when the key cannot be created either.
  if (!created) return 0;
  setDword(created.get(), kValueLoggingLevel, 0);
  setDword(created.get(), kValueOnlyQueues, 0);
  setDword(created.get(), kValueEnumerateDomain, 0);
  setList(created.get(), kValueDomains, "");
  setList(created.get(), kValueServers, "");
  return 0;
}

std::optional<EnumerationOptions> readEnumerationOptions(ClLog& log) {
  const RegistryKey key = openRegistryKey(HKEY_LOCAL_MACHINE, kStartUpKey, KEY_ALL_ACCESS);
  if (!key) return std::nullopt;
  EnumerationOptions o;
  o.onlyQueues = readDword(key.get(), kValueOnlyQueues, &log, true);
  o.enumerateDomain = readDword(key.get(), kValueEnumerateDomain, &log, true);
  o.domains = readListValue(key.get(), kValueDomains, log, true);
  o.servers = readListValue(key.get(), kValueServers, log, true);
  return o;
}

std::optional<std::string> readList(const char* name, ClLog& log) {
  const RegistryKey key = openRegistryKey(HKEY_LOCAL_MACHINE, kStartUpKey, KEY_ALL_ACCESS);
  if (!key) return std::nullopt;
  return readListValue(key.get(), name, log, false);
}

bool writeList(const char* name, const std::string& text) {
  const RegistryKey key = openRegistryKey(HKEY_LOCAL_MACHINE, kStartUpKey, KEY_ALL_ACCESS);
  // A text of kListBytes bytes or more is refused here rather than cut short by setList.
  return key && text.size() < kListBytes && setList(key.get(), name, text);
}

bool writeDword(const char* name, std::uint32_t value) {
  const RegistryKey key = openRegistryKey(HKEY_LOCAL_MACHINE, kStartUpKey, KEY_ALL_ACCESS);
  return key && setDword(key.get(), name, value);
}

}  // namespace wf::corlink
