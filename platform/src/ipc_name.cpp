/*
 * Builds the paths of named cross-process objects as `<runtime dir>/<kind>/<encoded
 * name><suffix>`, percent-encoding each name byte by byte and creating the kind directory on
 * demand. If that directory cannot be made, the runtime directory is rechecked and the attempt
 * repeated once.
 */
#include "ipc_name.h"

#include <cerrno>

#include "platform/runtime_dir.h"

namespace wf::detail {

std::string encodeObjectName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    // '%' is not in this set, so it is encoded too: a literal "%41" becomes "%2541" and cannot
    // collide with an encoded 'A'. '/' becomes "%2F", so a name never adds a path component.
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                 c == '-' || c == '.';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::optional<std::filesystem::path> runtimeObjectPath(std::string_view kind, std::string_view name,
                                                       std::string_view suffix, std::string* error) {
  if (name.empty()) {
    if (error) *error = "empty object name";
    errno = EINVAL;
    return std::nullopt;
  }
  auto dir = checkedRuntimeDir(error);
  if (!dir) return std::nullopt;
  // The first try reports nothing. Only the try after the recheck fills *error, so a transient
  // failure that the recheck cures leaves no message behind.
  if (!ensurePrivateDir(*dir / kind, false, nullptr)) {
    // Missing or refused: the runtime directory itself may have gone or changed.
    recheckRuntimeDir();
    dir = checkedRuntimeDir(error);
    if (!dir || !ensurePrivateDir(*dir / kind, true, error)) return std::nullopt;
  }
  std::string relative(kind);
  relative += '/';
  relative += encodeObjectName(name);
  relative += suffix;
  return checkedRuntimePath(relative, error);
}

bool refusedForItsName(int cause) {
  return cause == EINVAL || cause == ENAMETOOLONG;
}

}  // namespace wf::detail
