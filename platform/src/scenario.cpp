/*
 * Reads a scenario, a text of bracketed sections holding raw entry lines that may be spread over
 * several files joined by include lines, and indexes its lines by folded section name.
 * scenarioPath picks the file: a non-empty environment variable first, then a path announced in
 * the runtime directory (heeded only while some process holds a lock on that announcement), then
 * "scenario" under the data root. loadScenarioStamped expands includes into one text, stamping
 * each file before reading it, then parses that text. A scenario file that does not exist loads as
 * an empty Scenario rather than an error. AnnouncedWorld holds the announcement's lock for its
 * lifetime and unlinks the file when destroyed.
 */
#include "platform/scenario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file_lock.h"
#include "platform/regular_file.h"
#include "platform/runtime_dir.h"
#include "platform/trace.h"
#include "platform/unique_fd.h"
#include "scenario_follower.h"
#include "text_fold.h"

namespace wf {

// A missing section yields a reference to one shared empty vector, so callers may iterate the
// result without checking for it.
const std::vector<std::string>& Scenario::section(std::string_view name) const {
  static const std::vector<std::string> none;
  auto it = sections.find(foldCase(name));
  return it == sections.end() ? none : it->second;
}

// Headers that fold to the same name share one section, so "[A]\nx\n[a]\ny" gives one section with
// lines x and y. Line numbers count every line, blank and '#' lines included.
std::optional<Scenario> parseScenario(std::string_view text, std::string* error) {
  Scenario scenario;
  std::vector<std::string>* current = nullptr;
  int lineNumber = 0;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = trimBlanks(text.substr(0, end));
    // The last line may lack '\n': find gives npos, substr(0, npos) takes the whole rest, and the
    // whole rest is consumed.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    auto fail = [&](const char* why) {
      if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
      return std::nullopt;
    };
    if (line.front() == '[') {
      // A lone "[" has the same first and last byte, so it fails here instead of being read as an
      // empty header.
      if (line.back() != ']') return fail("section header without ']'");
      current = &scenario.sections[foldCase(trimBlanks(line.substr(1, line.size() - 2)))];
      continue;
    }
    if (!current) return fail("entry before any section");
    current->emplace_back(line);
  }
  return scenario;
}

namespace {

// The top file is depth 0, so includes nest at most 8 levels deep; a file that includes itself
// stops here instead of recursing without end.
constexpr int kIncludeDepth = 8;

// Names on the CorLink and NetWare wire end at a NUL: one inside a line of
// theirs would make a different name than the one written.
bool namesEndAtNul(std::string_view section) {
  // Both prefixes are 8 bytes long, which is the width taken by substr.
  return section.substr(0, 8) == "corlink." || section.substr(0, 8) == "netware.";
}

// `section` is the one the lines read so far are in (folded), across includes.
// Each file is stamped into `files`, when given, before it is read.
bool appendScenarioFile(const std::filesystem::path& file, int depth, std::string& out, std::string& section,
                        std::vector<ScenarioFileStamp>* files, std::string* error) {
  // Stamping before the read means a change made during or after the read shows up as a different
  // signature at the next check. A file is stamped even if reading it then fails.
  if (files) files->push_back({file, signatureOf(file)});
  // The limit is what the byte budget has left after the text gathered so far, clamped at zero by
  // min, so a chain of includes shares one budget.
  const auto text = readRegularFile(file, kMaxScenarioBytes - std::min(out.size(), kMaxScenarioBytes), error);
  if (!text) return false;
  std::string_view rest = *text;
  int lineNumber = 0;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view raw = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    ++lineNumber;
    auto refuse = [&](const std::string& why) {
      if (error) *error = file.string() + ": line " + std::to_string(lineNumber) + ": " + why;
      return false;
    };
    // The length is measured before trimming, so leading and trailing blanks count.
    if (raw.size() > kMaxScenarioLine)
      return refuse("longer than " + std::to_string(kMaxScenarioLine) + " bytes");
    const std::string_view line = trimBlanks(raw);
    // `section` is shared by reference through the recursion, so a header in an included file
    // changes the section of the lines that follow its include line in the includer.
    if (line.size() > 1 && line.front() == '[' && line.back() == ']')
      section = foldCase(trimBlanks(line.substr(1, line.size() - 2)));
    else if (namesEndAtNul(section) && line.find('\0') != std::string_view::npos)
      return refuse("a NUL byte in a line of [" + section + "]");
    // Names are taken relative to the including file's directory. An absolute name replaces that
    // base under path operator/. The include line itself is not copied out.
    if (line.substr(0, 8) == "include " || line.substr(0, 8) == "include\t") {
      const std::string_view name = trimBlanks(line.substr(8));
      const auto included = file.parent_path() / std::string(name);
      if (depth >= kIncludeDepth) return refuse("includes too deep");
      if (!appendScenarioFile(included, depth + 1, out, section, files, error)) return false;
      continue;
    }
    // The untrimmed line is appended. parseScenario's line numbers therefore count lines of the
    // joined text, not of the file the line came from.
    out.append(raw);
    out.push_back('\n');
  }
  return true;
}

std::optional<std::string> readScenarioFile(const std::filesystem::path& file,
                                            std::vector<ScenarioFileStamp>* files, std::string* error) {
  std::string text, section;
  if (!appendScenarioFile(file, 0, text, section, files, error)) return std::nullopt;
  return text;
}

}  // namespace

// Passes no stamp list, so no signatures are taken.
std::optional<std::string> readScenarioFile(const std::filesystem::path& file, std::string* error) {
  return readScenarioFile(file, nullptr, error);
}

namespace {

constexpr const char* kAnnouncedWorld = "world";
constexpr std::size_t kLongestPath = 4096;

// The zero-initialised probe asks about a write lock over the whole file. The call leaves l_type
// at F_UNLCK only if no other open file description holds a conflicting lock. A failed call counts
// as not held.
bool heldByAnyone(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// The world a live wf-world announced in the runtime directory.
std::optional<std::filesystem::path> announcedWorld() {
  const auto file = runtimePath(kAnnouncedWorld);
  if (!file) return std::nullopt;
  const UniqueFd fd(::open(file->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // A leftover announcement from a process that has exited holds no lock and is ignored.
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !heldByAnyone(fd.get())) return std::nullopt;
  char text[kLongestPath];
  const ssize_t n = ::pread(fd.get(), text, sizeof text, 0);
  // A read that fills the whole buffer may have cut the path short, so it is rejected; only
  // absolute paths are accepted.
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof text || text[0] != '/') return std::nullopt;
  return std::filesystem::path(std::string(text, static_cast<std::size_t>(n)));
}

void traceNoWorldOnce(const std::filesystem::path& path) {
  static std::atomic<bool> told{false};
  // exchange returns the previous value, so only the first caller in the process traces, even
  // across threads.
  if (told.exchange(true)) return;
  platformTrace(std::string("scenario: ") + program_invocation_short_name + " has no world: " + path.string() +
                " does not exist, WRENFIELD_SCENARIO is not set and no wf-world runs in this runtime directory");
}

}  // namespace

// An environment variable set to an empty string counts as unset.
std::optional<std::filesystem::path> scenarioPath(std::string* error) {
  std::filesystem::path path;
  if (const char* p = std::getenv("WRENFIELD_SCENARIO"); p && *p) {
    path = p;
  } else if (auto announced = announcedWorld()) {
    path = std::move(*announced);
  } else {
    auto root = dataRoot(error);
    if (!root) return std::nullopt;
    path = *root / "scenario";
  }
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present. The missing file
  // is only traced; the path is still returned.
  if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
    traceNoWorldOnce(path);
  return path;
}

std::optional<Scenario> loadScenario(std::string* error) {
  std::vector<ScenarioFileStamp> files;
  return loadScenarioStamped(files, error);
}

// Clearing first makes the stamps describe this read alone. If reading fails because the top file
// is absent, the result is an empty scenario with the stamps kept, so its later creation can be
// noticed.
std::optional<Scenario> loadScenarioStamped(std::vector<ScenarioFileStamp>& files, std::string* error) {
  files.clear();
  const auto path = scenarioPath(error);
  if (!path) return std::nullopt;
  std::string why;
  const auto text = readScenarioFile(*path, &files, &why);
  if (!text) {
    std::error_code ec;
    if (std::filesystem::symlink_status(*path, ec).type() == std::filesystem::file_type::not_found)
      return Scenario{};
    if (error) *error = why;
    return std::nullopt;
  }
  auto scenario = parseScenario(*text, &why);
  if (!scenario && error) *error = path->string() + ": " + why;
  return scenario;
}

// The lock stays held while the announcement exists; that lets announcedWorld in other processes
// tell a live announcement from a leftover one.
struct AnnouncedWorld::Held {
  std::filesystem::path file;
  FileLock lock;
};

AnnouncedWorld::AnnouncedWorld(std::unique_ptr<Held> held) : held_(std::move(held)) {}
AnnouncedWorld::AnnouncedWorld(AnnouncedWorld&&) noexcept = default;

// A moved-from object has a null held_, so only the owner unlinks. The unlink runs before the lock
// member is destroyed.
AnnouncedWorld::~AnnouncedWorld() {
  if (held_) ::unlink(held_->file.c_str());
}

std::optional<AnnouncedWorld> AnnouncedWorld::announce(const std::filesystem::path& scenario, std::string* error) {
  const auto file = runtimePath(kAnnouncedWorld, error);
  if (!file) return std::nullopt;
  auto lock = FileLock::open(*file, error);
  if (!lock) return std::nullopt;
  if (!lock->tryExclusive()) {
    if (error) *error = "another world is running in " + file->parent_path().string();
    return std::nullopt;
  }
  std::error_code ec;
  // Truncating before writing keeps an older, longer path from leaving its tail behind.
  const std::string text = std::filesystem::absolute(scenario, ec).string();
  if (::ftruncate(lock->fd(), 0) != 0 ||
      ::pwrite(lock->fd(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    // errno is saved first because unlink may overwrite it.
    const int why = errno;
    ::unlink(file->c_str());
    if (error)
      *error = why == ENOSPC ? "runtime directory full: " + file->parent_path().string() + ": cannot write " +
                                   file->filename().string()
                             : file->string() + ": " + std::strerror(why);
    return std::nullopt;
  }
  return AnnouncedWorld(std::make_unique<Held>(Held{*file, std::move(*lock)}));
}

// Splits at the first '=': "a = b=c" gives key "a" and value "b=c". An empty key returns false,
// though key and value are still assigned.
bool splitScenarioEntry(std::string_view line, std::string& key, std::string& value) {
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = trimBlanks(line.substr(0, eq));
  value = trimBlanks(line.substr(eq + 1));
  return !key.empty();
}

// Always yields at least one field: "" gives one empty field, and "a||b" gives "a", "" and "b".
std::vector<std::string> splitScenarioFields(std::string_view text) {
  std::vector<std::string> fields;
  for (;;) {
    auto bar = text.find('|');
    fields.emplace_back(trimBlanks(text.substr(0, bar)));
    if (bar == std::string_view::npos) return fields;
    text.remove_prefix(bar + 1);
  }
}

}  // namespace wf
