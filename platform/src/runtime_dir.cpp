/*
 * Finds and vets the per-user runtime directory and the data root. runtimeDirOf chooses the
 * runtime path from environment variables. ensurePrivateDir creates it when asked and accepts it
 * only as a real directory owned by the effective user with mode 700. runtimeDir adds a length
 * check so socket names fit below it. checkedRuntimeDir caches the last verified path under a
 * mutex so repeat calls skip the filesystem checks until recheckRuntimeDir clears the cache;
 * failures set errno and, when given, an error string.
 */
#include "platform/runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

namespace wf {
namespace fs = std::filesystem;

namespace {

void setRuntimeDirError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// "a/b/" and "a/b/." name "a/b" itself, but lstat follows a link named so.
fs::path withoutTrailingDots(fs::path dir) {
  std::string s = dir.native();
  // "a/b/./" becomes "a/b"; "/" and "/." are kept as they are by the size checks.
  for (;;) {
    if (s.size() > 1 && s.back() == '/') {
      s.pop_back();
    } else if (s.size() > 2 && s.ends_with("/.")) {
      s.resize(s.size() - 2);
    } else {
      break;
    }
  }
  return s;
}

// A refusal of `dir`: *error says why, errno the cause.
bool refuseDir(std::string* error, std::string text, int cause) {
  setRuntimeDirError(error, std::move(text));
  errno = cause;
  return false;
}

bool failedCallOn(const fs::path& dir, const char* what, std::string* error) {
  // errno is captured first, since building the message may change it.
  const int cause = errno;
  return refuseDir(error, std::string(what) + " " + dir.string() + ": " + std::strerror(cause), cause);
}

}  // namespace

bool ensurePrivateDir(const fs::path& named, bool create, std::string* error) {
  const fs::path dir = withoutTrailingDots(named);
  struct stat st {};
  // lstat, not stat, so that a symbolic link is seen as a link and refused below.
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT || !create) return failedCallOn(dir, "cannot use directory", error);
    std::error_code ec;
    // Parents are created with the default mode and their errors ignored; the mkdir that follows
    // reports any failure.
    if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
    // EEXIST is tolerated because another process may create the directory at the same moment; the
    // second lstat then vets whatever is there.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      return failedCallOn(dir, "cannot create directory", error);
    if (::lstat(dir.c_str(), &st) != 0) return failedCallOn(dir, "cannot use directory", error);
  }
  if (S_ISLNK(st.st_mode))
    return refuseDir(error, "refusing directory " + dir.string() + ": it is a symbolic link", EACCES);
  if (!S_ISDIR(st.st_mode))
    return refuseDir(error, "refusing " + dir.string() + ": not a directory", ENOTDIR);
  if (st.st_uid != ::geteuid()) {
    return refuseDir(error,
                     "refusing directory " + dir.string() + ": owned by uid " + std::to_string(st.st_uid) +
                         ", not by this user (uid " + std::to_string(::geteuid()) + ")",
                     EACCES);
  }
  // The mode must be exactly 700; a directory at 750 is reported as "750".
  if ((st.st_mode & 0777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
    return refuseDir(
        error, "refusing directory " + dir.string() + ": mode " + mode + " lets others in (must be 700)",
        EACCES);
  }
  return true;
}

// WRENFIELD_RUNTIME_DIR is used as given, and XDG_RUNTIME_DIR gets "wrenfield" appended. Otherwise
// the first set of TMPDIR, TMP, TEMP and TEMPDIR, or /tmp, gets "wrenfield-<euid>". With none set
// and euid 1000, the result is /tmp/wrenfield-1000.
fs::path runtimeDirOf(const std::function<std::string(const char*)>& env) {
  if (auto v = env("WRENFIELD_RUNTIME_DIR"); !v.empty()) return v;
  if (auto x = env("XDG_RUNTIME_DIR"); !x.empty()) return fs::path(x) / "wrenfield";
  // As the library's temporary directory is found.
  fs::path tmp = "/tmp";
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    if (auto t = env(name); !t.empty()) {
      tmp = t;
      break;
    }
  }
  return tmp / ("wrenfield-" + std::to_string(::geteuid()));
}

std::optional<fs::path> runtimeDir(std::string* error) {
  fs::path dir = runtimeDirOf(envOr);
  if (!ensurePrivateDir(dir, true, error)) return std::nullopt;
  // A separator plus the longest runtime name must still fit within kMaxSocketPath.
  if (dir.native().size() + 1 + kLongestRuntimeName > kMaxSocketPath) {
    refuseDir(error,
              "refusing runtime directory " + dir.string() + ": its path of " +
                  std::to_string(dir.native().size()) +
                  " bytes leaves too little room for the socket names " + "below it (at most " +
                  std::to_string(kMaxSocketPath - 1 - kLongestRuntimeName) + " bytes)",
              ENAMETOOLONG);
    return std::nullopt;
  }
  return dir;
}

namespace {

struct RuntimeDirCheck {
  std::mutex mutex;
  fs::path lastChecked;  // empty until verified, and after recheckRuntimeDir()
};

// Leaked: threads still posting while the process exits (a DDE reader, say)
// ask for it after static destructors have run.
RuntimeDirCheck& runtimeDirCheck() {
  // Allocated once and never deleted; the function-local static is initialised once even when
  // threads race.
  static auto* check = new RuntimeDirCheck;
  return *check;
}

std::optional<fs::path> pathBelowRuntimeDir(const std::optional<fs::path>& dir, std::string_view relative,
                                            std::string* error) {
  // A missing directory passes through; runtimeDir has already set the error.
  if (!dir) return std::nullopt;
  fs::path p = *dir / fs::path(relative);
  if (p.native().size() > kMaxSocketPath) {
    refuseDir(error,
              "name too long for the runtime directory: " + p.string() + " (" +
                  std::to_string(p.native().size()) + " bytes, at most " + std::to_string(kMaxSocketPath) +
                  ")",
              ENAMETOOLONG);
    return std::nullopt;
  }
  return p;
}

}  // namespace

std::optional<fs::path> runtimePath(std::string_view relative, std::string* error) {
  return pathBelowRuntimeDir(runtimeDir(error), relative, error);
}

std::optional<fs::path> checkedRuntimeDir(std::string* error) {
  fs::path named = runtimeDirOf(envOr);
  auto& check = runtimeDirCheck();
  {
    std::lock_guard lock(check.mutex);
    // A cache hit skips all filesystem checks. The lock is released while runtimeDir runs, so two
    // threads may both verify, and the last to finish sets the cache.
    if (!check.lastChecked.empty() && check.lastChecked == named) return named;
  }
  auto dir = runtimeDir(error);
  std::lock_guard lock(check.mutex);
  // A failed check empties the cache, so the next call verifies again.
  check.lastChecked = dir ? *dir : fs::path();
  return dir;
}

void recheckRuntimeDir() {
  auto& check = runtimeDirCheck();
  std::lock_guard lock(check.mutex);
  check.lastChecked.clear();
}

std::optional<fs::path> checkedRuntimePath(std::string_view relative, std::string* error) {
  return pathBelowRuntimeDir(checkedRuntimeDir(error), relative, error);
}

std::optional<fs::path> dataRoot(std::string* error) {
  fs::path dir;
  if (auto v = envOr("WRENFIELD_ROOT"); !v.empty()) {
    dir = v;
  } else if (auto x = envOr("XDG_DATA_HOME"); !x.empty()) {
    dir = fs::path(x) / "wrenfield";
  } else if (auto h = envOr("HOME"); !h.empty()) {
    dir = fs::path(h) / ".local" / "share" / "wrenfield";
  } else {
    refuseDir(error, "no data root: set WRENFIELD_ROOT or HOME", ENOENT);
    return std::nullopt;
  }
  if (!ensurePrivateDir(dir, true, error)) return std::nullopt;
  return dir;
}

bool reserveRuntimeFile(int fd, std::size_t bytes, const std::filesystem::path& path, std::string* error) {
  int result;
  do {
    // posix_fallocate returns its error number rather than setting errno, so EINTR is tested on
    // the result.
    result = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes));
  } while (result == EINTR);
  if (result == 0) return true;
  if (error) *error = runtimeFileError("cannot reserve room for", path, result);
  return false;
}

std::string runtimeFileError(std::string_view what, const std::filesystem::path& path, int cause) {
  // ENOSPC and EDQUOT replace `what` with "runtime directory full:".
  const bool full = cause == ENOSPC || cause == EDQUOT;
  return (full ? std::string("runtime directory full:") : std::string(what)) + " " + path.string() + ": " +
         std::strerror(cause);
}

}  // namespace wf
