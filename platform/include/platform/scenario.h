#pragma once
// The scenario file: the world outside the workstation (the spooler's ports
// and printers, the network's redirected ports, ...), read by the stand-ins
// and simulators of every process of a run, so they all see the same world.
//
// Text, one entry a line. "[name]" starts a section; names are compared
// without regard to case. Blank lines and lines starting with '#' are
// skipped; every other line belongs to the section above it, trimmed. Each
// reader takes its own sections and ignores the rest.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/platform_export.h"

namespace wf {

struct WF_PLATFORM_EXPORT Scenario {
  std::map<std::string, std::vector<std::string>> sections;  // by lower-cased name

  // The lines of a section; empty when the scenario has none.
  const std::vector<std::string>& section(std::string_view name) const;
};

// Empty with *error ("line N: ...") when a line comes before any section or
// a section header is not closed.
WF_PLATFORM_EXPORT std::optional<Scenario> parseScenario(std::string_view text, std::string* error = nullptr);

// What a scenario file, with everything it includes, may hold; a larger one
// is refused.
inline constexpr std::size_t kMaxScenarioBytes = 4 * 1024 * 1024;
// ... and one line of it.
inline constexpr std::size_t kMaxScenarioLine = 64 * 1024;

// The text of a scenario file with each "include <file>" line replaced by
// that file's text (named relative to the including file, included files
// may include again, at most 8 deep). Empty with *error ("<file>: ...") when
// a file cannot be read or is not a regular file, and ("<file>: line <n>:
// ...") for a line longer than kMaxScenarioLine or a NUL byte in a line of a
// [corlink.*] or [netware.*] section.
WF_PLATFORM_EXPORT std::optional<std::string> readScenarioFile(const std::filesystem::path& file,
                                                               std::string* error = nullptr);

// The scenario file of this process: $WRENFIELD_SCENARIO, else the world a
// running wf-world has announced in the runtime directory, else "scenario"
// in the data root. Empty (*error set) when the data root is refused. When
// the file it names does not exist, the process's trace says once that it
// has no world.
WF_PLATFORM_EXPORT std::optional<std::filesystem::path> scenarioPath(std::string* error = nullptr);

// scenarioPath(), read with its includes. A missing file is an empty
// scenario; an unreadable or malformed one, or one that is not a regular
// file, is an error.
WF_PLATFORM_EXPORT std::optional<Scenario> loadScenario(std::string* error = nullptr);

// A world announced to the programs of the runtime directory while this
// object lives: the file "world" there names it, and its lock tells a
// running announcer from a dead one's leftover. Destroying it removes the
// file.
class WF_PLATFORM_EXPORT AnnouncedWorld {
 public:
  // Empty (*error set) when the runtime directory is refused, another live
  // program announces a world there, or the file cannot be written (a full
  // runtime directory is named as such).
  static std::optional<AnnouncedWorld> announce(const std::filesystem::path& scenario,
                                                std::string* error = nullptr);
  AnnouncedWorld(AnnouncedWorld&&) noexcept;
  AnnouncedWorld& operator=(AnnouncedWorld&&) = delete;
  AnnouncedWorld(const AnnouncedWorld&) = delete;
  AnnouncedWorld& operator=(const AnnouncedWorld&) = delete;
  ~AnnouncedWorld();

 private:
  struct Held;
  explicit AnnouncedWorld(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

// "key = value": both trimmed; false when the line has no '=' or no key.
WF_PLATFORM_EXPORT bool splitScenarioEntry(std::string_view line, std::string& key, std::string& value);

// "a | b | c": the trimmed fields between '|'.
WF_PLATFORM_EXPORT std::vector<std::string> splitScenarioFields(std::string_view text);

}  // namespace wf
