/*
 * Keeps, for each named part, a short text saying why it could not start, as a file under the
 * runtime directory that can be read back later. tellStartFailure writes the reason to a temporary
 * file and renames it over the old one. clearStartFailure removes the file. startFailure reads it
 * back and treats a missing, unreadable or empty file as no failure.
 */
#include "platform/start_failure.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "ipc_name.h"
#include "platform/regular_file.h"
#include "platform/runtime_dir.h"
#include "platform/trace.h"
#include "platform/unique_fd.h"

namespace wf {

namespace {

std::optional<std::filesystem::path> failurePath(std::string_view part, std::string* error) {
  return detail::runtimeObjectPath("failed", part, "", error);
}

}  // namespace

bool tellStartFailure(std::string_view part, std::string_view reason) {
  std::string error;
  const auto path = failurePath(part, &error);
  if (!path) {
    platformTrace("cannot keep why " + std::string(part) + " cannot start: " + error);
    return false;
  }
  // Reasons longer than kMaxStartFailure are cut here, the same limit startFailure reads back
  // with.
  const std::string text(reason.substr(0, kMaxStartFailure));
  // Replaced whole, so a reader sees the old reason or the new one.
  std::filesystem::path tmp = *path;
  tmp += ".tmp";
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd || ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      ::rename(tmp.c_str(), path->c_str()) != 0) {
    // errno is saved first because unlink and the trace call below may overwrite it.
    const int cause = errno;
    ::unlink(tmp.c_str());
    platformTrace("cannot keep why " + std::string(part) +
                  " cannot start: " + runtimeFileError("cannot write", *path, cause));
    return false;
  }
  return true;
}

void clearStartFailure(std::string_view part) {
  if (const auto path = failurePath(part, nullptr)) ::unlink(path->c_str());
}

std::optional<std::string> startFailure(std::string_view part) {
  const auto path = failurePath(part, nullptr);
  if (!path) return std::nullopt;
  auto text = readRegularFile(*path, kMaxStartFailure, nullptr, O_NOFOLLOW);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

}  // namespace wf
